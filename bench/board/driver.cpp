// The board benchmark's cost driver: the device build of velmora's own code
// (velmora_core, linked as the program links it) under a main of ours that
// puts the main loop into one kind of iteration at a time and times a batch
// of real mainLoopIteration calls with the guest's clock. Runs on the
// board in the bundle folder, with the same SDL, framebuffer and sound card
// as the program.
//
// The kinds: the present alone (the whole screen to the framebuffer, as
// every iteration ends; where the driver kept a mode of its own, the
// picture fitted into it); menu frames, each with the selection moved by a
// release of Down or Up (the marker moves on its page), with nothing
// changed, and with twelve releases (a page turned: the whole menu drawn);
// emulation iterations without a tick (the pacing clock held still);
// iterations that all tick (the clock moved on 2 ms at every reading, so a
// tick is due each time), with the panel off and on, running the ROM that
// never draws, the one that draws in every third instruction and the one
// that clears and redraws its picture in every pass. Keys go in
// as SDL key events, through the program's own event handling. Each batch
// prints one "driver:" line: iterations, ticks, DXYN ticks, guest seconds,
// text lines drawn (the screen's textLinesDrawn), FPU emulations, and of the
// guest seconds those the kernel charged to this process in user mode and
// in the kernel (by its clock ticks; the rest went to interrupts and other
// threads, such as a framebuffer driver's worker).
//
// Under the board's cache model (QEMU's cache plugin with our patch,
// bench/board/cache-plugin.patch) the driver also names its mapping of
// /dev/fb0 to the plugin, which counts the accesses there apart and keeps
// them out of the cache, and it marks the start and the end of each batch:
// the plugin prints its totals at every mark, and the batch's "driver:"
// line says the number of its closing mark. Without the plugin the marks
// are instructions that do nothing.
//
// A batch ends after its number of iterations or after a second of guest
// time, whichever comes first, so that a board whose present is dear still
// gets through all kinds before the boot's deadline.
//
// Usage: board-driver   (any arguments are ignored)
#include <fcntl.h>
#include <linux/fb.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/app.h"
#include "machine/machine.h"
#include "roms/roms.h"
#include "screen/screen.h"

