// The record of what was painted where, and the present of what changed.
#include "screen/record.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "screen/history.h"
#include "screen/pixels.h"

void (*updateRects)(SDL_Surface *target, int count, SDL_Rect *rects) = SDL_UpdateRects;

namespace {

constexpr int tileWidth = 16, tileHeight = 8;
constexpr int tilesAcross = (screenWidth + tileWidth - 1) / tileWidth;
constexpr int tilesDown = (screenHeight + tileHeight - 1) / tileHeight;
static_assert(tilesAcross <= 32, "a band of tiles is one 32-bit mask");
// More rectangles than this in one present are handed on as the one that
// holds them all.
constexpr int mostRects = 64;

// A bit a tile, a word a band of tiles (bit k: the tile from x = 16k).
using Band = uint32_t;

// The screen the record is of: a new video mode or another surface starts
// it afresh.
struct Recorded {
    const SDL_Surface *surface = nullptr;
    const void *pixels = nullptr;
    const SDL_PixelFormat *format = nullptr;
    unsigned formatVersion = 0;
    int w = 0, h = 0, pitch = 0;
    bool fits = false; // within the tiles
    Uint32 black = 0;  // the screen's black, mapped
};
Recorded recorded;
unsigned epoch = 0; // counts the screens recorded

unsigned tileStamp[tilesDown][tilesAcross];
unsigned bandStamp[tilesDown]; // the latest of its tiles' stamps
unsigned stamps = 0;
Band painted[tilesDown];   // painted since the last present
Band handOn[tilesDown];    // painted before the display may have been given them
// The pixel rows of each band painted since the last present, from its top:
// [paintedFrom, paintedTo).
uint8_t paintedFrom[tilesDown], paintedTo[tilesDown];
Band black[tilesDown];     // known to be all black on the screen
Band shownBlack[tilesDown]; // known to be all black on the display
bool anyPainted = false;
bool wholeOwed = true; // the next present hands on the whole screen

// What the display shows: the screen as of the last present, in the
// screen's format, rows without gaps.
Uint8 *shownImage = nullptr;
size_t shownSize = 0;

inline Band tilesFrom(int first, int last)
{
    const Band upTo = last >= 31 ? ~Band(0) : (Band(1) << (last + 1)) - 1;
    return upTo & ~((Band(1) << first) - 1);
}

// Starts the record afresh where `screen` is not the screen it is of.
void followScreen()
{
    Recorded &r = recorded;
    if (r.surface == screen && r.pixels == screen->pixels && r.format == screen->format &&
        r.formatVersion == screen->format_version && r.w == screen->w && r.h == screen->h &&
        r.pitch == screen->pitch)
        return;
    r.surface = screen;
    r.pixels = screen->pixels;
    r.format = screen->format;
    r.formatVersion = screen->format_version;
    r.w = screen->w;
    r.h = screen->h;
    r.pitch = screen->pitch;
    r.fits = r.w <= tilesAcross * tileWidth && r.h <= tilesDown * tileHeight;
    r.black = SDL_MapRGB(screen->format, 0, 0, 0);
    epoch++;
    stamps++;
    for (int b = 0; b < tilesDown; b++) {
        for (unsigned &stamp : tileStamp[b])
            stamp = stamps;
        bandStamp[b] = stamps;
        painted[b] = ~Band(0);
        handOn[b] = 0;
        paintedFrom[b] = 0;
        paintedTo[b] = tileHeight;
        black[b] = shownBlack[b] = 0;
    }
    anyPainted = true;
    wholeOwed = true;
}

// The tiles area touches, cut to the screen; false when none.
bool tilesOf(const SDL_Rect &area, int &x0, int &x1, int &y0, int &y1)
{
    const int left = area.x > 0 ? area.x : 0, top = area.y > 0 ? area.y : 0;
    const int right = area.x + area.w < recorded.w ? area.x + area.w : recorded.w;
    const int bottom = area.y + area.h < recorded.h ? area.y + area.h : recorded.h;
    if (!recorded.fits || right <= left || bottom <= top)
        return false;
    x0 = left / tileWidth;
    x1 = (right - 1) / tileWidth;
    y0 = top / tileHeight;
    y1 = (bottom - 1) / tileHeight;
    return true;
}

// Notes the rows of band b that area paints, for the next present.
void noteRows(const SDL_Rect &area, int b)
{
    const int top = b * tileHeight;
    const int from = area.y > top ? area.y - top : 0;
    const int to = area.y + area.h < top + tileHeight ? area.y + area.h - top : tileHeight;
    if (painted[b] == 0) {
        paintedFrom[b] = uint8_t(from);
        paintedTo[b] = uint8_t(to);
        return;
    }
    paintedFrom[b] = uint8_t(from < paintedFrom[b] ? from : paintedFrom[b]);
    paintedTo[b] = uint8_t(to > paintedTo[b] ? to : paintedTo[b]);
}

void stampTiles(int x0, int x1, int b, Band tiles, unsigned stamp)
{
    bandStamp[b] = stamp;
    for (int t = x0; t <= x1; t++)
        if ((tiles >> t & 1) != 0)
            tileStamp[b][t] = stamp;
}

// One row of a run of whole tiles of `bytes` bytes each: each tile's row
// that differs from the display's image is taken into it; returns those
// tiles as bits from bit 0. The size is a constant, so the compare and the
// copy are a few word loads and stores each, aligned ones where both rows
// start on a word.
template <int bytes, bool aligned>
Band takeRow(const Uint8 *from, Uint8 *to, int tiles)
{
#ifdef __GNUC__
    if (aligned) {
        from = static_cast<const Uint8 *>(__builtin_assume_aligned(from, 4));
        to = static_cast<Uint8 *>(__builtin_assume_aligned(to, 4));
    }
#endif
    Band differs = 0;
    for (int k = 0; k < tiles; k++, from += bytes, to += bytes) {
        uint32_t difference = 0;
        for (int w = 0; w < bytes; w += 4) {
            uint32_t u, v;
            memcpy(&u, from + w, 4);
            memcpy(&v, to + w, 4);
            difference |= u ^ v;
        }
        if (difference != 0) {
            memcpy(to, from, bytes);
            differs |= Band(1) << k;
        }
    }
    return differs;
}

// The rows [top, bottom) of a run of tiles of `bytes` bytes each, `rest`
// bytes of a tile cut by the screen's edge after them: each row's tiles
// that differ from the display's image are taken into it; returns those
// tiles as bits from bit 0.
template <int bytes, bool aligned>
Band takeRows(const Uint8 *from, int fromPitch, Uint8 *to, int toPitch, int rows, int whole, int rest)
{
    Band differs = 0;
    const int at = whole * bytes;
    for (int y = 0; y < rows; y++, from += fromPitch, to += toPitch) {
        Band row = takeRow<bytes, aligned>(from, to, whole);
        if (rest != 0 && memcmp(from + at, to + at, size_t(rest)) != 0) {
            memcpy(to + at, from + at, size_t(rest));
            row |= Band(1) << whole;
        }
        differs |= row;
    }
    return differs;
}

// As above; with aligned loads where every row of both starts on a word.
template <int bytes>
Band takeRows(const Uint8 *from, int fromPitch, Uint8 *to, int toPitch, int rows, int whole, int rest)
{
    const uintptr_t words = reinterpret_cast<uintptr_t>(from) | reinterpret_cast<uintptr_t>(to) |
                            uintptr_t(fromPitch) | uintptr_t(toPitch);
    return (words & 3) == 0 ? takeRows<bytes, true>(from, fromPitch, to, toPitch, rows, whole, rest)
                            : takeRows<bytes, false>(from, fromPitch, to, toPitch, rows, whole, rest);
}

// Brings the display's image of the tiles from `first` to `last` of band b
// up to the screen's, row by row in the band's painted rows; returns the
// tiles that differed.
Band takeTiles(int first, int last, int b)
{
    const int bytesPerPixel = screen->format->BytesPerPixel;
    const int tileBytes = tileWidth * bytesPerPixel;
    const int left = first * tileWidth;
    const int right = (last + 1) * tileWidth < recorded.w ? (last + 1) * tileWidth : recorded.w;
    const int bytes = (right - left) * bytesPerPixel;
    const int top = b * tileHeight + paintedFrom[b];
    const int bottom = b * tileHeight + paintedTo[b] < recorded.h ? b * tileHeight + paintedTo[b] : recorded.h;
    if (bottom <= top)
        return 0;
    const int imagePitch = recorded.w * bytesPerPixel;
    // Whole tiles go by rows of constant size; a tile cut by the screen's
    // edge byte by byte.
    const int whole = bytes / tileBytes, rest = bytes % tileBytes;
    const Uint8 *from = static_cast<const Uint8 *>(screen->pixels) + top * screen->pitch + left * bytesPerPixel;
    Uint8 *to = shownImage + top * imagePitch + left * bytesPerPixel;
    const int rows = bottom - top;
    Band differs = 0;
    switch (bytesPerPixel) {
    case 1:
        differs = takeRows<tileWidth>(from, screen->pitch, to, imagePitch, rows, whole, rest);
        break;
    case 2:
        differs = takeRows<tileWidth * 2>(from, screen->pitch, to, imagePitch, rows, whole, rest);
        break;
    case 3:
        differs = takeRows<tileWidth * 3>(from, screen->pitch, to, imagePitch, rows, whole, rest);
        break;
    default:
        differs = takeRows<tileWidth * 4>(from, screen->pitch, to, imagePitch, rows, whole, rest);
    }
    return differs << first;
}

// The marked tiles as rectangles cut to the screen: runs along each band,
// one unmarked tile between two runs taken in (a rectangle costs a present
// more than a tile's pixels do), and runs of the same columns in
// neighbouring bands as one. Returns how many, at most mostRects.
int rectanglesOf(const Band *marked, SDL_Rect *rects)
{
    int count = 0;
    SDL_Rect all = {0, 0, 0, 0};
    for (int b = 0; b < tilesDown; b++) {
        // A tile between two marked ones joins them.
        const Band marks = marked[b] & tilesFrom(0, tilesAcross - 1);
        Band bits = marks | (marks << 1 & marks >> 1);
        for (int first, end; takeRun(bits, first, end);) {
            const int last = end - 1;
            const int x = first * tileWidth, y = b * tileHeight;
            const int w = ((last + 1) * tileWidth < recorded.w ? (last + 1) * tileWidth : recorded.w) - x;
            const int h = (y + tileHeight < recorded.h ? y + tileHeight : recorded.h) - y;
            if (x >= recorded.w || y >= recorded.h)
                continue;
            all = boundingBox(all, {Sint16(x), Sint16(y), Uint16(w), Uint16(h)});
            bool joined = false;
            for (int k = 0; k < count && !joined; k++) {
                SDL_Rect &above = rects[k];
                if (above.x == x && above.w == w && above.y + above.h == y) {
                    above.h = Uint16(above.h + h);
                    joined = true;
                }
            }
            if (joined)
                continue;
            if (count == mostRects)
                count = -1; // from now on only the one rectangle grows
            if (count < 0)
                continue;
            rects[count++] = {Sint16(x), Sint16(y), Uint16(w), Uint16(h)};
        }
    }
    if (count < 0) {
        rects[0] = all;
        return 1;
    }
    return count;
}

// The whole screen to the display, and into its image where there is one.
void presentWhole(bool locked)
{
    const int bytesPerPixel = screen->format->BytesPerPixel;
    const size_t row = size_t(recorded.w) * size_t(bytesPerPixel), size = row * size_t(recorded.h);
    if (recorded.fits && locked && shownSize != size) {
        free(shownImage);
        shownImage = static_cast<Uint8 *>(malloc(size));
        shownSize = shownImage != nullptr ? size : 0;
    }
    if (recorded.fits && locked && shownImage != nullptr) {
        for (int y = 0; y < recorded.h; y++)
            memcpy(shownImage + y * row, static_cast<const Uint8 *>(screen->pixels) + y * screen->pitch, row);
        wholeOwed = false;
    }
    for (int b = 0; b < tilesDown; b++) {
        painted[b] = handOn[b] = 0;
        shownBlack[b] = black[b];
    }
    anyPainted = false;
    if (locked)
        unlockPixels(screen);
    SDL_Rect whole = {0, 0, Uint16(recorded.w), Uint16(recorded.h)};
    updateRects(screen, 1, &whole);
}

} // namespace

