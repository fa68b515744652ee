// Solid text lines put together from the measured glyphs.
#include "screen/lines.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "screen/glyphs.h"
#include "screen/pixels.h"
#include "screen/screen.h"

namespace {

inline Uint16 &pixelAt(Uint8 *at, unsigned offset) { return *reinterpret_cast<Uint16 *>(at + offset); }

// Stores colour at each of count spots from at (a multiple of four), four
// a round.
inline void storeSpots(Uint8 *at, const uint16_t *spot, int count, Uint16 colour)
{
    for (const uint16_t *const end = spot + count; spot != end; spot += 4) {
        pixelAt(at, spot[0]) = colour;
        pixelAt(at, spot[1]) = colour;
        pixelAt(at, spot[2]) = colour;
        pixelAt(at, spot[3]) = colour;
    }
}

// One axis of the blit's clipping: a span of `size` from `at`, cut to the
// clip span [clipAt, clipAt + clipSize); `from` is the source's first
// visible place along it.
void clipAxis(int &at, int &size, int clipAt, int clipSize, int &from)
{
    from = 0;
    int cut = clipAt - at;
    if (cut > 0) {
        size -= cut;
        at += cut;
        from = cut;
    }
    cut = at + size - clipAt - clipSize;
    if (cut > 0)
        size -= cut;
}

// Stores the underline's rows of a line of `rows` shown rows.
void storeUnderline(uint32_t underline, const SDL_Rect &shown, int sourceY, Uint16 white)
{
    for (int r = 0; underline != 0 && r < shown.h; r++)
        if (underline & (1u << (r + sourceY)))
            storePixelRow(reinterpret_cast<Uint16 *>(pixelAddress(screen, shown.x, shown.y + r)), shown.w, white);
}

// The text colour in the screen's format, mapped again only when either
// changes: a mapping costs a call into SDL a line.
Uint16 textPixel()
{
    static const SDL_PixelFormat *format = nullptr;
    static unsigned formatVersion = 0;
    static SDL_Color colour = {0, 0, 0, 0};
    static Uint16 pixel = 0;
    if (format != screen->format || formatVersion != screen->format_version || colour.r != textColor.r ||
        colour.g != textColor.g || colour.b != textColor.b) {
        format = screen->format;
        formatVersion = screen->format_version;
        colour = textColor;
        pixel = Uint16(SDL_MapRGB(format, colour.r, colour.g, colour.b));
    }
    return pixel;
}

// Stores the line's glyphs and underline rows onto the locked screen, cut
// to what the blit shows: `shown` on the screen, from the line's own
// column and row (sourceX, sourceY).
void storeLine(const Layout &line, int w, int h, uint32_t underline, const SDL_Rect &shown, int sourceX,
               int sourceY)
{
    const Uint16 white = textPixel();
    Uint8 *const pixels = static_cast<Uint8 *>(screen->pixels);
    const int pitch = screen->pitch;
    const int rows = shown.h;
    // Nothing cut off: each glyph is its spots, the underline whole rows.
    if (line.spotted && sourceX == 0 && sourceY == 0 && shown.w == w && shown.h == h && pitch % 2 == 0) {
        Uint8 *const corner = pixels + shown.y * pitch + shown.x * 2;
        for (const Placed *glyph = line.placed, *end = glyph + line.count; glyph != end; glyph++)
            storeSpots(corner + glyph->offset * 2, glyph->piece->spots, glyph->piece->spotCount, white);
    } else {
        const int left = sourceX, right = sourceX + shown.w;
        for (int k = 0; k < line.count; k++) {
            const Piece &piece = *line.placed[k].piece;
            const int dx = line.placed[k].offset;
            for (int n = 0; n < piece.count; n++) {
                const Run &run = piece.runs[n];
                const int r = run.row - sourceY;
                if (r < 0 || r >= rows)
                    continue;
                const int from = std::max(run.from + dx, left), to = std::min(run.to + dx, right);
                if (to > from)
                    storePixelRow(reinterpret_cast<Uint16 *>(pixelAddress(screen, shown.x + from - sourceX, shown.y + r)),
                                  to - from, white);
            }
        }
    }
    storeUnderline(underline, shown, sourceY, white);
}

// Where a w x h line at (x, y) shows as the blit shows it: its place is a
// rectangle's signed 16-bit corner, clipped as SDL_UpperBlit clips it, and
// the line's own first column and row that show.
SDL_Rect clipLikeTheBlit(int x, int y, int w, int h, int &sourceX, int &sourceY)
{
    int at[2] = {Sint16(x), Sint16(y)}, size[2] = {w, h};
    const SDL_Rect &clip = screen->clip_rect;
    clipAxis(at[0], size[0], clip.x, clip.w, sourceX);
    clipAxis(at[1], size[1], clip.y, clip.h, sourceY);
    const bool shows = size[0] > 0 && size[1] > 0;
    return {Sint16(at[0]), Sint16(at[1]), Uint16(shows ? size[0] : 0), Uint16(shows ? size[1] : 0)};
}

// The box of the pixels the line lights at (x, y), cut to what shows.
SDL_Rect litBox(const Layout &line, int w, uint32_t underline, int x, int y, const SDL_Rect &shown)
{
    int left = w, right = 0, top = maxLineRows, bottom = 0;
    for (int k = 0; k < line.count; k++) {
        const Piece &piece = *line.placed[k].piece;
        const int dx = line.placed[k].offset;
        left = std::min(left, piece.litLeft + dx);
        right = std::max(right, piece.litRight + dx);
        top = std::min(top, piece.litTop);
        bottom = std::max(bottom, piece.litBottom);
    }
    // The underline's rows span the whole line.
    underline &= (uint32_t(1) << maxLineRows) - 1;
    if (underline != 0) {
        left = 0;
        right = w;
        top = std::min(top, lowestBit(underline));
        bottom = std::max(bottom, highestBit(underline) + 1);
    }
    if (right <= left || bottom <= top)
        return {shown.x, shown.y, 0, 0};
    return intersection({Sint16(x + left), Sint16(y + top), Uint16(right - left), Uint16(bottom - top)}, shown);
}

} // namespace

