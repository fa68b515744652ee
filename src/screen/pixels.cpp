// The rectangle fill of direct pixel stores.
#include "screen/pixels.h"

#include "screen/record.h"
#include "screen/screen.h"

void fillArea(SDL_Surface *target, SDL_Rect *area, Uint32 colour)
{
    // SDL_FillRect's clipping: the intersection with the clip rectangle,
    // written back into the caller's rectangle.
    SDL_Rect whole = target->clip_rect;
    if (area == nullptr)
        area = &whole;
    *area = intersection(*area, target->clip_rect);
    if (emptyRect(*area))
        return;
    if (target == screen)
        noteFilled(*area, colour);
    if (target->format->BytesPerPixel != 2 || !lockPixels(target)) {
        SDL_FillRect(target, area, colour);
        return;
    }
    // Every row stored: for the narrow rectangles of the panel a row costs
    // less stored than copied.
    const Uint16 pixel = Uint16(colour);
    const Uint32 pair = pixelPair(pixel);
    for (int y = area->y; y < area->y + area->h; y++)
        storePixels(pixelAddress(target, area->x, y), area->w, pixel, pair);
    unlockPixels(target);
}
