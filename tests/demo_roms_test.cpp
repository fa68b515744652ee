// The demo ROMs of the run directory, each run headless for some thousand
// instruction cycles with keys held as a player would, and judged by what
// ends up on the display.
#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>

#include "support.h"

using DemoRomTest = ScreenTest;

namespace {

// Row-major lookup without a range check: x must stay below displayColumns, or the read lands in
// the next row.
int cell(int x, int y) { return display[x + y * displayColumns]; }

// The hexadecimal digit whose 4x5 sprite is drawn exactly at (x, y), or -1.
int digitAt(int x, int y)
{
    // Each digit takes five bytes of fontSprites, with its four pixels in the high bits: column 0
    // is bit 7, column 3 is bit 4. Unlit pixels must match too, so a stray lit cell inside the 4x5
    // area gives -1.
    for (int d = 0; d < 16; d++) {
        bool same = true;
        for (int row = 0; row < 5 && same; row++)
            for (int col = 0; col < 4 && same; col++)
                same = cell(x + col, y + row) == ((fontSprites[d * 5 + row] >> (7 - col)) & 1);
        if (same)
            return d;
    }
    return -1;
}

// A decimal number drawn as `digits` sprites 5 pixels apart, or -1.
int numberAt(int x, int y, int digits)
{
    // Leading zeros have to be on the display: with three digits at x = 42, the sprites at 42, 47
    // and 52 must read 0, 0, 2 to give 2. A blank place or a letter A to F makes the whole number
    // -1.
    int value = 0;
    for (int i = 0; i < digits; i++) {
        int d = digitAt(x + 5 * i, y);
        if (d < 0 || d > 9)
            return -1;
        value = value * 10 + d;
    }
    return value;
}

int litCells(int x, int y, int w, int h)
{
    // Adding cells counts them because a lit cell holds 1 and an unlit one 0.
    int lit = 0;
    for (int r = y; r < y + h; r++)
        for (int c = x; c < x + w; c++)
            lit += cell(c, r);
    return lit;
}

struct Hold {
    int key, from, to; // held for cycles [from, to)
};

// The check takes no arguments: it reads the global machine state, so it has to run before the
// next case resets it.
struct DemoCase {
    const char *what;
    const char *rom;
    std::vector<Hold> holds;
    int cycles;
    std::function<void()> check; // EXPECTs on the final state
};

} // namespace

TEST_F(DemoRomTest, EachDemoDoesWhatItsPlayerSees)
{
    soundOn = 0;
    const DemoCase cases[] = {
        {"keytest: key 5 held shows digit 5 in the frame and fills the middle cell", "keytest", {{5, 0, 3000}}, 3000,
         [] {
             EXPECT_EQ(digitAt(46, 13), 5);
             EXPECT_EQ(litCells(10, 10, 4, 4), 16); // key 5's cell, filled
             EXPECT_EQ(litCells(3, 3, 4, 4), 0);    // key 1's, empty
         }},
        {"keytest: key A let go again leaves the frame and its cell empty", "keytest", {{0xA, 0, 1500}}, 3000,
         [] {
             EXPECT_EQ(litCells(41, 8, 14, 15), 0);
             EXPECT_EQ(litCells(3, 24, 4, 4), 0);
             // The outline of a 6x6 box: 36 cells less the 4x4 inside leaves 20.
             EXPECT_EQ(litCells(2, 23, 6, 6), 20); // its empty box is still drawn
         }},
        {"beep: a long press beeps once, a second press twice", "beep", {{7, 0, 800}, {3, 1200, 1400}}, 3000,
         [] {
             EXPECT_EQ(STimer, 8);
             EXPECT_EQ(numberAt(42, 14, 3), 2);
         }},
        {"beep: no key, no beep", "beep", {}, 3000,
         [] {
             EXPECT_EQ(STimer, 0);
             EXPECT_EQ(numberAt(42, 14, 3), 0);
         }},
        {"bounce: the first meeting of ball and block counts once", "bounce", {}, 2000,
         [] { EXPECT_EQ(numberAt(49, 0, 3), 1); }},
        {"bounce: they go on meeting", "bounce", {}, 8000, [] { EXPECT_GE(numberAt(49, 0, 3), 3); }},
        {"rally: Right held takes the paddle to the wall, where it returns the first serve", "rally",
         {{6, 0, 2500}}, 2500,
         [] {
             EXPECT_EQ(litCells(56, 30, 8, 1), 8);
             EXPECT_EQ(numberAt(1, 0, 3), 1);
             EXPECT_EQ(digitAt(59, 0), 3);
         }},
        {"rally: Left held takes the paddle to the left wall", "rally", {{4, 0, 1000}}, 1000,
         [] { EXPECT_EQ(litCells(0, 30, 8, 1), 8); }},
        {"rally: with no key the first serve is missed and a life lost", "rally", {}, 1800,
         [] {
             EXPECT_EQ(litCells(28, 30, 8, 1), 8);
             EXPECT_EQ(numberAt(1, 0, 3), 0);
             EXPECT_EQ(digitAt(59, 0), 2);
         }},
        {"title: the frame and all of the word's 84 pixels", "title", {}, 3000,
         [] {
             EXPECT_EQ(litCells(0, 0, 64, 1) + litCells(0, 31, 64, 1), 128);
             // The side columns start at row 1 and stop at row 30, since the corners were counted
             // with the top and bottom rows: 2 * 30 = 60.
             EXPECT_EQ(litCells(0, 1, 1, 30) + litCells(63, 1, 1, 30), 60);
             EXPECT_EQ(litCells(11, 8, 41, 7), 84);
         }},
    };
    for (const DemoCase &c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = std::string(VELMORA_RUN_DIR) + "/roms/" + c.rom + ".ch8";
        std::ifstream in(path, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // An unreadable file also gives an empty string, and the assertion then ends the whole
        // test, later cases included.
        ASSERT_GT(bytes.size(), 0u) << path;
        // Clears what a longer ROM of an earlier case left behind; memory below programStart is
        // not touched.
        for (int i = programStart; i < ramSize; i++)
            ram[i] = 0;
        std::copy(bytes.begin(), bytes.end(), ram + programStart);
        resetMachine();
        for (int cycle = 0; cycle < c.cycles; cycle++) {
            // Keys are rebuilt before every step, so a hold ends by itself: with {7, 0, 800} and
            // {3, 1200, 1400}, no key is down in cycles 800 to 1199.
            for (int k = 0; k < keypadKeys; k++)
                key[k] = 0;
            for (const Hold &h : c.holds)
                if (cycle >= h.from && cycle < h.to)
                    key[h.key] = 1;
            stepMachine();
        }
        c.check();
    }
}
