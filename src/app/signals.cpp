// Signals: a close asked from outside, and the console given back when the
// program dies of a fatal signal.
#include <fcntl.h>
#include <linux/fb.h>
#include <linux/kd.h>
#include <linux/vt.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/app.h"

namespace {

// SIGINT, SIGTERM and SIGQUIT close the program as a window close does.
// Acting on them inside the signal hangs the program for good where it lands
// in SDL: SDL's own handler pushed the close event and waited for the event
// queue that SDL_PollEvent held, and its parachute called SDL_Quit, which
// waited for the X lock that XSync held. So the handler only notes the
// close, and the next iteration asks SDL for it. Until SDL has started, the
// signal keeps its default action.
static_assert(std::atomic<int>::is_always_lock_free, "the signal handlers' flags need no lock");
std::atomic<int> sdlStarted{0};
std::atomic<int> closeAsked{0};

const int closeSignals[] = {SIGINT, SIGTERM, SIGQUIT};
const int fatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE};

// What the framebuffer console was before SDL took it, for a fatal signal
// to give back without SDL: SDL would restore it in SDL_Quit, which a
// signal handler cannot call. The descriptors are -1 where SDL drives no
// console (X11, the dummy driver).
struct ConsoleState {
    int terminal = -1;      // the console SDL reads the keyboard from
    int shown = 0;          // the console in the foreground (VT_GETSTATE)
    int keyboardMode = 0;   // its KDGKBMODE
    termios settings = {};  // its terminal settings
    int framebuffer = -1;   // the framebuffer SDL draws on
    fb_var_screeninfo mode = {}; // its mode
};
ConsoleState console;
std::atomic<int> consoleKept{0};

void endByDefault(int sig)
{
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
    raise(sig);
    // The signal is blocked while its handler runs: let it in now.
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
}

void noteClose(int sig)
{
    if (sdlStarted.load() == 0) {
        endByDefault(sig);
        return;
    }
    closeAsked.store(1);
}

// Only system calls, each safe within a signal: the framebuffer's mode first,
// so that the console is drawn again at it, then text mode, the keyboard's
// mode and the terminal's settings; console switches, which SDL locks for
// the whole system, are let through again, and the console shown before is
// shown. What the program's output left out is reported, and the process
// ends by the signal, as it would have without a handler. A fault that
// comes back (in a call here, or the signal sent again) meets the default
// action.
void giveBackConsole(int sig)
{
    if (consoleKept.exchange(0) != 0) {
        if (console.framebuffer >= 0)
            ioctl(console.framebuffer, FBIOPUT_VSCREENINFO, &console.mode);
        ioctl(console.terminal, KDSETMODE, KD_TEXT);
        ioctl(console.terminal, KDSKBMODE, console.keyboardMode);
        tcsetattr(console.terminal, TCSANOW, &console.settings);
        ioctl(console.terminal, VT_UNLOCKSWITCH, 1);
        if (console.shown > 0)
            ioctl(console.terminal, VT_ACTIVATE, console.shown);
    }
    reportLeftOutNow();
    endByDefault(sig);
}

// Sets handler where the signal has its default action, as SDL would have
// taken it; a signal ignored by whoever started the program stays ignored.
void catchSignal(int sig, void (*handler)(int), int flags)
{
    struct sigaction action;
    if (sigaction(sig, nullptr, &action) != 0 || action.sa_handler != SIG_DFL)
        return;
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    sigaction(sig, &action, nullptr);
}

// The console the framebuffer driver reads the keyboard from (our SDL's
// choice): the controlling terminal where that is a virtual console,
// otherwise the one in the foreground. -1 when there is none.
int openConsole()
{
    int mode;
    int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0 && ioctl(fd, KDGKBMODE, &mode) == 0)
        return fd;
    if (fd >= 0)
        close(fd);
    int any = open("/dev/tty0", O_RDONLY | O_NOCTTY | O_CLOEXEC);
    vt_stat state;
    fd = -1;
    if (any >= 0 && ioctl(any, VT_GETSTATE, &state) == 0) {
        char path[32];
        snprintf(path, sizeof path, "/dev/tty%d", state.v_active);
        fd = open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
    if (any >= 0)
        close(any);
    if (fd >= 0 && ioctl(fd, KDGKBMODE, &mode) != 0) {
        close(fd);
        fd = -1;
    }
    return fd;
}

} // namespace

void catchSignals()
{
    // Caught before SDL_Init, so that SDL leaves them to us. The close
    // signals restart what they interrupt; a fatal one ends the process.
    for (int sig : closeSignals)
        catchSignal(sig, noteClose, SA_RESTART);
    for (int sig : fatalSignals)
        catchSignal(sig, giveBackConsole, 0);
    // Output to a closed pipe fails instead of ending the program.
    catchSignal(SIGPIPE, SIG_IGN, 0);
}

void noteSdlStarted() { sdlStarted.store(1); }

void keepConsoleState()
{
    char driver[16] = "";
    if (SDL_VideoDriverName(driver, sizeof driver) == nullptr || strcmp(driver, "fbcon") != 0)
        return;
    ConsoleState kept;
    kept.terminal = openConsole();
    if (kept.terminal < 0 || ioctl(kept.terminal, KDGKBMODE, &kept.keyboardMode) != 0 ||
        tcgetattr(kept.terminal, &kept.settings) != 0) {
        if (kept.terminal >= 0)
            close(kept.terminal);
        return;
    }
    vt_stat state;
    if (ioctl(kept.terminal, VT_GETSTATE, &state) == 0)
        kept.shown = state.v_active;
    const char *device = getenv("SDL_FBDEV");
    kept.framebuffer = open(device != nullptr ? device : "/dev/fb0", O_RDWR | O_CLOEXEC);
    if (kept.framebuffer >= 0 && ioctl(kept.framebuffer, FBIOGET_VSCREENINFO, &kept.mode) != 0) {
        close(kept.framebuffer);
        kept.framebuffer = -1;
    }
    console = kept;
    consoleKept.store(1);
}

int queueAskedClose()
{
    if (closeAsked.exchange(0) == 0)
        return 0;
    SDL_Event closing = {};
    closing.type = SDL_QUIT;
    return SDL_PushEvent(&closing) == 0 ? 0 : 1;
}

void handleLeftClose()
{
    SDL_Event closing = {};
    closing.type = SDL_QUIT;
    event = closing;
    handleEvent();
}
