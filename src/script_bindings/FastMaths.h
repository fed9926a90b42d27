#pragma once
// The fast single-precision square roots that every script-visible length,
// normalisation, angle and distance uses (never the exact square root).
#include <cstdint>
#include <cstring>

// The float whose bits are magic minus half the bits of v (arithmetic shift):
// the first estimate of 1/sqrt(v).
inline float inverseSqrtEstimate(float v, std::uint32_t magic)
{
    std::int32_t i;
    std::memcpy(&i, &v, sizeof(i));
    i >>= 1;
    std::uint32_t bits = magic - static_cast<std::uint32_t>(i);
    float h;
    std::memcpy(&h, &bits, sizeof(h));
    return h;
}

// Square root by the inverse-square-root bit trick with one Newton step.
inline float FastSqrt(float s)
{
    float h = inverseSqrtEstimate(s, 0x5F375A86u);
    return ((((-0.5f * s) * h) * h) + 1.5f) * h * s;
}

inline float InvSqrt(float v)
{
    float h = inverseSqrtEstimate(v, 0x5F3759DFu);
    return (((v * -0.5f) * h) * h + 1.5f) * h;
}
