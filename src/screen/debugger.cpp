// The debugger panel: machine registers as text in the lower part of the screen.
#include <algorithm>
#include <cstring>

#include "machine/machine.h"
#include "screen/history.h"
#include "screen/pixels.h"
#include "screen/record.h"
#include "screen/screen.h"
#include "screen/text.h"

namespace {

// The label column, then the register grid (x, y of V0; four cells a row).
struct LabelLine {
    int y, style;
};
const LabelLine labelTBL[6] = {{170, 0}, {184, 1}, {196, 1}, {206, 1}, {216, 1}, {226, 1}};
constexpr int labelX = 0;
constexpr int gridX = 90, gridY = 180, cellStep = 56, gridEnd = 260, rowStep = 12;
// The registers' labels count from one.
const char *const registerTBL[16] = {"V[1]=",  "V[2]=",  "V[3]=",  "V[4]=",  "V[5]=",  "V[6]=",
                                     "V[7]=",  "V[8]=",  "V[9]=",  "V[10]=", "V[11]=", "V[12]=",
                                     "V[13]=", "V[14]=", "V[15]=", "V[16]="};
static_assert(panelLines == sizeof labelTBL / sizeof labelTBL[0] + sizeof registerTBL / sizeof registerTBL[0],
              "a line for each label and each register");

// Whether what lies under the lines is known: the screen clean, in the clip
// rectangle they were drawn in, and the display, where shown, painted at
// the scale and clip rectangle of now. Black then lies under them, or
// inside the last pass's area the cells, which the panel's clear leaves
// as they are.
bool underKnown()
{
    const ScreenHistory &h = screenHistory;
    const SDL_Rect &clip = screen->clip_rect;
    return screenClean() && panelShown.epoch == screenEpoch() && sameRect(panelShown.clip, clip) &&
           (!h.displayShown || asLastPass());
}

// The panel's clear of the lines' rectangles: black, and the display cells
// under them that are on where the screen shows the display (the dark ones
// are the black just filled). Cells painted at another
// scale or clip rectangle than the last pass's, and the black around them,
// are not that pass's: the next pass paints them again.
void clearUnder(const SDL_Rect &area)
{
    SDL_Rect fill = area;
    fillArea(screen, &fill, SDL_MapRGB(screen->format, 0, 0, 0));
    int c0, c1, r0, r1;
    if (screenHistory.displayShown && cellSpan(area.x, area.x + area.w, scaleX, displayColumns, c0, c1) &&
        cellSpan(area.y, area.y + area.h, scaleY, displayRows, r0, r1) && anyCellOn(c0, c1, r0, r1))
        paintCells(c0, c1, r0, r1, &area);
    if (!asLastPass())
        noteTextOver(area);
}

// The smallest rectangle holding every line drawn.
SDL_Rect linesBox()
{
    SDL_Rect box = {0, 0, 0, 0};
    for (const PanelLine &line : panelShown.lines)
        box = boundingBox(box, line.drawn);
    return box;
}

// The clear whatever the screen holds: every line's rectangle black, then
// the display cells under all of them, where the screen shows the display.
void clearAll()
{
    // Under another clip rectangle than the lines' own, some of them may
    // stay, and cells at another scale or clip rectangle than the last
    // pass's are not what that pass painted: the screen is not clean then.
    if (!sameRect(panelShown.clip, screen->clip_rect) || (screenHistory.displayShown && !asLastPass()))
        noteDrawing(false);
    SDL_Rect box = linesBox();
    for (const PanelLine &line : panelShown.lines) {
        SDL_Rect fill = line.drawn;
        if (!emptyRect(fill))
            fillArea(screen, &fill, SDL_MapRGB(screen->format, 0, 0, 0));
    }
    int c0, c1, r0, r1;
    if (!emptyRect(box) && screenHistory.displayShown &&
        cellSpan(box.x, box.x + box.w, scaleX, displayColumns, c0, c1) &&
        cellSpan(box.y, box.y + box.h, scaleY, displayRows, r0, r1)) {
        paintCells(c0, c1, r0, r1);
        if (asLastPass())
            cellsPainted(c0, c1, r0, r1);
        // Whole cells: they reach beyond the lines.
        const int right = std::min(int(screenWidth), displayOriginX + (c1 + 1) * scaleX);
        const int bottom = std::min(int(screenHeight), displayOriginY + (r1 + 1) * scaleY);
        const int left = displayOriginX + c0 * scaleX, top = displayOriginY + r0 * scaleY;
        box = boundingBox(box, {Sint16(left), Sint16(top), Uint16(right - left), Uint16(bottom - top)});
    }
    if (!emptyRect(box) && !asLastPass())
        noteTextOver(box);
}

// Whether the display cells that the lines' bounding box touches hold what
// the last pass painted: where they do not (the buffer changed since), the
// panel's clear paints all of them.
bool linesOverPaintedCells()
{
    if (displayAsPainted())
        return true;
    const SDL_Rect box = linesBox();
    int c0, c1, r0, r1;
    return emptyRect(box) || !cellSpan(box.x, box.x + box.w, scaleX, displayColumns, c0, c1) ||
           !cellSpan(box.y, box.y + box.h, scaleY, displayRows, r0, r1) || cellsAsPainted(c0, c1, r0, r1);
}

void forget()
{
    panelShown.onScreen = false;
    for (PanelLine &line : panelShown.lines)
        line.drawn = line.lit = {0, 0, 0, 0};
}

// The value line k shows of the machine's state: its text is a function of
// it alone.
long lineValue(int k)
{
    switch (k) {
    case 0:
        return 0;
    case 1:
        return OpCode;
    case 2:
        return PC;
    case 3:
        return I;
    case 4:
        return SP >= 0 && SP < stackSlots ? long(Stack[SP]) : 0x10000L;
    case 5:
        return DTimer;
    default:
        return V[k - 6];
    }
}

// The text of line k from the machine's state, into text.
void formatLine(int k, char *text)
{
    char *at = text;
    switch (k) {
    case 0:
        at = putText(at, "Debugger:");
        break;
    case 1:
        at = putHex(putText(at, "OpCode: 0x"), OpCode, 4);
        break;
    case 2:
        at = putHex(putText(at, "PC: 0x"), PC, 3);
        break;
    case 3:
        at = putHex(putText(at, "I: 0x"), I, 3);
        break;
    case 4:
        // With all sixteen slots in use there is no slot at the stack pointer.
        at = SP >= 0 && SP < stackSlots ? putHex(putText(at, "Stack: 0x"), Stack[SP], 3) : putText(at, "Stack: ---");
        break;
    case 5:
        at = putHex(putText(at, "DTimer: "), DTimer, 0);
        break;
    default:
        at = putDecimal(putText(at, registerTBL[k - 6]), V[k - 6]);
    }
    *at = '\0';
}

// Where each line goes: the labels down the left, the registers in rows
// of the grid. The places never change, so they are set once.
void placeLines()
{
    static bool placed = false;
    if (placed)
        return;
    placed = true;
    int dbgX = gridX, dbgRow = 0;
    for (int k = 0; k < panelLines; k++) {
        PanelLine &line = panelShown.lines[k];
        if (k < 6) {
            line.x = labelX;
            line.y = labelTBL[k].y;
            line.style = labelTBL[k].style;
        } else {
            line.x = dbgX;
            line.y = gridY + dbgRow;
            line.style = 1;
            dbgX += cellStep;
            if (dbgX >= gridEnd) {
                dbgX = gridX;
                dbgRow += rowStep;
            }
        }
    }
}

// Lines drawn on another screen (before a new video mode) are not on this one.
void forgetOtherScreens()
{
    if (panelShown.epoch != screenEpoch())
        forget();
}

} // namespace

