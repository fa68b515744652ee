// The device build's own SDL_ttf functions (device/ttf/), used when
// Debian's SDL_ttf source cannot be had, against SDL_ttf itself: the same
// metrics and the same surfaces, pixel for pixel, for the run directory's
// font at the size velmora uses.
#include <SDL_ttf.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// SDL_ttf itself, reached by these names once the device build's functions
// have taken the TTF_ ones.
namespace sdl {
using Font = TTF_Font;
// These wrappers must stay above the include of device_ttf_names.h. Its macros rewrite every later
// TTF_ name, so below it these bodies would call the device build's functions and the tests would
// compare that code with itself.
inline int init() { return TTF_Init(); }
inline void quit() { TTF_Quit(); }
inline TTF_Font *openFont(const char *file, int size) { return TTF_OpenFont(file, size); }
inline void closeFont(TTF_Font *font) { TTF_CloseFont(font); }
inline void setStyle(TTF_Font *font, int style) { TTF_SetFontStyle(font, style); }
inline int style(TTF_Font *font) { return TTF_GetFontStyle(font); }
inline int height(TTF_Font *font) { return TTF_FontHeight(font); }
inline int ascent(TTF_Font *font) { return TTF_FontAscent(font); }
inline SDL_Surface *solid(TTF_Font *font, const char *text, SDL_Color c)
{
    return TTF_RenderText_Solid(font, text, c);
}
inline SDL_Surface *blended(TTF_Font *font, const char *text, SDL_Color c)
{
    return TTF_RenderText_Blended(font, text, c);
}
} // namespace sdl

#include "device_ttf_names.h"
#include "../device/ttf/SDL_ttf.h"

namespace {

// VELMORA_RUN_DIR has to be a string literal, since it is joined to the file name at compile time.
const std::string fontFile = VELMORA_RUN_DIR "/font.ttf";

// What a rendered line is: its size, format, key, palette and pixels.
std::string describe(SDL_Surface *surface)
{
    // A missing surface gets a text of its own, so a failure on one side only shows as a
    // difference instead of a crash.
    if (surface == nullptr)
        return "no surface";
    const SDL_PixelFormat *f = surface->format;
    std::string out = std::to_string(surface->w) + "x" + std::to_string(surface->h) + " bpp " +
                      std::to_string(f->BitsPerPixel) + " masks " + std::to_string(f->Rmask) +
                      "," + std::to_string(f->Gmask) + "," + std::to_string(f->Bmask) + "," +
                      std::to_string(f->Amask) + " key " +
                      std::to_string(surface->flags & SDL_SRCCOLORKEY) + ":" +
                      std::to_string(f->colorkey) + "\n";
    // Solid text has an 8-bit surface whose palette holds background and foreground, entries 0 and
    // 1. Blended text is 32-bit with no palette and skips this.
    if (f->palette != nullptr)
        for (int i = 0; i < 2; i++)
            out += "colour " + std::to_string(f->palette->colors[i].r) + "," +
                   std::to_string(f->palette->colors[i].g) + "," +
                   std::to_string(f->palette->colors[i].b) + "\n";
    for (int y = 0; y < surface->h; y++) {
        // The pitch counts bytes and can exceed the width times the pixel size, so rows are found
        // through it and padding is left out of the comparison.
        const Uint8 *row = static_cast<const Uint8 *>(surface->pixels) + y * surface->pitch;
        for (int x = 0; x < surface->w; x++) {
            // Palette indices become one digit each, so a solid row with its middle pixel set
            // reads "010". Other surfaces are read as whole 32-bit pixels, alpha included.
            if (f->BytesPerPixel == 1)
                out += char('0' + row[x]);
            else
                out += " " + std::to_string(reinterpret_cast<const Uint32 *>(row)[x]);
        }
        out += "\n";
    }
    // The surface is used up here: callers pass a fresh one straight from a render call and must
    // not touch it afterwards.
    SDL_FreeSurface(surface);
    return out;
}

class DeviceTtfTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(sdl::init(), 0);
        ASSERT_EQ(TTF_Init(), 0);
        theirs = sdl::openFont(fontFile.c_str(), 10);
        ours = TTF_OpenFont(fontFile.c_str(), 10);
        ASSERT_NE(theirs, nullptr) << SDL_GetError();
        ASSERT_NE(ours, nullptr) << SDL_GetError();
    }
    void TearDown() override
    {
        // TearDown also runs after a failed assertion in SetUp, when this font may never have been
        // opened.
        if (theirs != nullptr)
            sdl::closeFont(theirs);
        TTF_CloseFont(ours);
        TTF_Quit();
        sdl::quit();
    }
    sdl::Font *theirs = nullptr;
    // After the macros this type is DeviceTTFFont, distinct from sdl::Font, so handing a font to
    // the wrong library does not compile.
    TTF_Font *ours = nullptr;
};

TEST_F(DeviceTtfTest, MetricsAreSdlTtfs)
{
    EXPECT_EQ(TTF_FontHeight(ours), sdl::height(theirs));
    EXPECT_EQ(TTF_FontAscent(ours), sdl::ascent(theirs));
}

TEST_F(DeviceTtfTest, LinesAreSdlTtfsPixelForPixel)
{
    // Latin-1 letters, kerned pairs, glyphs reaching left of their origin
    // and below the baseline, a lone space, a line of the debugger panel.
    const char *texts[] = {
        "velmora", "\xE9t\xE9 \xC0 la for\xEAt", "AVATAR Wj To", "j,y.g", " ", "x",
        "PC:0200 I:0000 SP:0 DT:00 ST:00", "roms/ROM NAME WITH CAPITALS.ch8",
    };
    const int styles[] = {TTF_STYLE_NORMAL, TTF_STYLE_UNDERLINE, TTF_STYLE_BOLD,
                          TTF_STYLE_BOLD | TTF_STYLE_UNDERLINE};
    // White alone would hide swapped colour channels; 20, 200, 90 differ from each other and
    // reveal them.
    const SDL_Color colours[] = {{255, 255, 255, 0}, {20, 200, 90, 0}};
    for (int style : styles) {
        sdl::setStyle(theirs, style);
        // The style is kept in the font and affects later renders, so both fonts are switched
        // before any text is drawn.
        TTF_SetFontStyle(ours, style);
        EXPECT_EQ(TTF_GetFontStyle(ours), sdl::style(theirs));
        for (const char *text : texts) {
            for (SDL_Color colour : colours) {
                SCOPED_TRACE("style " + std::to_string(style) + ", \"" + text + "\", colour " +
                             std::to_string(colour.g));
                EXPECT_EQ(describe(TTF_RenderText_Solid(ours, text, colour)),
                          describe(sdl::solid(theirs, text, colour)));
                EXPECT_EQ(describe(TTF_RenderText_Blended(ours, text, colour)),
                          describe(sdl::blended(theirs, text, colour)));
            }
        }
    }
}

TEST_F(DeviceTtfTest, FailuresAreSdlTtfs)
{
    SDL_Color white = {255, 255, 255, 0};
    EXPECT_EQ(TTF_RenderText_Solid(ours, "", white), nullptr);
    EXPECT_EQ(sdl::solid(theirs, "", white), nullptr);

    EXPECT_EQ(sdl::openFont("no-such-font.ttf", 10), nullptr);
    // The message is copied because the next failing call overwrites the buffer that SDL_GetError
    // points to.
    std::string theirError = SDL_GetError();
    EXPECT_EQ(TTF_OpenFont("no-such-font.ttf", 10), nullptr);
    EXPECT_EQ(SDL_GetError(), theirError);
}

} // namespace
