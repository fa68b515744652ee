// Solid text lines put together from measured glyphs.
//
// The renderer lays a solid line out glyph after glyph: each glyph's bitmap
// is OR-ed into the line at a pen position that moves by whole pixels,
// depending only on the glyph before it (its advance and the kerning of the
// pair), so every glyph of a line sits at a fixed offset from where it sits
// when rendered alone, and that offset grows from glyph to glyph by an amount
// that depends only on the pair. That amount is measured once per pair by
// rendering the pair and finding the one offset at which the two glyphs
// alone give exactly the rendered pixels; a pair where no single offset does
// is never composed. The line's size follows from its glyphs', and the
// underline is the full-width rows that an underlined blank shows.
#include "screen/glyphs.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "screen/pixels.h"
#include "screen/screen.h"

namespace {

// One horizontal run of lit pixels of a glyph rendered alone: row, and
// columns [from, to).
struct Run {
    uint8_t row, from, to;
};

struct Piece {
    bool ready = false;  // measured (successfully or not)
    bool usable = false; // rendered, and small enough for runs of bytes
    Run *runs = nullptr; // none for a blank
    int count = 0;
    int w = 0, h = 0; // of the glyph rendered alone
    // Its lit pixels as byte offsets from its top-left corner on a screen
    // whose rows are spotPitch bytes apart (0: not made): a line that
    // nothing clips is a store per lit pixel.
    uint16_t *spots = nullptr;
    int spotCount = 0;
    int spotPitch = 0;
    // Where each glyph sits after this one with no blank or one space
    // between them (at [spaced * 256 + glyph]), relative to where each sits
    // alone: an offset, or one of the marks below; made when first needed.
    int8_t *after = nullptr;
};
constexpr int8_t notMeasured = INT8_MIN;
constexpr int8_t notProven = INT8_MIN + 1;

// Two glyph styles: plain and bold. The underline does not change glyphs.
constexpr int glyphStyles = 2;
Piece pieces[glyphStyles][256];

// Rows of the underline, as a bit per row: 0 when not yet known; a bit above
// them marks it known; 1 alone: it could not be made out.
uint32_t underlineRows[glyphStyles] = {0, 0};
constexpr uint32_t knownMark = 0x80000000u;
int underlinedHeight[glyphStyles] = {0, 0}; // of the underlined blank

constexpr int longestLine = 255;
constexpr int maxLineRows = 31; // the underline's bits stop there

// The lit pixels of a rendered solid line, one byte each.
bool isLit(const SDL_Surface *line, int x, int y)
{
    return static_cast<const Uint8 *>(line->pixels)[y * line->pitch + x] != 0;
}

// Renders text alone in the given font style, leaving the font's style as
// it was.
SDL_Surface *renderIn(const char *text, int style)
{
    int before = TTF_GetFontStyle(font);
    if (style != before)
        TTF_SetFontStyle(font, style);
    SDL_Surface *line = TTF_RenderText_Solid(font, text, textColor);
    if (style != before)
        TTF_SetFontStyle(font, before);
    if (line != nullptr && (line->format->BytesPerPixel != 1 || SDL_LockSurface(line) != 0)) {
        SDL_FreeSurface(line);
        return nullptr;
    }
    return line;
}

void release(SDL_Surface *line)
{
    SDL_UnlockSurface(line);
    SDL_FreeSurface(line);
}

void measurePiece(Piece &piece, int glyphStyle, unsigned char c)
{
    piece.ready = true;
    const char text[2] = {char(c), '\0'};
    SDL_Surface *alone = renderIn(text, glyphStyle ? TTF_STYLE_BOLD : TTF_STYLE_NORMAL);
    if (alone == nullptr)
        return;
    piece.w = alone->w;
    piece.h = alone->h;
    if (alone->w <= 255 && alone->h <= 255) {
        int count = 0;
        for (int pass = 0; pass < 2; pass++) {
            count = 0;
            for (int y = 0; y < alone->h; y++) {
                for (int x = 0; x < alone->w;) {
                    if (!isLit(alone, x, y)) {
                        x++;
                        continue;
                    }
                    int from = x;
                    while (x < alone->w && isLit(alone, x, y))
                        x++;
                    if (pass == 1)
                        piece.runs[count] = {uint8_t(y), uint8_t(from), uint8_t(x)};
                    count++;
                }
            }
            if (pass == 0 && count > 0) {
                piece.runs = static_cast<Run *>(malloc(sizeof(Run) * size_t(count)));
                if (piece.runs == nullptr)
                    break;
            }
            if (count == 0)
                break;
        }
        piece.count = piece.runs != nullptr ? count : 0;
        piece.usable = count == 0 || piece.runs != nullptr;
    }
    release(alone);
}

Piece &pieceOf(int glyphStyle, unsigned char c)
{
    Piece &piece = pieces[glyphStyle][c];
    if (!piece.ready)
        measurePiece(piece, glyphStyle, c);
    return piece;
}

// Makes the piece's spots for rows `pitch` bytes apart; false where they
// do not fit in 16 bits or cannot be made.
bool makeSpots(Piece &piece, int pitch)
{
    free(piece.spots);
    piece.spots = nullptr;
    piece.spotPitch = 0;
    if (piece.h > 0 && long(piece.h) * pitch > 65535)
        return false;
    int count = 0;
    for (int k = 0; k < piece.count; k++)
        count += piece.runs[k].to - piece.runs[k].from;
    if (count > 0) {
        piece.spots = static_cast<uint16_t *>(malloc(sizeof(uint16_t) * size_t(count)));
        if (piece.spots == nullptr)
            return false;
    }
    int n = 0;
    for (int k = 0; k < piece.count; k++)
        for (int x = piece.runs[k].from; x < piece.runs[k].to; x++)
            piece.spots[n++] = uint16_t(piece.runs[k].row * pitch + x * 2);
    piece.spotCount = count;
    piece.spotPitch = pitch;
    return true;
}

// The piece's spots for rows `pitch` bytes apart, made if need be.
inline bool spotsFor(Piece &piece, int pitch) { return piece.spotPitch == pitch || makeSpots(piece, pitch); }

inline Uint16 &pixelAt(Uint8 *at, unsigned offset) { return *reinterpret_cast<Uint16 *>(at + offset); }

// Stores colour at each of count spots from at, four a round.
inline void storeSpots(Uint8 *at, const uint16_t *spot, int count, Uint16 colour)
{
    const uint16_t *const rounds = spot + (count & ~3), *const end = spot + count;
    for (; spot != rounds; spot += 4) {
        pixelAt(at, spot[0]) = colour;
        pixelAt(at, spot[1]) = colour;
        pixelAt(at, spot[2]) = colour;
        pixelAt(at, spot[3]) = colour;
    }
    for (; spot != end; spot++)
        pixelAt(at, *spot) = colour;
}

bool blank(const Piece &piece) { return piece.count == 0; }

// Whether the runs of `piece` moved by dx, together with those of `first`,
// light exactly the pixels of `pair` (and nothing outside it).
bool explains(const SDL_Surface *pair, const Piece &first, const Piece &piece, int dx, Uint8 *scratch)
{
    const int w = pair->w, h = pair->h;
    memset(scratch, 0, size_t(w) * size_t(h));
    for (int which = 0; which < 2; which++) {
        // The pair may be one glyph twice: the shift goes by position.
        const Piece &p = which == 0 ? first : piece;
        const int shift = which == 0 ? 0 : dx;
        for (int k = 0; k < p.count; k++) {
            const Run &run = p.runs[k];
            if (run.row >= h || run.from + shift < 0 || run.to + shift > w)
                return false;
            memset(scratch + run.row * w + run.from + shift, 1, size_t(run.to - run.from));
        }
    }
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            if ((scratch[y * w + x] != 0) != isLit(pair, x, y))
                return false;
    return true;
}

// Measures where glyph b sits after glyph a (and a space when spaced),
// relative to where each sits alone; false where no one offset explains the
// pair.
bool measure(int glyphStyle, unsigned char a, bool spaced, unsigned char b, int &offset)
{
    const Piece &first = pieceOf(glyphStyle, a), &second = pieceOf(glyphStyle, b);
    if (blank(second) || !first.usable || !second.usable)
        return false;
    const char text[4] = {char(a), spaced ? ' ' : char(b), spaced ? char(b) : '\0', '\0'};
    SDL_Surface *pair = renderIn(text, glyphStyle ? TTF_STYLE_BOLD : TTF_STYLE_NORMAL);
    if (pair == nullptr)
        return false;
    Uint8 *scratch = static_cast<Uint8 *>(malloc(size_t(pair->w) * size_t(pair->h)));
    // The first lit pixel of b must land on a lit pixel of its row: those
    // are the only offsets worth trying, and exactly one must explain all.
    const Run &lead = second.runs[0];
    int found = 0;
    offset = 0;
    for (int x = 0; scratch != nullptr && lead.row < pair->h && x < pair->w; x++) {
        if (isLit(pair, x, lead.row) && explains(pair, first, second, x - lead.from, scratch)) {
            found++;
            offset = x - lead.from;
        }
    }
    free(scratch);
    const int pairWidth = pair->w, pairHeight = pair->h;
    release(pair);
    // The pair's width must also be where b alone ends, moved by the
    // offset, with a inside it: then a line's width is where its last
    // glyph ends (see drawComposedLine).
    return found == 1 && pairWidth == offset + second.w && pairWidth >= first.w &&
           pairHeight == std::max(first.h, second.h);
}

// Where glyph b sits after glyph a (and a space when spaced): measured
// once, an offset or notProven.
int stepAfter(int glyphStyle, unsigned char a, bool spaced, unsigned char b)
{
    Piece &first = pieces[glyphStyle][a];
    if (first.after == nullptr) {
        first.after = static_cast<int8_t *>(malloc(2 * 256));
        if (first.after == nullptr)
            return notProven;
        memset(first.after, notMeasured, 2 * 256);
    }
    int8_t &step = first.after[spaced * 256 + b];
    int offset;
    if (step == notMeasured)
        step = measure(glyphStyle, a, spaced, b, offset) && offset > notProven && offset <= INT8_MAX ? int8_t(offset)
                                                                                                    : notProven;
    return step;
}

// The rows an underlined blank lights across its whole width.
uint32_t underlineOf(int glyphStyle)
{
    uint32_t &rows = underlineRows[glyphStyle];
    if (rows != 0)
        return rows;
    rows = knownMark;
    SDL_Surface *space = renderIn(" ", (glyphStyle ? TTF_STYLE_BOLD : TTF_STYLE_NORMAL) | TTF_STYLE_UNDERLINE);
    if (space == nullptr)
        return rows = 1;
    underlinedHeight[glyphStyle] = space->h;
    for (int y = 0; y < space->h; y++) {
        int lit = 0;
        for (int x = 0; x < space->w; x++)
            lit += isLit(space, x, y);
        if (lit == 0)
            continue;
        if (lit != space->w || y >= 31) {
            rows = 1;
            break;
        }
        rows |= 1u << y;
    }
    release(space);
    if (rows == knownMark)
        rows = 1; // no underline to be seen
    return rows;
}

// A glyph of the line being composed: its runs and how far it sits from
// where it sits alone.
struct Placed {
    Piece *piece;
    int offset;
};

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

// A line, or the start of one, laid out glyph after glyph.
struct Layout {
    Placed placed[longestLine];
    int count = 0;               // glyphs placed
    int offset = 0;              // of the last of them
    int tallest = 0;             // of all its characters
    bool spaced = false;         // a space after the last glyph
    const Piece *last = nullptr; // the last glyph
};

// Lays out the characters [from, to) of text after what `line` holds (the
// characters before `from`); false where they cannot be composed.
bool layOut(const unsigned char *text, int from, int to, int glyphStyle, Layout &line)
{
    for (int k = from; k < to; k++) {
        const unsigned char c = text[k];
        Piece &piece = pieceOf(glyphStyle, c);
        if (!piece.usable)
            return false;
        line.tallest = std::max(line.tallest, piece.h);
        if (blank(piece)) {
            // One space between glyphs is measured with the pair; a line
            // that starts with a blank, other blanks and longer gaps are not.
            if (line.count == 0 || line.spaced || c != ' ')
                return false;
            line.spaced = true;
            continue;
        }
        if (line.count > 0) {
            const int8_t *after = line.last->after;
            int step = after != nullptr ? after[line.spaced * 256 + c] : notMeasured;
            if (step == notMeasured)
                step = stepAfter(glyphStyle, text[k - 1 - line.spaced], line.spaced, c);
            if (step == notProven)
                return false;
            line.offset += step;
        }
        line.placed[line.count++] = {&piece, line.offset};
        line.last = &piece;
        line.spaced = false;
    }
    return true;
}

// The text colour in the screen's format.
Uint16 textPixel() { return Uint16(SDL_MapRGB(screen->format, textColor.r, textColor.g, textColor.b)); }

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
    bool whole = sourceX == 0 && sourceY == 0 && shown.w == w && shown.h == h && pitch % 2 == 0;
    for (int k = 0; whole && k < line.count; k++)
        whole = spotsFor(*line.placed[k].piece, pitch);
    if (whole) {
        const int corner = shown.y * pitch + shown.x * 2;
        for (int k = 0; k < line.count; k++) {
            const Piece &piece = *line.placed[k].piece;
            storeSpots(pixels + corner + line.placed[k].offset * 2, piece.spots, piece.spotCount, white);
        }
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
    for (int r = 0; underline != 0 && r < rows; r++)
        if (underline & (1u << (r + sourceY)))
            storePixelRow(reinterpret_cast<Uint16 *>(pixelAddress(screen, shown.x, shown.y + r)), shown.w, white);
}

} // namespace