void notePainted(const SDL_Rect &area)
{
    followScreen();
    int x0, x1, y0, y1;
    if (!tilesOf(area, x0, x1, y0, y1))
        return;
    const unsigned stamp = ++stamps;
    const Band tiles = tilesFrom(x0, x1);
    for (int b = y0; b <= y1; b++) {
        stampTiles(x0, x1, b, tiles, stamp);
        noteRows(area, b);
        painted[b] |= tiles;
        black[b] &= ~tiles;
    }
    anyPainted = true;
}

void noteFilled(const SDL_Rect &area, Uint32 colour)
{
    followScreen();
    if (colour != recorded.black) {
        notePainted(area);
        return;
    }
    int x0, x1, y0, y1;
    if (!tilesOf(area, x0, x1, y0, y1))
        return;
    // The tiles the fill covers whole: a tile at the screen's edge ends there.
    const int right = area.x + area.w, bottom = area.y + area.h;
    auto coversAcross = [&](int t) {
        const int from = t * tileWidth, to = from + tileWidth < recorded.w ? from + tileWidth : recorded.w;
        return area.x <= from && right >= to;
    };
    auto coversDown = [&](int b) {
        const int from = b * tileHeight, to = from + tileHeight < recorded.h ? from + tileHeight : recorded.h;
        return area.y <= from && bottom >= to;
    };
    const int c0 = coversAcross(x0) ? x0 : x0 + 1, c1 = coversAcross(x1) ? x1 : x1 - 1;
    const Band tiles = tilesFrom(x0, x1), whole = c0 <= c1 ? tilesFrom(c0, c1) : 0;
    const unsigned stamp = ++stamps;
    for (int b = y0; b <= y1; b++) {
        const Band covered = coversDown(b) ? whole : 0;
        // Black on black changes nothing; anything else is painted.
        const Band changed = tiles & ~black[b];
        if (changed == 0)
            continue;
        stampTiles(x0, x1, b, changed, stamp);
        noteRows(area, b);
        painted[b] |= changed;
        black[b] |= covered;
        anyPainted = true;
    }
}

