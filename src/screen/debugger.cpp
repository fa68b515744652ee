// The debugger panel: machine registers as text in the lower part of the screen.
#include <algorithm>

#include "machine/machine.h"
#include "screen/cells.h"
#include "screen/pieces.h"
#include "screen/screen.h"

namespace {

constexpr int panelLines = 6 + 16;

// Where the panel's text went since the last clear: clearing exactly these
// rectangles removes every glyph and nothing else.
SDL_Rect drawnRects[panelLines];
int drawnCount = 0;
// The presentation passes there had been when that text was drawn.
unsigned drawnAfterPasses = 0;
// How many of its lines went into the text record whole, the screen's
// drawings after it, and the clip rectangle it was drawn in.
int drawnRecorded = -1;
unsigned drawnDrawings = 0;
SDL_Rect drawnClip = {0, 0, 0, 0};

void drawPanelLine(const char *text, int x, int y, int style)
{
    rect.w = 0;
    rect.h = 0;
    drawText(text, x, y, style, 0);
    if (rect.w > 0 && rect.h > 0 && drawnCount < panelLines)
        drawnRects[drawnCount++] = rect;
    drawnAfterPasses = lastPresentation.passes;
}

// Whether the last presentation painted the cells at the scale and in the
// clip rectangle of now: those the repair paints.
bool presentedAsNow()
{
    const Presentation &p = lastPresentation;
    return p.scaleX == scaleX && p.scaleY == scaleY && sameRect(p.clip, screen->clip_rect);
}

// Whether a presentation pass has painted the display area over the text
// since it was drawn, at the scale and clip rectangle of now, with the
// screen showing it still: the text's pixels inside that area are then the
// cells as the repair would paint them.
bool textPaintedOver()
{
    return !plainDrawing && displayShown && lastPresentation.passes != drawnAfterPasses && presentedAsNow();
}

// Whether the text is all in the record and alone on a clean screen, as it
// was drawn: every pixel of its rectangles that it did not light is then
// what the clear and the repair below would make it, and every pixel it lit
// was that before, so putting back what its glyphs covered clears it.
bool textAloneOnCleanScreen()
{
    return !plainDrawing && screenClean && drawnRecorded == drawnCount && screenDrawings == drawnDrawings &&
           sameRect(drawnClip, screen->clip_rect) && (!displayShown || presentedAsNow());
}

// Whether the text is all in the record, drawn in the clip rectangle of now
// on a screen that has stayed black beside the display area but for it.
bool textAloneBesidePass()
{
    return screenClean && drawnRecorded == drawnCount && sameRect(drawnClip, screen->clip_rect);
}

// Fills what lies outside `hole` in `area`: up to four bands around it.
void fillAround(const SDL_Rect &area, const SDL_Rect &hole, Uint32 colour)
{
    const int x0 = area.x, y0 = area.y, x1 = area.x + area.w, y1 = area.y + area.h;
    const int hx0 = std::max(x0, int(hole.x)), hx1 = std::min(x1, hole.x + int(hole.w));
    const int hy0 = std::max(y0, int(hole.y)), hy1 = std::min(y1, hole.y + int(hole.h));
    if (hx0 >= hx1 || hy0 >= hy1) {
        rect = area;
        fillArea(screen, &rect, colour);
        return;
    }
    const SDL_Rect bands[4] = {
        {Sint16(x0), Sint16(y0), Uint16(x1 - x0), Uint16(hy0 - y0)},
        {Sint16(x0), Sint16(hy1), Uint16(x1 - x0), Uint16(y1 - hy1)},
        {Sint16(x0), Sint16(hy0), Uint16(hx0 - x0), Uint16(hy1 - hy0)},
        {Sint16(hx1), Sint16(hy0), Uint16(x1 - hx1), Uint16(hy1 - hy0)},
    };
    for (const SDL_Rect &band : bands) {
        if (band.w > 0 && band.h > 0) {
            rect = band;
            fillArea(screen, &rect, colour);
        }
    }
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
    if (textAloneOnCleanScreen() && eraseTextRecord(Uint16(black))) {
        drawnCount = 0;
        return;
    }
    // Fills under another clip rectangle than the text's may leave some of
    // it: the screen is not clean then.
    if (!sameRect(drawnClip, screen->clip_rect))
        screenClean = false;
    if (textPaintedOver()) {
        // Only the text beside the display area is left to clear: its
        // glyphs, where nothing but presentations drew since.
        if (textAloneBesidePass() && eraseTextRecordAround(lastPresentation.area, Uint16(black))) {
            drawnCount = 0;
            return;
        }
        for (int k = 0; k < drawnCount; k++)
            fillAround(drawnRects[k], lastPresentation.area, black);
        drawnCount = 0;
        return;
    }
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
    // The repair paints the cells as the presentation did only at its scale
    // and clip rectangle.
    screenClean = screenClean && (!displayShown || presentedAsNow());
}

void drawDebugger()
{
    clearDebugger();
    int dbgX = 90;
    int dbgRow = 0;
    // The panel's own text keeps the screen clean: its clear removes it.
    const bool clean = screenClean;
    // Cells under the text are kept to be put back; elsewhere the screen is
    // black under it.
    beginTextRecord(displayShown ? &lastPresentation.area : nullptr);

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

    // The registers' labels count from one.
    static const char *const labels[16] = {"V[1]=",  "V[2]=",  "V[3]=",  "V[4]=",  "V[5]=",  "V[6]=",
                                           "V[7]=",  "V[8]=",  "V[9]=",  "V[10]=", "V[11]=", "V[12]=",
                                           "V[13]=", "V[14]=", "V[15]=", "V[16]="};
    for (int k = 0; k < 16; k++) {
        *putDecimal(putText(buf, labels[k]), V[k]) = '\0';
        drawPanelLine(buf, dbgX, 180 + dbgRow, 1);
        dbgX += 56;
        if (dbgX >= 260) {
            dbgX = 90;
            dbgRow += 12;
        }
    }
    drawnRecorded = endTextRecord();
    screenClean = clean;
    drawnDrawings = screenDrawings;
    drawnClip = screen->clip_rect;
}
