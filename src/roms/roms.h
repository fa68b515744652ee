// The ROM library: the catalogue of ROM files, the ROM menu with its
// selection, and loading a ROM into machine memory.
#pragma once

#include <cstddef>

constexpr int romEntrySize = 255; // bytes per catalogue entry, NUL-terminated
constexpr int menuPageLines = 12;

extern char *romslist; // romCount entries of romEntrySize bytes, one after another
extern int romCount;   // valid entries in romslist
extern int romSel;     // selected entry
extern int romFirst;   // entry on the first line of the page, a multiple of 12
extern int romCursor;  // line of the selected entry on the page, 0 to 11

// The allocator the catalogue grows with; replaceable so a failing
// reallocation can be shown.
extern void *(*romsRealloc)(void *block, size_t size);

// Lists "./roms" (or the working directory) into the catalogue, once per run.
void scanRoms();

// Reads at most 3584 bytes of the file at path into memory from 0x200.
// 0 when the file was opened and read, 1 when nothing was loaded: also when
// the path names no regular file (a FIFO, a device, a directory), which is
// refused at once without waiting.
int loadRom(const char *path);

// Draws the whole menu onto the screen.
void drawRomMenu();

// The selection rules, applied on release of Up and Down.
void selectUp();
void selectDown();

// The text of catalogue entry n.
inline char *romEntry(int n) { return romslist + size_t(n) * romEntrySize; }
