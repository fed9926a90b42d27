// The particle pool, the grid, coin pick-up and the server's particle pass on
// a real map (no video driver, no client host: only pickable particles move).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/TaskScheduler.h"
#include "effects/ParticleFactories.h"
#include "effects/Particles.h"
#include "map/Map.h"
#include "map/Tile.h"

namespace {

struct FreshPool
{
    FreshPool()
    {
        CParticlePool& pool = particlePool();
        pool.Reset();
        pool.highwater = 0;
    }
    ~FreshPool() { particlePool().Reset(); }
};

// 40 x 30 tiles of 8 pixels; ground from row 20 down.
void buildMap(CMap& map)
{
    map.CreateTileMap(40, 30, 8, "");
    for (u32 y = 20; y < 30; ++y)
        for (u32 x = 0; x < 40; ++x)
            map.SetTile(x + y * 40, tile_ground);
    map.PrepareLoadedMap();
}

void tick(CTaskScheduler& scheduler, CMap& map, int n)
{
    for (int i = 0; i < n; ++i) {
        ++scheduler.tickCount;
        CParticleUpdate::UpdateAll(map);
    }
}

// A pool that never gave out a particle (a dedicated server's) has made none
// of its records: a reset leaves it so, a pointer into no pool is refused,
// and the first allocation makes them all, dead but the one it returns.
TEST(ParticlePool, TheRecordsAreMadeWhenTheFirstSlotIsTaken)
{
    CParticlePool pool;
    pool.Reset();
    EXPECT_FALSE(pool.hasRecords());
    CParticle outside;
    outside.index = 0;
    EXPECT_FALSE(pool.owns(&outside));
    pool.Release(&outside);
    EXPECT_EQ(outside.index, 0);
    EXPECT_FALSE(pool.hasRecords());

    CParticle* first = pool.Allocate();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(pool.hasRecords());
    EXPECT_EQ(first->index, 0);
    EXPECT_TRUE(pool.owns(first));
    EXPECT_EQ(pool.livecount, 1);
    for (s32 i = 1; i < CParticlePool::kCapacity; i += 1000)
        EXPECT_EQ(pool.slot(i)->index, -1) << i;
    pool.Release(first);
    EXPECT_EQ(pool.livecount, 0);
    EXPECT_EQ(first->index, -1);
}

TEST(ParticlePool, AllocationProbingHighwaterAndTheFullPool)
{
    FreshPool fresh;
    CParticlePool& pool = particlePool();
    // Slots 0..4 live: the next comes from slot 5 and searchstart moves by one.
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(pool.Allocate()->index, i);
    EXPECT_EQ(pool.searchstart, 5);
    pool.searchstart = 0;
    CParticle* five = pool.Allocate();
    EXPECT_EQ(five->index, 5);
    EXPECT_EQ(pool.searchstart, 1);
    // A death below searchstart lowers it; the highest death lowers highwater.
    pool.Release(pool.slot(3));
    EXPECT_EQ(pool.searchstart, 1);
    pool.Release(pool.slot(0));
    EXPECT_EQ(pool.searchstart, 0);
    EXPECT_EQ(pool.Allocate()->index, 0);
    pool.Release(five);
    EXPECT_EQ(pool.highwater, 5);
    for (int i : {0, 1, 2, 4})
        pool.Release(pool.slot(i));
    EXPECT_EQ(pool.highwater, 1);
    EXPECT_EQ(pool.livecount, 0);
    // The whole pool, then a refusal.
    pool.Reset();
    for (int i = 0; i < CParticlePool::kCapacity; ++i)
        ASSERT_NE(pool.Allocate(), nullptr) << i;
    EXPECT_EQ(pool.Allocate(), nullptr);
    EXPECT_EQ(pool.livecount, CParticlePool::kCapacity);
    pool.Reset();
    EXPECT_EQ(pool.livecount, 0);
    EXPECT_EQ(pool.highwater, CParticlePool::kCapacity);
}

TEST(ParticlePool, AStaleScriptHandleNeverReachesTheSlotsNextOccupant)
{
    FreshPool fresh;
    CParticlePool& pool = particlePool();
    CParticle* first = pool.Allocate();
    void* handle = particleScriptHandle(first);
    ASSERT_EQ(handle, static_cast<void*>(first)) << "a handle is the record";
    EXPECT_EQ(particleFromScriptHandle(handle), first);
    particleScriptAddRef(handle);
    pool.Release(first);
    EXPECT_EQ(particleFromScriptHandle(handle), nullptr);
    CParticle* next = pool.Allocate();
    ASSERT_NE(next, nullptr);
    EXPECT_NE(next, first) << "a held record is not handed out again";
    EXPECT_EQ(particleFromScriptHandle(handle), nullptr);
    EXPECT_EQ(particleFromScriptHandle(particleScriptHandle(next)), next);
    // Every particle dies at once: the held record stays held.
    pool.Reset();
    EXPECT_EQ(particleFromScriptHandle(particleScriptHandle(next)), nullptr);
    EXPECT_EQ(first->scriptRefs, 1u);
    EXPECT_EQ(pool.Allocate(), next);
    particleScriptRelease(handle);
    EXPECT_EQ(first->scriptRefs, 0u);
    EXPECT_EQ(pool.Allocate(), first) << "let go, the slot is free again";
    // Forged values are no handles, and their counts are left alone.
    int local = 0;
    EXPECT_EQ(particleFromScriptHandle(&local), nullptr);
    EXPECT_EQ(particleFromScriptHandle(nullptr), nullptr);
    EXPECT_EQ(particleFromScriptHandle(reinterpret_cast<char*>(first) + 1), nullptr);
    particleScriptAddRef(&local);
    particleScriptRelease(&local);
    EXPECT_EQ(local, 0);
}

TEST(ParticleGrid, CellsFilingStampsAndOutOfRangeTiles)
{
    CTaskScheduler scheduler(30);
    scheduler.tickCount = 100;
    CParticleGrid grid;
    grid.Build(16, 16);
    EXPECT_EQ(grid.cols, 2);
    EXPECT_EQ(grid.cellCount, 7u);
    // Every tile of the map has a cell, the bottom-right one too.
    for (Vec2f t : {Vec2f(15, 15), Vec2f(0, 15), Vec2f(15, 0), Vec2f(9, 9)}) {
        u32 i = 0;
        EXPECT_TRUE(grid.cellIndex(t, i)) << t.X << "," << t.Y;
    }
    CParticle p[17];
    for (CParticle& q : p) {
        q.index = 0;
        q.tilepos = Vec2f(3, 3);
        grid.Insert(&q);
    }
    const CParticleGrid::Cell* cell = grid.Query(Vec2f(3, 3));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->count, 16u); // the 17th is not filed
    // Tile column 15 runs on into the next row's first cell, for both sides.
    u32 a = 0, b = 0;
    ASSERT_TRUE(grid.cellIndex(Vec2f(15, 0), a));
    ASSERT_TRUE(grid.cellIndex(Vec2f(0, 1), b));
    EXPECT_EQ(a, b);
    // Stale after 5 ticks.
    scheduler.tickCount = 104;
    EXPECT_NE(grid.Query(Vec2f(3, 3)), nullptr);
    scheduler.tickCount = 105;
    EXPECT_EQ(grid.Query(Vec2f(3, 3)), nullptr);
    // Tiles far left, above, below or beyond, and positions no integer holds,
    // have no cell: never a wrapped index into some other cell.
    const f32 nan = std::numeric_limits<f32>::quiet_NaN();
    for (Vec2f t : {Vec2f(-8, 0), Vec2f(0, -8), Vec2f(-1e9f, -1e9f), Vec2f(1e30f, 0), Vec2f(0, 1e30f),
                    Vec2f(nan, 0), Vec2f(-536870904.0f * 8, 8)}) {
        u32 i = 0;
        EXPECT_FALSE(grid.cellIndex(t, i)) << t.X << "," << t.Y;
    }
}

