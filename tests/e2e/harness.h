// Real-window test harness: a private X server, the velmora program in a run
// directory of its own, key presses through xdotool and screenshots through
// ImageMagick's import. Every wait watches the screen (or the process) with a
// time limit, so a slow machine only takes longer.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace e2e {

// Upper limit of every wait for something to show on the screen.
constexpr double waitSeconds = 20.0;

// One screenshot of the program's 400x240 window, which sits at the root
// window's origin when no window manager runs.
class Shot {
public:
    bool parsePpm(const std::string &data);
    bool valid() const { return !rgb.empty(); }
    int width() const { return w; }
    int height() const { return h; }

    // Nearly pure white or black, as the program's on and off cells and its
    // text are drawn.
    bool white(int x, int y) const;
    bool black(int x, int y) const;
    int whiteIn(int x, int y, int width, int height) const;
    int notBlackIn(int x, int y, int width, int height) const;
    bool sameIn(const Shot &other, int x, int y, int width, int height) const;

    void savePpm(const std::string &path) const;
    // Red, green and blue bytes, row after row from the top-left pixel.
    const std::vector<uint8_t> &pixels() const { return rgb; }

private:
    bool inside(int x, int y) const;
    const uint8_t *at(int x, int y) const { return &rgb[3 * (size_t(y) * size_t(w) + size_t(x))]; }
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
};

// Where a picture fills a mode of another size, as the device's SDL fills
// a framebuffer that will not take 400x240, each dimension is fitted on its
// own: in units of 1 / (mode * picture) of a picture's line, line d of the
// mode spans [d * picture, (d + 1) * picture) and line s of the picture
// [s * mode, (s + 1) * mode); each pixel of the mode is the area-weighted
// mean of the picture's pixels it covers.

// The picture's lines [first, end) that line d of the mode covers.
void coveredLines(int d, int mode, int picture, int &first, int &end);
// The picture, a 16-bit one as a screenshot holds it, as a width x height
// mode of 8-bit channels shows it: per channel the mean of the picture's
// channels widened to 8 bits (their top bits repeated below them, as
// SDL_GetRGB gives them), rounded to the nearest. Where the mode is of 16
// bits (rgb565), the means of the picture's own 5-, 6- and 5-bit channels,
// each then widened to 8 bits as a screenshot of that mode holds it.
Shot filled(const Shot &picture, int width, int height, bool rgb565 = false);

using Environment = std::vector<std::pair<std::string, std::string>>;

// The tools the harness needs that are not there, empty when all are.
std::string missingTools();

// One X server with one run directory, in which velmora can be started any
// number of times, one run after the other. The destructor ends whatever is
// still running and removes the run directory.
class Session {
public:
    Session() = default;
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;
    ~Session() { stop(); }

    // Starts the X server on the first free display from :90 on and lays out
    // the run directory with the resource files; false with the reason.
    bool prepare(std::string &why);
    const std::string &runDir() const { return dir; }
    void writeRom(const std::string &name, const std::vector<uint8_t> &bytes) const;

    // Starts velmora (audio through the dummy driver unless env says
    // otherwise) and waits for its window; false with the reason. Its
    // stdout goes to stdoutFd where that is given, otherwise with its
    // stderr to what programOutput reads.
    bool startProgram(const Environment &env, std::string &why, int stdoutFd = -1);
    bool running();
    // What the program printed so far.
    std::string programOutput() const;

    Shot shot();
    // Takes screenshots until ready holds for one; false when the time runs
    // out or the program ends first. The last screenshot goes to seen.
    bool waitFor(const std::function<bool(const Shot &)> &ready, Shot *seen = nullptr,
                 double seconds = waitSeconds);
    // Waits for a screenshot that equals the one taken a moment before it in
    // the given area: the picture there has stopped changing.
    bool waitSteady(int x, int y, int width, int height, Shot *seen = nullptr);

    // X key names as xdotool knows them, sent to the program's window.
    void key(const std::string &name);
    void keyDown(const std::string &name);
    void keyUp(const std::string &name);
    // The same through the keyboard device (XTEST) with the pointer over the
    // window, the way typing arrives: for a keypad key that needs NumLock,
    // xdotool first switches NumLock on, an extra key event.
    void typeDown(const std::string &name);
    void typeUp(const std::string &name);
    // A window manager's close request (WM_DELETE_WINDOW).
    bool closeWindow();
    void terminate();
    void sendSignal(int sig);
    // Waits for the program to end; its raw wait status goes to status.
    bool waitExit(int &status, double seconds = waitSeconds);

    void stop();

private:
    bool startServer(std::string &why);
    void xdotool(const std::vector<std::string> &args);
    Environment baseEnvironment() const;

    std::string dir;
    std::string display;
    pid_t server = -1;
    pid_t program = -1;
    bool ended = false;
    int endStatus = 0;
    unsigned long window = 0;
    bool pointerPlaced = false;
};

// Sleeps for the given seconds; used only between screenshots of a poll.
void nap(double seconds);

// The names in a folder, without "." and "..", in the order the directory
// lists them, which is the order the program's catalogue reads them in.
std::vector<std::string> listing(const std::string &folder);
// Those of them the catalogue takes as ROMs, in order: the menu's lines.
// A ROM is a visible regular file (or a link to one) named *.c8 or *.ch8 in
// any letter case.
std::vector<std::string> listedRoms(const std::string &folder);

} // namespace e2e
