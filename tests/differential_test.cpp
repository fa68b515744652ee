// The program's screen against the literal drawing: seeded random runs of
// what the main loop draws, and of direct calls with clip rectangles and odd
// coordinates, compared pixel for pixel after every step, at 16, 32 and 8
// bits per pixel.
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

class DifferentialTest : public ScreenTest, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        if (GetParam() != 16)
            screen = SDL_SetVideoMode(screenWidth, screenHeight, GetParam(), 0);
        screenModeSet();
        ASSERT_NE(screen, nullptr);
        ASSERT_EQ(screen->format->BitsPerPixel, GetParam());
        SDL_Surface *bitmap = SDL_LoadBMP(VELMORA_RUN_DIR "/velmora.bmp");
        ASSERT_NE(bitmap, nullptr);
        background = SDL_DisplayFormat(bitmap);
        SDL_FreeSurface(bitmap);
        catalogue(30);
        clearScreen();
    }
    void TearDown() override
    {
        free(romslist);
        romslist = nullptr;
        romCount = 0;
        romSel = romFirst = romCursor = 0;
        ScreenTest::TearDown();
    }

    static void catalogue(int n)
    {
        free(romslist);
        romslist = static_cast<char *>(calloc(size_t(n > 0 ? n : 1), romEntrySize));
        romCount = n;
        romSel = romFirst = romCursor = 0;
        for (int k = 0; k < n; k++)
            snprintf(romEntry(k), romEntrySize, "./roms/%s-%02d.ch8", k % 3 ? "Pong" : "VT*maze", k);
    }
};

// One random run: every step is done by the program and by the literal
// drawing, then the two screens are compared.
TEST_P(DifferentialTest, EveryStepLeavesTheLiteralDrawingsPixels)
{
    std::mt19937 random(20261225u + unsigned(GetParam()));
    auto below = [&](int n) { return int(random() % unsigned(n)); };
    LiteralScreen literal;
    ASSERT_NE(literal.surface(), nullptr);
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
                below(2) ? selectDown() : selectUp();
            } else if (kind < 32) {
                what = "ROM start";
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
                const int instruction = below(10);
                if (instruction < 4) {
                    OpCode = uint16_t(0xD000 | below(16) << 8 | below(16) << 4 | below(16));
                    for (int r = 0; r < 16; r++)
                        V[r] = uint8_t(below(256));
                    I = uint16_t(below(80));
                    opDraw();
                    literal.presentDisplay();
                    what += " DXYN";
                } else if (instruction < 5) {
                    OpCode = 0x00E0;
                    clearScreen();
                    clearDisplay();
                    literal.clearScreen();
                    what += " 00E0";
                } else if (instruction < 9) {
                    OpCode = uint16_t(random());
                    PC = uint16_t(PC + 2);
                    V[below(16)] = uint8_t(random());
                    I = uint16_t(below(4096));
                    DTimer = uint8_t(below(2) ? DTimer - 1 : below(256));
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
                if (panel) {
                    clearDebugger();
                    literal.clearDebugger();
                }
                panel = !panel;
            } else if (kind < 68) {
                what = "zoom";
                const int scale = below(4) ? 1 + below(8) : 1 + below(largestScale);
                scaleX = scaleY = scale;
                clearScreen();
                literal.clearScreen();
            } else if (kind < 71) {
                what = "back to the menu";
                menu = true;
            } else if (kind < 80) {
                // Text anywhere: past the edges, beyond 16 bits, in every
                // style and either rendering.
                const int far[] = {0, 65536, -65536, 131072};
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
                for (int k = below(2048); k < displayCells; k += 1 + below(300))
                    display[k] ^= 1;
                displayWrittenElsewhere();
                presentDisplay();
                literal.presentDisplay();
            } else {
                what = "scale changed without a clear";
                scaleX = scaleY = 1 + below(9);
            }
        }
        SCOPED_TRACE("step " + std::to_string(step) + ": " + what);
        ASSERT_TRUE(samePixels(screen, literal.surface()));
    }
    SDL_SetClipRect(screen, nullptr);
}

// Short runs where a drawing that goes by what it found before would go
// wrong, each compared with the literal drawing after every step.
TEST_P(DifferentialTest, StepsThatChangeWhatADrawingFoundBefore)
{
    struct Step {
        const char *what;
        std::function<void(LiteralScreen &)> run;
    };
    auto tick = [](uint16_t pc) {
        return Step{"a tick with the panel on", [pc](LiteralScreen &literal) {
                        PC = pc;
                        V[3] = uint8_t(pc);
                        drawDebugger();
                        literal.drawDebugger();
                    }};
    };
    const Step pass = {"a DXYN's pass", [](LiteralScreen &literal) {
                           for (int k = 0; k < displayCells; k += 3)
                               display[k] ^= 1;
                           displayWrittenElsewhere();
                           presentDisplay();
                           literal.presentDisplay();
                       }};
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
    const SDL_Rect whole = {0, 0, 0, 0}, cut = {0, 0, 200, 200};
    struct Case {
        const char *name;
        std::vector<Step> steps;
    };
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
        {"a line beyond 16 bits lands where the blit puts it",
         {text("V[16]=255", 65536 + 20, 131072 + 100), text("VT*T", -65536 + 390, 235), tick(0x200)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SDL_SetClipRect(screen, nullptr);
        scaleX = scaleY = startScale;
        LiteralScreen literal;
        clearDebugger();
        clearScreen();
        for (size_t n = 0; n < c.steps.size(); n++) {
            c.steps[n].run(literal);
            ASSERT_TRUE(samePixels(screen, literal.surface())) << "after step " << n << ", " << c.steps[n].what;
        }
    }
    SDL_SetClipRect(screen, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Depths, DifferentialTest, ::testing::Values(16, 32, 8),
                         [](const ::testing::TestParamInfo<int> &depth) {
                             return std::to_string(depth.param) + "bits";
                         });

} // namespace
