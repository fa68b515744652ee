// Instruction pacing: one instruction cycle per paced tick of a clock in
// units of 60 ms, derived from the millisecond counter.
#include <cstdint>
#include <cstring>

#include "app/app.h"
#include "machine/machine.h"
#include "screen/screen.h"

double lastTick = 0.0;
Uint32 (*ticksSource)() = SDL_GetTicks;

namespace {

// The largest count whose product with 1000 fits in 32 bits.
constexpr int64_t lastExactMs = 2147483;

// 1/60 of a clock unit in single precision: a tick needs more than this.
const double tickThreshold = double(1.0f / 60.0f);

// The millisecond count carried on past the 2^32 wrap of the 32-bit counter
// (after about 49.7 days). A counter that drops by half its range or more
// has wrapped, which holds while it is read at least once every 24.8 days:
// the main loop reads it in every iteration, in the menu too. A newly
// handed-in source starts unwrapped.
int64_t extendedTicks()
{
    static Uint32 (*source)() = nullptr;
    static Uint32 lastRaw = 0;
    static int64_t wraps = 0;
    if (source != ticksSource) {
        source = ticksSource;
        lastRaw = 0;
        wraps = 0;
    }
    Uint32 raw = ticksSource();
    if (raw < lastRaw && lastRaw - raw >= 0x80000000u)
        wraps++;
    lastRaw = raw;
    return wraps * (int64_t(1) << 32) + raw;
}

// The clock in floating point, as defined: single precision up to
// lastExactMs, double precision past it.
double floatClockAt(int64_t t)
{
    if (t <= lastExactMs) {
        int32_t n = int32_t(t) * 1000;
        int32_t q = n / 60;
        return double(float(q) * 0.001f);
    }
    // Past the 32-bit product the clock is computed wide and held in double
    // precision, so it keeps growing at the same rate for any run length.
    int64_t q = t * 1000 / 60;
    return double(q) * 0.001;
}

// The same clock in integer arithmetic, for every count the 32-bit counter
// can give before its first wrap. Handhelds without an FPU trap on every
// floating-point instruction, and the clock is read in every iteration, so
// the pacing step compares clock values without any. Each such value is a
// float or a double below 2^27 whose last bit is worth at least 2^-37, so it
// is held exactly as a count of 2^-37 units; the rounding of the float and
// double products is done here as the FPU does it, to nearest, ties to even.
constexpr int unitShift = 37;
constexpr int64_t integerClockEnd = int64_t(1) << 32;

// Significant bits of 0.001f (0x3A83126F) and of 0.001 (0x3F50624DD2F1A9FC),
// and the power of two each is scaled by.
constexpr uint64_t milliFloatBits = 0x83126F;
constexpr int milliFloatExponent = -33;
constexpr uint64_t milliDoubleBits = 0x10624DD2F1A9FCull;
constexpr int milliDoubleExponent = -62;

// A 128-bit unsigned number in two halves.
struct Wide {
    uint64_t high, low;
};

Wide multiply(uint64_t a, uint64_t b)
{
    uint64_t a0 = a & 0xFFFFFFFFu, a1 = a >> 32, b0 = b & 0xFFFFFFFFu, b1 = b >> 32;
    uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    uint64_t middle = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
    return {p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32), (middle << 32) | (p00 & 0xFFFFFFFFu)};
}

int bitLength(uint64_t v) { return v == 0 ? 0 : 64 - __builtin_clzll(v); }
int bitLength(Wide w) { return w.high != 0 ? 64 + bitLength(w.high) : bitLength(w.low); }

// w shifted right by 1 to 127 places, rounded to nearest, ties to even.
uint64_t shiftRounded(Wide w, int shift)
{
    // The kept part, the first dropped bit and whether any later one is set.
    uint64_t kept, half, rest;
    if (shift < 64) {
        kept = (w.low >> shift) | (w.high << (64 - shift));
        half = (w.low >> (shift - 1)) & 1;
        rest = w.low & ((uint64_t(1) << (shift - 1)) - 1);
    } else {
        kept = shift == 64 ? w.high : w.high >> (shift - 64);
        half = shift == 64 ? w.low >> 63 : (w.high >> (shift - 65)) & 1;
        rest = shift == 64 ? w.low << 1
                           : (w.high & ((uint64_t(1) << (shift - 65)) - 1)) | w.low;
    }
    if (half != 0 && (rest != 0 || (kept & 1) != 0))
        kept++;
    return kept;
}

