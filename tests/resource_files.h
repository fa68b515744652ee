// Small WAVE and BMP files for the resource tests, built field by field, and
// changes of single header fields in the shipped ones.
#pragma once

#include <cstdint>
#include <string>

// Stores value in size little-endian bytes at offset at.
inline std::string withField(std::string bytes, size_t at, uint32_t value, int size = 4)
{
    for (int k = 0; k < size; k++)
        bytes[at + k] = char((value >> (8 * k)) & 0xFF);
    return bytes;
}

inline std::string le(uint32_t value, int size = 4) { return withField(std::string(size, '\0'), 0, value, size); }

struct WaveFields {
    uint32_t encoding = 1; // PCM
    uint32_t channels = 2;
    uint32_t rate = 22050;
    uint32_t bits = 16;
    uint32_t blockAlign = 4;
    std::string extension;        // bytes after the 16 of the format
    std::string data = std::string(64, '\x10');
    int64_t dataLength = -1;      // the data chunk's length field; -1: data's size
};

// A RIFF WAVE file: its format chunk, then its data chunk.
inline std::string waveFile(const WaveFields &f)
{
    std::string format = le(f.encoding, 2) + le(f.channels, 2) + le(f.rate) +
                         le(f.rate * f.blockAlign) + le(f.blockAlign, 2) + le(f.bits, 2) + f.extension;
    uint32_t dataLength = f.dataLength < 0 ? uint32_t(f.data.size()) : uint32_t(f.dataLength);
    std::string body = "WAVEfmt " + le(uint32_t(format.size())) + format + "data" + le(dataLength) + f.data;
    return "RIFF" + le(uint32_t(body.size())) + body;
}

// IMA ADPCM, mono: blocks of a 4-byte header and 32 bytes of samples, 65
// samples each, and two such blocks of data.
inline WaveFields imaAdpcmMono(uint32_t blockAlign)
{
    WaveFields f;
    f.encoding = 0x11;
    f.channels = 1;
    f.bits = 4;
    f.blockAlign = blockAlign;
    f.extension = le(2, 2) + le(65, 2);
    f.data = std::string(72, '\0');
    return f;
}

struct BmpFields {
    int32_t width = 4;
    int32_t height = 4;
    uint32_t depth = 24;
    uint32_t compression = 0;
    int64_t pixelBytes = -1; // -1: every row whole, padded to four bytes
};

// A BMP file with a 40-byte information header, a grey palette for depths
// up to 8 and pixels of a lit pattern.
inline std::string bmpFile(const BmpFields &f)
{
    std::string palette;
    if (f.depth <= 8)
        for (uint32_t c = 0; c < (1u << f.depth); c++)
            palette += std::string(3, char(c * 255 / ((1u << f.depth) - 1))) + '\0';
    int64_t rows = f.height < 0 ? -int64_t(f.height) : f.height;
    int64_t stride = ((int64_t(f.width) * f.depth + 31) / 32) * 4;
    int64_t pixels = f.pixelBytes < 0 ? rows * stride : f.pixelBytes;
    std::string image(size_t(pixels), '\x55');
    uint32_t offset = uint32_t(14 + 40 + palette.size());
    std::string info = le(40) + le(uint32_t(f.width)) + le(uint32_t(f.height)) + le(1, 2) + le(f.depth, 2) +
                       le(f.compression) + le(uint32_t(pixels)) + le(2835) + le(2835) + le(0) + le(0);
    return "BM" + le(uint32_t(offset + image.size())) + le(0) + le(offset) + info + palette + image;
}

// Offsets of header fields in the shipped files: beep.wav's format chunk
// follows its RIFF header, velmora.bmp has a 40-byte information header.
constexpr size_t waveChannelsAt = 22;
constexpr size_t waveRateAt = 24;
constexpr size_t bmpHeightAt = 22;
