#include "script_bindings/Noise.h"

#include <cmath>

#include "app/Random.h"

Noise::Noise(std::uint32_t seed)
{
    Random random(seed);
    for (float& v : grid)
        v = random.NextFloat();
}

namespace {

// The grid cell (0..31) of a coordinate: its whole part (toward zero) modulo
// 32, worked out in floating point so that it is exact for every finite float;
// infinities and NaN take cell 0 (their samples are NaN anyway).
int cellOf(float v)
{
    if (!std::isfinite(v))
        return 0;
    const int c = static_cast<int>(std::fmod(std::trunc(v), 32.0f));
    return c < 0 ? c + 32 : c;
}

} // namespace

float Noise::Sample(float x, float y) const
{
    int c0 = cellOf(x), c1 = (c0 + 1) & 31;
    int r0 = cellOf(y), r1 = (r0 + 1) & 31;
    float fx = fmodf(x, 1.0f);
    float fy = fmodf(y, 1.0f);
    auto g = [this](int r, int c) { return grid[r * 32 + c]; };
    float bottom = g(r0, c1) * fx + g(r0, c0) * (1.0f - fx);
    float top = fx * g(r1, c1) + (1.0f - fx) * g(r1, c0);
    return top * fy + bottom * (1.0f - fy);
}

float Noise::Fractal(float x, float y) const
{
    float low = Sample(x * 0.7f, 0.7f * y);
    float mid = Sample(x * 3.0f, 3.0f * y);
    float high = Sample(x * 23.0f, y * 23.0f);
    return high * 0.2f + (0.5f * mid + 0.3f * low);
}

int Noise::Release()
{
    int n = --refCount;
    if (n == 0)
        delete this;
    return n;
}
