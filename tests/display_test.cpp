// The display buffer, sprite drawing with its collision flag, and the
// presentation of the buffer on the real screen surface.
#include "support.h"

#include "reference.h"
#include "screen/history.h"
#include "screen/pixels.h"

#include <cstring>
#include <set>
#include <utility>

namespace {

using DisplayTest = ScreenTest;
using Cell = std::pair<int, int>; // column, row

// The cells of the digit-0 font sprite drawn with its top-left at (c, r).
std::set<Cell> digitZeroAt(int c, int r)
{
    std::set<Cell> cells;
    for (int k = 0; k < 4; k++) {
        cells.insert({c + k, r});
        cells.insert({c + k, r + 4});
    }
    for (int k = 1; k < 4; k++) {
        cells.insert({c, r + k});
        cells.insert({c + 3, r + k});
    }
    return cells;
}

std::set<Cell> litCells()
{
    std::set<Cell> cells;
    for (int k = 0; k < displayCells; k++)
        if (display[k] == 1)
            cells.insert({k % displayColumns, k / displayColumns});
    return cells;
}

// Runs one DXYN word at 0x200 with the given registers, keeping the display.
void draw(uint16_t word, uint8_t vx, uint8_t vy, uint16_t index)
{
    mem(0x200) = uint8_t(word >> 8);
    mem(0x201) = uint8_t(word);
    PC = 0x200;
    V[(word >> 8) & 0xF] = vx;
    V[(word >> 4) & 0xF] = vy;
    I = index;
    stepMachine();
}

// Counts the screen pixels that differ from the picture of the buffer at the
// current scale: inside the display area each cell's colour, elsewhere
// `outside` (what was on the screen before the drawing).
int pixelsOffThePicture(uint16_t outside)
{
    int wrong = 0;
    for (int y = 0; y < screenHeight; y++) {
        for (int x = 0; x < screenWidth; x++) {
            int c = (x - displayOriginX) / scaleX, r = (y - displayOriginY) / scaleY;
            bool inside = x >= displayOriginX && y >= displayOriginY &&
                          c < displayColumns && r < displayRows;
            uint16_t expected = !inside ? outside
                                : display[c + r * displayColumns] ? whitePixel()
                                                                   : blackPixel();
            if (pixelAt(x, y) != expected) {
                if (wrong == 0)
                    ADD_FAILURE() << "first wrong pixel at (" << x << ", " << y << ")";
                wrong++;
            }
        }
    }
    return wrong;
}

uint16_t fillWithMarker()
{
    Uint32 marker = SDL_MapRGB(screen->format, 255, 0, 0);
    SDL_FillRect(screen, nullptr, marker);
    screenDrawnElsewhere();
    return uint16_t(marker);
}

} // namespace

TEST_F(DisplayTest, DigitZeroAppearsAtScaleFiveAndXorsAway)
{
    uint16_t marker = fillWithMarker();
    draw(0xD015, 0, 0, 0);
    EXPECT_EQ(litCells(), digitZeroAt(0, 0));
    EXPECT_EQ(V[15], 0);
    EXPECT_EQ(pixelsOffThePicture(marker), 0);
    // Cell (3, 1) is the 5x5 square at (55, 45).
    EXPECT_EQ(litPixels(55, 45, 5, 5), 25);
    EXPECT_EQ(litPixels(45, 45, 10, 15), 0) << "the hole of the 0";
    EXPECT_EQ(PC, 0x202);
    EXPECT_EQ(I, 0);

    draw(0xD015, 0, 0, 0);
    EXPECT_TRUE(litCells().empty());
    EXPECT_EQ(V[15], 1);
    EXPECT_EQ(pixelsOffThePicture(marker), 0);
}

TEST_F(DisplayTest, ZoomToSixClipsAtTheRightEdge)
{
    draw(0xD015, 56, 0, 0); // columns 56-59
    draw(0xD015, 60, 0, 0); // columns 60-63, beyond x 400 at scale 6
    scaleX = scaleY = 6;
    clearScreen();
    EXPECT_EQ(litPixels(0, 0, screenWidth, screenHeight), 0) << "cells wait for the next drawing";
    mem(0x300) = 0x00;
    draw(0xD011, 0, 10, 0x300); // a blank sprite row: only repaints
    EXPECT_EQ(V[15], 0);
    EXPECT_EQ(litCells().size(), 28u);
    EXPECT_EQ(pixelsOffThePicture(blackPixel()), 0);
    // Column 59 covers x 394-399; row 0 covers y 40-45.
    EXPECT_EQ(litPixels(394, 40, 6, 6), 36);
    EXPECT_EQ(litPixels(388, 46, 6, 18), 0) << "column 58 inside the 0";
    EXPECT_EQ(litPixels(394, 46, 6, 18), 6 * 18) << "column 59, rows 1-3";
}

