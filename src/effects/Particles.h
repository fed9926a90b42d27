#pragma once
// Particles: the fixed pool of 8192 records that lives as long as the
// process, the coarse grid in which pickable particles (coins) are filed
// every tick, and the per-tick update.
//
// A server makes only coins and rocks (every other factory needs a video
// driver) and moves only the pickable ones; blobs pick coins up through the
// grid.
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "app/CoreTypes.h"

class CMap;
class CPlayer;

// Render styles a particle is filed under.
namespace RenderStyleValue {
enum : s32 { normal = 0, light = 1, outline = 2, outline_front = 3, additive = 4, subtractive = 5, shadow = 6, solid = 7 };
}

// One particle record. A freshly allocated record is all zero (index set).
struct CParticle
{
    s32 index = -1;
    void* texture = nullptr;      // null: a plain pixel; never set without a video driver
    u32 textureWidth = 0;         // the texture's image size
    u32 textureHeight = 0;
    bool quadvalid = false;
    bool outofbounds = false;
    Vec2f position;
    Vec2f oldposition;
    Vec2f oldvelocity;
    Vec2f velocity;
    Vec2f initpos;
    Vec2f tilepos;
    Vec2f oldtilepos;
    f32 Z = 0;
    Vec2f oldcorners[4];
    Vec2f corners[4];
    s32 renderstyle = 0;
    u8 frame = 0;
    u8 framesize = 0;
    u8 animated = 0;
    u8 style = 0;
    u8 animtick = 0;
    f32 framestep = 0;
    f32 stylestep = 0;
    f32 slide = 0;
    f32 damping = 0;
    f32 bounce = 0;
    f32 mass = 0;
    f32 waterdamping = 0;
    Vec2f gravity;
    bool collides = false;
    bool diesoncollide = false;
    bool resting = false;
    bool diesonanimate = false;
    bool fastcollision = false;
    bool rotates = false;
    bool stretches = false;
    bool freerotation = false;
    Vec2f rotation;
    u16 freerotationscale = 0;
    s16 timeout = 0;
    s16 alivetime = 0;
    bool inwater = false;
    bool collidesound = false;    // no audio back end: never set
    f32 windaffect = 0;
    f32 damage = 0;
    bool standardcollision = false;
    f32 scale = 0;
    f32 growth = 0;
    SColor colour{0};
    bool fadeout = false;
    f32 width = 0;
    f32 height = 0;
    bool lighting = false;
    SColor forcecolor{0};
    CPlayer* ownerplayer = nullptr;  // no caller in this system gives an owner
    u8 emiteffect = 0;
    u8 watermode = 0;
    u8 deadeffect = 0;
    f32 emitstrength = 0;
    f32 fadefactor = 0;
    u8 bounces = 0;
    bool pickable = false;
    // Counted in pixelcount when it was filed (lowered at death only then).
    bool pixelcounted = false;
    bool batched = false;
    // Script handles that point at this record. A record a script still
    // holds is never handed out again: after its particle's death it is the
    // handle's own scratch record, which no pass reads.
    u32 scriptRefs = 0;
};

// Deadeffect value that marks a coin.
constexpr u8 kCoinDeadEffect = 22;

class CParticlePool
{
public:
    static constexpr s32 kCapacity = 8192;

    CParticlePool();

    // A zeroed live record, or null when every slot is taken (a dead record
    // that a script handle still holds counts as taken).
    CParticle* Allocate();
    // A particle's death (or a factory giving its slot back).
    void Release(CParticle* p);
    // Kills every particle at once.
    void Reset();

    CParticle* slot(s32 i)
    {
        makeRecords();
        return &records[size_t(i)];
    }
    bool isLive(const CParticle* p) const { return p && p->index >= 0; }
    // Whether an address is one of the pool's records.
    bool owns(const void* p) const;

    s32 capacity = kCapacity;
    s32 highwater = 0;
    CParticle* lastprobe = nullptr;
    s32 livecount = 0;
    s32 searchstart = 0;
    // Texture-less particles that were filed in a render batch.
    s32 pixelcount = 0;

