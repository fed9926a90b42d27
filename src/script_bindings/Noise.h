#pragma once
// Seeded two-dimensional value noise: a 32 x 32 grid of values in [0, 1)
// drawn from Random, sampled bilinearly with wrapping every 32 units.
#include <cstdint>

class Noise
{
public:
    explicit Noise(std::uint32_t seed = 0);
    float Sample(float x, float y) const;
    float Fractal(float x, float y) const;
    float gridValue(int index) const { return grid[index]; }

    void AddRef() { ++refCount; }
    int Release();

private:
    float grid[1024];
    int refCount = 1;
};