TEST_F(DisplayTest, CellsCutByTheScreenEdgesLeaveTheOthersWhole)
{
    // At scale 7 column 51 (x 397-403) and row 28 (y 236-242) are cut by the
    // edges; the digits cover cells before, on and after them.
    draw(0xD015, 48, 26, 0);
    draw(0xD015, 0, 28, 0);
    draw(0xD015, 52, 0, 0);
    scaleX = scaleY = 7;
    clearScreen();
    mem(0x300) = 0x00;
    draw(0xD011, 0, 10, 0x300);
    EXPECT_EQ(pixelsOffThePicture(blackPixel()), 0);
    EXPECT_EQ(litPixels(397, 222, 3, 7), 21) << "column 51, row 26";
    EXPECT_EQ(litPixels(40, 236, 7, 4), 28) << "column 0, row 28";
}

TEST_F(DisplayTest, CollisionFlagReportsOnlyCellsTurnedOff)
{
    mem(0x300) = 0x00; // a blank row
    mem(0x301) = 0xC0;
    draw(0xD011, 10, 5, 0x300);
    EXPECT_EQ(V[15], 0);

    V[15] = 1;
    draw(0xD122, 20, 5, 0x300); // turns two fresh cells on
    EXPECT_EQ(V[15], 0) << "a sprite that only turns cells on clears VF";

    draw(0xD122, 21, 5, 0x300); // (21, 6) goes off, (22, 6) on
    EXPECT_EQ(V[15], 1);
    EXPECT_EQ(litCells(), (std::set<Cell>{{20, 6}, {22, 6}}));
}

TEST_F(DisplayTest, HeightZeroDrawsSixteenRows)
{
    for (int k = 0; k < 16; k++)
        mem(0x300 + k) = 0x80;
    mem(0x310) = 0xFF; // the seventeenth byte is not read
    draw(0xD120, 4, 2, 0x300);
    std::set<Cell> expected;
    for (int r = 2; r < 18; r++)
        expected.insert({4, r});
    EXPECT_EQ(litCells(), expected);
    EXPECT_EQ(pixelsOffThePicture(blackPixel()), 0);
}

TEST_F(DisplayTest, FlagRegisterAsCoordinatesUsesItsOldValue)
{
    mem(0x300) = 0x80;
    draw(0xDFF1, 10, 10, 0x300);
    EXPECT_EQ(litCells(), (std::set<Cell>{{10, 10}}));
    EXPECT_EQ(V[15], 0);
    draw(0xDFF1, 10, 10, 0x300);
    EXPECT_TRUE(litCells().empty());
    EXPECT_EQ(V[15], 1);
}

