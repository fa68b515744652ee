// Small programs run through the instruction cycle: the instructions working
// together, as a ROM uses them.
#include "support.h"

#include <cstring>

namespace {

using ProgramTest = ScreenTest;

// Steps until PC reaches `until`; false when it does not within `limit` cycles.
bool runUntil(uint16_t until, int limit, int *cycles = nullptr)
{
    for (int n = 0; n < limit; n++) {
        if (PC == until) {
            if (cycles != nullptr)
                *cycles = n;
            return true;
        }
        stepMachine();
    }
    return false;
}

} // namespace

TEST_F(ProgramTest, SumsInASubroutineAndDrawsTheDecimalDigits)
{
    loadProgram({
        0x6000, // 200: V0 = 0, the sum
        0x6101, // 202: V1 = 1, the counter
        0x2300, // 204: call the adder
        0x7101, // 206: V1 += 1
        0x3115, // 208: skip when V1 = 21
        0x1204, // 20A: loop
        0xA400, // 20C: I = 0x400
        0xF033, // 20E: decimal digits of V0 at 0x400
        0xF265, // 210: V0..V2 = the three digits
        0x6300, // 212: V3 = 0, column
        0x6400, // 214: V4 = 0, row
        0xF029, // 216: I = sprite of digit V0
        0xD345, // 218: draw
        0x7305, // 21A: column += 5
        0xF129, // 21C
        0xD345, // 21E
        0x7305, // 220
        0xF229, // 222
        0xD345, // 224
        0x1226, // 226: stop here
    });
    mem(0x300) = 0x80; // adder: V0 += V1; return
    mem(0x301) = 0x14;
    mem(0x302) = 0x00;
    mem(0x303) = 0xEE;

    ASSERT_TRUE(runUntil(0x226, 1000));
    EXPECT_EQ(mem(0x400), 2); // 1 + 2 + ... + 20 = 210
    EXPECT_EQ(mem(0x401), 1);
    EXPECT_EQ(mem(0x402), 0);
    EXPECT_EQ(V[0], 2);
    EXPECT_EQ(V[1], 1);
    EXPECT_EQ(V[2], 0);
    EXPECT_EQ(V[3], 10);
    EXPECT_EQ(V[15], 0) << "the digits do not overlap";
    EXPECT_EQ(SP, 0);
    EXPECT_EQ(Stack[0], 0x204);
    EXPECT_EQ(I, 0);

    // The display holds the font sprites of 2, 1 and 0 side by side.
    const int digits[] = {2, 1, 0};
    int expectedLit = 0;
    for (int d = 0; d < 3; d++) {
        for (int r = 0; r < 5; r++) {
            uint8_t row = fontSprites[digits[d] * 5 + r];
            for (int c = 0; c < 5; c++) {
                int on = c < 4 && (row & (0x80 >> c)) ? 1 : 0;
                expectedLit += on;
                EXPECT_EQ(display[d * 5 + c + r * displayColumns], on)
                    << "digit " << digits[d] << " row " << r << " column " << c;
                // The cell's square on the screen, at scale 5 from (40, 40).
                EXPECT_EQ(litPixels(40 + (d * 5 + c) * 5, 40 + r * 5, 5, 5), on * 25);
            }
        }
    }
    int lit = 0;
    for (int k = 0; k < displayCells; k++)
        lit += display[k];
    EXPECT_EQ(lit, expectedLit) << "nothing else is drawn";
}

TEST_F(ProgramTest, DelayLoopLeavesAtTheFirstReadAfterTheStall)
{
    loadProgram({
        0x6A03, // 200: VA = 3
        0xFA15, // 202: delay timer = 3
        0xFB07, // 204: VB = delay timer
        0x3B00, // 206: skip when it is 0
        0x1204, // 208: wait again
        0x120A, // 20A: done
    });
    int cycles = 0;
    ASSERT_TRUE(runUntil(0x20A, 100, &cycles));
    // Two words, three stalled cycles, then FX07 and the skip once.
    EXPECT_EQ(cycles, 2 + 3 + 2);
    EXPECT_EQ(V[0xB], 0);
    EXPECT_EQ(DTimer, 0);
}

TEST_F(ProgramTest, KeyWaitHoldsTheProgramUntilAKeyIsPressed)
{
    loadProgram({
        0xF50A, // 200: V5 = next key
        0xE59E, // 202: skip when that key is held
        0x1202, // 204: (not reached)
        0x1206, // 206: done
    });
    for (int n = 0; n < 5; n++)
        stepMachine();
    EXPECT_EQ(PC, 0x200);
    key[0xC] = 1;
    ASSERT_TRUE(runUntil(0x206, 3));
    EXPECT_EQ(V[5], 0xC);
}
