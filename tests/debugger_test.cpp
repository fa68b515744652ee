// The debugger panel read back from the screen: every line in its place and
// format, no digits left over between draws, and the CHIP-8 picture under the
// panel kept while the panel is off.
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "reference.h"
#include "support.h"

namespace {

Uint32 fakeNow = 0;
Uint32 fakeTicks() { return fakeNow; }

using Picture = std::vector<uint16_t>;

Picture snapshot()
{
    Picture picture;
    for (int y = 0; y < screenHeight; y++)
        for (int x = 0; x < screenWidth; x++)
            picture.push_back(pixelAt(x, y));
    return picture;
}

// Equal pictures, or the number of differing pixels and the first of them.
::testing::AssertionResult samePicture(const Picture &a, const Picture &b)
{
    int n = 0;
    size_t first = 0;
    for (size_t k = 0; k < a.size(); k++) {
        if (a[k] != b[k] && n++ == 0)
            first = k;
    }
    if (n == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << n << " pixels differ, the first at ("
                                         << first % screenWidth << ", " << first / screenWidth << ")";
}

struct Panel {
    std::string opCode, pc, index, stack, dTimer;
    int v[16];
};

// The panel as it must look, drawn line by line at the documented places.
void drawExpected(const Panel &p)
{
    drawText("Debugger:", 0, 170, 0, 0);
    drawText(p.opCode.c_str(), 0, 184, 1, 0);
    drawText(p.pc.c_str(), 0, 196, 1, 0);
    drawText(p.index.c_str(), 0, 206, 1, 0);
    drawText(p.stack.c_str(), 0, 216, 1, 0);
    drawText(p.dTimer.c_str(), 0, 226, 1, 0);
    const int columns[4] = {90, 146, 202, 258};
    const int rows[4] = {180, 192, 204, 216};
    for (int k = 0; k < 16; k++) {
        std::string cell = "V[" + std::to_string(k + 1) + "]=" + std::to_string(p.v[k]);
        drawText(cell.c_str(), columns[k % 4], rows[k / 4], 1, 0);
    }
}

void setRegisters(const int (&values)[16])
{
    for (int k = 0; k < 16; k++)
        V[k] = uint8_t(values[k]);
}

using DebuggerTest = ScreenTest;

// The formatting of the panel's and the menu's lines writes snprintf's
// bytes: every 16-bit value (and beyond) in hexadecimal with each padding
// the lines use, every value of the fields in decimal, and the ends of int.
TEST(LineFormatting, WritesTheBytesOfSnprintf)
{
    char ours[64], theirs[64];
    auto same = [&](const char *end, int length) {
        return end - ours == length && memcmp(ours, theirs, size_t(length)) == 0;
    };
    for (int digits : {0, 3, 4}) {
        for (unsigned value = 0; value <= 0x1FFFF; value++) {
            int length = snprintf(theirs, sizeof theirs, "%0*X", digits, value);
            ASSERT_TRUE(same(putHex(ours, value, digits), length)) << value << " in " << digits << " digits";
        }
        for (unsigned value : {0xFFFFFu, 0x7FFFFFFFu, UINT_MAX}) {
            int length = snprintf(theirs, sizeof theirs, "%0*X", digits, value);
            EXPECT_TRUE(same(putHex(ours, value, digits), length)) << value << " in " << digits << " digits";
        }
    }
    for (int value = -70000; value <= 70000; value++) {
        int length = snprintf(theirs, sizeof theirs, "%d", value);
        ASSERT_TRUE(same(putDecimal(ours, value), length)) << value;
    }
    for (int value : {INT_MIN, INT_MIN + 1, INT_MAX}) {
        int length = snprintf(theirs, sizeof theirs, "%d", value);
        EXPECT_TRUE(same(putDecimal(ours, value), length)) << value;
    }
    for (const char *text : {"", "V[", "Roms available (", "Stack: ---"}) {
        int length = snprintf(theirs, sizeof theirs, "%s", text);
        EXPECT_TRUE(same(putText(ours, text), length)) << text;
    }
}

TEST_F(DebuggerTest, LinesAndCellsShowTheMachineStateInTheirPlaces)
{
    struct Case {
        const char *name;
        uint16_t opCode, pc, index;
        int32_t sp;
        uint16_t slot0, slot1;
        uint8_t dTimer;
        Panel expected;
    } cases[] = {
        {"right after the reset", 0x00E0, 0x200, 0x000, 0, 0, 0, 0,
         {"OpCode: 0x00E0", "PC: 0x200", "I: 0x000", "Stack: 0x000", "DTimer: 0",
          {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}},
        {"V0 = 42, VF = 255, delay timer 60, wide values", 0xABCD, 0xFFE, 0xFFFF, 0, 0x7, 0, 60,
         {"OpCode: 0xABCD", "PC: 0xFFE", "I: 0xFFFF", "Stack: 0x007", "DTimer: 3C",
          {42, 1, 2, 3, 4, 5, 6, 128, 8, 9, 10, 11, 12, 13, 254, 255}}},
        {"one call made: the slot at SP, not the one the call filled", 0x2ABC, 0xABC, 0x123, 1,
         0x2AB, 0x3CD, 0xFF,
         {"OpCode: 0x2ABC", "PC: 0xABC", "I: 0x123", "Stack: 0x3CD", "DTimer: FF",
          {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}}},
        {"all sixteen slots in use", 0x2400, 0x400, 0x000, 16, 0x111, 0x222, 1,
         {"OpCode: 0x2400", "PC: 0x400", "I: 0x000", "Stack: ---", "DTimer: 1",
          {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OpCode = c.opCode;
        PC = c.pc;
        I = c.index;
        SP = c.sp;
        for (uint16_t &slot : Stack)
            slot = 0xEEE;
        Stack[0] = c.slot0;
        Stack[1] = c.slot1;
        DTimer = c.dTimer;
        setRegisters(c.expected.v);

        clearScreen();
        drawDebugger();
        Picture drawn = snapshot();
        clearScreen();
        drawExpected(c.expected);
        EXPECT_TRUE(samePicture(drawn, snapshot()));
    }
}

TEST_F(DebuggerTest, RedrawLeavesNoDigitsOfThePreviousValuesAndKeepsTheCellsUnder)
{
    // A picture in display rows 26 to 31, which lie under the panel at scale 5.
    for (int c = 0; c < displayColumns; c += 3)
        for (int r = 26; r < displayRows; r++)
            display[c + r * displayColumns] = 1;
    displayWrittenElsewhere();
    presentDisplay();

    OpCode = 0x8888;
    PC = 0xFFF;
    I = 0x888;
    DTimer = 0xFF;
    Stack[0] = 0x888;
    setRegisters({188, 188, 188, 188, 188, 188, 188, 188, 188, 188, 188, 188, 188, 188, 188, 188});
    drawDebugger();

    Panel now = {"OpCode: 0x1000", "PC: 0x200", "I: 0x001", "Stack: 0x001", "DTimer: 1",
                 {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}};
    OpCode = 0x1000;
    PC = 0x200;
    I = 0x001;
    DTimer = 1;
    Stack[0] = 0x001;
    setRegisters(now.v);
    drawDebugger();
    Picture drawn = snapshot();

    clearScreen();
    presentDisplay();
    drawExpected(now);
    EXPECT_TRUE(samePicture(drawn, snapshot()));
}

// Panel frames against the literal drawing, compared after every draw:
// tick after tick of changing values, with the panel switched off now and
// then and the display presented again between some draws and the screen
// cleared after some of those passes, at scales where the display lies
// under the panel and where it does not; and between ticks a zoom, menu
// lines drawn over the panel, a smaller clip rectangle, and a scale changed
// under a shown display.
TEST_F(DebuggerTest, FramesAreTheLiteralDrawingsFrames)
{
    LiteralScreen literal;
    auto both = [&](void (*ours)(), void (LiteralScreen::*theirs)()) {
        ours();
        (literal.*theirs)();
    };
    for (int scale : {1, 5, 7}) {
        scaleX = scaleY = scale;
        both(clearDebugger, &LiteralScreen::clearDebugger);
        both(clearScreen, &LiteralScreen::clearScreen);
        for (int k = 0; k < displayCells; k++)
            display[k] = uint16_t((k * 7 + k / 64) % 3 == 0);
        both(presentDisplay, &LiteralScreen::presentDisplay);
        for (int k = 0; k < 16; k++)
            V[k] = uint8_t(k * 17);
        for (int tick = 0; tick < 30; tick++) {
            SCOPED_TRACE("scale " + std::to_string(scale) + ", tick " + std::to_string(tick));
            OpCode = uint16_t(0x1000 + tick * 0x1111);
            PC = uint16_t(0x200 + tick * 0x7B);
            I = uint16_t(tick * 0x891);
            SP = tick % 17;
            Stack[tick % 16] = uint16_t(tick * 0x123);
            DTimer = uint8_t(250 - tick * 9);
            V[tick % 16] = uint8_t(V[tick % 16] + 97);
            // A DXYN's pass between two draws of the panel.
            if (tick % 4 == 1) {
                for (int k = tick; k < displayCells; k += 29)
                    display[k] ^= 1;
                displayWrittenElsewhere();
                both(presentDisplay, &LiteralScreen::presentDisplay);
            }
            // A 00E0 after it.
            if (tick % 8 == 5)
                both(clearScreen, &LiteralScreen::clearScreen);
            // A zoom there and back, as the keys do it.
            if (tick == 22 || tick == 24) {
                scaleX = scaleY = tick == 22 ? scale + 1 : scale;
                both(clearScreen, &LiteralScreen::clearScreen);
                if (tick == 22)
                    both(presentDisplay, &LiteralScreen::presentDisplay);
            }
            // The menu's backdrop and lines across the panel's place, and
            // once a line alone.
            if (tick == 26)
                both(drawBackground, &LiteralScreen::drawBackground);
            if (tick == 26 || tick == 3) {
                drawText(">> roms/pong.ch8", 60, 204, 1, 0);
                literal.drawText(">> roms/pong.ch8", 60, 204, 1, 0);
            }
            // A clip rectangle that cuts the panel, with the display not
            // shown (cleared on tick 5).
            SDL_Rect cut = {0, 0, 200, 210};
            if (tick == 6)
                SDL_SetClipRect(screen, &cut);
            if (tick == 7)
                SDL_SetClipRect(screen, nullptr);
            // A scale changed with the display shown and no clear.
            if (tick == 18 || tick == 19)
                scaleX = scaleY = tick == 18 ? scale + 2 : scale;
            if (tick % 10 == 9)
                both(clearDebugger, &LiteralScreen::clearDebugger);
            else
                both(drawDebugger, &LiteralScreen::drawDebugger);
            ASSERT_TRUE(samePixels(screen, literal.surface()));
        }
    }
    SDL_SetClipRect(screen, nullptr);
}

class PanelOverPlayTest : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        // VA = 10, VB = 28, I = the digit 0, DAB5, then a jump to itself:
        // the sprite's first rows land on display rows 28 to 31.
        loadProgram({0x6A0A, 0x6B1C, 0xA000, 0xDAB5, 0x1208});
        ticksSource = fakeTicks;
        fakeNow = 1000;
        lastTick = 0.0;
        inMenu = 0;
    }
    void TearDown() override
    {
        ticksSource = SDL_GetTicks;
        ScreenTest::TearDown();
    }

    static void ticks(int n)
    {
        for (int k = 0; k < n; k++) {
            fakeNow += 2;
            pacingStep();
        }
    }

    static void releaseF6()
    {
        event.type = SDL_KEYUP;
        event.key.keysym.sym = SDLK_F6;
        handleEvent();
    }

    static Picture displayAlone()
    {
        clearScreen();
        presentDisplay();
        return snapshot();
    }
};

TEST_F(PanelOverPlayTest, DisplayRowsUnderThePanelStayWhileThePanelIsOff)
{
    ticks(20);
    ASSERT_EQ(PC, 0x208);
    ASSERT_EQ(display[10 + 28 * displayColumns], 1);
    int on = 0;
    for (int r = 26; r < displayRows; r++) {
        for (int c = 0; c < displayColumns; c++) {
            SCOPED_TRACE("column " + std::to_string(c) + ", row " + std::to_string(r));
            int x = displayOriginX + c * scaleX + 2, y = displayOriginY + r * scaleY + 2;
            bool lit = display[c + r * displayColumns] == 1;
            on += lit;
            ASSERT_EQ(pixelAt(x, y), lit ? whitePixel() : blackPixel());
        }
    }
    EXPECT_EQ(on, 4 + 2 + 2 + 2); // rows F0 90 90 90 of the digit, clipped at row 31
}

TEST_F(PanelOverPlayTest, PanelSwitchedOffLeavesNoTextAndShowsTheCellsAgain)
{
    ticks(4);
    releaseF6();
    ticks(10);
    Picture withPanel = snapshot();
    ASSERT_GT(litPixels(0, 200, 40, 40), 0) << "panel text beside the display area";

    releaseF6();
    Picture afterOff = snapshot();
    EXPECT_FALSE(samePicture(withPanel, afterOff));
    EXPECT_TRUE(samePicture(afterOff, displayAlone()));

    // Later ticks with the panel off change nothing.
    ticks(10);
    EXPECT_TRUE(samePicture(snapshot(), displayAlone()));
}

} // namespace

// Ticks whose pass changes only cells away from the panel redraw only the
// panel's lines whose text changed (and those their clear cuts into), also
// with cells under the panel; the screen at each present is the literal
// drawing's.
TEST_F(DebuggerTest, APassAwayFromThePanelRedrawsOnlyItsChangedLines)
{
    LiteralScreen literal;
    for (int k = 0; k < displayCells; k++)
        display[k] = uint16_t((k * 5 + k / 64) % 3 == 0);
    displayWrittenElsewhere();
    presentDisplay();
    literal.presentDisplay();
    drawDebugger();
    literal.drawDebugger();
    mem(0x300) = 0xF0;
    for (int tick = 0; tick < 20; tick++) {
        SCOPED_TRACE("tick " + std::to_string(tick));
        // A DXYN of one cell in row 0 at V0, then the panel.
        mem(0x200) = 0xD0;
        mem(0x201) = 0x11;
        V[0] = uint8_t(tick % 8);
        V[1] = 0;
        I = 0x300;
        PC = 0x200;
        const unsigned long long before = textLinesDrawn;
        stepMachine();
        literal.presentDisplay();
        drawDebugger();
        literal.drawDebugger();
        presentScreen();
        // From the second tick on only V0's line changes.
        if (tick > 0) {
            EXPECT_LE(textLinesDrawn - before, 3u) << "V0's line and the lines its clear cuts into";
        }
        ASSERT_TRUE(samePixels(screen, literal.surface()));
    }
}
