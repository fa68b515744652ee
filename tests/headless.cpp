// The headless bring-up: real SDL surfaces under the dummy drivers.
#include "headless.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <SDL_mixer.h>

#include "app/app.h"
#include "machine/machine.h"
#include "screen/screen.h"

namespace {

// A static buffer, so the text headlessFailure returns outlives the teardown of a failed bring-up;
// the next headlessUp empties it.
char failure[512];
// Set once Mix_OpenAudio has succeeded, so the teardown closes the mixer's device only if it was
// opened here.
bool audioOpen = false;

int fail(const char *what)
{
    // The message is copied before the teardown, whose own SDL calls could replace SDL's error
    // text.
    snprintf(failure, sizeof failure, "%s: %s", what, SDL_GetError());
    headlessDown();
    return 1;
}

} // namespace

int headlessUp(const HeadlessSettings &settings)
{
    failure[0] = '\0';
    // SDL picks its drivers from these variables during SDL_Init, so they are set first; the 1
    // overwrites values from the caller's environment.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    if (SDL_Init(SDL_INIT_VIDEO | (settings.audio ? SDL_INIT_AUDIO : 0)) != 0)
        return fail("SDL_Init");
    screen = SDL_SetVideoMode(screenWidth, screenHeight, 16, 0);
    if (screen == nullptr)
        return fail("video mode 400x240x16");
    screenModeSet();
    if (settings.audio) {
        if (Mix_OpenAudio(22050, AUDIO_S16LSB, 2, 4096) != 0)
            return fail("audio");
        audioOpen = true;
    }
    if ((settings.fontPath != nullptr || settings.ttf) && TTF_Init() == -1)
        return fail("SDL_ttf");
    if (settings.fontPath != nullptr) {
        font = TTF_OpenFont(settings.fontPath, 10);
        if (font == nullptr) {
            // Half of failure's size: a path cut to fit 255 characters here still leaves 254 for
            // SDL's error text after the ": ".
            char what[sizeof failure / 2];
            snprintf(what, sizeof what, "font %s", settings.fontPath);
            return fail(what);
        }
    }
    ram = static_cast<uint8_t *>(calloc(ramSize, 1));
    if (ram == nullptr)
        return fail("machine memory");

    // These globals outlive a teardown, so a second bring-up in the same process must set them
    // again.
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

// Each pointer is cleared after its release, which makes a repeated or partial teardown work. The
// font is closed before TTF_Quit, and surfaces are freed before SDL_Quit. The screen is only
// forgotten, because SDL owns the surface from SDL_SetVideoMode and frees it itself.
void headlessDown()
{
    // Kept text lines belong to this font and screen; a later bring-up has others.
    releaseTextCache();
    releaseScreenImage();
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
    if (audioOpen)
        Mix_CloseAudio();
    audioOpen = false;
    if (background != nullptr)
        SDL_FreeSurface(background);
    background = nullptr;
    SDL_Quit();
    screen = nullptr;
}
