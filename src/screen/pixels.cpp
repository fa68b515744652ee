// The rectangle fill of direct pixel stores.
#include "screen/pixels.h"

#include <algorithm>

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
    const int left = std::max(int(area->x), int(clip.x));
    const int right = std::min(area->x + int(area->w), clip.x + int(clip.w));
    const int top = std::max(int(area->y), int(clip.y));
    const int bottom = std::min(area->y + int(area->h), clip.y + int(clip.h));
    area->x = Sint16(left);
    area->y = Sint16(top);
    area->w = Uint16(right > left ? right - left : 0);
    area->h = Uint16(bottom > top ? bottom - top : 0);
    if (area->w == 0 || area->h == 0)
        return;
    if (!lockPixels(target)) {
        SDL_FillRect(target, area, colour);
        return;
    }
    // Every row stored: for the narrow rectangles of the panel a row costs
    // less stored than copied.
    const Uint16 pixel = Uint16(colour);
    const Uint32 pair = pixelPair(pixel);
    for (int y = top; y < bottom; y++)
        storePixels(pixelAddress(target, left, y), right - left, pixel, pair);
    unlockPixels(target);
}
