// The ROM menu read back from the screen, and the Up and Down selection rules.
#include "reference.h"
#include "support.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>

namespace {

// Twelve lines fit on a page, from y 40 to 40 + 11 * 12 = 172. The marker has a column of its own
// to the left of the text.
constexpr int firstLineY = 40, pitch = 12, lineX = 20, markerX = 6;

// Pixels are stored row by row, so row y starts at index y * screenWidth. The header test relies
// on this to cut out a band of rows.
std::vector<uint16_t> wholeScreen()
{
    std::vector<uint16_t> pixels;
    for (int y = 0; y < screenHeight; y++)
        for (int x = 0; x < screenWidth; x++)
            pixels.push_back(pixelAt(x, y));
    return pixels;
}

// The tests put a catalogue and perhaps a bitmap into the program's own globals, let drawRomMenu
// draw, and compare the screen with one built from separate drawText calls. The fixture owns both
// the catalogue and the bitmap. Both pictures are made on the same screen, so the first must be
// copied before the second is drawn.
class MenuTest : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        // Without a background the menu stands on plain black, which composed() assumes.
        background = nullptr;
        romSel = romFirst = romCursor = 0;
    }
    void TearDown() override
    {
        free(romslist);
        // makeCatalogue frees the old pointer first, so one left dangling here would be freed a
        // second time by the next test.
        romslist = nullptr;
        romCount = 0;
        romSel = romFirst = romCursor = 0;
        if (background != nullptr)
            SDL_FreeSurface(background);
        background = nullptr;
        ScreenTest::TearDown();
    }
    // A hand-made catalogue of n entries with names that look different.
    static void makeCatalogue(int n)
    {
        // Freeing first lets one test call this repeatedly with different sizes. It resets the
        // selection too, so every catalogue starts on entry 0.
        free(romslist);
        // At least one entry is allocated, because calloc with a size of zero may return null even
        // when memory is available.
        romslist = static_cast<char *>(calloc(size_t(n > 0 ? n : 1), romEntrySize));
        romCount = n;
        romSel = romFirst = romCursor = 0;
        // Entries are fixed-size slots in one block, written in place: entry 0 is
        // ./roms/maze-00.ch8 and entry 1 is ./roms/Pong-01.ch8. Unequal names make a line drawn in
        // the wrong slot visible.
        for (int k = 0; k < n; k++)
            snprintf(romEntry(k), romEntrySize, "./roms/%s-%02d.ch8", k % 2 ? "Pong" : "maze", k);
    }
    // The menu drawn over a white screen, which the draw must clear first.
    static std::vector<uint16_t> menu()
    {
        SDL_FillRect(screen, nullptr, whitePixel());
        screenDrawnElsewhere();
        drawRomMenu();
        return wholeScreen();
    }
    // The screen the menu should give, put together line by line.
    static std::vector<uint16_t> composed(int first, int cursor)
    {
        // This wipes whatever the menu drew, so checks that read the live screen have to come
        // before a call to composed().
        clearScreen();
        std::string header = "Roms available (" + std::to_string(romCount) + ") :";
        drawText(header.c_str(), 20, 20, 0, 0);
        // An empty catalogue returns early because the notice takes the first line and no marker
        // is drawn.
        if (romCount == 0) {
            drawText(">> NO ROMS FOUND <<", lineX, firstLineY, 2, 1);
            return wholeScreen();
        }
        // A page ends after 12 lines or with the catalogue. With 30 entries and first at 24, only
        // entries 24 to 29 are drawn, which is 6 lines.
        for (int k = 0; k < 12 && first + k < romCount; k++)
            drawText(romEntry(first + k), lineX, firstLineY + pitch * k, 1, 0);
        drawText(">>", markerX, firstLineY + pitch * cursor, 1, 0);
        return wholeScreen();
    }
    // Where the screen is lit, slot by slot: the marker column left of x 20
    // and the text column from x 20, on the rows of each of the 12 lines
    // that no neighbouring line reaches.
    static void expectSlots(int lines, int marker)
    {
        // Passing -1 as the marker matches no slot, so the whole marker column must then be dark.
        for (int k = 0; k < 12; k++) {
            SCOPED_TRACE("line " + std::to_string(k));
            int y = firstLineY + pitch * k + 1;
            EXPECT_EQ(litPixels(0, y, lineX, pitch - 1) > 0, k == marker);
            EXPECT_EQ(litPixels(lineX, y, screenWidth - lineX, pitch - 1) > 0, k < lines);
        }
        // The area starts at y 40 + 144 + 2 = 186, just under the twelfth line, and reaches down
        // to y 235.
        EXPECT_EQ(litPixels(0, firstLineY + pitch * 12 + 2, screenWidth, 50), 0) << "nothing below the page";
        EXPECT_GT(litPixels(lineX, 20, screenWidth - lineX, 13), 0) << "the header";
    }
};

