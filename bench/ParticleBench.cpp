// The server's particle pass with the pool full of coins: 8192 live pickable
// particles on a 300 x 150 map, every one moving, colliding and filed in the
// grid each tick (goal: under 1 ms a tick). And one blob's coin look-up,
// which reads its own grid cell and never the pool.
#include <benchmark/benchmark.h>

#include "app/TaskScheduler.h"
#include "effects/ParticleFactories.h"
#include "effects/Particles.h"
#include "map/Map.h"
#include "map/Tile.h"

namespace {

void buildWorld(CMap& map)
{
    map.CreateTileMap(300, 150, 8, "");
    for (u32 y = 100; y < 150; ++y)
        for (u32 x = 0; x < 300; ++x)
            map.SetTile(x + y * 300, tile_ground);
    map.PrepareLoadedMap();
    particleGrid().Build(300, 150);
}

// Refills the pool with coins spread over the map's sky (dead ones replaced).
void fillWithCoins(u32& made)
{
    CParticlePool& pool = particlePool();
    while (pool.livecount < CParticlePool::kCapacity) {
        const f32 x = 16.0f + f32((made * 37) % 2300);
        const f32 y = 40.0f + f32((made * 13) % 700);
        MakeCoin(u8(made % 6), nullptr, Vec2f(x, y), Vec2f(f32(made % 5) * 0.3f - 0.6f, 0.0f));
        ++made;
    }
}

void BM_ParticleUpdateFullPoolOfCoins(benchmark::State& state)
{
    CTaskScheduler scheduler(30);
    CMap map;
    buildWorld(map);
    particlePool().Reset();
    u32 made = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fillWithCoins(made);
        state.ResumeTiming();
        ++scheduler.tickCount;
        CParticleUpdate::UpdateAll(map);
    }
    state.counters["live"] = double(particlePool().livecount);
    particlePool().Reset();
}
BENCHMARK(BM_ParticleUpdateFullPoolOfCoins)->Unit(benchmark::kMicrosecond);

void BM_BlobCoinQueryWithAFullPool(benchmark::State& state)
{
    CTaskScheduler scheduler(30);
    CMap map;
    buildWorld(map);
    particlePool().Reset();
    u32 made = 0;
    fillWithCoins(made);
    // Until the coins lie on the ground.
    for (int i = 0; i < 400; ++i) {
        ++scheduler.tickCount;
        CParticleUpdate::UpdateAll(map);
    }
    s32 values[16];
    u32 found = 0;
    u32 i = 0;
    for (auto _ : state) {
        // A blob somewhere on the ground; the coins it takes stay taken.
        const Vec2f at(16.0f + f32((i * 97) % 2300), 794.0f);
        found += TakeCoinsAt(at, 8.0f, 8.0f, values);
        ++i;
        // The grid keeps what was filed in the last 4 ticks.
        if (i % 64 == 0) {
            state.PauseTiming();
            ++scheduler.tickCount;
            CParticleUpdate::UpdateAll(map);
            state.ResumeTiming();
        }
    }
    state.counters["found"] = double(found);
    particlePool().Reset();
}
BENCHMARK(BM_BlobCoinQueryWithAFullPool)->Unit(benchmark::kNanosecond);

} // namespace
