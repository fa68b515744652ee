// Text drawing with the shared font, read back from the screen surface.
#include "support.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "headless.h"
#include "reference.h"
#include "screen/lines.h"

namespace {

using TextTest = ScreenTest;

const char sample[] = "Velmora 1234 gyp";

// The font style each drawText style stands for.
int fontStyleOf(int style)
{
    const int styles[4] = {TTF_STYLE_UNDERLINE, TTF_STYLE_NORMAL, TTF_STYLE_BOLD,
                           TTF_STYLE_BOLD | TTF_STYLE_UNDERLINE};
    return styles[style];
}

// The pixels of [x, x+w) x [y, y+h), row by row.
std::vector<uint16_t> area(int x, int y, int w, int h)
{
    std::vector<uint16_t> pixels;
    for (int py = y; py < y + h; py++)
        for (int px = x; px < x + w; px++)
            pixels.push_back(pixelAt(px, py));
    return pixels;
}

// Draws on a cleared screen and returns the area of the line at (10, 10).
std::vector<uint16_t> drawn(const char *text, int style, int blended)
{
    clearScreen();
    drawText(text, 10, 10, style, blended);
    EXPECT_EQ(textSurface, nullptr);
    return area(0, 0, screenWidth, 40);
}

TEST_F(TextTest, EachStyleSetsItsFontStyleAndDrawsDifferently)
{
    struct Row {
        int style;
        int fontStyle;
        const char *why;
    };
    const Row rows[] = {
        {0, TTF_STYLE_UNDERLINE, "underlined"},
        {1, TTF_STYLE_NORMAL, "plain"},
        {2, TTF_STYLE_BOLD, "bold"},
        {3, TTF_STYLE_BOLD | TTF_STYLE_UNDERLINE, "bold underlined"},
    };
    std::vector<std::vector<uint16_t>> pictures;
    std::vector<int> lit;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        pictures.push_back(drawn(sample, row.style, 0));
        EXPECT_EQ(TTF_GetFontStyle(font), row.fontStyle);
        lit.push_back(litPixels(0, 0, screenWidth, 40));
        EXPECT_GT(lit.back(), 50);
    }
    for (size_t a = 0; a < pictures.size(); a++)
        for (size_t b = a + 1; b < pictures.size(); b++)
            EXPECT_NE(pictures[a], pictures[b]) << "styles " << a << " and " << b;
    EXPECT_GT(lit[0], lit[1]) << "the underline adds pixels";
    EXPECT_GT(lit[2], lit[1]) << "bold strokes are wider";
    EXPECT_GT(lit[3], lit[2]);
    EXPECT_GT(lit[3], lit[0]);
}

TEST_F(TextTest, AnUnknownStyleKeepsThePreviousOne)
{
    for (int previous = 0; previous < 4; previous++) {
        std::vector<uint16_t> expected = drawn(sample, previous, 0);
        int fontStyle = TTF_GetFontStyle(font);
        for (int unknown : {4, 7, -1, 100}) {
            SCOPED_TRACE("style " + std::to_string(unknown) + " after style " + std::to_string(previous));
            EXPECT_EQ(drawn(sample, unknown, 0), expected);
            EXPECT_EQ(TTF_GetFontStyle(font), fontStyle);
        }
    }
}

TEST_F(TextTest, SolidTextIsOnlyWhiteAndBlendedTextHasShades)
{
    for (int blended : {0, 1}) {
        SCOPED_TRACE(blended ? "blended" : "solid");
        drawn(sample, 1, blended);
        std::set<uint16_t> values;
        for (uint16_t p : area(0, 0, screenWidth, 40))
            values.insert(p);
        EXPECT_TRUE(values.count(whitePixel()));
        values.erase(whitePixel());
        values.erase(blackPixel());
        if (blended)
            EXPECT_FALSE(values.empty()) << "no shade between black and white";
        else
            EXPECT_TRUE(values.empty()) << values.size() << " values besides black and white";
    }
}

TEST_F(TextTest, SolidTextOverOtherTextLeavesTheOldGlyphsVisible)
{
    std::vector<uint16_t> first = drawn("OOOOOO", 1, 0);
    std::vector<uint16_t> second = drawn("iiii--", 1, 0);
    clearScreen();
    drawText("OOOOOO", 10, 10, 1, 0);
    drawText("iiii--", 10, 10, 1, 0);
    std::vector<uint16_t> both = area(0, 0, screenWidth, 40);
    ASSERT_NE(first, second);
    for (size_t k = 0; k < both.size(); k++) {
        bool lit = first[k] != blackPixel() || second[k] != blackPixel();
        ASSERT_EQ(both[k], lit ? whitePixel() : blackPixel()) << "pixel " << k;
    }
}