uint64_t cellsOnBlack(int top, int bottom)
{
    followScreen();
    top = top > 0 ? top : 0;
    bottom = bottom < recorded.h ? bottom : recorded.h;
    if (!recorded.fits || top >= bottom)
        return 0;
    Band tiles = ~Band(0);
    for (int b = top / tileHeight; b <= (bottom - 1) / tileHeight && tiles != 0; b++)
        tiles &= black[b];
    if (tiles == 0)
        return 0;
    // The columns that show, and the tiles they lie on: all of them black
    // (after a clear) is the common case.
    const int shown = (recorded.w - displayOriginX + scaleX - 1) / scaleX;
    const int columns = shown < displayColumns ? shown : displayColumns;
    if (columns <= 0)
        return 0;
    const int end = displayOriginX + columns * scaleX < recorded.w ? displayOriginX + columns * scaleX : recorded.w;
    const Band area = tilesFrom(displayOriginX / tileWidth, (end - 1) / tileWidth);
    const uint64_t all = columns == 64 ? ~uint64_t(0) : (uint64_t(1) << columns) - 1;
    if ((tiles & area) == area)
        return all;
    // Every cell but those that touch a tile not known to be black.
    uint64_t cells = all;
    Band unknown = area & ~tiles;
    for (int first, past; takeRun(unknown, first, past);) {
        const int from = first * tileWidth - displayOriginX;
        const int to = (past * tileWidth < recorded.w ? past * tileWidth : recorded.w) - displayOriginX;
        if (to <= 0)
            continue;
        const int c0 = from > 0 ? from / scaleX : 0;
        const int c1 = (to - 1) / scaleX < columns - 1 ? (to - 1) / scaleX : columns - 1;
        if (c0 <= c1)
            cells &= ~((c1 - c0 == 63 ? ~uint64_t(0) : (uint64_t(1) << (c1 - c0 + 1)) - 1) << c0);
    }
    return cells;
}