TEST(ParticleUpdate, OnAServerOnlyCoinsMoveAndTheyLandOnTheGround)
{
    FreshPool fresh;
    CTaskScheduler scheduler(30);
    scheduler.tickCount = 10;
    CMap map;
    buildMap(map);
    particleGrid().Build(40, 30);
    // Coins in the air, one flung sideways; a rock that must not move.
    CParticle* coins[3] = {MakeCoin(0, nullptr, Vec2f(40, 20), Vec2f(0, 0)),
                           MakeCoin(4, nullptr, Vec2f(100, 60), Vec2f(0.8f, -2.0f)),
                           MakeCoin(2, nullptr, Vec2f(200, 10), Vec2f(-1.0f, 0))};
    CParticle* rock = ParticleRock(nullptr, Vec2f(150, 30), Vec2f(1, 1), 1.0f);
    ASSERT_NE(rock, nullptr);
    for (CParticle* c : coins) {
        ASSERT_NE(c, nullptr);
        EXPECT_TRUE(c->pickable);
        EXPECT_EQ(c->deadeffect, kCoinDeadEffect);
    }
    // Nothing visual is made without a video driver, and nothing is counted.
    EXPECT_EQ(ParticlePixel(SColor(0xffffffff), false, Vec2f(10, 10), Vec2f()), nullptr);
    EXPECT_EQ(ParticleRaw(), nullptr);
    EXPECT_EQ(particlePool().pixelcount, 0);
    tick(scheduler, map, 600);
    EXPECT_EQ(rock->position, Vec2f(150, 30));
    EXPECT_EQ(rock->timeout, 1000 - 600);
    for (CParticle* c : coins) {
        ASSERT_EQ(c->index >= 0, true);
        // On top of the ground (row 20 starts at y 160), not in it.
        EXPECT_GT(c->position.Y, 150.0f);
        EXPECT_LE(c->position.Y, 160.0f);
        EXPECT_LT(std::fabs(c->velocity.Y), 1.0f);
    }
    EXPECT_EQ(particlePool().pixelcount, 0);
}

