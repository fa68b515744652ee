// The device program on an emulated MIPS board: QEMU's Malta with its PS/2
// keyboard and an ES1370 sound card, running Debian's kernel and an
// initramfs whose /init starts velmora only through its launchers, as the
// handhelds' menus do, with no SDL variable of its own and no mouse device.
// The board is driven through QEMU's monitor (screendump, sendkey) and
// checked against the desktop program under Xvfb and against chip8run.
//
// OnTheBoard: the Cirrus framebuffer, which takes any mode, and OSS's
// /dev/dsp. The folder launcher as the IPK's link starts it: the screen is
// 400x240, the native menu pixel for pixel; a ROM, keys, commands, sound.
// Then the folder launcher from its folder, the OPK's Exec (twice) and the
// IPK's menu link, each showing the native menu of its ROM folder and
// quitting with status 0, and that link without font.ttf, whose French
// line must be in the log.
//
// FixedBoard: the standard VGA card's DRM framebuffer fixed at 320x240 and
// ALSA only. The OPK's Exec as root with no terminal, as a user on tty1 and
// with no sound card: each screen is the native one filling 320x240, each
// pixel the area-weighted mean of those it covers, within one step a
// channel. LargeBoard: the same fixed at 640x480, which takes 400x240
// without showing it; VirtualBoard: the kernel's virtual framebuffer at
// 320x240 and 16 bits per pixel, its pictures read back through the serial
// console. Each: the OPK as root, its screens filling the mode.
//
// .ci/board prepares the kernel and the initramfs and runs this program,
// one suite a boot, with VELMORA_BOARD_KERNEL, VELMORA_BOARD_INITRD,
// VELMORA_BOARD_BUNDLE (the unpacked bundle folder the initramfs holds),
// VELMORA_BOARD_OPK and VELMORA_BOARD_IPK (the packages it holds) and
// VELMORA_BOARD_OUT (where the screendumps and logs go). A suite's cases run
// in order on its boot.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/harness.h"
#include "support.h"

