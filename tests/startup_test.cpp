// Start-up and shutdown: the failure messages and exit status of the real
// program, the order of the releases (recorded by startup_trace), resource
// files that are refused, a normal end with status 0, and the last loop
// iteration after a window close.
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "resource_files.h"
#include "support.h"

namespace {

// A case's file name must be spelled as here, because makeRunDir finds the file to leave out by
// comparing names.
const char *const resourceFiles[] = {"beep.wav", "font.ttf", "velmora.bmp"};

// A file that cannot be opened reads as an empty string, just like an empty one. trace() relies on
// this when a run released nothing and so wrote no trace file.
std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// getline drops each newline, and a final one starts no further line: "a\nb\n" gives {"a", "b"},
// and empty text gives an empty list.
std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    return result;
}

class StartupTest : public ::testing::Test {
protected:
    // This also covers a test that an ASSERT stopped halfway, before the removeTree at the end of
    // its loop body.
    void TearDown() override { removeTree(dir); }

    // A run directory holding the resource files but the one named, and an
    // empty ROM folder.
    void makeRunDir(const std::string &missing = "")
    {
        dir = makeTempDir();
        ASSERT_FALSE(dir.empty());
        for (const char *name : resourceFiles) {
            // The contents are compared, since missing is a std::string. The default empty string
            // equals no name, so all three files are copied.
            if (name == missing)
                continue;
            std::string bytes = readFile(std::string(VELMORA_RUN_DIR "/") + name);
            ASSERT_FALSE(bytes.empty()) << name << " is missing from the run directory";
            writeFile(dir + "/" + name, bytes);
        }
        ASSERT_EQ(mkdir((dir + "/roms").c_str(), 0755), 0);
    }

    // Runs a command in the run directory with the headless drivers unless
    // env names others.
    CommandResult run(const std::string &command, const std::string &env = "")
    {
        // startup_trace opens the trace for appending, so without this the releases of an earlier
        // run would stand before those of this one.
        remove((dir + "/trace").c_str());
        // env takes its assignments from left to right, so a driver named in the env argument
        // overrides the dummy one. The command follows as env's own argument and must therefore be
        // a program with its arguments; shell syntax needs a sh -c around it. The cd lets the
        // program find its resource files by their bare names.
        return runCommand("cd '" + dir + "' && env SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy " + env +
                          " VELMORA_TRACE='" + dir + "/trace' " + command);
    }

    std::vector<std::string> trace() { return lines(readFile(dir + "/trace")); }

    // Set by makeRunDir, which has to come before run() and trace().
    std::string dir;
};

