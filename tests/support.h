// Shared test helpers: a real SDL screen under the dummy drivers, the font,
// machine memory, and raw pixel reads.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/app.h"
#include "machine/machine.h"
#include "roms/roms.h"
#include "screen/screen.h"

// Brings up SDL video (dummy driver), a 400x240x16 screen, SDL_ttf with the
// run directory's font and a cleared machine memory; resets the machine and
// the settings. Tears all of it down again.
class ScreenTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

// The raw 16-bit pixel at (x, y) of the screen surface.
uint16_t pixelAt(int x, int y);

// Raw values of white and black on the screen.
uint16_t whitePixel();
uint16_t blackPixel();

// Number of pixels in [x, x+w) x [y, y+h) that are not black.
int litPixels(int x, int y, int w, int h);

// The bytes of program words as a ROM holds them: high byte first.
std::vector<uint8_t> romBytes(const std::vector<uint16_t> &words);

// Writes the program words at 0x200 onward (big-endian) and resets the machine.
void loadProgram(const std::vector<uint16_t> &words, uint16_t at = programStart);

// A fresh, empty temporary directory; removed with its contents by the caller
// via removeTree.
std::string makeTempDir();
void removeTree(const std::string &path);
void writeFile(const std::string &path, const std::string &bytes);

// Runs call on a thread of its own and gives it some seconds to return. A
// call still running then is taken to wait for a writer on the FIFO at fifo:
// one is opened and closed there to release it. True when the call returned
// by itself.
bool returnsWithoutAWriter(const std::string &fifo, const std::function<void()> &call);

// Runs a command with /bin/sh; returns its exit status and what it wrote on
// standard output and standard error.
struct CommandResult {
    int status;
    std::string out;
    std::string err;
};
CommandResult runCommand(const std::string &command);