namespace {

using Clock = std::chrono::steady_clock;
using e2e::Shot;

constexpr int screenW = 400, screenH = 240;
// The CHIP-8 display at its start-up place and scale.
constexpr int displayX = 40, displayY = 40, cellSize = 5, columns = 64, rows = 32;
// The debugger panel's label column, left of the display area and below it.
constexpr int labelsX = 0, labelsY = 184, labelsW = 38, labelsH = 56;

// Upper limits of the waits on the board; the emulated CPU is slow.
constexpr double bootSeconds = 90.0;
constexpr double screenSeconds = 30.0;

const char *const keyTester = "keytest.ch8";
const char *const beepDemo = "beep.ch8";
// The change the /init makes to the ROM folder the OPK's launcher made,
// between its two starts: a demo ROM removed, a ROM (the key tester's bytes)
// added.
const char *const removedRom = "bounce.ch8";
const char *const addedRom = "added.ch8";

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string environment(const char *name)
{
    const char *value = getenv(name);
    return value ? value : "";
}

std::string readWhole(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

long fileSize(const std::string &path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? long(info.st_size) : 0;
}

// --- What the screen shows -------------------------------------------------

// The pixel at (x, y) as the RGB565 value a 16-bit screen holds (0 outside):
// screen grabbers widen the channels in different ways, their top bits agree.
uint16_t rgb565(const Shot &shot, int x, int y)
{
    if (x < 0 || y < 0 || x >= shot.width() || y >= shot.height())
        return 0;
    const uint8_t *p = &shot.pixels()[3 * (size_t(y) * size_t(shot.width()) + size_t(x))];
    return uint16_t((p[0] >> 3) << 11 | (p[1] >> 2) << 5 | p[2] >> 3);
}

// Pixels of frame that differ, in RGB565, from the board's screen with the
// frame's top-left corner at (x, y); stops counting past limit.
long differences(const Shot &board, const Shot &frame, int x, int y, long limit)
{
    long count = 0;
    for (int py = 0; py < frame.height(); py++) {
        for (int px = 0; px < frame.width(); px++) {
            if (rgb565(board, x + px, y + py) != rgb565(frame, px, py) && ++count > limit)
                return count;
        }
    }
    return count;
}

// Where the frame sits pixel for pixel in the board's screen.
bool findFrame(const Shot &board, const Shot &frame, int &x, int &y)
{
    for (y = 0; y + frame.height() <= board.height(); y++) {
        for (x = 0; x + frame.width() <= board.width(); x++) {
            if (differences(board, frame, x, y, 0) == 0)
                return true;
        }
    }
    return false;
}

// chip8run's picture: 32 lines of 64 characters, '#' for a cell that is on.
std::vector<std::string> chip8runPicture(const std::string &rom, unsigned long cycles,
                                         const std::string &keys = "")
{
    CommandResult run = runCommand("SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy '" VELMORA_CHIP8RUN
                                   "' '" + rom + "' " + std::to_string(cycles) + " " + keys);
    std::vector<std::string> lines;
    std::istringstream in(run.out);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    if (run.status != 0 || lines.size() != rows)
        return {};
    return lines;
}

// Cells of the display area, whose top-left screen corner is at (x, y), that
// differ from the picture: every pixel of an on cell white, of an off cell
// black.
int cellsOff(const Shot &board, int x, int y, const std::vector<std::string> &picture)
{
    if (picture.size() != rows)
        return rows * columns;
    int wrong = 0;
    for (int r = 0; r < rows; r++) {
        for (int c = 0; c < columns; c++) {
            bool on = picture[size_t(r)][size_t(c)] == '#';
            int lit = board.whiteIn(x + c * cellSize, y + r * cellSize, cellSize, cellSize);
            int dark = cellSize * cellSize -
                       board.notBlackIn(x + c * cellSize, y + r * cellSize, cellSize, cellSize);
            wrong += (on ? lit : dark) == cellSize * cellSize ? 0 : 1;
        }
    }
    return wrong;
}

// --- What the sound card played ----------------------------------------------

// The non-zero S16 samples of QEMU's WAV capture between two byte offsets
// (its header is 44 bytes): SDL plays silence, zeros, while no beep sounds.
long loudSamples(const std::string &wav, long begin, long end)
{
    std::string samples = readWhole(wav);
    long loud = 0;
    for (size_t k = size_t(begin); k + 1 < std::min(samples.size(), size_t(end)); k += 2)
        loud += int16_t(uint16_t(uint8_t(samples[k]) | uint8_t(samples[k + 1]) << 8)) != 0 ? 1 : 0;
    return loud;
}

// Waits up to ten seconds for non-zero samples after the offset begin.
long loudSamplesAfter(const std::string &wav, long begin)
{
    long loud = 0;
    Clock::time_point start = Clock::now();
    while (loud == 0 && secondsSince(start) < 10.0) {
        loud = loudSamples(wav, begin, fileSize(wav));
        if (loud == 0)
            e2e::nap(0.2);
    }
    return loud;
}

// --- The picture in a mode of another size ----------------------------------
//
// Where the driver keeps a mode of its own, the picture fills it, each
// dimension on its own: each pixel of the mode is the area-weighted mean of
// the 400x240 picture's pixels it covers, per 8-bit channel (e2e::filled).

// The pixels of two screens of one size of which a channel differs by more
// than one step; all of them when the sizes differ. The steps of a 16-bit
// mode (rgb565) are those of its 5-, 6- and 5-bit channels, the top bits
// of the screens' bytes.
long stepsApart(const Shot &a, const Shot &b, bool rgb565 = false)
{
    if (a.width() != b.width() || a.height() != b.height())
        return long(std::max(a.pixels().size(), b.pixels().size()) / 3);
    static const int drop[2][3] = {{0, 0, 0}, {3, 2, 3}};
    long count = 0;
    for (size_t k = 0; k < a.pixels().size(); k += 3) {
        bool near = true;
        for (size_t c = 0; c < 3; c++) {
            int shift = drop[rgb565][c];
            near = near && std::abs((a.pixels()[k + c] >> shift) - (b.pixels()[k + c] >> shift)) <= 1;
        }
        count += near ? 0 : 1;
    }
    return count;
}

// The pixels of the board's screen, whose size is the mode's, that cover
// a single cell of the display area and differ from the picture: white
// where the cell is on, black where it is off. At the start-up zoom five
// columns make four on 320 columns and eight on 640, so that every pixel
// of the area covers a single cell there.
long fittedCellsOff(const Shot &board, const std::vector<std::string> &picture)
{
    if (picture.size() != rows)
        return long(board.width()) * board.height();
    // The cell of the line d of the mode, -1 where it meets none or two.
    auto cellOf = [](int d, int mode, int size, int at, int count) {
        int first, end;
        e2e::coveredLines(d, mode, size, first, end);
        int cell = (first - at) / cellSize;
        bool one = first >= at && end - 1 < at + count * cellSize && (end - 1 - at) / cellSize == cell;
        return one ? cell : -1;
    };
    long wrong = 0;
    for (int y = 0; y < board.height(); y++) {
        int r = cellOf(y, board.height(), screenH, displayY, rows);
        if (r < 0)
            continue;
        for (int x = 0; x < board.width(); x++) {
            int c = cellOf(x, board.width(), screenW, displayX, columns);
            if (c < 0)
                continue;
            bool on = picture[size_t(r)][size_t(c)] == '#';
            wrong += (on ? board.white(x, y) : board.black(x, y)) ? 0 : 1;
        }
    }
    return wrong;
}

// --- The board --------------------------------------------------------------

// One QEMU process with its monitor socket and serial log. The destructor
// ends QEMU; QEMU also gets SIGKILL when this program dies.
class Board {
public:
    Board() = default;
    Board(const Board &) = delete;
    Board &operator=(const Board &) = delete;
    ~Board() { stop(); }

    // Boots with the kernel command line append; extra adds to QEMU's
    // arguments (another display card, say).
    bool boot(const std::string &append, const std::string &name, const std::vector<std::string> &extra,
              std::string &why);
    bool running();
    // Sends one monitor command and waits for its prompt.
    bool command(const std::string &line);
    // What the VGA shows now; saved as OUT/NAME.ppm when a name is given.
    Shot screen(const std::string &name = "");
    // Screendumps until ready holds for one; the last goes to seen.
    bool waitScreen(const std::function<bool(const Shot &)> &ready, Shot *seen = nullptr,
                    double seconds = screenSeconds);
    // The serial console's text, its line ends as plain line feeds.
    std::string serial() const
    {
        std::string text = readWhole(serialLog);
        text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
        return text;
    }
    bool waitSerial(const std::string &text, double seconds);
    // Whether the latest start of velmora has ended.
    bool velmoraEnded() const
    {
        std::string text = serial();
        size_t started = text.rfind("board: starting ");
        return started != std::string::npos && text.find(" exit status ", started) != std::string::npos;
    }
    static constexpr const char *endLine = "board: velmora exit status";
    // Waits for QEMU to end by itself (the board powered off).
    bool waitOff(double seconds);
    void stop();

    std::string out, work;

private:
    bool connectMonitor(std::string &why);
    bool readPrompt(double seconds);

    pid_t pid = -1;
    int monitor = -1;
    std::string serialLog, qemuLog;
};

bool Board::boot(const std::string &append, const std::string &name,
                 const std::vector<std::string> &extra, std::string &why)
{
    stop();
    serialLog = out + "/" + name + "-serial.log";
    qemuLog = out + "/" + name + "-qemu.log";
    unlink(serialLog.c_str());
    unlink((work + "/monitor").c_str());
    std::vector<std::string> argv = {
        "qemu-system-mipsel", "-M", "malta", "-m", "256", "-nic", "none",
        "-kernel", environment("VELMORA_BOARD_KERNEL"),
        "-initrd", environment("VELMORA_BOARD_INITRD"),
        "-append", append,
        "-display", "none", "-no-reboot", "-pidfile", out + "/" + name + "-qemu.pid",
        "-serial", "file:" + serialLog,
        "-monitor", "unix:" + work + "/monitor,server,nowait",
        // What the sound card plays ends up in a WAV file.
        "-audiodev", "wav,id=sound,path=" + out + "/" + name + "-sound.wav",
        "-device", "ES1370,audiodev=sound"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    std::vector<char *> args;
    for (std::string &arg : argv)
        args.push_back(&arg[0]);
    args.push_back(nullptr);
    int logFd = open(qemuLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t parent = getpid();
    pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(127);
        int devNull = open("/dev/null", O_RDWR);
        dup2(devNull, 0);
        dup2(logFd, 1);
        dup2(logFd, 2);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(logFd);
    if (pid < 0) {
        why = "cannot start QEMU";
        return false;
    }
    printf("qemu: pid %d started, -append \"%s\"\n", int(pid), append.c_str());
    return connectMonitor(why);
}

bool Board::running()
{
    int status;
    if (pid > 0 && waitpid(pid, &status, WNOHANG) == pid)
        pid = -1;
    return pid > 0;
}

bool Board::connectMonitor(std::string &why)
{
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::string path = work + "/monitor";
    snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    Clock::time_point start = Clock::now();
    while (secondsSince(start) < 10.0 && running()) {
        monitor = socket(AF_UNIX, SOCK_STREAM, 0);
        if (connect(monitor, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) {
            if (readPrompt(10.0))
                return true;
            why = "no prompt from the QEMU monitor";
            return false;
        }
        close(monitor);
        monitor = -1;
        e2e::nap(0.05);
    }
    why = "no QEMU monitor at " + path + ": " + readWhole(qemuLog);
    return false;
}

bool Board::readPrompt(double seconds)
{
    std::string got;
    Clock::time_point start = Clock::now();
    while (secondsSince(start) < seconds) {
        pollfd ready = {monitor, POLLIN, 0};
        if (poll(&ready, 1, 50) > 0) {
            char chunk[4096];
            ssize_t n = read(monitor, chunk, sizeof chunk);
            if (n <= 0)
                return false;
            got.append(chunk, size_t(n));
            if (got.size() >= 7 && got.compare(got.size() - 7, 7, "(qemu) ") == 0)
                return true;
        }
    }
    return false;
}

bool Board::command(const std::string &line)
{
    if (monitor < 0)
        return false;
    std::string text = line + "\n";
    return write(monitor, text.data(), text.size()) == ssize_t(text.size()) && readPrompt(10.0);
}

Shot Board::screen(const std::string &name)
{
    Shot shot;
    std::string path = work + "/screen.ppm";
    unlink(path.c_str());
    if (command("screendump " + path))
        shot.parsePpm(readWhole(path));
    if (!name.empty() && shot.valid())
        shot.savePpm(out + "/" + name + ".ppm");
    return shot;
}

bool Board::waitScreen(const std::function<bool(const Shot &)> &ready, Shot *seen, double seconds)
{
    Clock::time_point start = Clock::now();
    Shot last;
    bool met = false;
    while (!met && running() && !velmoraEnded() && secondsSince(start) < seconds) {
        last = screen();
        met = last.valid() && ready(last);
        if (!met)
            e2e::nap(0.1);
    }
    if (seen != nullptr)
        *seen = last;
    return met;
}

bool Board::waitSerial(const std::string &text, double seconds)
{
    Clock::time_point start = Clock::now();
    while (secondsSince(start) < seconds) {
        if (serial().find(text) != std::string::npos)
            return true;
        if (!running())
            break;
        e2e::nap(0.1);
    }
    return serial().find(text) != std::string::npos;
}

bool Board::waitOff(double seconds)
{
    Clock::time_point start = Clock::now();
    while (running() && secondsSince(start) < seconds)
        e2e::nap(0.05);
    return !running();
}

void Board::stop()
{
    if (monitor >= 0)
        close(monitor);
    monitor = -1;
    if (pid <= 0)
        return;
    int status;
    kill(pid, SIGTERM);
    Clock::time_point start = Clock::now();
    while (waitpid(pid, &status, WNOHANG) != pid) {
        if (secondsSince(start) > 5.0) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        e2e::nap(0.02);
    }
    pid = -1;
}

// --- The fixture -----------------------------------------------------------

// What every case shares: the board of this run, the native frames and where
// the program's 400x240 surface sits on the board's screen.
struct BoardRun {
    Board board;
    std::string bundle;
    std::vector<std::string> listed; // roms/ as the native run lists it
    std::vector<std::string> roms;   // the catalogue: the ROMs of that list
    Shot nativeMenu, nativeMenuAtKeys;
    // The ROM folders the OPK's launcher makes (before and after the
    // change) and the IPK holds, as the board lists them, and the native
    // menus of the same.
    std::vector<std::string> opkListed, opkChangedListed, ipkListed;
    Shot opkMenu, opkChangedMenu, ipkMenu;
    Shot opkMenuAtSecond; // the OPK's menu with the marker one down
    Shot opkBeepPanel;    // its beep demo waiting for a key, the debugger panel shown
    int areaX = -1, areaY = -1;
    std::string failure;             // why the set-up failed
};
BoardRun *run = nullptr;

int menuIndex(const std::string &rom)
{
    auto found = std::find(run->roms.begin(), run->roms.end(), rom);
    return found == run->roms.end() ? -1 : int(found - run->roms.begin());
}

// Converts a saved PPM to PNG beside it, for a person to look at.
void keepAsPng(const std::string &name)
{
    std::string ppm = run->board.out + "/" + name + ".ppm";
    std::string png = run->board.out + "/" + name + ".png";
    CommandResult made = runCommand("convert '" + ppm + "' '" + png + "' && rm -f '" + ppm + "'");
    if (made.status == 0)
        printf("saved: %s\n", png.c_str());
}

// The native program in the same run directory: its menu frame, and its menu
// once the marker is on the key tester.
bool nativeFrames(std::string &why)
{
    e2e::Session native;
    if (!native.prepare(why))
        return false;
    for (const char *resource : {"font.ttf", "beep.wav", "velmora.bmp"}) {
        if (readWhole(native.runDir() + "/" + resource) != readWhole(run->bundle + "/" + resource)) {
            why = std::string("the bundle's ") + resource + " differs from the desktop build's";
            return false;
        }
    }
    std::vector<std::string> files = e2e::listing(run->bundle + "/roms");
    for (const std::string &file : files) {
        std::string bytes = readWhole(run->bundle + "/roms/" + file);
        native.writeRom(file, std::vector<uint8_t>(bytes.begin(), bytes.end()));
    }
    run->listed = e2e::listing(native.runDir() + "/roms");
    run->roms = e2e::listedRoms(native.runDir() + "/roms");
    if (menuIndex(keyTester) < 0 || menuIndex(beepDemo) < 0) {
        why = std::string("the bundle's roms/ lacks ") + keyTester + " or " + beepDemo;
        return false;
    }
    if (!native.startProgram({}, why))
        return false;
    if (!native.waitSteady(0, 0, screenW, screenH, &run->nativeMenu)) {
        why = "the native menu did not settle";
        return false;
    }
    for (int k = 0; k < menuIndex(keyTester); k++)
        native.key("Down");
    e2e::nap(0.3);
    if (!native.waitSteady(0, 0, screenW, screenH, &run->nativeMenuAtKeys)) {
        why = "the native menu did not settle after Down";
        return false;
    }
    run->nativeMenu.savePpm(run->board.out + "/native-menu.ppm");
    keepAsPng("native-menu");
    // Escape ends the program on its press: its window may be gone before a
    // release could reach it, so only the press is sent.
    native.keyDown("Escape");
    int status;
    if (!native.waitExit(status) || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        why = "the native program did not end with status 0 on Escape";
        return false;
    }
    return true;
}

// Names in the order the board lists a folder whose files were made in name
// order (the launcher's copy of a glob, tar's sorted members): ramfs lists
// the newest first.
std::vector<std::string> newestFirst(const std::string &folder)
{
    std::vector<std::string> names = e2e::listing(folder);
    std::sort(names.begin(), names.end());
    std::reverse(names.begin(), names.end());
    return names;
}

// Makes the files of folder so that it lists exactly the names given, in
// that order: on tmpfs the order is that of creation (newest first, or
// oldest first on kernels with stable directory offsets), so the files are
// made in whichever order gives it, each with the bytes bytesOf gives.
bool layOut(const std::string &folder, const std::vector<std::string> &listed,
            const std::function<std::string(const std::string &)> &bytesOf)
{
    for (bool newestListedFirst : {true, false}) {
        for (const std::string &name : e2e::listing(folder))
            unlink((folder + "/" + name).c_str());
        std::vector<std::string> order = listed;
        if (newestListedFirst)
            std::reverse(order.begin(), order.end());
        for (const std::string &name : order)
            writeFile(folder + "/" + name, bytesOf(name));
        if (e2e::listing(folder) == listed)
            return true;
    }
    return false;
}

// The native menus of the ROM folders the later starts on the board use.
// The native run's roms/ is a link to a folder on tmpfs, where the order of
// the listing can be laid out like the board's.
bool laidOutMenus(std::string &why)
{
    std::string packages = run->board.work + "/packages";
    std::string opkRoms = packages + "/opk/roms";
    std::string ipkRoms = packages + "/ipk/home/retrofw/emus/velmora/roms";
    CommandResult unpacked = runCommand(
        "mkdir -p '" + packages + "/ipk' && unsquashfs -q -n -d '" + packages + "/opk' '" +
        environment("VELMORA_BOARD_OPK") + "' && ar p '" + environment("VELMORA_BOARD_IPK") +
        "' data.tar.gz | tar -xzf - -C '" + packages + "/ipk' 2>&1");
    if (unpacked.status != 0 || e2e::listing(opkRoms).empty() || e2e::listing(ipkRoms).empty()) {
        why = "cannot unpack the OPK and the IPK (VELMORA_BOARD_OPK, VELMORA_BOARD_IPK): " + unpacked.out;
        return false;
    }
    run->opkListed = newestFirst(opkRoms);
    run->opkChangedListed = {addedRom};
    for (const std::string &name : run->opkListed) {
        if (name != removedRom)
            run->opkChangedListed.push_back(name);
    }
    if (run->opkChangedListed.size() != run->opkListed.size()) {
        why = std::string("the OPK's roms/ lacks ") + removedRom;
        return false;
    }
    run->ipkListed = newestFirst(ipkRoms);

    char pattern[] = "/dev/shm/velmora-board-XXXXXX";
    char *made = mkdtemp(pattern);
    std::string folder = made ? made : "";
    e2e::Session native;
    bool ready = !folder.empty() && native.prepare(why) &&
                 rmdir((native.runDir() + "/roms").c_str()) == 0 &&
                 symlink(folder.c_str(), (native.runDir() + "/roms").c_str()) == 0;
    if (!ready && why.empty())
        why = "cannot make a folder on tmpfs, /dev/shm, for the native program's roms/";
    // The beep demo waits for its key in FX0A: with the panel, its picture
    // holds still.
    int beepInOpk = int(std::find(run->opkListed.begin(), run->opkListed.end(), beepDemo) - run->opkListed.begin());
    if (size_t(beepInOpk) >= run->opkListed.size()) {
        why = std::string("the OPK's roms/ lacks ") + beepDemo;
        return false;
    }
    struct Layout {
        const std::vector<std::string> &listed;
        Shot &frame;
        const char *name;
        int downs;  // Down presses before the frame is taken
        bool panel; // then Return and F6: the ROM with the debugger panel
    };
    const Layout layouts[] = {
        {run->opkListed, run->opkMenu, "native-menu-opk", 0, false},
        {run->opkListed, run->opkMenuAtSecond, "native-menu-opk-second", 1, false},
        {run->opkListed, run->opkBeepPanel, "native-beep-panel-opk", beepInOpk, true},
        {run->opkChangedListed, run->opkChangedMenu, "native-menu-opk-changed", 0, false},
        {run->ipkListed, run->ipkMenu, "native-menu-ipk", 0, false},
    };
    // The added ROM is a copy of the key tester, as on the board.
    auto bytesOf = [&](const std::string &name) {
        if (name == addedRom)
            return readWhole(run->bundle + "/roms/" + keyTester);
        std::string bytes = readWhole(opkRoms + "/" + name);
        return bytes.empty() ? readWhole(ipkRoms + "/" + name) : bytes;
    };
    // One native run of the layout's folder: its menu settled, after the
    // Down presses, then Escape and status 0.
    auto takeFrame = [&](const Layout &layout) {
        if (!layOut(folder, layout.listed, bytesOf)) {
            why = "/dev/shm does not list files in the order they were made";
            return false;
        }
        if (!native.startProgram({}, why))
            return false;
        if (layout.downs > 0 && native.waitSteady(0, 0, screenW, screenH)) {
            for (int k = 0; k < layout.downs; k++)
                native.key("Down");
            e2e::nap(0.3);
        }
        if (layout.panel && native.waitSteady(0, 0, screenW, screenH)) {
            native.key("Return");
            e2e::nap(0.5);
            native.key("F6");
            e2e::nap(0.5);
        }
        if (!native.waitSteady(0, 0, screenW, screenH, &layout.frame)) {
            why = std::string("the native menu did not settle for ") + layout.name;
            return false;
        }
        layout.frame.savePpm(run->board.out + "/" + layout.name + ".ppm");
        keepAsPng(layout.name);
        if (layout.panel) {
            native.key("F6");
            native.key("Escape"); // back to the menu
            e2e::nap(0.5);
        }
        native.keyDown("Escape"); // a press alone, as above
        int status;
        if (!native.waitExit(status) || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            why = "the native program did not end with status 0 on Escape";
            return false;
        }
        return true;
    };
    for (const Layout &layout : layouts) {
        if (!ready)
            break;
        ready = takeFrame(layout);
    }
    native.stop();
    runCommand("rm -rf '" + folder + "'");
    return ready;
}

// The board's first line that starts with text, without it, from the
// serial console's offset from on; empty when there is none, or while the
// line has not come whole.
std::string serialLine(const std::string &text, size_t from = 0)
{
    std::string serial = run->board.serial().substr(std::min(from, run->board.serial().size()));
    size_t at = serial.find("\n" + text);
    if (at == std::string::npos)
        return "";
    at += 1 + text.size();
    size_t end = serial.find('\n', at);
    return end == std::string::npos ? "" : serial.substr(at, end - at);
}

// The same, waited for: the board looks at the framebuffer's mode and the
// sound device every 0.2 s, so their lines may come after the picture.
std::string awaitedLine(const std::string &text, size_t from = 0)
{
    Clock::time_point start = Clock::now();
    std::string line = serialLine(text, from);
    while (line.empty() && run->board.running() && secondsSince(start) < screenSeconds) {
        e2e::nap(0.1);
        line = serialLine(text, from);
    }
    return line;
}

// Where the serial console's line that starts with text begins; npos when
// there is none.
size_t serialAt(const std::string &text)
{
    size_t at = run->board.serial().find("\n" + text);
    return at == std::string::npos ? at : at + 1;
}

// The kernel's command line. The initramfs lays out roms/ so that the board
// lists it in the same order as the native run directory: ramfs lists the
// newest entry first, so /init moves the entries in reverse order.
// VELMORA_BOARD_APPEND adds settings of its own.
std::string commandLine()
{
    std::string order;
    for (auto name = run->listed.rbegin(); name != run->listed.rend(); ++name)
        order += (order.empty() ? "" : ",") + *name;
    std::string line = "console=ttyS0 quiet panic=1 velmora_roms=" + order +
                       " velmora_removed=" + removedRom + " velmora_added=" + addedRom;
    if (!environment("VELMORA_BOARD_APPEND").empty())
        line += " " + environment("VELMORA_BOARD_APPEND");
    return line;
}

// Boots the board and waits until its /init starts velmora, with roms/
// listed as the native run directory lists it.
bool bootBoard(std::string &why)
{
    if (!run->board.boot(commandLine(), "board", {}, why))
        return false;
    Clock::time_point start = Clock::now();
    if (!run->board.waitSerial("board: starting velmora", bootSeconds)) {
        why = "the board did not reach velmora's start; serial console:\n" + run->board.serial();
        return false;
    }
    printf("qemu: booted to velmora's start in %.1f s\n", secondsSince(start));
    std::string listed;
    for (const std::string &name : run->listed)
        listed += name + " ";
    if (run->board.serial().find("board: roms/ lists " + listed + "\n") == std::string::npos) {
        why = "the board does not list roms/ as the native run does (" + listed +
              "); serial console:\n" + run->board.serial();
        return false;
    }
    return true;
}

// Presses key on the board's keyboard, times times.
void pressOnBoard(const std::string &key, int times)
{
    for (int k = 0; k < times; k++) {
        ASSERT_TRUE(run->board.command("sendkey " + key)) << "sendkey " << key;
        // One press at a time: the console keyboard and the program see
        // each on its own.
        e2e::nap(0.3);
    }
}

// Escape in the menu ends the start named name with status 0.
void quits(const std::string &name)
{
    for (int k = 0; k < 3 && !run->board.velmoraEnded(); k++) {
        ASSERT_TRUE(run->board.command("sendkey esc"));
        run->board.waitSerial("board: " + name + " exit status", 5.0);
    }
    EXPECT_EQ(awaitedLine("board: " + name + " exit status "), "0") << run->board.serial();
}

// What both boards' suites share: the run made and its native frames taken
// before the boot, the board's lines of the serial console shown and
// everything removed after the last case, and no case where the set-up
// failed or the board is off.
class BoardSuite : public ::testing::Test {
protected:
    // The run up to the boot: false, with run->failure saying why, where
    // this is not .ci/board's run or the native frames could not be taken.
    static bool prepareRun()
    {
        run = new BoardRun;
        run->bundle = environment("VELMORA_BOARD_BUNDLE");
        run->board.out = environment("VELMORA_BOARD_OUT");
        run->board.work = makeTempDir();
        std::string missing = e2e::missingTools();
        if (!missing.empty()) {
            run->failure = "tools not found: " + missing;
            return false;
        }
        if (run->bundle.empty() || run->board.out.empty() || environment("VELMORA_BOARD_KERNEL").empty()) {
            run->failure = "run by .ci/board, which sets VELMORA_BOARD_*";
            return false;
        }
        return nativeFrames(run->failure) && laidOutMenus(run->failure);
    }

    // Shows the serial console's "board: " lines, and where frenchLines
    // also the program's "Impossible ..." ones; stops the board.
    static void endRun(bool frenchLines)
    {
        std::istringstream lines(run->board.serial());
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("board: ", 0) == 0 || (frenchLines && line.find("Impossible") != std::string::npos))
                printf("serial: %s\n", line.c_str());
        }
        run->board.stop();
        removeTree(run->board.work);
        delete run;
        run = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(run->failure.empty()) << run->failure;
        ASSERT_TRUE(run->board.running()) << "the board is off; serial console:\n"
                                          << run->board.serial();
    }

    static void press(const std::string &key, int times = 1) { pressOnBoard(key, times); }

    // What the sound card played into wav around Space in the beep demo.
    struct Beep {
        long before; // the capture's size when Space was pressed
        long loud;   // its non-zero samples after that
    };

    // Return on the beep demo, then Space: the demo's waiting picture and one
    // counted beep, as shows finds them (saved as prefix-beep-waiting and
    // prefix-beep); the card silent before Space and not after it.
    // The card silent means from the byte offset from of the capture on,
    // where this start began (the WAV header's end by default).
    static Beep beepsOnSpace(const std::function<bool(const std::vector<std::string> &, const std::string &)> &shows,
                             const std::string &prefix, const std::string &wav, long from = 44)
    {
        press("ret");
        std::string rom = run->bundle + "/roms/" + beepDemo;
        EXPECT_TRUE(shows(chip8runPicture(rom, 2000), prefix + "-beep-waiting"));
        Beep beep;
        beep.before = fileSize(wav);
        press("spc");
        // One beep: the waves come and go, the counter says 1.
        EXPECT_TRUE(shows(chip8runPicture(rom, 3000, "--key 5@1000-1010"), prefix + "-beep"))
            << "the beep demo did not count a beep for Space";
        long quiet = loudSamples(wav, from, beep.before);
        beep.loud = loudSamplesAfter(wav, beep.before);
        EXPECT_EQ(quiet, 0) << "the sound card played something before the beep";
        EXPECT_GT(beep.loud, 0) << "the sound card played only silence after the key press";
        return beep;
    }
};

class OnTheBoard : public BoardSuite {
protected:
    static void SetUpTestSuite()
    {
        if (prepareRun() && bootBoard(run->failure))
            run->failure.clear();
    }

    static void TearDownTestSuite() { endRun(true); }

    // Waits for the display area to show chip8run's picture.
    static bool showsPicture(const std::vector<std::string> &picture, const std::string &name)
    {
        Shot seen;
        int x = run->areaX + displayX, y = run->areaY + displayY;
        bool shown = run->board.waitScreen(
            [&](const Shot &s) { return cellsOff(s, x, y, picture) == 0; }, &seen);
        seen.savePpm(run->board.out + "/" + name + ".ppm");
        keepAsPng(name);
        if (!shown)
            printf("display: %d of the 2048 cells differ from chip8run's picture\n",
                   cellsOff(seen, x, y, picture));
        return shown;
    }
};

// The menu: the board's screen holds the native menu frame pixel for pixel.
TEST_F(OnTheBoard, MenuMatchesTheNativeFrame)
{
    Shot seen;
    int x = 0, y = 0;
    bool menu = run->board.waitScreen([&](const Shot &s) { return findFrame(s, run->nativeMenu, x, y); },
                                      &seen, bootSeconds);
    seen.savePpm(run->board.out + "/board-menu.ppm");
    keepAsPng("board-menu");
    ASSERT_TRUE(menu) << "no place of the " << seen.width() << "x" << seen.height()
                      << " screen holds the native menu; at its centre "
                      << differences(seen, run->nativeMenu, (seen.width() - screenW) / 2,
                                     (seen.height() - screenH) / 2, 1L << 30)
                      << " pixels differ; serial console:\n"
                      << run->board.serial();
    run->areaX = x;
    run->areaY = y;
    printf("menu: the board's screen is %dx%d; the 400x240 surface sits at (%d, %d) and holds the "
           "native menu frame pixel for pixel\n",
           seen.width(), seen.height(), x, y);
    // The driver takes velmora's mode, and SDL sets exactly that mode.
    std::string asked = serialLine("board: the framebuffer asked for 400x240 at 16 bits per pixel: ");
    EXPECT_EQ(asked, "accepted as 400x240 at 16 bits per pixel");
    std::string mode = awaitedLine("board: framebuffer now ", serialAt("board: starting velmora\n"));
    EXPECT_NE(mode.find(" 400x240 at 16 bits per pixel"), std::string::npos) << run->board.serial();
    EXPECT_EQ(seen.width(), screenW);
    EXPECT_EQ(seen.height(), screenH);
    // No mouse device and no SDL variable from the board: the launcher's.
    EXPECT_EQ(serialLine("board: mouse devices: "), "none");
    if (!HasFailure())
        printf("mode: the Cirrus framebuffer takes 400x240 (%s); while velmora runs it is %s; no mouse "
               "device\n", asked.c_str(), mode.c_str());
}

// A ROM: Down and Return start the key tester, whose picture settles; it
// matches chip8run's after as many cycles.
TEST_F(OnTheBoard, RomMatchesChip8run)
{
    ASSERT_GE(run->areaX, 0) << "needs the menu case";
    std::string rom = run->bundle + "/roms/" + keyTester;
    std::vector<std::string> settled = chip8runPicture(rom, 2000);
    ASSERT_FALSE(settled.empty()) << "chip8run failed on " << rom;
    ASSERT_EQ(settled, chip8runPicture(rom, 4000)) << "the key tester's picture does not settle";
    press("down", menuIndex(keyTester));
    press("ret");
    bool shown = showsPicture(settled, "board-rom");
    EXPECT_TRUE(shown);
    if (shown)
        printf("rom: %s shows what chip8run shows after 2000 cycles (the same after 4000)\n", keyTester);
}

// Keys and commands: a held CHIP-8 key reaches the ROM, F6 shows the panel,
// Escape goes back to the menu.
TEST_F(OnTheBoard, KeysAndCommands)
{
    ASSERT_GE(run->areaX, 0) << "needs the menu case";
    std::string rom = run->bundle + "/roms/" + keyTester;
    // Space is keypad key 5; sendkey holds it for three seconds.
    std::vector<std::string> held = chip8runPicture(rom, 3000, "--key 5@1000-3000");
    ASSERT_FALSE(held.empty());
    ASSERT_NE(held, chip8runPicture(rom, 3000));
    ASSERT_TRUE(run->board.command("sendkey spc 3000"));
    bool keyShown = showsPicture(held, "board-key");
    EXPECT_TRUE(keyShown);
    if (keyShown)
        printf("keys: Space held shows keypad key 5 in the key tester, as chip8run does\n");
    EXPECT_TRUE(showsPicture(chip8runPicture(rom, 3000), "board-key-released"));

    int x = run->areaX, y = run->areaY;
    Shot seen;
    press("f6");
    bool panel = run->board.waitScreen(
        [&](const Shot &s) { return s.whiteIn(x + labelsX, y + labelsY, labelsW, labelsH) > 50; },
        &seen);
    EXPECT_TRUE(panel) << "no debugger panel after F6";
    seen.savePpm(run->board.out + "/board-panel.ppm");
    keepAsPng("board-panel");
    if (panel)
        printf("keys: F6 shows the debugger panel\n");
    // Hidden again, so that it does not cover the next ROM's display.
    press("f6");
    EXPECT_TRUE(run->board.waitScreen(
        [&](const Shot &s) { return s.notBlackIn(x + labelsX, y + labelsY, labelsW, labelsH) == 0; }))
        << "the debugger panel stays after F6 again";

    press("esc");
    bool menu = run->board.waitScreen(
        [&](const Shot &s) { return differences(s, run->nativeMenuAtKeys, x, y, 0) == 0; }, &seen);
    EXPECT_TRUE(menu) << differences(seen, run->nativeMenuAtKeys, x, y, 1L << 30)
                      << " pixels differ from the native menu with the marker on " << keyTester;
    seen.savePpm(run->board.out + "/board-menu-back.ppm");
    keepAsPng("board-menu-back");
    if (menu)
        printf("keys: Escape goes back to the menu, the same pixels as the native one with the marker "
               "on %s\n", keyTester);
}

// Sound: velmora started by the launcher, which names OSS to SDL where
// /dev/dsp is the only sound device (it opened /dev/dsp, or it would have
// ended at start), and the beep demo's beep reaches the card.
TEST_F(OnTheBoard, BeepReachesTheSoundCard)
{
    ASSERT_GE(run->areaX, 0) << "needs the menu case";
    int from = menuIndex(keyTester), to = menuIndex(beepDemo);
    press(to > from ? "down" : "up", std::abs(to - from));
    std::string wav = run->board.out + "/board-sound.wav";
    Beep beep = beepsOnSpace(showsPicture, "board", wav);
    press("esc");
    printf("sound: the ES1370 played %ld bytes of silence, then after Space %ld non-zero samples "
           "(%s)\n", beep.before - 44, beep.loud, wav.c_str());
    // ALSA's devices beside /dev/dsp, and no ALSA configuration: the
    // launcher hands alsa-lib the bundle's own, and the beep goes through
    // ALSA, not OSS.
    std::string device = awaitedLine("board: sound device access: ");
    EXPECT_FALSE(device.empty()) << run->board.serial();
    EXPECT_EQ(device.find("OSS"), std::string::npos) << "the sound went through OSS: " << device;
    printf("sound: board: sound device access: %s\n", device.c_str());
}

// Escape in the menu ends velmora with status 0, as the serial console says.
TEST_F(OnTheBoard, EscapeQuitsWithStatusZero)
{
    press("esc");
    EXPECT_TRUE(run->board.waitSerial(Board::endLine, screenSeconds))
        << run->board.serial();
    EXPECT_NE(run->board.serial().find("board: velmora exit status 0\n"), std::string::npos)
        << run->board.serial();
    if (!HasFailure())
        printf("quit: Escape in the menu ended velmora with status 0 on the serial console\n");
}

std::string joined(const std::vector<std::string> &names)
{
    std::string text;
    for (const std::string &name : names)
        text += name + " ";
    return text;
}

// One of the later starts: the /init starts velmora as name says, the
// screen shows the native menu of the same ROM folder pixel for pixel, and
// Escape ends it with status 0.
bool started(const std::string &name)
{
    return run->board.waitSerial("board: starting " + name + "\n", bootSeconds);
}

void showsTheMenuAndQuits(const std::string &name, const Shot &frame, const std::string &picture)
{
    ASSERT_GE(run->areaX, 0) << "needs the menu case";
    ASSERT_TRUE(started(name)) << run->board.serial();
    Shot seen;
    int x = run->areaX, y = run->areaY;
    bool menu = run->board.waitScreen(
        [&](const Shot &s) { return differences(s, frame, x, y, 0) == 0; }, &seen);
    seen.savePpm(run->board.out + "/" + picture + ".ppm");
    keepAsPng(picture);
    EXPECT_TRUE(menu) << differences(seen, frame, x, y, 1L << 30) << " pixels differ from the native "
                      << "menu (" << picture << ") when " << name << " started; serial console:\n"
                      << run->board.serial();
    quits(name);
}

// The folder launcher, started in its folder as a file browser starts it,
// shows the menu of the folder's roms/.
TEST_F(OnTheBoard, FolderLauncherFromItsFolder)
{
    showsTheMenuAndQuits("velmora.dge", run->nativeMenu, "board-dge");
    if (!HasFailure())
        printf("launcher: ./velmora.dge started in /velmora showed the native menu pixel for pixel; "
               "Escape, status 0\n");
}

// The OPK mounted read-only, its Exec started: with HOME on the read-only
// image it refuses; with a writable HOME it shows the demo ROMs it seeded.
TEST_F(OnTheBoard, OpkExecSeedsTheDemoRoms)
{
    // The lines the /init prints before the start are whole once it starts.
    ASSERT_TRUE(started("the OPK's launcher")) << run->board.serial();
    std::string mounted = serialLine("board: the OPK is mounted: ");
    EXPECT_NE(mounted.find(" squashfs ro"), std::string::npos) << run->board.serial();
    std::string refused = serialLine("board: the OPK's launcher with HOME read-only: ");
    EXPECT_EQ(refused.rfind("status 1: velmora: ", 0), 0u) << run->board.serial();
    showsTheMenuAndQuits("the OPK's launcher", run->opkMenu, "board-opk");
    // The listing after the run is whole once the next line has begun.
    run->board.waitSerial("board: the OPK's roms/ now lists ", screenSeconds);
    EXPECT_EQ(serialLine("board: the OPK's roms/ lists "), joined(run->opkListed)) << run->board.serial();
    if (!HasFailure())
        printf("opk: mounted (%s); with HOME on the image: %s; with HOME writable its Exec showed the "
               "native menu of %s; Escape, status 0\n",
               mounted.c_str(), refused.c_str(), joined(run->opkListed).c_str());
}

// After the user's change to the ROM folder the launcher made, a second
// start shows exactly that folder: nothing added back or overwritten.
TEST_F(OnTheBoard, OpkExecKeepsTheChangedRomFolder)
{
    ASSERT_TRUE(started("the OPK's launcher again")) << run->board.serial();
    std::string changed = serialLine("board: the OPK's roms/ now lists ");
    EXPECT_EQ(changed, joined(run->opkChangedListed)) << run->board.serial();
    showsTheMenuAndQuits("the OPK's launcher again", run->opkChangedMenu, "board-opk-changed");
    run->board.waitSerial("board: the IPK is unpacked: ", screenSeconds);
    std::string serial = run->board.serial();
    size_t again = serial.find("board: the OPK's launcher again exit status");
    std::string after = again == std::string::npos ? "" : serial.substr(again);
    EXPECT_NE(after.find("board: the OPK's roms/ lists " + joined(run->opkChangedListed) + "\n"),
              std::string::npos)
        << serial;
    if (!HasFailure())
        printf("opk: with %s removed and %s added, the second start showed the native menu of %s; "
               "Escape, status 0\n",
               removedRom, addedRom, changed.c_str());
}

// The IPK's data unpacked at /, its menu link's exec= started from /.
TEST_F(OnTheBoard, IpkLinkFromTheRoot)
{
    ASSERT_TRUE(started("the IPK's link")) << run->board.serial();
    std::string unpacked = serialLine("board: the IPK is unpacked: ");
    EXPECT_EQ(unpacked, "exec=/home/retrofw/emus/velmora/velmora.dge, its roms/ lists " +
                            joined(run->ipkListed))
        << run->board.serial();
    showsTheMenuAndQuits("the IPK's link", run->ipkMenu, "board-ipk");
    if (!HasFailure())
        printf("ipk: data.tar.gz unpacked at / (%s); the link's exec= started from / showed the native "
               "menu; Escape, status 0\n",
               unpacked.c_str());
}

// The lines of the newest start in the log the /init showed after a start,
// NAME's ("board: NAME log: ..."): those from the launcher's last line
// "velmora: start, ..." on.
std::vector<std::string> logLines(const std::string &name)
{
    std::vector<std::string> lines;
    std::istringstream serial(run->board.serial());
    std::string prefix = "board: " + name + " log: ";
    for (std::string line; std::getline(serial, line);) {
        if (line.rfind(prefix + "velmora: start, ", 0) == 0)
            lines.clear();
        if (line.rfind(prefix, 0) == 0)
            lines.push_back(line.substr(prefix.size()));
    }
    return lines;
}

bool hasLineStarting(const std::vector<std::string> &lines, const std::string &start)
{
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string &line) { return line.rfind(start, 0) == 0; });
}

// The IPK's link again with font.ttf gone from its folder: velmora ends
// with status 1 at its font step, and the folder's log holds its French
// line, which the menu would not show.
TEST_F(OnTheBoard, MissingFontLeavesItsLineInTheLog)
{
    const std::string name = "the IPK's link without font.ttf";
    ASSERT_TRUE(run->board.waitSerial("board: " + name + " exit status ", bootSeconds)) << run->board.serial();
    EXPECT_EQ(awaitedLine("board: " + name + " exit status "), "1") << run->board.serial();
    // The /init shows the log before its next line.
    EXPECT_TRUE(run->board.waitSerial("board: the console before the fault's start: ", screenSeconds))
        << run->board.serial();
    std::vector<std::string> log = logLines("the IPK's");
    const std::string french = "Impossible de charger 'font.ttf': ";
    EXPECT_TRUE(hasLineStarting(log, french)) << "no line \"" << french << "...\" in the folder's log; "
                                              << "serial console:\n" << run->board.serial();
    // The folder has no ALSA configuration: the launcher said it handed
    // alsa-lib the bundle's own, and alsa-lib had nothing to complain of.
    EXPECT_TRUE(hasLineStarting(log, "velmora: sound: ALSA with velmora's own configuration, "
                                     "ALSA_CONFIG_PATH=/home/retrofw/emus/velmora/alsa.conf"))
        << "serial console:\n" << run->board.serial();
    for (const std::string &line : log)
        EXPECT_EQ(line.find("ALSA lib "), std::string::npos) << "alsa-lib in the log: " << line;
    // The launcher took the program's output: the console has the line only
    // in the /init's copy of the log.
    std::istringstream serial(run->board.serial());
    for (std::string line; std::getline(serial, line);) {
        EXPECT_TRUE(line.find(french) == std::string::npos || line.rfind("board: the IPK's log: ", 0) == 0)
            << "on the console: " << line;
    }
    if (!HasFailure())
        printf("log: without font.ttf the IPK's link ended with status 1; velmora.log in its folder "
               "holds \"%s...\" (%zu lines)\n",
               french.c_str(), log.size());
}

// A fault while velmora runs on the framebuffer console (SIGSEGV from the
// /init, once velmora has the console in graphics mode): the console is as
// it was before the start (text mode, the keyboard's mode, echo and lines),
// the framebuffer at its mode again, console switches let through, and
// velmora ended by the signal itself (status 139).
TEST_F(OnTheBoard, FaultGivesTheConsoleBackAndEndsByTheSignal)
{
    ASSERT_TRUE(run->board.waitSerial("board: the faulted start's exit status ", bootSeconds)) << run->board.serial();
    std::string before = serialLine("board: the console before the fault's start: ");
    std::string during = serialLine("board: the console while velmora runs: ");
    std::string after = awaitedLine("board: the console after the fault: ");
    std::string mode = serialLine("board: the framebuffer before the fault's start: ");
    EXPECT_EQ(before.rfind("text mode, keyboard ", 0), 0u) << run->board.serial();
    EXPECT_EQ(during.rfind("graphics mode, keyboard mediumraw, no echo, no lines, console 1 in front", 0), 0u)
        << "velmora did not have the console: " << during;
    EXPECT_EQ(after, before) << "the console was not given back";
    EXPECT_EQ(serialLine("board: the faulted start's exit status "), "139") << run->board.serial();
    EXPECT_EQ(awaitedLine("board: the framebuffer after the fault: "), mode) << run->board.serial();
    // Console switches, which SDL locks for the whole system, go through.
    EXPECT_NE(awaitedLine("board: after chvt 2: ").find(", console 2 in front"), std::string::npos)
        << "console switches are still locked: " << run->board.serial();
    Shot shown = run->board.screen("board-after-fault");
    keepAsPng("board-after-fault");
    EXPECT_TRUE(run->board.waitOff(screenSeconds)) << "the board did not power off after the last start";
    if (!HasFailure())
        printf("fault: SIGSEGV while velmora ran (console: %s): status 139; the console again %s, the "
               "framebuffer %s, the screen %dx%d; the board powered off\n",
               during.c_str(), after.c_str(), mode.c_str(), shown.width(), shown.height());
}

// --- The boards whose framebuffer is fixed ------------------------------------
//
// The standard VGA card's DRM driver with fbdev emulation at the mode the
// kernel command line gives it, 32 bits per pixel, and the sound card with
// ALSA only: the board's /init starts the OPK's Exec as root with no
// terminal, as the user od on tty1, and with the sound card's driver
// unloaded. Each screen must be the native one filling the mode, within
// one step a channel. At 320x240 the driver refuses 400x240; at 640x480 it
// takes 400x240 without showing it: the screen stays 640x480.

// The mode of the suite that runs, and whether it is the virtual
// framebuffer's, whose pictures come on the serial console.
int fixedW = 320, fixedH = 240;
bool virtualFb = false;

// The newest whole picture of the virtual framebuffer on the serial console
// ("board: fb0 picture N: WxH", /dev/fb0 gzipped in base64, "board: fb0
// picture N ends"), its 16-bit pixels' channels widened to 8 bits (as
// SDL_GetRGB widens them); invalid while there is none.
Shot virtualPicture()
{
    std::string serial = run->board.serial();
    size_t end = serial.rfind(" ends\n");
    size_t at = end == std::string::npos ? end : serial.rfind("board: fb0 picture ", end);
    int number = 0, width = 0, height = 0;
    if (at == std::string::npos || sscanf(serial.c_str() + at, "board: fb0 picture %d", &number) != 1)
        return Shot();
    std::string head = "board: fb0 picture " + std::to_string(number) + ": ";
    size_t begin = serial.rfind(head, at);
    if (begin == std::string::npos ||
        sscanf(serial.c_str() + begin + head.size(), "%dx%d", &width, &height) != 2)
        return Shot();
    // The base64 lines, without the board's other lines between them.
    std::istringstream lines(serial.substr(begin, at - begin));
    std::string line, text;
    std::getline(lines, line);
    while (std::getline(lines, line)) {
        if (!line.empty() && line.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=") ==
                                 std::string::npos)
            text += line + "\n";
    }
    std::string encoded = run->board.work + "/fb0.b64";
    writeFile(encoded, text);
    CommandResult raw = runCommand("base64 -d '" + encoded + "' | gunzip");
    if (raw.status != 0 || raw.out.size() != size_t(width) * size_t(height) * 2)
        return Shot();
    std::string ppm = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    for (size_t k = 0; k < raw.out.size(); k += 2) {
        unsigned v = unsigned(uint8_t(raw.out[k])) | unsigned(uint8_t(raw.out[k + 1])) << 8;
        // vfb's 16-bit pixel has red in its low bits, blue in its high ones.
        unsigned red = v & 31, green = v >> 5 & 63, blue = v >> 11;
        ppm += char(red << 3 | red >> 2);
        ppm += char(green << 2 | green >> 4);
        ppm += char(blue << 3 | blue >> 2);
    }
    Shot shot;
    shot.parsePpm(ppm);
    return shot;
}

// The kernel's crypto self-tests, its certificate list and the block tracer
// do nothing for the board and cost most of its boot.
const char *const fastBoot =
    "cryptomgr.notests initcall_blacklist=load_system_certificate_list,crypto_kdf108_init,init_blk_tracer";

class FixedBoard : public BoardSuite {
protected:
    static void SetUpTestSuite() { bootFixed(320, 240, "board-fixed"); }

