// The whole program as a user meets it: velmora in a real X window, driven
// with key presses and a window manager's close request, checked on
// screenshots and on the sound it writes.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "support.h"

namespace {

using e2e::Environment;
using e2e::Session;
using e2e::Shot;

// --- ROMs of our own -------------------------------------------------------


// Draws the digit 0 of the font at the top-left cell, then keeps repainting
// the display with a sprite of one empty row, so a zoom change shows at once.
const std::vector<uint8_t> digitZeroRom = romBytes({
    0x6000, // 200: V0 = 0
    0xA000, // 202: I = the font's 0
    0xD005, // 204: draw it at (V0, V0)
    0xA20C, // 206: I = the empty row below
    0xD001, // 208: draw nothing, repaint everything
    0x1208, // 20A: back to 208
    0x0000, // 20C: the empty row
});

// Counts in V0 forever: every instruction changes what the panel shows
// (PC and OpCode alternate, V[1] grows on every second one).
const std::vector<uint8_t> counterRom = romBytes({
    0x7001, // 200: V0 += 1
    0x1200, // 202: back to 200
});

// Waits for a keypad key, then draws its digit at the top-left cell.
const std::vector<uint8_t> keyDigitRom = romBytes({
    0xF10A, // 200: V1 = the key pressed
    0xF129, // 202: I = the font's digit V1
    0x6000, // 204: V0 = 0
    0xD005, // 206: draw it at (V0, V0)
    0x1208, // 208: stay here
});

// Starts the beep 64 times, shows the digit 0 once it has, then goes on
// starting the beep forever.
const std::vector<uint8_t> beepRom = romBytes({
    0x6020, // 200: V0 = 32
    0x6100, // 202: V1 = 0
    0xF018, // 204: sound timer = V0: beep
    0x7101, // 206: V1 += 1
    0x3140, // 208: skip the jump once V1 is 64
    0x1204, // 20A: back to 204
    0xA000, // 20C: I = the font's 0
    0x6200, // 20E: V2 = 0
    0xD225, // 210: draw it at (V2, V2)
    0xF018, // 212: beep
    0x1212, // 214: back to 212
});

// 00FF, the word that prints "Mode SCHIP non émulé.", a thousand times in
// a row, and again from the start: the message about 660 times a second.
const std::vector<uint8_t> messageRom = [] {
    std::vector<uint16_t> words(1000, 0x00FF);
    words.push_back(0x1200); // back to 200
    return romBytes(words);
}();
const std::string message = "Mode SCHIP non \xE9mul\xE9.";

// Sprite rows of font digits, as the CHIP-8 font defines them.
using Sprite = std::vector<uint8_t>;
const Sprite digit0 = {0xF0, 0x90, 0x90, 0x90, 0xF0};
const Sprite digitA = {0xF0, 0x90, 0xF0, 0x90, 0x90};
const Sprite digitB = {0xE0, 0x90, 0xE0, 0x90, 0xE0};
const Sprite digitC = {0xF0, 0x80, 0x80, 0x80, 0xF0};
const Sprite digitD = {0xE0, 0x90, 0x90, 0x90, 0xE0};
const Sprite digitE = {0xF0, 0x80, 0xF0, 0x80, 0xF0};
const Sprite digitF = {0xF0, 0x80, 0xF0, 0x80, 0x80};
const Sprite nothing = {};

// --- What the screen shows -------------------------------------------------

constexpr int screenW = 400, screenH = 240;
constexpr int displayOrigin = 40;

// The whole window shows exactly the sprite in the display's top-left cells
// at the given scale: its on cells white, every other pixel black.
bool showsSprite(const Shot &shot, const Sprite &rows, int scale)
{
    for (int y = 0; y < screenH; y++) {
        for (int x = 0; x < screenW; x++) {
            bool on = false;
            if (x >= displayOrigin && y >= displayOrigin) {
                size_t column = size_t((x - displayOrigin) / scale);
                size_t row = size_t((y - displayOrigin) / scale);
                on = row < rows.size() && column < 8 && (rows[row] & (0x80 >> column)) != 0;
            }
            if (on ? !shot.white(x, y) : !shot.black(x, y))
                return false;
        }
    }
    return true;
}

// The ROM menu: entry lines 12 pixels apart from y 40, the marker ">>" at
// x 6 on the selected line, the entry text from x 20. The marker's glyphs
// reach x 20, the text's first glyph starts right of it.
constexpr int pageLines = 12;
constexpr int entryX = 21;
int lineY(int line) { return 40 + 12 * line; }
int markerWhite(const Shot &shot, int line) { return shot.whiteIn(6, lineY(line), entryX - 6, 12); }
int entryWhite(const Shot &shot, int line) { return shot.whiteIn(entryX, lineY(line), 200, 12); }

// The marker stands on this line of the page and on no other.
bool markerOn(const Shot &shot, int line)
{
    for (int other = 0; other < pageLines; other++) {
        if ((markerWhite(shot, other) > 0) != (other == line))
            return false;
    }
    return true;
}

// The debugger panel's label column, left of the display area and below it.
constexpr int panelX = 0, panelY = 170, panelW = 80, panelH = 70;
bool panelShown(const Shot &shot) { return shot.whiteIn(panelX, panelY, panelW, panelH) > 50; }
bool panelGone(const Shot &shot) { return shot.notBlackIn(panelX, panelY, panelW, panelH) == 0; }
// The whole panel: labels and register cells.
constexpr int registersX = 0, registersY = 170, registersW = 400, registersH = 70;

bool exitedWithZero(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

// --- What the sound device got ---------------------------------------------

// The disk audio driver writes one buffer of 4096 stereo 16-bit frames at a
// time.
constexpr long audioBuffer = 4096 * 2 * 2;

long fileSize(const std::string &path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? long(info.st_size) : 0;
}

// Non-zero 16-bit samples in the file from byte offset from on.
long loudSamples(const std::string &path, long from = 0)
{
    std::ifstream in(path, std::ios::binary);
    in.seekg(from);
    long loud = 0;
    std::vector<char> chunk(audioBuffer);
    while (in.read(chunk.data(), std::streamsize(chunk.size())) || in.gcount() > 0) {
        for (std::streamsize k = 0; k + 1 < in.gcount(); k += 2) {
            if (chunk[size_t(k)] != 0 || chunk[size_t(k) + 1] != 0)
                loud++;
        }
    }
    return loud;
}

// Polls for a condition on something other than the screen.
template <typename Condition>
bool eventually(Condition ready, double seconds = e2e::waitSeconds)
{
    auto start = std::chrono::steady_clock::now();
    while (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < seconds) {
        if (ready())
            return true;
        e2e::nap(0.01);
    }
    return ready();
}

// --- The fixture -----------------------------------------------------------

class RealWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string missing = e2e::missingTools();
        if (!missing.empty())
            GTEST_SKIP() << "real-window tests need these tools, not found: " << missing;
        std::string why;
        ASSERT_TRUE(session.prepare(why)) << why;
    }

