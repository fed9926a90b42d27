#pragma once
// The fast single-precision square roots that every script-visible length,
// normalisation, angle and distance uses (never the exact square root).
#include <cstdint>
#include <cstring>

// Square root by the inverse-square-root bit trick with one Newton step.
inline float FastSqrt(float s)
{
    std::int32_t i;
    std::memcpy(&i, &s, sizeof(i));
    i >>= 1;
    std::int32_t bits = static_cast<std::int32_t>(0x5F375A86u - static_cast<std::uint32_t>(i));
    float h;
    std::memcpy(&h, &bits, sizeof(h));
    return ((((-0.5f * s) * h) * h) + 1.5f) * h * s;
}

inline float InvSqrt(float v)
{
    std::int32_t i;
    std::memcpy(&i, &v, sizeof(i));
    i >>= 1;
    std::int32_t bits = static_cast<std::int32_t>(0x5F3759DFu - static_cast<std::uint32_t>(i));
    float h;
    std::memcpy(&h, &bits, sizeof(h));
    return (((v * -0.5f) * h) * h + 1.5f) * h;
}
