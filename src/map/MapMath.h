#pragma once
// Float-to-integer truncation toward zero that saturates at the ends of the
// 32-bit range (NaN gives 0), for world positions that scripts and peers hand in.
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
