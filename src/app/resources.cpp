// The three resource files: each is opened once, without blocking, checked
// to be a regular file whose header the loaders take safely, and handed to
// SDL as that same open file, so nothing can swap it between the check and
// the load.
//
// The limits are those of the loaders the program is built with, SDL 1.2.15's
// SDL_LoadWAV_RW, SDL_BuildAudioCVT and SDL_LoadBMP_RW and SDL_mixer 1.2.12's
// Mix_LoadWAV_RW, as Debian ships them; each check says which of their
// unchecked steps it keeps a file away from.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdarg>
#include <cstdio>

#include <SDL_mixer.h>

#include "app/app.h"

namespace {

// An open resource file and its size in bytes.
struct File {
    int fd;
    int64_t size;
};

uint32_t le16(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t le32(const uint8_t *p) { return le16(p) | le16(p + 2) << 16; }

// Reads count bytes at offset; false when the file holds fewer there.
bool readAt(const File &file, int64_t offset, uint8_t *to, size_t count)
{
    if (offset < 0 || offset + int64_t(count) > file.size)
        return false;
    while (count > 0) {
        ssize_t got = pread(file.fd, to, count, off_t(offset));
        if (got <= 0)
            return false;
        to += got;
        offset += got;
        count -= size_t(got);
    }
    return true;
}

// Sets SDL's error text to the reason for refusing a file; returns 1.
int refuse(const char *format, ...)
{
    char why[128];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(why, sizeof why, format, arguments);
    va_end(arguments);
    SDL_SetError("%s", why);
    return 1;
}

const char *kindOf(mode_t mode)
{
    if (S_ISFIFO(mode))
        return "Not a regular file: a FIFO";
    if (S_ISDIR(mode))
        return "Not a regular file: a folder";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "Not a regular file: a device";
    if (S_ISSOCK(mode))
        return "Not a regular file: a socket";
    return "Not a regular file";
}

// --- beep.wav -----------------------------------------------------------------

constexpr uint32_t riffMagic = 0x46464952; // "RIFF"
constexpr uint32_t waveMagic = 0x45564157; // "WAVE"
constexpr uint32_t fmtMagic = 0x20746D66;  // "fmt "
constexpr uint32_t dataMagic = 0x61746164; // "data"
constexpr uint32_t factMagic = 0x74636166; // "fact"
constexpr uint32_t listMagic = 0x5453494C; // "LIST"

constexpr uint32_t pcmCode = 0x0001;
constexpr uint32_t msAdpcmCode = 0x0002;
constexpr uint32_t imaAdpcmCode = 0x0011;

// The mixer's output, which a sound is converted to when it loads.
struct AudioTarget {
    int rate;
    Uint16 format;
    int channels;
};

// SDL_BuildAudioCVT keeps its filters in a table of ten, the last one the
// terminating null, and installs one filter per halving or doubling of the
// rate without checking the table's end: a sound that needs more overwrites
// the structure and the stack around it. Mix_LoadWAV_RW then allocates the
// sound's length times the growth in an int.
constexpr int maxFilters = 9;

struct Conversion {
    int filters;
    int64_t growth;
};

// The filters and the growth of SDL_BuildAudioCVT's conversion, step by step
// as it decides them.
Conversion conversion(Uint16 format, int channels, uint32_t rate, const AudioTarget &to)
{
    Conversion c = {0, 1};
    Uint16 dst = to.format;
    if ((format & 0x1000) != (dst & 0x1000) && (format & 0xFF) == 16 && (dst & 0xFF) == 16)
        c.filters++;
    if ((format & 0x8000) != (dst & 0x8000))
        c.filters++;
    if ((format & 0xFF) != (dst & 0xFF)) {
        Uint16 size = dst & 0x10FF;
        if (size == AUDIO_U8)
            c.filters++;
        if (size == AUDIO_U16LSB || size == AUDIO_U16MSB) {
            c.filters++;
            c.growth *= 2;
        }
    }

    int have = channels;
    int want = Uint8(to.channels);
    if (have != want) {
        if (have == 1 && want > 1) {
            c.filters++, c.growth *= 2, have = 2;
        }
        if (have == 2 && want == 6) {
            c.filters++, c.growth *= 3, have = 6;
        }
        if (have == 2 && want == 4) {
            c.filters++, c.growth *= 2, have = 4;
        }
        while (have * 2 <= want)
            c.filters++, c.growth *= 2, have *= 2;
        if (have == 6 && want <= 2)
            c.filters++, have = 2;
        if (have == 6 && want == 4)
            c.filters++, have = 4;
        while (have % 2 == 0 && have / 2 >= want)
            c.filters++, have /= 2;
    }

    int from = int(rate);
    if (from / 100 != to.rate / 100) {
        bool down = from > to.rate;
        uint32_t high = uint32_t(down ? from : to.rate);
        uint32_t low = uint32_t(down ? to.rate : from);
        while (uint32_t(low * 2) / 100 <= high / 100 && c.filters <= maxFilters) {
            c.filters++;
            if (!down)
                c.growth *= 2;
            low *= 2;
        }
    }
    return c;
}

// The chunk after the one at offset: its magic and length, and the offset
// of its body. False when its header or its body runs past the file's end:
// SDL reads each chunk whole, and takes the fields of a header cut short
// from memory it never wrote.
bool nextChunk(const File &file, int64_t &offset, uint32_t &magic, uint32_t &length)
{
    uint8_t header[8];
    if (!readAt(file, offset, header, sizeof header))
        return false;
    magic = le32(header);
    length = le32(header + 4);
    offset += 8;
    if (offset + int64_t(length) > file.size)
        return false;
    return true;
}

int checkWave(const File &file, const AudioTarget &to)
{
    uint8_t riff[12];
    if (!readAt(file, 0, riff, sizeof riff))
        return refuse("Not a RIFF WAVE file");
    // Mix_LoadWAV_RW takes a file that starts with either magic, and
    // SDL_LoadWAV_RW one whose second word is "WAVE" as a RIFF header
    // without its length.
    uint32_t first = le32(riff);
    int64_t offset = 12;
    if (le32(riff + 4) == waveMagic && (first == riffMagic || first == waveMagic))
        offset = 8;
    else if (first != riffMagic || le32(riff + 8) != waveMagic)
        return refuse("Not a RIFF WAVE file");

    uint32_t magic = 0, length = 0;
    do {
        if (!nextChunk(file, offset, magic, length))
            return refuse("WAVE file with a chunk that runs past the end of the file");
        offset += length;
    } while (magic == factMagic || magic == listMagic);
    if (magic != fmtMagic)
        return refuse("WAVE file whose first chunk is not its format");
    int64_t formatAt = offset - length;

    // SDL reads the 16 bytes of the format from the chunk whatever its
    // length; the ADPCM decoders take their samples per block from its
    // extension.
    uint8_t format[22] = {};
    if (length < 16)
        return refuse("WAVE file with a format chunk shorter than 16 bytes");
    if (!readAt(file, formatAt, format, length < sizeof format ? length : sizeof format))
        return refuse("WAVE file with a chunk that runs past the end of the file");
    uint32_t encoding = le16(format);
    uint32_t channels = le16(format + 2);
    uint32_t rate = le32(format + 4);
    uint32_t blockAlign = le16(format + 12);
    uint32_t bits = le16(format + 14);
    bool adpcm = encoding == msAdpcmCode || encoding == imaAdpcmCode;
    if (encoding != pcmCode && !adpcm)
        return refuse("WAVE file encoded as 0x%.4x, not PCM or ADPCM", unsigned(encoding));
    if (adpcm ? bits != 4 : bits != 8 && bits != 16)
        return refuse("WAVE file with %u-bit samples", unsigned(bits));
    // SDL keeps the channel count in a byte, so that 256 is none, on which
    // the converter loops for good; of more than two it folds only four and
    // six into the mixer's two, and plays three or five as noise.
    if (channels != 1 && channels != 2)
        return refuse("WAVE file with %u channels, not 1 or 2", unsigned(channels));
    // The ADPCM decoders divide the data's length by the block's.
    if (adpcm && blockAlign == 0)
        return refuse("WAVE file with a block length of 0");
    uint32_t samplesPerBlock = 0;
    if (adpcm) {
        size_t needed = encoding == msAdpcmCode ? 22 : 20;
        if (length < needed)
            return refuse("WAVE file with a format chunk too short for its encoding");
        samplesPerBlock = le16(format + 18);
    }
    if (rate == 0 || rate > uint32_t(INT_MAX))
        return refuse("WAVE file with a sample rate of %lu Hz", (unsigned long)rate);

    do {
        if (!nextChunk(file, offset, magic, length))
            return refuse("WAVE file without a whole data chunk");
        offset += length;
    } while (magic != dataMagic);

    // The decoded length, as SDL computes it in an int and the mixer then
    // multiplies it again.
    int64_t samples = length;
    if (adpcm)
        samples = int64_t(length / blockAlign) * samplesPerBlock * channels * 2;
    Uint16 loaded = bits == 8 ? AUDIO_U8 : AUDIO_S16LSB;
    bool converted = loaded != to.format || int(channels) != to.channels || int(rate) != to.rate;
    Conversion c = converted ? conversion(loaded, int(channels), rate, to) : Conversion{0, 1};
    if (c.filters > maxFilters)
        return refuse("WAVE file with a sample rate of %lu Hz, too far from the mixer's %d Hz",
                      (unsigned long)rate, to.rate);
    if (length > uint32_t(INT_MAX) || samples > INT_MAX || samples * c.growth > INT_MAX)
        return refuse("WAVE file too long to convert");
    return 0;
}

// --- velmora.bmp --------------------------------------------------------------

constexpr uint32_t bmpRgb = 0;
constexpr uint32_t bmpBitfields = 3;

// The widest and highest surface SDL_CreateRGBSurface makes.
constexpr int64_t maxBmpWidth = 16383;
constexpr int64_t maxBmpHeight = 65535;

int64_t alignedRow(int64_t bytes) { return (bytes + 3) & ~int64_t(3); }

int checkBmp(const File &file)
{
    // The file header, the size of the information header and the largest
    // information header SDL reads.
    uint8_t h[54] = {};
    if (!readAt(file, 0, h, 18) || h[0] != 'B' || h[1] != 'M')
        return refuse("Not a BMP file");
    uint32_t offBits = le32(h + 10);
    uint32_t infoSize = le32(h + 14);
    bool os2 = infoSize == 12;
    int64_t headerEnd = os2 ? 26 : 54;
    if (!readAt(file, 18, h + 18, size_t(headerEnd - 18)))
        return refuse("BMP file with a header that runs past the end of the file");
    int64_t width, height;
    uint32_t depth, compression = bmpRgb;
    if (os2) {
        width = le16(h + 18);
        height = le16(h + 20);
        depth = le16(h + 24);
    } else {
        width = int32_t(le32(h + 18));
        height = int32_t(le32(h + 22));
        depth = le16(h + 28);
        compression = le32(h + 30);
    }

    // SDL turns a negative height (rows from the top) into its opposite,
    // which for the lowest int stays negative: SDL goes on with a surface of
    // that height, whose size in bytes wraps round.
    int64_t rows = height < 0 ? -height : height;
    if (width < 1 || width > maxBmpWidth || rows < 1 || rows > maxBmpHeight)
        return refuse("BMP file with a size of %lldx%lld pixels", (long long)width,
                      (long long)height);
    if (depth != 1 && depth != 4 && depth != 8 && depth != 15 && depth != 16 && depth != 24 &&
        depth != 32)
        return refuse("BMP file with %u bits per pixel", unsigned(depth));
    if (compression != bmpRgb && compression != bmpBitfields)
        return refuse("BMP file compressed with method %u", unsigned(compression));
    // The colour masks follow the header where the pixels do not.
    bool masks = (compression == bmpBitfields || offBits != 14 + infoSize) &&
                 (depth == 15 || depth == 16 || depth == 32);
    uint8_t maskBytes[12];
    if (masks && !readAt(file, headerEnd, maskBytes, sizeof maskBytes))
        return refuse("BMP file with a header that runs past the end of the file");

    // SDL reads every row in full but the padding of a 1- or 4-bit one.
    int64_t pixelBytes = depth < 8 ? (width * depth + 7) / 8 : width * ((depth + 7) / 8);
    int64_t last = depth < 8 ? pixelBytes : alignedRow(pixelBytes);
    if (int64_t(offBits) + (rows - 1) * alignedRow(pixelBytes) + last > file.size)
        return refuse("BMP file with pixels that run past the end of the file");
    // SDL sizes a surface's pixels in an int: the loaded one and its copy in
    // the screen's format, at most four bytes a pixel.
    if (rows * alignedRow(width * 4) > INT_MAX)
        return refuse("BMP file too large");
    return 0;
}

int checkSound(const File &file)
{
    AudioTarget to;
    int channels = 0;
    // With no audio device the mixer refuses the sound unread.
    if (Mix_QuerySpec(&to.rate, &to.format, &channels) == 0)
        return 0;
    to.channels = channels;
    return checkWave(file, to);
}

int checkPicture(const File &file) { return checkBmp(file); }

// Opens name as a regular file, without waiting on a FIFO or a device, runs
// check on it and makes it a stream. A file that cannot be opened gives a
// null stream and SDL_RWFromFile's error.
int openResource(const char *name, int (*check)(const File &), SDL_RWops **stream)
{
    *stream = nullptr;
    struct stat status;
    if (stat(name, &status) != 0) {
        SDL_SetError("Couldn't open %s", name);
        return 0;
    }
    if (!S_ISREG(status.st_mode))
        return refuse("%s", kindOf(status.st_mode));
    int fd = open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        SDL_SetError("Couldn't open %s", name);
        return 0;
    }
    // The name may have been given to another file since.
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        return refuse("%s", kindOf(status.st_mode));
    }
    int flags = fcntl(fd, F_GETFL);
    if (flags != -1)
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    File file = {fd, int64_t(status.st_size)};
    if (check != nullptr && check(file) != 0) {
        close(fd);
        return 1;
    }
    FILE *opened = fdopen(fd, "rb");
    if (opened == nullptr) {
        close(fd);
        SDL_SetError("Couldn't open %s", name);
        return 0;
    }
    *stream = SDL_RWFromFP(opened, 1);
    if (*stream == nullptr)
        fclose(opened);
    return 0;
}

} // namespace

int openSound(const char *name, SDL_RWops **stream) { return openResource(name, checkSound, stream); }

int openFont(const char *name, SDL_RWops **stream) { return openResource(name, nullptr, stream); }

int openPicture(const char *name, SDL_RWops **stream) { return openResource(name, checkPicture, stream); }
