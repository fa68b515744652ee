// Solid text lines composed from kept glyphs.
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
#include "screen/pieces.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "screen/cells.h"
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

// What composed lines stored whole while a record was kept: each glyph's
// spots or an underline row, at a byte offset into the screen's pixels, and
// for those that reach into keepArea what their pixels held before, in the
// order stored.
struct Stored {
    int at;
    const uint16_t *spots; // null: an underline row of count pixels
    int count;
    bool kept;
};
constexpr int recordSlots = 512;
constexpr int recordPixels = 8192;
struct TextRecord {
    bool on = false;
    bool keepUnder = false;
    SDL_Rect keepArea = {0, 0, 0, 0};
    bool complete = false; // every glyph of the lines counted is in it
    const SDL_Surface *screen = nullptr;
    int pitch = 0;
    int lines = 0;
    int count = 0;
    int underCount = 0;
    Stored stored[recordSlots];
    SDL_Rect keptBox[recordSlots]; // on the screen, of those kept

    Uint16 under[recordPixels];
};
TextRecord record;

// Makes the piece's spots for rows `pitch` bytes apart; false where they
// do not fit in 16 bits or cannot be made.
bool makeSpots(Piece &piece, int pitch)
{
    // A record may point at the spots given up here.
    record.complete = false;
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

// Stores colour at each of count spots from at, four a round; with `under`,
// what each pixel held goes there first.
inline void storeSpots(Uint8 *at, const uint16_t *spot, int count, Uint16 colour, Uint16 *under)
{
    const uint16_t *const rounds = spot + (count & ~3), *const end = spot + count;
    if (under != nullptr) {
        for (; spot != rounds; spot += 4, under += 4) {
            Uint16 &a = pixelAt(at, spot[0]), &b = pixelAt(at, spot[1]);
            Uint16 &c = pixelAt(at, spot[2]), &d = pixelAt(at, spot[3]);
            under[0] = a;
            a = colour;
            under[1] = b;
            b = colour;
            under[2] = c;
            c = colour;
            under[3] = d;
            d = colour;
        }
        for (; spot != end; spot++) {
            Uint16 &pixel = pixelAt(at, *spot);
            *under++ = pixel;
            pixel = colour;
        }
        return;
    }
    for (; spot != rounds; spot += 4) {
        pixelAt(at, spot[0]) = colour;
        pixelAt(at, spot[1]) = colour;
        pixelAt(at, spot[2]) = colour;
        pixelAt(at, spot[3]) = colour;
    }
    for (; spot != end; spot++)
        pixelAt(at, *spot) = colour;
}

// Puts back what count spots from at held, kept in under, four a round.
inline void putBack(Uint8 *at, const uint16_t *spot, int count, const Uint16 *under)
{
    const uint16_t *const rounds = spot + (count & ~3), *const end = spot + count;
    for (; spot != rounds; spot += 4, under += 4) {
        pixelAt(at, spot[0]) = under[0];
        pixelAt(at, spot[1]) = under[1];
        pixelAt(at, spot[2]) = under[2];
        pixelAt(at, spot[3]) = under[3];
    }
    for (; spot != end; spot++)
        pixelAt(at, *spot) = *under++;
}

// Whether a box of the screen reaches into the record's keepArea.
bool reachesKept(int x, int y, int w, int h)
{
    const SDL_Rect &area = record.keepArea;
    return record.keepUnder && x < area.x + area.w && area.x < x + w && y < area.y + area.h && area.y < y + h;
}

// Notes a store of count pixels at byte offset `at` of the screen's pixels
// (of a glyph's spots, or of an underline row where spots is null) that lie
// in the box (x, y, w, h) while a record is kept; returns where what they
// held goes, if it is kept.
inline Uint16 *note(int at, const uint16_t *spots, int count, int x, int y, int w, int h)
{
    if (!record.on || !record.complete)
        return nullptr;
    const bool kept = reachesKept(x, y, w, h);
    if (record.count == recordSlots || (kept && count > recordPixels - record.underCount)) {
        record.complete = false;
        return nullptr;
    }
    record.stored[record.count++] = {at, spots, count, kept};
    if (!kept)
        return nullptr;
    record.keptBox[record.count - 1] = {Sint16(x), Sint16(y), Uint16(w), Uint16(h)};
    Uint16 *under = record.under + record.underCount;
    record.underCount += count;
    return under;
}

void storeUnderline(Uint8 *pixels, int at, int count, int x, int y, Uint16 colour)
{
    if (Uint16 *under = note(at, nullptr, count, x, y, count, 1))
        copyPixels(reinterpret_cast<Uint8 *>(under), pixels + at, count);
    storePixelRow(reinterpret_cast<Uint16 *>(pixels + at), count, colour);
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

// The blit's clipping of a w x h line at (x, y) on the screen (as SDL_UpperBlit
// clips it), into rect; the source's first visible column and row.
void clipLikeTheBlit(int x, int y, int w, int h, int &sourceX, int &sourceY)
{
    const SDL_Rect &clip = screen->clip_rect;
    clipAxis(x, w, clip.x, clip.w, sourceX);
    clipAxis(y, h, clip.y, clip.h, sourceY);
    rect.x = Sint16(x);
    rect.y = Sint16(y);
    rect.w = Uint16(w > 0 && h > 0 ? w : 0);
    rect.h = Uint16(w > 0 && h > 0 ? h : 0);
}

} // namespace

// A screen that needs no lock for its pixels (SDL_MUSTLOCK) is not locked:
// a line costs the two calls otherwise.
bool lockScreen() { return !SDL_MUSTLOCK(screen) || SDL_LockSurface(screen) == 0; }
void unlockScreen()
{
    if (SDL_MUSTLOCK(screen))
        SDL_UnlockSurface(screen);
}

// The text colour in the screen's format, mapped again only when either
// changes.
struct {
    const SDL_PixelFormat *format = nullptr;
    unsigned formatVersion = 0;
    SDL_Color colour = {0, 0, 0, 0};
    Uint16 pixel = 0;
} mappedText;

inline Uint16 textPixel()
{
    const SDL_PixelFormat *&format = mappedText.format;
    unsigned &formatVersion = mappedText.formatVersion;
    SDL_Color &colour = mappedText.colour;
    Uint16 &pixel = mappedText.pixel;
    if (format != screen->format || formatVersion != screen->format_version || colour.r != textColor.r ||
        colour.g != textColor.g || colour.b != textColor.b) {
        format = screen->format;
        formatVersion = screen->format_version;
        colour = textColor;
        pixel = Uint16(SDL_MapRGB(format, colour.r, colour.g, colour.b));
    }
    return pixel;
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

// The start of a line up to its last run of hexadecimal digits, composed
// once into one piece: what stays of the panel's lines while their values
// change, and most of a menu line. Its piece has spots only, for one pitch;
// w reaches to where its last glyph ends and h is its tallest character's.
struct Prefix {
    int length = 0; // 0: a free slot
    int glyphStyle = 0;
    int pitch = 0;
    unsigned hash = 0;
    unsigned lastUse = 0; // wraps after years of lines: a worse choice, no more
    bool usable = false;
    unsigned char text[32];
    Piece piece;
    const Piece *last = nullptr; // its last glyph, where it sits and
    int lastOffset = 0;          // whether a space follows
    bool spaced = false;
};
constexpr int prefixSlots = 128;
constexpr int prefixProbes = 4;
Prefix prefixes[prefixSlots];
unsigned prefixUses = 0;

// Bumped whenever a prefix is made or given up: layouts kept from before
// may point at a piece that is another now.
unsigned prefixEpoch = 0;

void dropPrefix(Prefix &prefix)
{
    prefixEpoch++;
    // A record may point at the spots given up here.
    if (prefix.piece.spots != nullptr)
        record.complete = false;
    free(prefix.piece.spots);
    prefix = Prefix();
}

void makePrefix(Prefix &prefix, const unsigned char *text, int length, int glyphStyle, int pitch, unsigned hash)
{
    dropPrefix(prefix);
    prefix.length = length;
    prefix.glyphStyle = glyphStyle;
    prefix.pitch = pitch;
    prefix.hash = hash;
    memcpy(prefix.text, text, size_t(length));
    Layout line;
    if (!layOut(text, 0, length, glyphStyle, line) || line.count == 0)
        return;
    int total = 0, end = 0;
    for (int k = 0; k < line.count; k++) {
        const Placed &glyph = line.placed[k];
        if (glyph.offset < 0 || !spotsFor(*glyph.piece, pitch))
            return;
        total += glyph.piece->spotCount;
        end = std::max(end, glyph.offset + glyph.piece->w);
    }
    const int w = line.offset + line.last->w;
    uint16_t *spots = static_cast<uint16_t *>(malloc(sizeof(uint16_t) * size_t(std::max(total, 1))));
    if (spots == nullptr || end > w) {
        free(spots);
        return;
    }
    int n = 0;
    for (int k = 0; k < line.count; k++) {
        const Placed &glyph = line.placed[k];
        for (int m = 0; m < glyph.piece->spotCount; m++) {
            const long spot = glyph.piece->spots[m] + 2L * glyph.offset;
            if (spot > 65535) {
                free(spots);
                return;
            }
            spots[n++] = uint16_t(spot);
        }
    }
    Piece &piece = prefix.piece;
    piece.ready = piece.usable = true;
    piece.w = w;
    piece.h = line.tallest;
    piece.spots = spots;
    piece.spotCount = total;
    piece.spotPitch = pitch;
    prefix.last = line.last;
    prefix.lastOffset = line.offset;
    prefix.spaced = line.spaced;
    prefix.usable = true;
}

// memcmp for a few bytes, without its call: four at a time.
bool sameBytes(const unsigned char *a, const unsigned char *b, int count)
{
    for (; count >= 4; count -= 4, a += 4, b += 4) {
        uint32_t x, y;
        memcpy(&x, a, 4);
        memcpy(&y, b, 4);
        if (x != y)
            return false;
    }
    for (; count > 0; count--)
        if (*a++ != *b++)
            return false;
    return true;
}

// Whether text is the count characters of kept (which holds no NUL), read
// no further than its own end: the line's length without strlen.
bool isText(const unsigned char *text, const unsigned char *kept, int count)
{
    int n = 0;
    while (n < count && text[n] == kept[n])
        n++;
    return n == count && text[n] == '\0';
}

bool isHexDigit(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// The composed prefix of a line of `length` characters, if it has one of
// two characters or more.
const Prefix *prefixOf(const unsigned char *text, int length, int glyphStyle, int pitch)
{
    while (length > 0 && isHexDigit(text[length - 1]))
        length--;
    if (length < 2 || length > int(sizeof Prefix::text))
        return nullptr;
    unsigned hash = 2166136261u ^ unsigned(glyphStyle);
    for (int k = 0; k < length; k++)
        hash = (hash ^ text[k]) * 16777619u;
    // A few slots from the hash's own; the least recently used of them is
    // made anew.
    Prefix *oldest = nullptr;
    for (int probe = 0; probe < prefixProbes; probe++) {
        Prefix &prefix = prefixes[(hash + unsigned(probe)) % prefixSlots];
        if (prefix.length == length && prefix.hash == hash && prefix.glyphStyle == glyphStyle &&
            prefix.pitch == pitch && sameBytes(prefix.text, text, length)) {
            prefix.lastUse = ++prefixUses;
            return prefix.usable ? &prefix : nullptr;
        }
        if (oldest == nullptr || prefix.lastUse < oldest->lastUse)
            oldest = &prefix;
    }
    makePrefix(*oldest, text, length, glyphStyle, pitch, hash);
    oldest->lastUse = ++prefixUses;
    return oldest->usable ? oldest : nullptr;
}

// The layout of the line drawn last at a place: the panel and the menu draw
// mostly the same text at the same places, and comparing it costs less than
// looking up its prefix and laying out its digits again.
struct KeptLayout {
    int x = 0, y = 0, glyphStyle = 0, pitch = 0;
    int length = -1; // -1: none
    unsigned epoch = 0;
    const Prefix *prefix = nullptr;
    unsigned char text[40];
    Placed placed[40];
    int count = 0, tallest = 0;
    unsigned lastUse = 0;
};
KeptLayout keptLayouts[128];
unsigned keptLayoutUses = 0;

bool drawComposedLine(const char *text, int x, int y)
{
    const int fontStyle = TTF_GetFontStyle(font);
    if (screen->format->BytesPerPixel != 2 || screen->format->palette != nullptr || screen->locked ||
        (fontStyle & ~(TTF_STYLE_BOLD | TTF_STYLE_UNDERLINE)) != 0)
        return false;
    const int glyphStyle = (fontStyle & TTF_STYLE_BOLD) ? 1 : 0;
    const bool underlined = (fontStyle & TTF_STYLE_UNDERLINE) != 0;
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(text);
    int length;
    Layout line;
    const Placed *placed = line.placed;
    int count, tallest;
    const Prefix *prefix;
    // Two slots a place, the one used longer ago made anew.
    KeptLayout *const slots = keptLayouts + ((unsigned(x) * 1024u + unsigned(y)) * 2654435761u >> 26) * 2;
    KeptLayout &kept = slots[0].x == x && slots[0].y == y ? slots[0]
                       : slots[1].x == x && slots[1].y == y ? slots[1]
                       : slots[slots[0].lastUse < slots[1].lastUse ? 0 : 1];
    kept.lastUse = ++keptLayoutUses;
    if (kept.length >= 0 && kept.x == x && kept.y == y && kept.glyphStyle == glyphStyle &&
        kept.pitch == screen->pitch && kept.epoch == prefixEpoch && isText(bytes, kept.text, kept.length)) {
        length = kept.length;
        placed = kept.placed;
        count = kept.count;
        tallest = kept.tallest;
        prefix = kept.prefix;
    } else {
        const size_t size = strlen(text);
        if (size > size_t(longestLine))
            return false;
        length = int(size);
        // The line's start as one piece where it has been composed before.
        prefix = prefixOf(bytes, length, glyphStyle, screen->pitch);
        if (prefix != nullptr) {
            line.placed[0] = {const_cast<Piece *>(&prefix->piece), 0};
            line.count = 1;
            line.offset = prefix->lastOffset;
            line.tallest = prefix->piece.h;
            line.spaced = prefix->spaced;
            line.last = prefix->last;
        }
        if (!layOut(bytes, prefix != nullptr ? prefix->length : 0, length, glyphStyle, line))
            return false;
        count = line.count;
        tallest = line.tallest;
        // A blank at the end widens the line without showing: not composed.
        if (count == 0 || line.spaced)
            return false;
        if (length <= int(sizeof kept.text) && count <= int(sizeof kept.placed / sizeof kept.placed[0])) {
            kept.length = length;
            kept.x = x;
            kept.y = y;
            kept.glyphStyle = glyphStyle;
            kept.pitch = screen->pitch;
            kept.epoch = prefixEpoch;
            kept.prefix = prefix;
            memcpy(kept.text, bytes, size_t(length));
            std::copy(line.placed, line.placed + count, kept.placed);
            kept.count = count;
            kept.tallest = tallest;
        }
    }
    uint32_t underline = underlined ? underlineOf(glyphStyle) : 0;
    if (underline == 1)
        return false;
    // The line's size: the renderer's width is the furthest right end of a
    // glyph less the furthest left start, and every pair of the line has
    // been seen to end at its second glyph with its first inside, so the
    // line ends where its last glyph ends and starts where its first does.
    // Its height is that of its tallest character alone (and of the
    // underline).
    const int w = placed[count - 1].offset + placed[count - 1].piece->w;
    const int h = std::max(tallest, underlined ? underlinedHeight[glyphStyle] : 0);
    if (h > maxLineRows)
        return false;
    if (!lockScreen())
        return false;
    int sourceX, sourceY;
    clipLikeTheBlit(x, y, w, h, sourceX, sourceY);
    const Uint16 white = textPixel();
    Uint8 *const pixels = static_cast<Uint8 *>(screen->pixels);
    const int pitch = screen->pitch;
    // Nothing cut off: each glyph is its spots and the underline whole rows.
    // Rows of pixels that are whole pixels apart only; otherwise the runs
    // below.
    int done = 0;
    if (sourceX == 0 && sourceY == 0 && rect.w == w && rect.h == h && pitch % 2 == 0) {
        const int corner = rect.y * pitch + rect.x * 2;
        for (; done < count; done++) {
            Piece &piece = *placed[done].piece;
            if (!spotsFor(piece, pitch))
                break;
            const int at = corner + placed[done].offset * 2;
            storeSpots(pixels + at, piece.spots, piece.spotCount, white,
                       record.on ? note(at, piece.spots, piece.spotCount, rect.x + placed[done].offset, rect.y,
                                        piece.w, piece.h)
                                 : nullptr);
        }
        if (done == count) {
            for (int r = 0; underline != 0 && r < h; r++)
                if (underline & (1u << r))
                    storeUnderline(pixels, corner + r * pitch, w, rect.x, rect.y + r, white);
            record.lines += record.on;
            unlockScreen();
            return true;
        }
    }
    // The line is not in the record whole.
    if (record.on)
        record.complete = false;
    // A prefix has no runs: glyph by glyph again, as laid out before.
    if (prefix != nullptr || placed != line.placed) {
        line = Layout();
        layOut(bytes, 0, length, glyphStyle, line);
        placed = line.placed;
        count = line.count;
        done = 0;
    }
    // What shows of the line, in the line's own coordinates, and where each
    // of its rows starts on the screen; all kept in locals, since the stores
    // could otherwise be taken to change `rect`.
    const int left = std::max(0, sourceX), right = std::min(w, sourceX + int(rect.w));
    const int top = sourceY, shownRows = rect.h;
    Uint16 *rows[maxLineRows];
    for (int r = 0; r < shownRows && r < maxLineRows; r++)
        rows[r] = reinterpret_cast<Uint16 *>(pixels + (rect.y + r) * pitch) + (rect.x - sourceX);
    for (int k = done; k < count; k++) {
        const Piece &piece = *placed[k].piece;
        const int dx = placed[k].offset;
        for (int n = 0; n < piece.count; n++) {
            const Run &run = piece.runs[n];
            const unsigned r = unsigned(run.row - top);
            if (r >= unsigned(shownRows))
                continue;
            const int from = std::max(run.from + dx, left), to = std::min(run.to + dx, right);
            storePixelRow(rows[r] + from, to - from, white);
        }
    }
    for (int r = 0; underline != 0 && r < shownRows; r++) {
        if (underline & (1u << (r + top))) {
            storePixelRow(rows[r] + left, right - left, white);
        }
    }
    unlockScreen();
    return true;
}

void beginTextRecord(const SDL_Rect *keepArea)
{
    record.on = true;
    record.keepUnder = keepArea != nullptr;
    if (keepArea != nullptr)
        record.keepArea = *keepArea;
    record.complete = true;
    record.screen = screen;
    record.pitch = screen->pitch;
    record.lines = record.count = record.underCount = 0;
}

int endTextRecord()
{
    record.on = false;
    return record.complete ? record.lines : -1;
}

namespace {

// Whether the record can be erased (and `also`), with the screen locked if
// so; a record is erased once.
bool takeRecord(bool also)
{
    const bool usable = also && record.complete && !record.on && record.screen == screen && record.pitch == screen->pitch;
    record.complete = false;
    return usable && lockScreen();
}

// Stores colour where a stored glyph or underline row lit pixels.
inline void storeColour(Uint8 *pixels, const Stored &s, Uint16 colour)
{
    if (s.spots != nullptr)
        storeSpots(pixels + s.at, s.spots, s.count, colour, nullptr);
    else
        storePixelRow(reinterpret_cast<Uint16 *>(pixels + s.at), s.count, colour);
}

} // namespace

bool eraseTextRecord(Uint16 colour)
{
    if (!takeRecord(true))
        return false;
    Uint8 *const pixels = static_cast<Uint8 *>(screen->pixels);
    const Uint16 *under = record.under + record.underCount;
    // Last stored first: where glyphs overlap, what is put back last is what
    // lay under the first.
    for (int k = record.count - 1; k >= 0; k--) {
        const Stored &s = record.stored[k];
        if (!s.kept) {
            storeColour(pixels, s, colour);
            continue;
        }
        under -= s.count;
        if (s.spots == nullptr) {
            copyPixels(pixels + s.at, reinterpret_cast<const Uint8 *>(under), s.count);
            continue;
        }
        putBack(pixels + s.at, s.spots, s.count, under);
    }
    unlockScreen();
    return true;
}

bool eraseTextRecordAround(const SDL_Rect &area, Uint16 colour)
{
    // What reaches into the area is what was kept.
    if (!takeRecord(record.keepUnder && sameRect(record.keepArea, area)))
        return false;
    Uint8 *const pixels = static_cast<Uint8 *>(screen->pixels);
    const int pitch = screen->pitch;
    const int ax0 = area.x, ay0 = area.y, ax1 = area.x + area.w, ay1 = area.y + area.h;
    for (int k = 0; k < record.count; k++) {
        const Stored &s = record.stored[k];
        // What is not kept lies beside the area.
        if (!s.kept) {
            storeColour(pixels, s, colour);
            continue;
        }
        const SDL_Rect &box = record.keptBox[k];
        const int x0 = box.x, y0 = box.y, x1 = x0 + box.w, y1 = y0 + box.h;
        if (x0 >= ax0 && x1 <= ax1 && y0 >= ay0 && y1 <= ay1)
            continue; // painted over
        // Partly in the area: what of its box lies outside, row by row.
        const int inside0 = std::max(y0, ay0), inside1 = std::min(y1, ay1);
        for (int y = y0; y < y1; y++) {
            Uint16 *row = reinterpret_cast<Uint16 *>(pixels + y * pitch);
            if (y == inside0 && x0 >= ax0 && x1 <= ax1) {
                y = inside1 - 1;
                continue;
            }
            if (y < inside0 || y >= inside1) {
                storePixelRow(row + x0, x1 - x0, colour);
                continue;
            }
            if (x0 < ax0)
                storePixelRow(row + x0, std::min(x1, ax0) - x0, colour);
            if (x1 > ax1)
                storePixelRow(row + ax1, x1 - ax1, colour);
        }
    }
    unlockScreen();
    return true;
}

void dropPieces()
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
    // Prefixes are made of the glyphs.
    for (Prefix &prefix : prefixes)
        dropPrefix(prefix);
    // The record points at the spots freed here.
    record.complete = false;
}
