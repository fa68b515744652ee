// Internal to the screen: storing and filling 16-bit pixels, and the one
// lock that direct reads and stores take.
#pragma once

#include <SDL.h>
#include <cstdint>
#include <cstring>

// Whether pixels of target may be read or stored directly: `bytes` bytes
// each (16 bits unless said), and the surface locked where SDL needs a lock
// for its pixels (a surface that needs none is not locked: a line of text
// costs the two calls otherwise). After a yes the caller ends with
// unlockPixels.
inline bool lockPixels(SDL_Surface *target, int bytes = 2)
{
    return target->format->BytesPerPixel == bytes && (!SDL_MUSTLOCK(target) || SDL_LockSurface(target) == 0);
}

inline void unlockPixels(SDL_Surface *target)
{
    if (SDL_MUSTLOCK(target))
        SDL_UnlockSurface(target);
}

// The index of the lowest set bit of bits, which must not be 0.
inline int lowestBit(uint32_t bits)
{
#ifdef __GNUC__
    return __builtin_ctz(bits);
#else
    int k = 0;
    for (; (bits & 1) == 0; bits >>= 1)
        k++;
    return k;
#endif
}

// The index of the highest set bit of bits, which must not be 0.
inline int highestBit(uint32_t bits)
{
#ifdef __GNUC__
    return 31 - __builtin_clz(bits);
#else
    int k = 31;
    for (; (bits >> k & 1) == 0; k--) {
    }
    return k;
#endif
}

inline int lowestBit(uint64_t bits)
{
    const uint32_t low = uint32_t(bits);
    return low != 0 ? lowestBit(low) : 32 + lowestBit(uint32_t(bits >> 32));
}

// Takes the lowest run of set bits out of bits: its first bit and the one
// past its last. False when no bit is set.
template <typename Bits>
inline bool takeRun(Bits &bits, int &first, int &end)
{
    constexpr int width = int(sizeof(Bits)) * 8;
    if (bits == 0)
        return false;
    first = lowestBit(bits);
    const Bits above = Bits(~(bits | ((Bits(1) << first) - 1)));
    end = above == 0 ? width : lowestBit(above);
    bits = end == width ? Bits(0) : Bits(bits & ~((Bits(1) << end) - 1));
    return true;
}

// The bytes of pixel (x, y) of a 16-bit surface.
inline Uint8 *pixelAddress(SDL_Surface *target, int x, int y)
{
    return static_cast<Uint8 *>(target->pixels) + y * target->pitch + x * 2;
}

// Fills *area (the clip rectangle when area is null) with one mapped colour,
// clipped to the target's clip rectangle and left clipped in *area, exactly
// as SDL_FillRect fills it. On a 16-bit surface the pixels are stored here;
// other depths, and a surface that cannot be locked, go to SDL_FillRect.
void fillArea(SDL_Surface *target, SDL_Rect *area, Uint32 colour);

// Two pixels of one colour as one 32-bit word; made from the two 16-bit
// halves, so it is right in either byte order.
inline Uint32 pixelPair(Uint16 colour)
{
    const Uint16 two[2] = {colour, colour};
    Uint32 pair;
    memcpy(&pair, two, sizeof pair);
    return pair;
}

// Stores count pixels of one colour from at: one pixel to reach a 32-bit
// boundary if needed, then pairs, then the odd last one.
inline void storePixels(Uint8 *at, int count, Uint16 colour, Uint32 pair)
{
    if (count <= 0)
        return;
    const uintptr_t address = reinterpret_cast<uintptr_t>(at);
    if ((address & 1) != 0) {
        // Pixels off even addresses (a caller's own memory): one at a time.
        for (; count > 0; count--, at += 2)
            memcpy(at, &colour, 2);
        return;
    }
    if ((address & 2) != 0) {
        memcpy(at, &colour, 2);
        at += 2;
        count--;
    }
#ifdef __GNUC__
    at = static_cast<Uint8 *>(__builtin_assume_aligned(at, 4));
#endif
    // Sixteen words a round, then four: a round costs little more than its
    // stores.
    const size_t words = size_t(count / 2);
    Uint8 *const rounds = at + words / 16 * 64, *const fours = at + words / 4 * 16, *const end = at + words * 4;
    for (; at != rounds; at += 64)
        for (int k = 0; k < 16; k++)
            memcpy(at + 4 * k, &pair, 4);
    for (; at != fours; at += 16)
        for (int k = 0; k < 4; k++)
            memcpy(at + 4 * k, &pair, 4);
    for (; at != end; at += 4)
        memcpy(at, &pair, 4);
    if ((count & 1) != 0)
        memcpy(at, &colour, 2);
}

// Stores count pixels of one colour from at. Display cells and the runs of
// a glyph are mostly a few pixels wide, where a loop, with the set-up a
// compiler gives it, costs more than the stores themselves.
inline void storePixelRow(Uint16 *at, int count, Uint16 colour)
{
    switch (count) {
    case 8:
        at[7] = colour;
        [[fallthrough]];
    case 7:
        at[6] = colour;
        [[fallthrough]];
    case 6:
        at[5] = colour;
        [[fallthrough]];
    case 5:
        at[4] = colour;
        [[fallthrough]];
    case 4:
        at[3] = colour;
        [[fallthrough]];
    case 3:
        at[2] = colour;
        [[fallthrough]];
    case 2:
        at[1] = colour;
        [[fallthrough]];
    case 1:
        at[0] = colour;
        [[fallthrough]];
    case 0:
        return;
    default:
        if (count > 0)
            storePixels(reinterpret_cast<Uint8 *>(at), count, colour, pixelPair(colour));
    }
}
