/*
 * The device SDL's fitted present (SDL_fbfit.h of our framebuffer console
 * change, from the patched SDL source) on plain memory, for pictures of few
 * colours on modes of other sizes and depths:
 * - one present of the whole surface gives, in every pixel of the mode, the
 *   area-weighted mean of the source pixels it covers, per channel of the
 *   mode (a 16-bit source widened to 8 bits first), rounded to the nearest:
 *   the reference here integrates the areas itself, in units of
 *   1 / (mode * surface), and shares nothing with the fit's tables;
 * - after changes to the surface, presents of the changed rectangles one
 *   by one (overlapping, adjacent, at the edges, at odd places and widths,
 *   a pixel wide) leave the mode as one present of the whole surface does,
 *   and so do presents of a tiling of the surface in any order;
 * - nothing is written past a row's last pixel in the mode's line length.
 * Built with the device's compiler and run under qemu-mipsel by .ci/device
 * (the include path names the patched source's fbcon folder); prints one
 * line per failing case (the first few) and a closing count.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "SDL_fbfit.h"

static unsigned passed, failed;

static void check(int ok, const char *what, const char *mode)
{
    if (ok) {
        passed++;
    } else if (failed++ < 12) {
        printf("FAIL %s: %s\n", mode, what);
    }
}

/* A case: the surface w x h of src_bpp bits, the mode dw x dh of dst_bpp
   bits (RGB 565, or XRGB 8888 at 32) and its line's extra bytes */
typedef struct Case {
    int w, h, src_bpp, dw, dh, dst_bpp, pad;
} Case;

static const Case cases[] = {
    {400, 240, 16, 400, 240, 16, 0},   /* the mode asked for: 1:1 */
    {400, 240, 16, 400, 240, 32, 0},   /* 1:1, converted */
    {400, 240, 16, 320, 240, 32, 0},   /* the fixed panels */
    {400, 240, 16, 320, 240, 16, 8},
    {400, 240, 16, 640, 480, 32, 0},   /* the larger panels */
    {400, 240, 16, 640, 480, 16, 64},
    {400, 240, 16, 400, 160, 16, 0},   /* rows 3 to 2 */
    {400, 240, 16, 320, 160, 32, 0},
    {400, 240, 32, 320, 240, 32, 4},   /* a 32-bit surface */
    {400, 240, 32, 640, 480, 32, 0},
    {400, 240, 16, 333, 199, 32, 0},   /* sizes of no common measure */
    {400, 240, 16, 160, 120, 32, 0},   /* three source lines a line */
    {400, 240, 16, 480, 272, 16, 0},
    {37, 23, 16, 64, 17, 32, 0},       /* small and odd */
};

static unsigned seed = 12345;
static unsigned random32(void)
{
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
}
static int below(int n) { return (int)(random32() % (unsigned)n); }

/* The few colours of a screen: black, white, greys and a red */
static Uint32 colourOf(int k, int bpp)
{
    static const Uint32 rgb[] = {0x000000, 0xFFFFFF, 0x808080, 0x404040, 0xC8102E, 0x2040FF};
    Uint32 c = rgb[k % 6];
    if (bpp == 32)
        return c;
    return (c >> 19 & 31) << 11 | (c >> 10 & 63) << 5 | (c >> 3 & 31);
}

static Uint32 pixelAt(const Uint8 *row, int x, int bytes)
{
    return bytes == 2 ? ((const Uint16 *)row)[x] : ((const Uint32 *)row)[x];
}

static void setPixel(Uint8 *row, int x, int bytes, Uint32 v)
{
    if (bytes == 2)
        ((Uint16 *)row)[x] = (Uint16)v;
    else
        ((Uint32 *)row)[x] = v;
}

/* Fills the rectangle with colour k, or with single pixels and strokes of
   other colours where k is negative */
