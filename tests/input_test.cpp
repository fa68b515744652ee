// Input mapping and modes, driven with real SDL event records: the keypad,
// the commands in the menu and during emulation, and the menu selection.
#include <climits>
#include <sys/stat.h>
#include <unistd.h>

#include "support.h"

namespace {

// The clock in milliseconds for tests that point ticksSource at fakeTicks; it moves only when a
// test assigns it, so pacing does not depend on the machine's speed.
Uint32 fakeNow = 0;
Uint32 fakeTicks() { return fakeNow; }

// Every test starts with an empty catalogue and the selection at 0. What a test changes outside
// the screen fixture, the working directory, the catalogue and the clock, is put back in TearDown,
// even after a failed ASSERT.
class InputTest : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        romCount = 0;
        romslist = nullptr;
        romSel = romFirst = romCursor = 0;
    }
    void TearDown() override
    {
        // The process has to leave the run directory before that is removed, or later tests would
        // start in a deleted one. oldDir stays empty in tests that scan no catalogue.
        if (!oldDir.empty() && chdir(oldDir.c_str()) != 0)
            ADD_FAILURE() << "could not go back to " << oldDir;
        removeTree(runDir);
        free(romslist);
        romslist = nullptr;
        romCount = 0;
        ticksSource = SDL_GetTicks;
        ScreenTest::TearDown();
    }

    // A catalogue scanned from a fresh ./roms holding the given files.
    void scanCatalogue(const std::vector<std::pair<std::string, std::string>> &files)
    {
        runDir = makeTempDir();
        // A failed ASSERT in here returns from this helper only; the calling test goes on with
        // whatever romCount then holds.
        ASSERT_FALSE(runDir.empty());
        char here[4096];
        ASSERT_NE(getcwd(here, sizeof here), nullptr);
        // Kept before the chdir, so TearDown can go back even when a later step fails.
        oldDir = here;
        ASSERT_EQ(chdir(runDir.c_str()), 0);
        ASSERT_EQ(mkdir("roms", 0755), 0);
        for (const auto &file : files)
            writeFile("roms/" + file.first, file.second);
        scanRoms();
    }

    // White serves as a marker: a screen that is black after a key was cleared by it, and one
    // still white was not touched. The fill bypasses the program's own drawing, hence the call
    // after it.
    static void fillScreenWhite()
    {
        SDL_FillRect(screen, nullptr, whitePixel());
        screenDrawnElsewhere();
    }
    // Compares raw 16-bit pixels, all 96000 of them, and stops at the first that differs.
    static bool screenIsAll(uint16_t value)
    {
        for (int y = 0; y < screenHeight; y++)
            for (int x = 0; x < screenWidth; x++)
                if (pixelAt(x, y) != value)
                    return false;
        return true;
    }

    std::string runDir, oldDir;
};

// Builds the record in the global event and calls handleEvent directly, so SDL's queue and its key
// state play no part. The record is zeroed first, so nothing of the previous event remains.
// SDL_Event is a union, so the key fields are written for key events only; sym is ignored for
// other types.
void send(Uint8 type, SDLKey sym = SDLK_UNKNOWN)
{
    memset(&event, 0, sizeof event);
    event.type = type;
    if (type == SDL_KEYDOWN || type == SDL_KEYUP) {
        event.key.type = type;
        event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        event.key.keysym.sym = sym;
    }
    handleEvent();
}

// Sums the entries instead of counting the nonzero ones, so a pressed key holding something other
// than 1 also gives a wrong total.
int pressedCount()
{
    int n = 0;
    for (int k = 0; k < keypadKeys; k++)
        n += key[k];
    return n;
}

