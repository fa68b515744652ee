// The ROM menu and its selection.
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
    const SDL_Surface *screen = nullptr, *background = nullptr;
    const TTF_Font *font = nullptr;
    const void *pixels = nullptr;
    unsigned formatVersion = 0;
    SDL_Rect clip = {0, 0, 0, 0};
    unsigned drawings = 0;
};
Shown shown;

bool sameAsShown()
{
    const SDL_Rect &clip = screen->clip_rect;
    if (shown.count != romCount || shown.first != romFirst || shown.cursor != romCursor ||
        shown.entries != romslist || shown.screen != screen || shown.pixels != screen->pixels ||
        shown.formatVersion != screen->format_version || shown.background != background ||
        shown.font != font || shown.drawings != screenDrawings() || shown.clip.x != clip.x ||
        shown.clip.y != clip.y || shown.clip.w != clip.w || shown.clip.h != clip.h)
        return false;
    for (int i = romFirst; i < romFirst + menuPageLines && i < romCount; i++)
        if (strcmp(shown.page[i - romFirst], romEntry(i)) != 0)
            return false;
    return true;
}

void noteShown()
{
    shown.count = romCount;
    shown.first = romFirst;
    shown.cursor = romCursor;
    shown.entries = romslist;
    for (int i = romFirst; i < romFirst + menuPageLines && i < romCount; i++)
        strcpy(shown.page[i - romFirst], romEntry(i));
    shown.screen = screen;
    shown.pixels = screen->pixels;
    shown.formatVersion = screen->format_version;
    shown.background = background;
    shown.font = font;
    shown.clip = screen->clip_rect;
    shown.drawings = screenDrawings();
}

void drawWholeMenu()
{
    int menuY = firstLineY;
    drawBackground();
    *putText(putDecimal(putText(buf, "Roms available ("), romCount), ") :") = '\0';
    drawText(buf, headerX, headerY, 0, 0);
    if (romCount == 0) {
        drawText(">> NO ROMS FOUND <<", lineX, firstLineY, 2, 1);
        return;
    }
    for (int i = romFirst; i < romFirst + menuPageLines; i++) {
        if (i < romCount) {
            drawText(romEntry(i), lineX, menuY, 1, 0);
            menuY += linePitch;
        }
    }
    drawText(">>", markerX, firstLineY + linePitch * romCursor, 1, 0);
}

} // namespace

void drawRomMenu()
{
    // Drawn again only where the selection, the page, the catalogue or the
    // screen under it changed.
    if (sameAsShown())
        return;
    drawWholeMenu();
    noteShown();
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
