// Published third-party test ROMs, run headless through the runner's code and
// compared cell for cell with the pictures in tests/conformance/. The ROMs
// are others' work and stay outside the project, in the shared folder beside
// it; without that folder these tests are skipped.
//
// Where the picture of a ROM differs from the pass screen its authors show,
// it is because this machine is defined differently on purpose: 8XY1/2/3
// leave VF alone, FX55/FX65 leave I unchanged, 8XY6/8XYE shift VX itself,
// the delay timer counts down once per cycle (so FX07 always reads 0 and
// nothing waits for a display refresh), and FX0A takes a key as soon as it
// is down, without waiting for its release.
#include "support.h"

#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "chip8run.h"

namespace {

const std::string romDir = VELMORA_SHARED_DIR "/test-roms/";
const std::string pictureDir = VELMORA_CONFORMANCE_DIR "/";

struct Conformance {
    const char *name;    // the case, in words (also its test name)
    const char *rom;     // under test-roms/
    const char *picture; // under tests/conformance/
    RunScript script;
};

const Conformance cases[] = {
    // 00E0, 6XNN, ANNN and byte-aligned DXYN: the whole logo, as the pass
    // screen shows it; the ROM ends in a jump to itself after 39 cycles.
    {"ChipEightLogo", "timendus/1-chip8-logo.ch8", "chip8-logo.txt", {200, {}, {}}},
    // Adds 7XNN and unaligned DXYN: the IBM logo, as the pass screen shows
    // it, complete after 20 cycles.
    {"IbmLogo", "timendus/2-ibm-logo.ch8", "ibm-logo.txt", {200, {}, {}}},
    // All 22 ticks, as the pass screen: 3XNN, 4XNN, 5XY0, 7XNN, 9XY0, 1NNN,
    // 2NNN, 00EE, 8XY0-8XY7, 8XY6 and 8XYE (with X = Y, so the shift source
    // does not matter), FX65, FX55 (I set again before each), FX33, FX1E and
    // the 8-bit wrap of the registers. Done after 306 cycles.
    {"CoraxPlus", "timendus/3-corax+.ch8", "corax-plus.txt", {1000, {}, {}}},
    // Every tick of the pass screen: the result and VF of 8XY1 to 8XYE
    // without and with carry, with VF as X and as Y (VF ends as the flag;
    // "no borrow" is 1), and FX1E. The ROM clears VF itself after 8XY1/2/3,
    // so leaving VF alone there passes. Done after 952 cycles.
    {"Flags", "timendus/4-flags.ch8", "flags.txt", {3000, {}, {}}},
    // Platform CHIP-8 (byte 0x1FF = 1). Clipping ON and jumping OFF (BNNN
    // adds V0) pass. The other rows differ on purpose: VF reset OFF (8XY1/2/3
    // leave VF), memory OFF (FX55/FX65 leave I), display wait SLOW (the delay
    // timer runs out after its count of cycles, so the ROM sees one pass of
    // its sprite loop where it expects six frames) and shifting ON (8XY6/8XYE
    // shift VX); each of these four shows a cross. The ROM then waits in FX0A.
    {"QuirksChipEight", "timendus/5-quirks.ch8", "quirks.txt", {5000, {}, {{0x1FF, 1}}}},
    // EX9E (byte 0x1FF = 1): keys 5 and A are held, and exactly their two
    // tiles of the keypad grid are lit.
    {"KeypadDown", "timendus/6-keypad.ch8", "keypad-down.txt",
     {3000, {{0x5, 1000, 3000}, {0xA, 1000, 3000}}, {{0x1FF, 1}}}},
    // EXA1 (byte 0x1FF = 2): key 5 is held, and every tile but its own is lit.
    {"KeypadUp", "timendus/6-keypad.ch8", "keypad-up.txt",
     {3000, {{0x5, 1000, 3000}}, {{0x1FF, 2}}}},
    // FX0A (byte 0x1FF = 3) with key 5 down for one cycle: the tick and "ALL
    // GOOD" of the pass screen. FX0A holds the program until the key comes,
    // and FX07 reads 0 straight after it, so the ROM's "not halting" check
    // passes.
    {"KeypadGetKeyTapped", "timendus/6-keypad.ch8", "keypad-getkey-tap.txt",
     {3000, {{0x5, 1000, 1001}}, {{0x1FF, 3}}}},
    // FX0A with key 5 held for 1000 cycles: a cross and "NOT RELEASED", on
    // purpose. The original hardware's FX0A returns only once the key is
    // released again; this one returns while it is still down.
    {"KeypadGetKeyHeld", "timendus/6-keypad.ch8", "keypad-getkey-held.txt",
     {3000, {{0x5, 1000, 2000}}, {{0x1FF, 3}}}},
    // Key B held gives the ROM's manual tone: the screen is cleared and the
    // speaker icon stays shown while the key is down. The tone itself is the
    // audio tests' matter; the SOS pattern's timing is in delay-timer cycles
    // here, not in 60 Hz frames.
    {"BeepManual", "timendus/7-beep.ch8", "beep-manual.txt", {3000, {{0xB, 100, 5000}}, {}}},
    // All 18 tiles read OK, as the pass screen: 3XNN, 4XNN, 5XY0, 7XNN, 9XY0,
    // ANNN, 2NNN with 00EE, 8XY0 to 8XY5, 8XY6 and 8XYE (with X = Y), FX55
    // read back with FX65 (I set again in between), FX33 and 1NNN. Done
    // after 201 cycles.
    {"CoraxOpcodes", "corax89/test_opcode.ch8", "test-opcode.txt", {1000, {}, {}}},
    // A game whose wall is laid out with compiled < and > comparisons
    // through VF: all 49 bricks in 7 rows, the paddle at the bottom and the
    // ball on its way up, 800 cycles in.
    {"BreakoutWall", "chip8archive/br8kout.ch8", "br8kout.txt", {800, {}, {}}},
    // A one-dimensional cellular automaton, also built on VF comparisons:
    // rule 021 from a single cell at column 31. The second generation is all
    // on but column 30 (neighbourhood 001 gives 0), then blank and full rows
    // alternate (111 gives 0, 000 gives 1) down to the bottom of the screen.
    {"CellularAutomaton", "chip8archive/1dcell.ch8", "1dcell.txt", {75000, {}, {}}},
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const Conformance &row, std::ostream *out) { *out << row.name; }

bool isDirectory(const std::string &path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string readText(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Expected and actual pictures next to each other, rows that differ marked.
std::string sideBySide(const std::string &expected, const std::string &actual)
{
    std::istringstream e(expected), a(actual);
    std::string out = "expected" + std::string(58, ' ') + "actual\n";
    std::string le, la;
    while (true) {
        bool moreE = bool(std::getline(e, le)), moreA = bool(std::getline(a, la));
        if (!moreE && !moreA)
            break;
        if (!moreE)
            le.clear();
        if (!moreA)
            la.clear();
        le.resize(64, ' ');
        out += le + (le == la ? "   " : " ! ") + la + "\n";
    }
    return out;
}

class ConformanceTest : public ScreenTest, public ::testing::WithParamInterface<Conformance> {};

TEST_P(ConformanceTest, DisplayMatchesExpectedPicture)
{
    if (!isDirectory(romDir))
        GTEST_SKIP() << "the published test ROMs are not here: " << romDir
                     << " is missing (CI keeps it beside the repository)";
    const Conformance &row = GetParam();
    std::string expected = readText(pictureDir + row.picture);
    ASSERT_EQ(expected.size(), size_t((displayColumns + 1) * displayRows))
        << "no complete picture in " << pictureDir << row.picture;

    soundOn = 0;
    ASSERT_TRUE(runRom((romDir + row.rom).c_str(), row.script)) << "cannot read " << row.rom;
    std::string actual = displayPicture();
    EXPECT_TRUE(actual == expected) << row.rom << " after " << row.script.cycles << " cycles:\n"
                                    << sideBySide(expected, actual);
}

INSTANTIATE_TEST_SUITE_P(PublishedRoms, ConformanceTest, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Conformance> &param) {
                             return std::string(param.param.name);
                         });

} // namespace
