// The ROM menu and its selection.
#include <cstdint>
#include <cstring>

#include "roms/roms.h"
#include "screen/screen.h"

int romSel = 0;
int romFirst = 0;
int romCursor = 0;

namespace {

constexpr int headerX = 20, headerY = 20;
constexpr int lineX = 20, firstLineY = 40, linePitch = 12;
constexpr int markerX = 6;

// What the menu drew last, on which screen: while all of it stays and
// nothing else has drawn since, the screen still shows it.
struct Shown {
    int count = -1, first = 0, cursor = 0;
    const char *entries = nullptr;
    char page[menuPageLines][romEntrySize];
    unsigned screen = 0; // screenEpoch
    const SDL_Surface *background = nullptr;
    unsigned font = 0; // fontEpoch
    SDL_Rect clip = {0, 0, 0, 0};
    unsigned stamp = 0; // paintingStamp after the menu drew
    // Where the header, the page's lines and the marker went (the blits'
    // rectangles).
    SDL_Rect header = {0, 0, 0, 0}, lines[menuPageLines] = {}, marker = {0, 0, 0, 0};
};
Shown shown;

// Compares the page's entries with those drawn (copy == false) or copies
// them (copy == true): four bytes at a time up to the word that holds an
// entry's NUL, as an entry may start anywhere within a word. A difference
// after the NUL only draws the menu again.
bool samePage(bool copy)
{
    for (int i = romFirst; i < romFirst + menuPageLines && i < romCount; i++) {
        const char *entry = romEntry(i);
        char *kept = shown.page[i - romFirst];
        int at = 0;
        for (; at + 4 <= romEntrySize; at += 4) {
            uint32_t a, b;
            memcpy(&a, entry + at, 4);
            memcpy(&b, kept + at, 4);
            if (copy)
                memcpy(kept + at, &a, 4);
            else if (a != b)
                return false;
            if (((a - 0x01010101u) & ~a & 0x80808080u) != 0)
                break;
        }
        for (; at + 4 > romEntrySize && at < romEntrySize; at++) {
            if (!copy && kept[at] != entry[at])
                return false;
            kept[at] = entry[at];
        }
    }
    return true;
}

// Whether the menu on the screen is of the catalogue, the screen, the
// backdrop and the font of now, with nothing painted over it since.
bool sameMenu()
{
    return shown.count == romCount && shown.entries == romslist && shown.screen == screenEpoch() &&
           shown.background == background && shown.font == fontEpoch() && !screenPaintedSince(shown.stamp) &&
           sameRect(shown.clip, screen->clip_rect);
}

void noteShown(bool pageCopied)
{
    shown.count = romCount;
    shown.first = romFirst;
    shown.cursor = romCursor;
    shown.entries = romslist;
    if (!pageCopied)
        samePage(true);
    shown.screen = screenEpoch();
    shown.background = background;
    shown.font = fontEpoch();
    shown.clip = screen->clip_rect;
    shown.stamp = paintingStamp();
}

void drawHeader()
{
    char header[40];
    *putText(putDecimal(putText(header, "Roms available ("), romCount), ") :") = '\0';
    shown.header = drawText(header, headerX, headerY, 0, 0);
}

void drawMarker()
{
    shown.marker = drawText(">>", markerX, firstLineY + linePitch * romCursor, 1, 0);
}

// The page's lines, then the marker.
void drawPage()
{
    int menuY = firstLineY;
    for (int i = romFirst; i < romFirst + menuPageLines; i++) {
        shown.lines[i - romFirst] = {0, 0, 0, 0};
        if (i < romCount) {
            shown.lines[i - romFirst] = drawText(romEntry(i), lineX, menuY, 1, 0);
            menuY += linePitch;
        }
    }
    drawMarker();
}

void drawWholeMenu()
{
    drawBackground();
    drawHeader();
    shown.marker = {0, 0, 0, 0};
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
    const SDL_Rect old = shown.marker;
    drawBackgroundIn(old);
    if (overlap(shown.header, old))
        drawHeader();
    for (int i = romFirst; i < romFirst + menuPageLines && i < romCount; i++) {
        if (overlap(shown.lines[i - romFirst], old)) {
            shown.lines[i - romFirst] = drawText(romEntry(i), lineX, firstLineY + linePitch * (i - romFirst), 1, 0);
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
        const SDL_Rect old = k < menuPageLines ? shown.lines[k] : shown.marker;
        if (emptyRect(old))
            continue;
        drawBackgroundIn(old);
        header = header || overlap(shown.header, old);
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
    const bool page = menu && shown.first == romFirst && samePage(false);
    if (page && shown.cursor == romCursor)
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
    if (romSel < romFirst) {
        romCursor = menuPageLines - 1;
        romFirst -= menuPageLines;
    }
}

void selectDown()
{
    if (romSel < romCount - 1) {
        romSel++;
        romCursor++;
    }
    if (romSel >= romFirst + menuPageLines) {
        romFirst += menuPageLines;
        romCursor = 0;
    }
}
