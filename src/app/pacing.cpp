// Instruction pacing: one instruction cycle per paced tick of a clock in
// units of 60 ms, derived from the millisecond counter.
#include <cstdint>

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

} // namespace

void watchTicks() { extendedTicks(); }

double clockValue()
{
    int64_t t = extendedTicks();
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

void pacingStep()
{
    double now = clockValue();
    if (!(now - lastTick > tickThreshold))
        return;
    lastTick = now;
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
