// The resource files' opening: what is refused next to what is taken, and
// that what is taken loads in the real SDL_mixer and SDL.
#include <sys/stat.h>
#include <unistd.h>

#include <SDL_mixer.h>

#include "headless.h"
#include "resource_files.h"
#include "support.h"

namespace {

// Checks openSound, openPicture and openFont by what they take and what they refuse, with the
// exact error text. Each test walks a table of cases whose files or links are made in a temporary
// folder that lasts for that one test. The helpers sound and picture pass an accepted stream on to
// the real loader and return a status that tells apart success (0), a refusal by the opener (1)
// and a failure of the loader (2). Audio is requested at setup because the mixer loads nothing
// before its device is open.
class ResourcesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = makeTempDir();
        ASSERT_FALSE(dir.empty());
        HeadlessSettings settings;
        settings.audio = 1;
        ASSERT_EQ(headlessUp(settings), 0) << headlessFailure();
    }
    void TearDown() override
    {
        headlessDown();
        removeTree(dir);
    }

    std::string put(const std::string &name, const std::string &bytes)
    {
        std::string path = dir + "/" + name;
        writeFile(path, bytes);
        return path;
    }

    std::string dir;
};

// Carries a success too: status 0 with an empty error, so that a stale SDL error text does not
// enter the comparison.
struct Refusal {
    int status;
    std::string error;
};

// Opens the file as the sound; a file taken is loaded by the mixer, and a
// load that fails is reported as its error.
Refusal sound(const std::string &path)
{
    SDL_RWops *stream = nullptr;
    if (openSound(path.c_str(), &stream) != 0)
        return {1, SDL_GetError()};
    // The 1 hands the stream over to the mixer, which closes it, so it must not be closed here
    // again.
    Mix_Chunk *chunk = Mix_LoadWAV_RW(stream, 1);
    if (chunk == nullptr)
        return {2, SDL_GetError()};
    Mix_FreeChunk(chunk);
    return {0, ""};
}

Refusal picture(const std::string &path, int *height = nullptr)
{
    SDL_RWops *stream = nullptr;
    if (openPicture(path.c_str(), &stream) != 0)
        return {1, SDL_GetError()};
    SDL_Surface *loaded = SDL_LoadBMP_RW(stream, 1);
    if (loaded == nullptr)
        return {2, SDL_GetError()};
    // Written only after a successful load; on a refusal the caller's value stays as it was.
    if (height != nullptr)
        *height = loaded->h;
    // Converting to the display's format needs a video mode, and it reads the loaded pixels once
    // more.
    SDL_Surface *shown = SDL_DisplayFormat(loaded);
    SDL_FreeSurface(loaded);
    SDL_FreeSurface(shown);
    return {0, ""};
}