    static void bootFixed(int width, int height, const std::string &name)
    {
        fixedW = width;
        fixedH = height;
        std::string mode = std::to_string(width) + "x" + std::to_string(height);
        if (prepareRun() &&
            run->board.boot("console=ttyS0 quiet panic=1 velmora_board=fixed video=Virtual-1:" + mode + "MR " +
                                fastBoot,
                            name, {"-vga", "std"}, run->failure))
            run->failure.clear();
    }

    // The board with no display card and the virtual framebuffer (vfb) at
    // width x height and 16 bits per pixel, with memory for that mode and
    // no larger one: it refuses 400x240.
    static void bootVirtual(int width, int height, const std::string &name)
    {
        fixedW = width;
        fixedH = height;
        virtualFb = true;
        std::string mode = std::to_string(width) + "x" + std::to_string(height);
        if (prepareRun() &&
            run->board.boot("console=ttyS0 quiet panic=1 velmora_board=fixed velmora_vfb=" + mode +
                                "-16 velmora_vfb_memory=" + std::to_string(width * height * 2) + " " + fastBoot,
                            name, {"-vga", "none"}, run->failure))
            run->failure.clear();
    }

    static void TearDownTestSuite() { endRun(false); }

    // The board's screen until ready holds for it: the VGA's, or the virtual
    // framebuffer's pictures; the last goes to seen.
    static bool waitShown(const std::function<bool(const Shot &)> &ready, Shot *seen)
    {
        if (!virtualFb)
            return run->board.waitScreen(ready, seen);
        Clock::time_point start = Clock::now();
        do {
            *seen = virtualPicture();
            if (seen->valid() && ready(*seen))
                return true;
            e2e::nap(0.5);
        } while (secondsSince(start) < screenSeconds && run->board.running());
        return false;
    }

