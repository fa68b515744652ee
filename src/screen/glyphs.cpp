// The glyphs of the font, measured once, and lines laid out from them.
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
#include <cstdlib>
#include <cstring>

#include "screen/pixels.h"
#include "screen/screen.h"

namespace {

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
    if (line != nullptr && !lockPixels(line, 1)) {
        SDL_FreeSurface(line);
        return nullptr;
    }
    return line;
}

void release(SDL_Surface *line)
{
    unlockPixels(line);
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
        for (int k = 0; k < piece.count; k++) {
            const Run &run = piece.runs[k];
            const bool first = k == 0;
            piece.litLeft = first || run.from < piece.litLeft ? run.from : piece.litLeft;
            piece.litRight = first || run.to > piece.litRight ? run.to : piece.litRight;
            piece.litTop = first || run.row < piece.litTop ? run.row : piece.litTop;
            piece.litBottom = first || run.row + 1 > piece.litBottom ? run.row + 1 : piece.litBottom;
        }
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

// Makes the piece's spots for rows `pitch` bytes apart, padded to a
// multiple of four with its last spot again (a pixel stored twice is
// stored); false where they do not fit in 16 bits or cannot be made.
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
    const int padded = (count + 3) & ~3;
    if (count > 0) {
        piece.spots = static_cast<uint16_t *>(malloc(sizeof(uint16_t) * size_t(padded)));
        if (piece.spots == nullptr)
            return false;
    }
    int n = 0;
    for (int k = 0; k < piece.count; k++)
        for (int x = piece.runs[k].from; x < piece.runs[k].to; x++)
            piece.spots[n++] = uint16_t(piece.runs[k].row * pitch + x * 2);
    for (; n < padded; n++)
        piece.spots[n] = piece.spots[n - 1];
    piece.spotCount = padded;
    piece.spotPitch = pitch;
    return true;
}

// The piece's spots for rows `pitch` bytes apart, made if need be.
inline bool spotsFor(Piece &piece, int pitch) { return piece.spotPitch == pitch || makeSpots(piece, pitch); }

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

} // namespace

// The rows an underlined blank lights across its whole width.
uint32_t underlineOf(int glyphStyle, int &height)
{
    height = underlinedHeight[glyphStyle];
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
    height = underlinedHeight[glyphStyle];
    if (rows == knownMark)
        rows = 1; // no underline to be seen
    return rows;
}


// Lays out the characters of text, with the glyphs' spots for rows `pitch`
// bytes apart where they can be made; false where they cannot be composed.
// The line's fields are kept in locals while it is laid out: stores through
// the glyphs could otherwise be taken to change them.
bool layOut(const unsigned char *text, int length, int glyphStyle, int pitch, Layout &line)
{
    Piece *const styled = pieces[glyphStyle];
    Placed *placed = line.placed;
    int offset = 0, tallest = 0;
    bool spaced = false, spotted = true;
    const Piece *last = nullptr;
    for (int k = 0; k < length; k++) {
        const unsigned char c = text[k];
        Piece &piece = styled[c];
        if (!piece.ready)
            measurePiece(piece, glyphStyle, c);
        if (!piece.usable)
            return false;
        tallest = std::max(tallest, piece.h);
        if (blank(piece)) {
            // One space between glyphs is measured with the pair; a line
            // that starts with a blank, other blanks and longer gaps are not.
            if (last == nullptr || spaced || c != ' ')
                return false;
            spaced = true;
            continue;
        }
        if (last != nullptr) {
            const int8_t *after = last->after;
            int step = after != nullptr ? after[spaced * 256 + c] : notMeasured;
            if (step == notMeasured)
                step = stepAfter(glyphStyle, text[k - 1 - spaced], spaced, c);
            if (step == notProven)
                return false;
            offset += step;
        }
        *placed++ = {&piece, offset};
        spotted = spotted && spotsFor(piece, pitch);
        last = &piece;
        spaced = false;
    }
    line.count = int(placed - line.placed);
    line.offset = offset;
    line.tallest = tallest;
    line.spaced = spaced;
    line.last = last;
    line.spotted = spotted;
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