    void TearDown() override { session.stop(); }

    // Starts velmora on the ROMs written so far and waits for the menu with
    // the marker on its first line.
    void startAtMenu(const Environment &env = {})
    {
        std::string why;
        ASSERT_TRUE(session.startProgram(env, why)) << why;
        ASSERT_TRUE(session.waitFor([](const Shot &s) { return markerOn(s, 0); }))
            << "no menu with the marker on line 0";
    }

    // Starts the only ROM of the menu and waits for its first picture.
    void startRom(const Sprite &picture)
    {
        session.key("Return");
        ASSERT_TRUE(session.waitFor([&](const Shot &s) { return showsSprite(s, picture, 5); }))
            << "the ROM's picture did not show at (40, 40) at scale 5";
    }

    // Escape acts on its press: the window is gone before a release could
    // reach it, so only the press is sent.
    void quitFromMenu()
    {
        session.keyDown("Escape");
        expectEndsWithZero();
    }

    void expectEndsWithZero()
    {
        int status = -1;
        ASSERT_TRUE(session.waitExit(status)) << "velmora did not end";
        EXPECT_TRUE(exitedWithZero(status)) << "wait status " << status << "; output: "
                                            << session.programOutput();
    }

    Session session;
};

// --- The tests -------------------------------------------------------------

