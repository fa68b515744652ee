// libFuzzer target over the three resource loaders as start-up runs them:
// each input is written to a file, which is then opened and checked as the
// sound, as the font and as the picture, and whatever is taken is loaded by
// SDL_mixer, SDL_ttf and SDL under the dummy drivers: the sound converted to
// the mixer's format, the font opened at 10 points, the picture converted to
// the screen's format and drawn as the menu draws its background. A crash, a
// sanitizer report or a hang anywhere on that way is a fault; a refusal or a
// failed load is not.
//
// The corpus starts from the files the program ships.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <SDL_mixer.h>
#include <SDL_ttf.h>

#include "app/app.h"
#include "headless.h"
#include "screen/screen.h"

namespace {

std::string folder;
std::string file;

void removeFile()
{
    unlink(file.c_str());
    rmdir(folder.c_str());
}

bool writeInput(const uint8_t *data, size_t size)
{
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return false;
    bool whole = true;
    while (size > 0 && whole) {
        ssize_t written = write(fd, data, size);
        whole = written > 0;
        if (whole) {
            data += written;
            size -= size_t(written);
        }
    }
    close(fd);
    return whole;
}

void loadSound()
{
    SDL_RWops *stream = nullptr;
    if (openSound(file.c_str(), &stream) != 0 || stream == nullptr)
        return;
    Mix_Chunk *chunk = Mix_LoadWAV_RW(stream, 1);
    if (chunk != nullptr)
        Mix_FreeChunk(chunk);
}

void loadFont()
{
    SDL_RWops *stream = nullptr;
    if (openFont(file.c_str(), &stream) != 0 || stream == nullptr)
        return;
    TTF_Font *opened = TTF_OpenFontRW(stream, 1, 10);
    if (opened != nullptr)
        TTF_CloseFont(opened);
}

void loadPicture()
{
    SDL_RWops *stream = nullptr;
    if (openPicture(file.c_str(), &stream) != 0 || stream == nullptr)
        return;
    SDL_Surface *loaded = SDL_LoadBMP_RW(stream, 1);
    if (loaded == nullptr)
        return;
    SDL_Surface *shown = SDL_DisplayFormat(loaded);
    SDL_FreeSurface(loaded);
    if (shown != nullptr) {
        SDL_BlitSurface(shown, nullptr, screen, nullptr);
        SDL_FreeSurface(shown);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    HeadlessSettings settings;
    settings.audio = 1;
    settings.ttf = 1;
    if (headlessUp(settings) != 0) {
        fprintf(stderr, "resources_fuzz: %s\n", headlessFailure());
        abort();
    }

    const char *tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/resources-fuzz-XXXXXX";
    if (mkdtemp(&pattern[0]) == nullptr) {
        perror("resources_fuzz: mkdtemp");
        abort();
    }
    folder = pattern;
    file = folder + "/resource";
    atexit(removeFile);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!writeInput(data, size)) {
        perror("resources_fuzz: writing the input");
        abort();
    }
    loadSound();
    loadFont();
    loadPicture();
    return 0;
}
