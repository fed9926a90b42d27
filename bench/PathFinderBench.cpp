// The path finder: tile A* over a 300 x 150 map (nodes expanded per second
// and microseconds per path), the re-linking of one dirty zone-map chunk,
// and the brain tick of 32 Base characters on Meadow (99th percentile).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "BenchSupport.h"
#include "QuickMode.h"
#include "ai/Brain.h"
#include "ai/HighLevelMap.h"
#include "ai/TilePathSearch.h"
#include "blob/Blob.h"
#include "game/WorldTask.h"
#include "map/Map.h"
#include "net/session/Net.h"
#include "script/ScriptSystem.h"

namespace {

using Clock = std::chrono::steady_clock;

// Ground at row 100 with a castle wall 20 tiles high every 50 columns and a
// ladder beside each.
void buildHills(CMap& map)
{
    map.CreateTileMap(300, 150, 8, "");
    orvbench::layFlatGround(map, 300, 150, 100);
    // Walls stand at columns 40, 90, up to 290, six in all, filling rows 80 to 99 down to the
    // ground. The loop starts at 40, so x - 1 stays on the map.
    for (u32 x = 40; x < 300; x += 50)
        for (u32 y = 80; y < 100; ++y) {
            map.SetTile(x + y * 300, tile_castle);
            map.SetTile(x - 1 + y * 300, tile_ladder);
            map.AddTileFlag(x - 1 + y * 300, LADDER);
        }
}

// Times whole searches on one reused search object. Its own clock spans the loop, so nodes per
// second and time per path come from the same interval.
void BM_TilePathAcross300x150(benchmark::State& state)
{
    CNet net;
    net.CreateServer();
    CMap map;
    buildHills(map);
    CTilePathSearch search(s32(state.range(0)), &map);
    s64 expanded = 0;
    s64 paths = 0;
    const auto start = Clock::now();
    for (auto _ : state) {
        // Row 99 is the open row just above the ground. The goal at column 297 lies past the last
        // wall at 290, so a path has to get beyond all six.
        search.SetStartAndGoal({2, 99}, {297, 99});
        // State 1 means the search is still running, and 2 is the only end state accepted as a
        // found path.
        while (search.getState() == 1)
            search.Step();
        if (search.getState() != 2)
            state.SkipWithError("no path across the map");
        expanded += search.getStepCount();
        ++paths;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.counters["nodes_per_s"] = seconds > 0 ? double(expanded) / seconds : 0;
    state.counters["us_per_path"] = paths > 0 ? seconds * 1e6 / double(paths) : 0;
    std::printf("[ figure ] tile A* style %lld on 300x150: %.0f nodes expanded/s, %.1f us per path (%lld nodes)\n",
                static_cast<long long>(state.range(0)), seconds > 0 ? double(expanded) / seconds : 0.0,
                paths > 0 ? seconds * 1e6 / double(paths) : 0.0, paths > 0 ? static_cast<long long>(expanded / paths) : 0LL);
}

void BM_RelinkOneDirtyChunk(benchmark::State& state)
{
    CNet net;
    net.CreateServer();
    CMap map;
    buildHills(map);
    // The size is set before the zone map is constructed, and set to 0 again at the end.
    SetupHighLevelMapChunkSize(5);
    CHighLevelMap zones(map);
    s32 x = 0;
    s64 relinks = 0;
    const auto start = Clock::now();
    for (auto _ : state) {
        // Each pass marks one chunk and relinks one. Stepping x by 5, the chunk size, moves to the
        // next chunk along row 98; after 295 it wraps to 0, so 60 passes cover the width.
        zones.markChunkDirtyAt(x, 98);
        zones.relinkFirstDirtyChunk();
        x = (x + 5) % 300;
        ++relinks;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("[ figure ] zone map relink: %.2f us per dirty chunk (chunk size 5, 300x150)\n",
                relinks > 0 ? seconds * 1e6 / double(relinks) : 0.0);
    SetupHighLevelMapChunkSize(0);
}

// Samples only the brain updates. The world tick between samples falls outside them but inside the
// loop the library times, so the percentiles, not the reported time, are the brain figure.
void BM_BrainTick32Bots(benchmark::State& state)
{
    orvbench::ScratchBase base("brains");
    CNet net;
    net.CreateServer();
    CScriptSystem scripts;
    CWorldTask world;
    world.Start();
    if (!world.LoadMap("Maps/Meadow.orv")) {
        state.SkipWithError("the map did not load");
        return;
    }
    world.Update();
    std::vector<CBlob*> blobs;
    for (int i = 0; i < 32; ++i) {
        // The blobs stand 12 apart, from x = 40 to 412, with the second argument alternating
        // between 0 and 1.
        CBlob* blob = server_CreateBlob("Entities/Character.cfg", i % 2, Vec2f(40.0f + 12.0f * i, 150.0f));
        if (blob && blob->brain)
            blobs.push_back(blob);
    }
    // Fewer than 32 brains would make the figure look too fast, so the run is abandoned.
    if (blobs.size() != 32) {
        state.SkipWithError("the characters have no brains");
        return;
    }
    for (int i = 0; i < 3; ++i)
        world.Update();
    std::vector<double> samples;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (CBlob* blob : blobs)
            if (blob->brain)
                blob->brain->Update();
        // The sample is closed before the world ticks, which keeps that cost out of it.
        samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        world.Update();
    }
    const double p50 = orvbench::percentile(samples, 0.5);
    const double p99 = orvbench::percentile(samples, 0.99);
    state.counters["brain_tick_p99_us"] = p99;
    std::printf("[ figure ] brain tick of 32 bots on Meadow: p50 %.1f us, p99 %.1f us\n", p50, p99);
    world.Stop();
}

} // namespace

// The argument, 0 or 2, reaches the search constructor through state.range(0).
BENCHMARK(BM_TilePathAcross300x150)->Arg(0)->Arg(2)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_RelinkOneDirtyChunk)->Unit(benchmark::kMicrosecond)->UseRealTime();
// Quick mode (QuickMode.h): 10 brain ticks.
BENCHMARK(BM_BrainTick32Bots)->Iterations(orvbench::quickOr(600, 10))->Unit(benchmark::kMicrosecond)->UseRealTime();