TEST_F(RealWindow, MenuMarkerFollowsDownAndTurnsThePage)
{
    // Thirteen entries: a full first page and one entry on the second.
    for (int k = 1; k <= pageLines + 1; k++)
        session.writeRom("entry" + std::to_string(k) + ".ch8", counterRom);
    ASSERT_NO_FATAL_FAILURE(startAtMenu());
    Shot firstPage = session.shot();
    for (int line = 0; line < pageLines; line++)
        EXPECT_GT(entryWhite(firstPage, line), 0) << "entry line " << line << " on page 1";

    for (int line = 1; line < pageLines; line++) {
        session.key("Down");
        ASSERT_TRUE(session.waitFor([&](const Shot &s) { return markerOn(s, line); }))
            << "marker not on line " << line << " after " << line << " Down releases";
    }
    session.key("Down");
    Shot secondPage;
    ASSERT_TRUE(session.waitFor(
        [](const Shot &s) { return markerOn(s, 0) && entryWhite(s, 1) == 0; }, &secondPage))
        << "the twelfth Down did not turn the page";
    EXPECT_GT(entryWhite(secondPage, 0), 0) << "the thirteenth entry is not shown";
    EXPECT_FALSE(secondPage.sameIn(firstPage, entryX, lineY(0), 200, 12))
        << "page 2 shows the same first line as page 1";
    for (int line = 1; line < pageLines; line++)
        EXPECT_EQ(entryWhite(secondPage, line), 0) << "line " << line << " of page 2";
    EXPECT_TRUE(secondPage.sameIn(firstPage, 0, 0, screenW, lineY(0)))
        << "the header changed with the page";

    session.key("Up");
    EXPECT_TRUE(session.waitFor([&](const Shot &s) {
        return markerOn(s, pageLines - 1) && s.sameIn(firstPage, entryX, 0, screenW - entryX, screenH);
    })) << "Up from the second page did not show page 1 with the marker on its last line";
}

TEST_F(RealWindow, RomStartsGoesBackToTheMenuAndEscapeQuits)
{
    session.writeRom("zero.ch8", digitZeroRom);
    ASSERT_NO_FATAL_FAILURE(startAtMenu());
    ASSERT_NO_FATAL_FAILURE(startRom(digit0));
    Shot running = session.shot();
    EXPECT_TRUE(running.white(42, 42) && running.black(47, 47))
        << "the digit 0 at scale 5: a white cell at (42, 42), the hole at (47, 47)";

    session.key("Escape");
    ASSERT_TRUE(session.waitFor([](const Shot &s) { return markerOn(s, 0) && entryWhite(s, 0) > 0; }))
        << "Escape did not bring the menu back";
    quitFromMenu();
}

