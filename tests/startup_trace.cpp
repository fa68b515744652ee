// A velmora run that records, in order, the releases of start-up's
// resources, every presentation and SDL's shutdown, into the file named by
// VELMORA_TRACE. The recorded functions are defined here, so the program's
// own calls reach them first; each passes the call on to the real library.
//
//   startup_trace run    start up, then handle a window close followed by a
//                        release of F4, and shut down as the program does
//   startup_trace alloc  start up with a machine memory that cannot be had
//   startup_trace term   start up, then receive SIGTERM, say how many events
//                        SDL's queue held right after it, and run to the end
//   startup_trace full   start up, fill SDL's queue with key releases, then
//                        receive SIGTERM, say how many events went in and
//                        how many iterations ran, and run to the end
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <SDL_mixer.h>

#include "app/app.h"
#include "machine/machine.h"
#include "screen/screen.h"

namespace {

void record(const std::string &line)
{
    const char *path = getenv("VELMORA_TRACE");
    if (path == nullptr)
        return;
    int fd = open(path, O_WRONLY | O_APPEND | O_CREAT, 0644);
    if (fd < 0)
        return;
    std::string text = line + "\n";
    ssize_t written = write(fd, text.data(), text.size());
    (void)written;
    close(fd);
}

template <typename Function>
Function real(const char *name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

void *noMemory(size_t) { return nullptr; }

// Text lines drawn by the menu free their surfaces as they go; only the
// one still pending at shutdown is of interest.
bool shuttingDown = false;

} // namespace

void Mix_FreeChunk(Mix_Chunk *chunk)
{
    record(chunk == beep ? "Mix_FreeChunk(beep)" : "Mix_FreeChunk(other)");
    real<void (*)(Mix_Chunk *)>("Mix_FreeChunk")(chunk);
}

void Mix_CloseAudio()
{
    record("Mix_CloseAudio");
    real<void (*)()>("Mix_CloseAudio")();
}

// Surfaces that SDL and SDL_ttf free for themselves are not of interest.
void SDL_FreeSurface(SDL_Surface *surface)
{
    if (surface != nullptr && surface == background)
        record("SDL_FreeSurface(background)");
    else if (surface != nullptr && surface == textSurface && shuttingDown)
        record("SDL_FreeSurface(textSurface)");
    real<void (*)(SDL_Surface *)>("SDL_FreeSurface")(surface);
}

void TTF_CloseFont(TTF_Font *closed)
{
    record(closed == font ? "TTF_CloseFont(font)" : "TTF_CloseFont(other)");
    real<void (*)(TTF_Font *)>("TTF_CloseFont")(closed);
}

void TTF_Quit()
{
    record("TTF_Quit");
    real<void (*)()>("TTF_Quit")();
}

void SDL_UpdateRects(SDL_Surface *surface, int count, SDL_Rect *rects)
{
    record("SDL_UpdateRects");
    real<void (*)(SDL_Surface *, int, SDL_Rect *)>("SDL_UpdateRects")(surface, count, rects);
}

void SDL_Quit()
{
    record("SDL_Quit");
    real<void (*)()>("SDL_Quit")();
}

int main(int argc, char **argv)
{
    bool alloc = argc > 1 && strcmp(argv[1], "alloc") == 0;
    if (alloc)
        ramAllocate = noMemory;
    startUp();
    if (alloc)
        return 2; // start-up must not come back

    bool full = argc > 1 && strcmp(argv[1], "full") == 0;
    if (full || (argc > 1 && strcmp(argv[1], "term") == 0)) {
        // Releases of F12, which does nothing.
        SDL_Event release = {};
        release.type = SDL_KEYUP;
        release.key.type = SDL_KEYUP;
        release.key.keysym.sym = SDLK_F12;
        int pushed = 0;
        while (full && pushed < 1000 && SDL_PushEvent(&release) == 0)
            pushed++;
        raise(SIGTERM);
        SDL_Event queued[8];
        int held = SDL_PeepEvents(queued, 8, SDL_PEEKEVENT, SDL_ALLEVENTS);
        int iterations = 0;
        while (quit == 0 && iterations < 100) {
            mainLoopIteration();
            iterations++;
        }
        if (full)
            printf("pushed=%d iterations=%d\n", pushed, iterations);
        else
            printf("queued=%d iterations=%d\n", held, iterations);
        record("shutDown");
        shutDown();
        return 0;
    }

    SDL_Event close = {};
    close.type = SDL_QUIT;
    SDL_Event f4 = {};
    f4.type = SDL_KEYUP;
    f4.key.type = SDL_KEYUP;
    f4.key.keysym.sym = SDLK_F4;
    SDL_PushEvent(&close);
    SDL_PushEvent(&f4);
    int iterations = 0;
    while (quit == 0) {
        mainLoopIteration();
        iterations++;
    }
    printf("iterations=%d soundOn=%d\n", iterations, soundOn);
    // A text line left pending is released with the others.
    textSurface = SDL_CreateRGBSurface(SDL_SWSURFACE, 8, 8, 16, 0, 0, 0, 0);
    record("shutDown");
    shuttingDown = true;
    shutDown();
    return 0;
}