unsigned paintingStamp() { return stamps; }

bool screenPaintedSince(unsigned stamp)
{
    followScreen();
    for (unsigned latest : bandStamp)
        if (int(latest - stamp) > 0)
            return true;
    return false;
}

bool paintedSince(const SDL_Rect &area, unsigned stamp)
{
    followScreen();
    int x0, x1, y0, y1;
    if (!tilesOf(area, x0, x1, y0, y1))
        return false;
    for (int b = y0; b <= y1; b++) {
        if (int(bandStamp[b] - stamp) <= 0)
            continue;
        for (int t = x0; t <= x1; t++)
            if (int(tileStamp[b][t] - stamp) > 0)
                return true;
    }
    return false;
}

void fillUnknownBlack(const SDL_Rect *keep)
{
    followScreen();
    if (!recorded.fits) {
        fillArea(screen, nullptr, recorded.black);
        return;
    }
    Band unknown[tilesDown];
    for (int b = 0; b < tilesDown; b++)
        unknown[b] = ~black[b] & tilesFrom(0, tilesAcross - 1);
    SDL_Rect rects[mostRects];
    const int count = rectanglesOf(unknown, rects);
    for (int k = 0; k < count; k++) {
        SDL_Rect &r = rects[k];
        const SDL_Rect cut = keep != nullptr ? intersection(r, *keep) : SDL_Rect{0, 0, 0, 0};
        if (emptyRect(cut)) {
            fillArea(screen, &r, recorded.black);
            continue;
        }
        // Around the kept rectangle: the bands above and below it, and the
        // parts beside it.
        const int right = r.x + r.w, bottom = r.y + r.h, cutRight = cut.x + cut.w, cutBottom = cut.y + cut.h;
        SDL_Rect parts[4] = {{r.x, r.y, r.w, Uint16(cut.y - r.y)},
                             {r.x, Sint16(cutBottom), r.w, Uint16(bottom - cutBottom)},
                             {r.x, cut.y, Uint16(cut.x - r.x), cut.h},
                             {Sint16(cutRight), cut.y, Uint16(right - cutRight), cut.h}};
        for (SDL_Rect &part : parts)
            if (!emptyRect(part))
                fillArea(screen, &part, recorded.black);
    }
}