TEST_F(RealWindow, FifosChosenInTheMenuAreRefusedAndTheMenuStaysResponsive)
{
    // A name of 247 characters and ".ch8" is listed under its first 247
    // characters, which name a FIFO; another file becomes a FIFO once the
    // menu shows.
    const std::string longName(247, 'f');
    const std::string roms = session.runDir() + "/roms/";
    session.writeRom(longName + ".ch8", counterRom);
    ASSERT_EQ(mkfifo((roms + longName).c_str(), 0600), 0);
    session.writeRom("swapped.ch8", counterRom);
    session.writeRom("zero.ch8", digitZeroRom);
    std::vector<std::string> lines = e2e::listedRoms(roms);
    ASSERT_EQ(lines.size(), 3u);
    auto lineOf = [&](const std::string &name) {
        return int(std::find(lines.begin(), lines.end(), name) - lines.begin());
    };
    ASSERT_NO_FATAL_FAILURE(startAtMenu());
    ASSERT_EQ(unlink((roms + "swapped.ch8").c_str()), 0);
    ASSERT_EQ(mkfifo((roms + "swapped.ch8").c_str(), 0600), 0);

    int marker = 0;
    auto moveTo = [&](int line) {
        while (marker != line) {
            session.key(marker < line ? "Down" : "Up");
            marker += marker < line ? 1 : -1;
            ASSERT_TRUE(session.waitFor([&](const Shot &s) { return markerOn(s, marker); }))
                << "the marker did not move to line " << marker;
        }
    };
    for (const std::string &fifo : {longName + ".ch8", std::string("swapped.ch8")}) {
        SCOPED_TRACE(fifo.size() > 20 ? "the cut name is a FIFO" : "replaced by a FIFO after the scan");
        int line = lineOf(fifo);
        ASSERT_NO_FATAL_FAILURE(moveTo(line));
        session.key("Return");
        // Still the menu, and it follows the keys: away and back.
        ASSERT_NO_FATAL_FAILURE(moveTo(line == 0 ? 1 : line - 1));
        ASSERT_NO_FATAL_FAILURE(moveTo(line));
    }
    ASSERT_NO_FATAL_FAILURE(moveTo(lineOf("zero.ch8")));
    ASSERT_NO_FATAL_FAILURE(startRom(digit0));
    session.key("Escape");
    ASSERT_TRUE(session.waitFor([&](const Shot &s) { return markerOn(s, marker); })) << "no menu";
    quitFromMenu();
}

TEST_F(RealWindow, F1AndF2ZoomTheDisplay)
{
    session.writeRom("zero.ch8", digitZeroRom);
    ASSERT_NO_FATAL_FAILURE(startAtMenu());
    ASSERT_NO_FATAL_FAILURE(startRom(digit0));
    const struct {
        const char *what;
        const char *key;
        int scale;
    } steps[] = {
        {"F1 from scale 5", "F1", 6},
        {"F1 again", "F1", 7},
        {"F2 back", "F2", 6},
        {"F2 to the start scale", "F2", 5},
        {"F2 below the start scale", "F2", 4},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.what);
        session.key(step.key);
        EXPECT_TRUE(session.waitFor([&](const Shot &s) { return showsSprite(s, digit0, step.scale); }))
            << "the digit 0 at scale " << step.scale;
    }
}

TEST_F(RealWindow, F6ShowsAndHidesThePanel)
{
    session.writeRom("zero.ch8", digitZeroRom);
    ASSERT_NO_FATAL_FAILURE(startAtMenu());
    ASSERT_NO_FATAL_FAILURE(startRom(digit0));
    for (int round = 1; round <= 2; round++) {
        SCOPED_TRACE("round " + std::to_string(round));
        session.key("F6");
        Shot shown;
        ASSERT_TRUE(session.waitFor(panelShown, &shown)) << "no panel text after F6";
        EXPECT_GT(shown.whiteIn(90, 180, 310, 60), 50) << "no register cells";
        EXPECT_TRUE(shown.white(42, 42) && shown.black(47, 47)) << "the picture went away";
        session.key("F6");
        EXPECT_TRUE(session.waitFor([](const Shot &s) { return showsSprite(s, digit0, 5); }))
            << "after the second F6 the panel's text remains or the picture is damaged";
    }
}