static void paint(Uint8 *pixels, const Case *c, int x0, int y0, int x1, int y1, int k)
{
    int bytes = c->src_bpp / 8;
    for (int y = y0; y < y1; y++) {
        for (int x = x0; x < x1; x++) {
            int colour = k >= 0 ? k : (below(7) == 0 ? below(6) : (x / 3 + y / 2) % 2);
            setPixel(pixels + y * c->w * bytes, x, bytes, colourOf(colour, c->src_bpp));
        }
    }
}

/* The source pixel's channel ch (red 0, green 1, blue 2) in the mode's
   depth: 8 bits on a 32-bit mode (a 16-bit channel widened by repeating
   its top bits), the 16-bit channel itself on a 16-bit mode */
static int channel(Uint32 v, int src_bpp, int dst_bpp, int ch)
{
    if (src_bpp == 32)
        return (int)(v >> (16 - 8 * ch) & 255);
    static const int shift[] = {11, 5, 0}, bits[] = {5, 6, 5};
    int c = (int)(v >> shift[ch] & ((1u << bits[ch]) - 1));
    if (dst_bpp == 16)
        return c;
    return (c << (8 - bits[ch]) | c >> (2 * bits[ch] - 8)) & 255;
}

/* The overlap of [a0, a1) and [b0, b1) */
static long overlap(long a0, long a1, long b0, long b1)
{
    long lo = a0 > b0 ? a0 : b0, hi = a1 < b1 ? a1 : b1;
    return hi > lo ? hi - lo : 0;
}

/* The mode's pixel (i, j) by the definition: in units of 1 / (dw * w) of
   a source column, destination column j spans [j * w, (j + 1) * w) and
   source column k [k * dw, (k + 1) * dw); likewise rows */
static Uint32 reference(const Case *c, const Uint8 *pixels, int i, int j)
{
    int bytes = c->src_bpp / 8;
    long area = (long)c->w * c->h;
    long long sum[3] = {0, 0, 0};
    for (int y = (int)((long)i * c->h / c->dh); y < c->h && (long)y * c->dh < (long)(i + 1) * c->h; y++) {
        long wy = overlap((long)i * c->h, (long)(i + 1) * c->h, (long)y * c->dh, (long)(y + 1) * c->dh);
        for (int x = (int)((long)j * c->w / c->dw); x < c->w && (long)x * c->dw < (long)(j + 1) * c->w; x++) {
            long wx = overlap((long)j * c->w, (long)(j + 1) * c->w, (long)x * c->dw, (long)(x + 1) * c->dw);
            Uint32 v = pixelAt(pixels + y * c->w * bytes, x, bytes);
            for (int ch = 0; ch < 3; ch++)
                sum[ch] += (long long)wx * wy * channel(v, c->src_bpp, c->dst_bpp, ch);
        }
    }
    int mean[3];
    for (int ch = 0; ch < 3; ch++)
        mean[ch] = (int)((2 * sum[ch] + area) / (2 * area));
    if (c->dst_bpp == 32)
        return (Uint32)(mean[0] << 16 | mean[1] << 8 | mean[2]);
    return (Uint32)(mean[0] << 11 | mean[1] << 5 | mean[2]);
}

typedef struct Setup {
    FB_Fit fit;
    int pitch, dst_pitch, size;
} Setup;

static int setUp(Setup *s, const Case *c)
{
    Uint32 masks16[3] = {0xF800, 0x07E0, 0x001F}, masks32[3] = {0xFF0000, 0x00FF00, 0x0000FF};
    int offset16[3] = {11, 5, 0}, length16[3] = {5, 6, 5};
    int offset32[3] = {16, 8, 0}, length32[3] = {8, 8, 8};
    s->pitch = c->w * c->src_bpp / 8;
    s->dst_pitch = c->dw * c->dst_bpp / 8 + c->pad;
    s->size = s->dst_pitch * c->dh;
    return FB_FitInit(&s->fit, c->w, c->h, c->src_bpp, c->src_bpp == 16 ? masks16 : masks32,
                      c->dw, c->dh, c->dst_bpp, c->dst_bpp == 16 ? offset16 : offset32,
                      c->dst_bpp == 16 ? length16 : length32);
}

