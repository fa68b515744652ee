// Start-up, the main loop frame and shutdown.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <SDL_mixer.h>
#include <SDL_ttf.h>

#include "app/app.h"
#include "machine/machine.h"
#include "roms/roms.h"
#include "screen/screen.h"

SDL_Event event;
int quit = 0;
void *(*ramAllocate)(size_t size) = malloc;

namespace {

[[noreturn]] void failWithSdlError(const char *format)
{
    printOut(format, SDL_GetError());
    exit(1);
}

} // namespace

void quitVideo() { SDL_Quit(); }

void startUp()
{
    inMenu = 1;
    paused = 0;
    stepReq = 0;
    debugOn = 0;

    prepareOutput();
    atexit(reportLeftOut);
    catchSignals();
    if (SDL_Init(SDL_INIT_AUDIO | SDL_INIT_VIDEO) < 0)
        failWithSdlError("Impossible d'initialiser SDL: %s\n");
    noteSdlStarted();
    keepConsoleState();
    screen = SDL_SetVideoMode(screenWidth, screenHeight, 16, 0);
    if (screen == nullptr)
        failWithSdlError("Impossible d'initialiser le mode vid\xE9o 400x240x16bpp: %s\n");
    screenModeSet();
    atexit(quitVideo);
    if (Mix_OpenAudio(22050, AUDIO_S16LSB, 2, 4096) != 0)
        failWithSdlError("Impossible d'initialiser l'audio: %s\n");

    // A refused file is not handed on. One that cannot be opened goes on as
    // a null stream, which the mixer and the BMP loader report as before;
    // SDL_ttf is not given one, SDL's own text already says why.
    SDL_RWops *stream = nullptr;
    beep = openSound("beep.wav", &stream) == 0 ? Mix_LoadWAV_RW(stream, 1) : nullptr;
    if (beep == nullptr) {
        printOut("Impossible de charger 'beep.wav' : %s\n", SDL_GetError());
        Mix_CloseAudio();
        exit(1);
    }
    if (TTF_Init() == -1) {
        printOut("Impossible d'initialiser SDL_ttf: %s\n", SDL_GetError());
        Mix_FreeChunk(beep);
        Mix_CloseAudio();
        exit(1);
    }
    font = openFont("font.ttf", &stream) == 0 && stream != nullptr ? TTF_OpenFontRW(stream, 1, 10)
                                                                 : nullptr;
    if (font == nullptr) {
        printOut("Impossible de charger 'font.ttf': %s\n", SDL_GetError());
        Mix_FreeChunk(beep);
        Mix_CloseAudio();
        TTF_Quit();
        exit(1);
    }
    SDL_Surface *loaded =
        openPicture("velmora.bmp", &stream) == 0 ? SDL_LoadBMP_RW(stream, 1) : nullptr;
    if (loaded == nullptr) {
        printOut("Impossible de charger 'velmora.bmp': %s\n", SDL_GetError());
        TTF_CloseFont(font);
        Mix_FreeChunk(beep);
        Mix_CloseAudio();
        TTF_Quit();
        exit(1);
    }
    background = SDL_DisplayFormat(loaded);
    SDL_FreeSurface(loaded);

    SDL_WM_SetCaption("velmora", nullptr);
    SDL_ShowCursor(SDL_DISABLE);

    ram = static_cast<uint8_t *>(ramAllocate(ramSize));
    if (ram == nullptr) {
        printOut("Allocation impossible.\n");
        Mix_FreeChunk(beep);
        Mix_CloseAudio();
        SDL_FreeSurface(background);
        TTF_CloseFont(font);
        TTF_Quit();
        exit(1);
    }
    // Cleared once so that every run starts from the same memory.
    memset(ram, 0, ramSize);

    scanRoms();
    resetMachine();
}

void mainLoopIteration()
{
    int closeLeft = queueAskedClose();
    while (SDL_PollEvent(&event))
        handleEvent();
    screenPolled();
    if (closeLeft == 1)
        handleLeftClose();
    if (inMenu == 1) {
        watchTicks();
        drawRomMenu();
    } else {
        pacingStep();
    }
    presentScreen();
}

void shutDown()
{
    free(romslist);
    free(ram);
    TTF_CloseFont(font);
    TTF_Quit();
    if (textSurface != nullptr)
        SDL_FreeSurface(textSurface);
    releaseTextCache();
    releaseScreenImage();
    if (background != nullptr)
        SDL_FreeSurface(background);
    Mix_FreeChunk(beep);
    Mix_CloseAudio();
}