TEST_F(RealWindow, ReturnPausesAndF5StepsOneInstruction)
{
    session.writeRom("counter.ch8", counterRom);
    ASSERT_NO_FATAL_FAILURE(startAtMenu());
    session.key("Return");
    session.key("F6");
    Shot first;
    ASSERT_TRUE(session.waitFor(panelShown, &first)) << "no panel";
    ASSERT_TRUE(session.waitFor([&](const Shot &s) {
        return panelShown(s) && !s.sameIn(first, registersX, registersY, registersW, registersH);
    })) << "the registers do not change while the ROM runs";

    session.key("Return");
    Shot paused;
    ASSERT_TRUE(session.waitSteady(registersX, registersY, registersW, registersH, &paused))
        << "the registers still change after Return";
    e2e::nap(0.5);
    ASSERT_TRUE(session.shot().sameIn(paused, registersX, registersY, registersW, registersH))
        << "the registers changed while paused";

    // PC alternates between 0x202 and 0x200: one step changes its line, a
    // second step brings the same line back, and each stays put after.
    const int pcY = 196, pcH = 10;
    Shot before = paused;
    for (int step = 1; step <= 3; step++) {
        SCOPED_TRACE("step " + std::to_string(step));
        session.key("F5");
        Shot after;
        ASSERT_TRUE(session.waitFor([&](const Shot &s) {
            return panelShown(s) && !s.sameIn(before, registersX, registersY, registersW, registersH);
        }, &after)) << "F5 did not run an instruction";
        e2e::nap(0.5);
        Shot later = session.shot();
        EXPECT_TRUE(later.sameIn(after, registersX, registersY, registersW, registersH))
            << "the registers went on changing after the step";
        EXPECT_EQ(after.sameIn(paused, 0, pcY, panelW, pcH), step % 2 == 0)
            << "the PC line after " << step << " steps";
        before = after;
    }

    session.key("Return");
    EXPECT_TRUE(session.waitFor([&](const Shot &s) {
        return !s.sameIn(before, registersX, registersY, registersW, registersH);
    })) << "Return did not resume";
}

TEST_F(RealWindow, NumericPadGivesKeysAToF)
{
    // Typed through the keyboard device: KP_Decimal makes xdotool switch
    // NumLock on first, which must not change which CHIP-8 key comes out.
    session.writeRom("keys.ch8", keyDigitRom);
    ASSERT_NO_FATAL_FAILURE(startAtMenu());
    const struct {
        const char *key;
        const Sprite *digit;
    } cases[] = {
        {"KP_Decimal", &digitA},  {"KP_Enter", &digitB},    {"KP_Add", &digitC},
        {"KP_Subtract", &digitD}, {"KP_Multiply", &digitE}, {"KP_Divide", &digitF},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.key);
        ASSERT_NO_FATAL_FAILURE(startRom(nothing));
        session.typeDown(entry.key);
        EXPECT_TRUE(session.waitFor([&](const Shot &s) { return showsSprite(s, *entry.digit, 5); }))
            << "the ROM did not draw the key's digit";
        session.typeUp(entry.key);
        session.key("Escape");
        ASSERT_TRUE(session.waitFor([](const Shot &s) { return markerOn(s, 0); })) << "no menu";
    }
}

TEST_F(RealWindow, QuitRequestsEndWithStatusZero)
{
    session.writeRom("zero.ch8", digitZeroRom);
    const struct {
        const char *what;
        bool inMenu;
        bool signal;
    } cases[] = {
        {"window-close request in the menu", true, false},
        {"window-close request while a ROM runs", false, false},
        {"SIGTERM in the menu", true, true},
        {"SIGTERM while a ROM runs", false, true},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.what);
        ASSERT_NO_FATAL_FAILURE(startAtMenu());
        if (!entry.inMenu) {
            ASSERT_NO_FATAL_FAILURE(startRom(digit0));
        }
        if (entry.signal) {
            session.terminate();
        } else {
            ASSERT_TRUE(session.closeWindow()) << "could not send WM_DELETE_WINDOW";
        }
        ASSERT_NO_FATAL_FAILURE(expectEndsWithZero());
    }
}

