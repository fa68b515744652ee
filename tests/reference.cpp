// The screen drawn literally, as the tests' reference.
#include <gtest/gtest.h>

#include "reference.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "machine/machine.h"
#include "roms/roms.h"
#include "screen/screen.h"

// Redraws the program's screen onto a private surface in the plainest way, so that samePixels can
// compare the two byte by byte. Drawing starts by copying the clip rectangle of `screen`, then
// fills or blits. Two pieces of state link the calls: displayShown, set by presentDisplay and
// dropped by clearScreen, decides whether clearDebugger puts display cells back, and the
// rectangles stored by panelLine tell it what to black out. `screen` must exist before the
// constructor runs, and `font` must be open before text is drawn.
LiteralScreen::LiteralScreen()
{
    const SDL_PixelFormat *f = screen->format;
    target = SDL_CreateRGBSurface(SDL_SWSURFACE, screen->w, screen->h, f->BitsPerPixel, f->Rmask, f->Gmask,
                                  f->Bmask, f->Amask);
    // A palette surface stores colour indexes, so SDL_MapRGB gives the same bytes as on `screen`
    // only if both hold the same colours in the same slots.
    if (target != nullptr && f->palette != nullptr)
        SDL_SetColors(target, f->palette->colors, 0, f->palette->ncolors);
    if (target != nullptr)
        SDL_FillRect(target, nullptr, SDL_MapRGB(target->format, 0, 0, 0));
}

LiteralScreen::~LiteralScreen() { SDL_FreeSurface(target); }

void LiteralScreen::followClip()
{
    SDL_Rect clip = screen->clip_rect;
    SDL_SetClipRect(target, &clip);
}

void LiteralScreen::clearScreen()
{
    followClip();
    SDL_FillRect(target, nullptr, SDL_MapRGB(target->format, 0, 0, 0));
    displayShown = false;
}

void literalCells(SDL_Surface *target, int firstColumn, int lastColumn, int firstRow, int lastRow)
{
    for (int e = firstRow; e <= lastRow; e++) {
        for (int i = firstColumn; i <= lastColumn; i++) {
            const Uint32 color = display[i + e * displayColumns] ? SDL_MapRGB(target->format, 255, 255, 255)
                                                                 : SDL_MapRGB(target->format, 0, 0, 0);
            // Column 3, row 2 at scale 5 from (40, 40) gives the 5 by 5 square at (55, 50).
            SDL_Rect dst = {Sint16(i * scaleX + displayOriginX), Sint16(e * scaleY + displayOriginY), Uint16(scaleX),
                            Uint16(scaleY)};
            // Cells that start past the screen's edge show nothing; their
            // corner would not fit the rectangle's 16 bits at every scale.
            if (i * scaleX + displayOriginX < target->w && e * scaleY + displayOriginY < target->h)
                SDL_FillRect(target, &dst, color);
        }
    }
}

void LiteralScreen::presentDisplay()
{
    followClip();
    literalCells(target, 0, displayColumns - 1, 0, displayRows - 1);
    displayShown = true;
}

SDL_Rect literalText(SDL_Surface *target, const char *text, int x, int y, int style, int blended)
{
    static const int styles[4] = {TTF_STYLE_UNDERLINE, TTF_STYLE_NORMAL, TTF_STYLE_BOLD,
                                  TTF_STYLE_BOLD | TTF_STYLE_UNDERLINE};
    if (style >= 0 && style < 4)
        TTF_SetFontStyle(font, styles[style]);
    SDL_Surface *line = blended ? TTF_RenderText_Blended(font, text, textColor) : TTF_RenderText_Solid(font, text, textColor);
    SDL_Rect at = {0, 0, 0, 0};
    if (line == nullptr)
        return at;
    at = {Sint16(x), Sint16(y), Uint16(line->w), Uint16(line->h)};
    SDL_BlitSurface(line, nullptr, target, &at);
    SDL_FreeSurface(line);
    return at;
}

void LiteralScreen::drawText(const char *text, int x, int y, int style, int blended)
{
    followClip();
    lastRect = literalText(target, text, x, y, style, blended);
}

void LiteralScreen::drawBackground()
{
    clearScreen();
    SDL_BlitSurface(background, nullptr, target, nullptr);
}

void LiteralScreen::drawRomMenu()
{
    char line[255];
    drawBackground();
    snprintf(line, sizeof line, "Roms available (%i) :", romCount);
    drawText(line, 20, 20, 0, 0);
    if (romCount == 0) {
        drawText(">> NO ROMS FOUND <<", 20, 40, 2, 1);
        return;
    }
    // Rows lie 12 pixels apart. With romCount 14 and romFirst 12, only entries 12 and 13 are
    // drawn, at y = 40 and 52.
    int menuY = 40;
    for (int i = romFirst; i < romFirst + 12; i++) {
        if (i < romCount) {
            drawText(romEntry(i), 20, menuY, 1, 0);
            menuY += 12;
        }
    }
    // romCursor counts rows on the page, not catalogue entries: 3 puts the marker at y = 76,
    // beside entry romFirst + 3.
    drawText(">>", 6, 40 + 12 * romCursor, 1, 0);
}

