// The made resource files in the run directory: SDL_mixer loads the beep,
// SDL loads the background, and white menu text stays readable on it.
#include <SDL/SDL.h>
#include <SDL/SDL_mixer.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

TEST(Assets, BeepLoadsInTheMixerAndLastsAboutASeventhOfASecond)
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_AUDIO), 0) << SDL_GetError();
    ASSERT_EQ(Mix_OpenAudio(22050, AUDIO_S16LSB, 2, 4096), 0) << Mix_GetError();
    Mix_Chunk *beep = Mix_LoadWAV(VELMORA_RUN_DIR "/beep.wav");
    ASSERT_NE(beep, nullptr) << Mix_GetError();
    int rate = 0, channels = 0;
    Uint16 format = 0;
    ASSERT_NE(Mix_QuerySpec(&rate, &format, &channels), 0);
    double seconds = double(beep->alen) / (rate * channels * 2);
    EXPECT_GT(seconds, 0.1);
    EXPECT_LT(seconds, 0.2);
    // Not silent: some sample reaches a clearly audible level.
    int peak = 0;
    for (Uint32 i = 0; i + 1 < beep->alen; i += 2) {
        Sint16 s;
        memcpy(&s, beep->abuf + i, 2);
        peak = std::max(peak, std::abs(int(s)));
    }
    EXPECT_GT(peak, 4000);
    Mix_FreeChunk(beep);
    Mix_CloseAudio();
    SDL_Quit();
}

TEST(Assets, BackgroundIs400x240AndDarkAndEvenUnderTheMenuText)
{
    SDL_Surface *bmp = SDL_LoadBMP(VELMORA_RUN_DIR "/velmora.bmp");
    ASSERT_NE(bmp, nullptr) << SDL_GetError();
    EXPECT_EQ(bmp->w, 400);
    EXPECT_EQ(bmp->h, 240);
    ASSERT_EQ(bmp->format->BytesPerPixel, 3);
    ASSERT_EQ(SDL_LockSurface(bmp), 0);
    // Luma (0..255) of every pixel where the menu draws white text.
    double low = 255, high = 0;
    for (int y = 20; y <= 185; y++) {
        for (int x = 6; x <= 390; x++) {
            const Uint8 *p = static_cast<const Uint8 *>(bmp->pixels) + y * bmp->pitch + x * 3;
            Uint32 value = Uint32(p[0]) | Uint32(p[1]) << 8 | Uint32(p[2]) << 16;
            Uint8 r, g, b;
            SDL_GetRGB(value, bmp->format, &r, &g, &b);
            double luma = 0.2126 * r + 0.7152 * g + 0.0722 * b;
            low = std::min(low, luma);
            high = std::max(high, luma);
        }
    }
    SDL_UnlockSurface(bmp);
    SDL_FreeSurface(bmp);
    EXPECT_LT(high, 50.0) << "white text needs a dark background";
    EXPECT_LT(high - low, 30.0) << "the text region should be low in contrast";
    // ...but not a flat black: the design shows.
    EXPECT_GT(high - low, 5.0);
}
