// The program's screen against the literal drawing: seeded random runs of
// what the main loop draws, and of direct calls with clip rectangles and odd
// coordinates, each step ending with a present as a main-loop iteration
// does, compared pixel for pixel at that present, at 16, 32 and 8 bits per
// pixel. An image of what the display shows, changed only by the rectangles
// the presents hand SDL, is compared with the literal drawing too.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "reference.h"
#include "support.h"

namespace {

// What the display shows: a surface in the screen's format that only the
// presents' rectangles change, each copied from the screen as SDL would.
struct DisplayImage {
    SDL_Surface *image = nullptr;
    long presents = 0;    // calls that handed rectangles on
    long pixels = 0;      // pixels they handed on
    bool outside = false; // a rectangle reached beyond the screen
};
// The fixture, takeRects and the tests share this one instance. SetUp creates the image, takeRects
// writes to it and adds to the counts, and TearDown frees it.
DisplayImage shown;

// Stands in for SDL_UpdateRects through the updateRects hook while a test runs. Each rectangle
// inside the screen is copied from the target into the image, then the whole list goes on to SDL.
void takeRects(SDL_Surface *target, int count, SDL_Rect *rects)
{
    shown.presents++;
    // The copy is of raw bytes, with no conversion, so it relies on the image having the target's
    // pixel format.
    const int bytes = target->format->BytesPerPixel;
    for (int k = 0; k < count; k++) {
        const SDL_Rect &r = rects[k];
        // The sums are computed in int, so a 16-bit corner plus a 16-bit width cannot wrap. An
        // empty rectangle counts as outside too, and the continue keeps memcpy within both
        // surfaces.
        if (r.x < 0 || r.y < 0 || r.w == 0 || r.h == 0 || r.x + r.w > target->w || r.y + r.h > target->h) {
            shown.outside = true;
            continue;
        }
        // Pixels are added up per rectangle, so an area covered by two rectangles of a present
        // counts twice. The third test compares this total before and after a step.
        shown.pixels += long(r.w) * r.h;
        // Rows are copied one at a time because the two surfaces may have different pitches and a
        // rectangle may be narrower than a row.
        for (int y = r.y; y < r.y + r.h; y++)
            memcpy(static_cast<Uint8 *>(shown.image->pixels) + y * shown.image->pitch + r.x * bytes,
                   static_cast<const Uint8 *>(target->pixels) + y * target->pitch + r.x * bytes,
                   size_t(r.w) * size_t(bytes));
    }
    SDL_UpdateRects(target, count, rects);
}

// The parameter is the screen's depth in bits per pixel. Each test gets a mode of that depth, a
// background, a catalogue of 30 entries and a display image that begins with a picture unlike the
// screen's.
class DifferentialTest : public ScreenTest, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        // The 16-bit run keeps the screen that the base fixture leaves, while the other depths
        // replace it. The check of BitsPerPixel below catches a mode that SDL set at another depth
        // than the one asked for.
        if (GetParam() != 16)
            screen = SDL_SetVideoMode(screenWidth, screenHeight, GetParam(), 0);
        screenModeSet();
        ASSERT_NE(screen, nullptr);
        ASSERT_EQ(screen->format->BitsPerPixel, GetParam());
        SDL_Surface *bitmap = SDL_LoadBMP(VELMORA_RUN_DIR "/velmora.bmp");
        ASSERT_NE(bitmap, nullptr);
        // SDL_DisplayFormat converts to the current video mode's format, so the bitmap must be
        // loaded after the mode is set.
        background = SDL_DisplayFormat(bitmap);
        SDL_FreeSurface(bitmap);
        catalogue(30);
        // The display starts with a picture of its own: the first present
        // must hand on all of the screen.
        const SDL_PixelFormat *f = screen->format;
        shown = DisplayImage();
        // The image takes the screen's depth and masks, so that takeRects can copy bytes and
        // samePixels compares like with like.
        shown.image = SDL_CreateRGBSurface(SDL_SWSURFACE, screen->w, screen->h, f->BitsPerPixel, f->Rmask,
                                           f->Gmask, f->Bmask, f->Amask);
        ASSERT_NE(shown.image, nullptr);
        // At 8 bits a pixel is an index into the palette, so the image needs the screen's colours
        // for equal bytes to mean equal colours.
        if (f->palette != nullptr)
            SDL_SetColors(shown.image, f->palette->colors, 0, f->palette->ncolors);
        SDL_FillRect(shown.image, nullptr, SDL_MapRGB(shown.image->format, 120, 200, 40));
        // The hook goes in once the image exists, because takeRects writes to it at the first
        // present.
        updateRects = takeRects;
        clearScreen();
    }
    void TearDown() override
    {
        // The hook is taken out before the image is freed, so that no later present can write into
        // freed memory. GoogleTest runs TearDown even after a failed assertion in SetUp, and
        // SDL_FreeSurface accepts the null image of that case.
        updateRects = SDL_UpdateRects;
        SDL_FreeSurface(shown.image);
        shown = DisplayImage();
        free(romslist);
        romslist = nullptr;
        romCount = 0;
        romSel = romFirst = romCursor = 0;
        ScreenTest::TearDown();
    }

    // Replaces the catalogue with n entries of romEntrySize bytes each. Every third name, from
    // entry 0 on, is of the other kind: entry 0 is ./roms/VT*maze-00.ch8, and entries 1 and 2 are
    // ./roms/Pong-01.ch8 and ./roms/Pong-02.ch8.
    static void catalogue(int n)
    {
        free(romslist);
        // An n of 0 still allocates one zeroed entry, so romslist is not left to what calloc does
        // with a size of zero.
        romslist = static_cast<char *>(calloc(size_t(n > 0 ? n : 1), romEntrySize));
        romCount = n;
        // The selection goes back to the start with each new catalogue, since an index kept from a
        // longer one could lie past the end.
        romSel = romFirst = romCursor = 0;
        for (int k = 0; k < n; k++)
            snprintf(romEntry(k), romEntrySize, "./roms/%s-%02d.ch8", k % 3 ? "Pong" : "VT*maze", k);
    }
};

