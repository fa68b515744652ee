// velmora_costmodel: runs each measured operation a fixed number of times
// between two marks, so that an instruction counter sees exactly that work.
// Under callgrind (bench/callgrind.sh) collection is switched on for the
// repetitions only and each section is dumped under its own name; in any
// other instruction trace the calls of sectionMark delimit the sections.
// Each section is run twice before it is measured, so measured glyphs and
// blit maps are as they are in the steady state of the main loop.
//
//   velmora_costmodel [section...]   (all sections when none is named)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__has_include)
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define VELMORA_CALLGRIND 1
#endif
#endif

#include "app/app.h"
#include "machine/machine.h"
#include "rig.h"
#include "roms/roms.h"
#include "screen/screen.h"

namespace {

constexpr size_t screenBytes = size_t(screenWidth) * screenHeight * 2;
std::vector<unsigned char> scratch(screenBytes);
unsigned runningCount = 0;

void setUpDrawing()
{
    scaleX = scaleY = 5;
    rigEmulation(false);
    rigDrawingProgram();
}
void setUpNonDrawing() { rigNonDrawingProgram(); }
void setUpMenu() { rigMenu(); }
void setUpNoTickPanelOff() { rigEmulation(false); rigClock(false); }
void setUpNoTickPanelOn() { rigEmulation(true); rigClock(false); }
void setUpTickPanelOff() { rigEmulation(false); rigClock(true); }
void setUpTickPanelOn() { rigEmulation(true); rigClock(true); }
// As the board's ROM that never draws: the panel over a black screen that
// shows no display.
void setUpTickPanelOnBlank()
{
    rigEmulation(true);
    clearScreen();
    drawDebugger();
    rigClock(true);
}
void setUpDrawingTickPanelOn()
{
    rigEmulation(true);
    rigDrawingProgram();
    rigClock(true);
}
void setUpNothing() {}

void drawingTick()
{
    PC = programStart;
    stepMachine();
}
void drawingIteration()
{
    PC = programStart;
    mainLoopIteration();
}
// The panel with the lines of a running program: PC and OpCode change at
// every tick, one register now and then.
void runningPanel() { rigRunningPanel(++runningCount); }
void fullScreenFill() { SDL_FillRect(screen, nullptr, SDL_MapRGB(screen->format, 0, 0, 0)); }
void memsetScreenBytes() { memset(scratch.data(), int(runningCount++ & 0xFF), scratch.size()); }
// What presenting costs where the screen is a copy of the frame buffer.
void copyScreenBytes() { memcpy(scratch.data(), screen->pixels, scratch.size()); }
void presentWhole() { SDL_UpdateRect(screen, 0, 0, 0, 0); }
// A frame of a ROM that clears its picture and draws it again (00E0, then
// the same sprite), and the present after it, which finds nothing changed.
void setUpClearAndRedraw()
{
    rigEmulation(false);
    const uint16_t words[] = {0x00E0, 0xD015, 0x1200};
    for (int k = 0; k < 3; k++) {
        mem(programStart + 2u * unsigned(k)) = uint8_t(words[k] >> 8);
        mem(programStart + 2u * unsigned(k) + 1) = uint8_t(words[k]);
    }
    I = 0;
}
// The same ROM running with the panel on, a tick at every iteration.
void setUpRedrawTickPanelOn()
{
    setUpClearAndRedraw();
    debugOn = 1;
    drawDebugger();
    rigClock(true);
}
void clearAndRedrawFrame()
{
    PC = programStart;
    stepMachine();
    stepMachine();
    ::presentScreen();
}
// A frame with the selection moved on its page, and one with the page
// turned, which draws the whole menu.
void menuFrame()
{
    rigMenuMove(runningCount++);
    drawRomMenu();
}
void menuPageFrame()
{
    rigMenuPage(runningCount++);
    drawRomMenu();
}
void panelFrame() { drawDebugger(); }
void oneText() { rigSameTextLine(); }
// A line not drawn in the last 4,096 calls.
void newText() { rigNewTextLine(runningCount++); }

struct Section {
    const char *name;
    int repetitions;
    void (*setUp)();
    void (*body)();
};

// The reported figure of a section is its count divided by its repetitions.
const Section sections[] = {
    {"dxynTick", 20, setUpDrawing, drawingTick},
    {"nonDrawingTick", 3000, setUpNonDrawing, stepMachine},
    {"menuFrame", 20, setUpMenu, menuFrame},
    {"menuPageFrame", 20, setUpMenu, menuPageFrame},
    {"debuggerRunning", 50, setUpTickPanelOn, runningPanel},
    {"debuggerSteady", 50, setUpTickPanelOn, panelFrame},
    {"drawTextSameLine", 100, setUpNothing, oneText},
    {"drawTextNewLine", 100, setUpNothing, newText},
    {"iterationNoTickPanelOff", 3000, setUpNoTickPanelOff, mainLoopIteration},
    {"iterationNoTickPanelOn", 3000, setUpNoTickPanelOn, mainLoopIteration},
    {"iterationTickPanelOff", 3000, setUpTickPanelOff, mainLoopIteration},
    {"iterationTickPanelOn", 100, setUpTickPanelOn, mainLoopIteration},
    {"iterationTickPanelOnBlank", 100, setUpTickPanelOnBlank, mainLoopIteration},
    {"iterationDxynTickPanelOn", 20, setUpDrawingTickPanelOn, drawingIteration},
    {"iterationMenu", 20, setUpMenu, mainLoopIteration},
    {"clearAndRedrawFrame", 20, setUpClearAndRedraw, clearAndRedrawFrame},
    {"iterationRedrawTickPanelOn", 300, setUpRedrawTickPanelOn, mainLoopIteration},
    {"updateRectDummy", 3000, setUpNothing, presentWhole},
    {"fullScreenFill", 20, setUpNothing, fullScreenFill},
    {"memset192000", 20, setUpNothing, memsetScreenBytes},
    {"copy192000", 20, setUpNothing, copyScreenBytes},
};

} // namespace

// Called with 1 before and 0 after the repetitions of each section. Kept out
// of line so that it shows as a symbol in an instruction trace.
extern "C" __attribute__((noinline)) void sectionMark(const char *name, int repetitions, int starting)
{
    __asm__ __volatile__("" ::"r"(name), "r"(repetitions), "r"(starting) : "memory");
}

int main(int argc, char **argv)
{
    if (!rigUp())
        return 1;
    for (const Section &section : sections) {
        bool wanted = argc < 2;
        for (int a = 1; a < argc; a++)
            wanted = wanted || strcmp(argv[a], section.name) == 0;
        if (!wanted)
            continue;
        section.setUp();
        section.body();
        section.body();
        sectionMark(section.name, section.repetitions, 1);
#ifdef VELMORA_CALLGRIND
        CALLGRIND_TOGGLE_COLLECT;
#endif
        for (int n = 0; n < section.repetitions; n++)
            section.body();
#ifdef VELMORA_CALLGRIND
        CALLGRIND_TOGGLE_COLLECT;
        char label[96];
        snprintf(label, sizeof label, "%s %d", section.name, section.repetitions);
        CALLGRIND_DUMP_STATS_AT(label);
#endif
        sectionMark(section.name, section.repetitions, 0);
        printf("%s %d\n", section.name, section.repetitions);
    }
    rigDown();
    return 0;
}