    // Waits for the board's screen to be the native frame filling the
    // mode, within one step a channel; saved as NAME.png.
    static bool showsFitted(const Shot &frame, const std::string &name)
    {
        Shot want = e2e::filled(frame, fixedW, fixedH, virtualFb);
        Shot seen;
        bool shown = waitShown([&](const Shot &s) { return stepsApart(s, want, virtualFb) == 0; }, &seen);
        seen.savePpm(run->board.out + "/" + name + ".ppm");
        keepAsPng(name);
        want.savePpm(run->board.out + "/" + name + "-expected.ppm");
        keepAsPng(name + "-expected");
        if (!shown)
            printf("display: %ld pixels of the %dx%d screen differ from the fitted native frame by more "
                   "than a step (%s)\n",
                   stepsApart(seen, want, virtualFb), seen.width(), seen.height(), name.c_str());
        return shown;
    }

    // Waits for the fitted display area to show chip8run's picture.
    static bool showsFittedPicture(const std::vector<std::string> &picture, const std::string &name)
    {
        Shot seen;
        bool shown = waitShown(
            [&](const Shot &s) {
                return s.width() == fixedW && s.height() == fixedH && fittedCellsOff(s, picture) == 0;
            },
            &seen);
        seen.savePpm(run->board.out + "/" + name + ".ppm");
        keepAsPng(name);
        if (!shown)
            printf("display: %ld pixels of the fitted display area differ from chip8run's picture (%s)\n",
                   fittedCellsOff(seen, picture), name.c_str());
        return shown;
    }

