// The screen: the 64x32 display buffer with sprite drawing and its
// presentation, text drawing, and the debugger panel.
#pragma once

#include <SDL.h>
#include <SDL_ttf.h>
#include <cstdint>

constexpr int displayColumns = 64;
constexpr int displayRows = 32;
constexpr int displayCells = displayColumns * displayRows;
constexpr int displayOriginX = 40; // screen position of the top-left cell
constexpr int displayOriginY = 40;
constexpr int screenWidth = 400;
constexpr int screenHeight = 240;
constexpr int startScale = 5; // the cell scale every run starts with
// The largest cell scale: from it on, cell (0, 0) alone covers the display
// area to the right and the bottom edge of the screen, so a larger scale
// could not change anything on it.
constexpr int largestScale = screenWidth - displayOriginX > screenHeight - displayOriginY
                                 ? screenWidth - displayOriginX
                                 : screenHeight - displayOriginY;

extern SDL_Surface *screen;     // the 400x240x16 video surface; set by start-up
extern TTF_Font *font;          // "font.ttf" at 10 points; opened by start-up
extern SDL_Surface *background; // "velmora.bmp" in the screen's format; may be null
extern int scaleX;              // screen pixels per display cell, across
extern int scaleY;              // and down; both change together, 1 to largestScale

// Cells 0 or 1, column c row r at c + r*64. Written through clearDisplay and
// opDraw, which note the rows they change for the next pass.
extern uint16_t display[displayCells];
extern SDL_Color textColor;            // white, for every text line
extern SDL_Surface *textSurface;       // the line being drawn; null between lines
// How many text lines drawText and the debugger panel have drawn since the
// start (a line counts whether or not any of it shows): for measuring the
// program from outside, as the board benchmark's sampler does.
extern unsigned long long textLinesDrawn;

// Fills the whole screen with black; no state changes.
void clearScreen();

// The menu's backdrop: clearScreen, then `background` blitted at (0, 0).
// Where that blit provably writes every pixel of the screen itself (an
// opaque whole-screen surface in the screen's format, nothing clipped away)
// the clear is left out, and on a 16-bit screen the rows are copied here.
void drawBackground();

// What drawBackground leaves within area (clipped to the clip rectangle),
// drawn there alone.
void drawBackgroundIn(const SDL_Rect &area);

// DXYN: XORs a sprite into the display buffer, VF = collision, then the
// presentation pass.
void opDraw();

// Sets every display cell to 0 (the reset and 00E0); paints nothing.
void clearDisplay();

// The presentation pass: by the next present the display area shows every
// cell at the current scale. Only the cells whose pixels would change are
// painted; those under the debugger panel's lines that keep their value are
// left to the panel, which draws the same lines over them, and are painted
// by whatever else draws first, or by the present.
void presentDisplay();

// Where something other than clearDisplay and opDraw wrote `display` (a
// test), the next pass looks at every cell.
void displayWrittenElsewhere();

// Hands SDL the parts of the screen whose pixels may differ from what the
// display shows: nothing when nothing was painted since the last present,
// the whole screen at the first present on a new video mode or after
// presentWholeScreen.
void presentScreen();

// The display may no longer hold the last picture (it was exposed, or the
// program's console came back): the next present hands on the whole screen.
void presentWholeScreen();

// The video mode was set: whatever `screen` is now, it is a new surface.
void screenModeSet();

// Frees the present's image of what the display shows; at shutdown.
void releaseScreenImage();

// Counts the screens drawn on: it changes with a new video mode or surface,
// and whatever was known of the screen before then is not of this one.
unsigned screenEpoch();

// The events have been polled: SDL's X11 driver repaints an exposed window
// from the surface as it is while it polls, so what was painted up to now
// goes to the display at the next present even where it is painted back
// to what the display showed before.
void screenPolled();

// How the present hands rectangles to SDL: SDL_UpdateRects unless a test
// hands in another.
extern void (*updateRects)(SDL_Surface *target, int count, SDL_Rect *rects);

