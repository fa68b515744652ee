// Shared test helpers.
#include "support.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "headless.h"

// These helpers set up the headless screen for fixtures, read its pixels, load machine programs
// and run commands or blocking calls under control. A failed headless start is reported as a fatal
// failure from SetUp, so the test body does not run. The pixel readers work on the global screen
// surface, and runCommand keeps its output in a directory from makeTempDir that removeTree deletes
// again.
void ScreenTest::SetUp()
{
    HeadlessSettings settings;
    settings.fontPath = VELMORA_RUN_DIR "/font.ttf";
    if (headlessUp(settings) != 0)
        FAIL() << headlessFailure();
}

void ScreenTest::TearDown() { headlessDown(); }

uint16_t pixelAt(int x, int y)
{
    // Rows are pitch bytes apart, which may be more than the width times two. Pixels are taken as
    // 16 bits wide, and the coordinates must lie inside the surface.
    const uint8_t *row = static_cast<const uint8_t *>(screen->pixels) + y * screen->pitch;
    uint16_t value;
    memcpy(&value, row + x * 2, sizeof value);
    return value;
}

uint16_t whitePixel() { return uint16_t(SDL_MapRGB(screen->format, 255, 255, 255)); }
uint16_t blackPixel() { return uint16_t(SDL_MapRGB(screen->format, 0, 0, 0)); }

int litPixels(int x, int y, int w, int h)
{
    int lit = 0;
    for (int py = y; py < y + h; py++)
        for (int px = x; px < x + w; px++)
            if (pixelAt(px, py) != blackPixel())
                lit++;
    return lit;
}

std::vector<uint8_t> romBytes(const std::vector<uint16_t> &words)
{
    std::vector<uint8_t> bytes;
    for (uint16_t word : words) {
        // High byte first, the order in which the machine fetches instructions: 0x6A03 becomes 6A,
        // 03.
        bytes.push_back(uint8_t(word >> 8));
        bytes.push_back(uint8_t(word & 0xFF));
    }
    return bytes;
}

void loadProgram(const std::vector<uint16_t> &words, uint16_t at)
{
    // The reset precedes the writes, so a test sets further memory or registers after this call.
    resetMachine();
    unsigned address = at;
    for (uint8_t byte : romBytes(words))
        mem(address++) = byte;
}

std::string makeTempDir()
{
    // mkdtemp replaces the X's in place, hence a writable array and not a string literal.
    char pattern[] = "/tmp/velmora-test-XXXXXX";
    char *made = mkdtemp(pattern);
    return made ? std::string(made) : std::string();
}

void removeTree(const std::string &path)
{
    // Anything outside the test prefix is left alone, including the empty path that a failed
    // makeTempDir returns.
    if (path.rfind("/tmp/velmora-test-", 0) != 0)
        return;
    // Permissions come back first because rm cannot empty a directory it may not write to. The
    // status tested is that of rm alone.
    std::string command = "chmod -R u+rwx '" + path + "' 2>/dev/null; rm -rf '" + path + "'";
    if (system(command.c_str()) != 0)
        ADD_FAILURE() << "could not remove " << path;
}

void writeFile(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

CommandResult runCommand(const std::string &command)
{
    std::string outFile = makeTempDir();
    // The parentheses make the redirections cover the whole command, including each part of a "cd
    // ... && ..." chain.
    std::string full = "(" + command + ") >'" + outFile + "/out' 2>'" + outFile + "/err'";
    int raw = system(full.c_str());
    CommandResult result;
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    std::ifstream out(outFile + "/out", std::ios::binary), err(outFile + "/err", std::ios::binary);
    std::stringstream o, e;
    o << out.rdbuf();
    e << err.rdbuf();
    result.out = o.str();
    result.err = e.str();
    removeTree(outFile);
    return result;
}

bool returnsWithoutAWriter(const std::string &fifo, const std::function<void()> &call)
{
    std::atomic<bool> returned(false);
    std::thread caller([&] {
        call();
        returned = true;
    });
    // A call that does not wait returns at once; the limit only ends a wait
    // that would otherwise last for good.
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (!returned && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Taken before the loop below, which forces the call to return and would make the flag true in
    // either case.
    bool byItself = returned;
    while (!returned) {
        // Opening the write end releases a reader blocked in open, and closing it gives that
        // reader end of file. O_NONBLOCK makes the open fail at once when no reader is there. It
        // repeats because the call may open the pipe again.
        int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            close(writer);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The thread uses this function's locals by reference, so it must finish before they go out of
    // scope.
    caller.join();
    return byItself;
}