TEST_F(ResourcesTest, SoundsAreTakenUpToWhatTheMixerConvertsSafely)
{
    // 8-bit mono needs three filters of its own, so the rate's halvings
    // and doublings may take six: 173 Hz doubles six times to 22050 Hz's
    // hundreds, 172 Hz seven; 2822399 Hz halves six times, 2822400 Hz seven.
    WaveFields mono8;
    mono8.channels = 1;
    mono8.bits = 8;
    // One 8-bit channel makes a frame of one byte; the default of 4 belongs to two 16-bit
    // channels.
    mono8.blockAlign = 1;
    // Takes the fields by value, so mono8 and stereo16 keep their own rate for the other cases.
    auto at = [](WaveFields f, uint32_t rate) {
        f.rate = rate;
        return f;
    };
    // 36 is the 4-byte header plus 32 bytes of samples: one sample in the header and 64 of four
    // bits make the 65 per block.
    WaveFields ima = imaAdpcmMono(36);
    WaveFields imaShort = ima;
    // The format chunk then ends after its 16 basic bytes, without the samples per block.
    imaShort.extension = "";
    WaveFields stereo16;
    WaveFields three = stereo16;
    three.channels = 3;
    WaveFields wide = stereo16;
    wide.bits = 24;
    WaveFields mp3 = stereo16;
    mp3.encoding = 0x55;
    // The cases cut and reorder this file at fixed offsets: the RIFF header is bytes 0 to 11, the
    // format chunk 12 to 35 (8 + 16), the data chunk starts at 36. Cutting at 30 leaves 10 of the
    // format's 16 bytes. A change in what waveFile writes moves these offsets.
    std::string bare = waveFile(stereo16);
    struct Case {
        const char *name;
        std::string bytes;
        int status;
        const char *error;
    } cases[] = {
        {"16-bit stereo at the mixer's rate", bare, 0, ""},
        {"8-bit mono at 173 Hz", waveFile(at(mono8, 173)), 0, ""},
        {"8-bit mono at 172 Hz", waveFile(at(mono8, 172)), 1,
         "WAVE file with a sample rate of 172 Hz, too far from the mixer's 22050 Hz"},
        {"8-bit mono at 2822399 Hz", waveFile(at(mono8, 2822399)), 0, ""},
        {"8-bit mono at 2822400 Hz", waveFile(at(mono8, 2822400)), 1,
         "WAVE file with a sample rate of 2822400 Hz, too far from the mixer's 22050 Hz"},
        {"16-bit stereo at 172 Hz, with no filters of its own", waveFile(at(stereo16, 172)), 0, ""},
        {"a rate past the largest int", waveFile(at(stereo16, 0x80000000)), 1,
         "WAVE file with a sample rate of 2147483648 Hz"},
        {"IMA ADPCM mono", waveFile(ima), 0, ""},
        {"IMA ADPCM without its samples per block", waveFile(imaShort), 1,
         "WAVE file with a format chunk too short for its encoding"},
        {"three channels", waveFile(three), 1, "WAVE file with 3 channels, not 1 or 2"},
        {"24-bit samples", waveFile(wide), 1, "WAVE file with 24-bit samples"},
        {"MPEG layer 3", waveFile(mp3), 1, "WAVE file encoded as 0x0055, not PCM or ADPCM"},
        {"a list chunk before the format", bare.substr(0, 12) + "LIST" + le(4) + "INFO" + bare.substr(12), 0,
         ""},
        {"the data chunk first", bare.substr(0, 12) + bare.substr(36) + bare.substr(12, 24), 1,
         "WAVE file whose first chunk is not its format"},
        {"no data chunk", bare.substr(0, 36), 1, "WAVE file without a whole data chunk"},
        {"a format chunk cut short", bare.substr(0, 30), 1,
         "WAVE file with a chunk that runs past the end of the file"},
        {"an AIFF file", "FORM" + bare.substr(4), 1, "Not a RIFF WAVE file"},
        {"empty", "", 1, "Not a RIFF WAVE file"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Refusal got = sound(put("beep.wav", c.bytes));
        EXPECT_EQ(got.status, c.status) << got.error;
        EXPECT_EQ(got.error, c.error);
    }
}

TEST_F(ResourcesTest, PicturesAreTakenWithinSdlsSizesDepthsAndTheFile)
{
    auto bmp = [](int32_t width, int32_t height, uint32_t depth = 24) {
        BmpFields f;
        f.width = width;
        f.height = height;
        f.depth = depth;
        return f;
    };
    BmpFields rle = bmp(4, 4, 8);
    // Method 1 is run-length coding of 8-bit pixels, hence the depth of 8.
    rle.compression = 1;
    // A 1-bit row of 9 pixels is two bytes and two of padding; the last row
    // may go without its padding.
    BmpFields unpadded = bmp(9, 3, 1);
    // A stride is ((9 + 31) / 32) * 4 = 4 bytes, so two whole rows and the last one's two bytes
    // make 10, the least that holds the picture; `cut` below has 9.
    unpadded.pixelBytes = 2 * 4 + 2;
    BmpFields cut = unpadded;
    cut.pixelBytes = 2 * 4 + 1;
    // The height of -2^31 is patched into bytes 22 to 25 of a small file, because bmpFile would
    // otherwise build 2^31 rows of 12 bytes each.
    struct Case {
        const char *name;
        std::string bytes;
        int status;
        const char *error;
        int height;
    } cases[] = {
        {"24-bit, rows from the bottom", bmpFile(bmp(4, 4)), 0, "", 4},
        {"24-bit, rows from the top", bmpFile(bmp(4, -4)), 0, "", 4},
        {"16383 pixels wide", bmpFile(bmp(16383, 1)), 0, "", 1},
        {"16384 pixels wide", bmpFile(bmp(16384, 1)), 1, "BMP file with a size of 16384x1 pixels", 0},
        {"a height of -2^31", bmpFile(bmp(4, 1)).substr(0, 22) + le(0x80000000) + bmpFile(bmp(4, 1)).substr(26),
         1, "BMP file with a size of 4x-2147483648 pixels", 0},
        {"no width", bmpFile(bmp(0, 4)), 1, "BMP file with a size of 0x4 pixels", 0},
        {"1-bit, the last row unpadded", bmpFile(unpadded), 0, "", 3},
        {"1-bit, the last row cut", bmpFile(cut), 1, "BMP file with pixels that run past the end of the file",
         0},
        {"4-bit", bmpFile(bmp(5, 2, 4)), 0, "", 2},
        {"32-bit", bmpFile(bmp(3, 3, 32)), 0, "", 3},
        {"12-bit", bmpFile(bmp(4, 4, 12)), 1, "BMP file with 12 bits per pixel", 0},
        {"run-length compressed", bmpFile(rle), 1, "BMP file compressed with method 1", 0},
        {"a header cut short", bmpFile(bmp(4, 4)).substr(0, 40), 1,
         "BMP file with a header that runs past the end of the file", 0},
        {"a PNG file", "\x89PNG\r\n\x1a\n" + std::string(64, '\0'), 1, "Not a BMP file", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Reset for each case, since picture leaves it alone on a refusal and those cases expect
        // 0.
        int height = 0;
        Refusal got = picture(put("velmora.bmp", c.bytes), &height);
        EXPECT_EQ(got.status, c.status) << got.error;
        EXPECT_EQ(got.error, c.error);
        // A height of -4 only means rows stored from the top; the loaded surface is expected to be
        // 4 high.
        EXPECT_EQ(height, c.height);
    }
}

TEST_F(ResourcesTest, ALinkToARegularFileIsTakenAndOnlyThat)
{
    std::string shipped = VELMORA_RUN_DIR "/font.ttf";
    std::string fifo = dir + "/fifo";
    std::string link = dir + "/font.ttf";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    struct stat font;
    ASSERT_EQ(stat(shipped.c_str(), &font), 0);
    struct Case {
        const char *name;
        std::string target;
        int status;
        // A link to nothing is expected to return 0 like a font does, so the null stream and the
        // text alone show that no file was opened.
        std::string error; // with a null stream
    } cases[] = {
        {"a link to the font", shipped, 0, ""},
        {"a link to a FIFO", fifo, 1, "Not a regular file: a FIFO"},
        {"a link to a folder", dir, 1, "Not a regular file: a folder"},
        {"a link to a device", "/dev/null", 1, "Not a regular file: a device"},
        {"a link to nothing", dir + "/none", 0, "Couldn't open " + link},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // symlink fails on an existing name, so the previous case's link must go first. In the
        // first round there is none, and the failure of unlink does not matter.
        unlink(link.c_str());
        ASSERT_EQ(symlink(c.target.c_str(), link.c_str()), 0);
        SDL_RWops *stream = nullptr;
        // No case expects 2, so a call that never reaches the assignment fails the status check.
        int status = 2;
        std::string error;
        // SDL keeps an error text for each thread.
        EXPECT_TRUE(returnsWithoutAWriter(fifo, [&] {
            // Opening a FIFO for reading normally waits for a writer; here the call has to return
            // without one.
            status = openFont(link.c_str(), &stream);
            error = SDL_GetError();
        }));
        EXPECT_EQ(status, c.status);
        if (c.error.empty()) {
            // Fatal on null, as the seek and the close below use the stream.
            ASSERT_NE(stream, nullptr);
            // The offset at the end is the file's size, which shows that the stream reads the
            // link's target and not some other file.
            EXPECT_EQ(SDL_RWseek(stream, 0, RW_SEEK_END), int(font.st_size));
            SDL_RWclose(stream);
        } else {
            EXPECT_EQ(stream, nullptr);
            EXPECT_EQ(error, c.error);
        }
    }
}

} // namespace
