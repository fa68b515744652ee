// The menu's backdrop: the background bitmap on a cleared screen.
#include "screen/history.h"
#include "screen/pixels.h"
#include "screen/record.h"
#include "screen/screen.h"

SDL_Surface *background = nullptr;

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
    if (!lockPixels(screen))
        return false;
    if (!lockPixels(background)) {
        unlockPixels(screen);
        return false;
    }
    // Rows without a gap between them are one block.
    const bool block = screen->pitch == screen->w * 2 && background->pitch == screen->pitch;
    const int rows = block ? 1 : screen->h, width = block ? screen->w * screen->h : screen->w;
    for (int y = 0; y < rows; y++)
        memcpy(pixelAddress(screen, 0, y), pixelAddress(background, 0, y), size_t(width) * 2);
    unlockPixels(background);
    unlockPixels(screen);
    return true;
}

} // namespace

void drawBackground()
{
    settleDisplay();
    // Where the copy writes every pixel the clear is left out.
    if (!backgroundCoversScreen()) {
        // The clear may leave the panel's lines to the panel: not under a
        // backdrop.
        clearScreen();
        settleDisplay();
        SDL_BlitSurface(background, nullptr, screen, nullptr);
    } else if (!copyBackground()) {
        SDL_BlitSurface(background, nullptr, screen, nullptr);
    }
    if (background != nullptr)
        notePainted(screen->clip_rect);
    noteDrawing(false);
    screenHistory.displayShown = false;
}

void drawBackgroundIn(const SDL_Rect &area)
{
    settleDisplay();
    SDL_Rect fill = area;
    fillArea(screen, &fill, SDL_MapRGB(screen->format, 0, 0, 0));
    // The blit of the background's pixels under area only: each pixel of a
    // blit depends on its source and destination pixel alone.
    SDL_Rect from = area, to = area;
    SDL_BlitSurface(background, &from, screen, &to);
    notePainted(to);
    noteDrawing(false);
    screenHistory.displayShown = false;
}
