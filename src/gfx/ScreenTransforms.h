#pragma once
// Conversions between world pixels and screen pixels go through float
// arithmetic that scripts and the camera feed; a NaN or a value beyond the
// 32-bit range must not reach a plain float-to-int conversion (undefined).
#include "app/CoreTypes.h"

// Truncates toward zero, saturating at the 32-bit range; NaN gives 0.
inline s32 toScreenInt(f32 v)
{
    if (!(v == v))
        return 0;
    if (v >= 2147483648.0f)
        return 2147483647;
    if (v < -2147483648.0f)
        return -2147483647 - 1;
    return s32(v);
}