TEST_F(InputTest, EachKeypadKeyDownPressesExactlyItsKeypadKey)
{
    struct Case {
        SDLKey sym;
        int keypad;
    } cases[] = {
        {SDLK_LALT, 0x0},      {SDLK_LSHIFT, 0x1},    {SDLK_DOWN, 0x2},
        {SDLK_LCTRL, 0x3},     {SDLK_LEFT, 0x4},      {SDLK_SPACE, 0x5},
        {SDLK_RIGHT, 0x6},     {SDLK_TAB, 0x7},       {SDLK_UP, 0x8},
        {SDLK_BACKSPACE, 0x9}, {SDLK_KP_PERIOD, 0xA}, {SDLK_KP_ENTER, 0xB},
        {SDLK_KP_PLUS, 0xC},   {SDLK_KP_MINUS, 0xD},  {SDLK_KP_MULTIPLY, 0xE},
        {SDLK_KP_DIVIDE, 0xF},
    };
    for (int mode = 0; mode < 2; mode++) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(mode ? "emulation, " : "menu, ") + SDL_GetKeyName(c.sym));
            inMenu = mode ? 0 : 1;
            // No key-up is sent between cases. After Left Alt sets key 0, Left Shift must leave
            // only key 1 pressed, so a total of 1 also proves that the earlier key was let go.
            send(SDL_KEYDOWN, c.sym);
            EXPECT_EQ(key[c.keypad], 1);
            EXPECT_EQ(pressedCount(), 1);
        }
    }
    // Keys outside the map press nothing, also on the right-hand modifiers.
    for (SDLKey other : {SDLK_a, SDLK_RALT, SDLK_RSHIFT, SDLK_RCTRL, SDLK_KP5, SDLK_RETURN}) {
        SCOPED_TRACE(SDL_GetKeyName(other));
        // The first of these has something to release as well: the loop above ended with keypad
        // key 0xF pressed.
        send(SDL_KEYDOWN, other);
        EXPECT_EQ(pressedCount(), 0);
    }
}

TEST_F(InputTest, EveryEventReleasesTheKeypadFirst)
{
    inMenu = 0;
    send(SDL_KEYDOWN, SDLK_LEFT);
    ASSERT_EQ(key[4], 1);
    send(SDL_KEYDOWN, SDLK_SPACE);
    EXPECT_EQ(key[4], 0) << "Left still held, yet Space's press released it";
    EXPECT_EQ(key[5], 1);

    struct Case {
        const char *name;
        Uint8 type;
        SDLKey sym;
    } releasers[] = {
        {"its own key-up", SDL_KEYUP, SDLK_SPACE},
        {"another key's release", SDL_KEYUP, SDLK_a},
        {"mouse motion, a type not handled", SDL_MOUSEMOTION, SDLK_UNKNOWN},
        {"a window event", SDL_ACTIVEEVENT, SDLK_UNKNOWN},
    };
    for (const Case &c : releasers) {
        SCOPED_TRACE(c.name);
        // Space is pressed anew for each case, so that there is a key for the second event to
        // release.
        send(SDL_KEYDOWN, SDLK_SPACE);
        send(c.type, c.sym);
        EXPECT_EQ(pressedCount(), 0);
    }
}

TEST_F(InputTest, EscapeQuitsFromTheMenuAndLeavesEmulationForTheMenu)
{
    inMenu = 0;
    // PC and the lit cell stand for the running program's state, which leaving for the menu must
    // keep.
    PC = 0x234;
    display[7] = 1;
    displayWrittenElsewhere();
    send(SDL_KEYDOWN, SDLK_ESCAPE);
    EXPECT_EQ(inMenu, 1);
    EXPECT_EQ(quit, 0);
    EXPECT_EQ(PC, 0x234);
    EXPECT_EQ(display[7], 1);

    // The first Escape has already led to the menu, so the same key now takes its other meaning.
    send(SDL_KEYDOWN, SDLK_ESCAPE);
    EXPECT_EQ(quit, 1);
    EXPECT_EQ(inMenu, 1);
    // Its release does nothing more.
    quit = 0;
    // quit was set back to 0 just before, so that a release which also quits would show.
    send(SDL_KEYUP, SDLK_ESCAPE);
    EXPECT_EQ(quit, 0);
}

