// Real-window test harness: processes, the X server, screenshots and keys.
#include "harness.h"

// GoogleTest comes before Xlib, whose macros (None, Bool, Status) clash with
// its names.
#include "support.h"

#include <algorithm>
#include <X11/Xlib.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

// POSIX leaves it to the program to declare this; baseEnvironment() walks it up to its closing
// null.
extern char **environ;

namespace e2e {

namespace {

using Clock = std::chrono::steady_clock;

// prepare() copies these from VELMORA_RUN_DIR into the session's directory, which startProgram()
// makes the program's working directory.
const char *const resourceFiles[] = {"font.ttf", "beep.wav", "velmora.bmp"};
// startServer() tries the numbers from here on, :90 to :189.
constexpr int firstDisplay = 90;
constexpr int displaysTried = 100;
// shot() crops this much from the top left corner of the root window, and waitFor() does not show
// its condition a smaller picture.
constexpr int windowWidth = 400, windowHeight = 240;

// The clock is the steady one, so setting the system time during a run cannot stretch or cut a
// time limit.
double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

bool executable(const char *path) { return access(path, X_OK) == 0; }

// Starts a program with its own environment and working directory; its
// standard output and error go to the given descriptors (-1: /dev/null). The
// child is sent SIGTERM when the test program dies, so a killed test leaves no
// process behind, and the X server still removes its lock file.
pid_t spawn(const std::vector<std::string> &argv, const Environment &env, const std::string &cwd,
            int outFd, int errFd)
{
    // The pointers in vars point into these strings, so the vector is complete before the first
    // pointer is taken and stays alive until execve().
    std::vector<std::string> envText;
    for (const auto &entry : env)
        envText.push_back(entry.first + "=" + entry.second);
    // Both arrays are filled before fork(), so the child only has to make system calls. execve()
    // finds their ends by the closing null.
    std::vector<char *> args, vars;
    for (const std::string &arg : argv)
        args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);
    for (const std::string &var : envText)
        vars.push_back(const_cast<char *>(var.c_str()));
    vars.push_back(nullptr);

    // Taken before the fork, for the child to compare with.
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid != 0)
        return pid;
    // The setting outlasts execve(). It covers only a death after this call, so the getppid()
    // check catches a parent that died between fork() and here. On Linux the signal follows the
    // thread that forked, not the whole process.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent)
        _exit(127);
    // A shell's background job starts with SIGINT and SIGQUIT ignored, and
    // velmora keeps a signal it finds ignored.
    signal(SIGINT, SIG_DFL);
    // execve() resets handlers but keeps ignored signals ignored, so both resets have to come
    // before it.
    signal(SIGQUIT, SIG_DFL);
    int devNull = open("/dev/null", O_RDWR);
    dup2(devNull, 0);
    // Both descriptors may be the same one, as in startServer(); the two streams then share one
    // file offset and do not overwrite each other.
    dup2(outFd >= 0 ? outFd : devNull, 1);
    dup2(errFd >= 0 ? errFd : devNull, 2);
    // An empty cwd keeps the caller's directory. A relative argv[0] is looked up from the new
    // directory, and execve() does not search PATH.
    if (!cwd.empty() && chdir(cwd.c_str()) != 0)
        _exit(127);
    execve(args[0], args.data(), vars.data());
    // Reached only when execve() failed. _exit() skips the exit handlers and the buffered output
    // that the child copied from the test program; 127 is the shell's status for a command that
    // cannot be run.
    _exit(127);
}

// Waits for a child to end, at most the given seconds; true with its raw
// status when it did.
bool reap(pid_t pid, int &status, double seconds)
{
    Clock::time_point start = Clock::now();
    for (;;) {
        // WNOHANG gives 0 while the child still runs. The call comes before the time check, so a
        // child that has already ended is found even with a limit of 0.
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return true;
        // A negative result means there is no such child to wait for; status is not meaningful
        // after a false return.
        if (done < 0 || secondsSince(start) > seconds)
            return false;
        nap(0.005);
    }
}

