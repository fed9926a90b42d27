// Map update time per tick on a 300 x 150 map while tiles are set and
// floating groups collapse: every tick a few tiles change on the server,
// every twentieth tick a castle beam loses its pillar and falls.
#include <benchmark/benchmark.h>

#include "map/LegacyPhysics.h"
#include "map/Map.h"
#include "map/MapChunkLayer.h"
#include "net/session/Net.h"
#include "net/OnceMessages.h"

namespace {

void buildWorld(CMap& map)
{
    map.CreateTileMap(300, 150, 8, "");
    for (u32 y = 100; y < 150; ++y)
        for (u32 x = 0; x < 300; ++x)
            map.SetTile(x + y * 300, tile_ground);
    map.PrepareLoadedMap();
}

// A wooden wall of 120 x 40 tiles lit along its foot, and a walled basin of
// 120 x 40 beside it.
void buildFireAndWater(CMap& map)
{
    for (u32 y = 60; y < 100; ++y)
        for (u32 x = 10; x < 130; ++x)
            map.SetTile(x + y * 300, tile_wood_back);
    for (u32 y = 60; y < 100; ++y) {
        map.SetTile(160 + y * 300, tile_castle);
        map.SetTile(280 + y * 300, tile_castle);
    }
    for (u32 x = 10; x < 130; x += 4)
        map.server_setFireTilespace(s32(x), 99, true);
}

// The water source pours every tick; the wall is relit where it burnt out.
void feedFireAndWater(CMap& map, u32 tick)
{
    map.server_setFloodWaterTilespace(220, 50, true);
    if (tick % 30 == 0)
        for (u32 x = 10; x < 130; x += 7)
            map.server_setFireTilespace(s32(x), s32(60 + tick % 40), true);
}

void BM_MapUpdateWhileTilesChange(benchmark::State& state)
{
    CNet net;
    net.CreateServer();
    CMap map;
    buildWorld(map);
    u32 tick = 0;
    u32 beam = 0;
    for (auto _ : state) {
        // A few placed and removed blocks on the surface.
        const u32 x = (tick * 37) % 300;
        map.server_SetTile(Vec2f(x * 8.0f + 4.0f, 99 * 8.0f + 4.0f),
                           TileType(tick % 2 ? tile_castle : tile_empty));
        map.server_SetTile(Vec2f(((x + 150) % 300) * 8.0f + 4.0f, 98 * 8.0f + 4.0f), TileType(tile_wood));
        if (tick % 20 == 0) {
            // A pillar with a 6-tile beam, then the pillar is cut.
            const u32 px = 10 + (beam * 13) % 270;
            for (u32 y = 90; y < 100; ++y)
                map.server_SetTile(Vec2f(px * 8.0f + 4.0f, y * 8.0f + 4.0f), TileType(tile_castle));
            for (u32 bx = px + 1; bx < px + 7 && bx < 300; ++bx)
                map.server_SetTile(Vec2f(bx * 8.0f + 4.0f, 90 * 8.0f + 4.0f), TileType(tile_castle));
            map.server_SetTile(Vec2f(px * 8.0f + 4.0f, 90 * 8.0f + 4.0f), TileType(tile_empty));
            ++beam;
        }
        map.Update();
        queuedOnceMessages().clear();
        ++tick;
    }
    state.counters["collapsing"] = double(map.collapseQueue.size());
}
BENCHMARK(BM_MapUpdateWhileTilesChange)->Unit(benchmark::kMicrosecond);

// The same map with a wooden wall of 120 x 40 tiles on fire (relit where it
// burnt out) and a water source pouring into a walled basin of 120 x 40.
void BM_MapUpdateWithFireAndWater(benchmark::State& state)
{
    CNet net;
    net.CreateServer();
    CMap map;
    buildWorld(map);
    buildFireAndWater(map);
    u32 tick = 0;
    for (auto _ : state) {
        feedFireAndWater(map, tick);
        map.Update();
        queuedOnceMessages().clear();
        ++tick;
    }
    s64 burning = 0, wet = 0;
    map.fire->changeEachChunk([&](MapChunk& c) { burning += map.fire->getBitCount(c); });
    map.water->changeEachChunk([&](MapChunk& c) { wet += map.water->getBitCount(c); });
    state.counters["burning"] = double(burning);
    state.counters["wet"] = double(wet);
}
BENCHMARK(BM_MapUpdateWithFireAndWater)->Unit(benchmark::kMicrosecond);

// The burning and flooding map with 60 debris bodies always in the air or
// landing: every body that ends is replaced by a new one high above the
// ground, so the debris world holds 60 each tick.
void BM_MapUpdateWithFireWaterAndDebris(benchmark::State& state)
{
    CNet net;
    net.CreateServer();
    CMap map;
    buildWorld(map);
    buildFireAndWater(map);
    u32 tick = 0, made = 0;
    for (auto _ : state) {
        while (map.debris->bodyCount() < 60) {
            const u32 x = 140 + (made * 7) % 150, y = 30 + (made * 13) % 40;
            map.CreateCollapseDebris(TileType(made % 3 ? tile_castle : tile_wood), x + y * 300);
            ++made;
        }
        feedFireAndWater(map, tick);
        map.Update();
        queuedOnceMessages().clear();
        ++tick;
    }
    state.counters["debris"] = double(map.debris->bodyCount());
    state.counters["bodies made"] = double(made);
}
BENCHMARK(BM_MapUpdateWithFireWaterAndDebris)->Unit(benchmark::kMicrosecond);

} // namespace