// Rectangle arithmetic, in int so that nothing wraps at 16 bits.
inline bool emptyRect(const SDL_Rect &r) { return r.w == 0 || r.h == 0; }
inline bool sameRect(const SDL_Rect &a, const SDL_Rect &b)
{
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}
// Whether a and b share a pixel.
inline bool overlap(const SDL_Rect &a, const SDL_Rect &b)
{
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}
// The pixels a and b share, as SDL clips: empty (w and h 0, at the corner
// the two would share) when none.
inline SDL_Rect intersection(const SDL_Rect &a, const SDL_Rect &b)
{
    const int left = a.x > b.x ? a.x : b.x, top = a.y > b.y ? a.y : b.y;
    const int right = a.x + a.w < b.x + b.w ? a.x + a.w : b.x + b.w;
    const int bottom = a.y + a.h < b.y + b.h ? a.y + a.h : b.y + b.h;
    return {Sint16(left), Sint16(top), Uint16(right > left ? right - left : 0), Uint16(bottom > top ? bottom - top : 0)};
}
// The smallest rectangle holding both; an empty one adds nothing.
inline SDL_Rect boundingBox(const SDL_Rect &a, const SDL_Rect &b)
{
    if (emptyRect(a))
        return b;
    if (emptyRect(b))
        return a;
    const int left = a.x < b.x ? a.x : b.x, top = a.y < b.y ? a.y : b.y;
    const int right = a.x + a.w > b.x + b.w ? a.x + a.w : b.x + b.w;
    const int bottom = a.y + a.h > b.y + b.h ? a.y + a.h : b.y + b.h;
    return {Sint16(left), Sint16(top), Uint16(right - left), Uint16(bottom - top)};
}

// Draws one white Latin-1 line at (x, y). style: 0 underlined, 1 plain,
// 2 bold, 3 bold underlined, other values keep the font's style. Returns
// the blit's rectangle as SDL leaves it, clipped (empty when nothing shows).
SDL_Rect drawText(const char *text, int x, int y, int style, int blended);

// The formatting of the panel's and the menu's lines into `buf`, byte for
// byte what snprintf writes for "%0*X" (upper-case hexadecimal, zero-padded
// to at least `digits`), "%d" and "%s", at a small part of its cost. Each
// writes at `at` and returns where it ends, without a terminating NUL.
char *putHex(char *at, unsigned value, int digits);
char *putDecimal(char *at, int value);
char *putText(char *at, const char *text);

// Frees the glyphs drawText has measured; at shutdown.
void releaseTextCache();

// Counts the fonts text has been drawn in: it changes when `font` or
// anything that changes how it renders (its outline, hinting or kerning)
// changes, and the glyphs measured before are dropped then. Lines kept on
// the screen from before were drawn in another font.
unsigned fontEpoch();

// The stamp of the latest painting on the screen; whether anything has been
// painted on it after a stamp taken before. Every drawing through the calls
// here counts, but for one that leaves every pixel as it was; something that
// drew on `screen` with SDL directly calls screenDrawnElsewhere.
unsigned paintingStamp();
bool screenPaintedSince(unsigned stamp);
void screenDrawnElsewhere();

// What the ROM menu's places show, as the record notes it: on which screen,
// over which backdrop, in which font and clip rectangle, with which stamp
// after the menu drew, and where its header, page lines and marker went
// (the blits' rectangles). The menu asks it before drawing and notes here
// what it drew; while all of it stays and nothing else painted since, the
// screen still shows it.
constexpr int menuShownLines = 12, menuShownEntry = 255;
struct MenuShown {
    int count = -1, first = 0, cursor = 0;
    const char *entries = nullptr;
    unsigned screen = 0; // screenEpoch
    const SDL_Surface *background = nullptr;
    unsigned font = 0; // fontEpoch
    SDL_Rect clip = {0, 0, 0, 0};
    unsigned stamp = 0; // paintingStamp after the menu drew
    SDL_Rect header = {0, 0, 0, 0}, lines[menuShownLines] = {}, marker = {0, 0, 0, 0};
};
extern MenuShown menuShown;
// Whether the page's lines show the entries from `first` on (as many as the
// page holds, up to `count`) of a catalogue of entries of menuShownEntry
// bytes at `entries`, one after another (a difference after an entry's NUL
// counts as one); with `note`, the note that they show them now instead.
bool menuPageShows(const char *entries, int first, int count, bool note = false);

// The debugger panel in the lower part of the screen.
void drawDebugger();
void clearDebugger();
