// The display buffer, DXYN, the presentation pass and clearScreen.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "machine/machine.h"
#include "screen/history.h"
#include "screen/pixels.h"
#include "screen/record.h"
#include "screen/screen.h"

SDL_Surface *screen = nullptr;
int scaleX = startScale;
int scaleY = startScale;
uint16_t display[displayCells];

void screenDrawnElsewhere()
{
    settleDisplay();
    notePainted({0, 0, Uint16(screen->w), Uint16(screen->h)});
    noteDrawing(false);
    screenHistory.displayShown = false;
}

namespace {

// The rows of `display` changed since the last pass, a bit a row; all of
// them where something else wrote it.
uint32_t changedRows = ~uint32_t(0);

// The painting stamp of the last whole-screen clear, or of the panel's
// drawing after it: while it is the stamp of now, nothing else painted.
unsigned blackSince = 0;
bool blackKnown = false;

// The panel's rectangle that the last whole-screen clear left, while it is
// owed a fill (see panelKeptOverClear), and the screen it is on.
SDL_Rect keptBox = {0, 0, 0, 0};
bool keptOwed = false;
unsigned keptOn = 0;

void settleKept()
{
    if (!keptOwed)
        return;
    keptOwed = false;
    if (keptOn != screenEpoch())
        return;
    // As the clear filled, over the whole screen.
    const SDL_Rect clip = screen->clip_rect;
    SDL_SetClipRect(screen, nullptr);
    SDL_Rect fill = keptBox;
    fillArea(screen, &fill, SDL_MapRGB(screen->format, 0, 0, 0));
    SDL_Rect back = clip;
    SDL_SetClipRect(screen, &back);
}

} // namespace

bool blackButPanel()
{
    return blackKnown && screenClean() && !screenHistory.displayShown && paintingStamp() == blackSince;
}

void panelOverBlack()
{
    blackKnown = screenClean() && !screenHistory.displayShown;
    blackSince = paintingStamp();
}

void clearDisplay()
{
    // Four cells a word: most rows are dark already.
    for (int r = 0; r < displayRows; r++) {
        uint16_t *row = display + r * displayColumns;
        uint64_t any = 0;
        for (int c = 0; c < displayColumns; c += 4) {
            uint64_t four;
            memcpy(&four, row + c, sizeof four);
            any |= four;
        }
        if (any != 0) {
            changedRows |= uint32_t(1) << r;
            memset(row, 0, sizeof(display[0]) * displayColumns);
        }
    }
}

void displayWrittenElsewhere() { changedRows = ~uint32_t(0); }

bool cellSpan(int from, int to, int scale, int cells, int &first, int &last)
{
    const int origin = displayOriginX; // both axes start at 40
    if (to <= origin || from >= origin + cells * scale)
        return false;
    first = std::max(0, (from - origin) / scale);
    last = std::min(cells - 1, (to - 1 - origin) / scale);
    return first <= last;
}

bool anyCellOn(int firstColumn, int lastColumn, int firstRow, int lastRow)
{
    for (int e = firstRow; e <= lastRow; e++) {
        const uint16_t *cells = display + e * displayColumns;
        for (int i = firstColumn; i <= lastColumn; i++)
            if (cells[i] != 0)
                return true;
    }
    return false;
}