bool panelKeptOverClear(SDL_Rect &box)
{
    if (!panelShown.onScreen || panelShown.epoch != screenEpoch() || panelShown.font != fontEpoch() ||
        panelShown.clears != screenHistory.clears || !underKnown())
        return false;
    box = linesBox();
    return !emptyRect(box) && !paintedSince(box, panelShown.stamp) && cellsShownDark(box);
}

void panelKeptByClear()
{
    panelShown.clears = screenHistory.clears;
    panelShown.stamp = paintingStamp();
}

void clearDebugger()
{
    if (!panelShown.onScreen)
        return;
    forgetOtherScreens();
    if (!panelShown.onScreen)
        return;
    noteDrawing(true);
    // After a whole-screen clear nothing of the lines is left.
    if (!underKnown() || !linesOverPaintedCells()) {
        settleDisplay();
        clearAll();
    } else if (panelShown.clears == screenHistory.clears) {
        for (const PanelLine &line : panelShown.lines)
            if (!emptyRect(line.lit))
                clearUnder(line.lit);
    }
    forget();
    panelDrawn(true);
}

void drawDebugger()
{
    // A line is drawn again where its text changed, where the clear of
    // another's touched it, where anything painted under it since the panel
    // was drawn (a pass's cells), and where what lies under it is not known.
    forgetOtherScreens();
    const bool overBlack = blackButPanel();
    const bool known = panelShown.onScreen && underKnown() && panelShown.font == fontEpoch() && linesOverPaintedCells();
    const bool cleared = !known || panelShown.clears != screenHistory.clears;
    if (panelShown.onScreen && !known) {
        settleDisplay();
        clearAll();
    }
    noteDrawing(true);
    bool redraw[panelLines], changed[panelLines];
    const bool paintedAfter = paintingStamp() != panelShown.stamp;
    placeLines();
    for (int k = 0; k < panelLines; k++) {
        PanelLine &line = panelShown.lines[k];
        // Only a value other than the one shown makes another text.
        const long value = lineValue(k);
        changed[k] = false;
        if (value != line.shows) {
            char text[sizeof line.text];
            formatLine(k, text);
            changed[k] = strcmp(line.text, text) != 0;
            if (changed[k])
                strcpy(line.text, text);
            line.shows = value;
        }
        redraw[k] = cleared || changed[k] || (paintedAfter && paintedSince(line.lit, panelShown.stamp));
    }
    SDL_Rect cut[panelLines];
    int cuts = 0;
    for (int k = 0; k < panelLines && !cleared; k++) {
        const PanelLine &line = panelShown.lines[k];
        if (changed[k] && !emptyRect(line.lit)) {
            clearUnder(line.lit);
            cut[cuts++] = line.lit;
        }
    }
    for (int k = 0; k < panelLines; k++) {
        PanelLine &line = panelShown.lines[k];
        for (int n = 0; n < cuts && !redraw[k]; n++)
            redraw[k] = overlap(line.lit, cut[n]);
        if (redraw[k])
            line.drawn = drawLine(line.text, line.x, line.y, line.style, 0, true, &line.lit);
    }
    // As after drawing every line: the font in the last one's style.
    if (TTF_GetFontStyle(font) != TTF_STYLE_NORMAL)
        TTF_SetFontStyle(font, TTF_STYLE_NORMAL);
    panelShown.onScreen = true;
    panelShown.epoch = screenEpoch();
    panelShown.font = fontEpoch();
    panelShown.clip = screen->clip_rect;
    panelShown.clears = screenHistory.clears;
    panelShown.stamp = paintingStamp();
    panelDrawn(false);
    if (overBlack)
        panelOverBlack();
}