TEST_F(DisplayTest, OriginWrapsAndPixelsPastTheEdgesAreClipped)
{
    // Two rows of eight pixels.
    mem(0x300) = 0xFF;
    mem(0x301) = 0xFF;
    auto block = [](int c0, int c1, int r0, int r1) {
        std::set<Cell> cells;
        for (int r = r0; r <= r1; r++)
            for (int c = c0; c <= c1; c++)
                cells.insert({c, r});
        return cells;
    };
    struct Case {
        const char *what;
        uint8_t vx, vy;
        std::set<Cell> cells;
    } cases[] = {
        {"inside", 3, 4, block(3, 10, 4, 5)},
        {"column 70 is column 6", 70, 0, block(6, 13, 0, 1)},
        {"row 40 is row 8", 0, 40, block(0, 7, 8, 9)},
        {"right edge clips", 60, 0, block(60, 63, 0, 1)},
        {"bottom edge clips", 0, 31, block(0, 7, 31, 31)},
        {"255, 255 is the last cell only", 255, 255, block(63, 63, 31, 31)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        resetMachine();
        uint16_t marker = fillWithMarker();
        draw(0xD012, c.vx, c.vy, 0x300);
        EXPECT_EQ(litCells(), c.cells);
        EXPECT_EQ(V[15], 0);
        EXPECT_EQ(pixelsOffThePicture(marker), 0);
    }
}

TEST_F(DisplayTest, ClippedPixelsNeitherWrapNorSetTheFlag)
{
    // Where clipped pixels would land if they wrapped: the start of rows 0
    // and 31 (past the right edge), and row 0 (past the bottom).
    for (int c = 0; c < displayColumns; c++)
        display[c] = 1;
    for (int c = 0; c < 8; c++)
        display[c + 31 * displayColumns] = 1;
    displayWrittenElsewhere();
    mem(0x300) = 0xFF;
    mem(0x301) = 0xFF;
    draw(0xD012, 60, 31, 0x300);
    EXPECT_EQ(V[15], 0) << "(60-63, 31) were off; only row 0 was on";
    // Row 31 columns 60-63 turned on; nothing else changed.
    std::set<Cell> expected;
    for (int c = 0; c < displayColumns; c++)
        expected.insert({c, 0});
    for (int c = 0; c < 8; c++)
        expected.insert({c, 31});
    for (int c = 60; c < 64; c++)
        expected.insert({c, 31});
    EXPECT_EQ(litCells(), expected);
}

TEST_F(DisplayTest, SpriteRowsPastTheEndOfMemoryWrap)
{
    mem(0xFFF) = 0x80;
    mem(0x000) = 0x40; // overwrites the font's first byte
    draw(0xD012, 0, 0, 0xFFFF);
    EXPECT_EQ(litCells(), (std::set<Cell>{{0, 0}, {1, 1}}));
}

TEST_F(DisplayTest, HugeZoomPaintsNothingLeftOfOrAboveTheDisplay)
{
    // At scale 2113 column 31 and row 31 start 65543 pixels in: beyond any
    // 16-bit screen coordinate.
    uint16_t marker = fillWithMarker();
    scaleX = scaleY = 2113;
    mem(0x300) = 0x80;
    draw(0xD011, 31, 0, 0x300);
    draw(0xD011, 0, 31, 0x300);
    EXPECT_EQ(pixelsOffThePicture(marker), 0);
    EXPECT_EQ(litPixels(40, 40, screenWidth - 40, screenHeight - 40), 0) << "cell (0, 0) is off";
}

TEST_F(DisplayTest, BeyondTheLargestScaleThePictureStaysTheSame)
{
    // Cell (0, 0) on, its neighbours off: at 359 column 1 still shows at
    // x 399; from 360 on cell (0, 0) fills the display area to the edges.
    srand(5);
    for (int k = 0; k < displayCells; k++)
        display[k] = uint16_t(rand() & 1);
    display[0] = 1;
    display[1] = 0;
    displayWrittenElsewhere();
    auto picture = [](int scale) {
        scaleX = scaleY = scale;
        fillWithMarker();
        presentDisplay();
        std::vector<uint16_t> pixels;
        for (int y = 0; y < screenHeight; y++)
            for (int x = 0; x < screenWidth; x++)
                pixels.push_back(pixelAt(x, y));
        return pixels;
    };
    std::vector<uint16_t> largest = picture(360);
    EXPECT_EQ(pixelsOffThePicture(uint16_t(SDL_MapRGB(screen->format, 255, 0, 0))), 0);
    EXPECT_EQ(litPixels(40, 40, screenWidth - 40, screenHeight - 40), (screenWidth - 40) * (screenHeight - 40));
    EXPECT_NE(picture(359), largest);
    for (int scale : {361, 1000, 65536}) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        EXPECT_EQ(picture(scale), largest);
    }
}