namespace {

double guestSeconds()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The guest's clock in nanoseconds, without FP instructions: the batches
// read it between iterations, and on a processor without an FPU the kernel
// would count emulations there.
long long guestNanoseconds()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The user and system seconds charged to this process so far.
void charged(double &user, double &system)
{
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    user = double(usage.ru_utime.tv_sec) + double(usage.ru_utime.tv_usec) * 1e-6;
    system = double(usage.ru_stime.tv_sec) + double(usage.ru_stime.tv_usec) * 1e-6;
}

long long fpuEmulations()
{
    long long count = -1;
    if (FILE *f = fopen("/sys/kernel/debug/mips/fpuemustats/emulated", "r")) {
        if (fscanf(f, "%lld", &count) != 1)
            count = -1;
        fclose(f);
    }
    return count;
}

// The cache model's marks: each prints the plugin's totals so far. The
// driver counts them, so that a batch can name its own.
int marks = 0;
void mark()
{
#if defined(__mips__)
    __asm__ __volatile__("ori $zero, $zero, 0xc8d0" ::: "memory");
#endif
    marks++;
}

// Names the driver's mapping of /dev/fb0 (SDL's) to the cache model: the
// instruction after each marker is an access to the range's first or last
// byte. Each byte is read once before, so that the access after the marker
// takes no TLB refill in between. Prints the range and the mode.
void announceFramebuffer()
{
    unsigned long first = 0, end = 0;
    if (FILE *maps = fopen("/proc/self/maps", "r")) {
        char line[512];
        while (fgets(line, sizeof line, maps) != nullptr) {
            unsigned long a, b;
            if (strstr(line, "/dev/fb0") != nullptr && sscanf(line, "%lx-%lx", &a, &b) == 2) {
                first = a;
                end = b;
            }
        }
        fclose(maps);
    }
    if (end == 0) {
        printf("driver: error no mapping of /dev/fb0\n");
        return;
    }
    fb_var_screeninfo var;
    memset(&var, 0, sizeof var);
    int fd = open("/dev/fb0", O_RDONLY);
    if (fd >= 0) {
        ioctl(fd, FBIOGET_VSCREENINFO, &var);
        close(fd);
    }
    const volatile unsigned char *low = reinterpret_cast<const unsigned char *>(first);
    const volatile unsigned char *high = reinterpret_cast<const unsigned char *>(end - 1);
    (void)*low;
    (void)*high;
#if defined(__mips__)
    unsigned value;
    __asm__ __volatile__("lbu %0, 0(%1)\n\tori $zero, $zero, 0xc8f0\n\tlbu %0, 0(%1)"
                         : "=&r"(value)
                         : "r"(low)
                         : "memory");
    __asm__ __volatile__("lbu %0, 0(%1)\n\tori $zero, $zero, 0xc8f1\n\tlbu %0, 0(%1)"
                         : "=&r"(value)
                         : "r"(high)
                         : "memory");
    (void)value;
#endif
    printf("driver: framebuffer start=0x%lx end=0x%lx bytes=%lu mode=%ux%ux%u\n", first, end - 1,
           end - first, var.xres, var.yres, var.bits_per_pixel);
}

// The pacing clock's two stand-ins: both read SDL's counter as the program
// does, so an iteration costs what it costs with SDL_GetTicks.
Uint32 heldAt = 0;
Uint32 heldTicks()
{
    SDL_GetTicks();
    return heldAt;
}
Uint32 movingAt = 0;
Uint32 movingTicks()
{
    SDL_GetTicks();
    movingAt += 2;
    return movingAt;
}

// The stand-ins never go back: the moving clock runs ahead of SDL's, and a
// clock behind the last tick would hold the next ticks back.
Uint32 later(Uint32 a, Uint32 b) { return a > b ? a : b; }

void holdClock()
{
    heldAt = later(SDL_GetTicks(), movingAt);
    ticksSource = heldTicks;
    mainLoopIteration(); // a tick may still be due once
}

void moveClock()
{
    movingAt = later(SDL_GetTicks(), movingAt);
    ticksSource = movingTicks;
}

// A key pressed and released, both handled in one iteration.
void press(SDLKey sym)
{
    static const Uint8 types[] = {SDL_KEYDOWN, SDL_KEYUP};
    for (Uint8 type : types) {
        SDL_Event key;
        memset(&key, 0, sizeof key);
        key.type = type;
        key.key.type = type;
        key.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        key.key.keysym.sym = sym;
        SDL_PushEvent(&key);
    }
    mainLoopIteration();
}

// A key released, handled in the next iteration.
void release(SDLKey sym)
{
    SDL_Event key;
    memset(&key, 0, sizeof key);
    key.type = SDL_KEYUP;
    key.key.type = SDL_KEYUP;
    key.key.state = SDL_RELEASED;
    key.key.keysym.sym = sym;
    SDL_PushEvent(&key);
}

// Starts the catalogue entry whose file name is name, from the menu.
bool start(const char *name)
{
    int entry = -1;
    for (int n = 0; n < romCount; n++) {
        const char *slash = strrchr(romEntry(n), '/');
        if (strcmp(slash != nullptr ? slash + 1 : romEntry(n), name) == 0)
            entry = n;
    }
    if (entry < 0 || inMenu != 1) {
        printf("driver: error %s\n", inMenu != 1 ? "not in the menu" : "ROM not in the catalogue");
        return false;
    }
    while (romSel > entry)
        press(SDLK_UP);
    while (romSel < entry)
        press(SDLK_DOWN);
    press(SDLK_RETURN);
    if (inMenu != 0)
        printf("driver: error %s did not start\n", name);
    return inMenu == 0;
}

uint64_t tickBits()
{
    uint64_t bits;
    memcpy(&bits, &lastTick, sizeof bits);
    return bits;
}

// One present of the whole screen, as mainLoopIteration ends.
void presentOnly() { SDL_UpdateRect(SDL_GetVideoSurface(), 0, 0, 0, 0); }

// Every iteration's events hold `moves` releases of Down (even iterations)
// or Up (odd ones) before its step.
void batch(const char *kind, int iterations, int moves = 0, void (*step)() = mainLoopIteration)
{
    int ticks = 0, dxyn = 0, done = 0;
    unsigned long long lines0 = textLinesDrawn;
    long long fpu0 = fpuEmulations();
    double user0, system0;
    charged(user0, system0);
    mark();
    double t0 = guestSeconds();
    long long end = guestNanoseconds() + 1000000000;
    for (int n = 0; n < iterations; n++) {
        // The clock is read every 16 iterations only: its cost is shared
        // out with the iterations'.
        if (n % 16 == 15 && guestNanoseconds() > end)
            break;
        done++;
        // lastTick's bits, read without FP instructions: on a processor
        // without an FPU the kernel would count them with the program's.
        uint64_t before = tickBits();
        for (int m = 0; m < moves; m++)
            release(n % 2 == 0 ? SDLK_DOWN : SDLK_UP);
        step();
        if (tickBits() != before) {
            ticks++;
            if ((OpCode >> 12) == 0xD)
                dxyn++;
        }
    }
    double t1 = guestSeconds();
    mark();
    double user1, system1;
    charged(user1, system1);
    long long fpu1 = fpuEmulations();
    unsigned long long lines1 = textLinesDrawn;
    printf("driver: %s iterations=%d ticks=%d dxyn=%d seconds=%.6f lines=%llu fpu=%lld user=%.3f "
           "system=%.3f mark=%d\n",
           kind, done, ticks, dxyn, t1 - t0, lines1 - lines0, fpu0 < 0 ? -1 : fpu1 - fpu0,
           user1 - user0, system1 - system0, marks);
    fflush(stdout);
}

} // namespace

int main()
{
    startUp();
    printf("driver: catalogue of %d ROMs\n", romCount);

    for (int n = 0; n < 20; n++)
        mainLoopIteration();
    announceFramebuffer();
    batch("present", 400, 0, presentOnly);
    batch("menu", 400, 1);
    batch("menu-still", 400);
    batch("menu-page", 200, menuPageLines);

    if (!start("nodraw.ch8"))
        return 1;
    holdClock();
    batch("notick", 1000);
    moveClock();
    batch("tick", 600);
    press(SDLK_F6);
    holdClock();
    batch("notick-panel", 600);
    moveClock();
    batch("tick-panel", 400);
    press(SDLK_F6);

    ticksSource = SDL_GetTicks;
    press(SDLK_ESCAPE);
    if (!start("dxyn3.ch8"))
        return 1;
    moveClock();
    batch("tick-dxyn3", 300);
    press(SDLK_F6);
    moveClock();
    batch("tick-dxyn3-panel", 240);

    ticksSource = SDL_GetTicks;
    press(SDLK_F6);
    press(SDLK_ESCAPE);
    if (!start("redraw.ch8"))
        return 1;
    moveClock();
    batch("tick-redraw", 300);
    press(SDLK_F6);
    moveClock();
    batch("tick-redraw-panel", 240);

    printf("driver: done at %.3f s of guest time\n", guestSeconds());
    ticksSource = SDL_GetTicks;
    shutDown();
    return 0;
}