bool drawGlyphLine(const char *text, int x, int y, int fontStyle, SDL_Rect *drawn, SDL_Rect *lit)
{
    if (screen->format->BytesPerPixel != 2 || screen->format->palette != nullptr ||
        (fontStyle & ~(TTF_STYLE_BOLD | TTF_STYLE_UNDERLINE)) != 0)
        return false;
    const int glyphStyle = (fontStyle & TTF_STYLE_BOLD) ? 1 : 0;
    int underlinedHeight = 0;
    const uint32_t underline = (fontStyle & TTF_STYLE_UNDERLINE) ? underlineOf(glyphStyle, underlinedHeight) : 0;
    if (underline == 1)
        return false;
    const int pitch = screen->pitch;
    const int length = int(strnlen(text, size_t(longestLine) + 1));
    if (length > longestLine)
        return false;
    // A blank at the end widens the line without showing: not composed.
    Layout line;
    if (!layOut(reinterpret_cast<const unsigned char *>(text), length, glyphStyle, pitch, line) || line.count == 0 ||
        line.spaced)
        return false;
    // The line's size: the renderer's width is the furthest right end of a
    // glyph less the furthest left start, and every pair of the line has
    // been seen to end at its second glyph with its first inside, so the
    // line ends where its last glyph ends and starts where its first does.
    // Its height is that of its tallest character alone (and of the
    // underline).
    const int w = line.offset + line.last->w;
    const int h = std::max(line.tallest, underlinedHeight);
    if (h > maxLineRows)
        return false;
    int sourceX, sourceY;
    const SDL_Rect shown = clipLikeTheBlit(x, y, w, h, sourceX, sourceY);
    if (shown.w > 0) {
        if (!lockPixels(screen))
            return false;
        storeLine(line, w, h, underline, shown, sourceX, sourceY);
        unlockPixels(screen);
    }
    *drawn = shown;
    *lit = litBox(line, w, underline, Sint16(x), Sint16(y), shown);
    return true;
}
