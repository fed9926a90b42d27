#pragma once
// Float-to-integer truncation toward zero that saturates at the ends of the
// 32-bit range (NaN gives 0), for world positions that scripts and peers hand in.
#include <bit>
#include <cstdint>

#include "app/CoreTypes.h"

inline s32 truncToInt(f32 v)
{
    if (!(v == v))
        return 0;
    if (v >= 2147483520.0f)
        return INT32_MAX;
    if (v <= -2147483648.0f)
        return INT32_MIN;
    return static_cast<s32>(v);
}

// a / divisor (divisor > 0), rounded toward zero as the division rounds: a
// shift when the divisor is a power of two (the tile size nearly always is),
// as 64-bit division takes tens of cycles.
inline s64 divideTowardZero(s64 a, s64 divisor)
{
    if (divisor <= 0 || (divisor & (divisor - 1)) != 0)
        return a / divisor;
    return (a + ((a >> 63) & (divisor - 1))) >> std::countr_zero(u64(divisor));
}
