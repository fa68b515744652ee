// The display buffer, DXYN and the presentation pass.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "machine/machine.h"
#include "screen/screen.h"
#include "screen/cells.h"

SDL_Surface *screen = nullptr;
SDL_Surface *background = nullptr;
int scaleX = startScale;
int scaleY = startScale;
uint16_t display[displayCells];

// True while the screen shows the display buffer as the last presentation
// painted it; a whole-screen clear ends that until the next DXYN.
bool displayShown = false;
Presentation lastPresentation = {0, 0, 0, {0, 0, 0, 0}, {0, 0, 0, 0}};
unsigned screenDrawings = 0;
bool screenClean = false;

namespace {

// Whether pixels may be stored directly: 16 bits each and the surface
// locked. The caller unlocks when this says yes.
bool lockedSixteenBit(SDL_Surface *target)
{
    return target->format->BytesPerPixel == 2 && SDL_LockSurface(target) == 0;
}

// The bytes of pixel (x, y).
inline Uint8 *pixelAddress(SDL_Surface *target, int x, int y)
{
    return static_cast<Uint8 *>(target->pixels) + y * target->pitch + x * 2;
}

// Copies the pixels [left, right) of row `from` into the rows after it up to
// (not including) row `to`.
void copyRowDown(SDL_Surface *target, int left, int right, int from, int to)
{
    if (right <= left)
        return;
    const Uint8 *source = pixelAddress(target, left, from);
    for (int y = from + 1; y < to; y++)
        copyPixels(pixelAddress(target, left, y), source, right - left);
}

} // namespace

void fillArea(SDL_Surface *target, SDL_Rect *area, Uint32 colour)
{
    if (target->format->BytesPerPixel != 2) {
        SDL_FillRect(target, area, colour);
        return;
    }
    // SDL_FillRect's clipping: the intersection with the clip rectangle, in
    // int arithmetic, written back into the caller's rectangle.
    const SDL_Rect &clip = target->clip_rect;
    SDL_Rect whole = clip;
    if (area == nullptr)
        area = &whole;
    int left = std::max(int(area->x), int(clip.x));
    int right = std::min(area->x + int(area->w), clip.x + int(clip.w));
    int top = std::max(int(area->y), int(clip.y));
    int bottom = std::min(area->y + int(area->h), clip.y + int(clip.h));
    area->x = Sint16(left);
    area->y = Sint16(top);
    area->w = Uint16(right > left ? right - left : 0);
    area->h = Uint16(bottom > top ? bottom - top : 0);
    if (area->w == 0 || area->h == 0)
        return;
    if (SDL_LockSurface(target) != 0) {
        SDL_FillRect(target, area, colour);
        return;
    }
    // Every row stored: for the narrow rectangles of the panel's clear a row
    // costs less stored than copied.
    const Uint16 pixel = Uint16(colour);
    const Uint32 pair = pixelPair(pixel);
    for (int y = top; y < bottom; y++)
        storePixels(pixelAddress(target, left, y), right - left, pixel, pair);
    SDL_UnlockSurface(target);
}

void clearScreen()
{
    fillArea(screen, nullptr, SDL_MapRGB(screen->format, 0, 0, 0));
    displayShown = false;
    screenDrawings++;
    screenClean = true;
}

namespace {

bool sameFormat(const SDL_PixelFormat *a, const SDL_PixelFormat *b)
{
    return a->BitsPerPixel == b->BitsPerPixel && a->BytesPerPixel == b->BytesPerPixel &&
           a->palette == nullptr && b->palette == nullptr && a->Rmask == b->Rmask &&
           a->Gmask == b->Gmask && a->Bmask == b->Bmask && a->Amask == b->Amask;
}

bool wholeClip(const SDL_Surface *surface)
{
    const SDL_Rect &clip = surface->clip_rect;
    return clip.x == 0 && clip.y == 0 && clip.w == surface->w && clip.h == surface->h;
}

// The blit is then a plain copy of every pixel onto every pixel: no key
// leaves a pixel out, no alpha mixes in what was there, a locked surface
// would make the blit fail, and nothing is clipped away.
bool backgroundCoversScreen()
{
    const SDL_Surface *from = background;
    return from != nullptr && from->w == screen->w && from->h == screen->h &&
           sameFormat(from->format, screen->format) && (from->flags & (SDL_SRCCOLORKEY | SDL_SRCALPHA)) == 0 &&
           from->format->alpha == SDL_ALPHA_OPAQUE && from->locked == 0 && screen->locked == 0 &&
           wholeClip(from) && wholeClip(screen);
}

// Copies the covering background's rows onto a 16-bit screen; false where
// the surfaces cannot be locked, and nothing is copied.
bool copyBackground()
{
    if (!lockedSixteenBit(screen))
        return false;
    if (SDL_LockSurface(background) != 0) {
        SDL_UnlockSurface(screen);
        return false;
    }
    // Rows without a gap between them are one block.
    const bool block = screen->pitch == screen->w * 2 && background->pitch == screen->pitch;
    const int rows = block ? 1 : screen->h, width = block ? screen->w * screen->h : screen->w;
    for (int y = 0; y < rows; y++)
        copyPixels(pixelAddress(screen, 0, y), pixelAddress(background, 0, y), width);
    SDL_UnlockSurface(background);
    SDL_UnlockSurface(screen);
    return true;
}

} // namespace