TEST_F(DisplayTest, AroundTheLargestScaleZoomThePassAndThePanelDrawAsUsual)
{
    // Cell (0, 0) on, cell (1, 0) off.
    mem(0x300) = 0x80;
    draw(0xD011, 0, 0, 0x300);
    scaleX = scaleY = 358;
    const struct {
        SDLKey key;
        int scale;
        bool column1Shows; // at x 399
    } steps[] = {
        {SDLK_F1, 359, true}, {SDLK_F1, 360, false}, {SDLK_F1, 360, false},
        {SDLK_F2, 359, true}, {SDLK_F1, 360, false},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(std::string(step.key == SDLK_F1 ? "F1" : "F2") + " to " + std::to_string(step.scale));
        memset(&event, 0, sizeof event);
        event.type = SDL_KEYDOWN;
        event.key.keysym.sym = step.key;
        handleEvent();
        ASSERT_EQ(scaleX, step.scale);
        ASSERT_EQ(scaleY, step.scale);
        EXPECT_EQ(litPixels(0, 0, screenWidth, screenHeight), 0) << "the zoom clears the screen";
        mem(0x301) = 0x00;
        draw(0xD011, 0, 10, 0x301); // repaints, changes nothing
        EXPECT_EQ(pixelsOffThePicture(blackPixel()), 0);
        EXPECT_EQ(pixelAt(399, 100) == blackPixel(), step.column1Shows);
        drawDebugger();
        EXPECT_GT(litPixels(0, 170, 40, 70), 0) << "the panel's labels";
        clearDebugger();
        EXPECT_EQ(pixelsOffThePicture(blackPixel()), 0) << "the cells under the panel are back";
    }
}

namespace {

// Repairs of part of the display write what the fill per cell writes, at
// the edges of the screen too.
TEST_F(DisplayTest, RepairedCellsMatchTheFilledOnesPixelForPixel)
{
    struct Span {
        int c0, c1, r0, r1;
    };
    const Span spans[] = {{0, 63, 0, 31}, {0, 44, 26, 31}, {17, 17, 3, 3}, {60, 63, 0, 5}};
    srand(3);
    for (int k = 0; k < displayCells; k++)
        display[k] = uint16_t(rand() & 1);
    displayWrittenElsewhere();
    for (int scale : {1, 5, 6, 13, 250}) {
        scaleX = scaleY = scale;
        for (const Span &span : spans) {
            SCOPED_TRACE("scale " + std::to_string(scale) + ", columns " + std::to_string(span.c0) + "-" +
                         std::to_string(span.c1) + ", rows " + std::to_string(span.r0) + "-" +
                         std::to_string(span.r1));
            fillWithMarker();
            literalCells(screen, span.c0, span.c1, span.r0, span.r1);
            std::vector<uint16_t> filled;
            for (int y = 0; y < screenHeight; y++)
                for (int x = 0; x < screenWidth; x++)
                    filled.push_back(pixelAt(x, y));
            fillWithMarker();
            paintCells(span.c0, span.c1, span.r0, span.r1);
            size_t k = 0;
            for (int y = 0; y < screenHeight; y++)
                for (int x = 0; x < screenWidth; x++, k++)
                    ASSERT_EQ(pixelAt(x, y), filled[k]) << "at (" << x << ", " << y << ")";
        }
    }
}

} // namespace

