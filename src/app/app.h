// The application shell: start-up and shutdown, the main loop, input
// mapping and modes, and instruction pacing.
#pragma once

#include <SDL.h>
#include <cstddef>
#include <cstdint>

extern SDL_Event event; // the event being handled

extern int quit;    // 1 ends the main loop after the current iteration

extern int inMenu;  // 1 while the ROM menu is shown
extern int paused;  // 1 while emulation is paused
extern int stepReq; // 1 when one instruction cycle is requested
extern int debugOn; // 1 while the debugger panel is shown

extern double lastTick; // clock value at the last paced tick

// The millisecond counter the pacing clock reads; SDL_GetTicks unless a
// test hands in another.
extern Uint32 (*ticksSource)();

// The allocator of the machine memory block; replaceable to show a failure.
extern void *(*ramAllocate)(size_t size);

// The resource files' opening, before their loaders. Each returns 1, with
// SDL's error text saying why, for a file refused: one that is not a regular
// file (found out without blocking on it) or, for the sound and the picture,
// one whose header lies outside what SDL_mixer and SDL load safely.
// Otherwise 0, with *stream the open file for its loader to read and free,
// or null with SDL_RWFromFile's error when the file cannot be opened.
int openSound(const char *name, SDL_RWops **stream);
int openFont(const char *name, SDL_RWops **stream);
int openPicture(const char *name, SDL_RWops **stream);

// Start-up: media libraries, resources, memory, catalogue, reset. Exits the
// process with status 1 after a failed step. From SDL's start on, SIGINT,
// SIGTERM and SIGQUIT are noted as a request to close; before it they end
// the process.
void startUp();

// One main-loop iteration: events (a close noted from a signal becomes
// SDL_QUIT, after those already queued), menu or pacing step, presentation.
void mainLoopIteration();

// Releases everything start-up acquired, in order.
void shutDown();

// Exit handler: shuts SDL down.
void quitVideo();

// --- Signals ---
// Set before SDL starts, so that SDL leaves them to us, where they have
// their default action: SIGINT, SIGTERM and SIGQUIT close the program as a
// window close does (the handler only notes it; until noteSdlStarted they
// end the process); SIGSEGV, SIGBUS and SIGFPE give the console back (as
// keepConsoleState found it) and end the process by the same signal; SIGPIPE
// is ignored, so that output to a closed pipe only fails.
void catchSignals();
void noteSdlStarted();
// Between SDL's start and the video mode, where SDL drives the framebuffer
// console: that console's keyboard mode and terminal settings and the
// framebuffer's mode, for a fatal signal to give back without SDL.
void keepConsoleState();
// A close noted from a signal, pushed onto SDL's queue as SDL_QUIT. Returns
// 1 when the queue is full: the caller then hands it to handleLeftClose
// after the events it polls, so that it is never lost.
int queueAskedClose();
void handleLeftClose();

// --- Output ---
// Everything the program writes on stdout goes through printOut, formatted
// as printf formats it. At most outputBound bytes of it reach stdout in a
// run: once more would pass it, a line says so, and at the end another says
// how many bytes were left out. Writing never waits and never ends the
// program: what stdout does not take at once (a full pipe or disk, a reader
// gone) is left out as well.
constexpr long outputBound = 65536;
// Chooses how stdout is written; start-up calls it first.
void prepareOutput();
void printOut(const char *format, ...) __attribute__((format(printf, 1, 2)));
// The line of what was left out, at the process's exit; the second within
// a signal handler.
void reportLeftOut();
void reportLeftOutNow();

// Applies the record in `event` to the keypad, the modes and the settings.
void handleEvent();

// Reads the millisecond counter so that its wrap is noticed while nothing is
// paced: the main loop calls it in every iteration without a pacing step.
void watchTicks();

// The pacing clock, in units of 60 ms, from the current millisecond count.
double clockValue();

// The pacing clock at millisecond count t (counted on past the counter's
// wraps), as clockValue computes it.
double clockAt(int64_t t);

// Runs a paced tick when one is due.
void pacingStep();