// The line's top-left corner lands on (x, y); at the right and bottom edges
// the part inside the screen is what the line shows there, the rest is cut.
// The expected glyph pixels come from the renderer's own surface.
TEST_F(TextTest, TextIsPlacedAtItsCornerAndCutAtTheEdges)
{
    TTF_SetFontStyle(font, TTF_STYLE_NORMAL);
    SDL_Surface *line = TTF_RenderText_Solid(font, sample, textColor);
    ASSERT_NE(line, nullptr);
    ASSERT_EQ(line->format->BytesPerPixel, 1);
    const int w = line->w, h = line->h;
    std::vector<bool> glyph;
    SDL_LockSurface(line);
    for (int py = 0; py < h; py++)
        for (int px = 0; px < w; px++)
            glyph.push_back(static_cast<const uint8_t *>(line->pixels)[py * line->pitch + px] != 0);
    SDL_UnlockSurface(line);
    SDL_FreeSurface(line);

    struct Row {
        int x, y;
        const char *why;
    };
    const Row rows[] = {
        {0, 0, "at the top-left corner of the screen"},
        {37, 53, "inside the screen"},
        {390, 100, "past the right edge"},
        {100, 235, "past the bottom edge"},
        {395, 236, "past both edges"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        clearScreen();
        drawText(sample, row.x, row.y, 1, 0);
        EXPECT_EQ(textSurface, nullptr);
        int shownW = std::min(w, screenWidth - row.x), shownH = std::min(h, screenHeight - row.y);
        for (int py = 0; py < shownH; py++)
            for (int px = 0; px < shownW; px++)
                ASSERT_EQ(pixelAt(row.x + px, row.y + py), glyph[size_t(py * w + px)] ? whitePixel() : blackPixel())
                    << px << "," << py;
        int inside = litPixels(row.x, row.y, shownW, shownH);
        EXPECT_GT(inside, 0);
        EXPECT_EQ(litPixels(0, 0, screenWidth, screenHeight), inside) << "nothing lit outside the line";
    }
    clearScreen();
    drawText(sample, 1000, 1000, 1, 0);
    EXPECT_EQ(litPixels(0, 0, screenWidth, screenHeight), 0) << "far off the screen";
    EXPECT_EQ(textSurface, nullptr);
}

// Lines drawn again come from the glyphs measured before: over a patterned
// screen every redraw, also one after many other lines, writes exactly what
// a fresh render blitted by SDL writes.
TEST_F(TextTest, RedrawnLinesWriteTheSamePixelsAsAFreshRender)
{
    auto pattern = []() {
        for (int y = 0; y < 40; y += 2) {
            SDL_Rect stripe = {0, Sint16(y), Uint16(screenWidth), 1};
            SDL_FillRect(screen, &stripe, SDL_MapRGB(screen->format, Uint8(y * 6), 90, Uint8(255 - y * 6)));
        }
        screenDrawnElsewhere();
    };
    for (int blended : {0, 1}) {
        for (int style = 0; style < 4; style++) {
            SCOPED_TRACE(std::string(blended ? "blended" : "solid") + " style " + std::to_string(style));
            clearScreen();
            pattern();
            TTF_SetFontStyle(font, fontStyleOf(style));
            SDL_Surface *fresh = blended ? TTF_RenderText_Blended(font, sample, textColor)
                                         : TTF_RenderText_Solid(font, sample, textColor);
            ASSERT_NE(fresh, nullptr);
            SDL_Rect at = {10, 10, 0, 0};
            SDL_BlitSurface(fresh, nullptr, screen, &at);
            screenDrawnElsewhere();
            SDL_FreeSurface(fresh);
            std::vector<uint16_t> expected = area(0, 0, screenWidth, 40);
            for (int draw = 0; draw < 4; draw++) {
                if (draw == 3) {
                    // Many other lines in between.
                    for (int other = 0; other < 100; other++)
                        drawText(("line " + std::to_string(other)).c_str(), 0, 100, style, blended);
                }
                clearScreen();
                pattern();
                drawText(sample, 10, 10, style, blended);
                EXPECT_EQ(textSurface, nullptr);
                ASSERT_EQ(area(0, 0, screenWidth, 40), expected) << "draw " << draw;
            }
        }
    }
}

// Lines of 256 characters and more are rendered whole: each draw writes
// what a fresh render writes, also for two long lines that differ only at
// their ends (placed so that the ends show), and a short line drawn before
// them draws the same after them.
TEST_F(TextTest, LongLinesDrawAsAFreshRenderEveryTime)
{
    const std::string head(299, 'W');
    const std::string lines[] = {head + "A", head + "B", std::string(256, 'x'), std::string(255, 'x')};
    auto fresh = [](const std::string &text, int x) {
        clearScreen();
        SDL_Surface *made = TTF_RenderText_Solid(font, text.c_str(), textColor);
        EXPECT_NE(made, nullptr);
        SDL_Rect at = {Sint16(x), 10, 0, 0};
        if (made != nullptr)
            SDL_BlitSurface(made, nullptr, screen, &at);
        screenDrawnElsewhere();
        SDL_FreeSurface(made);
        return area(0, 0, screenWidth, 40);
    };
    std::vector<uint16_t> before = drawn(sample, 1, 0);
    for (int round = 0; round < 2; round++) {
        for (const std::string &text : lines) {
            SCOPED_TRACE(std::to_string(text.size()) + " characters ending in " + text.back() +
                         ", round " + std::to_string(round));
            int width = 0;
            ASSERT_EQ(TTF_SizeText(font, text.c_str(), &width, nullptr), 0);
            int x = screenWidth - 20 - width; // the line's end shows
            std::vector<uint16_t> expected = fresh(text, x);
            clearScreen();
            drawText(text.c_str(), x, 10, 1, 0);
            EXPECT_EQ(textSurface, nullptr);
            EXPECT_EQ(area(0, 0, screenWidth, 40), expected);
        }
    }
    EXPECT_EQ(drawn(sample, 1, 0), before);
}

TEST_F(TextTest, AnEmptyLineDrawsNothingAndLeavesNoSurface)
{
    for (int blended : {0, 1}) {
        drawn("", 1, blended);
        EXPECT_EQ(litPixels(0, 0, screenWidth, screenHeight), 0);
    }
}

} // namespace

