// Text drawing with the shared font.
#include "app/app.h"
#include "screen/screen.h"

SDL_Color textColor = {255, 255, 255, 0};
SDL_Surface *textSurface = nullptr;
SDL_Rect rect;
char buf[255];

namespace {

const int fontStyleTBL[4] = {
    TTF_STYLE_UNDERLINE,
    TTF_STYLE_NORMAL,
    TTF_STYLE_BOLD,
    TTF_STYLE_BOLD | TTF_STYLE_UNDERLINE,
};

} // namespace

void drawText(const char *text, int x, int y, int style, int blended)
{
    if (style >= 0 && style < 4)
        TTF_SetFontStyle(font, fontStyleTBL[style]);
    textSurface = blended ? TTF_RenderText_Blended(font, text, textColor)
                          : TTF_RenderText_Solid(font, text, textColor);
    if (textSurface == nullptr)
        return;
    rect.x = Sint16(x);
    rect.y = Sint16(y);
    rect.w = Uint16(textSurface->w);
    rect.h = Uint16(textSurface->h);
    SDL_BlitSurface(textSurface, nullptr, screen, &rect);
    SDL_FreeSurface(textSurface);
    textSurface = nullptr;
}
