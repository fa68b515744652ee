// chip8run: runs a ROM headless for a number of instruction cycles, with
// keys held and memory bytes set on a script, and gives the 64x32 display as
// text. A development tool for checking the machine against published test
// programs; velmora itself has no options.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Keypad key `key` (0 to 15) is held from cycle `from` up to, but not
// including, cycle `to`; cycles count from 0.
struct KeyHold {
    unsigned key;
    unsigned long from, to;
};

// Memory byte `address` is set to `value` after the ROM is loaded and the
// machine reset, before the first cycle.
struct Poke {
    unsigned address;
    uint8_t value;
};

struct RunScript {
    unsigned long cycles = 0;
    std::vector<KeyHold> holds;
    std::vector<Poke> pokes;
};

// Clears the whole memory, loads the file at 0x200, resets the machine and
// runs the script's cycles with stepMachine. CXNN draws the same numbers on
// every run. Needs `ram` and a `screen` surface; false when the file cannot
// be read.
bool runRom(const char *path, const RunScript &script);

// The display buffer as 32 lines of 64 characters, '#' for a cell that is on
// and '.' for one that is off, each line ended by '\n'.
std::string displayPicture();
