// The world tick of the running Base game: p50 and p99 of the time of one
// whole world tick with the Base rules, 32 bots and 0, 2,000 or 8,000 extra
// Base blobs at rest (crates, wood and wooden blocks), and 2,000 fallen in
// heaps. The ticks are spaced as the main loop spaces them (30 a second):
// between two ticks the caches go cold, as they do on the real server, and
// back-to-back ticks would measure a far cheaper world than players meet.
// Goals on one core: a p99 under 3 ms with 2,000 resting blobs, under 6 ms
// with 8,000, and under 0.3 us per resting blob (the p50 with 8,000 less
// the p50 with none, over 8,000).
//
// Beside the tick times it prints what the physics step walks (bodies,
// fixtures, contacts by kind), the step's own phases within the timed ticks,
// the time-of-impact events per step, and the step of the same bodies copied
// into a world of the physics library alone, spaced and back to back: the
// cost of the library itself for this world, which no use of it can undercut.
//
// The Base maps are 64 by 32 tiles: thousands of bodies do not fit above
// their ground, and crammed together they would only measure an exploding
// pile. So the world is a wide map of Base ground (600 by 300 tiles) on
// which the blobs are laid out apart; they settle for a few seconds before
// the ticks are timed, as a game that has been running for a while has.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "BenchSupport.h"
#include "PhysicsFigures.h"
#include "QuickMode.h"
#include "ai/BotPlayer.h"
#include "game/WorldTask.h"
#include "blob/Blob.h"
#include "components/Shape.h"
#include "data/FileMatcher.h"
#include "map/Map.h"
#include "map/Tile.h"
#include "net/session/Net.h"
#include "rules/PlayerManager.h"
#include "script/ScriptSystem.h"

using namespace orvbench;