// One random run: every step is done by the program and by the literal
// drawing, then the two screens are compared.
TEST_P(DifferentialTest, EveryStepLeavesTheLiteralDrawingsPixels)
{
    // The seed is fixed for each depth (20261241 at 16 bits), so a failing step number can be
    // reached again by running the same test. Adding or removing a call of below() shifts all the
    // steps after it.
    std::mt19937 random(20261225u + unsigned(GetParam()));
    // Gives a number from 0 to n - 1, so n must be positive.
    auto below = [&](int n) { return int(random() % unsigned(n)); };
    LiteralScreen literal;
    ASSERT_NE(literal.surface(), nullptr);
    // These two track the state of the main loop that the run imitates: whether the ROM menu is
    // up, and whether the debugger panel is on. They decide which steps may follow.
    bool menu = true, panel = false;
    const char *const texts[] = {"VT*T", ">> roms/pong.ch8", "OpCode: 0x00E0", "V[16]=255", "a  b", " lead", "end ",
                                 "\xE9t\xE9", "Debugger:", "W"};
    const int steps = GetParam() == 16 ? 30000 : 10000;
    for (int step = 0; step < steps; step++) {
        std::string what;
        const int kind = below(100);
        if (menu) {
            if (kind < 25) {
                what = "menu move";
                // The move itself draws nothing. The menu frame further down in the same step
                // shows it, in both drawings.
                below(2) ? selectDown() : selectUp();
            } else if (kind < 32) {
                what = "ROM start";
                // Starting a ROM leaves the menu with nothing but a clear. The text in what is
                // then no longer empty, which keeps this step from also running one of the
                // machine's steps below.
                resetMachine();
                clearScreen();
                literal.clearScreen();
                menu = false;
            }
            if (menu && what != "ROM start") {
                what += " menu frame";
                drawRomMenu();
                literal.drawRomMenu();
            }
        }
        if (!menu && what.empty()) {
            if (kind < 55) {
                // A paced tick: an instruction (a DXYN, a 00E0 or another),
                // then the panel. Pause leaves the machine as it is.
                what = "tick";
                // Of ten values, 0 to 3 draw a sprite, 4 clears, 5 to 8 change what the panel
                // prints, and 9 leaves the machine untouched.
                const int instruction = below(10);
                if (instruction < 4) {
                    // The register numbers and the height are random nibbles: x = 1, y = 2 and n =
                    // 5 give 0xD125. All sixteen registers are filled anew, so the sprite's
                    // coordinates range over 0 to 255, well past the edges of the display.
                    OpCode = uint16_t(0xD000 | below(16) << 8 | below(16) << 4 | below(16));
                    for (int r = 0; r < 16; r++)
                        V[r] = uint8_t(below(256));
                    I = uint16_t(below(80));
                    opDraw();
                    // The literal side has no opDraw of its own. It repeats just the drawing of
                    // the display once the program has run the instruction.
                    literal.presentDisplay();
                    what += " DXYN";
                } else if (instruction < 5) {
                    OpCode = 0x00E0;
                    clearScreen();
                    // The screen and the display buffer are cleared by separate calls. Without
                    // this one the next pass would paint the old cells again.
                    clearDisplay();
                    literal.clearScreen();
                    what += " 00E0";
                } else if (instruction < 9) {
                    // Nothing is executed here. The values are written straight into the machine's
                    // state, so that the panel's lines change in many ways between ticks.
                    OpCode = uint16_t(random());
                    PC = uint16_t(PC + 2);
                    V[below(16)] = uint8_t(random());
                    I = uint16_t(below(4096));
                    // Half of the time the timer counts down by one, and the cast to 8 bits turns
                    // 0 into 255. Otherwise it jumps to any value.
                    DTimer = uint8_t(below(2) ? DTimer - 1 : below(256));
                    // SP takes 17 values, 0 to 16, so it can be one more than the highest index
                    // written to Stack in the next line.
                    SP = below(17);
                    Stack[below(16)] = uint16_t(below(4096));
                    what += " other";
                } else {
                    what += " paused";
                }
                if (panel) {
                    drawDebugger();
                    literal.drawDebugger();
                } else {
                    clearDebugger();
                    literal.clearDebugger();
                }
            } else if (kind < 62) {
                what = "F6";
                // Switching the panel off clears it at once. Switching it on draws nothing in this
                // step, and the panel first appears with the next tick.
                if (panel) {
                    clearDebugger();
                    literal.clearDebugger();
                }
                panel = !panel;
            } else if (kind < 68) {
                what = "zoom";
                // Three times in four the scale is 1 to 8, otherwise anything up to largestScale,
                // so that the ordinary sizes are met most often.
                const int scale = below(4) ? 1 + below(8) : 1 + below(largestScale);
                scaleX = scaleY = scale;
                clearScreen();
                literal.clearScreen();
            } else if (kind < 71) {
                what = "back to the menu";
                // Nothing is drawn in this step, so the last picture stays until the next step
                // that draws a menu frame. The panel's state is kept for the next ROM.
                menu = true;
            } else if (kind < 80) {
                // Text anywhere: past the edges, beyond 16 bits, in every
                // style and either rendering.
                const int far[] = {0, 65536, -65536, 131072};
                // x lies between -30 and 429, and one time in five an offset from far is added,
                // which may be 0. The offsets are multiples of 65536, so they vanish in the 16-bit
                // fields of an SDL_Rect: 20 + 65536 is stored as 20.
                const int x = below(460) - 30 + far[below(4)] * (below(5) == 0);
                const int y = below(280) - 20 + far[below(4)] * (below(5) == 0);
                const char *text = texts[below(10)];
                const int style = below(6), blended = below(6) == 0;
                what = std::string("text \"") + text + "\" at " + std::to_string(x) + "," + std::to_string(y) +
                       " style " + std::to_string(style) + (blended ? " blended" : "");
                drawText(text, x, y, style, blended);
                literal.drawText(text, x, y, style, blended);
            } else if (kind < 86) {
                what = "clip rectangle";
                // The clip rectangle is set on the program's screen, and no call passes it to the
                // literal drawing. It stays in force over the following steps until another step
                // changes or removes it. A width or height of 0 can come up, and then nothing is
                // drawn.
                if (below(2)) {
                    SDL_SetClipRect(screen, nullptr);
                } else {
                    SDL_Rect clip = {Sint16(below(200)), Sint16(below(200)), Uint16(below(400)), Uint16(below(240))};
                    SDL_SetClipRect(screen, &clip);
                }
            } else if (kind < 90) {
                what = "clearScreen";
                clearScreen();
                literal.clearScreen();
            } else if (kind < 95) {
                what = "a pass";
                // Flips scattered cells, from a random start in strides of 1 to 300, so that
                // passes of few changed cells and of many both occur.
                for (int k = below(2048); k < displayCells; k += 1 + below(300))
                    display[k] ^= 1;
                // The tests call this after each direct write to display and before the next pass,
                // because such a write goes round the instructions that normally change the
                // buffer.
                displayWrittenElsewhere();
                presentDisplay();
                literal.presentDisplay();
            } else {
                what = "scale changed without a clear";
                // No drawing happens here. The new scale takes effect in whichever drawing comes
                // next, over pixels that were laid out at the old one.
                scaleX = scaleY = 1 + below(9);
            }
        }
        SCOPED_TRACE("step " + std::to_string(step) + ": " + what);
        // The present comes before the comparisons because it is what brings the display image up
        // to date, through takeRects. The first difference ends the run, since every later step
        // would start from wrong pixels.
        presentScreen();
        ASSERT_TRUE(samePixels(screen, literal.surface()));
        ASSERT_FALSE(shown.outside);
        ASSERT_TRUE(samePixels(shown.image, literal.surface())) << "what the display shows";
    }
    SDL_SetClipRect(screen, nullptr);
}

