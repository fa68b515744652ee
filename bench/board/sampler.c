/* The board benchmark's sampler: runs in the guest beside velmora, as root,
 * and follows the program from outside. It reads the program's variables
 * through /proc/PID/mem at the addresses the host took from the unstripped
 * build, types keys into the program's console keyboard (TIOCSTI puts the
 * key codes where the keyboard driver puts them in SDL's raw mode), and
 * times everything with the guest's own clock. It sleeps between readings,
 * so the program keeps nearly all of the processor.
 *
 * Usage: board-sampler PID SYMBOLS PLAN
 * SYMBOLS holds "name address" lines (V, PC, textLinesDrawn); PLAN one command a
 * line:
 *   ready                  wait for the program to open its keyboard and
 *                          to draw its menu's text, then 1 s
 *   menu SECONDS           count the text lines the program draws over
 *                          SECONDS (its textLinesDrawn: the menu draws its
 *                          lines again only when it or the screen changed)
 *   key NAME               press and release a key (ret, down, up, f6, esc)
 *   wait SECONDS           sleep
 *   count NAME LOOP LENGTH SECONDS
 *                          instructions of a bench ROM over SECONDS: V0
 *                          counts the passes of its loop of LENGTH
 *                          instructions at address LOOP
 * Each measurement prints one "sample:" line with what was counted, the
 * guest seconds and the FPU emulations of the kernel in that time. */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

static int pid;
static int mem = -1;
static unsigned long addrV, addrPC, addrLines;

static double now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

static void nap(double seconds)
{
    struct timespec t;
    t.tv_sec = (time_t)seconds;
    t.tv_nsec = (long)((seconds - (double)t.tv_sec) * 1e9);
    while (nanosleep(&t, &t) != 0) {
    }
}

static void fail(const char *what)
{
    printf("sample: error %s\n", what);
    fflush(stdout);
    exit(1);
}

static void peek(unsigned long address, void *to, size_t size)
{
    if (pread(mem, to, size, (off_t)address) != (ssize_t)size)
        fail("cannot read the program's memory");
}

/* The kernel's count of emulated FP instructions (debugfs), -1 without it. */
static long long fpuEmulations(void)
{
    long long count = -1;
    FILE *f = fopen("/sys/kernel/debug/mips/fpuemustats/emulated", "r");
    if (f != NULL) {
        if (fscanf(f, "%lld", &count) != 1)
            count = -1;
        fclose(f);
    }
    return count;
}

static unsigned long long linesDrawn(void)
{
    unsigned long long count;
    peek(addrLines, &count, sizeof count);
    return count;
}

/* V0 and PC, read until two readings agree: the program may run between
 * two reads of the sampler. */
static void machine(uint8_t *v0, uint16_t *pc)
{
    uint8_t a, b;
    uint16_t p, q;
    do {
        peek(addrV, &a, 1);
        peek(addrPC, &p, 2);
        peek(addrV, &b, 1);
        peek(addrPC, &q, 2);
    } while (a != b || p != q);
    *v0 = a;
    *pc = p;
}

/* Instructions run so far in a bench ROM's loop, from the unwrapped pass
 * counter: the loop adds 1 to V0 in its first instruction, so with PC at
 * the loop's j-th instruction (j > 0) the pass in progress has run j. */
struct Loop {
    unsigned address, length;
    uint8_t lastV0;
    long long passes;
};

static long long loopPosition(struct Loop *loop)
{
    uint8_t v0;
    uint16_t pc;
    machine(&v0, &pc);
    loop->passes += (uint8_t)(v0 - loop->lastV0);
    loop->lastV0 = v0;
    unsigned offset = (unsigned)(pc - loop->address) / 2;
    if (offset >= loop->length)
        fail("PC outside the bench loop");
    long long done = loop->passes * loop->length;
    return offset == 0 ? done : done - loop->length + offset;
}

static int keyboard = -1;

/* The console the program reads its keys from: the first /dev/ttyN (N > 0)
 * among its open files; -1 while it has none. */
static int findKeyboard(void)
{
    char path[64], target[64];
    int found = -1;
    snprintf(path, sizeof path, "/proc/%d/fd", pid);
    DIR *dir = opendir(path);
    if (dir == NULL)
        fail("no open files of the program");
    struct dirent *entry;
    while (found < 0 && (entry = readdir(dir)) != NULL) {
        char link[600];
        snprintf(link, sizeof link, "%s/%s", path, entry->d_name);
        ssize_t n = readlink(link, target, sizeof target - 1);
        if (n <= 0)
            continue;
        target[n] = '\0';
        if (strncmp(target, "/dev/tty", 8) == 0 && target[8] >= '1' && target[8] <= '9') {
            found = open(target, O_RDWR);
            printf("sample: keys go to %s\n", target);
        }
    }
    closedir(dir);
    return found;
}