namespace {

// White and black in the screen's format, mapped again only when the format
// changes: a mapping is a call into SDL, and a pass paints cells by runs.
struct CellColours {
    const SDL_PixelFormat *format = nullptr;
    unsigned version = 0;
    Uint32 on = 0, off = 0;
};
const CellColours &cellColours()
{
    static CellColours colours;
    if (colours.format != screen->format || colours.version != screen->format_version) {
        colours.format = screen->format;
        colours.version = screen->format_version;
        colours.on = SDL_MapRGB(screen->format, 255, 255, 255);
        colours.off = SDL_MapRGB(screen->format, 0, 0, 0);
    }
    return colours;
}

// The fill per cell, on screens that are not 16 bits per pixel.
void fillCells(int firstColumn, int lastColumn, int firstRow, int lastRow)
{
    // The colours are mapped once per pass, not once per cell.
    SDL_Surface *target = screen;
    const Uint32 on = cellColours().on, off = cellColours().off;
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

// Notes the painting of the cells of the ranges, cut to the clip rectangle.
void noteCells(int firstColumn, int lastColumn, int firstRow, int lastRow)
{
    const int left = firstColumn * scaleX + displayOriginX, top = firstRow * scaleY + displayOriginY;
    const int right = std::min((lastColumn + 1) * scaleX + displayOriginX, int(screen->w));
    const int bottom = std::min((lastRow + 1) * scaleY + displayOriginY, int(screen->h));
    if (left >= right || top >= bottom)
        return;
    const SDL_Rect cells = {Sint16(left), Sint16(top), Uint16(right - left), Uint16(bottom - top)};
    const SDL_Rect area = intersection(cells, screen->clip_rect);
    if (anyCellOn(firstColumn, lastColumn, firstRow, lastRow))
        notePainted(area);
    else
        noteFilled(area, cellColours().off);
}

} // namespace

void paintCells(int firstColumn, int lastColumn, int firstRow, int lastRow, const SDL_Rect *within)
{
    SDL_Surface *target = screen;
    const SDL_Rect saved = target->clip_rect;
    if (within != nullptr) {
        // Cut to both rectangles; an empty cut paints nothing.
        SDL_Rect both = intersection(saved, *within);
        if (emptyRect(both))
            return;
        SDL_SetClipRect(target, &both);
    }
    noteCells(firstColumn, lastColumn, firstRow, lastRow);
    if (!lockPixels(target)) {
        fillCells(firstColumn, lastColumn, firstRow, lastRow);
        if (within != nullptr)
            SDL_SetClipRect(target, &saved);
        return;
    }
    const Uint16 on = Uint16(cellColours().on), off = Uint16(cellColours().off);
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
    if (within != nullptr)
        SDL_SetClipRect(target, &saved);
}

namespace {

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

// The cells of row r that are on, a bit per column; four cells a word, as
// most rows are mostly dark.
uint64_t cellsOn(int r)
{
    const uint16_t *row = display + r * displayColumns;
    uint64_t on = 0;
    for (int c = 0; c < displayColumns; c += 4) {
        uint64_t four;
        memcpy(&four, row + c, sizeof four);
        if (four == 0)
            continue;
        for (int k = c; k < c + 4; k++)
            on |= uint64_t(row[k] != 0) << k;
    }
    return on;
}

// Paints the cells of row r whose bits are set, run by run.
void paintRow(int r, uint64_t cells)
{
    for (int first, end; takeRun(cells, first, end);)
        paintCells(first, end - 1, r, r);
}

} // namespace

bool displayAsPainted() { return changedRows == 0 || !screenHistory.displayShown; }

bool cellsAsPainted(int firstColumn, int lastColumn, int firstRow, int lastRow)
{
    if (displayAsPainted())
        return true;
    // Rows not changed since the last pass are as it painted them.
    for (int r = firstRow; r <= lastRow; r++)
        if ((changedRows >> r & 1) != 0 &&
            memcmp(display + r * displayColumns + firstColumn, shownCells + r * displayColumns + firstColumn,
                   sizeof(display[0]) * size_t(lastColumn - firstColumn + 1)) != 0)
            return false;
    return true;
}

void cellsPainted(int firstColumn, int lastColumn, int firstRow, int lastRow)
{
    for (int r = firstRow; r <= lastRow; r++)
        memcpy(shownCells + r * displayColumns + firstColumn, display + r * displayColumns + firstColumn,
               sizeof(display[0]) * size_t(lastColumn - firstColumn + 1));
}

void noteTextOver(const SDL_Rect &area, bool panelLine)
{
    // Where the display is not shown the next pass paints every cell but
    // the dark ones on pixels known to be black (text makes them not so).
    // The cells are those of the last pass, at its scale: a pass at another
    // scale paints them that way too.
    const ScreenHistory &h = screenHistory;
    int c0, c1, r0, r1;
    if (!h.displayShown || area.w == 0 || area.h == 0 ||
        !cellSpan(area.x, area.x + area.w, h.scaleX, displayColumns, c0, c1) ||
        !cellSpan(area.y, area.y + area.h, h.scaleY, displayRows, r0, r1))
        return;
    const uint64_t columns = (c1 - c0 == 63 ? ~uint64_t(0) : ((uint64_t(1) << (c1 - c0 + 1)) - 1)) << c0;
    uint64_t *const cells = panelLine ? underPanel : touched;
    for (int r = r0; r <= r1; r++)
        cells[r] |= columns;
}

void settleDisplay()
{
    settleKept();
    if (!anyOwed)
        return;
    anyOwed = false;
    // At the last pass's scale and clip rectangle, as that pass painted.
    ScreenHistory &h = screenHistory;
    const int nowX = scaleX, nowY = scaleY;
    const SDL_Rect clip = screen->clip_rect;
    scaleX = h.scaleX;
    scaleY = h.scaleY;
    SDL_SetClipRect(screen, &h.clip);
    for (int r = 0; r < displayRows; r++) {
        if (owed[r] != 0)
            paintRow(r, owed[r]);
        underPanel[r] &= ~owed[r];
        owed[r] = 0;
    }
    scaleX = nowX;
    scaleY = nowY;
    SDL_Rect back = clip;
    SDL_SetClipRect(screen, &back);
}

void panelDrawn(bool cleared)
{
    keptOwed = false;
    anyOwed = false;
    memset(owed, 0, sizeof owed);
    if (cleared)
        memset(underPanel, 0, sizeof underPanel);
}

void clearScreen()
{
    ScreenHistory &h = screenHistory;
    // A clip rectangle short of the screen leaves pixels outside it as they
    // were. Over the whole screen only what is not black already is filled,
    // and the panel's lines where they are its text over black are left to
    // it: the cells owed under them are dark, and those elsewhere filled.
    const SDL_Rect whole = {0, 0, Uint16(screen->w), Uint16(screen->h)};
    SDL_Rect keep;
    const bool keeping = sameRect(screen->clip_rect, whole) && panelKeptOverClear(keep);
    if (keeping) {
        anyOwed = false;
        memset(owed, 0, sizeof owed);
        memset(underPanel, 0, sizeof underPanel);
    } else {
        settleDisplay();
    }
    h.clean = sameRect(screen->clip_rect, whole);
    if (h.clean)
        fillUnknownBlack(keeping ? &keep : nullptr);
    else
        fillArea(screen, nullptr, SDL_MapRGB(screen->format, 0, 0, 0));
    h.displayShown = false;
    blackKnown = h.clean;
    blackSince = paintingStamp();
    h.clears += h.clean;
    h.epoch = screenEpoch();
    if (keeping) {
        keptBox = keep;
        keptOwed = true;
        keptOn = screenEpoch();
        panelKeptByClear();
    }
}

bool cellsShownDark(const SDL_Rect &area)
{
    const ScreenHistory &h = screenHistory;
    int c0, c1, r0, r1;
    if (!h.displayShown || !cellSpan(area.x, area.x + area.w, h.scaleX, displayColumns, c0, c1) ||
        !cellSpan(area.y, area.y + area.h, h.scaleY, displayRows, r0, r1))
        return true;
    for (int r = r0; r <= r1; r++)
        for (int c = c0; c <= c1; c++)
            if (shownCells[c + r * displayColumns] != 0)
                return false;
    return true;
}

void presentDisplay()
{
    settleKept();
    ScreenHistory &h = screenHistory;
    const SDL_Rect &clip = screen->clip_rect;
    // Another scale or clip rectangle than the pass before may leave cells
    // of that one outside this one's area, and its cells are not this one's.
    const bool asBefore = h.displayShown && asLastPass() && shownOn == screenEpoch();
    if (h.displayShown && !asBefore)
        h.clean = false;
    if (asBefore) {
        // Only what differs from what the screen shows: in the rows changed
        // since, and under other drawings; under the panel's lines the
        // unchanged cells are owed.
        for (int r = 0; r < displayRows; r++) {
            const uint64_t cells = (changedRows >> r & 1 ? changedCells(r) : 0) | touched[r];
            if (cells != 0)
                paintRow(r, cells);
            owed[r] = (owed[r] | underPanel[r]) & ~cells;
            underPanel[r] &= ~cells;
            anyOwed = anyOwed || owed[r] != 0;
        }
    } else {
        // Every cell, but for the dark ones on what is known to be black
        // already (after a clear, most of them). Where nothing but the
        // panel painted since a whole-screen clear, the dark cells on
        // anything else lie under the panel's lines: they are owed.
        const bool overBlack = blackButPanel();
        const int columns = std::min(int(displayColumns), (screen->w - displayOriginX + scaleX - 1) / scaleX);
        const uint64_t shown = columns <= 0 ? 0 : columns >= 64 ? ~uint64_t(0) : (uint64_t(1) << columns) - 1;
        memset(underPanel, 0, sizeof underPanel);
        memset(owed, 0, sizeof owed);
        anyOwed = false;
        // What is black as of before the pass: its own cells, painted row
        // by row, make their tiles not so.
        uint64_t onBlackRows[displayRows];
        int rows = 0;
        for (; rows < displayRows && rows * scaleY + displayOriginY < screen->h; rows++) {
            const int top = rows * scaleY + displayOriginY;
            onBlackRows[rows] = cellsOnBlack(top, top + scaleY);
        }
        for (int r = 0; r < rows; r++) {
            const uint64_t onBlack = onBlackRows[r];
            uint64_t cells = ~onBlack;
            if (overBlack && (onBlack & shown) != shown) {
                const uint64_t on = cellsOn(r);
                owed[r] = underPanel[r] = cells & shown & ~on;
                anyOwed = anyOwed || owed[r] != 0;
                cells = on;
            } else if (onBlack != 0) {
                cells |= cellsOn(r);
            }
            if (cells != 0)
                paintRow(r, cells);
        }
    }
    // Rows not changed since the last pass hold what it painted already.
    if (asBefore) {
        uint32_t rows = changedRows;
        for (int first, end; takeRun(rows, first, end);)
            memcpy(shownCells + first * displayColumns, display + first * displayColumns,
                   sizeof(display[0]) * displayColumns * size_t(end - first));
    } else {
        memcpy(shownCells, display, sizeof shownCells);
    }
    memset(touched, 0, sizeof touched);
    changedRows = 0;
    shownOn = screenEpoch();
    h.displayShown = true;
    h.scaleX = scaleX;
    h.scaleY = scaleY;
    h.clip = clip;
    const int right = std::min(displayOriginX + displayColumns * scaleX, int(screenWidth));
    const int bottom = std::min(displayOriginY + displayRows * scaleY, int(screenHeight));
    h.area = intersection({Sint16(displayOriginX), Sint16(displayOriginY), Uint16(right - displayOriginX),
                           Uint16(bottom - displayOriginY)},
                          clip);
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
            changedRows |= uint32_t(1) << (y + e);
        }
    }
    presentDisplay();
}