TEST_F(MenuTest, LinesAndMarkerForEachCatalogueSize)
{
    // The expected values follow from pages of twelve: first is sel rounded down to a multiple of
    // 12 and cursor is the remainder. For entry 29 that gives 24 and 5. lines counts the lit text
    // slots, so the notice for an empty catalogue counts as one.
    struct Row {
        int count, downs;
        int sel, first, cursor, lines;
        const char *why;
    };
    const Row rows[] = {
        {0, 0, 0, 0, 0, 1, "empty: the notice on the first line, no marker"},
        {0, 3, 0, 0, 0, 1, "empty: Down changes nothing"},
        {1, 0, 0, 0, 0, 1, "one entry"},
        {1, 2, 0, 0, 0, 1, "one entry: Down changes nothing"},
        {12, 11, 11, 0, 11, 12, "twelve entries, the last marked at y 172"},
        {12, 12, 11, 0, 11, 12, "twelve entries: Down on the last changes nothing"},
        {13, 11, 11, 0, 11, 12, "thirteen entries, first page"},
        {13, 12, 12, 12, 0, 1, "thirteen entries: the second page holds entry 12 alone"},
        {13, 20, 12, 12, 0, 1, "thirteen entries: no wrap past the last"},
        {30, 0, 0, 0, 0, 12, "thirty entries, page 0"},
        {30, 12, 12, 12, 0, 12, "thirty entries, page 12"},
        {30, 29, 29, 24, 5, 6, "thirty entries, page 24: lines y 40 to 100, marker at y 100"},
        {30, 40, 29, 24, 5, 6, "thirty entries: no wrap past the last"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        makeCatalogue(row.count);
        for (int n = 0; n < row.downs; n++)
            selectDown();
        EXPECT_EQ(romSel, row.sel);
        EXPECT_EQ(romFirst, row.first);
        EXPECT_EQ(romCursor, row.cursor);

        std::vector<uint16_t> shown = menu();
        // This reads the live screen and so must run before composed() on the next line draws over
        // it.
        expectSlots(row.lines, row.count ? row.cursor : -1);
        // EXPECT_TRUE on the comparison reports the message without printing pixel values from
        // both vectors.
        EXPECT_TRUE(shown == composed(row.first, row.cursor)) << "the screen differs from the layout";
        EXPECT_EQ(textSurface, nullptr);
    }
}

TEST_F(MenuTest, PagesTurnBothWaysAndTheSelectionStopsAtTheEnds)
{
    makeCatalogue(30);
    selectUp();
    EXPECT_EQ(romSel, 0) << "Up on the first entry";
    EXPECT_EQ(romFirst, 0);
    EXPECT_EQ(romCursor, 0);

    // The list starts with the current page and grows only when romFirst changes, so it records
    // the order of page turns and not every step.
    std::vector<int> pages = {romFirst};
    for (int n = 0; n < 29; n++) {
        selectDown();
        ASSERT_EQ(romSel, n + 1);
        // These two rules hold after every move: the cursor is the distance from the top of the
        // page, and a page starts at a multiple of 12.
        ASSERT_EQ(romCursor, romSel - romFirst);
        ASSERT_EQ(romFirst % 12, 0);
        if (romFirst != pages.back())
            pages.push_back(romFirst);
    }
    EXPECT_EQ(pages, (std::vector<int>{0, 12, 24}));

    pages = {romFirst};
    // The selection stands on 29 here, so the first Up must give 28.
    for (int n = 28; n >= 0; n--) {
        selectUp();
        ASSERT_EQ(romSel, n);
        ASSERT_EQ(romCursor, romSel - romFirst);
        if (romFirst != pages.back()) {
            pages.push_back(romFirst);
            // Going up from entry 24 to 23 turns to the page that starts at 12, and 23 - 12 = 11
            // is its bottom line.
            EXPECT_EQ(romCursor, 11) << "a page turned up shows the marker on its last line";
            menu();
            // Both pages reached this way, 12 and 0, are full, so twelve lit lines are right for
            // each.
            expectSlots(12, 11);
        }
    }
    EXPECT_EQ(pages, (std::vector<int>{24, 12, 0}));
    selectUp();
    EXPECT_EQ(romSel, 0);
    EXPECT_EQ(romFirst, 0);
}

TEST_F(MenuTest, TheHeaderCountsEveryEntryOnEveryPage)
{
    makeCatalogue(30);
    // The expected picture holds the header alone, which is enough because only its rows are
    // compared.
    clearScreen();
    drawText("Roms available (30) :", 20, 20, 0, 0);
    std::vector<uint16_t> expected = wholeScreen();
    // These are offsets into the pixel list for rows 18 up to but not including 38. The header at
    // y 20 lies inside and the list, from y 40, stays out.
    const size_t headerRows[2] = {size_t(18 * screenWidth), size_t(38 * screenWidth)};
    for (int page = 0; page < 3; page++) {
        SCOPED_TRACE("page " + std::to_string(romFirst));
        std::vector<uint16_t> shown = menu();
        EXPECT_TRUE(std::equal(shown.begin() + headerRows[0], shown.begin() + headerRows[1],
                               expected.begin() + headerRows[0]));
        // Twelve Downs move from 0 to 12 and then to 24, one page each. The header must keep
        // saying 30 even on the last page, which shows six entries.
        for (int n = 0; n < 12; n++)
            selectDown();
    }
}

TEST_F(MenuTest, AnEmptyCatalogueShowsTheNoticeInBoldBlendedText)
{
    makeCatalogue(0);
    std::vector<uint16_t> shown = menu();
    std::set<uint16_t> values;
    // The rows of the notice are gathered as a set of colours. Once black and white are removed,
    // only the in-between shades of smoothed letter edges can remain.
    for (int y = firstLineY; y < firstLineY + 13; y++)
        for (int x = lineX; x < screenWidth; x++)
            values.insert(pixelAt(x, y));
    values.erase(whitePixel());
    values.erase(blackPixel());
    EXPECT_FALSE(values.empty()) << "blended text has shades of grey";

    clearScreen();
    drawText("Roms available (0) :", 20, 20, 0, 0);
    // The header is the same as in the menu and only the notice's style differs, 1 here against 2
    // in composed(). A mismatch therefore comes from the notice.
    drawText(">> NO ROMS FOUND <<", lineX, firstLineY, 1, 1);
    EXPECT_FALSE(shown == wholeScreen()) << "the notice is bold, not plain";
    EXPECT_TRUE(shown == composed(0, 0));
}

TEST_F(MenuTest, TheBackgroundIsBlittedAtTheTopLeftCorner)
{
    makeCatalogue(1);
    // The bitmap takes the screen's colour masks, so the value mapped for it can be compared
    // directly with pixels read from the screen.
    SDL_Surface *made = SDL_CreateRGBSurface(SDL_SWSURFACE, 120, 16, 16, screen->format->Rmask,
                                             screen->format->Gmask, screen->format->Bmask, 0);
    ASSERT_NE(made, nullptr);
    const uint16_t colour = uint16_t(SDL_MapRGB(made->format, 40, 80, 160));
    SDL_FillRect(made, nullptr, colour);
    // From here the bitmap belongs to the fixture, and TearDown frees whichever one is set at the
    // end.
    background = made;

    menu();
    // Only rows 0 to 19 are checked, above the header at y 20, so each pixel is either the
    // bitmap's colour or the black of the cleared screen.
    for (int y = 0; y < 20; y++)
        for (int x = 0; x < screenWidth; x++)
            ASSERT_EQ(pixelAt(x, y), x < 120 && y < 16 ? colour : blackPixel()) << x << "," << y;

    // The text goes over the bitmap, not under it.
    SDL_FreeSurface(background);
    background = SDL_CreateRGBSurface(SDL_SWSURFACE, screenWidth, screenHeight, 16, screen->format->Rmask,
                                      screen->format->Gmask, screen->format->Bmask, 0);
    ASSERT_NE(background, nullptr);
    SDL_FillRect(background, nullptr, colour);
    menu();
    int white = 0;
    for (int y = 0; y < screenHeight; y++)
        for (int x = 0; x < screenWidth; x++)
            white += pixelAt(x, y) == whitePixel();
    // The bitmap now fills the screen, so white pixels can only be text drawn after it.
    EXPECT_GT(white, 50);
    // No text reaches this far corner, so it must still show the bitmap.
    EXPECT_EQ(pixelAt(399, 239), colour);
}

// Menu frames drawn with kept and composed lines, and without the clear
// where the background covers the screen, are the frames drawn with the
// clear and every line rendered whole, over a screen of other pixels: with
// no background, one that covers every pixel, and ones that do not (smaller,
// with a colour key, with alpha, in another format, or with the screen's
// clip rectangle smaller).
TEST_F(MenuTest, FramesAreThoseOfAClearedScreenAndWholeLines)
{
    // Bands four rows high, each with its own mapped colour, make a backdrop restored from the
    // wrong height likely to show. If the surface cannot be created, null is returned and the
    // check on background below reports it.
    auto screenSized = [](int depth) {
        const SDL_PixelFormat *f = screen->format;
        SDL_Surface *made = depth == 16
                                ? SDL_CreateRGBSurface(SDL_SWSURFACE, screenWidth, screenHeight, 16, f->Rmask,
                                                       f->Gmask, f->Bmask, 0)
                                : SDL_CreateRGBSurface(SDL_SWSURFACE, screenWidth, screenHeight, 32, 0xFF0000,
                                                       0xFF00, 0xFF, 0);
        for (int y = 0; made != nullptr && y < screenHeight; y += 4) {
            SDL_Rect band = {0, Sint16(y), Uint16(screenWidth), 4};
            SDL_FillRect(made, &band, SDL_MapRGB(made->format, Uint8(y), 60, Uint8(200 - y / 2)));
        }
        return made;
    };
    // Each entry holds a function and not a surface, because every catalogue size gets a fresh
    // bitmap and the previous one is freed.
    struct Background {
        const char *name;
        std::function<SDL_Surface *()> make;
        bool smallerClip;
    };
    const Background backgrounds[] = {
        {"no background", [] { return static_cast<SDL_Surface *>(nullptr); }, false},
        {"covering", [&] { return screenSized(16); }, false},
        {"smaller", [] {
             return SDL_CreateRGBSurface(SDL_SWSURFACE, 120, 16, 16, screen->format->Rmask, screen->format->Gmask,
                                         screen->format->Bmask, 0);
         }, false},
        {"colour key", [&] {
             SDL_Surface *made = screenSized(16);
             // This is the colour of the band at y 40, where blue is 200 - 40 / 2 = 180. The
             // bitmap thus has a see-through strip at the first list line, and old pixels would
             // appear there without a clear.
             SDL_SetColorKey(made, SDL_SRCCOLORKEY, SDL_MapRGB(made->format, 40, 60, 180));
             return made;
         }, false},
        {"alpha", [&] {
             SDL_Surface *made = screenSized(16);
             // At an alpha of 128 about half of what lies beneath shows through, so the result
             // depends on the screen having been cleared.
             SDL_SetAlpha(made, SDL_SRCALPHA, 128);
             return made;
         }, false},
        {"another format", [&] { return screenSized(32); }, false},
        {"covering, smaller clip rectangle", [&] { return screenSized(16); }, true},
    };
    // This covers x 30 to 329 and y 25 to 204. The marker column falls outside it, and the header
    // loses its top rows.
    const SDL_Rect clip = {30, 25, 300, 180};
    // The program's frame over a coloured screen, and the literal one.
    auto frame = [&](bool literal, bool smallerClip) {
        // SDL fills and blits obey the clip rectangle, so it is lifted first to let the colour
        // reach every pixel.
        SDL_SetClipRect(screen, nullptr);
        SDL_FillRect(screen, nullptr, SDL_MapRGB(screen->format, 200, 30, 90));
        screenDrawnElsewhere();
        if (smallerClip)
            SDL_SetClipRect(screen, &clip);
        if (literal) {
            LiteralScreen drawn;
            // The reference starts from the same coloured pixels, and its result returns through
            // the same clip rectangle. Pixels outside the clip therefore stay coloured in both
            // pictures.
            SDL_BlitSurface(screen, nullptr, drawn.surface(), nullptr);
            drawn.drawRomMenu();
            SDL_BlitSurface(drawn.surface(), nullptr, screen, nullptr);
        } else {
            drawRomMenu();
        }
        SDL_SetClipRect(screen, nullptr);
        return wholeScreen();
    };
    for (const Background &b : backgrounds) {
        // The counts cover the notice, a single line, one full page and several pages.
        for (int count : {0, 1, 12, 30}) {
            SCOPED_TRACE(std::string(b.name) + ", " + std::to_string(count) + " ROMs");
            makeCatalogue(count);
            selectDown();
            if (background != nullptr)
                SDL_FreeSurface(background);
            background = b.make();
            // Names are compared as pointers, which works because b refers into the same array.
            // Only the first entry may have no bitmap, so a failed creation stops the test here.
            ASSERT_EQ(background == nullptr, b.name == backgrounds[0].name);
            const std::vector<uint16_t> expected = frame(true, b.smallerClip);
            // The frame is drawn three times because later ones may reuse lines kept from earlier
            // ones, and these must give the same pixels.
            for (int n = 0; n < 3; n++)
                EXPECT_TRUE(frame(false, b.smallerClip) == expected) << "frame " << n;
            // The marker moved on the page after the last frame: the
            // backdrop is put back where it stood.
            if (b.smallerClip)
                SDL_SetClipRect(screen, &clip);
            // Nothing repaints the screen between the last frame and this draw, so the old marker
            // disappears only if the menu itself removes it.
            selectDown();
            drawRomMenu();
            SDL_SetClipRect(screen, nullptr);
            // The copy has to be taken now, since building the literal frame on the next line
            // paints over the screen.
            const std::vector<uint16_t> moved = wholeScreen();
            EXPECT_TRUE(moved == frame(true, b.smallerClip)) << "the marker moved";
        }
    }
}

} // namespace
