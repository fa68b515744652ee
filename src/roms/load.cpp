// Loading a ROM file into machine memory at 0x200.
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "machine/machine.h"
#include "roms/roms.h"

namespace {

// Reads up to size bytes into to; false when a read fails.
bool readAll(int fd, uint8_t *to, size_t size)
{
    size_t got = 0;
    while (got < size) {
        ssize_t n = read(fd, to + got, size - got);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        got += size_t(n);
    }
    return true;
}

} // namespace

int loadRom(const char *path)
{
    if (romCount == 0)
        return 1;
    // The path may name anything by now: the catalogue was listed at
    // start-up, and a cut long name is a path nobody checked. A FIFO or a
    // device could keep a blocking open or read waiting for good, so the
    // open does not wait and only what it opened as a regular file is read.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return 1;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return 1;
    }
    // A short or empty file is loaded as it is; a failing read is not.
    int failed = readAll(fd, ram + programStart, size_t(ramSize - programStart)) ? 0 : 1;
    close(fd);
    return failed;
}