// Short runs where a drawing that goes by what it found before would go
// wrong, each compared with the literal drawing after every step.
TEST_P(DifferentialTest, StepsThatChangeWhatADrawingFoundBefore)
{
    // A step changes the program's side and, where it draws, makes the matching call on the
    // literal drawing it is given.
    struct Step {
        const char *what;
        std::function<void(LiteralScreen &)> run;
    };
    // PC and V[3] both follow the argument, so two of the machine's values change between ticks:
    // 0x200 gives V[3] = 0, 0x3FF gives 255 and 0x204 gives 4.
    auto tick = [](uint16_t pc) {
        return Step{"a tick with the panel on", [pc](LiteralScreen &literal) {
                        PC = pc;
                        V[3] = uint8_t(pc);
                        drawDebugger();
                        literal.drawDebugger();
                    }};
    };
    // Every third cell is flipped, so a second run of this step restores the buffer that the first
    // one found. The cases do not reset the buffer between them, so which cells are lit depends on
    // the steps before.
    const Step pass = {"a DXYN's pass", [](LiteralScreen &literal) {
                           for (int k = 0; k < displayCells; k += 3)
                               display[k] ^= 1;
                           displayWrittenElsewhere();
                           presentDisplay();
                           literal.presentDisplay();
                       }};
    // A width of 0 stands for no clip rectangle, which is what the constant whole uses.
    auto clip = [](SDL_Rect r) {
        return Step{"a clip rectangle", [r](LiteralScreen &) {
                        SDL_Rect set = r;
                        SDL_SetClipRect(screen, r.w ? &set : nullptr);
                    }};
    };
    const Step clear = {"clearScreen", [](LiteralScreen &literal) {
                            clearScreen();
                            literal.clearScreen();
                        }};
    auto text = [](const char *line, int x, int y) {
        return Step{"a text line", [=](LiteralScreen &literal) {
                        drawText(line, x, y, 1, 0);
                        literal.drawText(line, x, y, 1, 0);
                    }};
    };
    const Step off = {"the panel switched off", [](LiteralScreen &literal) {
                          clearDebugger();
                          literal.clearDebugger();
                      }};
    const Step menu = {"a menu frame", [](LiteralScreen &literal) {
                           drawRomMenu();
                           literal.drawRomMenu();
                       }};
    // The text is overwritten in the catalogue's own memory without a call to tell the program, so
    // a menu that compared pointers and not text would miss it. Names longer than an entry are cut
    // by snprintf, and the change lasts into the cases that follow.
    auto rename = [](int entry, const char *name) {
        return Step{"an entry's text changed in place", [=](LiteralScreen &) {
                        snprintf(romEntry(entry), romEntrySize, "%s", name);
                    }};
    };
    auto scale = [](int to) {
        return Step{"the scale changed without a clear", [to](LiteralScreen &) { scaleX = scaleY = to; }};
    };
    const Step blended = {"a blended line over the display", [](LiteralScreen &literal) {
                              drawText(">> roms/pong.ch8", 110, 101, 2, 1);
                              literal.drawText(">> roms/pong.ch8", 110, 101, 2, 1);
                          }};
    // Changes the buffer but makes no pass, so neither screen may show these cells until something
    // draws them.
    const Step underPanel = {"rows 26 to 31 changed without a pass", [](LiteralScreen &) {
                                 for (int k = 26 * displayColumns; k < displayCells; k += 2)
                                     display[k] ^= 1;
                                 displayWrittenElsewhere();
                             }};
    const Step reset = {"the reset without a pass", [](LiteralScreen &) { resetMachine(); }};
    const SDL_Rect whole = {0, 0, 0, 0}, cut = {0, 0, 200, 200};
    struct Case {
        const char *name;
        std::vector<Step> steps;
    };
    // Each case puts a step that disturbs the screen, the scale or the buffer between two drawings
    // of the same thing. A drawing that skipped work on the strength of its earlier result would
    // leave stale pixels, which the comparison after that step shows.
    const Case cases[] = {
        {"a clear cut by the clip rectangle leaves the panel's text beside it",
         {pass, tick(0x200), clip(cut), clear, clip(whole), tick(0x3FF), tick(0x204)}},
        {"text drawn over the display area but for the panel is gone after the panel's clear",
         {pass, tick(0x200), text("VT*T WWW", 120, 186), tick(0x202), text("MMMM", 60, 190), off}},
        {"text drawn over the display area after a pass",
         {pass, tick(0x200), pass, text("W*TV", 150, 181), tick(0x200), tick(0x208)}},
        {"the menu follows its entries' text",
         {menu, menu, rename(1, "./roms/VT.ch8"), menu, rename(1, "./roms/VT.ch8"), menu,
          rename(11, "./roms/a-much-longer-name-than-before-it-was.ch8"), menu}},
        {"text drawn at another scale than the last pass's, then a pass at that pass's scale",
         {pass, scale(8), blended, scale(5), pass}},
        {"the panel cleared at another scale than the last pass's, then a pass at that pass's scale",
         {pass, tick(0x200), scale(8), off, scale(5), pass}},
        {"the panel's lines changed at another scale than the last pass's, then a pass at that pass's scale",
         {pass, tick(0x200), scale(3), tick(0x3FF), scale(5), pass}},
        {"the display buffer changed under the panel without a pass, then the panel switched off",
         {pass, tick(0x200), underPanel, off, tick(0x204), pass}},
        {"the display buffer cleared without a pass, then the panel drawn and switched off",
         {pass, tick(0x200), reset, tick(0x206), off, pass}},
        {"after a clear and the panel, a pass, then text over the cells left to the panel",
         {pass, tick(0x200), clear, tick(0x202), pass, text("VT*T WWW", 120, 186), tick(0x202), off, pass}},
        {"after a clear and the panel, text, then a pass",
         {pass, tick(0x200), clear, tick(0x202), text("W*TV", 150, 181), pass, tick(0x204)}},
        {"after a clear and the panel, a pass at another scale",
         {pass, tick(0x200), clear, tick(0x202), scale(8), pass, tick(0x204), scale(5), clear, tick(0x206), pass}},
        {"a line beyond 16 bits lands where the blit puts it",
         {text("V[16]=255", 65536 + 20, 131072 + 100), text("VT*T", -65536 + 390, 235), tick(0x200)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts without a clip rectangle, at the starting scale and with a cleared
        // screen, to match a new LiteralScreen. The clip must go first, or the clears would stop
        // at its edges.
        SDL_SetClipRect(screen, nullptr);
        scaleX = scaleY = startScale;
        LiteralScreen literal;
        clearDebugger();
        clearScreen();
        for (size_t n = 0; n < c.steps.size(); n++) {
            c.steps[n].run(literal);
            presentScreen();
            ASSERT_TRUE(samePixels(screen, literal.surface())) << "after step " << n << ", " << c.steps[n].what;
            ASSERT_TRUE(samePixels(shown.image, literal.surface()))
                << "on the display after step " << n << ", " << c.steps[n].what;
        }
    }
    SDL_SetClipRect(screen, nullptr);
}

// Presents of short runs: after each step the display shows the literal
// drawing, and where a step leaves every pixel as the display shows it, the
// present hands nothing on.
TEST_P(DifferentialTest, EachPresentHandsOnWhatTheDisplayDoesNotShowYet)
{
    // The expectation is about pixels handed on, not about drawing: a step may draw a great deal
    // and still be marked nothing if the picture ends as the display has it.
    enum Expect { anything, nothing, something }; // of the present after a step
    struct Step {
        const char *what;
        std::function<void(LiteralScreen &)> run;
        Expect expect;
    };
    // Pairs a drawing function of the program with the LiteralScreen method of the same task, for
    // steps that need no other set-up.
    auto both = [](void (*ours)(), void (LiteralScreen::*literals)()) {
        return [=](LiteralScreen &literal) {
            ours();
            (literal.*literals)();
        };
    };
    // Cells are set to 1 and not flipped, so repeating the step leaves the buffer as it is. After
    // a zoom's clear the same cells must still be handed on again, because the display has lost
    // them.
    auto pass = [&](Expect expect) {
        return Step{"a pass over a picture",
                    [](LiteralScreen &literal) {
                        for (int k = 0; k < displayCells; k += 7)
                            display[k] = 1;
                        displayWrittenElsewhere();
                        presentDisplay();
                        literal.presentDisplay();
                    },
                    expect};
    };
    const Step samePass = {"a pass over an unchanged buffer", both(presentDisplay, &LiteralScreen::presentDisplay),
                           nothing};
    const Step panel = {"the panel", both(drawDebugger, &LiteralScreen::drawDebugger), something};
    const Step samePanel = {"the panel again, nothing changed", both(drawDebugger, &LiteralScreen::drawDebugger),
                            nothing};
    const Step off = {"the panel switched off", both(clearDebugger, &LiteralScreen::clearDebugger), something};
    const Step clear = {"clearScreen", both(clearScreen, &LiteralScreen::clearScreen), something};
    const Step darkClear = {"clearScreen of a dark screen", both(clearScreen, &LiteralScreen::clearScreen), nothing};
    // The scale changes before both clears, as in the random run. The step expects pixels, so it
    // belongs after one that left something lit.
    auto zoom = [](int to) {
        return Step{"a zoom",
                    [to](LiteralScreen &literal) {
                        scaleX = scaleY = to;
                        clearScreen();
                        literal.clearScreen();
                    },
                    something};
    };
    const Step menu = {"a menu frame", both(drawRomMenu, &LiteralScreen::drawRomMenu), something};
    const Step sameMenu = {"a menu frame, nothing changed", both(drawRomMenu, &LiteralScreen::drawRomMenu), nothing};
    // The moves are made without frames between them, so the present sees a single change from the
    // first page to the page reached.
    const Step pageTurn = {"a page turned",
                           [](LiteralScreen &literal) {
                               for (int k = 0; k < menuPageLines; k++)
                                   selectDown();
                               drawRomMenu();
                               literal.drawRomMenu();
                           },
                           something};
    auto line = [](Expect expect) {
        return Step{"a line",
                    [](LiteralScreen &literal) {
                        drawText("VT*T roms", 150, 120, 1, 0);
                        literal.drawText("VT*T roms", 150, 120, 1, 0);
                    },
                    expect};
    };
    // The instructions that change the display buffer, run as the cycle
    // runs them, each in a tick with the panel or without.
    auto run = [](uint16_t word, bool withPanel, LiteralScreen &literal) {
        mem(0x300) = uint8_t(word >> 8);
        mem(0x301) = uint8_t(word);
        PC = 0x300;
        V[1] = 9;
        V[2] = 28;
        I = 0x05;
        stepMachine();
        // The literal drawing gets a clear for 00E0 and a pass for anything else, which fits the
        // DXYN words used in the cases.
        if (word == 0x00E0)
            literal.clearScreen();
        else
            literal.presentDisplay();
        if (withPanel) {
            drawDebugger();
            literal.drawDebugger();
        }
    };
    // All the words run within one step and so before a single present. That is why 00E0 followed
    // by the same sprite can expect nothing, while the same two as separate steps each expect
    // something.
    auto tick = [&](const char *what, std::vector<uint16_t> words, bool withPanel, Expect expect) {
        return Step{what,
                    [=](LiteralScreen &literal) {
                        for (uint16_t word : words)
                            run(word, withPanel, literal);
                    },
                    expect};
    };
    // SDL's X11 driver repaints an exposed window from the surface while
    // the events are polled, here after a clear that a key made; the pass
    // then paints the cells back as the display showed them before.
    const Step exposed = {"the window exposed while the events are polled",
                          [](LiteralScreen &literal) {
                              clearScreen();
                              literal.clearScreen();
                              // The blit goes straight into the image and past takeRects, as a
                              // repaint the program did not ask for, so it is not counted in
                              // shown.pixels. The pass then restores the cells of the last
                              // present, and they must be handed on even though the screen equals
                              // what was handed on before.
                              SDL_BlitSurface(screen, nullptr, shown.image, nullptr);
                              screenPolled();
                              presentDisplay();
                              literal.presentDisplay();
                          },
                          something};
    // The expectation is left open because this step both opens cases, on a screen already
    // cleared, and closes one, with a sprite still lit.
    const Step romStart = {"a ROM started: the reset and a clear",
                           [](LiteralScreen &literal) {
                               resetMachine();
                               clearScreen();
                               literal.clearScreen();
                           },
                           anything};
    struct Case {
        const char *name;
        std::vector<Step> steps;
    };
    // The order within a case carries the expectations. For the instructions: the sprite lights
    // cells, drawing it twice more changes nothing in the end, 00E0 darkens them, the sprite
    // lights them again, and a clear with the same sprite in one step leaves the display as it
    // was.
    const Case cases[] = {
        {"a zoom change", {pass(something), zoom(6), pass(something), zoom(3), pass(something), samePass}},
        {"the panel switched off", {pass(something), panel, samePanel, off}},
        {"back to the menu", {pass(something), panel, menu, sameMenu}},
        {"a page turn", {menu, pageTurn, sameMenu}},
        {"a clear of a dark screen", {romStart, samePass, darkClear, samePass, tick("00E0", {0x00E0}, false, nothing)}},
        {"a clear followed by the same drawing", {menu, line(something), clear, menu, line(something), line(nothing)}},
        {"the instructions that change the display buffer",
         {romStart, tick("DXYN", {0xD125}, false, something),
          tick("DXYN drawn and undrawn", {0xD125, 0xD125}, false, nothing),
          tick("00E0", {0x00E0}, false, something), tick("DXYN", {0xD125}, false, something),
          tick("00E0, then the same sprite again", {0x00E0, 0xD125}, false, nothing), romStart}},
        {"an exposure while the events are polled", {pass(something), exposed}},
        {"ticks with the panel",
         {romStart, panel, tick("DXYN", {0xD125}, true, something),
          tick("DXYN drawn and undrawn", {0xD125, 0xD125}, true, nothing),
          tick("00E0, then the same sprite again", {0x00E0, 0xD125}, true, nothing), samePanel}},
        {"a clear and the same sprite under the panel, a tick each",
         {romStart, panel, tick("DXYN", {0xD125}, true, something), tick("00E0", {0x00E0}, true, something),
          tick("DXYN", {0xD125}, true, something), tick("00E0", {0x00E0}, true, something),
          tick("DXYN", {0xD125}, true, something), samePanel, off}},
        {"a clear and the same sprite away from the panel, a tick each",
         {romStart, panel, tick("DXYN", {0xD135}, true, something), tick("00E0", {0x00E0}, true, something),
          tick("DXYN", {0xD135}, true, something), tick("00E0", {0x00E0}, true, something), clear, panel,
          tick("DXYN", {0xD135}, true, something), tick("00E0, then the same sprite again", {0x00E0, 0xD135}, true,
          nothing), off}},
    };
    {
        SCOPED_TRACE("the first present");
        LiteralScreen literal;
        presentScreen();
        // The image began in a colour of its own, so every pixel has to be handed on. A total
        // equal to the screen's area means that none was handed on twice.
        EXPECT_EQ(shown.pixels, long(screenWidth) * screenHeight);
        ASSERT_TRUE(samePixels(shown.image, literal.surface()));
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        scaleX = scaleY = startScale;
        romSel = romFirst = romCursor = 0;
        LiteralScreen literal;
        clearDebugger();
        clearScreen();
        // This present settles the clears above, so that the first step's count holds just what
        // that step changed.
        presentScreen();
        for (size_t n = 0; n < c.steps.size(); n++) {
            const Step &step = c.steps[n];
            // The counter runs on over the whole test, so each step is judged by its growth.
            const long before = shown.pixels;
            step.run(literal);
            presentScreen();
            ASSERT_FALSE(shown.outside);
            ASSERT_TRUE(samePixels(screen, literal.surface())) << "after step " << n << ", " << step.what;
            ASSERT_TRUE(samePixels(shown.image, literal.surface()))
                << "on the display after step " << n << ", " << step.what;
            if (step.expect == nothing) {
                EXPECT_EQ(shown.pixels, before) << "handed on after step " << n << ", " << step.what;
            } else if (step.expect == something) {
                EXPECT_GT(shown.pixels, before) << "nothing handed on after step " << n << ", " << step.what;
            }
        }
    }
}

// Runs every test once per depth. The 8-bit run adds a palette, and the name ends in the depth,
// such as 16bits.
INSTANTIATE_TEST_SUITE_P(Depths, DifferentialTest, ::testing::Values(16, 32, 8),
                         [](const ::testing::TestParamInfo<int> &depth) {
                             return std::to_string(depth.param) + "bits";
                         });

} // namespace