namespace {

// Every line the debugger panel can show: the heading, the label lines over
// the 12-bit range sampled densely and the 16-bit one more thinly, the delay
// timer and the register cells at every 8-bit value
// (each label with every value in the panel's own style, one label per value
// in the others).
std::vector<std::string> panelLines(int style)
{
    // With the panel's lines, lines whose glyphs overlap ("VT", "*T").
    std::vector<std::string> lines = {"Debugger:", "Stack: ---", "VT*T", "AVTA*TV"};
    char line[64];
    auto add = [&](const char *format, unsigned value) {
        snprintf(line, sizeof line, format, value);
        lines.push_back(line);
    };
    // Steps prime to 16, so that every digit meets every other.
    const struct {
        const char *format;
        unsigned step12, step16;
    } sampled[] = {{"OpCode: 0x%04X", 7, 251}, {"PC: 0x%03X", 5, 241}, {"I: 0x%03X", 9, 239}, {"Stack: 0x%03X", 11, 233}};
    for (const auto &s : sampled)
        for (unsigned v = 0; v <= 0xFFFF; v += v < 0x1000 ? s.step12 : s.step16)
            add(s.format, v);
    for (const char *format : {"OpCode: 0x%04X", "PC: 0x%03X", "I: 0x%03X", "Stack: 0x%03X"})
        for (unsigned v : {0xFFFu, 0x1000u, 0xFFFEu, 0xFFFFu})
            add(format, v);
    for (unsigned v = 0; v < 256; v++) {
        add("DTimer: %X", v);
        for (int k = 1; k <= 16; k++) {
            if (style == 1 || k == int(v % 16) + 1) {
                snprintf(line, sizeof line, "V[%d]=%d", k, int(v));
                lines.push_back(line);
            }
        }
    }
    return lines;
}

// The raw bytes of the screen's pixel rows [top, bottom).
std::vector<uint8_t> rowsOf(int top, int bottom)
{
    const uint8_t *pixels = static_cast<const uint8_t *>(screen->pixels);
    return std::vector<uint8_t>(pixels + top * screen->pitch, pixels + bottom * screen->pitch);
}

// The panel's lines put together from measured glyphs write exactly what the
// line rendered whole writes, over other pixels, in all four styles, and
// leave the same blit rectangle (which the panel's clear goes by), also
// where the screen's edges cut them.
TEST_F(TextTest, ComposedPanelLinesWriteWhatTheWholeLineWrites)
{
    const SDL_Rect places[] = {{0, 184, 0, 0}, {146, 216, 0, 0}, {392, 100, 0, 0}, {30, 232, 0, 0}, {-4, -5, 0, 0}};
    auto pattern = []() {
        for (int y = 0; y < screenHeight; y += 2) {
            SDL_Rect stripe = {0, Sint16(y), Uint16(screenWidth), 1};
            SDL_FillRect(screen, &stripe, SDL_MapRGB(screen->format, Uint8(y * 6), 90, Uint8(255 - y)));
        }
        screenDrawnElsewhere();
    };
    for (int style = 0; style < 4; style++) {
        const std::vector<std::string> lines = panelLines(style);
        for (size_t n = 0; n < lines.size(); n++) {
            const char *text = lines[n].c_str();
            const SDL_Rect &at = places[n % 5];
            SCOPED_TRACE(std::string("\"") + text + "\" in style " + std::to_string(style) + " at " +
                         std::to_string(at.x) + "," + std::to_string(at.y));
            pattern();
            const int top = std::max(0, int(at.y)), bottom = std::min(screenHeight, at.y + 20);
            const std::vector<uint8_t> under = rowsOf(top, bottom);
            const SDL_Rect whole = literalText(screen, text, at.x, at.y, style, 0);
            std::vector<uint8_t> expected = rowsOf(top, bottom);
            // Three times: measuring its glyphs and pairs, then twice from
            // those measured.
            for (int again = 0; again < 3; again++) {
                SCOPED_TRACE("drawing " + std::to_string(again + 1));
                pattern();
                SDL_Rect drawn = {0, 0, 0, 0}, lit = {0, 0, 0, 0};
                ASSERT_TRUE(drawGlyphLine(text, at.x, at.y, TTF_GetFontStyle(font), &drawn, &lit)) << "not composed";
                ASSERT_TRUE(rowsOf(top, bottom) == expected) << "the pixels differ";
                // Every pixel the line changed lies in its lit box, and the
                // box is no larger than what it lit.
                const std::vector<uint8_t> &now = expected;
                int changedLeft = screenWidth, changedRight = 0, changedTop = screenHeight, changedBottom = 0;
                for (int y = top; y < bottom; y++) {
                    const size_t row = size_t((y - top) * screen->pitch);
                    for (int x = 0; x < screenWidth; x++) {
                        const size_t at2 = row + size_t(x) * 2;
                        if (now[at2] != under[at2] || now[at2 + 1] != under[at2 + 1]) {
                            changedLeft = std::min(changedLeft, x);
                            changedRight = std::max(changedRight, x + 1);
                            changedTop = std::min(changedTop, y);
                            changedBottom = std::max(changedBottom, y + 1);
                        }
                    }
                }
                if (changedRight > changedLeft) {
                    EXPECT_LE(lit.x, changedLeft);
                    EXPECT_GE(lit.x + lit.w, changedRight);
                    EXPECT_LE(lit.y, changedTop);
                    EXPECT_GE(lit.y + lit.h, changedBottom);
                    EXPECT_LE(lit.w, drawn.w);
                    EXPECT_LT(lit.h, drawn.h) << "the rows above and below the glyphs are not in it";
                }
                ASSERT_EQ(drawn.x, whole.x);
                ASSERT_EQ(drawn.y, whole.y);
                ASSERT_EQ(drawn.w, whole.w);
                ASSERT_EQ(drawn.h, whole.h);
            }
        }
    }
}

} // namespace

