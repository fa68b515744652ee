// Groups 0 to E: register operations, skips, jumps, calls, the message word,
// random numbers, the limits of the stack and the keypad, and every word.
#include "support.h"

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <set>
#include <sstream>
#include <unistd.h>

namespace {

using InstructionsTest = ScreenTest;

// What `action` writes to standard output, caught at the file descriptor so
// that text still sitting in stdio's buffer is caught too.
template <typename Action> std::string capturedStdout(Action action)
{
    std::string dir = makeTempDir();
    std::string path = dir + "/stdout";
    // Text buffered before the capture must go to the real output now, or the flush after the
    // action would push it into the file.
    fflush(stdout);
    // The duplicate keeps the real standard output reachable once descriptor 1 points at the file,
    // and it is what restores it below.
    int saved = dup(1);
    int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(file, 1);
    // Descriptor 1 now refers to the file by itself, so closing the first descriptor does not end
    // the redirection.
    close(file);
    // The action has to come back here by a normal return, because the lines that restore
    // descriptor 1 follow it.
    action();
    // This flush must come before descriptor 1 is restored. Text still in the buffer would
    // otherwise go to the real output and be absent from the result.
    fflush(stdout);
    dup2(saved, 1);
    close(saved);
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    removeTree(dir);
    return text.str();
}

} // namespace

