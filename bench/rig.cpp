// The measuring rig: real SDL under the dummy video driver.
#include "rig.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

#include "app/app.h"
#include "headless.h"
#include "machine/machine.h"
#include "roms/roms.h"
#include "screen/screen.h"

namespace {

const char *backgroundSource = "none";
Uint32 clockNow = 0;

// Every cycle of this loop runs an instruction; none draws, none waits.
const uint16_t nonDrawingLoop[] = {
    0x6005, // 0x200 V0 = 5
    0x6103, // 0x202 V1 = 3
    0x7201, // 0x204 V2 += 1
    0x8014, // 0x206 V0 += V1, VF carry
    0x8125, // 0x208 V1 -= V2, VF no borrow
    0x8232, // 0x20A V2 &= V3
    0xA300, // 0x20C I = 0x300
    0xF01E, // 0x20E I += V0
    0x3000, // 0x210 skip if V0 == 0 (never)
    0x2220, // 0x212 call 0x220
    0x4100, // 0x214 skip if V1 != 0 (mostly)
    0x6400, // 0x216 V4 = 0
    0x1200, // 0x218 jump 0x200
    0x0000, // 0x21A
    0x0000, // 0x21C
    0x0000, // 0x21E
    0x8346, // 0x220 V3 >>= 1
    0x00EE, // 0x222 return
};

Uint32 standingClock() { return clockNow; }

// Moves 3 ms per reading, always more than the 1 ms a tick needs. It starts
// over before the clock's 32-bit product would leave its range.
Uint32 movingClock()
{
    clockNow += 3;
    if (clockNow > 2000000) {
        clockNow = 3;
        lastTick = 0.0;
    }
    return clockNow;
}

SDL_Surface *madeBackground()
{
    // A stand-in of the bitmap's size with colour in every pixel, so the
    // blit does the same work.
    SDL_Surface *made = SDL_CreateRGBSurface(SDL_SWSURFACE, screenWidth, screenHeight, 16,
                                             screen->format->Rmask, screen->format->Gmask,
                                             screen->format->Bmask, 0);
    if (made == nullptr)
        return nullptr;
    SDL_LockSurface(made);
    for (int y = 0; y < screenHeight; y++) {
        Uint16 *row = reinterpret_cast<Uint16 *>(static_cast<Uint8 *>(made->pixels) + y * made->pitch);
        for (int x = 0; x < screenWidth; x++)
            row[x] = Uint16(SDL_MapRGB(made->format, Uint8(x / 4), Uint8(y / 4), 96));
    }
    SDL_UnlockSurface(made);
    return made;
}

void loadBackground()
{
    SDL_Surface *loaded = SDL_LoadBMP(VELMORA_RUN_DIR "/velmora.bmp");
    if (loaded != nullptr) {
        background = SDL_DisplayFormat(loaded);
        SDL_FreeSurface(loaded);
        backgroundSource = "velmora.bmp of the run directory";
    } else {
        background = madeBackground();
        backgroundSource = "a generated 400x240 surface (no velmora.bmp in the run directory)";
    }
}

} // namespace

bool rigUp()
{
    HeadlessSettings settings;
    settings.fontPath = VELMORA_RUN_DIR "/font.ttf";
    if (headlessUp(settings) != 0) {
        fprintf(stderr, "%s\n", headlessFailure());
        return false;
    }
    loadBackground();
    rigCatalogue(30);
    return true;
}

void rigRunningPanel(unsigned n)
{
    PC = uint16_t(programStart + 2 * (n % 256));
    OpCode = uint16_t(0x6000 | (n & 0xFFF));
    V[n % 16] = uint8_t(V[n % 16] + 1);
    drawDebugger();
}

void rigSameTextLine() { drawText("Roms available (30) :", 20, 20, 1, 0); }

void rigNewTextLine(unsigned n)
{
    char line[32];
    snprintf(line, sizeof line, "PC: 0x%03X", n % 4096);
    drawText(line, 0, 196, 1, 0);
}

void rigDown()
{
    free(romslist);
    romslist = nullptr;
    romCount = 0;
    ticksSource = SDL_GetTicks;
    headlessDown();
}

void rigCatalogue(int entries)
{
    free(romslist);
    romslist = static_cast<char *>(calloc(size_t(entries) + 1, romEntrySize));
    for (int n = 0; n < entries; n++)
        snprintf(romEntry(n), romEntrySize, "./roms/Demo program %02d [velmora].ch8", n + 1);
    romCount = entries;
    romSel = romFirst = romCursor = 0;
}

void rigProgram(const uint16_t *words, int count)
{
    resetMachine();
    for (int n = 0; n < count; n++) {
        mem(programStart + 2u * unsigned(n)) = uint8_t(words[n] >> 8);
        mem(programStart + 2u * unsigned(n) + 1u) = uint8_t(words[n] & 0xFF);
    }
}

void rigNonDrawingProgram()
{
    rigProgram(nonDrawingLoop, int(sizeof nonDrawingLoop / sizeof nonDrawingLoop[0]));
}

void rigDrawingProgram()
{
    const uint16_t words[] = {0xD015, 0x1200};
    rigProgram(words, 2);
    I = 0; // the sprite of the digit 0
}

void rigClock(bool due)
{
    clockNow = 5000;
    if (due) {
        ticksSource = movingClock;
        lastTick = 0.0;
    } else {
        ticksSource = standingClock;
        lastTick = clockValue();
    }
}

void rigEmulation(bool panel)
{
    rigNonDrawingProgram();
    clearScreen();
    // Put a picture on the screen, as after a running program's first DXYN.
    V[0] = 12;
    V[1] = 20;
    I = 0;
    OpCode = 0xD015;
    opDraw();
    V[0] = V[1] = 0;
    inMenu = 0;
    paused = stepReq = 0;
    debugOn = panel ? 1 : 0;
    if (panel)
        drawDebugger();
}

void rigMenu()
{
    inMenu = 1;
    romSel = 2;
    romFirst = 0;
    romCursor = 2;
}

void rigMenuMove(unsigned n)
{
    if (n % 2 == 0)
        selectDown();
    else
        selectUp();
}

void rigMenuPage(unsigned n)
{
    for (int k = 0; k < menuPageLines; k++)
        rigMenuMove(n);
}

std::string rigRomDirectory(int files)
{
    std::string root = "/tmp/velmora-bench-scan-" + std::to_string(files);
    std::string dir = root + "/roms";
    mkdir(root.c_str(), 0755);
    mkdir(dir.c_str(), 0755);
    int present = 0;
    if (DIR *listing = opendir(dir.c_str())) {
        while (dirent *entry = readdir(listing))
            present += entry->d_name[0] != '.';
        closedir(listing);
    }
    if (present == files)
        return root;
    char name[64];
    for (int n = 0; n < files; n++) {
        snprintf(name, sizeof name, "/Program %05d [bench].ch8", n);
        FILE *file = fopen((dir + name).c_str(), "wb");
        if (file == nullptr)
            return std::string();
        const unsigned char jumpToStart[2] = {0x12, 0x00};
        fwrite(jumpToStart, 1, sizeof jumpToStart, file);
        fclose(file);
    }
    return root;
}

const char *rigBackgroundSource() { return backgroundSource; }
