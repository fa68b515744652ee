// Start-up, the main loop frame and shutdown.
#include <signal.h>

#include <atomic>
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
    printf(format, SDL_GetError());
    exit(1);
}

// SIGINT and SIGTERM close the program as a window close does. SDL's own
// handler pushes the close event from within the signal, and hangs for good
// when the signal lands while the main thread holds SDL's event queue (in
// SDL_PollEvent): so the handler only notes it, and the next iteration pushes
// the event. Until SDL has started, the signal keeps its default action.
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler's flags need no lock");
std::atomic<int> sdlStarted{0};
std::atomic<int> closeAsked{0};

void noteClose(int sig)
{
    if (sdlStarted.load() == 0) {
        signal(sig, SIG_DFL);
        raise(sig);
        return;
    }
    closeAsked.store(1);
}

// Where the signal is not ignored, as SDL would have taken it.
void catchClose(int sig)
{
    struct sigaction action;
    if (sigaction(sig, nullptr, &action) != 0 || action.sa_handler != SIG_DFL)
        return;
    action.sa_handler = noteClose;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(sig, &action, nullptr);
}

} // namespace

void quitVideo() { SDL_Quit(); }

void startUp()
{
    inMenu = 1;
    paused = 0;
    stepReq = 0;
    debugOn = 0;

    // Caught before SDL_Init, so that SDL leaves them to us.
    catchClose(SIGINT);
    catchClose(SIGTERM);
    if (SDL_Init(SDL_INIT_AUDIO | SDL_INIT_VIDEO) < 0)
        failWithSdlError("Impossible d'initialiser SDL: %s\n");
    sdlStarted.store(1);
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
        printf("Impossible de charger 'beep.wav' : %s\n", SDL_GetError());
        Mix_CloseAudio();
        exit(1);
    }
    if (TTF_Init() == -1) {
        printf("Impossible d'initialiser SDL_ttf: %s\n", SDL_GetError());
        Mix_FreeChunk(beep);
        Mix_CloseAudio();
        exit(1);
    }
    font = openFont("font.ttf", &stream) == 0 && stream != nullptr ? TTF_OpenFontRW(stream, 1, 10)
                                                                 : nullptr;
    if (font == nullptr) {
        printf("Impossible de charger 'font.ttf': %s\n", SDL_GetError());
        Mix_FreeChunk(beep);
        Mix_CloseAudio();
        TTF_Quit();
        exit(1);
    }
    SDL_Surface *loaded =
        openPicture("velmora.bmp", &stream) == 0 ? SDL_LoadBMP_RW(stream, 1) : nullptr;
    if (loaded == nullptr) {
        printf("Impossible de charger 'velmora.bmp': %s\n", SDL_GetError());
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
        puts("Allocation impossible.");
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
    if (closeAsked.exchange(0) != 0) {
        SDL_Event closing = {};
        closing.type = SDL_QUIT;
        SDL_PushEvent(&closing);
    }
    while (SDL_PollEvent(&event))
        handleEvent();
    screenPolled();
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