static void present(Setup *s, const Case *c, Uint8 *dst, const Uint8 *src, int x0, int y0, int x1, int y1)
{
    if (x0 < 0) x0 = 0;
    if (y0 < 0) y0 = 0;
    if (x1 > c->w) x1 = c->w;
    if (y1 > c->h) y1 = c->h;
    if (x1 > x0 && y1 > y0)
        FB_FitPresent(&s->fit, dst, s->dst_pitch, src, s->pitch, x0, y0, x1, y1);
}

/* A rectangle of the kinds the program hands over: small and odd, a
   pixel, a row's span, at an edge, or reaching past one */
static void someRect(const Case *c, int r[4])
{
    int kind = below(5);
    int x = below(c->w), y = below(c->h);
    int w = 1 + below(kind == 0 ? 2 : kind == 1 ? c->w : 23), h = 1 + below(kind == 2 ? c->h : 17);
    if (kind == 3) {
        x = below(2) ? 0 : c->w - w;
        y = below(2) ? -3 : c->h - h + 3;
    }
    r[0] = x, r[1] = y, r[2] = x + w, r[3] = y + h;
}

static void runCase(const Case *c)
{
    char mode[96];
    snprintf(mode, sizeof mode, "%dx%dx%d on %dx%dx%d", c->w, c->h, c->src_bpp, c->dw, c->dh, c->dst_bpp);
    Setup s;
    if (setUp(&s, c) != 0) {
        check(0, "no memory for the fit", mode);
        return;
    }
    int db = c->dst_bpp / 8;
    Uint8 *src = calloc((size_t)s.pitch, (size_t)c->h);
    Uint8 *whole = malloc((size_t)s.size), *pieces = malloc((size_t)s.size);
    /* A picture: blocks of colour, a field of strokes, single pixels */
    paint(src, c, 0, 0, c->w, c->h, 0);
    paint(src, c, c->w / 10, c->h / 6, c->w * 7 / 10, c->h * 5 / 6, -1);
    for (int k = 0; k < 40; k++) {
        int r[4];
        someRect(c, r);
        paint(src, c, r[0] < 0 ? 0 : r[0], r[1] < 0 ? 0 : r[1], r[2] > c->w ? c->w : r[2],
              r[3] > c->h ? c->h : r[3], below(6));
    }

    memset(whole, 0xA5, (size_t)s.size);
    present(&s, c, whole, src, 0, 0, c->w, c->h);
    long wrong = 0, padding = 0;
    for (int i = 0; i < c->dh; i++) {
        for (int j = 0; j < c->dw; j++)
            wrong += pixelAt(whole + i * s.dst_pitch, j, db) != reference(c, src, i, j);
        for (int b = c->dw * db; b < s.dst_pitch; b++)
            padding += whole[i * s.dst_pitch + b] != 0xA5;
    }
    char what[160];
    snprintf(what, sizeof what, "%ld pixels of the whole present differ from the area-weighted mean", wrong);
    check(wrong == 0, what, mode);
    snprintf(what, sizeof what, "%ld bytes written past the rows' last pixels", padding);
    check(padding == 0, what, mode);

    /* A tiling of the surface into pieces of odd sizes, presented in
       a scrambled order, over a mode holding anything */
    for (int round = 0; round < 3; round++) {
        int cols[64], rows[64], nc = 0, nr = 0;
        for (int x = 0; x < c->w; x += 1 + below(round == 0 ? 3 : 41))
            cols[nc++ < 63 ? nc - 1 : 62] = x;
        for (int y = 0; y < c->h; y += 1 + below(round == 0 ? 2 : 37))
            rows[nr++ < 63 ? nr - 1 : 62] = y;
        if (nc > 63) nc = 63;
        if (nr > 63) nr = 63;
        cols[nc] = c->w;
        rows[nr] = c->h;
        for (size_t b = 0; b < (size_t)s.size; b++)
            pieces[b] = (Uint8)random32();
        for (int b = 0; b < c->dh; b++)
            memcpy(pieces + b * s.dst_pitch + c->dw * db, whole + b * s.dst_pitch + c->dw * db,
                   (size_t)(s.dst_pitch - c->dw * db));
        int start = below(nc * nr);
        for (int k = 0; k < nc * nr; k++) {
            int t = (start + k * 7) % (nc * nr);
            int cx = t % nc, ry = t / nc;
            if (nc * nr % 7 == 0)
                cx = k % nc, ry = k / nc;
            present(&s, c, pieces, src, cols[cx], rows[ry], cols[cx + 1], rows[ry + 1]);
        }
        snprintf(what, sizeof what, "a tiling of %d x %d pieces leaves another mode than one whole present",
                 nc, nr);
        check(memcmp(pieces, whole, (size_t)s.size) == 0, what, mode);
    }

    /* Changes, each presented as the list of its rectangles, piece by
       piece: the mode is as one whole present of the changed surface */
    memcpy(pieces, whole, (size_t)s.size);
    long rounds_off = 0;
    for (int round = 0; round < 25; round++) {
        int count = 1 + below(6), r[6][4];
        for (int k = 0; k < count; k++) {
            someRect(c, r[k]);
            if (k > 0 && below(3) == 0) {
                /* adjacent to or overlapping the one before */
                int w = r[k - 1][2] - r[k - 1][0];
                r[k][0] = r[k - 1][0] + (below(2) ? w : w / 2);
                r[k][1] = r[k - 1][1];
                r[k][2] = r[k][0] + 1 + below(9);
                r[k][3] = r[k - 1][3];
            }
            paint(src, c, r[k][0] < 0 ? 0 : r[k][0], r[k][1] < 0 ? 0 : r[k][1],
                  r[k][2] > c->w ? c->w : r[k][2], r[k][3] > c->h ? c->h : r[k][3],
                  below(3) ? below(6) : -1);
        }
        for (int k = 0; k < count; k++)
            present(&s, c, pieces, src, r[k][0], r[k][1], r[k][2], r[k][3]);
        present(&s, c, whole, src, 0, 0, c->w, c->h);
        rounds_off += memcmp(pieces, whole, (size_t)s.size) != 0;
    }
    snprintf(what, sizeof what, "in %ld of 25 rounds of changes the rectangles' presents leave another mode "
             "than one whole present", rounds_off);
    check(rounds_off == 0, what, mode);
    free(src);
    free(whole);
    free(pieces);
    FB_FitFree(&s.fit);
}

int main(void)
{
    /* The rule's own weights, as the fit's tables have them */
    FB_FitAxis axis;
    static const Uint16 fifths[] = {4, 1, 3, 2, 2, 3, 1, 4}, thirds[] = {2, 1, 1, 2};
    if (FB_FitAxisInit(&axis, 400, 320) == 0) {
        check(axis.total == 5 && axis.taps == 2 && !memcmp(axis.weights, fifths, sizeof fifths) &&
                  axis.first[4] == 5,
              "400 to 320 columns are not weighed 4:1, 3:2, 2:3, 1:4 of five", "axis");
        FB_FitAxisFree(&axis);
    }
    if (FB_FitAxisInit(&axis, 240, 160) == 0) {
        check(axis.total == 3 && axis.taps == 2 && !memcmp(axis.weights, thirds, sizeof thirds),
              "240 to 160 rows are not weighed 2:1, 1:2 of three", "axis");
        FB_FitAxisFree(&axis);
    }
    for (size_t k = 0; k < sizeof cases / sizeof cases[0]; k++)
        runCase(&cases[k]);
    printf("%u checks passed, %u failed\n", passed, failed);
    return failed != 0;
}