TEST_F(StartupTest, EachFailedStepPrintsItsLineReleasesInOrderAndExitsWithOne)
{
    struct Case {
        const char *name;
        const char *missing;
        const char *env;
        const char *prefix;
        // What startup_trace should record. The further start-up got, the longer the list: without
        // a video driver there is nothing to release, and TTF_Quit first appears when font.ttf is
        // the file that fails.
        std::vector<std::string> releases;
    } cases[] = {
        {"no video driver", "", "SDL_VIDEODRIVER=nonexistent", "Impossible d'initialiser SDL: ", {}},
        {"no audio driver", "", "SDL_AUDIODRIVER=nonexistent", "Impossible d'initialiser l'audio: ",
         {"SDL_Quit"}},
        {"no beep.wav", "beep.wav", "", "Impossible de charger 'beep.wav' : ",
         {"Mix_CloseAudio", "SDL_Quit"}},
        {"no font.ttf", "font.ttf", "", "Impossible de charger 'font.ttf': ",
         {"Mix_FreeChunk(beep)", "Mix_CloseAudio", "TTF_Quit", "SDL_Quit"}},
        {"no velmora.bmp", "velmora.bmp", "", "Impossible de charger 'velmora.bmp': ",
         {"TTF_CloseFont(font)", "Mix_FreeChunk(beep)", "Mix_CloseAudio", "TTF_Quit", "SDL_Quit"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        makeRunDir(c.missing);
        // startup_trace has to come last, because the trace compared after this loop is that of
        // the latest run.
        for (const char *program : {VELMORA_BINARY, VELMORA_STARTUP_TRACE " run"}) {
            SCOPED_TRACE(program);
            CommandResult result = run(program, c.env);
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.err, "");
            // SDL's own error text follows the fixed part; one line in all.
            std::string prefix = c.prefix;
            // substr stops at the end of a shorter output, so too little text fails the comparison
            // instead of throwing.
            EXPECT_EQ(result.out.substr(0, prefix.size()), prefix);
            // The 1 stands for the newline, so some error text must follow the prefix. The SDL
            // prefix has 30 characters: 31 would be the prefix and newline alone, and 32 is the
            // least that passes.
            EXPECT_GT(result.out.size(), prefix.size() + 1);
            // The first newline must also be the last character. For empty output both sides wrap
            // to the same largest value, so it is the size check above that rejects that.
            EXPECT_EQ(result.out.find('\n'), result.out.size() - 1) << result.out;
        }
        EXPECT_EQ(trace(), c.releases);
        // The next makeRunDir overwrites dir, after which TearDown could no longer find this
        // directory.
        removeTree(dir);
    }
}

TEST_F(StartupTest, RefusedResourceFilePrintsItsLineReleasesInOrderAndExitsWithOne)
{
    const std::string wav = readFile(VELMORA_RUN_DIR "/beep.wav");
    const std::string bmp = readFile(VELMORA_RUN_DIR "/velmora.bmp");
    WaveFields cut;
    cut.dataLength = 65;
    // A refused file leads to the same releases as a missing one, so these three lists equal those
    // of the missing-file cases in the test above.
    const std::vector<std::string> afterBeep = {"Mix_CloseAudio", "SDL_Quit"};
    const std::vector<std::string> afterFont = {"Mix_FreeChunk(beep)", "Mix_CloseAudio", "TTF_Quit",
                                                "SDL_Quit"};
    const std::vector<std::string> afterBmp = {"TTF_CloseFont(font)", "Mix_FreeChunk(beep)",
                                               "Mix_CloseAudio", "TTF_Quit", "SDL_Quit"};
    // This and folder are markers compared by value with a case's bytes; they choose what is
    // created and are never written to a file.
    const std::string fifo = "a FIFO";
    const std::string folder = "a folder";
    struct Case {
        const char *name;
        const char *file;
        std::string bytes; // the file's contents, or what to make in its place
        std::string line;
        std::vector<std::string> releases;
    } cases[] = {
        {"a sample rate of 0", "beep.wav", withField(wav, waveRateAt, 0),
         "Impossible de charger 'beep.wav' : WAVE file with a sample rate of 0 Hz", afterBeep},
        {"a sample rate of 7", "beep.wav", withField(wav, waveRateAt, 7),
         "Impossible de charger 'beep.wav' : WAVE file with a sample rate of 7 Hz, too far from the "
         "mixer's 22050 Hz",
         afterBeep},
        {"a sample rate of 2^31-1", "beep.wav", withField(wav, waveRateAt, 0x7FFFFFFF),
         "Impossible de charger 'beep.wav' : WAVE file with a sample rate of 2147483647 Hz, too far "
         "from the mixer's 22050 Hz",
         afterBeep},
        {"no channels", "beep.wav", withField(wav, waveChannelsAt, 0, 2),
         "Impossible de charger 'beep.wav' : WAVE file with 0 channels, not 1 or 2", afterBeep},
        {"ADPCM blocks of length 0", "beep.wav", waveFile(imaAdpcmMono(0)),
         "Impossible de charger 'beep.wav' : WAVE file with a block length of 0", afterBeep},
        {"a data chunk longer than the file", "beep.wav", waveFile(cut),
         "Impossible de charger 'beep.wav' : WAVE file without a whole data chunk", afterBeep},
        {"beep.wav a FIFO", "beep.wav", fifo,
         "Impossible de charger 'beep.wav' : Not a regular file: a FIFO", afterBeep},
        {"font.ttf a FIFO", "font.ttf", fifo, "Impossible de charger 'font.ttf': Not a regular file: a FIFO",
         afterFont},
        {"font.ttf a folder", "font.ttf", folder,
         "Impossible de charger 'font.ttf': Not a regular file: a folder", afterFont},
        {"velmora.bmp a FIFO", "velmora.bmp", fifo,
         "Impossible de charger 'velmora.bmp': Not a regular file: a FIFO", afterBmp},
        {"a height of -2^31", "velmora.bmp", withField(bmp, bmpHeightAt, 0x80000000),
         "Impossible de charger 'velmora.bmp': BMP file with a size of 400x-2147483648 pixels", afterBmp},
        {"pixels cut short", "velmora.bmp", bmp.substr(0, bmp.size() - 1),
         "Impossible de charger 'velmora.bmp': BMP file with pixels that run past the end of the file",
         afterBmp},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The file under test is left out of the copy so that its name is free: mkfifo and mkdir
        // fail on a path that exists.
        makeRunDir(c.file);
        std::string path = dir + "/" + c.file;
        if (c.bytes == fifo)
            ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
        else if (c.bytes == folder)
            ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
        else
            writeFile(path, c.bytes);
        for (const char *program : {VELMORA_BINARY, VELMORA_STARTUP_TRACE " run"}) {
            SCOPED_TRACE(program);
            // A start-up that waits on the FIFO is ended, with status 124.
            CommandResult result = run(std::string("timeout -k 1 10 ") + program);
            EXPECT_EQ(result.status, 1);
            // The whole output is compared here, not just a prefix, so the reason for the refusal
            // has to match to the letter.
            EXPECT_EQ(result.out, c.line + "\n");
            EXPECT_EQ(result.err, "");
        }
        EXPECT_EQ(trace(), c.releases);
        removeTree(dir);
    }
}

TEST_F(StartupTest, MemoryThatCannotBeHadReleasesEverythingInOrder)
{
    makeRunDir();
    CommandResult result = run(VELMORA_STARTUP_TRACE " alloc");
    // startup_trace returns 2 if startUp comes back, so a 1 shows that start-up itself ended the
    // program.
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "Allocation impossible.\n");
    EXPECT_EQ(result.err, "");
    // The order is not that of a failed velmora.bmp: here the chunk and the audio go before the
    // font, there the font goes first.
    std::vector<std::string> expected = {"Mix_FreeChunk(beep)", "Mix_CloseAudio",
                                         "SDL_FreeSurface(background)", "TTF_CloseFont(font)",
                                         "TTF_Quit", "SDL_Quit"};
    EXPECT_EQ(trace(), expected);
}

