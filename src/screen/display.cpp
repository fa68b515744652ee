// The display buffer, DXYN and the presentation pass.
#include <algorithm>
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

void clearScreen()
{
    SDL_FillRect(screen, nullptr, SDL_MapRGB(screen->format, 0, 0, 0));
    displayShown = false;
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
    if (target->format->BytesPerPixel != 2 || SDL_LockSurface(target) != 0) {
        paintCells(firstColumn, lastColumn, firstRow, lastRow);
        return;
    }
    const Uint16 on = Uint16(SDL_MapRGB(target->format, 255, 255, 255));
    const Uint16 off = Uint16(SDL_MapRGB(target->format, 0, 0, 0));
    const int cellW = scaleX, cellH = scaleY;
    const int screenW = target->w, screenH = target->h;
    Uint8 *pixels = static_cast<Uint8 *>(target->pixels);
    const int spanLeft = firstColumn * cellW + displayOriginX;
    for (int e = firstRow; e <= lastRow; e++) {
        int top = e * cellH + displayOriginY;
        if (top >= screenH)
            break;
        int bottom = std::min(top + cellH, screenH);
        const uint16_t *cells = display + e * displayColumns;
        // The first pixel row of the cells is written cell by cell; the
        // others are copies of it.
        Uint16 *first = reinterpret_cast<Uint16 *>(pixels + top * target->pitch);
        int spanRight = spanLeft;
        for (int i = firstColumn; i <= lastColumn; i++) {
            int left = i * cellW + displayOriginX;
            if (left >= screenW)
                break;
            spanRight = std::min(left + cellW, screenW);
            std::fill(first + left, first + spanRight, cells[i] ? on : off);
        }
        if (spanRight <= spanLeft)
            continue;
        for (int y = top + 1; y < bottom; y++)
            memcpy(pixels + y * target->pitch + spanLeft * 2, first + spanLeft, size_t(spanRight - spanLeft) * 2);
    }
    SDL_UnlockSurface(target);
}

void presentDisplay()
{
    paintCells(0, displayColumns - 1, 0, displayRows - 1);
    displayShown = true;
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
