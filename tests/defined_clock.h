// The pacing clock as defined, in floating point: single precision up to the
// end of the 32-bit product, double precision past it. The value the pacing
// works with must be this one to the bit, however it is computed.
#pragma once

#include <cstdint>

inline double definedClock(int64_t t)
{
    if (t <= 2147483) {
        int32_t n = int32_t(t) * 1000;
        int32_t q = n / 60;
        return double(float(q) * 0.001f);
    }
    int64_t q = t * 1000 / 60;
    return double(q) * 0.001;
}
