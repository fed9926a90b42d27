#pragma once
// The map's world of falling tile debris.
//
// NOTE: a stand-in until the debris physics is built: it keeps the bodies
// that collapsing tiles become (their tile offset, four corner vertices, kind,
// frame and solidity) so that the collapse queue, its limits and its messages
// work; a body does not move and settles (is removed) after a fixed number of
// ticks.
#include <vector>

#include "app/CoreTypes.h"

class CMap;

struct DebrisVertex
{
    Vec2f pos;
    Vec2f oldPos;
};

struct DebrisBody
{
    u32 offset = 0;
    u16 kind = 0;
    u16 frame = 0;
    u16 drawFlags = 0;
    f32 solidity = 0.0f;
    std::vector<DebrisVertex> vertices;
    // Ticks until the stand-in removes the body.
    s32 life = 0;
};

class CLegacyPhysics
{
public:
    static constexpr s32 kStandInLifeTicks = 20;

    CLegacyPhysics(CMap* map, s32 iterations) : map(map), iterations(iterations) {}
    ~CLegacyPhysics() { Clear(); }
    CLegacyPhysics(const CLegacyPhysics&) = delete;
    CLegacyPhysics& operator=(const CLegacyPhysics&) = delete;

    void Update();
    void Clear();
    DebrisBody* AddBody(u32 offset);
    size_t bodyCount() const { return bodies.size(); }
    const std::vector<DebrisBody*>& getBodies() const { return bodies; }
    void SetBounds(f32 w, f32 h)
    {
        boundsW = w;
        boundsH = h;
    }

    CMap* map;
    s32 iterations;
    f32 boundsW = 0.0f;
    f32 boundsH = 0.0f;

private:
    std::vector<DebrisBody*> bodies;
};
