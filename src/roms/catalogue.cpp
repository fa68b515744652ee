// The ROM catalogue: one scan of the ROM directory at start-up.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

#include "roms/roms.h"

char *romslist = nullptr;
int romCount = 0;
void *(*romsRealloc)(void *block, size_t size) = realloc;

namespace {

const char romDir[] = "./roms";
const char romPrefix[] = "./roms/";
constexpr size_t prefixLength = sizeof romPrefix - 1;

bool endsWithNoCase(const char *name, const char *suffix)
{
    size_t n = strlen(name), s = strlen(suffix);
    if (n < s)
        return false;
    for (size_t k = 0; k < s; k++) {
        if (tolower((unsigned char)name[n - s + k]) != suffix[k])
            return false;
    }
    return true;
}

// A ROM is a visible regular file (or a link to one) named *.c8 or *.ch8.
bool acceptEntry(const char *dir, const char *name)
{
    if (name[0] == '.')
        return false;
    if (!endsWithNoCase(name, ".c8") && !endsWithNoCase(name, ".ch8"))
        return false;
    // Room for the longer of the two folders, the slash and any entry name.
    char path[sizeof romPrefix + sizeof(dirent::d_name)];
    if (snprintf(path, sizeof path, "%s/%s", dir, name) >= int(sizeof path))
        return false;
    struct stat info;
    return stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

// Names too long for an entry are cut so that the NUL still fits.
void writeEntry(char *entry, const char *name, bool prefixed)
{
    memset(entry, 0, romEntrySize);
    size_t at = 0;
    if (prefixed) {
        memcpy(entry, romPrefix, prefixLength);
        at = prefixLength;
    }
    memcpy(entry + at, name, strnlen(name, romEntrySize - 1 - at));
}

} // namespace

void scanRoms()
{
    int i = 0;
    const char *dir = romDir;
    DIR *listing = opendir(dir);
    bool prefixed = listing != nullptr;
    if (listing == nullptr) {
        dir = ".";
        listing = opendir("./");
    }
    romslist = static_cast<char *>(malloc(0));
    if (listing == nullptr)
        return;
    while (dirent *entry = readdir(listing)) {
        // Room for the entries so far and one more, before the entry is
        // examined. When the block cannot grow, the scan stops and keeps
        // what it has.
        void *grown = romsRealloc(romslist, size_t(i + 1) * romEntrySize);
        if (grown == nullptr)
            break;
        romslist = static_cast<char *>(grown);
        if (!acceptEntry(dir, entry->d_name))
            continue;
        writeEntry(romEntry(i), entry->d_name, prefixed);
        romCount++;
        i++;
    }
    closedir(listing);
}
