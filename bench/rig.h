// The measuring rig shared by the benchmarks and the cost-model driver: the
// real SDL software screen under the dummy video driver, the run directory's
// font and background, machine memory, a catalogue, and programs and clocks
// that put the main loop into a known state.
#pragma once

#include <SDL.h>
#include <cstdint>
#include <string>

// Brings SDL (dummy video), the 400x240x16 screen, SDL_ttf with the font,
// the background and cleared machine memory up, with the settings at their
// start values and a catalogue of 30 entries (a full first page). Returns
// false, after printing why, when something is missing.
bool rigUp();
void rigDown();

// Replaces the catalogue by `entries` made-up ROM paths.
void rigCatalogue(int entries);

// Program words written big-endian from 0x200; the machine is reset first.
void rigProgram(const uint16_t *words, int count);

// A loop of non-drawing instructions (loads, arithmetic, skips, a call and
// its return, index arithmetic) ending in a jump back to 0x200; DTimer is
// never set, so every cycle runs an instruction.
void rigNonDrawingProgram();

// D015 at 0x200 followed by 1200: a digit sprite drawn and undrawn in turn.
void rigDrawingProgram();

// Puts the pacing clock into one of two states. With `due` every pacing step
// finds a tick due (the clock moves 3 ms per reading); without it the clock
// stands still just after a tick, so no pacing step ticks.
void rigClock(bool due);

// Emulation mode as after starting a ROM, with the panel on or off; the
// screen shows the display after one DXYN.
void rigEmulation(bool panel);

// One redraw of the panel as a running program shows it: call n moves PC
// and OpCode and bumps one register, so those lines are new each time.
void rigRunningPanel(unsigned n);

// Draws the same line as every earlier call: the steady case of the menu.
void rigSameTextLine();

// Draws the line of call n, which the last 4,096 calls did not draw.
void rigNewTextLine(unsigned n);

// Menu mode on the first page of the catalogue, selection on its third line.
void rigMenu();

// Moves the menu's selection as a release of Down (even n) or Up (odd n)
// moves it: the next drawRomMenu moves the marker on its page.
void rigMenuMove(unsigned n);

// Turns the menu's page as twelve releases of Down (even n) or Up (odd n)
// do: the next drawRomMenu draws the whole menu.
void rigMenuPage(unsigned n);

// The directory "<root>/roms" holding `files` ROM files; made once and kept
// for later runs. Returns root, or an empty string on failure.
std::string rigRomDirectory(int files);

// Where the bitmap background came from, for the report.
const char *rigBackgroundSource();
