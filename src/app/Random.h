#pragma once
// The seeded xorshift128 generator (shifts 11, 8, 19) of scripts, the noise
// grid and engine code. The same seed always gives the same sequence. Its
// script type is registered by script_bindings/RandomBindings.cpp.
#include <cstdint>

class Random
{
public:
    explicit Random(std::uint32_t seed = 0) { Reset(seed); }
    Random(const Random& other) : x(other.x), y(other.y), z(other.z), w(other.w), seed(other.seed) {}
    Random& operator=(const Random&) = delete;

    void Reset(std::uint32_t s);
    std::uint32_t Next();
    // (v >> 9) / 2^23 of the next output: one of 2^23 values in [0, 1).
    float NextFloat();
    // In [0, range); 0 for range 0 (a step is taken all the same).
    std::uint32_t NextRanged(std::uint32_t range);
    std::uint32_t getSeed() const { return seed; }

    void AddRef() { ++refCount; }
    int Release();

    std::uint32_t x = 0, y = 0, z = 0, w = 0;

private:
    std::uint32_t seed = 0;
    int refCount = 1;
};

// The process-wide generator of engine code outside scripts.
Random& engineRandom();