// A binary number: significand times 2 to the power of exponent.
struct Binary {
    uint64_t significand;
    int exponent;
};

// value rounded to `bits` significant bits.
Binary rounded(Wide value, int exponent, int bits)
{
    int drop = bitLength(value) - bits;
    if (drop <= 0)
        return {value.low, exponent};
    uint64_t significand = shiftRounded(value, drop);
    if (significand >> bits != 0) // rounded up to the next power of two
        return {significand >> 1, exponent + drop + 1};
    return {significand, exponent + drop};
}

uint64_t unitsOf(Binary b)
{
    if (b.significand == 0)
        return 0;
    int shift = b.exponent + unitShift;
    return shift >= 0 ? b.significand << shift : b.significand >> -shift;
}

// The clock value at count t, 0 <= t < integerClockEnd, in 2^-37 units.
uint64_t clockUnitsAt(int64_t t)
{
    if (t <= lastExactMs) {
        uint64_t q = uint64_t((t * 1000) / 60);
        Binary asFloat = rounded({0, q}, 0, 24);
        return unitsOf(rounded(multiply(asFloat.significand, milliFloatBits),
                               asFloat.exponent + milliFloatExponent, 24));
    }
    uint64_t q = uint64_t(t * 1000 / 60); // below 2^37: exact as a double
    return unitsOf(rounded(multiply(q, milliDoubleBits), milliDoubleExponent, 53));
}

// The bits of the double that holds a count of units. The double itself is
// only ever stored through memory, so that no floating-point register is
// touched.
uint64_t bitsOfUnits(uint64_t units)
{
    if (units == 0)
        return 0;
    int length = bitLength(units);
    uint64_t significand = length > 53 ? units >> (length - 53) : units << (53 - length);
    return uint64_t(length - 1 - unitShift + 1023) << 52 | (significand & ((uint64_t(1) << 52) - 1));
}

// The count of units a double holds, when it holds a whole number of them
// below 2^64 and is not negative.
bool unitsOfDouble(const double &d, uint64_t &units)
{
    uint64_t bits;
    memcpy(&bits, &d, sizeof bits);
    if (bits == 0) {
        units = 0;
        return true;
    }
    int biased = int(bits >> 52);
    if (biased == 0 || biased >= 0x7FF) // negative, subnormal, infinite, NaN
        return false;
    uint64_t significand = (bits & ((uint64_t(1) << 52) - 1)) | uint64_t(1) << 52;
    int shift = biased - 1023 - 52 + unitShift;
    if (shift >= 0) {
        if (shift > 11)
            return false;
        units = significand << shift;
        return true;
    }
    if (shift <= -53 || (significand & ((uint64_t(1) << -shift) - 1)) != 0)
        return false;
    units = significand >> -shift;
    return true;
}

uint64_t unitsOfThreshold()
{
    uint64_t units = 0;
    unitsOfDouble(tickThreshold, units);
    return units;
}
const uint64_t thresholdUnits = unitsOfThreshold();

} // namespace

void watchTicks() { extendedTicks(); }

double clockAt(int64_t t)
{
    if (t < 0 || t >= integerClockEnd)
        return floatClockAt(t);
    uint64_t bits = bitsOfUnits(clockUnitsAt(t));
    double d;
    memcpy(&d, &bits, sizeof d);
    return d;
}

double clockValue() { return clockAt(extendedTicks()); }

void pacingStep()
{
    int64_t t = extendedTicks();
    uint64_t last;
    if (t >= 0 && t < integerClockEnd && unitsOfDouble(lastTick, last)) {
        // Both values are exact in units, and so is their difference in
        // double precision wherever it is near the threshold, so comparing
        // units decides as the double comparison does.
        uint64_t now = clockUnitsAt(t);
        if (!(now > last && now - last > thresholdUnits))
            return;
        uint64_t bits = bitsOfUnits(now);
        memcpy(&lastTick, &bits, sizeof lastTick);
    } else {
        double now = floatClockAt(t);
        if (!(now - lastTick > tickThreshold))
            return;
        lastTick = now;
    }
    if (paused == 0 || stepReq == 1) {
        stepMachine();
        if (stepReq == 1)
            stepReq = 0;
    }
    if (debugOn != 0)
        drawDebugger();
    else
        clearDebugger();
}