TEST(ParticleUpdate, UnusablePositionsAndFrameSizesEndTheParticleOrAreBounded)
{
    FreshPool fresh;
    CTaskScheduler scheduler(30);
    scheduler.tickCount = 10;
    CMap map;
    buildMap(map);
    particleGrid().Build(40, 30);
    const f32 nan = std::numeric_limits<f32>::quiet_NaN();
    const f32 inf = std::numeric_limits<f32>::infinity();
    CParticle* a = MakeCoin(0, nullptr, Vec2f(nan, 10), Vec2f());
    CParticle* b = MakeCoin(0, nullptr, Vec2f(10, 10), Vec2f(inf, 0));
    CParticle* c = MakeCoin(0, nullptr, Vec2f(3e38f, -3e38f), Vec2f(0, 0));
    CParticle* d = MakeCoin(0, nullptr, Vec2f(10, -1e30f), Vec2f(0, 0)); // far above: lives
    CParticle* e = ParticleRock(nullptr, Vec2f(nan, nan), Vec2f(), 0); // not pickable: dies too
    tick(scheduler, map, 2);
    EXPECT_EQ(a->index, -1);
    EXPECT_EQ(b->index, -1);
    EXPECT_EQ(c->index, -1);
    EXPECT_EQ(e->index, -1);
    EXPECT_NE(d->index, -1);
    EXPECT_EQ(particlePool().pixelcount, 0);
}

TEST(CoinPickUp, OneCellIsReadAndEveryCoinIsTakenOnce)
{
    FreshPool fresh;
    CTaskScheduler scheduler(30);
    scheduler.tickCount = 10;
    CMap map;
    buildMap(map);
    particleGrid().Build(40, 30);
    // Kinds 0..5 and one beyond (worth 1), all at one spot on the ground.
    for (u8 kind : {0, 1, 2, 3, 4, 5, 9})
        ASSERT_NE(MakeCoin(kind, nullptr, Vec2f(80, 150), Vec2f()), nullptr);
    s32 values[16] = {};
    // Too young (under 6 ticks).
    tick(scheduler, map, 3);
    EXPECT_EQ(TakeCoinsAt(Vec2f(80, 155), 8.0f, 8.0f, values), 0u);
    tick(scheduler, map, 5);
    // Out of reach: the radius doubled.
    EXPECT_EQ(TakeCoinsAt(Vec2f(80 + 40, 155), 8.0f, 8.0f, values), 0u);
    // Positions no tile holds find nothing and touch nothing.
    EXPECT_EQ(TakeCoinsAt(Vec2f(-1e30f, 155), 8.0f, 8.0f, values), 0u);
    EXPECT_EQ(TakeCoinsAt(Vec2f(std::numeric_limits<f32>::quiet_NaN(), 155), 8.0f, 8.0f, values), 0u);
    ASSERT_EQ(TakeCoinsAt(Vec2f(80, 155), 8.0f, 8.0f, values), 7u);
    s32 sum = 0;
    for (u32 i = 0; i < 7; ++i)
        sum += values[i];
    EXPECT_EQ(sum, 1 + 5 + 10 + 20 + 50 + 100 + 1);
    tick(scheduler, map, 1);
    EXPECT_EQ(TakeCoinsAt(Vec2f(80, 155), 8.0f, 8.0f, values), 0u);
}

TEST(ParticleFactories, CoinStyleRandomVelocityAndGibGates)
{
    FreshPool fresh;
    CParticle* coin = MakeCoin(u8(260), nullptr, Vec2f(1, 1), Vec2f());
    ASSERT_NE(coin, nullptr);
    EXPECT_EQ(coin->style, 4);
    EXPECT_EQ(coin->framestep, 0.0f); // no texture loads here
    EXPECT_EQ(coin->timeout, 1000);
    const Vec2f up = getRandomVelocity(90, 2, 0);
    EXPECT_NEAR(up.X, 0.0f, 1e-5f);
    EXPECT_NEAR(up.Y, -2.0f, 1e-5f);
    EXPECT_EQ(makeGibParticle("x.png", 0, 0, "", 255, 8, 8, 0, Vec2f(), Vec2f()), nullptr);
    const s32 live = particlePool().livecount;
    EXPECT_EQ(ParticleWood("x.png", Vec2f(), Vec2f()), nullptr);
    EXPECT_EQ(makeTexturedParticleOnScreenLimited("x.png", Vec2f(), Vec2f()), nullptr);
    EXPECT_EQ(particlePool().livecount, live);
}

} // namespace
