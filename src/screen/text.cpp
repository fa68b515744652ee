// Text drawing with the shared font.
#include <cstring>

#include "screen/cells.h"
#include "screen/pieces.h"
#include "screen/screen.h"

TTF_Font *font = nullptr;
SDL_Color textColor = {255, 255, 255, 0};
SDL_Surface *textSurface = nullptr;
SDL_Rect rect;
char buf[255];
bool plainDrawing = false;

namespace {

const int fontStyleTBL[4] = {
    TTF_STYLE_UNDERLINE,
    TTF_STYLE_NORMAL,
    TTF_STYLE_BOLD,
    TTF_STYLE_BOLD | TTF_STYLE_UNDERLINE,
};

// Rendering a line costs several times more than blitting it, and the menu
// and the debugger panel draw mostly the same lines in every frame, so the
// lines drawn last are kept as rendered. A solid line that is drawn again is
// kept in the screen's format with a run-length encoded colour key: its
// glyph pixels are the mapped text colour and everything else is the key, so
// the blit writes exactly the pixels the palette blit of the rendered line
// writes, faster.
constexpr int keptLineCount = 48;
// Longer lines are drawn from a slot of their own that is rendered afresh
// every time.
constexpr size_t keptTextSize = 256;

struct KeptLine {
    char text[keptTextSize] = {};
    unsigned hash = 0;
    int fontStyle = 0;
    int blended = 0;
    SDL_Color color = {0, 0, 0, 0};
    SDL_Surface *surface = nullptr; // null: the slot is free
    unsigned long long lastUse = 0;
};

KeptLine keptLines[keptLineCount];
KeptLine longLine;
unsigned long long useCount = 0;
// What the kept lines were made with: another font, screen or screen format
// (a new video mode) makes them useless.
TTF_Font *keptFont = nullptr;
SDL_Surface *keptScreen = nullptr;
unsigned keptFormatVersion = 0;

unsigned hashOf(const char *text)
{
    unsigned hash = 2166136261u;
    for (const unsigned char *c = reinterpret_cast<const unsigned char *>(text); *c != 0; c++)
        hash = (hash ^ *c) * 16777619u;
    return hash;
}

bool sameColor(SDL_Color a, SDL_Color b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

void dropLine(KeptLine &line)
{
    if (line.surface != nullptr)
        SDL_FreeSurface(line.surface);
    line.surface = nullptr;
    line.text[0] = '\0';
}

void dropKeptLines()
{
    for (KeptLine &line : keptLines)
        dropLine(line);
    dropLine(longLine);
}

// Kept lines belong to one font and one screen format, kept glyphs to one
// font.
void forgetWhatNoLongerFits()
{
    if (keptFont != font)
        dropPieces();
    if (keptFont != font || keptScreen != screen || keptFormatVersion != screen->format_version) {
        dropKeptLines();
        keptFont = font;
        keptScreen = screen;
        keptFormatVersion = screen->format_version;
    }
}

KeptLine *findKept(const char *text, unsigned hash, int fontStyle, int blended)
{
    for (KeptLine &line : keptLines) {
        if (line.surface != nullptr && line.hash == hash && line.fontStyle == fontStyle &&
            line.blended == blended && sameColor(line.color, textColor) &&
            strcmp(line.text, text) == 0)
            return &line;
    }
    return nullptr;
}

// A solid line drawn again is turned into the screen's format with a
// run-length encoded key; a line drawn only once is not worth it.
void settle(KeptLine &line)
{
    SDL_Surface *solid = line.surface;
    if (line.blended || solid->format->BytesPerPixel != 1 || screen->format->BytesPerPixel < 2 ||
        screen->format->palette != nullptr || (solid->flags & SDL_SRCCOLORKEY) == 0)
        return;
    SDL_Surface *converted = SDL_ConvertSurface(solid, screen->format, SDL_SWSURFACE);
    if (converted == nullptr)
        return;
    if (converted->flags & SDL_SRCCOLORKEY)
        SDL_SetColorKey(converted, SDL_SRCCOLORKEY | SDL_RLEACCEL, converted->format->colorkey);
    SDL_FreeSurface(solid);
    line.surface = converted;
}

// The least recently used slot, or a free one.
KeptLine *freeSlot()
{
    KeptLine *slot = &keptLines[0];
    for (KeptLine &line : keptLines) {
        if (line.surface == nullptr || line.lastUse < slot->lastUse) {
            slot = &line;
            if (line.surface == nullptr)
                break;
        }
    }
    return slot;
}

// Renders the line into a slot: the least recently used one, or the long
// line's.
KeptLine *keep(const char *text, unsigned hash, int fontStyle, int blended)
{
    SDL_Surface *surface = blended ? TTF_RenderText_Blended(font, text, textColor)
                                   : TTF_RenderText_Solid(font, text, textColor);
    if (surface == nullptr)
        return nullptr;
    size_t length = strlen(text);
    KeptLine *slot = length < keptTextSize ? freeSlot() : &longLine;
    if (slot->surface != nullptr)
        SDL_FreeSurface(slot->surface);
    if (slot == &longLine)
        length = 0; // never found again: findKept looks only at the kept lines
    memcpy(slot->text, text, length);
    slot->text[length] = '\0';
    slot->hash = hash;
    slot->fontStyle = fontStyle;
    slot->blended = blended;
    slot->color = textColor;
    slot->surface = surface;
    return slot;
}

// The line rendered, blitted and freed, as nothing were kept.
void renderAndBlit(const char *text, int x, int y, int blended)
{
    textSurface = blended ? TTF_RenderText_Blended(font, text, textColor) : TTF_RenderText_Solid(font, text, textColor);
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

} // namespace

void drawText(const char *text, int x, int y, int style, int blended)
{
    screenDrawings++;
    screenClean = false;
    if (style >= 0 && style < 4)
        TTF_SetFontStyle(font, fontStyleTBL[style]);
    if (plainDrawing) {
        renderAndBlit(text, x, y, blended);
        return;
    }
    forgetWhatNoLongerFits();
    // A solid line put together from kept glyphs costs about what blitting
    // a kept line costs, and lines whose values change every tick are never
    // found among the kept ones.
    if (blended == 0 && drawComposedLine(text, x, y))
        return;
    int fontStyle = TTF_GetFontStyle(font);
    blended = blended != 0 ? 1 : 0;
    unsigned hash = hashOf(text);
    KeptLine *line = findKept(text, hash, fontStyle, blended);
    if (line != nullptr)
        settle(*line);
    else
        line = keep(text, hash, fontStyle, blended);
    if (line == nullptr)
        return;
    line->lastUse = ++useCount;
    textSurface = line->surface;
    rect.x = Sint16(x);
    rect.y = Sint16(y);
    rect.w = Uint16(textSurface->w);
    rect.h = Uint16(textSurface->h);
    SDL_BlitSurface(textSurface, nullptr, screen, &rect);
    // The surface stays with the kept line; none is pending between calls.
    textSurface = nullptr;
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
    dropKeptLines();
    dropPieces();
    keptFont = nullptr;
    keptScreen = nullptr;
}
