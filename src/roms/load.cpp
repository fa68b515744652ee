// Loading a ROM file into machine memory at 0x200.
#include <cstdio>

#include "machine/machine.h"
#include "roms/roms.h"

int loadRom(const char *path)
{
    if (romCount == 0)
        return 1;
    FILE *file = fopen(path, "rb");
    if (file == nullptr)
        return 1;
    fread(ram + programStart, 1, ramSize - programStart, file);
    // A short or empty file is loaded as it is; a failing read is not.
    int failed = ferror(file) ? 1 : 0;
    fclose(file);
    return failed;
}