// A signal at a random moment of a run, from the window's first showing on:
// none may hang the program, also where it lands while SDL waits for the X
// server within a present. SIGQUIT closes it as SIGTERM does; SIGSEGV,
// SIGBUS and SIGFPE end it by themselves.
TEST_F(RealWindow, SignalsAtRandomMomentsEndTheProgramInTime)
{
    // The fatal signals' default action leaves no core file behind.
    rlimit core;
    ASSERT_EQ(getrlimit(RLIMIT_CORE, &core), 0);
    core.rlim_cur = 0;
    ASSERT_EQ(setrlimit(RLIMIT_CORE, &core), 0);
    session.writeRom("zero.ch8", digitZeroRom);
    const struct {
        const char *what;
        int sig;
        int runs;
    } cases[] = {
        {"SIGQUIT", SIGQUIT, 30},
        {"SIGSEGV", SIGSEGV, 8},
        {"SIGBUS", SIGBUS, 8},
        {"SIGFPE", SIGFPE, 8},
    };
    // Under AddressSanitizer its own handler takes the fatal signals unless
    // told to leave them alone.
    const char *sanitizer = getenv("ASAN_OPTIONS");
    Environment fatalEnv = {{"ASAN_OPTIONS", std::string(sanitizer != nullptr ? sanitizer : "") +
                                                 ":handle_segv=0:handle_sigbus=0:handle_sigfpe=0"}};
    unsigned seed = std::random_device{}();
    SCOPED_TRACE("random seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> moment(0.0, 0.3);
    for (const auto &entry : cases) {
        for (int run = 0; run < entry.runs; run++) {
            double after = moment(random);
            SCOPED_TRACE(std::string(entry.what) + ", run " + std::to_string(run + 1) + ", " +
                         std::to_string(int(after * 1000)) + " ms after the window showed");
            std::string why;
            ASSERT_TRUE(session.startProgram(entry.sig == SIGQUIT ? Environment{} : fatalEnv, why)) << why;
            e2e::nap(after);
            session.sendSignal(entry.sig);
            int status = -1;
            ASSERT_TRUE(session.waitExit(status, 10.0)) << "velmora hung";
            if (entry.sig == SIGQUIT)
                EXPECT_TRUE(exitedWithZero(status)) << "wait status " << status;
            else
                EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == entry.sig) << "wait status " << status;
        }
    }
}

std::string readWhole(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The message ROM's output into a file, /dev/full, a pipe whose reader goes
// away and a pipe nobody reads: at most 64 KiB of it in the file with a line
// where it stops and one of what was left out at the end; the program stays
// responsive whatever stdout does, and ends with status 0.
TEST_F(RealWindow, OutputStaysWithinItsBoundAndNeverStopsTheProgram)
{
    session.writeRom("message.ch8", messageRom);
    enum Sink { file, fullDevice, readerGone, nobodyReads };
    const struct {
        const char *what;
        Sink sink;
    } cases[] = {
        {"stdout a file", file},
        {"stdout /dev/full", fullDevice},
        {"stdout a pipe whose reader goes away", readerGone},
        {"stdout a pipe of 4 KiB nobody reads", nobodyReads},
    };
    const std::string stopped = "\nvelmora: output beyond 65536 bytes is left out\n";
    const size_t kept = 65536 / message.size(); // the whole messages within the bound
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.what);
        std::string path = session.runDir() + "/stdout";
        int out = -1, readEnd = -1;
        if (entry.sink == file) {
            out = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
        } else if (entry.sink == fullDevice) {
            out = open("/dev/full", O_WRONLY);
        } else {
            int ends[2];
            // The program gets only the write end: a read end of its own
            // would keep the pipe read.
            ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
            readEnd = ends[0];
            out = ends[1];
            if (entry.sink == nobodyReads) {
                ASSERT_EQ(fcntl(out, F_SETPIPE_SZ, 4096), 4096);
            }
        }
        ASSERT_GE(out, 0);
        std::string why;
        bool started = session.startProgram({}, why, out);
        close(out);
        if (entry.sink == readerGone) {
            close(readEnd);
            readEnd = -1;
        }
        ASSERT_TRUE(started) << why;
        ASSERT_TRUE(session.waitFor([](const Shot &s) { return markerOn(s, 0); })) << "no menu";
        session.key("Return");
        ASSERT_TRUE(session.waitFor([](const Shot &s) { return showsSprite(s, nothing, 5); }))
            << "the message ROM did not start";
        if (entry.sink == file) {
            // Within the bound: the messages as they came, then the line.
            ASSERT_TRUE(eventually([&] { return readWhole(path).find(stopped) != std::string::npos; }, 30))
                << "the output did not stop at 64 KiB: " << fileSize(path) << " bytes";
            e2e::nap(1.0);
            std::string text = readWhole(path);
            std::string within;
            for (size_t k = 0; k < kept; k++)
                within += message;
            EXPECT_EQ(text, within + stopped) << "the log grew past its bound or lost messages";
        } else {
            e2e::nap(1.5); // about a thousand messages, 21 KB
            if (entry.sink == nobodyReads) {
                int held = 0;
                ASSERT_EQ(ioctl(readEnd, FIONREAD, &held), 0);
                EXPECT_GT(held, 4096 - int(message.size())) << "the pipe was not filled";
            }
        }
        session.key("Escape");
        EXPECT_TRUE(session.waitFor([](const Shot &s) { return markerOn(s, 0); }))
            << "the program does not answer with its output " << entry.what + 7;
        quitFromMenu();
        if (readEnd >= 0)
            close(readEnd);
        if (entry.sink == file) {
            // The line of what was left out, a whole number of messages.
            std::string text = readWhole(path);
            std::string head = "velmora: ", tail = " bytes of output left out\n";
            size_t line = text.rfind(head);
            ASSERT_NE(line, std::string::npos) << "no line of what was left out";
            ASSERT_EQ(text.compare(text.size() - tail.size(), tail.size(), tail), 0) << text.substr(line);
            long leftOut = strtol(text.c_str() + line + head.size(), nullptr, 10);
            EXPECT_GT(leftOut, 0);
            EXPECT_EQ(leftOut % long(message.size()), 0) << leftOut;
            EXPECT_EQ(line, kept * message.size() + stopped.size())
                << "more than the two lines after the bound";
        }
    }
}