void presentScreen()
{
    settleDisplay();
    followScreen();
    if (!anyPainted && !wholeOwed)
        return;
    const bool locked = lockPixels(screen, screen->format->BytesPerPixel);
    if (wholeOwed || !recorded.fits || !locked) {
        presentWhole(locked);
        return;
    }
    Band differs[tilesDown];
    for (int b = 0; b < tilesDown; b++) {
        differs[b] = 0;
        const Band tiles = painted[b];
        if (tiles == 0)
            continue;
        // Black on both sides needs no look; the others go by runs.
        Band look = tiles & ~(black[b] & shownBlack[b]) & tilesFrom(0, tilesAcross - 1);
        for (int first, end; takeRun(look, first, end);)
            differs[b] |= takeTiles(first, end - 1, b);
        differs[b] |= handOn[b];
        painted[b] = handOn[b] = 0;
        shownBlack[b] = (shownBlack[b] & ~tiles) | (black[b] & tiles);
    }
    anyPainted = false;
    unlockPixels(screen);
    SDL_Rect rects[mostRects];
    const int count = rectanglesOf(differs, rects);
    if (count > 0)
        updateRects(screen, count, rects);
}

void presentWholeScreen() { wholeOwed = true; }

void screenPolled()
{
    if (!anyPainted)
        return;
    for (int b = 0; b < tilesDown; b++)
        handOn[b] |= painted[b];
}

void screenModeSet() { recorded.surface = nullptr; }

void releaseScreenImage()
{
    free(shownImage);
    shownImage = nullptr;
    shownSize = 0;
    recorded.surface = nullptr;
}

unsigned screenEpoch()
{
    followScreen();
    return epoch;
}

MenuShown menuShown;

namespace {
char menuPage[menuShownLines][menuShownEntry];
} // namespace

// Four bytes at a time up to the word that holds an entry's NUL, as an
// entry may start anywhere within a word.
bool menuPageShows(const char *entries, int first, int count, bool note)
{
    const int lines = count - first < menuShownLines ? count - first : menuShownLines;
    if (lines <= 0)
        return true;
    const char *entry = entries + size_t(first) * menuShownEntry;
    for (int k = 0; k < lines; k++, entry += menuShownEntry) {
        char *kept = menuPage[k];
        int at = 0;
        for (; at + 4 <= menuShownEntry; at += 4) {
            uint32_t a, b;
            memcpy(&a, entry + at, 4);
            memcpy(&b, kept + at, 4);
            if (note)
                memcpy(kept + at, &a, 4);
            else if (a != b)
                return false;
            if (((a - 0x01010101u) & ~a & 0x80808080u) != 0)
                break;
        }
        for (; at + 4 > menuShownEntry && at < menuShownEntry; at++) {
            if (!note && kept[at] != entry[at])
                return false;
            kept[at] = entry[at];
        }
    }
    return true;
}

ScreenHistory screenHistory = {};
uint16_t shownCells[displayCells];
uint64_t touched[displayRows];
unsigned shownOn = 0;
uint64_t underPanel[displayRows];
uint64_t owed[displayRows];
bool anyOwed = false;
PanelShown panelShown = {};

bool screenClean()
{
    const ScreenHistory &h = screenHistory;
    return h.clean && h.epoch == screenEpoch();
}