TEST_F(InputTest, ReturnInTheMenuStartsTheSelectedRomFromAClearedScreen)
{
    scanCatalogue({{"first.ch8", "\x12\x00"}, {"second.ch8", "\xAB\xCD\xEF"}});
    ASSERT_EQ(romCount, 2);
    // The scan follows the directory's order, which is not fixed, so the entry is looked up by its
    // path. Choosing the three-byte file lets the bytes in memory tell which ROM was loaded.
    romSel = std::string(romEntry(0)) == "./roms/second.ch8" ? 0 : 1;
    // Leftovers of an earlier run: the register, PC and the lit cell must be reset by the start,
    // while paused and debugOn are set to show that it leaves them alone.
    V[3] = 9;
    PC = 0x456;
    display[5] = 1;
    displayWrittenElsewhere();
    paused = 1;
    debugOn = 1;
    fillScreenWhite();

    send(SDL_KEYDOWN, SDLK_RETURN);
    EXPECT_EQ(inMenu, 1) << "the press does nothing";
    send(SDL_KEYUP, SDLK_RETURN);
    EXPECT_EQ(inMenu, 0);
    EXPECT_EQ(ram[0x200], 0xAB);
    EXPECT_EQ(ram[0x201], 0xCD);
    EXPECT_EQ(ram[0x202], 0xEF);
    EXPECT_EQ(PC, 0x200);
    EXPECT_EQ(V[3], 0);
    EXPECT_EQ(display[5], 0);
    // The font sprites lie from address 0, below the program image at 0x200.
    EXPECT_EQ(ram[0], fontSprites[0]);
    EXPECT_TRUE(screenIsAll(blackPixel()));
    EXPECT_EQ(paused, 1);
    EXPECT_EQ(debugOn, 1);

    // During emulation Return only pauses and resumes: nothing is loaded.
    ram[0x200] = 0x11;
    // Neither value is what a load leaves, 0xAB at 0x200 and PC at 0x200, so a reload by Return
    // would show. paused is still 1 from before the start, so the first release resumes and the
    // second pauses.
    PC = 0x210;
    send(SDL_KEYUP, SDLK_RETURN);
    EXPECT_EQ(paused, 0);
    send(SDL_KEYUP, SDLK_RETURN);
    EXPECT_EQ(paused, 1);
    EXPECT_EQ(inMenu, 0);
    EXPECT_EQ(ram[0x200], 0x11);
    EXPECT_EQ(PC, 0x210);
}

TEST_F(InputTest, ReturnInTheMenuWithAnEmptyCatalogueChangesNothing)
{
    scanCatalogue({});
    ASSERT_EQ(romCount, 0);
    PC = 0x300;
    ram[0x200] = 0x42;
    fillScreenWhite();
    // romSel is 0 here although there is no entry 0, so the key must find out that the catalogue
    // is empty before it uses the selection.
    send(SDL_KEYUP, SDLK_RETURN);
    EXPECT_EQ(inMenu, 1);
    EXPECT_EQ(PC, 0x300);
    EXPECT_EQ(ram[0x200], 0x42);
    EXPECT_EQ(paused, 0);
    EXPECT_TRUE(screenIsAll(whitePixel()));
}

