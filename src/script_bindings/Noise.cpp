#include "script_bindings/Noise.h"

#include <cmath>

#include "script/NumberText.h"
#include "script_bindings/Random.h"

Noise::Noise(std::uint32_t seed)
{
    Random random(seed);
    for (float& v : grid)
        v = random.NextFloat();
}

float Noise::Sample(float x, float y) const
{
    std::int64_t xi = saturatingToInt64(x);
    std::int64_t yi = saturatingToInt64(y);
    int c0 = static_cast<int>(xi & 31), c1 = static_cast<int>((xi + 1) & 31);
    int r0 = static_cast<int>(yi & 31), r1 = static_cast<int>((yi + 1) & 31);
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
