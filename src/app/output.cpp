// The program's output on stdout, within a bound for the run and never
// waited for.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "app/app.h"

namespace {

// Where the output goes: stdout itself, or, where stdout is a pipe, a
// terminal or another device, an opening of our own of the same file that
// does not block. Another process may share stdout's opening (the
// launcher's shell, the terminal), so its flags stay as they are.
int outputFd = 1;
// Written only where poll says stdout takes something now (an opening of
// our own could not be had).
bool outputPolled = true;

static_assert(std::atomic<long>::is_always_lock_free, "the signal handler reads the count");
long outputWritten = 0;              // bytes stdout took in this run
std::atomic<long> outputLeftOut{0};  // bytes it did not get
bool boundNoted = false;
bool lineOpen = false;               // the last byte written was no line end
std::atomic<int> leftOutReported{0};

// Writes what it can of bytes without waiting; returns how many stdout took.
size_t putBytes(const char *bytes, size_t size)
{
    size_t done = 0;
    while (done < size) {
        if (outputPolled) {
            pollfd ready = {outputFd, POLLOUT, 0};
            if (poll(&ready, 1, 0) != 1 || (ready.revents & POLLOUT) == 0)
                break;
        }
        ssize_t n = write(outputFd, bytes + done, size - done);
        if (n > 0)
            done += size_t(n);
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break; // full, gone or refused (EAGAIN, EPIPE, ENOSPC): left out
    }
    if (done > 0)
        lineOpen = bytes[done - 1] != '\n';
    return done;
}

// A note of the program's own, outside the bound, on a line of its own.
void putNote(const char *text)
{
    if (lineOpen)
        putBytes("\n", 1);
    putBytes(text, strlen(text));
}

} // namespace

void prepareOutput()
{
    outputFd = 1;
    outputPolled = true;
    struct stat info;
    if (fstat(1, &info) != 0)
        return; // no stdout: every write fails, and is left out
    if (S_ISREG(info.st_mode)) {
        outputPolled = false;
        return;
    }
    // A FIFO with no reader cannot be opened so; its writes fail at once.
    int own = open("/proc/self/fd/1", O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (own >= 0) {
        outputFd = own;
        outputPolled = false;
    }
}

void printOut(const char *format, ...)
{
    char text[2048];
    va_list args;
    va_start(args, format);
    int length = vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (length <= 0)
        return;
    size_t size = size_t(length) < sizeof text ? size_t(length) : sizeof text - 1;
    outputLeftOut.fetch_add(length - long(size));
    if (outputWritten + long(size) > outputBound) {
        if (!boundNoted) {
            char note[96];
            snprintf(note, sizeof note, "velmora: output beyond %ld bytes is left out\n", outputBound);
            putNote(note);
            boundNoted = true;
        }
        outputLeftOut.fetch_add(long(size));
        return;
    }
    size_t taken = putBytes(text, size);
    outputWritten += long(taken);
    outputLeftOut.fetch_add(long(size - taken));
}

void reportLeftOut()
{
    long leftOut = outputLeftOut.load();
    if (leftOut == 0 || leftOutReported.exchange(1) != 0)
        return;
    char note[96];
    snprintf(note, sizeof note, "velmora: %ld bytes of output left out\n", leftOut);
    putNote(note);
}

void reportLeftOutNow()
{
    long leftOut = outputLeftOut.load();
    if (leftOut == 0 || leftOutReported.exchange(1) != 0)
        return;
    // The digits by hand: snprintf is not safe within a signal.
    char note[64];
    char digits[24];
    int count = 0;
    for (unsigned long rest = (unsigned long)leftOut; rest > 0 || count == 0; rest /= 10)
        digits[count++] = char('0' + rest % 10);
    size_t at = 0;
    note[at++] = '\n';
    for (const char *part = "velmora: "; *part != '\0'; part++)
        note[at++] = *part;
    while (count > 0)
        note[at++] = digits[--count];
    for (const char *part = " bytes of output left out\n"; *part != '\0'; part++)
        note[at++] = *part;
    // Always on a line of its own: the interrupted code may have been
    // writing, and a blank line does no harm.
    ssize_t written = write(outputFd, note, at);
    (void)written;
}