    // Whether the records exist: they are made (all dead, as a reset leaves
    // them) when the first slot is taken or looked at, so that a process
    // that never shows a particle (a dedicated server) never touches them.
    bool hasRecords() const { return !records.empty(); }

private:
    void makeRecords()
    {
        if (records.empty())
            records.resize(size_t(kCapacity));
    }

    std::vector<CParticle> records;
};

CParticlePool& particlePool();

// Saturating float-to-int conversion: NaN gives 0, values beyond the range
// give its ends.
inline s64 saturatingToInt(f64 v)
{
    if (!(v == v))
        return 0;
    if (v >= 9.0e18)
        return std::numeric_limits<s64>::max();
    if (v <= -9.0e18)
        return std::numeric_limits<s64>::min();
    return static_cast<s64>(v);
}
inline s32 saturatingToS32(f64 v)
{
    const s64 w = saturatingToInt(v);
    return w > 0x7fffffff ? 0x7fffffff : (w < -0x7fffffffll - 1 ? s32(-0x7fffffffll - 1) : s32(w));
}

// The coarse index of pickable particles: cells of 8 x 8 tiles, 16 particles
// a cell, stamped with the tick they were filled in.
class CParticleGrid
{
public:
    static constexpr u32 kPerCell = 16;
    struct Cell
    {
        CParticle* entries[kPerCell] = {};
        u32 count = 0;
        u32 stamp = 0;
    };

    void Build(s32 widthTiles, s32 heightTiles);
    void Destroy();
    // Files a particle at its tilepos for this tick; ignored when its cell is
    // out of range or full.
    void Insert(CParticle* p);
    // The cell at a tile position when it was filled within the last 4
    // ticks; null otherwise (also when it is out of range).
    const Cell* Query(Vec2f tilePosition) const;
    // The cell index of a tile position; false when it lies outside the grid
    // (the index is checked as a whole number, never wrapped).
    bool cellIndex(Vec2f tilePosition, u32& index) const;

    std::vector<Cell> cells;
    u32 cellCount = 0;
    s32 cols = 0;
    s32 rows = 0;
};

CParticleGrid& particleGrid();

// The tick the grid stamps (the scheduler's tick count, low 32 bits).
u64 particleTickCount();

class Random;
// The generator of the custom emit effects' chance draws: seeded with 0 at
// load, re-seeded with kParticleResetSeed by every pool reset, so that the
// draws after each map restart run the same way.
Random& customEffectGenerator();
constexpr u32 kParticleResetSeed = 18509;

// The per-tick pass over the pool (only while a map with tiles is loaded).
namespace CParticleUpdate {
void UpdateAll(CMap& map);
void UpdateQuad(CParticle& p);
} // namespace CParticleUpdate

// Coins a blob at a position with a radius touches: each found coin loses
// its mark; its value is written out (at most 16 a call). Returns the count.
u32 TakeCoinsAt(Vec2f position, f32 radius, f32 tileSize, s32 values[CParticleGrid::kPerCell]);

// Keeps the particle in (or takes it out of) the render batches; only with a
// video driver. Without one nothing is filed and pixelcount stays.
void particleAddToBatch(CParticle& p, s32 style);
void particleRemoveFromBatch(CParticle& p);
void particleSetRenderStyle(CParticle& p, s32 style);
void clearParticleBatches();
// A texture is about to be freed (a script's runtime texture dropped or made
// again): every live particle drawn with it ends at once, so that nothing
// draws from the freed texture.
void particlesForgetTexture(const void* texture);

// Script handles. A script's CParticle@ is the record's address, counted in
// the record's scriptRefs (so scripts read and write the fields in place). A
// record stays out of reuse while a handle holds it: a handle kept past its
// particle's death reads and writes the dead record, never the slot's next
// occupant, and the natives resolve it to null.
//
// The record of a live particle as a script handle, without a reference
// added (null for anything else).
void* particleScriptHandle(CParticle* p);
// The live particle a handle names; null for a dead one or a forged value.
CParticle* particleFromScriptHandle(const void* handle);
// The handle's reference count (the script type's behaviours).
void particleScriptAddRef(void* handle);
void particleScriptRelease(void* handle);
