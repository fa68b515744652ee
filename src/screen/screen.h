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

extern uint16_t display[displayCells]; // cells 0 or 1, column c row r at c + r*64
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

// DXYN: XORs a sprite into the display buffer, VF = collision, then repaints
// all 2048 cells.
void opDraw();

// Paints every display cell at the current scale.
void presentDisplay();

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

// How many times anything has been drawn on the screen through the calls
// here: a drawing that finds the count as it left it finds the screen as it
// left it, unless something drew on `screen` with SDL directly, which then
// calls screenDrawnElsewhere.
unsigned screenDrawings();
void screenDrawnElsewhere();

// The debugger panel in the lower part of the screen.
void drawDebugger();
void clearDebugger();