void LiteralScreen::clearDebugger()
{
    followClip();
    if (drawnCount == 0)
        return;
    // The box starts inside out, so the first stored rectangle sets all four edges.
    int left = target->w, top = target->h, right = 0, bottom = 0;
    for (int k = 0; k < drawnCount; k++) {
        // A copy, because SDL_FillRect may write the clipped rectangle back into its argument.
        SDL_Rect fill = drawn[k];
        left = std::min(left, int(fill.x));
        top = std::min(top, int(fill.y));
        right = std::max(right, fill.x + fill.w);
        bottom = std::max(bottom, fill.y + fill.h);
        SDL_FillRect(target, &fill, SDL_MapRGB(target->format, 0, 0, 0));
    }
    // Reset before the early return; otherwise the next drawDebugger would store past the 22
    // slots.
    drawnCount = 0;
    if (!displayShown)
        return;
    for (int e = 0; e < displayRows; e++) {
        for (int i = 0; i < displayColumns; i++) {
            const int x = i * scaleX + displayOriginX, y = e * scaleY + displayOriginY;
            // Edges are half-open: with right = 90, a cell covering x = 85 to 89 is refilled whole
            // and one starting at 90 is left alone.
            if (x >= right || x + scaleX <= left || y >= bottom || y + scaleY <= top || x >= target->w ||
                y >= target->h)
                continue;
            const Uint32 color = display[i + e * displayColumns] ? SDL_MapRGB(target->format, 255, 255, 255)
                                                                 : SDL_MapRGB(target->format, 0, 0, 0);
            SDL_Rect dst = {Sint16(x), Sint16(y), Uint16(scaleX), Uint16(scaleY)};
            SDL_FillRect(target, &dst, color);
        }
    }
}

void LiteralScreen::panelLine(const char *text, int x, int y, int style)
{
    drawText(text, x, y, style, 0);
    // A line clipped away or not rendered has an empty rectangle, which would stretch the bounding
    // box if stored.
    if (lastRect.w > 0 && lastRect.h > 0)
        drawn[drawnCount++] = lastRect;
}

void LiteralScreen::drawDebugger()
{
    char line[255];
    clearDebugger();
    panelLine("Debugger:", 0, 170, 0);
    snprintf(line, sizeof line, "OpCode: 0x%04X", OpCode);
    panelLine(line, 0, 184, 1);
    snprintf(line, sizeof line, "PC: 0x%03X", PC);
    panelLine(line, 0, 196, 1);
    snprintf(line, sizeof line, "I: 0x%03X", I);
    panelLine(line, 0, 206, 1);
    if (SP >= 0 && SP < stackSlots)
        snprintf(line, sizeof line, "Stack: 0x%03X", Stack[SP]);
    else
        snprintf(line, sizeof line, "Stack: ---");
    panelLine(line, 0, 216, 1);
    snprintf(line, sizeof line, "DTimer: %X", DTimer);
    panelLine(line, 0, 226, 1);
    // Four registers fit a row, at x = 90, 146, 202 and 258; the next step, 314, wraps, so V[4]
    // lands at (90, 192).
    int dbgX = 90, dbgRow = 0;
    for (int k = 0; k < 16; k++) {
        snprintf(line, sizeof line, "V[%d]=%d", k + 1, V[k]);
        panelLine(line, dbgX, 180 + dbgRow, 1);
        dbgX += 56;
        if (dbgX >= 260) {
            dbgX = 90;
            dbgRow += 12;
        }
    }
}

::testing::AssertionResult samePixels(SDL_Surface *a, SDL_Surface *b)
{
    // Only pixel bytes are compared, since the pitch may add padding with arbitrary content. Both
    // surfaces must share size and format.
    const int bytes = a->w * a->format->BytesPerPixel;
    long differing = 0;
    int firstX = 0, firstY = 0;
    for (int y = 0; y < a->h; y++) {
        const Uint8 *ra = static_cast<const Uint8 *>(a->pixels) + y * a->pitch;
        const Uint8 *rb = static_cast<const Uint8 *>(b->pixels) + y * b->pitch;
        if (memcmp(ra, rb, size_t(bytes)) == 0)
            continue;
        for (int x = 0; x < bytes; x++) {
            if (ra[x] != rb[x] && differing++ == 0) {
                firstX = x / a->format->BytesPerPixel;
                firstY = y;
            }
        }
    }
    if (differing == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << differing << " bytes differ, the first at (" << firstX << ", " << firstY
                                         << ")";
}