static void openKeyboard(void)
{
    keyboard = findKeyboard();
    if (keyboard < 0)
        fail("the program has no console keyboard open");
}

static void key(const char *name)
{
    static const struct {
        const char *name;
        unsigned char code;
    } codes[] = {{"esc", 1}, {"ret", 28}, {"f6", 64}, {"up", 103}, {"down", 108}};
    unsigned char code = 0;
    for (size_t k = 0; k < sizeof codes / sizeof codes[0]; k++) {
        if (strcmp(codes[k].name, name) == 0)
            code = codes[k].code;
    }
    if (code == 0)
        fail("unknown key");
    if (keyboard < 0)
        openKeyboard();
    char press = (char)code, release = (char)(code | 0x80);
    if (ioctl(keyboard, TIOCSTI, &press) != 0)
        fail("TIOCSTI refused");
    nap(0.05);
    if (ioctl(keyboard, TIOCSTI, &release) != 0)
        fail("TIOCSTI refused");
}

/* The program has set its video mode once it holds its console keyboard,
 * and handles keys once it has drawn its menu's text: on a slow board that
 * is seconds later. */
static void ready(void)
{
    double start = now();
    while ((keyboard = findKeyboard()) < 0) {
        if (now() - start > 15.0)
            fail("the program never opened its console keyboard");
        nap(0.05);
    }
    while (linesDrawn() == 0) {
        if (now() - start > 15.0)
            fail("the program never drew its menu");
        nap(0.05);
    }
    nap(1.0);
}

static void menu(double seconds)
{
    long long fpu0 = fpuEmulations();
    unsigned long long before = linesDrawn();
    double t0 = now();
    nap(seconds);
    unsigned long long after = linesDrawn();
    double t1 = now();
    long long fpu1 = fpuEmulations();
    printf("sample: menu lines=%llu seconds=%.6f fpu=%lld\n", after - before, t1 - t0,
           fpu0 < 0 ? -1 : fpu1 - fpu0);
}

static void count(const char *name, unsigned address, unsigned length, double seconds)
{
    struct Loop loop = {address, length, 0, 0};
    uint8_t v0;
    uint16_t pc;
    machine(&v0, &pc);
    loop.lastV0 = v0;
    long long fpu0 = fpuEmulations();
    long long first = loopPosition(&loop);
    double t0 = now();
    /* Read often enough that V0 cannot wrap unseen: at most a few hundred
     * passes a second. */
    while (now() - t0 < seconds - 0.05)
        nap(0.05), loopPosition(&loop);
    nap(t0 + seconds - now() > 0 ? t0 + seconds - now() : 0);
    long long last = loopPosition(&loop);
    double t1 = now();
    long long fpu1 = fpuEmulations();
    printf("sample: count %s instructions=%lld seconds=%.6f fpu=%lld\n", name, last - first,
           t1 - t0, fpu0 < 0 ? -1 : fpu1 - fpu0);
}

int main(int argc, char **argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: board-sampler PID SYMBOLS PLAN\n");
        return 2;
    }
    setvbuf(stdout, NULL, _IOLBF, 0);
    pid = atoi(argv[1]);
    FILE *symbols = fopen(argv[2], "r");
    if (symbols == NULL)
        fail("no symbols file");
    char name[64];
    unsigned long address;
    while (fscanf(symbols, "%63s %lx", name, &address) == 2) {
        if (strcmp(name, "V") == 0)
            addrV = address;
        else if (strcmp(name, "PC") == 0)
            addrPC = address;
        else if (strcmp(name, "textLinesDrawn") == 0)
            addrLines = address;
    }
    fclose(symbols);
    if (addrV == 0 || addrPC == 0 || addrLines == 0)
        fail("symbols missing");
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/mem", pid);
    mem = open(path, O_RDONLY);
    if (mem < 0)
        fail("cannot open the program's memory");

    FILE *plan = fopen(argv[3], "r");
    if (plan == NULL)
        fail("no plan");
    char line[200];
    while (fgets(line, sizeof line, plan) != NULL) {
        char command[32], what[32];
        double seconds;
        unsigned loopAt, length;
        if (strncmp(line, "ready", 5) == 0)
            ready();
        else if (sscanf(line, "menu %lf", &seconds) == 1)
            menu(seconds);
        else if (sscanf(line, "key %31s", what) == 1)
            key(what);
        else if (sscanf(line, "wait %lf", &seconds) == 1)
            nap(seconds);
        else if (sscanf(line, "count %31s %x %u %lf", what, &loopAt, &length, &seconds) == 4)
            count(what, loopAt, length, seconds);
        else if (sscanf(line, "%31s", command) == 1)
            fail("unknown plan line");
    }
    printf("sample: done at %.3f s of guest time\n", now());
    return 0;
}
