/*
 * The device's copy, velmoraCopy (device/memcpy.S), against a plain byte
 * loop: every source and destination place within a word pair (0 to 7),
 * every length up to 4,096 bytes and a few large ones, the bytes around the
 * destination left as they were, the destination returned; and copies
 * flush against pages that may not be touched, which fault on any read or
 * write past either end. Built with the device's own compiler and run
 * under qemu-mipsel by .ci/device; prints one line per failing case (the
 * first few) and a closing count.
 */
#include <stddef.h>
#include <stdio.h>
#include <sys/mman.h>
#include <unistd.h>

void *velmoraCopy(void *to, const void *from, size_t count);

enum { guard = 64, longest = (1 << 20) + 5 + 8 };

static unsigned char source[longest + 8];
static unsigned char target[guard + longest + 8 + guard];
static unsigned char expected[sizeof target];
static unsigned passed, failed;

static unsigned char sourceByte(size_t at)
{
    unsigned x = (unsigned)at * 2654435761u;
    return (unsigned char)(x >> 24 ^ x >> 13);
}

/* What any byte of the target holds before a copy: around the destination
   a pattern, in it the complement of what the copy must store, so that a
   byte left out always shows. */
static void prepare(size_t to, size_t from, size_t count, size_t end)
{
    for (size_t k = 0; k < end; k++)
        target[k] = (unsigned char)(0xA5 ^ k);
    for (size_t k = 0; k < count; k++)
        target[to + k] = (unsigned char)~source[from + k];
}

static void report(int ok, const char *what, size_t to, size_t from, size_t count, size_t at)
{
    if (ok) {
        passed++;
        return;
    }
    if (++failed <= 20)
        printf("FAIL: %s: destination +%zu, source +%zu, %zu bytes: byte %zu differs\n", what,
               to % 8, from % 8, count, at);
}

/* One copy of COUNT bytes from source + FROM to target + TO, checked over
   the guard bytes on both sides. */
static void check(size_t to, size_t from, size_t count)
{
    size_t end = to + count + guard;
    prepare(to, from, count, end);
    for (size_t k = 0; k < end; k++)
        expected[k] = target[k];
    for (size_t k = 0; k < count; k++)
        expected[to + k] = source[from + k];
    void *result = velmoraCopy(target + to, source + from, count);
    size_t bad = end;
    for (size_t k = to - guard; k < end && bad == end; k++)
        if (target[k] != expected[k])
            bad = k;
    report(bad == end, "copy", to, from, count, bad - to);
    report(result == target + to, "returned pointer", to, from, count, 0);
}

/* Copies flush against inaccessible pages: the source starting right after
   one and ending right before one, and so the destination. */
static void checkAtPageEdges(void)
{
    size_t page = (size_t)sysconf(_SC_PAGESIZE);
    unsigned char *from = mmap(0, 3 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    unsigned char *to = mmap(0, 3 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (from == MAP_FAILED || to == MAP_FAILED || mprotect(from, page, PROT_NONE) != 0 ||
        mprotect(from + 2 * page, page, PROT_NONE) != 0 || mprotect(to, page, PROT_NONE) != 0 ||
        mprotect(to + 2 * page, page, PROT_NONE) != 0) {
        report(0, "pages for the edge cases", 0, 0, 0, 0);
        return;
    }
    for (size_t k = 0; k < page; k++)
        from[page + k] = sourceByte(k);
    for (size_t count = 0; count <= 64; count++)
        for (int end = 0; end < 2; end++) {
            /* At the first page's start, or ending at its end. */
            size_t at = end ? page - count : 0;
            unsigned char *d = to + page + at, *s = from + page + at;
            for (size_t k = 0; k < count; k++)
                d[k] = (unsigned char)~s[k];
            velmoraCopy(d, s, count);
            size_t bad = count;
            for (size_t k = 0; k < count && bad == count; k++)
                if (d[k] != s[k])
                    bad = k;
            report(bad == count, end ? "ending at a page's end" : "starting at a page's start",
                   at, at, count, bad);
        }
}

int main(void)
{
    static const size_t large[] = {192000, 192003, 1 << 20, (1 << 20) + 5};
    for (size_t k = 0; k < sizeof source; k++)
        source[k] = sourceByte(k);
    for (size_t to = 0; to < 8; to++)
        for (size_t from = 0; from < 8; from++) {
            for (size_t count = 0; count <= 4096; count++)
                check(guard + to, from, count);
            for (size_t k = 0; k < sizeof large / sizeof *large; k++)
                check(guard + to, from, large[k]);
        }
    checkAtPageEdges();
    size_t unchanged = 0;
    for (size_t k = 0; k < sizeof source; k++)
        unchanged += source[k] == sourceByte(k);
    report(unchanged == sizeof source, "the source changed", 0, 0, 0, unchanged);
    printf("velmoraCopy: %u passed, %u failed\n", passed, failed);
    return failed != 0;
}
