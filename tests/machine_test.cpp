// Machine state, reset and the instruction cycle.
#include "support.h"

using MachineTest = ScreenTest;

// The state is first filled with values other than the reset ones, so each check shows that the
// reset wrote the field and did not just find it clear.
TEST_F(MachineTest, ResetCopiesFontAndClearsRegistersKeypadDisplayAndTimers)
{
    for (int k = 0; k < 16; k++) {
        V[k] = uint8_t(k + 1);
        key[k] = 1;
    }
    display[0] = display[2047] = 1;
    DTimer = STimer = 9;
    PC = 0x345;
    SP = 3;
    resetMachine();
    for (int k = 0; k < 80; k++)
        ASSERT_EQ(ram[k], fontSprites[k]) << k;
    // These two bytes are compared with literal values, because the loop above would also pass if
    // the font table itself were damaged.
    EXPECT_EQ(ram[0x005], 0x20);
    EXPECT_EQ(ram[0x04F], 0x80);
    for (int k = 0; k < 16; k++) {
        EXPECT_EQ(V[k], 0);
        EXPECT_EQ(key[k], 0);
    }
    for (int k = 0; k < displayCells; k++)
        ASSERT_EQ(display[k], 0) << k;
    EXPECT_EQ(PC, 0x200);
    EXPECT_EQ(SP, 0);
    EXPECT_EQ(DTimer, 0);
    EXPECT_EQ(STimer, 0);
}

// A reset is partial, and loaded programs depend on that: the font fills 0x000 to 0x04F, so 0x050
// is the first byte that must survive.
TEST_F(MachineTest, ResetKeepsIndexStackOpCodeAndMemoryAboveTheFont)
{
    I = 0x2A0;
    Stack[0] = 0x321;
    Stack[15] = 0xABC;
    OpCode = 0x1234;
    ram[0x050] = 0x77;
    ram[0x200] = 0x12;
    ram[0xFFF] = 0x34;
    resetMachine();
    EXPECT_EQ(I, 0x2A0);
    EXPECT_EQ(Stack[0], 0x321);
    EXPECT_EQ(Stack[15], 0xABC);
    EXPECT_EQ(OpCode, 0x1234);
    EXPECT_EQ(ram[0x050], 0x77);
    EXPECT_EQ(ram[0x200], 0x12);
    EXPECT_EQ(ram[0xFFF], 0x34);
}

// While DTimer is above zero a step only counts it down, with no fetch: PC and OpCode stay as they
// were for three steps, and the fourth runs the word.
TEST_F(MachineTest, DelayTimerStallsOneCyclePerCount)
{
    loadProgram({0x6A42});
    DTimer = 3;
    OpCode = 0xBEEF;
    for (int n = 0; n < 3; n++) {
        stepMachine();
        EXPECT_EQ(PC, 0x200);
        EXPECT_EQ(OpCode, 0xBEEF);
    }
    EXPECT_EQ(DTimer, 0);
    EXPECT_EQ(V[0xA], 0);
    stepMachine();
    EXPECT_EQ(V[0xA], 0x42);
    EXPECT_EQ(PC, 0x202);
}

TEST_F(MachineTest, FetchIsBigEndianAndUnsigned)
{
    ram[0x200] = 0xF0;
    ram[0x201] = 0x0A;
    stepMachine();
    EXPECT_EQ(OpCode, 0xF00A);
    // The low byte 0xFF must not be sign-extended when the two are joined, or 0x8A00 | 0xFF would
    // come out as 0xFFFF.
    ram[0x200] = 0x8A;
    ram[0x201] = 0xFF;
    PC = 0x200;
    stepMachine();
    EXPECT_EQ(OpCode, 0x8AFF);
}

// Each of the two byte addresses is cut to 12 bits separately, so PC 0xFFF reads 0xFFF and then
// 0x000. PC itself keeps 16 bits: 0xFFFF + 2 is 0x0001.
TEST_F(MachineTest, FetchPastTheEndOfMemoryWrapsToTwelveBits)
{
    struct Case {
        const char *what;
        uint16_t pc;
        uint16_t expectedWord;
        uint16_t expectedPc;
    } cases[] = {
        {"last byte then byte 0", 0xFFF, 0xABF0, 0x1001},
        {"PC beyond memory reads 0x000 and 0x001", 0x1000, 0xF020, 0x1002},
        {"PC at 0xFFFF wraps itself at 16 bits", 0xFFFF, 0xABF0, 0x0001},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        resetMachine();
        ram[0xFFF] = 0xAB; // ram[0] keeps the font byte 0xF0
        ram[0x001] = 0x20;
        PC = c.pc;
        stepMachine();
        EXPECT_EQ(OpCode, c.expectedWord);
        EXPECT_EQ(PC, c.expectedPc);
    }
}

TEST_F(MachineTest, UndefinedWordsChangeOnlyOpCodeAndPc)
{
    const uint16_t words[] = {0x8AB8, 0x8AB9, 0x8ABD, 0x8ABF, 0x0123, 0x00E1, 0xF075, 0xF000};
    for (uint16_t word : words) {
        SCOPED_TRACE(word);
        resetMachine();
        // Multiples of 17 run from 0x00 to 0xFF and are all different, so a changed or swapped
        // register shows.
        for (int k = 0; k < 16; k++)
            V[k] = uint8_t(k * 17);
        I = 0x300;
        // The copy is taken before the word is stored, so its two bytes are patched in afterwards;
        // any other difference comes from the step.
        std::vector<uint8_t> before(ram, ram + ramSize);
        std::vector<uint16_t> cells(display, display + displayCells);
        mem(0x200) = uint8_t(word >> 8);
        mem(0x201) = uint8_t(word);
        before[0x200] = mem(0x200);
        before[0x201] = mem(0x201);
        stepMachine();
        EXPECT_EQ(OpCode, word);
        EXPECT_EQ(PC, 0x202);
        EXPECT_EQ(I, 0x300);
        for (int k = 0; k < 16; k++)
            EXPECT_EQ(V[k], uint8_t(k * 17));
        EXPECT_TRUE(std::equal(before.begin(), before.end(), ram));
        EXPECT_TRUE(std::equal(cells.begin(), cells.end(), display));
    }
}

// Slots with no operation must hold the same handler, while 0xE has its own because it is a real
// shift.
TEST_F(MachineTest, DispatchTablesShareOneEmptyHandler)
{
    for (int n : {0x8, 0x9, 0xA, 0xB, 0xC, 0xD, 0xF})
        EXPECT_EQ(OpCodeMathTBL[n], OpCodeMathTBL[0x8]) << n;
    EXPECT_NE(OpCodeMathTBL[0xE], OpCodeMathTBL[0x8]);
}