namespace {

// Quick mode (QuickMode.h): 2 bots, a hundredth of the blobs, a map of 100
// by 300 tiles, a few ticks 1 ms apart.
const int kBots = quickOr(32, 2);
const u32 kWidth = quickOr(600u, 100u);
constexpr u32 kHeight = 300;
constexpr u32 kGroundRow = 250;
constexpr u32 kFloors = 30;
// The main loop's spacing of ticks: 30 a second.
const auto kTickSpacing = std::chrono::microseconds(quickOr(33333, 1000));
constexpr u32 kFloorGap = 8;
const int kSettleTicks = quickOr(300, 5);
// Untimed ticks that count time-of-impact events, and steps of the bare
// physics world.
const int kCountedTicks = quickOr(60, 3);
const int kBareSteps = quickOr(150, 3);
const int kBareSettle = quickOr(30, 1);
const int kTimedTicks = quickOr(300, 5);
int scaledBlobs(int blobs) { return quickOr(blobs, blobs / 100); }

// The processor time of the calling thread, in ms: the tick's own work, which
// a loaded machine's other processes do not add to.
double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

// The extra blobs, in turn: a crate, two pieces of wood, and every fifth a
// wooden block standing on the ground as a built wall would.
const char* extraBlobConfig(int i)
{
    if (i % 5 == 4)
        return "Entities/WoodBlock.cfg";
    return i % 3 == 0 ? "Entities/Crate.cfg" : "Entities/Wood.cfg";
}


// The p50 of each resting case, by blob count, for the cost per resting blob:
// wall time and the thread's CPU time.
std::map<int, double>& restingMedians()
{
    static std::map<int, double> medians;
    return medians;
}
std::map<int, double>& restingCpuMedians()
{
    static std::map<int, double> medians;
    return medians;
}

void runWorldTick(benchmark::State& state, int blobCount, bool crowded, int bots = kBots)
{
    ScratchBase scratch("world");
    {
        CNet net;
        net.CreateServer();
        CScriptSystem scripts;
        CTaskScheduler scheduler(30);
    CWorldTask world;
        world.Start();
        world.LoadRules("Rules/Base/gamemode.cfg");
        world.map = new CMap();
        world.map->CreateTileMap(kWidth, kHeight, 8, "");
        world.map->mapName = "Wide meadow";
        layFlatGround(*world.map, kWidth, kHeight, kGroundRow);
        // Castle floors above it, every kFloorGap rows, with a gap at both
        // ends to climb through.
        for (u32 x = 4; x + 4 < kWidth; ++x)
            for (u32 floor = 1; floor < kFloors; ++floor)
                world.map->SetTile(x + (kGroundRow - floor * kFloorGap) * kWidth, tile_castle);
        world.map->BuildStaticEdges(0, 0, kWidth - 1, kHeight - 1);
        world.mapLoaded = true;
        // The rules run their scripts' first hooks on the first ticks.
        for (int i = 0; i < 3; ++i)
            tickWorld(scheduler, world);
        for (int i = 0; i < bots; ++i)
            AddBot("Bot");
        // Every fifth blob is a wooden block standing on the ground as a
        // built wall would; the others lie on the floors, 12 pixels apart,
        // or, crowded, on top of each other (see the second benchmark).
        const f32 ground = f32(kGroundRow * 8);
        const int perFloor = blobCount * 4 / 5 / int(kFloors) + 1;
        // The wall of blocks grows a row for each 580 of them: the blobs on
        // the ground lie as far above its top row as above a wall of one
        // row (made inside the blocks they would be wedged there for good,
        // awake, which is no resting blob).
        const int blockRows = std::max(1, (blobCount / 5 + 579) / 580);
        const f32 groundFloorLift = f32(24 + (blockRows - 1) * 8);
        int blocks = 0, loose = 0;
        for (int i = 0; i < blobCount; ++i) {
            const bool block = (i % 5 == 4);
            CBlob* blob = server_CreateBlob(extraBlobConfig(i), true);
            if (!blob)
                continue;
            if (block) {
                const int column = blocks++;
                blob->setPosition(Vec2f(f32(36 + (column % 580) * 8), ground - 4 - f32(column / 580) * 8));
                if (blob->shape)
                    blob->shape->SetStatic(true);
                continue;
            }
            const int at = loose++;
            if (crowded) {
                blob->setPosition(Vec2f(f32(40 + (at % 180) * 12), ground - 600 + f32(at / 180) * 12));
            } else {
                const u32 floor = u32(at / perFloor);
                const f32 lift = floor == 0 ? groundFloorLift : 24.0f;
                blob->setPosition(Vec2f(f32(40 + (at % perFloor) * 12), ground - f32(floor * kFloorGap * 8) - lift));
            }
        }
        for (int i = 0; i < kSettleTicks; ++i)
            tickWorld(scheduler, world);
        size_t awake = 0;
        for (CBlob* blob : CBlob::blobList)
            if (blob->shape && blob->shape->isAwake())
                ++awake;
        std::printf("[ figure ] after %d ticks to settle, %zu of %zu blobs are awake%s\n", kSettleTicks, awake,
                    CBlob::blobList.size(), crowded ? " (blobs in heaps)" : "");
        if (world.map->physicsWorld)
            printPhysics("after settling", countPhysics(*world.map->physicsWorld));
        std::vector<double> ticks, cpuTicks;
        double toiSum = 0, collideMs = 0, solveMs = 0, toiMs = 0;
        int toiMax = 0;
        auto next = std::chrono::steady_clock::now();
        for (auto _ : state) {
            next += kTickSpacing;
            std::this_thread::sleep_until(next);
            const auto start = std::chrono::steady_clock::now();
            const double cpuStart = threadCpuMs();
            tickWorld(scheduler, world);
            cpuTicks.push_back(threadCpuMs() - cpuStart);
            const auto end = std::chrono::steady_clock::now();
            ticks.push_back(std::chrono::duration<double, std::milli>(end - start).count());
            if (b2World* physics = world.map->physicsWorld) {
                const b2Profile& profile = physics->GetProfile();
                collideMs += profile.collide;
                solveMs += profile.solve;
                toiMs += profile.solveTOI;
            }
            // A tick that ran over its slot starts the next one at once.
            if (end > next)
                next = end;
        }
        if (!ticks.empty())
            std::printf("[ figure ] physics step within those ticks, means: collide %.3f ms, solve %.3f ms, time of "
                        "impact %.3f ms\n",
                        collideMs / ticks.size(), solveMs / ticks.size(), toiMs / ticks.size());
        if (b2World* physics = world.map->physicsWorld) {
            // Untimed: the walk that counts the events would warm the caches
            // for the timed ticks.
            for (int i = 0; i < kCountedTicks; ++i) {
                next += kTickSpacing;
                std::this_thread::sleep_until(next);
                tickWorld(scheduler, world);
                const int events = toiEventsOfLastStep(*physics);
                toiSum += events;
                toiMax = std::max(toiMax, events);
            }
            std::printf("[ figure ] %.2f time-of-impact events a step over %d more ticks (most %d)\n",
                        toiSum / kCountedTicks, kCountedTicks, toiMax);
            printPhysics("after the timed ticks", countPhysics(*physics));
            // The same bodies in the physics library alone, without the
            // engine: the floor under what the engine's use of it can reach.
            int contacts = 0;
            const auto spaced = timeBareCopy(*physics, kBareSettle, kBareSteps, kTickSpacing, contacts);
            const auto hot = timeBareCopy(*physics, kBareSettle, kBareSteps, std::chrono::microseconds(0), contacts);
            std::printf("[ figure ] the same bodies in a bare physics world (%d contacts): step p50 %.3f ms, p99 "
                        "%.3f ms 33 ms apart; p50 %.3f ms back to back\n",
                        contacts, percentile(spaced, 0.5), percentile(spaced, 0.99), percentile(hot, 0.5));
        }
        const double p50 = percentile(ticks, 0.50);
        const double p99 = percentile(ticks, 0.99);
        state.counters["p50_ms"] = p50;
        state.counters["p99_ms"] = p99;
        state.counters["cpu_p50_ms"] = percentile(cpuTicks, 0.50);
        state.counters["cpu_p99_ms"] = percentile(cpuTicks, 0.99);
        std::printf("[ figure ] Base rules on a wide map%s, %d bots, %d extra blobs (%zu in all), %zu ticks 33 ms apart: "
                    "p50 %.3f ms, p99 %.3f ms per tick (CPU of the thread: p50 %.3f ms, p99 %.3f ms)\n",
                    crowded ? " (blobs in heaps)" : "", world.players ? world.players->getPlayersCount() : 0,
                    blobCount, CBlob::blobList.size(), ticks.size(), p50, p99, percentile(cpuTicks, 0.50),
                    percentile(cpuTicks, 0.99));
        if (!crowded && bots == kBots) {
            const double cpuP50 = percentile(cpuTicks, 0.50);
            restingMedians()[blobCount] = p50;
            restingCpuMedians()[blobCount] = cpuP50;
            const auto& medians = restingMedians();
            const auto& cpuMedians = restingCpuMedians();
            if (blobCount > 0 && medians.count(0)) {
                const double perBlob = (p50 - medians.at(0)) * 1000.0 / blobCount;
                const double cpuPerBlob = (cpuP50 - cpuMedians.at(0)) * 1000.0 / blobCount;
                state.counters["us_per_resting_blob"] = perBlob;
                state.counters["cpu_us_per_resting_blob"] = cpuPerBlob;
                std::printf("[ figure ] %d resting blobs cost %.3f us each per tick (p50 with them less p50 with none; "
                            "by the thread's CPU time %.3f us)\n",
                            blobCount, perBlob, cpuPerBlob);
            }
        }
        world.Stop();
    }
}

} // namespace

// The argument is the number of extra blobs, laid out apart to rest.
void BM_WorldTick(benchmark::State& state) { runWorldTick(state, scaledBlobs(int(state.range(0))), false); }
// 2,000 blobs fallen in heaps on the ground: piles of rolling bodies that
// touch form islands that never sleep, so the physics step solves every
// one of them each tick.
void BM_WorldTickCrowded(benchmark::State& state) { runWorldTick(state, scaledBlobs(2000), true); }

// 8, 32, 64 and 128 bots with 2,000 resting blobs: the bots' path searches
// come in bursts, which the p99 shows.
void BM_WorldTickBots(benchmark::State& state)
{
    runWorldTick(state, scaledBlobs(2000), false, quickOr(int(state.range(0)), 2));
}

BENCHMARK(BM_WorldTick)->Arg(0)->Arg(2000)->Arg(8000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(kTimedTicks);
BENCHMARK(BM_WorldTickCrowded)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(quickOr(200, 5));
BENCHMARK(BM_WorldTickBots)->ArgName("bots")->Arg(8)->Arg(32)->Arg(64)->Arg(128)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(kTimedTicks);
