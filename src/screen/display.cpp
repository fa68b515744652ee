// The display buffer, DXYN, the presentation pass and clearScreen.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "machine/machine.h"
#include "screen/history.h"
#include "screen/pixels.h"
#include "screen/screen.h"

SDL_Surface *screen = nullptr;
int scaleX = startScale;
int scaleY = startScale;
uint16_t display[displayCells];
ScreenHistory screenHistory = {0, 0, 0, false, false, 0, 0, {0, 0, 0, 0}, {0, 0, 0, 0}, nullptr, nullptr, 0};

bool screenClean()
{
    const ScreenHistory &h = screenHistory;
    return h.clean && h.surface == screen && h.pixels == screen->pixels && h.formatVersion == screen->format_version;
}

unsigned screenDrawings() { return screenHistory.drawings; }

void screenDrawnElsewhere()
{
    noteDrawing(false);
    screenHistory.displayShown = false;
}

void clearScreen()
{
    ScreenHistory &h = screenHistory;
    fillArea(screen, nullptr, SDL_MapRGB(screen->format, 0, 0, 0));
    h.drawings++;
    h.displayShown = false;
    // A clip rectangle short of the screen leaves pixels outside it as they
    // were.
    const SDL_Rect whole = {0, 0, Uint16(screen->w), Uint16(screen->h)};
    h.clean = sameRect(screen->clip_rect, whole);
    h.clears += h.clean;
    h.surface = screen;
    h.pixels = screen->pixels;
    h.formatVersion = screen->format_version;
}

bool cellSpan(int from, int to, int scale, int cells, int &first, int &last)
{
    const int origin = displayOriginX; // both axes start at 40
    if (to <= origin || from >= origin + cells * scale)
        return false;
    first = std::max(0, (from - origin) / scale);
    last = std::min(cells - 1, (to - 1 - origin) / scale);
    return first <= last;
}

namespace {

// The fill per cell, on screens that are not 16 bits per pixel.
void fillCells(int firstColumn, int lastColumn, int firstRow, int lastRow)
{
    // The colours are mapped once per pass, not once per cell.
    SDL_Surface *target = screen;
    const Uint32 on = SDL_MapRGB(target->format, 255, 255, 255);
    const Uint32 off = SDL_MapRGB(target->format, 0, 0, 0);
    const int cellW = scaleX, cellH = scaleY;
    for (int e = firstRow; e <= lastRow; e++) {
        const int top = e * cellH + displayOriginY;
        // Cells that start past the screen's edge are not shown; skipping
        // them also keeps their coordinates within the rectangle's 16 bits.
        if (top >= target->h)
            break;
        for (int i = firstColumn; i <= lastColumn; i++) {
            const int left = i * cellW + displayOriginX;
            if (left >= target->w)
                break;
            SDL_Rect dst = {Sint16(left), Sint16(top), Uint16(std::min(cellW, target->w)),
                            Uint16(std::min(cellH, target->h))};
            SDL_FillRect(target, &dst, display[i + e * displayColumns] ? on : off);
        }
    }
}

} // namespace

void paintCells(int firstColumn, int lastColumn, int firstRow, int lastRow, const SDL_Rect *within)
{
    SDL_Surface *target = screen;
    const SDL_Rect saved = target->clip_rect;
    if (within != nullptr) {
        // Cut to both rectangles; an empty cut paints nothing.
        const int left = std::max(int(saved.x), int(within->x));
        const int top = std::max(int(saved.y), int(within->y));
        const int right = std::min(saved.x + int(saved.w), within->x + int(within->w));
        const int bottom = std::min(saved.y + int(saved.h), within->y + int(within->h));
        if (right <= left || bottom <= top)
            return;
        SDL_Rect both = {Sint16(left), Sint16(top), Uint16(right - left), Uint16(bottom - top)};
        SDL_SetClipRect(target, &both);
    }
    if (!lockPixels(target)) {
        fillCells(firstColumn, lastColumn, firstRow, lastRow);
        SDL_SetClipRect(target, &saved);
        return;
    }
    const Uint16 on = Uint16(SDL_MapRGB(target->format, 255, 255, 255));
    const Uint16 off = Uint16(SDL_MapRGB(target->format, 0, 0, 0));
    const int cellW = scaleX, cellH = scaleY;
    const SDL_Rect &clip = target->clip_rect;
    const int clipLeft = clip.x, clipRight = clip.x + clip.w;
    const int clipTop = clip.y, clipBottom = clip.y + clip.h;
    // Each cell's columns as the fill clips them, the same for every row of
    // cells. Cells that start past the screen's edge are not shown, and
    // neighbouring cells share an edge, so the shown ones make one span.
    int from[displayColumns], to[displayColumns];
    int shown = 0;
    for (int i = firstColumn; i <= lastColumn && i * cellW + displayOriginX < target->w; i++, shown++) {
        const int left = i * cellW + displayOriginX;
        from[shown] = std::max(left, clipLeft);
        to[shown] = std::min(left + cellW, clipRight);
    }
    const int spanLeft = shown > 0 ? from[0] : 0;
    const int spanRight = shown > 0 ? to[shown - 1] : 0;
    for (int e = firstRow; e <= lastRow && spanRight > spanLeft; e++) {
        const int top = e * cellH + displayOriginY;
        if (top >= target->h)
            break;
        const int first = std::max(top, clipTop), end = std::min(top + cellH, clipBottom);
        if (first >= end)
            continue;
        // Every cell of the row gets its first pixel row; the cells' other
        // pixel rows are copies of it.
        const uint16_t *cells = display + e * displayColumns + firstColumn;
        Uint16 *row = reinterpret_cast<Uint16 *>(pixelAddress(target, 0, first));
        for (int k = 0; k < shown; k++)
            storePixelRow(row + from[k], to[k] - from[k], cells[k] != 0 ? on : off);
        const Uint8 *source = pixelAddress(target, spanLeft, first);
        for (int y = first + 1; y < end; y++)
            memcpy(pixelAddress(target, spanLeft, y), source, size_t(spanRight - spanLeft) * 2);
    }
    unlockPixels(target);
    SDL_SetClipRect(target, &saved);
}