void drawBackground()
{
    if (plainDrawing || !backgroundCoversScreen()) {
        clearScreen();
        SDL_BlitSurface(background, nullptr, screen, nullptr);
    } else if (!copyBackground()) {
        SDL_BlitSurface(background, nullptr, screen, nullptr);
    }
    displayShown = false;
    screenDrawings++;
    screenClean = false;
}

void paintCells(int firstColumn, int lastColumn, int firstRow, int lastRow)
{
    // The two colours are mapped once per pass, not once per cell, and
    // everything the fills do not change is read once: the fills are calls
    // into SDL, after which the compiler would read it all again.
    SDL_Surface *target = screen;
    Uint32 on = SDL_MapRGB(target->format, 255, 255, 255);
    Uint32 off = SDL_MapRGB(target->format, 0, 0, 0);
    const int cellW = scaleX, cellH = scaleY;
    const int screenW = target->w, screenH = target->h;
    const Uint16 fillW = Uint16(std::min(cellW, screenW));
    const Uint16 fillH = Uint16(std::min(cellH, screenH));
    // One lock around the pass leaves each fill's own lock a count.
    bool locked = SDL_LockSurface(target) == 0;
    SDL_Rect dst;
    for (int e = firstRow; e <= lastRow; e++) {
        int top = e * cellH + displayOriginY;
        // Cells that start past the screen's edge are not shown; skipping them
        // also keeps their coordinates from overflowing the rectangle's 16 bits.
        if (top >= screenH)
            break;
        const uint16_t *cells = display + e * displayColumns;
        for (int i = firstColumn; i <= lastColumn; i++) {
            int left = i * cellW + displayOriginX;
            if (left >= screenW)
                break;
            // SDL_FillRect clips the rectangle in place, so every cell sets
            // all four fields again.
            dst.x = Sint16(left);
            dst.y = Sint16(top);
            dst.w = fillW;
            dst.h = fillH;
            SDL_FillRect(target, &dst, cells[i] ? on : off);
        }
    }
    if (locked)
        SDL_UnlockSurface(target);
}

void repaintCells(int firstColumn, int lastColumn, int firstRow, int lastRow)
{
    SDL_Surface *target = screen;
    if (!lockedSixteenBit(target)) {
        paintCells(firstColumn, lastColumn, firstRow, lastRow);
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
        int left = i * cellW + displayOriginX;
        from[shown] = std::max(left, clipLeft);
        to[shown] = std::min(left + cellW, clipRight);
    }
    const int spanLeft = shown > 0 ? from[0] : 0;
    const int spanRight = shown > 0 ? to[shown - 1] : 0;
    for (int e = firstRow; e <= lastRow; e++) {
        int top = e * cellH + displayOriginY;
        if (top >= target->h)
            break;
        int first = std::max(top, clipTop), end = std::min(top + cellH, clipBottom);
        if (first >= end)
            continue;
        // Every cell of the row gets its first pixel row; the cells' other
        // pixel rows are copies of it.
        const uint16_t *cells = display + e * displayColumns + firstColumn;
        Uint16 *row = reinterpret_cast<Uint16 *>(pixelAddress(target, 0, first));
        for (int k = 0; k < shown; k++)
            storePixelRow(row + from[k], to[k] - from[k], cells[k] != 0 ? on : off);
        copyRowDown(target, spanLeft, spanRight, first, end);
    }
    SDL_UnlockSurface(target);
}

void presentDisplay()
{
    Presentation &p = lastPresentation;
    const SDL_Rect &clip = screen->clip_rect;
    // Another scale or clip rectangle than the pass before may leave cells
    // of that one outside this one's area.
    screenClean = screenClean && (!displayShown || (p.scaleX == scaleX && p.scaleY == scaleY && sameRect(p.clip, clip)));
    screenDrawings++;
    repaintCells(0, displayColumns - 1, 0, displayRows - 1);
    displayShown = true;
    p.passes++;
    p.scaleX = scaleX;
    p.scaleY = scaleY;
    p.clip = screen->clip_rect;
    const int left = std::max(displayOriginX, int(p.clip.x));
    const int top = std::max(displayOriginY, int(p.clip.y));
    const int right = std::min(displayOriginX + displayColumns * scaleX, p.clip.x + int(p.clip.w));
    const int bottom = std::min(displayOriginY + displayRows * scaleY, p.clip.y + int(p.clip.h));
    p.area = {Sint16(left), Sint16(top), Uint16(std::max(0, right - left)), Uint16(std::max(0, bottom - top))};
}

void opDraw()
{
    // The origin wraps onto the buffer; pixels past the right or bottom edge
    // are clipped.
    uint8_t x = uint8_t(V[(OpCode >> 8) & 0xF] % displayColumns);
    uint8_t y = uint8_t(V[(OpCode >> 4) & 0xF] % displayRows);
    uint8_t h = uint8_t(OpCode & 0xF);
    if (h == 0)
        h = 16;
    V[15] = 0;
    for (int e = 0; e < h && y + e < displayRows; e++) {
        uint8_t pixel = mem(I + unsigned(e));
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