    // One start of the OPK's Exec: the fitted menu; Down moves the marker;
    // Down to the key tester and Return start it, its fitted picture is
    // chip8run's; Escape goes back to the menu.
    static void movesAndStarts(const std::string &name, const std::string &picture)
    {
        ASSERT_TRUE(run->board.waitSerial("board: starting " + name + "\n", bootSeconds)) << run->board.serial();
        ASSERT_TRUE(showsFitted(run->opkMenu, picture + "-menu")) << run->board.serial();
        press("down");
        ASSERT_TRUE(showsFitted(run->opkMenuAtSecond, picture + "-down")) << "Down did not move the marker";
        int keys = int(std::find(run->opkListed.begin(), run->opkListed.end(), keyTester) - run->opkListed.begin());
        ASSERT_LT(size_t(keys), run->opkListed.size());
        press("down", keys - 1);
        press("ret");
        std::string rom = run->bundle + "/roms/" + keyTester;
        EXPECT_TRUE(showsFittedPicture(chip8runPicture(rom, 2000), picture + "-rom"))
            << "Return did not start " << keyTester;
        press("esc");
    }

    // From the menu with the marker on the key tester: Return on the beep
    // demo, and F6: its waiting picture with the debugger panel is the
    // native one fitted; F6 hides the panel, Escape goes back to the menu.
    static void showsThePanel(const std::string &picture)
    {
        int keys = int(std::find(run->opkListed.begin(), run->opkListed.end(), keyTester) - run->opkListed.begin());
        int beep = int(std::find(run->opkListed.begin(), run->opkListed.end(), beepDemo) - run->opkListed.begin());
        press(beep > keys ? "down" : "up", std::abs(beep - keys));
        press("ret");
        press("f6");
        EXPECT_TRUE(showsFitted(run->opkBeepPanel, picture + "-panel")) << "the beep demo with the panel";
        press("f6");
        press("esc");
    }

