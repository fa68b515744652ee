// Internal to the screen: the record's note of what the passes painted, and
// with what, as far as the pass, the debugger panel and the other drawings
// need to know it to draw only what changed; where on the screen each
// drawing painted is in record.h. The record (record.cpp) holds it.
#pragma once

#include <SDL.h>
#include <cstdint>

#include "screen/screen.h"

struct ScreenHistory {
    unsigned clears; // clears of the whole screen
    // True while, since the last whole-screen clear, nothing but passes at
    // one scale and clip rectangle, and the debugger panel, drew: every
    // pixel is then black, or inside the last pass's area a display cell as
    // that pass painted it (or as the panel's clear painted it again), but
    // for the panel's lines.
    bool clean;
    // A pass since the last clear or menu backdrop: the screen shows the
    // display buffer, under whatever was drawn since.
    bool displayShown;
    // The last pass's scale, clip rectangle and area (the display area cut
    // to that clip rectangle).
    int scaleX, scaleY;
    SDL_Rect clip, area;
    // The screen the last whole-screen clear cleared (its screenEpoch).
    unsigned epoch;
};
extern ScreenHistory screenHistory;

// What the screen's display area holds since the last pass: that pass's
// cells, but for the cells that other drawings touched since, a bit per
// column. The screen it was painted on: a new video mode is another.
extern uint16_t shownCells[displayCells];
extern uint64_t touched[displayRows];
extern unsigned shownOn; // screenEpoch
// The cells under the debugger panel's lines, and those of them that the
// passes since the panel drew last left as they were although a pass
// paints over text: their cell is unchanged, and the panel draws the same
// line over it again or clears it, so the screen shows what a pass and the
// panel would have shown. Anything else drawn first paints them.
extern uint64_t underPanel[displayRows];
extern uint64_t owed[displayRows];
extern bool anyOwed;

// The debugger panel's lines as last drawn, and the screen they were drawn
// on: the panel asks them before drawing and notes here what it drew.
constexpr int panelLines = 6 + 16;
struct PanelLine {
    char text[24];
    long shows = -1; // the value the text shows (see lineValue); none yet
    int x, y, style;
    SDL_Rect drawn; // the blit's rectangle; empty when nothing showed
    SDL_Rect lit;   // the box of the pixels it lit, within drawn
};
struct PanelShown {
    PanelLine lines[panelLines];
    bool onScreen;  // drawn, and not cleared since
    unsigned epoch; // screenEpoch
    unsigned font;  // fontEpoch
    SDL_Rect clip;
    unsigned clears; // of the screen's history when drawn
    unsigned stamp;  // paintingStamp after the panel drew
};
extern PanelShown panelShown;

// screenHistory.clean, for the screen of now.
bool screenClean();

// Whether cells painted now lie where the last pass painted its own: the
// same scale and clip rectangle.
inline bool asLastPass()
{
    const ScreenHistory &h = screenHistory;
    return h.scaleX == scaleX && h.scaleY == scaleY && sameRect(h.clip, screen->clip_rect);
}

// Notes a drawing other than a clear or a pass; the panel's own drawings
// leave the screen clean, every other one ends that.
inline void noteDrawing(bool panel)
{
    screenHistory.clean = screenHistory.clean && panel;
}

// Notes text or a fill drawn in `area` (a blit's or a fill's rectangle):
// the next pass paints the display cells under it again, but for those
// under the panel's own lines that keep their value (see settleDisplay).
void noteTextOver(const SDL_Rect &area, bool panelLine = false);

// Whether the cells of the inclusive ranges hold what the last pass
// painted of them (always so while the display is not shown); and the
// note that they were painted whole at the last pass's scale and clip
// rectangle from what they hold now.
bool cellsAsPainted(int firstColumn, int lastColumn, int firstRow, int lastRow);
// Whether all of them do.
bool displayAsPainted();
void cellsPainted(int firstColumn, int lastColumn, int firstRow, int lastRow);

// Paints the display cells that passes left under the panel's lines, as
// those passes would have: every drawing but the panel's and the passes
// calls it first, and so does the present.
void settleDisplay();

// Whether, since the last whole-screen clear, nothing but the debugger
// panel painted on the screen: every pixel is then black but for the
// panel's lines, and the dark cells of a pass change nothing but what the
// panel draws again (see settleDisplay). The panel calls panelOverBlack
// after drawing its lines in that state, to keep it.
bool blackButPanel();
void panelOverBlack();

// Where the debugger panel's lines are its text over black and dark cells
// alone, the rectangle holding them, which a whole-screen clear may leave
// for the panel to draw the same lines over: the clear then calls
// panelKeptByClear, and the first drawing other than the panel's (a pass,
// the present) fills that rectangle as the clear would have.
bool panelKeptOverClear(SDL_Rect &box);
void panelKeptByClear();
// Whether the display cells under area, as the screen shows them, are all
// dark (so while the display is not shown).
bool cellsShownDark(const SDL_Rect &area);

// The panel drew all its lines, or cleared them (cleared true), over the
// cells under them: nothing is owed there any more.
void panelDrawn(bool cleared);

// Paints the display cells that touch the inclusive column and row ranges
// from `display`, at the current scale, clipped to the screen's clip
// rectangle and to *within when it is given: the pixels of one SDL_FillRect
// per cell.
void paintCells(int firstColumn, int lastColumn, int firstRow, int lastRow, const SDL_Rect *within = nullptr);

// Whether any display cell of the inclusive ranges is on.
bool anyCellOn(int firstColumn, int lastColumn, int firstRow, int lastRow);

// The display cells a span of screen pixels [from, to) touches along one
// axis of `cells` cells of `scale` pixels; false when it touches none.
bool cellSpan(int from, int to, int scale, int cells, int &first, int &last);
