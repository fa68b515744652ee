// The screen drawn literally, as the tests' reference: a fill per display
// cell, a rendered and blitted line per text, the whole clears, onto a
// surface of its own. The program may draw less; at every presentation its
// screen must hold exactly the pixels this drawing leaves.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

class LiteralScreen {
public:
    // A surface in the format of `screen`, with the same clip rectangle
    // whenever it draws.
    LiteralScreen();
    ~LiteralScreen();
    LiteralScreen(const LiteralScreen &) = delete;
    LiteralScreen &operator=(const LiteralScreen &) = delete;

    SDL_Surface *surface() const { return target; }

    // Black everywhere (within the clip rectangle).
    void clearScreen();
    // Every display cell filled at the current scale.
    void presentDisplay();
    // The font style set, the line rendered, blitted at (x, y) and freed.
    void drawText(const char *text, int x, int y, int style, int blended);
    // clearScreen, the background blitted at (0, 0), the header, the page
    // and the marker, or the notice of an empty catalogue.
    void drawRomMenu();
    // The panel's clear: every line it drew filled black, then, while the
    // screen shows the display, every display cell that the lines' bounding
    // box touches filled again.
    void clearDebugger();
    // clearDebugger, then the 22 lines.
    void drawDebugger();
    // The menu's backdrop alone: clearScreen and the background blit.
    void drawBackground();

    // Copies the clip rectangle of `screen`.
    void followClip();

private:
    void panelLine(const char *text, int x, int y, int style);

    SDL_Surface *target;
    bool displayShown = false;
    SDL_Rect drawn[22];
    int drawnCount = 0;
    SDL_Rect lastRect = {0, 0, 0, 0};
};

// The literal pieces, onto any surface in the format of `screen`: a fill per
// display cell of the inclusive ranges, and one rendered and blitted line
// (the blit's rectangle returned).
void literalCells(SDL_Surface *target, int firstColumn, int lastColumn, int firstRow, int lastRow);
SDL_Rect literalText(SDL_Surface *target, const char *text, int x, int y, int style, int blended);

// Whether two surfaces of one format hold the same pixels; else how many
// differ and where the first is.
::testing::AssertionResult samePixels(SDL_Surface *a, SDL_Surface *b);