namespace {

// The screen's pixels as bytes, row by row, at whatever depth it has.
std::vector<uint8_t> screenBytes()
{
    std::vector<uint8_t> bytes;
    const int rowBytes = screen->w * screen->format->BytesPerPixel;
    for (int y = 0; y < screen->h; y++) {
        const uint8_t *row = static_cast<const uint8_t *>(screen->pixels) + y * screen->pitch;
        bytes.insert(bytes.end(), row, row + rowBytes);
    }
    return bytes;
}

// Equal screens, or the number of differing bytes and where the first is.
::testing::AssertionResult sameBytes(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b)
{
    size_t differing = 0, first = 0;
    for (size_t k = 0; k < a.size() && k < b.size(); k++)
        if (a[k] != b[k] && differing++ == 0)
            first = k;
    if (differing == 0 && a.size() == b.size())
        return ::testing::AssertionSuccess();
    const size_t rowBytes = size_t(screen->w * screen->format->BytesPerPixel);
    return ::testing::AssertionFailure() << differing << " bytes differ, the first in row " << first / rowBytes
                                         << ", pixel " << first % rowBytes / screen->format->BytesPerPixel;
}

// Stripes of many colours, so that a pixel written where it should not be,
// or left where it should be written, shows.
void stripes()
{
    SDL_SetClipRect(screen, nullptr);
    for (int x = 0; x < screenWidth; x += 3) {
        SDL_Rect stripe = {Sint16(x), 0, 3, Uint16(screenHeight)};
        SDL_FillRect(screen, &stripe, SDL_MapRGB(screen->format, Uint8(x * 7), Uint8(255 - x), Uint8(x * 3 + 60)));
    }
    screenDrawnElsewhere();
}

// Runs one way of painting over the stripes with the clip rectangle set.
std::vector<uint8_t> paintedBy(const SDL_Rect &clip, const std::function<void()> &paint)
{
    stripes();
    SDL_Rect set = clip;
    SDL_SetClipRect(screen, &set);
    paint();
    SDL_SetClipRect(screen, nullptr);
    return screenBytes();
}

// The direct pixel paths against SDL_FillRect: the presentation pass and a
// repair of part of the cells against a fill per cell, for each display and
// scale; clearScreen and the rectangle fill against SDL_FillRect. Each with
// the whole screen and with a smaller clip rectangle, on the 16-bit screen,
// and on 32- and 8-bit screens, where the fills are SDL_FillRect's.
TEST_F(DisplayTest, DirectFillsWriteWhatSdlFillRectWrites)
{
    struct Picture {
        const char *name;
        bool (*lit)(int c, int r);
    };
    const Picture pictures[] = {
        {"empty", [](int, int) { return false; }},
        {"full", [](int, int) { return true; }},
        {"checkered", [](int c, int r) { return (c + r) % 2 == 1; }},
        {"corners only", [](int c, int r) { return (c == 0 || c == 63) && (r == 0 || r == 31); }},
    };
    const int scales[] = {1, 2, 5, 7, 50, 359, 360};
    const SDL_Rect clips[] = {{0, 0, Uint16(screenWidth), Uint16(screenHeight)}, {43, 37, 311, 151}};
    // Inside, across each edge, wholly outside, empty, and larger than the
    // screen in both directions.
    const SDL_Rect rects[] = {{10, 20, 33, 17}, {-5, -7, 30, 30}, {380, 230, 50, 50}, {401, 10, 5, 5},
                              {100, 100, 0, 9}, {-300, -300, 65535, 65535}, {41, 41, 1, 1}};
    for (int depth : {16, 32, 8}) {
        screen = SDL_SetVideoMode(screenWidth, screenHeight, depth, 0);
        screenModeSet();
        ASSERT_NE(screen, nullptr);
        ASSERT_EQ(screen->format->BitsPerPixel, depth);
        const Uint32 black = SDL_MapRGB(screen->format, 0, 0, 0);
        for (const SDL_Rect &clip : clips) {
            SCOPED_TRACE(std::to_string(depth) + " bits, clip " + std::to_string(clip.x) + "," +
                         std::to_string(clip.y) + " " + std::to_string(clip.w) + "x" + std::to_string(clip.h));
            for (const Picture &picture : pictures) {
                for (int k = 0; k < displayCells; k++)
                    display[k] = picture.lit(k % displayColumns, k / displayColumns) ? 1 : 0;
                displayWrittenElsewhere();
                for (int scale : scales) {
                    SCOPED_TRACE(std::string(picture.name) + " at scale " + std::to_string(scale));
                    scaleX = scaleY = scale;
                    EXPECT_TRUE(sameBytes(paintedBy(clip, presentDisplay),
                                          paintedBy(clip, [] { literalCells(screen, 0, displayColumns - 1, 0, displayRows - 1); })))
                        << "the presentation pass";
                    EXPECT_TRUE(sameBytes(paintedBy(clip, [] { paintCells(3, 47, 25, 31); }),
                                          paintedBy(clip, [] { literalCells(screen, 3, 47, 25, 31); })))
                        << "a repair of part of the cells";
                }
            }
            EXPECT_TRUE(sameBytes(paintedBy(clip, clearScreen),
                                  paintedBy(clip, [&] { SDL_FillRect(screen, nullptr, black); })))
                << "clearScreen";
            for (const SDL_Rect &r : rects) {
                SCOPED_TRACE("rectangle " + std::to_string(r.x) + "," + std::to_string(r.y) + " " +
                             std::to_string(r.w) + "x" + std::to_string(r.h));
                SDL_Rect ours = r, sdls = r;
                const Uint32 grey = SDL_MapRGB(screen->format, 90, 90, 90);
                std::vector<uint8_t> filled = paintedBy(clip, [&] { fillArea(screen, &ours, grey); });
                EXPECT_TRUE(sameBytes(filled, paintedBy(clip, [&] { SDL_FillRect(screen, &sdls, grey); })));
                EXPECT_EQ(ours.x, sdls.x);
                EXPECT_EQ(ours.y, sdls.y);
                EXPECT_EQ(ours.w, sdls.w);
                EXPECT_EQ(ours.h, sdls.h);
            }
        }
    }
}

} // namespace