// A line, the panel and the menu drawn after a change of how the font
// renders write what the literal drawing writes with the font as it is then:
// nothing measured or kept under the settings before is used.
TEST(FontSettingsTest, LinesDrawnAfterTheFontRendersOtherwiseAreThoseOfTheFontAsItIsNow)
{
    struct Change {
        const char *what;
        void (*set)(TTF_Font *);
    };
    const Change changes[] = {
        {"an outline", [](TTF_Font *f) { TTF_SetFontOutline(f, 1); }},
        {"no hinting", [](TTF_Font *f) { TTF_SetFontHinting(f, TTF_HINTING_NONE); }},
        {"light hinting", [](TTF_Font *f) { TTF_SetFontHinting(f, TTF_HINTING_LIGHT); }},
    };
    for (const Change &change : changes) {
        SCOPED_TRACE(change.what);
        HeadlessSettings settings;
        settings.fontPath = VELMORA_RUN_DIR "/font.ttf";
        ASSERT_EQ(headlessUp(settings), 0) << headlessFailure();
        romslist = static_cast<char *>(calloc(3, romEntrySize));
        romCount = 3;
        for (int k = 0; k < romCount; k++)
            snprintf(romEntry(k), romEntrySize, "./roms/VAWT-%d.ch8", k);
        PC = 0x2A4;
        V[7] = 77;
        auto frame = [](LiteralScreen &literal) {
            drawRomMenu();
            literal.drawRomMenu();
            drawText("WAVE gyp", 200, 120, 1, 0);
            literal.drawText("WAVE gyp", 200, 120, 1, 0);
            drawDebugger();
            literal.drawDebugger();
        };
        {
            LiteralScreen literal;
            frame(literal);
            ASSERT_TRUE(samePixels(screen, literal.surface())) << "before the change";
            change.set(font);
            frame(literal);
            EXPECT_TRUE(samePixels(screen, literal.surface())) << "after it";
        }
        free(romslist);
        romslist = nullptr;
        romCount = 0;
        headlessDown();
    }
}