bool drawGlyphLine(const char *text, int x, int y, SDL_Rect *drawn)
{
    const int fontStyle = TTF_GetFontStyle(font);
    if (screen->format->BytesPerPixel != 2 || screen->format->palette != nullptr ||
        (fontStyle & ~(TTF_STYLE_BOLD | TTF_STYLE_UNDERLINE)) != 0)
        return false;
    const int glyphStyle = (fontStyle & TTF_STYLE_BOLD) ? 1 : 0;
    const bool underlined = (fontStyle & TTF_STYLE_UNDERLINE) != 0;
    const size_t length = strlen(text);
    if (length > size_t(longestLine))
        return false;
    Layout line;
    // A blank at the end widens the line without showing: not composed.
    if (!layOut(reinterpret_cast<const unsigned char *>(text), 0, int(length), glyphStyle, line) ||
        line.count == 0 || line.spaced)
        return false;
    const uint32_t underline = underlined ? underlineOf(glyphStyle) : 0;
    if (underline == 1)
        return false;
    // The line's size: the renderer's width is the furthest right end of a
    // glyph less the furthest left start, and every pair of the line has
    // been seen to end at its second glyph with its first inside, so the
    // line ends where its last glyph ends and starts where its first does.
    // Its height is that of its tallest character alone (and of the
    // underline).
    const int w = line.offset + line.last->w;
    const int h = std::max(line.tallest, underlined ? underlinedHeight[glyphStyle] : 0);
    if (h > maxLineRows)
        return false;
    // The blit's place is a rectangle's signed 16-bit corner, clipped as
    // SDL_UpperBlit clips it.
    int at[2] = {Sint16(x), Sint16(y)}, size[2] = {w, h}, source[2];
    const SDL_Rect &clip = screen->clip_rect;
    clipAxis(at[0], size[0], clip.x, clip.w, source[0]);
    clipAxis(at[1], size[1], clip.y, clip.h, source[1]);
    const bool shows = size[0] > 0 && size[1] > 0;
    const SDL_Rect shown = {Sint16(at[0]), Sint16(at[1]), Uint16(shows ? size[0] : 0), Uint16(shows ? size[1] : 0)};
    if (shows) {
        if (!lockPixels(screen))
            return false;
        storeLine(line, w, h, underline, shown, source[0], source[1]);
        unlockPixels(screen);
    }
    *drawn = shown;
    return true;
}

void dropGlyphs()
{
    for (auto &style : pieces) {
        for (Piece &piece : style) {
            free(piece.runs);
            free(piece.spots);
            free(piece.after);
            piece = Piece();
        }
    }
    underlineRows[0] = underlineRows[1] = 0;
    underlinedHeight[0] = underlinedHeight[1] = 0;
}