// Each row runs as a program of one word from known registers. Operands are read before VF
// changes, and the flag is written last, so with X=F the flag replaces the result: 8F24 with F0 +
// 20 gives 110, and VF ends as 1, not 10. With Y=F the old VF is the operand: 81F5 with 20 - 50
// wraps to D0, and the borrow leaves VF at 0.
TEST_F(InstructionsTest, RegisterOperationsWriteTheResultThenTheFlag)
{
    // Registers V1, V2 and VF before and after; X and Y are 1, 2 or F.
    struct Case {
        const char *what;
        uint16_t word;
        uint8_t v1, v2, vf;
        uint8_t v1After, v2After, vfAfter;
    } cases[] = {
        {"8XY0 copies VY", 0x8120, 0x03, 0x09, 0x77, 0x09, 0x09, 0x77},
        {"8XY1 or, VF kept", 0x8121, 0x0C, 0x0A, 0x55, 0x0E, 0x0A, 0x55},
        {"8XY2 and, VF kept", 0x8122, 0x0C, 0x0A, 0x55, 0x08, 0x0A, 0x55},
        {"8XY3 xor, VF kept", 0x8123, 0x0C, 0x0A, 0x55, 0x06, 0x0A, 0x55},
        {"8XY1 into VF", 0x8F21, 0x00, 0x03, 0x0C, 0x00, 0x03, 0x0F},
        {"8XY3 from VF", 0x81F3, 0x0C, 0x00, 0x0A, 0x06, 0x00, 0x0A},

        {"8XY4 carry", 0x8124, 0xFF, 0x01, 0x00, 0x00, 0x01, 1},
        {"8XY4 no carry", 0x8124, 0x7F, 0x80, 0x09, 0xFF, 0x80, 0},
        {"8XY4 X=F carry: VF is the flag", 0x8F24, 0x00, 0x20, 0xF0, 0x00, 0x20, 1},
        {"8XY4 X=F no carry: VF is the flag", 0x8F24, 0x00, 0x20, 0x10, 0x00, 0x20, 0},
        {"8XY4 Y=F adds VF's old value", 0x81F4, 0x10, 0x00, 0xF0, 0x00, 0x00, 1},
        {"8XY4 Y=F no carry", 0x81F4, 0x10, 0x00, 0x20, 0x30, 0x00, 0},
        {"8XY4 X=Y=F carry", 0x8FF4, 0x00, 0x00, 0x90, 0x00, 0x00, 1},
        {"8XY4 X=Y=F no carry", 0x8FF4, 0x00, 0x00, 0x40, 0x00, 0x00, 0},

        {"8XY5 no borrow", 0x8125, 0x09, 0x04, 0x00, 0x05, 0x04, 1},
        {"8XY5 equal operands: no borrow", 0x8125, 0x05, 0x05, 0x00, 0x00, 0x05, 1},
        {"8XY5 borrow", 0x8125, 0x03, 0x05, 0x01, 0xFE, 0x05, 0},
        {"8XY5 X=F no borrow", 0x8F25, 0x00, 0x10, 0x30, 0x00, 0x10, 1},
        {"8XY5 X=F borrow", 0x8F25, 0x00, 0x30, 0x10, 0x00, 0x30, 0},
        {"8XY5 Y=F subtracts VF's old value", 0x81F5, 0x50, 0x00, 0x20, 0x30, 0x00, 1},
        {"8XY5 Y=F borrow", 0x81F5, 0x20, 0x00, 0x50, 0xD0, 0x00, 0},
        {"8XY5 X=Y=F", 0x8FF5, 0x00, 0x00, 0x42, 0x00, 0x00, 1},

        {"8XY7 no borrow", 0x8127, 0x03, 0x05, 0x00, 0x02, 0x05, 1},
        {"8XY7 equal operands: no borrow", 0x8127, 0x05, 0x05, 0x00, 0x00, 0x05, 1},
        {"8XY7 borrow", 0x8127, 0x05, 0x03, 0x01, 0xFE, 0x03, 0},
        {"8XY7 X=F no borrow", 0x8F27, 0x00, 0x30, 0x10, 0x00, 0x30, 1},
        {"8XY7 X=F borrow", 0x8F27, 0x00, 0x10, 0x30, 0x00, 0x10, 0},
        {"8XY7 Y=F uses VF's old value", 0x81F7, 0x10, 0x00, 0x30, 0x20, 0x00, 1},
        {"8XY7 Y=F borrow", 0x81F7, 0x30, 0x00, 0x10, 0xE0, 0x00, 0},
        {"8XY7 X=Y=F", 0x8FF7, 0x00, 0x00, 0x42, 0x00, 0x00, 1},

        {"8XY6 bit out 1", 0x8126, 0x81, 0x00, 0x00, 0x40, 0x00, 1},
        {"8XY6 shifts VX, not VY", 0x8126, 0x80, 0x01, 0x01, 0x40, 0x01, 0},
        {"8XY6 X=F bit out 1", 0x8F26, 0x00, 0x00, 0x03, 0x00, 0x00, 1},
        {"8XY6 X=F bit out 0", 0x8F26, 0x00, 0x01, 0x02, 0x00, 0x01, 0},
        {"8XY6 Y=F ignores VF", 0x81F6, 0x04, 0x00, 0x01, 0x02, 0x00, 0},
        {"8XY6 X=Y=F", 0x8FF6, 0x00, 0x00, 0x81, 0x00, 0x00, 1},

        {"8XYE bit out 1", 0x812E, 0x81, 0x00, 0x00, 0x02, 0x00, 1},
        {"8XYE shifts VX, not VY", 0x812E, 0x41, 0x80, 0x01, 0x82, 0x80, 0},
        {"8XYE X=F bit out 1", 0x8F2E, 0x00, 0x00, 0x80, 0x00, 0x00, 1},
        {"8XYE X=F bit out 0", 0x8F2E, 0x00, 0x80, 0x40, 0x00, 0x80, 0},
        {"8XYE Y=F ignores VF", 0x81FE, 0x01, 0x00, 0x80, 0x02, 0x00, 0},
        {"8XYE X=Y=F", 0x8FFE, 0x00, 0x00, 0xC0, 0x00, 0x00, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        loadProgram({c.word});
        // V3 to VE get distinct values, 0x33 to 0x3E, so a write to the wrong register shows up in
        // the loop after the step.
        for (int k = 3; k < 15; k++)
            V[k] = uint8_t(0x30 + k);
        V[1] = c.v1;
        V[2] = c.v2;
        V[15] = c.vf;
        stepMachine();
        EXPECT_EQ(V[1], c.v1After);
        EXPECT_EQ(V[2], c.v2After);
        EXPECT_EQ(V[15], c.vfAfter);
        // V0 is not set above, so this expects loadProgram to leave it at 0 as well as the word
        // not to touch it.
        EXPECT_EQ(V[0], 0);
        for (int k = 3; k < 15; k++)
            EXPECT_EQ(V[k], 0x30 + k) << "V" << k;
        EXPECT_EQ(PC, 0x202);
    }
}

// A skip adds 2 on top of the usual 2, hence 0x204. A key counts as pressed only in state 1, and a
// VX above 15 matches no key: EX9E then goes on and EXA1 skips, even with all sixteen keys down.
// VX=16 guards against reducing the number to four bits, which would pick key 0.
TEST_F(InstructionsTest, SkipsAndJumpsSetTheProgramCounter)
{
    // The word runs at 0x200: 0x202 goes on, 0x204 skips.
    struct Case {
        const char *what;
        uint16_t word;
        uint8_t v0, v1, v2;
        const char *keys; // the state of key k is digit k
        uint16_t pcAfter;
    } cases[] = {
        {"3XNN equal skips", 0x3142, 0, 0x42, 0, "0000000000000000", 0x204},
        {"3XNN differs goes on", 0x3142, 0, 0x41, 0, "0000000000000000", 0x202},
        {"4XNN equal goes on", 0x4142, 0, 0x42, 0, "0000000000000000", 0x202},
        {"4XNN differs skips", 0x4142, 0, 0x41, 0, "0000000000000000", 0x204},
        {"5XY0 equal skips", 0x5120, 0, 7, 7, "0000000000000000", 0x204},
        {"5XY1 N ignored, equal skips", 0x5121, 0, 7, 7, "0000000000000000", 0x204},
        {"5XY1 differs goes on", 0x5121, 0, 7, 8, "0000000000000000", 0x202},
        {"9XY0 differs skips", 0x9120, 0, 7, 8, "0000000000000000", 0x204},
        {"9XY7 N ignored, differs skips", 0x9127, 0, 7, 8, "0000000000000000", 0x204},
        {"9XY7 equal goes on", 0x9127, 0, 7, 7, "0000000000000000", 0x202},
        {"EX9E key VX pressed skips", 0xE19E, 0, 5, 0, "0000010000000000", 0x204},
        {"EX9E other key pressed goes on", 0xE19E, 0, 5, 0, "0000100000000000", 0x202},
        {"EX9E state 2 is not pressed", 0xE19E, 0, 5, 0, "0000020000000000", 0x202},
        {"EXA1 key VX pressed goes on", 0xE1A1, 0, 5, 0, "0000010000000000", 0x202},
        {"EXA1 key VX released skips", 0xE1A1, 0, 5, 0, "0000000000000000", 0x204},
        {"EXA1 state 2 is not pressed", 0xE1A1, 0, 5, 0, "0000020000000000", 0x204},
        {"E112 acts as EXA1, released", 0xE112, 0, 5, 0, "0000000000000000", 0x204},
        {"E112 acts as EXA1, pressed", 0xE112, 0, 5, 0, "0000010000000000", 0x202},
        {"EX9F acts as EXA1", 0xE19F, 0, 5, 0, "0000010000000000", 0x202},
        {"EX9E VX=200 names no key", 0xE19E, 0, 200, 0, "1111111111111111", 0x202},
        {"EXA1 VX=200 names no key", 0xE1A1, 0, 200, 0, "1111111111111111", 0x204},
        {"EX9E VX=16 is not key 0", 0xE19E, 0, 16, 0, "1111111111111111", 0x202},
        {"1NNN jumps", 0x1ABC, 0, 0, 0, "0000000000000000", 0xABC},
        {"BNNN adds V0", 0xB300, 0x10, 0x55, 0, "0000000000000000", 0x310},
        {"BNNN past memory keeps 16 bits", 0xBFFF, 0xFF, 0, 0, "0000000000000000", 0x10FE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        loadProgram({c.word});
        V[0] = c.v0;
        V[1] = c.v1;
        V[2] = c.v2;
        // The digit becomes the state itself, so '2' stores 2, a value that is neither released
        // nor pressed.
        for (int k = 0; k < 16; k++)
            key[k] = uint8_t(c.keys[k] - '0');
        stepMachine();
        EXPECT_EQ(PC, c.pcAfter);
        // None of these words may push or pop, the jumps included.
        EXPECT_EQ(SP, 0);
    }
}

TEST_F(InstructionsTest, FetchFromPastMemoryFollowsTheTwelveBitRule)
{
    // The jump lands on FFF + FF = 10FE, which lies past the 4096 bytes of memory. PC keeps that
    // value, and only the address used for the fetch is cut to twelve bits.
    loadProgram({0xBFFF});
    V[0] = 0xFF;
    // 10FE cut to twelve bits is 0FE, so the next word is put there, high byte first.
    mem(0x0FE) = 0x6A;
    mem(0x0FF) = 0x55;
    stepMachine();
    // If the jump landed elsewhere, the second step would say nothing about the fetch, so the test
    // stops here.
    ASSERT_EQ(PC, 0x10FE);
    stepMachine();
    EXPECT_EQ(OpCode, 0x6A55);
    EXPECT_EQ(V[0xA], 0x55);
    // PC moves on from the uncut value, 10FE + 2, and does not fall back to 0x100.
    EXPECT_EQ(PC, 0x1100);
}

TEST_F(InstructionsTest, CallStoresItsOwnAddressAndReturnResumesAfterIt)
{
    // The call sits away from the usual start, so a fixed return address could not pass. The stack
    // holds 0x300, the call itself, and the return adds the 2 that leads to 0x302.
    loadProgram({0x2400}, 0x300);
    mem(0x400) = 0x00;
    mem(0x401) = 0xEE;
    PC = 0x300;
    stepMachine();
    EXPECT_EQ(Stack[0], 0x300);
    EXPECT_EQ(SP, 1);
    EXPECT_EQ(PC, 0x400);
    stepMachine();
    EXPECT_EQ(SP, 0);
    EXPECT_EQ(PC, 0x302);
}

TEST_F(InstructionsTest, GroupZeroDecodesTheLowByte)
{
    // The second digit of the word plays no part: 01EE returns just as 00EE does. The whole low
    // byte must match, though, so 00E1 does nothing.
    enum Effect { returns, clears, nothing };
    struct Case {
        const char *what;
        uint16_t word;
        Effect effect;
    } cases[] = {
        {"00EE returns", 0x00EE, returns},
        {"01EE returns", 0x01EE, returns},
        {"00E0 clears", 0x00E0, clears},
        {"0AE0 clears", 0x0AE0, clears},
        {"0123 does nothing", 0x0123, nothing},
        {"00E1 does nothing", 0x00E1, nothing},
    };
    // Green is neither the black of a cleared screen nor the white of lit cells, so any pixel the
    // word touches can be told from the rest.
    Uint32 marker = SDL_MapRGB(screen->format, 0, 255, 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        loadProgram({c.word}, 0x400);
        // One entry on the stack gives a return somewhere to go: 0x300 + 2 = 0x302, well apart
        // from the 0x402 of a word that merely goes on.
        Stack[0] = 0x300;
        SP = 1;
        PC = 0x400;
        // Lighting the first and last cells makes a clear that stops short at either end visible.
        // Words that do not clear must leave exactly these two lit.
        display[0] = display[2047] = 1;
        // The cells and the pixels are written here directly and not by a machine word, so each
        // write is followed by its notice before the step runs.
        displayWrittenElsewhere();
        SDL_FillRect(screen, nullptr, marker);
        screenDrawnElsewhere();
        stepMachine();
        EXPECT_EQ(SP, c.effect == returns ? 0 : 1);
        EXPECT_EQ(PC, c.effect == returns ? 0x302 : 0x402);
        int lit = 0;
        for (int k = 0; k < displayCells; k++)
            lit += display[k];
        EXPECT_EQ(lit, c.effect == clears ? 0 : 2);
        int marked = 0;
        for (int y = 0; y < screenHeight; y++)
            for (int x = 0; x < screenWidth; x++)
                marked += pixelAt(x, y) == marker;
        if (c.effect == clears)
            EXPECT_EQ(litPixels(0, 0, screenWidth, screenHeight), 0) << "whole screen black";
        else
            EXPECT_EQ(marked, screenWidth * screenHeight) << "screen untouched";
    }
}

TEST_F(InstructionsTest, MessageWordPrintsLatin1TextWithNoLineEnd)
{
    // Both words have the low byte FF and differ in the second digit, which must not matter. They
    // run back to back, so a line end or any separator would show between the two messages.
    loadProgram({0x00FF, 0x0AFF});
    V[3] = 0x33;
    std::string out = capturedStdout([] {
        stepMachine();
        stepMachine();
    });
    // \xE9 is one Latin-1 byte, where UTF-8 would use two. The escape stops at the m because that
    // is not a hexadecimal digit.
    const std::string message = "Mode SCHIP non \xE9mul\xE9.";
    EXPECT_EQ(out, message + message);
    EXPECT_EQ(PC, 0x204);
    EXPECT_EQ(V[3], 0x33);
}

TEST_F(InstructionsTest, AddConstantWrapsWithoutAFlag)
{
    // FF + 02 = 101 keeps only 01, and VF stays at 55 although the sum overflowed. The second word
    // has X=F, where VF is an ordinary target: FF + 01 gives 00, with no flag written over it.
    loadProgram({0x7102, 0x7F01});
    V[1] = 0xFF;
    V[15] = 0x55;
    stepMachine();
    EXPECT_EQ(V[1], 0x01);
    EXPECT_EQ(V[15], 0x55);
    V[15] = 0xFF;
    stepMachine();
    EXPECT_EQ(V[15], 0x00);
}

TEST_F(InstructionsTest, RandomIsMaskedByTheConstantAndLeavesVf)
{
    // The constant 00 forces a 0 whatever was drawn, and 0F lets through 0 to 15. The set gathers
    // the second kind of result over all rounds.
    std::set<int> seen;
    for (int n = 0; n < 200; n++) {
        loadProgram({0xC100, 0xC20F});
        // AA is a value neither mask can give, so a word that failed to write its register would
        // fail the checks below.
        V[1] = V[2] = 0xAA;
        V[15] = 0x77;
        stepMachine();
        ASSERT_EQ(V[1], 0);
        stepMachine();
        ASSERT_LE(V[2], 15);
        seen.insert(V[2]);
        ASSERT_EQ(V[15], 0x77);
    }
    EXPECT_GT(seen.size(), 4u) << "the low bits should vary from draw to draw";
}

TEST_F(InstructionsTest, SeventeenthNestedCallIsIgnored)
{
    // Each word at 0x200 + 2k calls the next word.
    std::vector<uint16_t> chain;
    // The last word, k = 16, is 0x2222 at 0x220. By then sixteen calls have filled the stack, so
    // this one must be dropped.
    for (int k = 0; k < 17; k++)
        chain.push_back(uint16_t(0x2000 | (0x202 + 2 * k)));
    loadProgram(chain);
    // The refused call must have no side effect, so the timers are compared as well as the stack.
    uint8_t dtimerBefore = DTimer, stimerBefore = STimer;
    for (int k = 0; k < 17; k++)
        stepMachine();
    EXPECT_EQ(SP, 16);
    // The entries run from 0x200 to 0x21E, one per accepted call. The address of the seventeenth
    // call, 0x220, must appear nowhere.
    for (int k = 0; k < 16; k++)
        EXPECT_EQ(Stack[k], 0x200 + 2 * k) << k;
    EXPECT_EQ(PC, 0x222) << "the ignored call goes on with the next word";
    EXPECT_EQ(DTimer, dtimerBefore);
    EXPECT_EQ(STimer, stimerBefore);
}

TEST_F(InstructionsTest, ReturnOnAnEmptyStackIsIgnored)
{
    loadProgram({0x00EE});
    // Recognisable values fill the unused entries, so a return that popped one anyway would send
    // PC near 0x600 and not to 0x202.
    for (int k = 0; k < 16; k++)
        Stack[k] = uint16_t(0x600 + k);
    stepMachine();
    EXPECT_EQ(SP, 0);
    EXPECT_EQ(PC, 0x202);
    for (int k = 0; k < 16; k++)
        EXPECT_EQ(Stack[k], 0x600 + k);
}

// Under AddressSanitizer this shows that no word reaches outside the machine's
// arrays, whatever the registers hold; without it, the invariants below.
TEST_F(InstructionsTest, EveryWordDispatchesWithinTheMachine)
{
    // The two states sit at opposite extremes. Registers run from 200 to 215 in the first and from
    // F0 to FF in the second, so none of them names a key.
    struct State {
        int32_t sp;
        uint16_t index;
        uint8_t registerBase;
    } states[] = {
        {16, 0xFFF8, 200}, // full stack, I past memory, big keys and coordinates
        {0, 0x0FFE, 0xF0}, // empty stack, I at the end of memory
    };
    int messages = 0;
    // A failed ASSERT returns from this lambda only, so capturedStdout still restores standard
    // output. The loop then ends early and the message count comes out short.
    std::string out = capturedStdout([&] {
        // The counter is wider than 16 bits because a uint16_t would wrap from FFFF to 0 and the
        // loop would never end.
        for (unsigned word = 0; word <= 0xFFFF; word++) {
            for (const State &s : states) {
                // A fresh machine for every step keeps one word's effects from reaching the next,
                // so a failure belongs to the word and state at hand.
                resetMachine();
                for (int k = 0; k < 16; k++) {
                    V[k] = uint8_t(s.registerBase + k);
                    key[k] = 1;
                }
                SP = s.sp;
                I = s.index;
                PC = 0xFFE; // the word sits in the last two bytes
                mem(0xFFE) = uint8_t(word >> 8);
                mem(0xFFF) = uint8_t(word);
                stepMachine();
                // This shows that both bytes at the end of memory were fetched, in the right
                // order.
                ASSERT_EQ(OpCode, word);
                ASSERT_GE(SP, 0);
                ASSERT_LE(SP, 16);
                // Group D is the one that draws, and overlapping sprites must still leave each
                // cell at 0 or 1.
                if ((word >> 12) == 0xD) {
                    for (int k = 0; k < displayCells; k++)
                        ASSERT_LE(display[k], 1);
                }
                // The mask drops the second digit, so 00FF, 01FF and so on up to 0FFF match: 16
                // words in 2 states make 32 messages.
                if ((word & 0xF0FF) == 0x00FF)
                    messages++;
            }
        }
    });
    std::string expected;
    for (int n = 0; n < messages; n++)
        expected += "Mode SCHIP non \xE9mul\xE9.";
    // The expected text is built from the counter, so the counter needs its own check. Otherwise
    // an early end to the loop could still match.
    EXPECT_EQ(messages, 32);
    EXPECT_EQ(out, expected);
}
