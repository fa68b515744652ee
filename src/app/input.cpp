// Input mapping: keyboard events to keypad states and user commands.
#include "app/app.h"
#include "machine/machine.h"
#include "roms/roms.h"
#include "screen/screen.h"

int inMenu = 1;
int paused = 0;
int stepReq = 0;
int debugOn = 0;

namespace {

void startOrPause()
{
    if (inMenu == 1) {
        if (loadRom(romEntry(romSel)) == 1)
            return;
        resetMachine();
        clearScreen();
        inMenu = 0;
    } else {
        paused = paused == 1 ? 0 : 1;
    }
}

void escape()
{
    if (inMenu == 1)
        quit = 1;
    else
        inMenu = 1;
}

void zoomIn()
{
    // At the largest scale the picture is as large as it can get: the scale
    // stays, and the screen is cleared as on every zoom in.
    if (scaleX < largestScale && scaleY < largestScale) {
        scaleX++;
        scaleY++;
    }
    clearScreen();
}

void zoomOut()
{
    if (scaleX < 2 || scaleY < 2)
        return;
    scaleX--;
    scaleY--;
    clearScreen();
}

void toggleSound() { soundOn = soundOn == 1 ? 0 : 1; }

void requestStep() { stepReq = 1; }

void togglePanel()
{
    if (debugOn == 0) {
        debugOn = 1;
    } else {
        clearDebugger();
        debugOn = 0;
    }
}

struct KeypadKey {
    SDLKey sym;
    int keypad;
};

const KeypadKey keypadTBL[] = {
    {SDLK_LALT, 0x0},      {SDLK_LSHIFT, 0x1},   {SDLK_DOWN, 0x2},
    {SDLK_LCTRL, 0x3},     {SDLK_LEFT, 0x4},     {SDLK_SPACE, 0x5},
    {SDLK_RIGHT, 0x6},     {SDLK_TAB, 0x7},      {SDLK_UP, 0x8},
    {SDLK_BACKSPACE, 0x9}, {SDLK_KP_PERIOD, 0xA}, {SDLK_KP_ENTER, 0xB},
    {SDLK_KP_PLUS, 0xC},   {SDLK_KP_MINUS, 0xD}, {SDLK_KP_MULTIPLY, 0xE},
    {SDLK_KP_DIVIDE, 0xF},
};

struct Command {
    SDLKey sym;
    void (*run)();
};

const Command keyDownTBL[] = {
    {SDLK_ESCAPE, escape},
    {SDLK_F1, zoomIn},
    {SDLK_F2, zoomOut},
};

const Command keyUpTBL[] = {
    {SDLK_RETURN, startOrPause},
    {SDLK_UP, selectUp},
    {SDLK_DOWN, selectDown},
    {SDLK_F4, toggleSound},
    {SDLK_F5, requestStep},
    {SDLK_F6, togglePanel},
};

template <size_t n>
void runCommand(const Command (&table)[n], SDLKey sym)
{
    for (const Command &command : table) {
        if (command.sym == sym) {
            command.run();
            return;
        }
    }
}

void pressKeypad(SDLKey sym)
{
    for (const KeypadKey &entry : keypadTBL) {
        if (entry.sym == sym)
            key[entry.keypad] = 1;
    }
}

} // namespace

void handleEvent()
{
    for (int i = 0; i < keypadKeys; i++)
        key[i] = 0;
    switch (event.type) {
    case SDL_QUIT:
        quit = 1;
        break;
    case SDL_KEYDOWN:
        pressKeypad(event.key.keysym.sym);
        runCommand(keyDownTBL, event.key.keysym.sym);
        break;
    case SDL_KEYUP:
        runCommand(keyUpTBL, event.key.keysym.sym);
        break;
    // Where the display may have lost the picture the present keeps handing
    // on (a window shown again, a console switched back to), all of it
    // goes again.
    case SDL_VIDEOEXPOSE:
        presentWholeScreen();
        break;
    case SDL_ACTIVEEVENT:
        if (event.active.gain != 0 && (event.active.state & (SDL_APPACTIVE | SDL_APPINPUTFOCUS)) != 0)
            presentWholeScreen();
        break;
    default:
        break;
    }
}