    // The log of the start that the /init showed as name: its start line
    // names velmora's version, and SDL's line the framebuffer's mode and
    // what the picture became in it (how it got that mode: how). Waits for
    // the line after the log, next.
    static void logsTheMode(const std::string &name, const std::string &next, const std::string &how,
                            const std::string &framebuffer = "bochs-drmdrmfb", int bits = 32)
    {
        ASSERT_TRUE(run->board.waitSerial(next, screenSeconds)) << run->board.serial();
        std::vector<std::string> log = logLines(name);
        ASSERT_FALSE(log.empty()) << run->board.serial();
        EXPECT_NE(log[0].find(std::string(": velmora ") + VELMORA_VERSION + ","), std::string::npos) << log[0];
        std::string mode = "SDL: framebuffer " + framebuffer + " at " + std::to_string(fixedW) + "x" +
                           std::to_string(fixedH) + ", " + std::to_string(bits) + " bits per pixel (" + how +
                           "): the 400x240 picture fills it, each pixel the mean of those it covers";
        EXPECT_TRUE(std::find(log.begin(), log.end(), mode) != log.end())
            << "no line \"" << mode << "\" in the log of " << name << ":\n" << run->board.serial();
        if (!HasFailure())
            printf("log: %s: %s; %s\n", name.c_str(), log[0].c_str(), mode.c_str());
    }

