// make-assets: writes the two resource files velmora makes itself.
//
//   make-assets <beep.wav> <velmora.bmp>
//
//   beep.wav     a soft 0.15 s beep: an 880 Hz sine with a little of its
//                octave, a 6 ms attack and an exponential decay; 16-bit PCM,
//                22050 Hz, stereo (the format velmora opens the mixer with).
//   velmora.bmp  the 400x240 menu background: a dark blue-to-violet vertical
//                gradient with a faint dot grid, a thin rule and the word
//                "velmora" drawn with a hand-made pixel font in the lower
//                right corner. The menu text region, (6, 20) to (390, 185),
//                stays dark and low in contrast so white text reads well.
//
// Both files are written byte by byte in little-endian order, whatever the
// host's byte order, and the output depends on nothing but this source.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

void put16(Bytes &b, unsigned v)
{
    b.push_back(uint8_t(v & 0xFF));
    b.push_back(uint8_t((v >> 8) & 0xFF));
}

void put32(Bytes &b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t((v >> (8 * i)) & 0xFF));
}

void putTag(Bytes &b, const char *tag)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(tag[i]));
}

bool writeFile(const std::string &path, const Bytes &bytes)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "make-assets: cannot write %s\n", path.c_str());
        return false;
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = (std::fclose(f) == 0) && ok;
    if (!ok)
        std::fprintf(stderr, "make-assets: error writing %s\n", path.c_str());
    return ok;
}

// ---------------------------------------------------------------- the beep

Bytes makeBeep()
{
    const int rate = 22050;
    const int channels = 2;
    const double seconds = 0.15;
    const int frames = int(rate * seconds + 0.5);
    const double pi = 3.14159265358979323846;

    Bytes samples;
    for (int n = 0; n < frames; ++n) {
        double t = double(n) / rate;
        // Envelope: a 6 ms raised-cosine attack, then an exponential decay
        // that is faded to exactly zero over the last 10 ms (no click).
        double attack = 0.006;
        double env = t < attack ? 0.5 - 0.5 * std::cos(pi * t / attack) : std::exp(-(t - attack) * 18.0);
        double tail = seconds - t;
        if (tail < 0.010)
            env *= tail / 0.010;
        double wave = std::sin(2 * pi * 880.0 * t) + 0.25 * std::sin(2 * pi * 1760.0 * t);
        double value = 0.42 * env * wave / 1.25;
        long s = std::lround(value * 32767.0);
        if (s > 32767) s = 32767;
        if (s < -32768) s = -32768;
        uint16_t word = uint16_t(int16_t(s));
        for (int c = 0; c < channels; ++c)
            put16(samples, word);
    }

    Bytes wav;
    putTag(wav, "RIFF");
    put32(wav, uint32_t(36 + samples.size()));
    putTag(wav, "WAVE");
    putTag(wav, "fmt ");
    put32(wav, 16);                          // size of the fmt chunk
    put16(wav, 1);                           // PCM
    put16(wav, channels);
    put32(wav, rate);
    put32(wav, uint32_t(rate * channels * 2)); // bytes per second
    put16(wav, channels * 2);                // bytes per frame
    put16(wav, 16);                          // bits per sample
    putTag(wav, "data");
    put32(wav, uint32_t(samples.size()));
    wav.insert(wav.end(), samples.begin(), samples.end());
    return wav;
}

// ---------------------------------------------------------- the background

const int W = 400, H = 240;

struct Rgb {
    double r, g, b;
};