TEST_F(InputTest, AFifoOrADeviceChosenInTheMenuIsRefusedAtOnce)
{
    // A name of 247 characters and ".ch8" is listed under its first 247
    // characters, which here name a FIFO; two listed files are replaced
    // after the scan by a FIFO and by a link to a device.
    const std::string longName(247, 'r');
    // The scan sees three regular files; the FIFOs and the link come afterwards, so the refusal
    // has to happen when the ROM is opened. The long name has 247 + 4 = 251 characters, within the
    // usual limit of 255 for a file name.
    scanCatalogue({{longName + ".ch8", "\x12\x00"}, {"fifo.ch8", "\x12\x00"}, {"device.ch8", "\x12\x00"}});
    ASSERT_EQ(romCount, 3);
    ASSERT_EQ(mkfifo(("roms/" + longName).c_str(), 0600), 0);
    ASSERT_EQ(unlink("roms/fifo.ch8"), 0);
    ASSERT_EQ(mkfifo("roms/fifo.ch8", 0600), 0);
    ASSERT_EQ(unlink("roms/device.ch8"), 0);
    ASSERT_EQ(symlink("/dev/zero", "roms/device.ch8"), 0);
    const struct {
        const char *why;
        std::string path;
    } cases[] = {
        {"the cut name of a long file name is a FIFO", "./roms/" + longName},
        {"a listed file replaced by a FIFO", "./roms/fifo.ch8"},
        {"a listed file replaced by a link to /dev/zero", "./roms/device.ch8"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        // -1 marks a path that was not found; without it, the selection of the previous case would
        // pass for a match.
        romSel = -1;
        for (int k = 0; k < romCount; k++)
            if (c.path == romEntry(k))
                romSel = k;
        ASSERT_GE(romSel, 0) << "not listed";
        inMenu = 1;
        // Fills the whole program area with a pattern, so that a load or a mere clearing before
        // the refusal would be seen.
        memset(ram + programStart, 0x5A, ramSize - programStart);
        PC = 0x300;
        fillScreenWhite();

        // An ordinary open of a FIFO for reading blocks until something opens it for writing, and
        // /dev/zero has no end to read up to. The key is therefore sent through
        // returnsWithoutAWriter, so a blocked open becomes a failed expectation.
        EXPECT_TRUE(returnsWithoutAWriter(c.path, [] { send(SDL_KEYUP, SDLK_RETURN); }))
            << "Return waited for a writer";
        EXPECT_EQ(inMenu, 1);
        EXPECT_EQ(PC, 0x300);
        // ASSERT ends the test at the first changed byte instead of reporting thousands of them.
        for (int a = programStart; a < ramSize; a++)
            ASSERT_EQ(ram[a], 0x5A) << "memory written at " << a;
        EXPECT_TRUE(screenIsAll(whitePixel()));
    }
}

TEST_F(InputTest, ZoomGrowsToTheLargestScaleAndShrinksToOne)
{
    // From scale 360 on, cell (0, 0) alone covers the display area from
    // (40, 40) to the right and the bottom edge of the 400x240 screen.
    constexpr int largest = 360;
    // The scale starts at 5, so the first press must give 6. At 360, cell (0, 0) spans columns 40
    // to 399; at 359 it would end at column 398 and leave the last one to its neighbour.
    for (int n = 6; n <= largest; n++) {
        fillScreenWhite();
        send(SDL_KEYDOWN, SDLK_F1);
        ASSERT_EQ(scaleX, n);
        ASSERT_EQ(scaleY, n);
        ASSERT_TRUE(screenIsAll(blackPixel()));
    }
    // Further zooming in keeps the scale and clears the screen as before.
    for (int n = 0; n < 3; n++) {
        fillScreenWhite();
        send(SDL_KEYDOWN, SDLK_F1);
        ASSERT_EQ(scaleX, largest);
        ASSERT_EQ(scaleY, largest);
        ASSERT_TRUE(screenIsAll(blackPixel()));
    }
    // With this cell lit, a black screen after each press shows that zooming only clears; the key
    // itself does not draw the cells again.
    display[0] = 1;
    displayWrittenElsewhere();
    for (int n = largest - 1; n >= 1; n--) {
        fillScreenWhite();
        send(SDL_KEYDOWN, SDLK_F2);
        ASSERT_EQ(scaleX, n);
        ASSERT_EQ(scaleY, n);
        ASSERT_TRUE(screenIsAll(blackPixel()));
    }
    // At 1 x 1 zoom out does nothing, and the screen stays as it was.
    fillScreenWhite();
    // Unlike F1 at the largest scale, which still clears, F2 at 1 leaves even the white marker in
    // place.
    send(SDL_KEYDOWN, SDLK_F2);
    EXPECT_EQ(scaleX, 1);
    EXPECT_EQ(scaleY, 1);
    EXPECT_TRUE(screenIsAll(whitePixel()));
    EXPECT_EQ(display[0], 1) << "zoom leaves the display buffer alone";

    // A scale beyond the largest, which no key makes, does not grow either.
    scaleX = scaleY = INT_MAX;
    // One more than INT_MAX would overflow a signed int, which is undefined behaviour. A limit
    // that only tested for equality with 360 would let this scale through.
    send(SDL_KEYDOWN, SDLK_F1);
    EXPECT_EQ(scaleX, INT_MAX);
    EXPECT_EQ(scaleY, INT_MAX);
}

TEST_F(InputTest, SoundStepAndPanelTogglesActOnRelease)
{
    // The presses come first and must change nothing; sound is on, while the step request and the
    // panel are off at the start.
    send(SDL_KEYDOWN, SDLK_F4);
    send(SDL_KEYDOWN, SDLK_F5);
    send(SDL_KEYDOWN, SDLK_F6);
    EXPECT_EQ(soundOn, 1);
    EXPECT_EQ(stepReq, 0);
    EXPECT_EQ(debugOn, 0);
    for (int mode = 0; mode < 2; mode++) {
        SCOPED_TRACE(mode ? "emulation" : "menu");
        inMenu = mode ? 0 : 1;
        send(SDL_KEYUP, SDLK_F4);
        EXPECT_EQ(soundOn, 0);
        send(SDL_KEYUP, SDLK_F4);
        EXPECT_EQ(soundOn, 1);
        // F5 sets the request and does not toggle it, so it is cleared by hand for each mode. F4
        // and F6 are released twice and so end each round where they began.
        stepReq = 0;
        send(SDL_KEYUP, SDLK_F5);
        EXPECT_EQ(stepReq, 1);
        send(SDL_KEYUP, SDLK_F6);
        EXPECT_EQ(debugOn, 1);
        send(SDL_KEYUP, SDLK_F6);
        EXPECT_EQ(debugOn, 0);
    }
}

TEST_F(InputTest, PanelSwitchedOffIsClearedAtOnce)
{
    inMenu = 0;
    send(SDL_KEYUP, SDLK_F6);
    EXPECT_EQ(litPixels(0, 0, screenWidth, screenHeight), 0) << "drawn only from the next tick";
    drawDebugger();
    // Makes sure the panel, in the bottom 70 rows, has really been drawn; without that, the check
    // for an empty screen below would hold for nothing.
    ASSERT_GT(litPixels(0, 170, screenWidth, screenHeight - 170), 0);
    send(SDL_KEYUP, SDLK_F6);
    EXPECT_EQ(debugOn, 0);
    EXPECT_EQ(litPixels(0, 0, screenWidth, screenHeight), 0);
}

TEST_F(InputTest, StepRequestedInTheMenuRunsOneCycleOfTheNextPausedRom)
{
    // 6A01 7A01 ...: each cycle that runs adds one to VA.
    scanCatalogue({{"count.ch8", "\x6A\x01\x7A\x01\x7A\x01\x7A\x01"}});
    ticksSource = fakeTicks;
    fakeNow = 1000;
    // Paused before the start, which keeps the flag, so only the step request can let a cycle run.
    paused = 1;
    send(SDL_KEYUP, SDLK_F5);
    ASSERT_EQ(stepReq, 1);
    send(SDL_KEYUP, SDLK_RETURN);
    ASSERT_EQ(inMenu, 0);
    EXPECT_EQ(stepReq, 1) << "starting a ROM keeps the request";

    // The one cycle runs 6A01: VA becomes 1 and PC goes from 0x200 to 0x202. A second cycle would
    // run 7A01 and give VA 2 and PC 0x204.
    pacingStep();
    EXPECT_EQ(PC, 0x202);
    EXPECT_EQ(V[0xA], 1);
    EXPECT_EQ(stepReq, 0);
    // Ten more milliseconds pass on the fake clock, one pacing step for each; with the request
    // used up, none of them may run a cycle.
    for (int ms = 1; ms <= 10; ms++) {
        fakeNow = 1000 + Uint32(ms);
        pacingStep();
    }
    EXPECT_EQ(PC, 0x202) << "still paused";
}

TEST_F(InputTest, UpAndDownPressTheKeypadAndMoveTheSelectionOnRelease)
{
    scanCatalogue({{"a.ch8", "A"}, {"b.ch8", "B"}, {"c.ch8", "C"}, {"d.ch8", "D"}});
    ASSERT_EQ(romCount, 4);
    // The rows build on each other: the selection goes 0, 1, 2, 3, stays at 3 on the last entry,
    // then returns to 2 and 1. Reordering or removing a row changes what the later ones must
    // expect.
    struct Case {
        const char *name;
        int inMenu;
        SDLKey sym;
        int keypad;
        int selection;
    } cases[] = {
        {"Down in the menu", 1, SDLK_DOWN, 0x2, 1},
        {"Down during emulation", 0, SDLK_DOWN, 0x2, 2},
        {"Down during emulation again", 0, SDLK_DOWN, 0x2, 3},
        {"Down on the last entry", 0, SDLK_DOWN, 0x2, 3},
        {"Up during emulation", 0, SDLK_UP, 0x8, 2},
        {"Up in the menu", 1, SDLK_UP, 0x8, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        inMenu = c.inMenu;
        int before = romSel;
        send(SDL_KEYDOWN, c.sym);
        EXPECT_EQ(key[c.keypad], 1);
        EXPECT_EQ(romSel, before) << "the press does not move the selection";
        send(SDL_KEYUP, c.sym);
        EXPECT_EQ(key[c.keypad], 0);
        EXPECT_EQ(romSel, c.selection);
        // With these four entries, the marker's line and the selected entry have the same number.
        EXPECT_EQ(romCursor, c.selection);
    }

    // Back in the menu after moves made during emulation, the marker stands
    // on the line of the entry now selected.
    inMenu = 0;
    // The table left the selection at 1, so two releases of Down bring it to 3, the last entry.
    send(SDL_KEYUP, SDLK_DOWN);
    send(SDL_KEYUP, SDLK_DOWN);
    send(SDL_KEYDOWN, SDLK_ESCAPE);
    ASSERT_EQ(inMenu, 1);
    ASSERT_EQ(romSel, 3);
    drawRomMenu();
    for (int line = 0; line < 4; line++) {
        SCOPED_TRACE(line);
        EXPECT_EQ(litPixels(6, 40 + 12 * line, 12, 12) > 0, line == 3);
    }
}

} // namespace

// The pixels the presents handed on.
long handedPixels = 0;
// Has the signature of SDL_UpdateRects so that it can take its place in updateRects. It adds up
// the areas of the rectangles and hands nothing to the display; overlapping rectangles count
// twice.
void countRects(SDL_Surface *, int count, SDL_Rect *rects)
{
    for (int k = 0; k < count; k++)
        handedPixels += long(rects[k].w) * rects[k].h;
}

TEST_F(InputTest, ADisplayThatMayHaveLostThePictureIsGivenAllOfItAtTheNextPresent)
{
    // SDL's X11 driver sends an activation when the window is shown again,
    // its framebuffer console driver one when the console is switched back
    // to; an exposure may come from any driver.
    struct Case {
        const char *what;
        Uint8 type, gain, state;
        bool whole;
    };
    // state is a bit mask: the console case carries the activation bit together with both focus
    // bits, so a comparison with SDL_APPACTIVE alone would miss it. Hiding the window has that bit
    // too, but with gain 0, and asks for nothing.
    const Case cases[] = {
        {"an exposure", SDL_VIDEOEXPOSE, 0, 0, true},
        {"the window shown again", SDL_ACTIVEEVENT, 1, SDL_APPACTIVE, true},
        {"the console switched back to", SDL_ACTIVEEVENT, 1, SDL_APPACTIVE | SDL_APPINPUTFOCUS | SDL_APPMOUSEFOCUS,
         true},
        {"the input focus back", SDL_ACTIVEEVENT, 1, SDL_APPINPUTFOCUS, true},
        {"the window hidden", SDL_ACTIVEEVENT, 0, SDL_APPACTIVE, false},
        {"the mouse back over the window", SDL_ACTIVEEVENT, 1, SDL_APPMOUSEFOCUS, false},
        {"a key", SDL_KEYDOWN, 0, 0, false},
    };
    updateRects = countRects;
    // Hands on whatever the set-up painted, so that the first case starts with nothing
    // outstanding.
    presentScreen();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        handedPixels = 0;
        // With nothing painted since, this present must hand on 0 pixels, which shows that a full
        // picture after the event is due to the event and not left from the case before.
        presentScreen();
        ASSERT_EQ(handedPixels, 0) << "nothing was painted";
        // Written out here because send has no way to set gain and state. For the key case both
        // are 0, and the zeroed record names no known key.
        memset(&event, 0, sizeof event);
        event.type = c.type;
        event.active.gain = c.gain;
        event.active.state = c.state;
        handleEvent();
        presentScreen();
        // All or nothing: the whole picture is 400 * 240 = 96000 pixels, so presenting only a part
        // of it fails as well.
        EXPECT_EQ(handedPixels, c.whole ? long(screenWidth) * screenHeight : 0);
    }
    updateRects = SDL_UpdateRects;
}
