// The headless bring-up: real SDL surfaces under the dummy drivers.
#include "headless.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/app.h"
#include "machine/machine.h"
#include "screen/screen.h"

namespace {

char failure[512];

int fail(const char *what)
{
    snprintf(failure, sizeof failure, "%s: %s", what, SDL_GetError());
    headlessDown();
    return 1;
}

} // namespace

int headlessUp(const HeadlessSettings &settings)
{
    failure[0] = '\0';
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    if (SDL_Init(SDL_INIT_VIDEO) != 0)
        return fail("SDL_Init");
    screen = SDL_SetVideoMode(screenWidth, screenHeight, 16, 0);
    if (screen == nullptr)
        return fail("video mode 400x240x16");
    screenModeSet();
    if (settings.fontPath != nullptr) {
        if (TTF_Init() == -1)
            return fail("SDL_ttf");
        font = TTF_OpenFont(settings.fontPath, 10);
        if (font == nullptr) {
            char what[sizeof failure / 2];
            snprintf(what, sizeof what, "font %s", settings.fontPath);
            return fail(what);
        }
    }
    ram = static_cast<uint8_t *>(calloc(ramSize, 1));
    if (ram == nullptr)
        return fail("machine memory");

    scaleX = scaleY = startScale;
    soundOn = settings.soundOn;
    inMenu = 1;
    paused = stepReq = debugOn = 0;
    quit = 0;
    I = 0;
    OpCode = 0;
    memset(Stack, 0, sizeof Stack);
    resetMachine();
    clearScreen();
    return 0;
}

const char *headlessFailure() { return failure; }

void headlessDown()
{
    // Kept text lines belong to this font and screen; a later bring-up has others.
    releaseTextCache();
    if (textSurface != nullptr)
        SDL_FreeSurface(textSurface);
    textSurface = nullptr;
    free(ram);
    ram = nullptr;
    if (font != nullptr)
        TTF_CloseFont(font);
    font = nullptr;
    if (TTF_WasInit())
        TTF_Quit();
    if (background != nullptr)
        SDL_FreeSurface(background);
    background = nullptr;
    SDL_Quit();
    screen = nullptr;
}
