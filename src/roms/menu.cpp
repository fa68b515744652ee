// The ROM menu and its selection.
#include "roms/roms.h"
#include "screen/screen.h"

// selectUp and selectDown keep romSel equal to romFirst + romCursor, so the marker drawn at
// romCursor stands beside the selected entry.
int romSel = 0;
int romFirst = 0;
int romCursor = 0;

namespace {

constexpr int headerX = 20, headerY = 20;
constexpr int lineX = 20, firstLineY = 40, linePitch = 12;
constexpr int markerX = 6;

} // namespace

void drawRomMenu()
{
    int menuY = firstLineY;
    drawBackground();
    *putText(putDecimal(putText(buf, "Roms available ("), romCount), ") :") = '\0';
    drawText(buf, headerX, headerY, 0, 0);
    if (romCount == 0) {
        drawText(">> NO ROMS FOUND <<", lineX, firstLineY, 2, 1);
        return;
    }
    for (int i = romFirst; i < romFirst + menuPageLines; i++) {
        // The last page may be short: with 14 entries and romFirst 12, two lines are drawn.
        if (i < romCount) {
            drawText(romEntry(i), lineX, menuY, 1, 0);
            menuY += linePitch;
        }
    }
    drawText(">>", markerX, firstLineY + linePitch * romCursor, 1, 0);
}

void selectUp()
{
    if (romSel > 0) {
        romSel--;
        romCursor--;
    }
    // From entry 12, romSel is now 11 and romCursor -1: the previous page opens on its last line.
    if (romSel < romFirst) {
        romCursor = menuPageLines - 1;
        romFirst -= menuPageLines;
    }
}

void selectDown()
{
    // An empty catalogue gives -1 here, so nothing moves.
    if (romSel < romCount - 1) {
        romSel++;
        romCursor++;
    }
    if (romSel >= romFirst + menuPageLines) {
        romFirst += menuPageLines;
        romCursor = 0;
    }
}