    // One start on a board of a fixed mode other than the first one's: the
    // OPK as root with no terminal. The framebuffer is at boot at the mode
    // ("WxH at N bits per pixel"), the board's request for 400x240 gets the
    // answer it begins with; the menu, Down, the key tester and the beep demo
    // with the panel fill the mode (their pictures saved as prefix-...), and
    // the log says how SDL got it from framebuffer.
    static void fillsTheMode(const std::string &prefix, const std::string &mode, const std::string &answer,
                             const std::string &how, const std::string &framebuffer, int bits)
    {
        const std::string name = "the OPK as root with no terminal";
        ASSERT_TRUE(run->board.waitSerial("board: starting ", bootSeconds)) << run->board.serial();
        std::string boot = serialLine("board: framebuffer at boot: ");
        EXPECT_NE(boot.find(" " + mode), std::string::npos) << run->board.serial();
        std::string asked = serialLine("board: the framebuffer asked for 400x240 at 16 bits per pixel: ");
        EXPECT_EQ(asked.rfind(answer, 0), 0u) << run->board.serial();
        movesAndStarts(name, prefix);
        ASSERT_FALSE(HasFatalFailure());
        showsThePanel(prefix);
        quits(name);
        logsTheMode("the OPK as root", "board: starting the OPK as od on tty1", how, framebuffer, bits);
        if (!HasFailure())
            printf("start: %s on %s (400x240 %s): the menu, Down, %s and the beep demo with the panel fill the "
                   "mode; Escape, status 0\n",
                   name.c_str(), boot.c_str(), asked.c_str(), keyTester);
    }
};

// The mode is fixed: the driver refuses 400x240, the framebuffer stays at
// 320x240; no mouse device, no /dev/dsp, an ALSA playback device.
TEST_F(FixedBoard, ModeIsFixedAndRefuses400x240)
{
    ASSERT_TRUE(run->board.waitSerial("board: starting ", bootSeconds)) << run->board.serial();
    std::string boot = serialLine("board: framebuffer at boot: ");
    EXPECT_NE(boot.find(" 320x240 at 32 bits per pixel"), std::string::npos) << run->board.serial();
    std::string asked = serialLine("board: the framebuffer asked for 400x240 at 16 bits per pixel: ");
    EXPECT_EQ(asked.rfind("refused: ", 0), 0u) << run->board.serial();
    EXPECT_EQ(serialLine("board: mouse devices: "), "none");
    std::string sound = serialLine("board: no /dev/dsp; sound cards: ");
    EXPECT_NE(sound.find("ALSA playback devices: "), std::string::npos) << run->board.serial();
    EXPECT_NE(sound.find(" /dev/snd/pcmC0D0p "), std::string::npos) << run->board.serial();
    // The reference: a column of the mode is the mean of 4:1, 3:2, 2:3 and
    // 1:4 of five columns of the picture, here levels 0, 5, 10, 15 and 20.
    std::string ppm = "P6\n" + std::to_string(screenW) + " 1\n255\n";
    for (int x = 0; x < screenW; x++)
        ppm += std::string(3, char(x % 5 * 5 << 3));
    Shot levels;
    ASSERT_TRUE(levels.parsePpm(ppm));
    std::vector<int> means;
    for (int x = 0; x < 4; x++)
        means.push_back(e2e::filled(levels, fixedW, 1).pixels()[3 * size_t(x)]);
    // Widened: 5 << 3 gives 41 (5 << 3 | 5 >> 2), 10 82, 15 123, 20 165.
    EXPECT_EQ(means, (std::vector<int>{(4 * 0 + 41 + 2) / 5, (3 * 41 + 2 * 82 + 2) / 5, (2 * 82 + 3 * 123 + 2) / 5,
                                       (123 + 4 * 165 + 2) / 5}));
    if (!HasFailure())
        printf("mode: framebuffer %s; 400x240 %s; no mouse device; %s\n", boot.c_str(), asked.c_str(),
               sound.c_str());
}

// As a menu on /dev/console starts it: root, setsid, stdin from /dev/null,
// no controlling terminal. The keys work, and the beep reaches the card
// through ALSA.
TEST_F(FixedBoard, RootWithNoTerminal)
{
    const std::string name = "the OPK as root with no terminal";
    movesAndStarts(name, "fixed-root");
    EXPECT_EQ(serialLine("board: the controlling terminal of root: "), "0") << run->board.serial();
    ASSERT_FALSE(HasFatalFailure());
    int keys = int(std::find(run->opkListed.begin(), run->opkListed.end(), keyTester) - run->opkListed.begin());
    int beep = int(std::find(run->opkListed.begin(), run->opkListed.end(), beepDemo) - run->opkListed.begin());
    ASSERT_LT(size_t(beep), run->opkListed.size());
    press(beep > keys ? "down" : "up", std::abs(beep - keys));
    Beep heard = beepsOnSpace(showsFittedPicture, "fixed", run->board.out + "/board-fixed-sound.wav");
    std::string device = awaitedLine("board: sound device access: ");
    EXPECT_FALSE(device.empty()) << run->board.serial();
    EXPECT_EQ(device.find("OSS"), std::string::npos) << "the sound went through OSS: " << device;
    press("esc");
    quits(name);
    if (!HasFailure())
        printf("start: %s: the fitted menu, Down, the key tester, then the beep through ALSA (%ld non-zero "
               "samples after Space, none in the %ld bytes before); Escape, status 0; %s\n",
               name.c_str(), heard.loud, heard.before - 44, device.c_str());
}

// As a menu on tty1 starts it as a non-root user.
TEST_F(FixedBoard, UserOnTty1)
{
    const std::string name = "the OPK as od on tty1";
    movesAndStarts(name, "fixed-user");
    ASSERT_FALSE(HasFatalFailure());
    // tty1 is character device 4, 1.
    EXPECT_EQ(serialLine("board: the controlling terminal of od: "), std::to_string(4 << 8 | 1))
        << run->board.serial();
    showsThePanel("fixed-user");
    quits(name);
    logsTheMode("the OPK as od", "board: starting the OPK with ALSA and no configuration files", "it refused 400x240");
    if (!HasFailure())
        printf("start: %s: the fitted menu, Down moved the marker, Return started %s; the beep demo with "
               "the panel; Escape, status 0\n",
               name.c_str(), keyTester);
}

// ALSA without its configuration files (no /usr/share/alsa), as on a
// firmware whose ALSA came without them: the launcher hands alsa-lib the
// bundle's own, says so in the log, and the beep reaches the card through
// ALSA, with nothing from alsa-lib in the log.
TEST_F(FixedBoard, AlsaWithoutItsConfigurationFiles)
{
    const std::string name = "the OPK with ALSA and no configuration files";
    ASSERT_TRUE(run->board.waitSerial("board: starting " + name + "\n", bootSeconds)) << run->board.serial();
    size_t started = serialAt("board: starting " + name + "\n");
    std::string wav = run->board.out + "/board-fixed-sound.wav";
    long from = fileSize(wav);
    ASSERT_TRUE(showsFitted(run->opkMenu, "fixed-own-alsa-menu")) << run->board.serial();
    int beep = int(std::find(run->opkListed.begin(), run->opkListed.end(), beepDemo) - run->opkListed.begin());
    ASSERT_LT(size_t(beep), run->opkListed.size());
    press("down", beep);
    Beep heard = beepsOnSpace(showsFittedPicture, "fixed-own-alsa", wav, from);
    std::string device = awaitedLine("board: sound device access: ", started);
    EXPECT_FALSE(device.empty()) << run->board.serial();
    EXPECT_EQ(device.find("OSS"), std::string::npos) << "the sound went through OSS: " << device;
    press("esc");
    quits(name);
    ASSERT_FALSE(HasFatalFailure());
    std::string said = "velmora: sound: ALSA with velmora's own configuration, "
                       "ALSA_CONFIG_PATH=/mnt/velmora/alsa.conf";
    std::vector<std::string> log;
    Clock::time_point start = Clock::now();
    while (!hasLineStarting(log = logLines(name), said) && secondsSince(start) < screenSeconds)
        e2e::nap(0.2);
    EXPECT_TRUE(hasLineStarting(log, said)) << "serial console:\n" << run->board.serial();
    for (const std::string &line : log)
        EXPECT_EQ(line.find("ALSA lib "), std::string::npos) << "alsa-lib in the log: " << line;
    if (!HasFailure())
        printf("sound: no /usr/share/alsa: the fitted menu, then the beep through ALSA with the bundle's "
               "alsa.conf (%ld non-zero samples after Space, none in the %ld bytes of this start before); "
               "Escape, status 0; %s\n",
               heard.loud, heard.before - from, device.c_str());
}

// With the sound card's driver unloaded there is neither /dev/dsp nor an
// ALSA playback device: velmora runs, silent, and the log says why.
TEST_F(FixedBoard, NoSoundCard)
{
    const std::string name = "the OPK with no sound card";
    ASSERT_TRUE(run->board.waitSerial("board: starting " + name + "\n", bootSeconds)) << run->board.serial();
    EXPECT_EQ(serialLine("board: sound cards now: "), "; ALSA playback devices: ") << run->board.serial();
    EXPECT_TRUE(showsFitted(run->opkMenu, "fixed-no-sound")) << run->board.serial();
    quits(name);
    EXPECT_TRUE(run->board.waitOff(screenSeconds)) << "the board did not power off after the last start";
    std::vector<std::string> log = logLines(name);
    const std::string why = "velmora: sound: neither /dev/dsp nor an ALSA playback device";
    bool said = std::any_of(log.begin(), log.end(), [&](const std::string &line) {
        return line.rfind(why, 0) == 0 && line.find("SDL_AUDIODRIVER=dummy") != std::string::npos;
    });
    EXPECT_TRUE(said) << "the log of the start does not say why the sound is off; serial console:\n"
                      << run->board.serial();
    if (!HasFailure())
        printf("sound: no sound card: velmora showed the fitted menu and ended with status 0; the log: %s\n",
               std::find_if(log.begin(), log.end(), [&](const std::string &line) {
                   return line.rfind(why, 0) == 0;
               })->c_str());
}

// The board fixed at 640x480, larger than the picture: the driver takes
// 400x240 but goes on showing 640x480.
class LargeBoard : public FixedBoard {
protected:
    static void SetUpTestSuite() { bootFixed(640, 480, "board-large"); }
};

TEST_F(LargeBoard, ThePictureFillsTheScreen)
{
    fillsTheMode("large-root", "640x480 at 32 bits per pixel", "accepted as 400x240",
                 "it took 400x240 without showing it", "bochs-drmdrmfb", 32);
}

// The board's virtual framebuffer fixed at 320x240 and 16 bits per pixel:
// its pictures, read back from /dev/fb0 in the board, fill the mode by the
// 16-bit channels' means.
class VirtualBoard : public FixedBoard {
protected:
    static void SetUpTestSuite() { bootVirtual(320, 240, "board-virtual"); }
};

TEST_F(VirtualBoard, ThePictureFillsA16BitMode)
{
    fillsTheMode("virtual-root", "320x240 at 16 bits per pixel", "refused: ", "it refused 400x240", "Virtual FB",
                 16);
}

} // namespace