TEST_F(StartupTest, WindowCloseEndsAfterOneMorePresentationThenShutsDownInOrder)
{
    makeRunDir();
    CommandResult result = run(VELMORA_STARTUP_TRACE " run");
    EXPECT_EQ(result.status, 0);
    // One iteration took both queued events. A loop that stopped reading at the close would have
    // left the F4 release unhandled.
    EXPECT_EQ(result.out, "iterations=1 soundOn=0\n") << "the F4 after the close was handled";
    EXPECT_EQ(result.err, "");
    // "shutDown" is a marker that startup_trace writes just before it calls shutDown(). The single
    // SDL_UpdateRects before it is the last iteration's presentation, and what follows is released
    // by the shutdown. The textSurface entry comes from a surface startup_trace leaves pending on
    // purpose.
    std::vector<std::string> expected = {
        "SDL_UpdateRects",  "shutDown",       "TTF_CloseFont(font)", "TTF_Quit",
        "SDL_FreeSurface(textSurface)", "SDL_FreeSurface(background)", "Mix_FreeChunk(beep)",
        "Mix_CloseAudio",  "SDL_Quit"};
    EXPECT_EQ(trace(), expected);
}

TEST_F(StartupTest, ProgramClosedFromOutsideEndsWithStatusZeroWhateverItsArguments)
{
    // SIGTERM closes the program as a window close does.
    makeRunDir();
    // Inside the script $0 is the program's path, given after the script text. The program runs in
    // the background, has a second to start, and gets the signal; wait then makes its exit status
    // that of the shell.
    CommandResult result =
        run("sh -c '\"$0\" --help extra & pid=$!; sleep 1; kill -TERM $pid; wait $pid' " VELMORA_BINARY);
    // A program killed by the signal itself would give 143 here, which is 128 + 15.
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
}