// Sound through the disk driver, written faster than real time.
Environment diskAudio(const std::string &file)
{
    return {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", file}, {"SDL_DISKAUDIODELAY", "5"}};
}

TEST_F(RealWindow, BeepIsHeardAndF4MutesIt)
{
    std::string audio = session.runDir() + "/audio.raw";
    session.writeRom("beep.ch8", beepRom);
    ASSERT_NO_FATAL_FAILURE(startAtMenu(diskAudio(audio)));
    ASSERT_NO_FATAL_FAILURE(startRom(digit0));
    ASSERT_TRUE(eventually([&] { return loudSamples(audio) > 0; })) << "the beep was not heard";

    // The panel, switched after F4, shows when the mute has been handled.
    // What the mixer had already started ends within two buffers.
    const struct {
        const char *what;
        bool loud;
    } phases[] = {{"muted by F4", false}, {"sound back on after F4 again", true}};
    for (const auto &phase : phases) {
        SCOPED_TRACE(phase.what);
        session.key("F4");
        session.key("F6");
        ASSERT_TRUE(session.waitFor(phase.loud ? panelGone : panelShown)) << "F6 was not handled";
        long from = fileSize(audio) + 4 * audioBuffer;
        ASSERT_TRUE(eventually([&] { return fileSize(audio) >= from + 32 * audioBuffer; }))
            << "the sound device stopped writing";
        if (phase.loud)
            EXPECT_TRUE(eventually([&] { return loudSamples(audio, from) > 0; })) << "no beep";
        else
            EXPECT_EQ(loudSamples(audio, from), 0) << "the beep sounds while muted";
    }
    session.key("Escape");
    quitFromMenu();
}

TEST_F(RealWindow, BeepMutedBeforeTheStartIsSilent)
{
    std::string audio = session.runDir() + "/audio.raw";
    session.writeRom("beep.ch8", beepRom);
    ASSERT_NO_FATAL_FAILURE(startAtMenu(diskAudio(audio)));
    session.key("F4");
    ASSERT_NO_FATAL_FAILURE(startRom(digit0));
    long shown = fileSize(audio);
    ASSERT_TRUE(eventually([&] { return fileSize(audio) >= shown + 32 * audioBuffer; }))
        << "the sound device stopped writing";
    session.key("Escape");
    quitFromMenu();
    EXPECT_GT(fileSize(audio), 32 * audioBuffer);
    EXPECT_EQ(loudSamples(audio), 0) << "64 and more beeps while muted were heard";
}

} // namespace
