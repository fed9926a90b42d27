/*
 * Spreads one seed over four state words and steps them as a xorshift generator; the float and
 * ranged draws each take exactly one step, so the order of calls decides the values.
 */
#include "app/Random.h"

#include <cstring>

namespace {
std::uint32_t mix(std::uint32_t v, std::uint32_t prev)
{
    std::uint32_t t = v ^ (v << 11);
    return prev ^ (prev >> 19) ^ t ^ (t >> 8);
}
} // namespace

void Random::Reset(std::uint32_t s)
{
    seed = s;
    x = (s * 6221u) ^ (s * 0x036B2000u);
    std::uint32_t a = ((s >> 3) * 11213u) ^ (40209u - 4021u * s);
    std::uint32_t b = 7151u * s + 301679u;
    std::uint32_t c = 5483u * s + 164460355u;
    y = mix(a, x);
    z = mix(b, y);
    w = mix(c, z);
}

std::uint32_t Random::Next()
{
    std::uint32_t t = x ^ (x << 11);
    x = y;
    y = z;
    z = w;
    w = w ^ (w >> 19) ^ t ^ (t >> 8);
    return w;
}

float Random::NextFloat()
{
    // The top 23 bits become the mantissa of a float in [1, 2): an output of 0x80000000 gives 1.5,
    // and so 0.5 after the subtraction.
    std::uint32_t bits = 0x3F800000u | (Next() >> 9);
    float f;
    std::memcpy(&f, &bits, sizeof(f));
    return f - 1.0f;
}

std::uint32_t Random::NextRanged(std::uint32_t range)
{
    float f = NextFloat();
    // At most range * (1 - 2^-23), but the float product of a range near
    // 2^32 can round up to 2^32: it gives the largest value then.
    const double scaled = static_cast<float>(range) * f;
    if (scaled >= 4294967296.0)
        return 0xFFFFFFFFu;
    return static_cast<std::uint32_t>(scaled);
}

int Random::Release()
{
    // The count is copied because the member is gone after the delete.
    int n = --refCount;
    if (n == 0)
        delete this;
    return n;
}

Random& engineRandom()
{
    static Random generator;
    return generator;
}
