// Text drawing with the shared font, and the formatting of text lines.
#include "screen/text.h"

#include "screen/glyphs.h"
#include "screen/history.h"
#include "screen/lines.h"
#include "screen/record.h"
#include "screen/screen.h"

TTF_Font *font = nullptr;
SDL_Color textColor = {255, 255, 255, 0};
SDL_Surface *textSurface = nullptr;
unsigned long long textLinesDrawn = 0;

namespace {

const int fontStyleTBL[4] = {
    TTF_STYLE_UNDERLINE,
    TTF_STYLE_NORMAL,
    TTF_STYLE_BOLD,
    TTF_STYLE_BOLD | TTF_STYLE_UNDERLINE,
};

// What the measured glyphs depend on: the font and the settings that change
// how it renders. SDL_ttf 2.0.10 and later have outline, hinting and
// kerning; a build whose SDL_ttf lacks them (the device's own) cannot change
// them either.
struct FontSettings {
    TTF_Font *font;
    int outline, hinting, kerning;
};
FontSettings measured = {nullptr, 0, 0, 0};
unsigned fontEpochs = 0;

} // namespace

#ifdef __GNUC__
extern "C" int TTF_GetFontOutline(const TTF_Font *font) __attribute__((weak));
extern "C" int TTF_GetFontHinting(const TTF_Font *font) __attribute__((weak));
extern "C" int TTF_GetFontKerning(const TTF_Font *font) __attribute__((weak));
#endif

unsigned fontEpoch()
{
    FontSettings now = {font, 0, 0, 0};
    if (font != nullptr) {
        now.outline = TTF_GetFontOutline != nullptr ? TTF_GetFontOutline(font) : 0;
        now.hinting = TTF_GetFontHinting != nullptr ? TTF_GetFontHinting(font) : 0;
        now.kerning = TTF_GetFontKerning != nullptr ? TTF_GetFontKerning(font) : 0;
    }
    if (now.font != measured.font || now.outline != measured.outline || now.hinting != measured.hinting ||
        now.kerning != measured.kerning) {
        dropGlyphs();
        measured = now;
        fontEpochs++;
    }
    return fontEpochs;
}

SDL_Rect drawLine(const char *text, int x, int y, int style, int blended, bool panelLine, SDL_Rect *lit)
{
    const bool styled = style >= 0 && style < 4;
    if (styled)
        TTF_SetFontStyle(font, fontStyleTBL[style]);
    fontEpoch();
    textLinesDrawn++;
    SDL_Rect drawn = {0, 0, 0, 0};
    // A solid line put together from its glyphs costs a small part of
    // rendering it.
    *lit = drawn;
    if (blended == 0 &&
        drawGlyphLine(text, x, y, styled ? fontStyleTBL[style] : TTF_GetFontStyle(font), &drawn, lit)) {
        notePainted(*lit);
        if (screenHistory.displayShown)
            noteTextOver(*lit, panelLine);
        return drawn;
    }
    textSurface = blended ? TTF_RenderText_Blended(font, text, textColor) : TTF_RenderText_Solid(font, text, textColor);
    if (textSurface == nullptr)
        return drawn;
    drawn = {Sint16(x), Sint16(y), Uint16(textSurface->w), Uint16(textSurface->h)};
    SDL_BlitSurface(textSurface, nullptr, screen, &drawn);
    *lit = drawn;
    notePainted(drawn);
    noteTextOver(drawn, panelLine);
    SDL_FreeSurface(textSurface);
    textSurface = nullptr;
    return drawn;
}

SDL_Rect drawText(const char *text, int x, int y, int style, int blended)
{
    settleDisplay();
    noteDrawing(false);
    SDL_Rect lit;
    return drawLine(text, x, y, style, blended, false, &lit);
}

namespace {

// value's digits in base (10 or 16, upper case), at least `digits` of them.
inline char *putDigits(char *at, unsigned value, unsigned base, int digits)
{
    char reversed[3 * sizeof value];
    int count = 0;
    do {
        reversed[count++] = "0123456789ABCDEF"[value % base];
        value /= base;
    } while (value != 0);
    for (; digits > count; digits--)
        *at++ = '0';
    while (count > 0)
        *at++ = reversed[--count];
    return at;
}

} // namespace

char *putHex(char *at, unsigned value, int digits) { return putDigits(at, value, 16, digits); }

char *putDecimal(char *at, int value)
{
    // The magnitude in unsigned arithmetic, where the most negative int has one.
    unsigned magnitude = value < 0 ? 0u - unsigned(value) : unsigned(value);
    if (value < 0)
        *at++ = '-';
    return putDigits(at, magnitude, 10, 0);
}

char *putText(char *at, const char *text)
{
    while (*text != '\0')
        *at++ = *text++;
    return at;
}

void releaseTextCache()
{
    dropGlyphs();
    measured.font = nullptr;
    fontEpochs++;
}