TEST_F(StartupTest, ASignalIsOnlyNotedAndTheNextIterationClosesTheProgram)
{
    // A handler that pushed the event itself would hang the program whenever
    // the signal lands inside SDL_PollEvent, which holds the queue's lock.
    // With SDL's queue full (127 events) the close that cannot join them is
    // handled after them, in the same iteration.
    const struct {
        const char *what;
        const char *mode;
        // queued is counted right after raise, which returns only once the handler has run, so 0
        // means the handler added nothing. pushed counts the F12 releases SDL accepted before it
        // refused one.
        const char *out;
    } cases[] = {
        {"SIGTERM", "term", "queued=0 iterations=1\n"},
        {"SIGTERM with SDL's queue full", "full", "pushed=127 iterations=1\n"},
    };
    // No textSurface entry belongs here, as these modes leave no text line pending.
    std::vector<std::string> expected = {"SDL_UpdateRects", "shutDown",       "TTF_CloseFont(font)",
                                         "TTF_Quit",        "SDL_FreeSurface(background)",
                                         "Mix_FreeChunk(beep)", "Mix_CloseAudio", "SDL_Quit"};
    // One directory serves both cases, since run() removes the old trace before each.
    makeRunDir();
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.what);
        CommandResult result = run(std::string(VELMORA_STARTUP_TRACE " ") + entry.mode);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, entry.out) << "the handler pushed an event, or the close was lost or came late";
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(trace(), expected);
    }
}

// Time stands still for the main loop except where the test moves it on.
Uint32 fakeNow = 0;
Uint32 fakeTicks() { return fakeNow; }

using MainLoopTest = ScreenTest;

TEST_F(MainLoopTest, EventsAfterAQuitAreStillHandledInTheSameIteration)
{
    struct Case {
        const char *name;
        int inMenu;
        SDL_Event first;
    } cases[] = {
        {"window closed during emulation", 0, {}},
        {"Escape pressed in the menu", 1, {}},
    };
    // The braces above only clear the events, so their fields are filled in here.
    cases[0].first.type = SDL_QUIT;
    cases[1].first.type = SDL_KEYDOWN;
    cases[1].first.key.type = SDL_KEYDOWN;
    cases[1].first.key.keysym.sym = SDLK_ESCAPE;
    ticksSource = fakeTicks;
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each word adds 1 to V[0xA]. Two are loaded so that a second tick would show, as V[0xA]
        // at 2 and PC at programStart + 4.
        loadProgram({0x7A01, 0x7A01});
        // The loop's state is global and the first case leaves quit at 1, so each case sets it
        // anew.
        quit = 0;
        soundOn = 1;
        inMenu = c.inMenu;
        // A second passes before each case so that a tick is due; the checks below still expect
        // just one.
        fakeNow += 1000;
        clearScreen();

        SDL_Event f4 = {}, shift = {};
        f4.type = f4.key.type = SDL_KEYUP;
        f4.key.keysym.sym = SDLK_F4;
        shift.type = shift.key.type = SDL_KEYDOWN;
        shift.key.keysym.sym = SDLK_LSHIFT;
        // The event that quits goes in first, so that the F4 release and the shift press are
        // handled after quit is set.
        ASSERT_EQ(SDL_PushEvent(&c.first), 0);
        ASSERT_EQ(SDL_PushEvent(&f4), 0);
        ASSERT_EQ(SDL_PushEvent(&shift), 0);
        mainLoopIteration();

        EXPECT_EQ(quit, 1);
        EXPECT_EQ(soundOn, 0);
        EXPECT_EQ(key[1], 1);
        // This asks for the case's setting, not the global inMenu, which the iteration may have
        // changed.
        if (c.inMenu) {
            EXPECT_GT(litPixels(20, 20, 200, 14), 0) << "the menu was drawn";
            EXPECT_EQ(PC, programStart);
        } else {
            EXPECT_EQ(PC, programStart + 2) << "one paced tick ran";
            EXPECT_EQ(V[0xA], 1);
        }
        SDL_Event left;
        EXPECT_EQ(SDL_PollEvent(&left), 0) << "every pending event was taken";
    }
    // ticksSource is global, so the real clock is put back for the tests that run later in this
    // process.
    ticksSource = SDL_GetTicks;
}

} // namespace