namespace {

// What the screen's display area holds since the last pass: that pass's
// cells, but for the cells that other drawings touched since, a bit per
// column. The screen it was painted on: a new video mode is another.
uint16_t shownCells[displayCells];
uint64_t touched[displayRows];
const SDL_Surface *shownOn = nullptr;
const void *shownPixels = nullptr;
unsigned shownFormat = 0;

// The cells of row r that differ from what the last pass painted, a bit
// per column.
uint64_t changedCells(int r)
{
    uint64_t changed = 0;
    const uint16_t *now = display + r * displayColumns, *shown = shownCells + r * displayColumns;
    // Four cells a word: most rows do not change at all.
    for (int c = 0; c < displayColumns; c += 4) {
        uint64_t a, b;
        memcpy(&a, now + c, sizeof a);
        memcpy(&b, shown + c, sizeof b);
        if (a == b)
            continue;
        for (int k = c; k < c + 4; k++)
            if (now[k] != shown[k])
                changed |= uint64_t(1) << k;
    }
    return changed;
}

// Paints the cells of row r whose bits are set, run by run.
void paintRow(int r, uint64_t cells)
{
    for (int c = 0; c < displayColumns;) {
        if ((cells >> c & 1) == 0) {
            c++;
            continue;
        }
        const int first = c;
        while (c < displayColumns && (cells >> c & 1) != 0)
            c++;
        paintCells(first, c - 1, r, r);
    }
}

} // namespace

void noteTextOver(const SDL_Rect &area)
{
    // Where the display is not shown the next pass paints every cell. The
    // cells are those of the last pass, at its scale: a pass at another
    // scale paints every cell too.
    const ScreenHistory &h = screenHistory;
    int c0, c1, r0, r1;
    if (!h.displayShown || area.w == 0 || area.h == 0 ||
        !cellSpan(area.x, area.x + area.w, h.scaleX, displayColumns, c0, c1) ||
        !cellSpan(area.y, area.y + area.h, h.scaleY, displayRows, r0, r1))
        return;
    const uint64_t columns = (c1 - c0 == 63 ? ~uint64_t(0) : ((uint64_t(1) << (c1 - c0 + 1)) - 1)) << c0;
    for (int r = r0; r <= r1; r++)
        touched[r] |= columns;
}

void presentDisplay()
{
    ScreenHistory &h = screenHistory;
    const SDL_Rect &clip = screen->clip_rect;
    // Another scale or clip rectangle than the pass before may leave cells
    // of that one outside this one's area, and its cells are not this one's.
    const bool asBefore = h.displayShown && asLastPass() &&
                          shownOn == screen && shownPixels == screen->pixels &&
                          shownFormat == screen->format_version;
    if (h.displayShown && !asBefore)
        h.clean = false;
    if (asBefore) {
        // Only what differs from what the screen shows.
        for (int r = 0; r < displayRows; r++) {
            const uint64_t cells = changedCells(r) | touched[r];
            if (cells != 0)
                paintRow(r, cells);
        }
    } else {
        paintCells(0, displayColumns - 1, 0, displayRows - 1);
    }
    memcpy(shownCells, display, sizeof shownCells);
    memset(touched, 0, sizeof touched);
    shownOn = screen;
    shownPixels = screen->pixels;
    shownFormat = screen->format_version;
    h.drawings++;
    h.passes++;
    h.displayShown = true;
    h.scaleX = scaleX;
    h.scaleY = scaleY;
    h.clip = clip;
    const int left = std::max(displayOriginX, int(clip.x));
    const int top = std::max(displayOriginY, int(clip.y));
    const int right = std::min(displayOriginX + displayColumns * scaleX, clip.x + int(clip.w));
    const int bottom = std::min(displayOriginY + displayRows * scaleY, clip.y + int(clip.h));
    h.area = {Sint16(left), Sint16(top), Uint16(std::max(0, right - left)), Uint16(std::max(0, bottom - top))};
}

void opDraw()
{
    // The origin wraps onto the buffer; pixels past the right or bottom edge
    // are clipped.
    const uint8_t x = uint8_t(V[(OpCode >> 8) & 0xF] % displayColumns);
    const uint8_t y = uint8_t(V[(OpCode >> 4) & 0xF] % displayRows);
    uint8_t h = uint8_t(OpCode & 0xF);
    if (h == 0)
        h = 16;
    V[15] = 0;
    for (int e = 0; e < h && y + e < displayRows; e++) {
        const uint8_t pixel = mem(I + unsigned(e));
        for (int i = 0; i < 8 && x + i < displayColumns; i++) {
            if ((pixel & (0x80 >> i)) == 0)
                continue;
            uint16_t &cell = display[x + i + (y + e) * displayColumns];
            if (cell == 1)
                V[15] = 1;
            cell ^= 1;
        }
    }
    presentDisplay();
}
