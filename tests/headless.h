// The headless bring-up that the tests, the benchmarks, chip8run and the fuzz
// targets share: SDL under its dummy drivers with the real 400x240x16 screen
// surface, optionally the audio device and SDL_ttf with or without a font,
// cleared machine memory, and the settings and mode flags at their start
// values.
#pragma once

struct HeadlessSettings {
    const char *fontPath = nullptr; // when set: SDL_ttf and this font at 10 points
    int soundOn = 1;                // the beep setting FX18 reads; 0 mutes it
    int audio = 0;                  // 1: SDL's audio and the mixer's device, opened as start-up opens it
    int ttf = 0;                    // 1: SDL_ttf even without a font
};

// Brings everything up and resets the machine onto a cleared screen. 0 when
// all is up; 1 when a step failed, after taking down what was already up,
// with the reason in headlessFailure().
int headlessUp(const HeadlessSettings &settings);

// What the last failed headlessUp could not bring up, with SDL's error text.
const char *headlessFailure();

// Takes down what headlessUp brought up, and a background or kept text lines
// the caller left; harmless when nothing is up.
void headlessDown();
