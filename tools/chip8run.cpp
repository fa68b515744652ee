// Running a ROM on a script and showing the display as text.
#include "chip8run.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine/machine.h"
#include "screen/screen.h"

namespace {

bool loadImage(const char *path)
{
    FILE *file = fopen(path, "rb");
    if (file == nullptr)
        return false;
    fread(ram + programStart, 1, ramSize - programStart, file);
    bool failed = ferror(file) != 0;
    fclose(file);
    return !failed;
}

void applyKeys(const std::vector<KeyHold> &holds, unsigned long cycle)
{
    for (int k = 0; k < keypadKeys; k++)
        key[k] = 0;
    for (const KeyHold &hold : holds)
        if (cycle >= hold.from && cycle < hold.to && hold.key < unsigned(keypadKeys))
            key[hold.key] = 1;
}

} // namespace

bool runRom(const char *path, const RunScript &script)
{
    memset(ram, 0, ramSize);
    if (!loadImage(path))
        return false;

    // CXNN seeds the generator from the clock on its first use: draw once so
    // that is done, then fix the sequence so that runs repeat.
    OpCode = 0xC000;
    OpCodeTBL[0xC]();
    srand(1);

    resetMachine();
    clearScreen();
    for (const Poke &poke : script.pokes)
        mem(poke.address) = poke.value;
    for (unsigned long cycle = 0; cycle < script.cycles; cycle++) {
        applyKeys(script.holds, cycle);
        stepMachine();
    }
    return true;
}

std::string displayPicture()
{
    std::string picture;
    picture.reserve((displayColumns + 1) * displayRows);
    for (int r = 0; r < displayRows; r++) {
        for (int c = 0; c < displayColumns; c++)
            picture += display[c + r * displayColumns] ? '#' : '.';
        picture += '\n';
    }
    return picture;
}
