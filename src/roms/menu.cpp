// The ROM menu and its selection.
#include "roms/roms.h"
#include "screen/screen.h"

// selectUp and selectDown keep romSel equal to romFirst + romCursor, so the marker drawn at
// romCursor stands beside the selected entry.
int romSel = 0;
int romFirst = 0;
int romCursor = 0;

namespace {

constexpr int headerX = 20, headerY = 20;
constexpr int lineX = 20, firstLineY = 40, linePitch = 12;
constexpr int markerX = 6;

static_assert(menuShownLines == menuPageLines && menuShownEntry == romEntrySize,
              "the record holds a page of catalogue entries");

// Whether the menu on the screen is of the catalogue, the screen, the
// backdrop and the font of now, with nothing painted over it since.
bool sameMenu()
{
    const MenuShown &m = menuShown;
    return m.count == romCount && m.entries == romslist && m.screen == screenEpoch() && m.background == background &&
           m.font == fontEpoch() && !screenPaintedSince(m.stamp) && sameRect(m.clip, screen->clip_rect);
}

void noteShown(bool pageCopied)
{
    menuShown.count = romCount;
    menuShown.first = romFirst;
    menuShown.cursor = romCursor;
    menuShown.entries = romslist;
    if (!pageCopied)
        menuPageShows(romslist, romFirst, romCount, true);
    menuShown.screen = screenEpoch();
    menuShown.background = background;
    menuShown.font = fontEpoch();
    menuShown.clip = screen->clip_rect;
    menuShown.stamp = paintingStamp();
}

void drawHeader()
{
    char header[40];
    *putText(putDecimal(putText(header, "Roms available ("), romCount), ") :") = '\0';
    menuShown.header = drawText(header, headerX, headerY, 0, 0);
}

void drawMarker()
{
    menuShown.marker = drawText(">>", markerX, firstLineY + linePitch * romCursor, 1, 0);
}

// The page's lines, then the marker.
void drawPage()
{
    int menuY = firstLineY;
    for (int i = romFirst; i < romFirst + menuPageLines; i++) {
        menuShown.lines[i - romFirst] = {0, 0, 0, 0};
        if (i < romCount) {
            menuShown.lines[i - romFirst] = drawText(romEntry(i), lineX, menuY, 1, 0);
            menuY += linePitch;
        }
    }
    drawMarker();
}

void drawWholeMenu()
{
    drawBackground();
    drawHeader();
    menuShown.marker = {0, 0, 0, 0};
    if (romCount == 0) {
        drawText(">> NO ROMS FOUND <<", lineX, firstLineY, 2, 1);
        return;
    }
    drawPage();
}

// The marker moved on the page: the backdrop again where it was, the lines
// it covered there again, and the marker at its new line.
void moveMarker()
{
    const SDL_Rect old = menuShown.marker;
    drawBackgroundIn(old);
    if (overlap(menuShown.header, old))
        drawHeader();
    for (int i = romFirst; i < romFirst + menuPageLines && i < romCount; i++) {
        if (overlap(menuShown.lines[i - romFirst], old)) {
            menuShown.lines[i - romFirst] = drawText(romEntry(i), lineX, firstLineY + linePitch * (i - romFirst), 1, 0);
        }
    }
    drawMarker();
}

// The page turned: the backdrop again where the old page's lines and its
// marker were, the header where they touched it, then the new page's lines
// and the marker, as the whole menu would draw them over the backdrop.
void turnPage()
{
    bool header = false;
    for (int k = 0; k <= menuPageLines; k++) {
        const SDL_Rect old = k < menuPageLines ? menuShown.lines[k] : menuShown.marker;
        if (emptyRect(old))
            continue;
        drawBackgroundIn(old);
        header = header || overlap(menuShown.header, old);
    }
    if (header)
        drawHeader();
    drawPage();
}

} // namespace

void drawRomMenu()
{
    // Drawn again only where the selection, the page, the catalogue or the
    // screen under it changed: where only the marker's line did, only what
    // the marker touches; where the page turned, what its lines touch.
    const bool menu = sameMenu();
    const bool page = menu && menuShown.first == romFirst && menuPageShows(romslist, romFirst, romCount);
    if (page && menuShown.cursor == romCursor)
        return;
    if (page)
        moveMarker();
    else if (menu && romCount > 0)
        turnPage();
    else
        drawWholeMenu();
    noteShown(page);
}

void selectUp()
{
    if (romSel > 0) {
        romSel--;
        romCursor--;
    }
    // From entry 12, romSel is now 11 and romCursor -1: the previous page opens on its last line.
    if (romSel < romFirst) {
        romCursor = menuPageLines - 1;
        romFirst -= menuPageLines;
    }
}

void selectDown()
{
    // An empty catalogue gives -1 here, so nothing moves.
    if (romSel < romCount - 1) {
        romSel++;
        romCursor++;
    }
    if (romSel >= romFirst + menuPageLines) {
        romFirst += menuPageLines;
        romCursor = 0;
    }
}
