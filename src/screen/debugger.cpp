// The debugger panel: machine registers as text in the lower part of the screen.
#include <algorithm>

#include "machine/machine.h"
#include "screen/cells.h"
#include "screen/screen.h"

namespace {

constexpr int panelLines = 6 + 16;

// Where the panel's text went since the last clear: clearing exactly these
// rectangles removes every glyph and nothing else.
SDL_Rect drawnRects[panelLines];
int drawnCount = 0;

void drawPanelLine(const char *text, int x, int y, int style)
{
    rect.w = 0;
    rect.h = 0;
    drawText(text, x, y, style, 0);
    if (rect.w > 0 && rect.h > 0 && drawnCount < panelLines)
        drawnRects[drawnCount++] = rect;
}

// The first and last display cell along one axis that a span of screen
// pixels [from, to) touches; false when it touches none.
bool cellSpan(int from, int to, int scale, int cells, int &first, int &last)
{
    int origin = displayOriginX; // both axes start at 40
    if (to <= origin || from >= origin + cells * scale)
        return false;
    first = std::max(0, (from - origin) / scale);
    last = std::min(cells - 1, (to - 1 - origin) / scale);
    return first <= last;
}

// Puts back the display cells that lay under the cleared text, when the
// screen was showing the display buffer.
void repaintUnder(int left, int top, int right, int bottom)
{
    int c0, c1, r0, r1;
    if (cellSpan(left, right, scaleX, displayColumns, c0, c1) &&
        cellSpan(top, bottom, scaleY, displayRows, r0, r1))
        repaintCells(c0, c1, r0, r1);
}

// buf := prefix and value in upper-case hexadecimal, zero-padded to digits.
void formatHexLine(const char *prefix, unsigned value, int digits)
{
    *putHex(putText(buf, prefix), value, digits) = '\0';
}

} // namespace

void clearDebugger()
{
    if (drawnCount == 0)
        return;
    Uint32 black = SDL_MapRGB(screen->format, 0, 0, 0);
    int left = screenWidth, top = screenHeight, right = 0, bottom = 0;
    for (int k = 0; k < drawnCount; k++) {
        rect = drawnRects[k];
        left = std::min(left, int(rect.x));
        top = std::min(top, int(rect.y));
        right = std::max(right, rect.x + rect.w);
        bottom = std::max(bottom, rect.y + rect.h);
        fillArea(screen, &rect, black);
    }
    drawnCount = 0;
    if (displayShown)
        repaintUnder(left, top, right, bottom);
}

void drawDebugger()
{
    clearDebugger();
    int dbgX = 90;
    int dbgRow = 0;

    drawPanelLine("Debugger:", 0, 170, 0);
    formatHexLine("OpCode: 0x", OpCode, 4);
    drawPanelLine(buf, 0, 184, 1);
    formatHexLine("PC: 0x", PC, 3);
    drawPanelLine(buf, 0, 196, 1);
    formatHexLine("I: 0x", I, 3);
    drawPanelLine(buf, 0, 206, 1);
    // With all sixteen slots in use there is no slot at the stack pointer.
    if (SP >= 0 && SP < stackSlots)
        formatHexLine("Stack: 0x", Stack[SP], 3);
    else
        *putText(buf, "Stack: ---") = '\0';
    drawPanelLine(buf, 0, 216, 1);
    formatHexLine("DTimer: ", DTimer, 0);
    drawPanelLine(buf, 0, 226, 1);

    for (int k = 0; k < 16; k++) {
        char *label = putDecimal(putText(buf, "V["), k + 1);
        *putDecimal(putText(label, "]="), V[k]) = '\0';
        drawPanelLine(buf, dbgX, 180 + dbgRow, 1);
        dbgX += 56;
        if (dbgX >= 260) {
            dbgX = 90;
            dbgRow += 12;
        }
    }
}