// Ends a child for good: the signal, then SIGKILL if it lingers.
void finish(pid_t &pid, int signal, double grace)
{
    // This guard matters: kill() with 0 signals the whole process group, and with -1 every process
    // the user may signal.
    if (pid <= 0)
        return;
    int status;
    kill(pid, signal);
    if (!reap(pid, status, grace)) {
        // SIGKILL cannot be caught or ignored, so the wait after it needs no time limit.
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    // The caller's variable is reset, so a second finish() does nothing and the pid is not
    // signalled once the system has reused it.
    pid = -1;
}

// Runs a short-lived tool and returns its standard output; a tool that hangs
// is killed after the time limit. The exit status goes to status.
std::string runTool(const std::vector<std::string> &argv, const Environment &env, int &status,
                    double seconds = 10.0)
{
    int fds[2];
    // Stays -1 when there is no pipe, so a caller that tests for 0 sees a failure.
    status = -1;
    if (pipe(fds) != 0)
        return {};
    pid_t pid = spawn(argv, env, {}, fds[1], -1);
    // The parent's copy of the write end must go, or read() would never report the end of the
    // output after the tool exits.
    close(fds[1]);
    std::string out;
    Clock::time_point start = Clock::now();
    char chunk[65536];
    for (;;) {
        // Waiting at most 50 ms at a time lets the time limit below be checked even when the tool
        // writes nothing.
        pollfd ready = {fds[0], POLLIN, 0};
        if (poll(&ready, 1, 50) > 0) {
            ssize_t got = read(fds[0], chunk, sizeof chunk);
            // 0 is the end of the output, a negative value a read error; both end the loop.
            if (got <= 0)
                break;
            out.append(chunk, size_t(got));
        }
        if (secondsSince(start) > seconds) {
            // A killed tool leaves a status other than 0, so shot() does not parse the partial
            // picture.
            kill(pid, SIGKILL);
            break;
        }
    }
    close(fds[0]);
    // This is the raw wait status: 0 only for a normal exit with code 0. The wait also keeps the
    // tool from staying behind as a zombie.
    waitpid(pid, &status, 0);
    return out;
}

bool copyFile(const std::string &from, const std::string &to)
{
    std::ifstream in(from, std::ios::binary);
    if (!in)
        return false;
    std::ofstream out(to, std::ios::binary);
    // Inserting an empty buffer sets the stream's fail bit, so an empty source file counts as a
    // failed copy.
    out << in.rdbuf();
    return bool(out);
}

// A file that cannot be opened gives an empty string, the same as an empty file; lockOwner()
// relies on this for a missing lock.
std::string readWhole(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Xlib reports a window that went away between two calls as an error; the
// harness only asks again.
int ignoreXError(Display *, XErrorEvent *) { return 0; }

// The mapped top-level window with the given title, 0 when there is none.
unsigned long findWindow(const std::string &displayName, const char *title)
{
    Display *x = XOpenDisplay(displayName.c_str());
    if (x == nullptr)
        return 0;
    // Xlib's default handler would end the whole test program on such an error. The handler
    // applies to the process, not just to this connection.
    XSetErrorHandler(ignoreXError);
    Window root = DefaultRootWindow(x), rootBack, parent, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    // Only direct children of the root are listed. That is enough because no window manager runs
    // here to put windows inside frames of its own.
    if (XQueryTree(x, root, &rootBack, &parent, &children, &count)) {
        for (unsigned k = 0; k < count && found == 0; k++) {
            char *name = nullptr;
            XWindowAttributes attributes;
            if (XFetchName(x, children[k], &name) && name != nullptr) {
                // A window that exists but is not yet mapped is passed over; startProgram() simply
                // asks again.
                if (strcmp(name, title) == 0 && XGetWindowAttributes(x, children[k], &attributes) &&
                    attributes.map_state == IsViewable)
                    found = children[k];
                XFree(name);
            }
        }
        if (children != nullptr)
            XFree(children);
    }
    XCloseDisplay(x);
    return found;
}

// The pid that the X server's lock file for display n names, -1 if none.
long lockOwner(int n)
{
    // strtol() skips the blanks that pad the number in the file. Text without a number gives 0,
    // which startServer() treats like no owner.
    std::string text = readWhole("/tmp/.X" + std::to_string(n) + "-lock");
    return text.empty() ? -1 : strtol(text.c_str(), nullptr, 10);
}

// The lock file shows only that a server has claimed the number; an opened connection shows that
// it answers.
bool canConnect(const std::string &displayName)
{
    Display *x = XOpenDisplay(displayName.c_str());
    if (x == nullptr)
        return false;
    XCloseDisplay(x);
    return true;
}

} // namespace

void nap(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

// --- Shot -------------------------------------------------------------------

void coveredLines(int d, int mode, int picture, int &first, int &end)
{
    first = int(long(d) * picture / mode);
    end = int((long(d + 1) * picture + mode - 1) / mode);
}

namespace {

// The units line d of the mode and line s of the picture share.
long sharedUnits(int d, int s, int mode, int picture)
{
    long lo = std::max(long(d) * picture, long(s) * mode);
    long hi = std::min(long(d + 1) * picture, long(s + 1) * mode);
    return std::max(0L, hi - lo);
}

// A channel of bits bits widened to 8: its top bits repeated below it (5
// bits: 16 gives 132, 31 255).
int widened(int v, int bits) { return (v << (8 - bits) | v >> (2 * bits - 8)) & 255; }

} // namespace

// Scales a picture to width by height, giving each new pixel the mean of the picture's pixels it
// covers, weighted by shared area. With rgb565 the mean is taken of the 5 or 6-bit values and then
// widened; without it the widened values are averaged. Equal parts of 16 and 31 in a 5-bit channel
// give 24, widened to 198, in the first case and 194 in the second.
Shot filled(const Shot &picture, int width, int height, bool rgb565)
{
    // The result is built as PPM text so that parsePpm() sets both size and samples; a maximum of
    // 255 leaves the values unchanged.
    std::string ppm = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    // The weights of one new pixel add up to exactly this, so it is the divisor of the mean. The
    // picture must therefore not be empty.
    const long area = long(picture.width()) * picture.height();
    const std::vector<uint8_t> &rgb = picture.pixels();
    // The top bits of a screenshot's channels are the 16-bit picture's.
    static const int bits[3] = {5, 6, 5};
    for (int y = 0; y < height; y++) {
        int y0, y1;
        coveredLines(y, height, picture.height(), y0, y1);
        for (int x = 0; x < width; x++) {
            int x0, x1;
            coveredLines(x, width, picture.width(), x0, x1);
            long sum[3] = {0, 0, 0};
            for (int sy = y0; sy < y1; sy++) {
                for (int sx = x0; sx < x1; sx++) {
                    long weight = sharedUnits(y, sy, height, picture.height()) *
                                  sharedUnits(x, sx, width, picture.width());
                    const uint8_t *p = &rgb[3 * (size_t(sy) * size_t(picture.width()) + size_t(sx))];
                    for (int c = 0; c < 3; c++)
                        sum[c] += weight * (rgb565 ? p[c] >> (8 - bits[c]) : widened(p[c] >> (8 - bits[c]), bits[c]));
                }
            }
            for (int c = 0; c < 3; c++) {
                // Adding half the divisor rounds to the nearest value, halves upwards: 23.5
                // becomes 24.
                int mean = int((2 * sum[c] + area) / (2 * area));
                ppm += char(rgb565 ? widened(mean, bits[c]) : mean);
            }
        }
    }
    Shot shot;
    shot.parsePpm(ppm);
    return shot;
}

// Reads a binary PPM with one or two bytes per sample and brings the samples to 0..255. Bytes
// after the last sample are ignored, and a failure leaves no samples.
bool Shot::parsePpm(const std::string &data)
{
    rgb.clear();
    std::istringstream in(data);
    std::string magic;
    // In the order of the header: width, height, largest sample value.
    long fields[3];
    in >> magic;
    if (magic != "P6")
        return false;
    for (long &field : fields) {
        in >> std::ws;
        // A PPM header may hold comment lines between its fields.
        while (in.peek() == '#') {
            std::string comment;
            std::getline(in, comment);
            in >> std::ws;
        }
        in >> field;
    }
    // Skipping more whitespace here would eat samples whose bytes happen to equal a blank or a
    // line end.
    in.get(); // the single whitespace byte before the samples
    long maxval = fields[2];
    if (!in || fields[0] <= 0 || fields[1] <= 0 || maxval <= 0 || maxval > 65535)
        return false;
    size_t bytesPerSample = maxval > 255 ? 2 : 1;
    size_t samples = size_t(fields[0]) * size_t(fields[1]) * 3;
    size_t offset = size_t(in.tellg());
    // Output that was cut short is refused here, before the loop could read past its end.
    if (data.size() < offset + samples * bytesPerSample)
        return false;
    rgb.resize(samples);
    for (size_t k = 0; k < samples; k++) {
        const unsigned char *p = reinterpret_cast<const unsigned char *>(data.data()) + offset +
                                 k * bytesPerSample;
        // Two-byte samples have their high byte first.
        long value = bytesPerSample == 2 ? (p[0] << 8 | p[1]) : p[0];
        // The division rounds down: 32768 of 65535 becomes 127.
        rgb[k] = uint8_t(value * 255 / maxval);
    }
    w = int(fields[0]);
    h = int(fields[1]);
    return true;
}

bool Shot::inside(int x, int y) const { return x >= 0 && y >= 0 && x < w && y < h; }

// The limit leaves room for the 16-bit screen's coarse steps: a 5-bit 30, widened to 247, still
// counts as white, while 29, widened to 239, does not. A point outside the picture is not white.
bool Shot::white(int x, int y) const
{
    if (!inside(x, y))
        return false;
    const uint8_t *p = at(x, y);
    return p[0] >= 0xF0 && p[1] >= 0xF0 && p[2] >= 0xF0;
}

// Here a 5-bit 1, widened to 8, still counts as black and a 2, widened to 16, does not. A point
// outside the picture is not black either.
bool Shot::black(int x, int y) const
{
    if (!inside(x, y))
        return false;
    const uint8_t *p = at(x, y);
    return p[0] <= 0x0F && p[1] <= 0x0F && p[2] <= 0x0F;
}

int Shot::whiteIn(int x, int y, int width, int height) const
{
    int count = 0;
    for (int py = y; py < y + height; py++)
        for (int px = x; px < x + width; px++)
            count += white(px, py) ? 1 : 0;
    return count;
}

// Points outside the picture are counted, because black() is false for them; whiteIn() leaves such
// points out.
int Shot::notBlackIn(int x, int y, int width, int height) const
{
    int count = 0;
    for (int py = y; py < y + height; py++)
        for (int px = x; px < x + width; px++)
            count += black(px, py) ? 0 : 1;
    return count;
}

bool Shot::sameIn(const Shot &other, int x, int y, int width, int height) const
{
    // Two opposite corners inside mean the whole rectangle is inside, and equal sizes make that
    // hold for the other picture too. A rectangle that sticks out gives false instead of being
    // clipped.
    if (!inside(x, y) || !inside(x + width - 1, y + height - 1) || other.w != w || other.h != h)
        return false;
    for (int py = y; py < y + height; py++)
        if (memcmp(at(x, py), other.at(x, py), 3 * size_t(width)) != 0)
            return false;
    return true;
}

void Shot::savePpm(const std::string &path) const
{
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << w << " " << h << "\n255\n";
    out.write(reinterpret_cast<const char *>(rgb.data()), std::streamsize(rgb.size()));
}

// --- Session ----------------------------------------------------------------

std::string missingTools()
{
    std::string missing;
    for (const char *tool : {VELMORA_XVFB, VELMORA_XDOTOOL, VELMORA_IMPORT}) {
        if (!executable(tool))
            missing += std::string(missing.empty() ? "" : ", ") + tool;
    }
    return missing;
}

// Depends on display, so startServer() sets that before it calls this for the server itself.
Environment Session::baseEnvironment() const
{
    // The caller's display and SDL settings must not leak into the run.
    Environment env;
    for (char **var = environ; *var != nullptr; var++) {
        std::string text = *var;
        // Split at the first equals sign, since a value may contain more of them.
        size_t eq = text.find('=');
        if (eq == std::string::npos)
            continue;
        std::string name = text.substr(0, eq);
        if (name == "DISPLAY" || name.rfind("SDL_", 0) == 0)
            continue;
        env.emplace_back(name, text.substr(eq + 1));
    }
    env.emplace_back("DISPLAY", display);
    return env;
}

bool Session::startServer(std::string &why)
{
    // Several test programs may look for a display at the same time; the
    // server's own lock file decides, so a server that lost the race exits
    // and the next number is tried.
    for (int n = firstDisplay; n < firstDisplay + displaysTried; n++) {
        // Signal 0 only tests whether the process exists. A lock left by a dead process does not
        // rule the number out. For another user's process kill() fails as well; the server started
        // below then finds the number taken.
        long owner = lockOwner(n);
        if (owner > 0 && kill(pid_t(owner), 0) == 0)
            continue;
        display = ":" + std::to_string(n);
        std::string log = dir + "/xvfb" + std::to_string(n) + ".log";
        int logFd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Without -noreset the server would reset each time its last client leaves, and the
        // harness keeps opening and closing short connections.
        server = spawn({VELMORA_XVFB, display, "-noreset", "-nolisten", "tcp", "-screen", "0",
                        "640x480x16"},
                       baseEnvironment(), {}, logFd, logFd);
        // The server holds its own copies of the descriptor.
        close(logFd);
        Clock::time_point start = Clock::now();
        int status;
        while (secondsSince(start) < waitSeconds) {
            // The server ended by itself, so this number is given up and the outer loop goes on to
            // the next.
            if (waitpid(server, &status, WNOHANG) == server) {
                server = -1;
                break;
            }
            // A connection alone might reach the server of another test program that won the race;
            // the lock must name the server started here.
            if (lockOwner(n) == server && canConnect(display))
                return true;
            nap(0.02);
        }
        // A server that still runs but does not answer has not lost a race, so the search stops
        // with its log as the reason instead of waiting the full time on each further number.
        if (server > 0) {
            finish(server, SIGTERM, 5.0);
            why = "the X server on " + display + " did not come up: " + readWhole(log);
            return false;
        }
    }
    why = "no free X display from :" + std::to_string(firstDisplay);
    return false;
}

bool Session::prepare(std::string &why)
{
    // On any failure after this the directory stays until stop() removes it.
    dir = makeTempDir();
    if (dir.empty()) {
        why = "cannot make a temporary directory";
        return false;
    }
    for (const char *file : resourceFiles) {
        if (!copyFile(std::string(VELMORA_RUN_DIR) + "/" + file, dir + "/" + file)) {
            why = std::string("cannot copy ") + VELMORA_RUN_DIR + "/" + file +
                  " (build the run_assets target)";
            return false;
        }
    }
    mkdir((dir + "/roms").c_str(), 0755);
    return startServer(why);
}

// Needs a successful prepare(), which sets dir and makes the roms folder.
void Session::writeRom(const std::string &name, const std::vector<uint8_t> &bytes) const
{
    writeFile(dir + "/roms/" + name, std::string(bytes.begin(), bytes.end()));
}

bool Session::startProgram(const Environment &extra, std::string &why, int stdoutFd)
{
    Environment env = baseEnvironment();
    env.emplace_back("SDL_VIDEODRIVER", "x11");
    // Runs use SDL's silent dummy driver unless the caller names an audio driver.
    bool audioGiven = false;
    for (const auto &entry : extra)
        audioGiven = audioGiven || entry.first == "SDL_AUDIODRIVER";
    if (!audioGiven)
        env.emplace_back("SDL_AUDIODRIVER", "dummy");
    // A variable given replaces the caller's of the same name.
    for (const auto &entry : extra) {
        // The old entry is removed because a name that appears twice in an environment has no
        // clear value. This also lets the caller override the video driver set above, and within
        // extra the last entry of a name wins.
        env.erase(std::remove_if(env.begin(), env.end(),
                                 [&](const std::pair<std::string, std::string> &had) {
                                     return had.first == entry.first;
                                 }),
                  env.end());
        env.push_back(entry);
    }

    std::string out = dir + "/velmora.out";
    // Appending keeps the output of earlier starts in the same session, so programOutput() returns
    // that of all of them.
    int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    // A given stdoutFd takes only standard output; errors still go to the file. The caller keeps
    // that descriptor and has to close it.
    program = spawn({VELMORA_BINARY}, env, dir, stdoutFd >= 0 ? stdoutFd : outFd, outFd);
    // Cleared for the new run, or waitExit() would report the end of the previous one.
    ended = false;
    close(outFd);
    window = 0;
    Clock::time_point start = Clock::now();
    while (secondsSince(start) < waitSeconds) {
        // Asked before the window search, so a program that fails at its start is reported at once
        // and not after the time limit.
        if (!running()) {
            why = "velmora ended before its window showed: " + programOutput();
            return false;
        }
        window = findWindow(display, "velmora");
        if (window != 0)
            return true;
        nap(0.02);
    }
    why = "no velmora window within the time limit";
    return false;
}

// Besides answering, this collects the ended program: its status is kept in endStatus for
// waitExit(), because the system hands it out only once.
bool Session::running()
{
    if (program > 0 && waitpid(program, &endStatus, WNOHANG) == program) {
        program = -1;
        ended = true;
    }
    return program > 0;
}

std::string Session::programOutput() const { return readWhole(dir + "/velmora.out"); }

// Takes the picture from the root window, so it shows what is on the screen there. When the tool
// fails, the result is a Shot without a picture.
Shot Session::shot()
{
    int status;
    Shot taken;
    std::string crop = std::to_string(windowWidth) + "x" + std::to_string(windowHeight) + "+0+0";
    std::string ppm = runTool({VELMORA_IMPORT, "-window", "root", "-crop", crop, "-depth", "8",
                               "ppm:-"},
                              baseEnvironment(), status);
    if (status == 0)
        taken.parsePpm(ppm);
    return taken;
}

bool Session::waitFor(const std::function<bool(const Shot &)> &ready, Shot *seen, double seconds)
{
    Clock::time_point start = Clock::now();
    Shot last;
    bool met = false;
    for (;;) {
        // Read before the shot, so a program that ends in between still gets one more look at the
        // screen.
        bool alive = running();
        last = shot();
        // The size is checked first, so ready can look at any point of the window's area.
        if (last.valid() && last.width() >= windowWidth && last.height() >= windowHeight &&
            ready(last)) {
            met = true;
            break;
        }
        if (!alive || secondsSince(start) > seconds)
            break;
        nap(0.02);
    }
    if (!met && last.valid()) {
        // Kept beside the test program for a look at what the screen showed.
        const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
        // No test is current outside a running test, such as in the set-up of a whole suite; then
        // nothing is saved. A later failed wait in the same test replaces the picture.
        if (test != nullptr)
            last.savePpm(std::string("e2e-") + test->test_suite_name() + "-" + test->name() + ".ppm");
    }
    // The last picture is handed over after a failed wait too.
    if (seen != nullptr)
        *seen = last;
    return met;
}

bool Session::waitSteady(int x, int y, int width, int height, Shot *seen)
{
    Shot before = shot();
    return waitFor(
        [&](const Shot &now) {
            // Each picture is compared with the one before it, not with the first, so the area may
            // change for a while and then settle. The nap gives it time to change before the next
            // shot.
            bool steady = before.valid() && now.sameIn(before, x, y, width, height);
            before = now;
            nap(0.25);
            return steady;
        },
        seen);
}

void Session::xdotool(const std::vector<std::string> &args)
{
    std::vector<std::string> argv = {VELMORA_XDOTOOL};
    argv.insert(argv.end(), args.begin(), args.end());
    int status;
    runTool(argv, baseEnvironment(), status);
    std::string command;
    for (const std::string &arg : args)
        command += " " + arg;
    // EXPECT_EQ marks the test as failed but lets it go on, so callers get no result to check.
    EXPECT_EQ(status, 0) << "xdotool" << command;
}

// With --window, xdotool sends the event straight to that window, wherever the keyboard focus is.
// The window is the one startProgram() found.
void Session::key(const std::string &name) { xdotool({"key", "--window", std::to_string(window), name}); }

void Session::keyDown(const std::string &name)
{
    xdotool({"keydown", "--window", std::to_string(window), name});
}

void Session::keyUp(const std::string &name)
{
    xdotool({"keyup", "--window", std::to_string(window), name});
}

void Session::typeDown(const std::string &name)
{
    // With no window manager the keyboard follows the pointer. A move to
    // where the pointer already is would keep --sync waiting.
    if (!pointerPlaced)
        xdotool({"mousemove", "--sync", std::to_string(windowWidth / 2), std::to_string(windowHeight / 2)});
    pointerPlaced = true;
    // Without --window, xdotool feeds the key in as if it came from a keyboard, so it takes the
    // server's normal path to the window under the pointer.
    xdotool({"keydown", name});
}

void Session::typeUp(const std::string &name) { xdotool({"keyup", name}); }

bool Session::closeWindow()
{
    Display *x = XOpenDisplay(display.c_str());
    if (x == nullptr)
        return false;
    // The window may already be gone; the error for that must not end the test program.
    XSetErrorHandler(ignoreXError);
    XEvent request;
    memset(&request, 0, sizeof request);
    // This is the message a window manager sends when the user closes a window: it asks the
    // program to quit and does not force it.
    request.xclient.type = ClientMessage;
    request.xclient.window = window;
    request.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
    // 32 makes the data count as longs, which is why data.l is filled.
    request.xclient.format = 32;
    request.xclient.data.l[0] = long(XInternAtom(x, "WM_DELETE_WINDOW", False));
    request.xclient.data.l[1] = CurrentTime;
    Status sent = XSendEvent(x, window, False, NoEventMask, &request);
    // Sends the buffered request and waits until the server has handled it, so an error still
    // arrives while the connection is open.
    XSync(x, False);
    XCloseDisplay(x);
    // True says only that the message was sent; waitExit() tells whether the program ended.
    return sent != 0;
}

void Session::terminate() { sendSignal(SIGTERM); }

void Session::sendSignal(int sig)
{
    // program is -1 once the end was noticed, and kill() with -1 would reach far beyond the
    // program.
    if (program > 0)
        kill(program, sig);
}

// Also true at once for a program whose end running() noticed earlier. The status is the raw one
// from waitpid() and has a meaning only when the result is true.
bool Session::waitExit(int &status, double seconds)
{
    Clock::time_point start = Clock::now();
    while (running() && secondsSince(start) < seconds)
        nap(0.005);
    status = endStatus;
    return ended;
}

void Session::stop()
{
    // The program goes first, while its display still exists. The server gets SIGTERM so that it
    // can remove its lock file, and the directory goes last because both write their output there.
    finish(program, SIGKILL, 5.0);
    finish(server, SIGTERM, 5.0);
    if (!dir.empty())
        removeTree(dir);
    // With dir empty and both pids at -1, a second stop() does nothing.
    dir.clear();
}

// Names come in the order the system returns them, which is not sorted. A folder that cannot be
// opened gives an empty list.
std::vector<std::string> listing(const std::string &folder)
{
    std::vector<std::string> names;
    DIR *dir = opendir(folder.c_str());
    if (dir == nullptr)
        return names;
    while (dirent *entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(dir);
    return names;
}

// Picks the regular files that end in .ch8 or .c8 in any case and are not hidden, and returns
// their names as spelled on disk: Pong.CH8 is matched as pong.ch8 but listed as Pong.CH8.
std::vector<std::string> listedRoms(const std::string &folder)
{
    auto endsWith = [](const std::string &lower, const std::string &tail) {
        // The name must be longer than the ending, so an ending alone does not count.
        return lower.size() > tail.size() &&
               lower.compare(lower.size() - tail.size(), tail.size(), tail) == 0;
    };
    std::vector<std::string> roms;
    for (const std::string &name : listing(folder)) {
        std::string lower = name;
        // tolower() is undefined for negative values, which a plain char holds for bytes above 127
        // where it is signed.
        for (char &c : lower)
            c = char(tolower(static_cast<unsigned char>(c)));
        struct stat info;
        // stat() follows links, so a link to a regular file is listed, while a folder named like a
        // ROM is not.
        if (name[0] != '.' && (endsWith(lower, ".ch8") || endsWith(lower, ".c8")) &&
            stat((folder + "/" + name).c_str(), &info) == 0 && S_ISREG(info.st_mode))
            roms.push_back(name);
    }
    return roms;
}

} // namespace e2e