// A 5x7 pixel font for the letters of the logo, one string per row.
struct Glyph {
    char c;
    const char *rows[7];
};
const Glyph glyphs[] = {
    {'v', {".....", ".....", "#...#", "#...#", "#...#", ".#.#.", "..#.."}},
    {'e', {".....", ".....", ".###.", "#...#", "#####", "#....", ".####"}},
    {'l', {".##..", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'m', {".....", ".....", "##.#.", "#.#.#", "#.#.#", "#.#.#", "#.#.#"}},
    {'o', {".....", ".....", ".###.", "#...#", "#...#", "#...#", ".###."}},
    {'r', {".....", ".....", "#.##.", "##..#", "#....", "#....", "#...."}},
    {'a', {".....", ".....", ".###.", "....#", ".####", "#...#", ".####"}},
};

const Glyph *glyphFor(char c)
{
    for (const Glyph &g : glyphs)
        if (g.c == c)
            return &g;
    return nullptr;
}

Rgb mix(Rgb a, Rgb b, double t)
{
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

Bytes makeBackground()
{
    std::vector<Rgb> img(size_t(W) * H);
    auto at = [&](int x, int y) -> Rgb & { return img[size_t(y) * W + x]; };

    // A vertical gradient from deep navy to dark violet, a touch lighter
    // toward the right, with a faint dot grid every 8 pixels.
    const Rgb top = {10, 12, 38}, bottom = {40, 16, 64};
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            double t = double(y) / (H - 1);
            Rgb c = mix(top, bottom, t * t * (3 - 2 * t));
            double side = double(x) / (W - 1);
            c.r += 6 * side;
            c.b += 8 * side;
            if (x % 8 == 4 && y % 8 == 4) {
                c.r += 10;
                c.g += 10;
                c.b += 18;
            }
            at(x, y) = c;
        }
    }

    // A thin glowing rule above the footer, fading out toward the left.
    for (int x = 0; x < W; ++x) {
        double fade = double(x) / (W - 1);
        fade = fade * fade;
        for (int dy = -1; dy <= 1; ++dy) {
            double k = dy == 0 ? 1.0 : 0.35;
            Rgb &c = at(x, 196 + dy);
            c = mix(c, Rgb{150, 110, 230}, 0.75 * k * fade);
        }
    }

    // The logo: "velmora" in the pixel font, each font pixel a 3x3 block,
    // with a soft shadow, right-aligned in the footer.
    const char *word = "velmora";
    const int scale = 3, advance = 6 * scale;
    int len = 0;
    while (word[len])
        ++len;
    const int wordWidth = len * advance - scale;
    const int x0 = W - 10 - wordWidth, y0 = 208;
    for (int pass = 0; pass < 2; ++pass) { // 0: shadow, 1: letters
        int off = pass == 0 ? 2 : 0;
        for (int i = 0; i < len; ++i) {
            const Glyph *g = glyphFor(word[i]);
            for (int row = 0; row < 7; ++row) {
                for (int col = 0; col < 5; ++col) {
                    if (g->rows[row][col] != '#')
                        continue;
                    for (int sy = 0; sy < scale; ++sy) {
                        for (int sx = 0; sx < scale; ++sx) {
                            int x = x0 + i * advance + col * scale + sx + off;
                            int y = y0 + row * scale + sy + off;
                            if (x < 0 || x >= W || y < 0 || y >= H)
                                continue;
                            Rgb &c = at(x, y);
                            if (pass == 0) {
                                c = mix(c, Rgb{4, 2, 12}, 0.7);
                            } else {
                                // Letters shade from lavender to pale cyan downward.
                                double t = double(row * scale + sy) / (7 * scale - 1);
                                c = mix(Rgb{200, 160, 255}, Rgb{140, 220, 255}, t);
                            }
                        }
                    }
                }
            }
        }
    }

    // 24-bit uncompressed BMP: rows bottom-up, BGR, each row padded to 4 bytes.
    const int rowBytes = (W * 3 + 3) & ~3;
    const uint32_t pixelBytes = uint32_t(rowBytes) * H;
    Bytes bmp;
    bmp.push_back('B');
    bmp.push_back('M');
    put32(bmp, 14 + 40 + pixelBytes); // file size
    put32(bmp, 0);                    // reserved
    put32(bmp, 14 + 40);              // offset of the pixels
    put32(bmp, 40);                   // BITMAPINFOHEADER
    put32(bmp, W);
    put32(bmp, H);                    // positive: bottom-up
    put16(bmp, 1);                    // planes
    put16(bmp, 24);                   // bits per pixel
    put32(bmp, 0);                    // BI_RGB, no compression
    put32(bmp, pixelBytes);
    put32(bmp, 2835);                 // 72 dpi
    put32(bmp, 2835);
    put32(bmp, 0);                    // colours used
    put32(bmp, 0);                    // important colours
    auto channel = [](double v) {
        long n = std::lround(v);
        return uint8_t(n < 0 ? 0 : n > 255 ? 255 : n);
    };
    for (int y = H - 1; y >= 0; --y) {
        for (int x = 0; x < W; ++x) {
            const Rgb &c = at(x, y);
            bmp.push_back(channel(c.b));
            bmp.push_back(channel(c.g));
            bmp.push_back(channel(c.r));
        }
        for (int p = W * 3; p < rowBytes; ++p)
            bmp.push_back(0);
    }
    return bmp;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: make-assets <beep.wav> <velmora.bmp>\n");
        return 2;
    }
    bool ok = writeFile(argv[1], makeBeep());
    ok = writeFile(argv[2], makeBackground()) && ok;
    return ok ? 0 : 1;
}
