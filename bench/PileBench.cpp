// A pile made at once: the world of the world tick benchmark (a wide map of
// Base ground with castle floors, 32 bots, a wall of wooden blocks on the
// ground), and 8,000 crates and pieces of wood made in one tick among the
// block rows, overlapping the blocks and each other. The ticks from that one
// on are timed 33 ms apart, wall time and the main thread's processor time,
// for 20 seconds of game. Goal: no tick over 100 ms after the first second.
// Run as the server runs, then with the physics island rule alone
// (ORV_PHYSICS_WHOLE_ISLANDS_SLEEP=1: a body sleeps only with every body its
// touches join it to), the figure before bodies slept apart.
//
// A watchdog ends the program with a line if one tick runs past a minute:
// the figure then is that tick, which never came back in time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <time.h>
#include <vector>

#include "BenchSupport.h"
#include "PhysicsFigures.h"
#include "QuickMode.h"
#include "StateFingerprint.h"
#include "ai/BotPlayer.h"
#include "blob/Blob.h"
#include "components/Shape.h"
#include "game/WorldTask.h"
#include "map/Map.h"
#include "map/Tile.h"
#include "net/session/Net.h"
#include "script/ScriptSystem.h"

using namespace orvbench;

namespace {

// Quick mode (QuickMode.h): a small pile on a map of 100 by 300 tiles for a
// few ticks 1 ms apart.
const int kBots = quickOr(32, 2);
const u32 kWidth = quickOr(600u, 100u);
constexpr u32 kHeight = 300;
constexpr u32 kGroundRow = 250;
constexpr u32 kFloors = 30;
constexpr u32 kFloorGap = 8;
const int kBlocks = quickOr(1600, 16);
const int kPile = quickOr(8000, 80);
const int kTimedTicks = quickOr(600, 35);
constexpr int kFirstSecond = 30;
const auto kTickSpacing = std::chrono::microseconds(quickOr(33333, 1000));
constexpr auto kStalled = std::chrono::seconds(60);

double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

void BM_PileMadeAtOnce(benchmark::State& state)
{
    const bool wholeIslands = state.range(0) == 1;
    const char* run = wholeIslands ? " [island rule alone: before]" : " [as the server runs]";
    if (wholeIslands)
        setenv("ORV_PHYSICS_WHOLE_ISLANDS_SLEEP", "1", 1);
    else
        unsetenv("ORV_PHYSICS_WHOLE_ISLANDS_SLEEP");
    ScratchBase scratch("pile");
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
    for (u32 x = 4; x + 4 < kWidth; ++x)
        for (u32 floor = 1; floor < kFloors; ++floor)
            world.map->SetTile(x + (kGroundRow - floor * kFloorGap) * kWidth, tile_castle);
    world.map->BuildStaticEdges(0, 0, kWidth - 1, kHeight - 1);
    world.mapLoaded = true;
    for (int i = 0; i < 3; ++i)
        tickWorld(scheduler, world);
    for (int i = 0; i < kBots; ++i)
        AddBot("Bot");
    const f32 ground = f32(kGroundRow * 8);
    // Rows of static wooden blocks on the ground, as built walls.
    for (int i = 0; i < kBlocks; ++i) {
        CBlob* blob = server_CreateBlob("Entities/WoodBlock.cfg", true);
        if (!blob)
            continue;
        blob->setPosition(Vec2f(f32(36 + (i % 580) * 8), ground - 4 - f32(i / 580) * 8));
        if (blob->shape)
            blob->shape->SetStatic(true);
    }
    for (int i = 0; i < 30; ++i)
        tickWorld(scheduler, world);
    // The pile: crates and wood 6 pixels apart in a band over the ground,
    // the lowest rows inside the block rows.
    for (int i = 0; i < kPile; ++i) {
        CBlob* blob = server_CreateBlob(i % 3 == 0 ? "Entities/Crate.cfg" : "Entities/Wood.cfg", true);
        if (blob)
            blob->setPosition(Vec2f(f32(36 + (i % 760) * 6), ground - 4 - f32(i / 760) * 6));
    }

    std::atomic<bool> inTick{false};
    std::atomic<long long> tickStartNs{0};
    std::atomic<bool> done{false};
    std::thread watchdog([&] {
        while (!done) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            if (!inTick)
                continue;
            const auto started = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(tickStartNs.load()));
            if (std::chrono::steady_clock::now() - started > kStalled) {
                std::printf("[ figure ] pile of %d made at once: one tick ran past %lld s and had not returned; "
                            "the benchmark ends here\n",
                            kPile, (long long)std::chrono::duration_cast<std::chrono::seconds>(kStalled).count());
                std::fflush(stdout);
                std::_Exit(1);
            }
        }
    });

    std::vector<double> wall, cpu;
    // The physics library's own split of each tick's step (its timers read
    // wall time), beside the tick's processor time: the rest of the tick is
    // the engine's (listener callbacks run inside the step's parts).
    struct Split
    {
        double cpu, wall, step, collide, solve, init, velocity, position, broadphase, toi;
        int awake;
        // The engine's stretches of the tick (processor time): the map's
        // update (the step inside it), the entity pass, the attachment pass;
        // and whether shapes checked their touches in it.
        double mapCpu, entitiesCpu, attachmentsCpu;
        bool touchCheck;
    };
    CWorldTask::PhaseTimes phases;
    world.phaseTimes = &phases;
    std::vector<Split> splits;
    // The later ticks' processor time apart by whether the tick count is a
    // multiple of 45 (the ticks on which shapes check their touches).
    std::vector<double> cpuOn45, cpuOthers;
    int toiMax = 0;
    // The state after every tick, folded into one hash (taken outside the
    // timed part of the tick).
    Fingerprint everyTick;
    // A profiler (ORV_BENCH_PERF_CTL) sees the ticks after the first second
    // of the run as the server runs.
    std::optional<ProfileWindow> profiled;
    auto next = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (int t = 0; t < kTimedTicks; ++t) {
            next += kTickSpacing;
            std::this_thread::sleep_until(next);
            if (t == kFirstSecond && !wholeIslands)
                profiled.emplace();
            const auto start = std::chrono::steady_clock::now();
            tickStartNs = std::chrono::duration_cast<std::chrono::nanoseconds>(start.time_since_epoch()).count();
            inTick = true;
            const double cpuStart = threadCpuMs();
            const CWorldTask::PhaseTimes phasesBefore = phases;
            tickWorld(scheduler, world);
            const double cpuEnd = threadCpuMs();
            inTick = false;
            const auto end = std::chrono::steady_clock::now();
            wall.push_back(std::chrono::duration<double, std::milli>(end - start).count());
            cpu.push_back(cpuEnd - cpuStart);
            if (t >= kFirstSecond)
                (scheduler.tickCount % 45 == 0 ? cpuOn45 : cpuOthers).push_back(cpuEnd - cpuStart);
            if (world.map->physicsWorld)
                toiMax = std::max(toiMax, toiEventsOfLastStep(*world.map->physicsWorld));
            if (b2World* pw = world.map->physicsWorld) {
                const b2Profile& p = pw->GetProfile();
                splits.push_back({cpuEnd - cpuStart, wall.back(), p.step, p.collide, p.solve, p.solveInit,
                                  p.solveVelocity, p.solvePosition, p.broadphase, p.solveTOI, pw->GetAwakeBodyCount(),
                                  (phases.mapUs - phasesBefore.mapUs) / 1000.0,
                                  (phases.entitiesUs - phasesBefore.entitiesUs) / 1000.0,
                                  (phases.attachmentsUs - phasesBefore.attachmentsUs) / 1000.0,
                                  scheduler.tickCount % 45 == 0});
            }
            everyTick.add(stateFingerprint(world.map->physicsWorld));
            if (end > next)
                next = end;
        }
    }
    profiled.reset();
    world.phaseTimes = nullptr;
    done = true;
    watchdog.join();

    const std::vector<double> later(wall.begin() + std::min<size_t>(kFirstSecond, wall.size()), wall.end());
    const std::vector<double> laterCpu(cpu.begin() + std::min<size_t>(kFirstSecond, cpu.size()), cpu.end());
    const double first = wall.empty() ? 0 : wall.front();
    const double firstSecondMax = wall.empty() ? 0 : *std::max_element(wall.begin(), wall.begin() + std::min<size_t>(kFirstSecond, wall.size()));
    const double laterMax = later.empty() ? 0 : *std::max_element(later.begin(), later.end());
    const double laterCpuMax = laterCpu.empty() ? 0 : *std::max_element(laterCpu.begin(), laterCpu.end());
    int over100 = 0;
    for (double ms : later)
        over100 += ms > 100.0;
    double totalWall = 0;
    for (double ms : wall)
        totalWall += std::max(ms, 33.333);
    size_t awake = 0;
    for (CBlob* blob : CBlob::blobList)
        if (blob->shape && blob->shape->isAwake())
            ++awake;
    std::printf("[ figure ] pile of %d made at once among %d blocks, %d bots, %zu ticks 33 ms apart: first tick %.1f ms, "
                "most in the first second %.1f ms; after it: p50 %.2f ms, p99 %.2f ms, most %.1f ms wall (CPU p50 "
                "%.2f ms, p99 %.2f ms, most %.1f ms), %d ticks over 100 ms; %.1f ticks a second overall; most "
                "time-of-impact events in a step %d; %zu blobs awake at the end%s\n",
                kPile, kBlocks, kBots, wall.size(), first, firstSecondMax, percentile(later, 0.5),
                percentile(later, 0.99), laterMax, percentile(laterCpu, 0.5), percentile(laterCpu, 0.99), laterCpuMax,
                over100, totalWall > 0 ? wall.size() * 1000.0 / totalWall : 0, toiMax, awake, run);
    std::printf("[ figure ] goal: no tick over 100 ms after the first second: %s (slowest after it %.1f ms wall, "
                "%.1f ms CPU; %d ticks over 100 ms wall)%s\n",
                laterMax < 100.0 ? "met" : "NOT met", laterMax, laterCpuMax, over100, run);
    if (world.map->physicsWorld)
        printPhysics("at the end", countPhysics(*world.map->physicsWorld));
    if (!cpuOn45.empty() && !cpuOthers.empty())
        std::printf("[ figure ] after the first second, CPU p50 of the %zu ticks whose count is a multiple of 45 %.2f ms, "
                    "of the %zu others %.2f ms\n",
                    cpuOn45.size(), percentile(cpuOn45, 0.5), cpuOthers.size(), percentile(cpuOthers, 0.5));
    if (splits.size() > size_t(kFirstSecond)) {
        // The engine's passes over the blobs, in processor time: their median
        // over the ticks from 1 to 6 s (nearly every body awake) and after.
        const size_t busyEnd = std::min<size_t>(splits.size(), size_t(kFirstSecond) + 150);
        std::vector<double> entitiesBusy, attachmentsBusy, entitiesLater, attachmentsLater;
        for (size_t i = kFirstSecond; i < splits.size(); ++i) {
            (i < busyEnd ? entitiesBusy : entitiesLater).push_back(splits[i].entitiesCpu);
            (i < busyEnd ? attachmentsBusy : attachmentsLater).push_back(splits[i].attachmentsCpu);
        }
        std::printf("[ figure ] CPU p50 of the entity pass / the attachment pass: %.2f / %.2f ms over the ticks from "
                    "1 to 6 s, %.2f / %.2f ms after%s\n",
                    percentile(entitiesBusy, 0.5), percentile(attachmentsBusy, 0.5), percentile(entitiesLater, 0.5),
                    percentile(attachmentsLater, 0.5), run);
        // The same pass on the busy ticks on which shapes checked their
        // touches, each one, beside the median of the other busy ticks.
        std::vector<double> entitiesBusyOthers;
        std::string touchTicks;
        for (size_t i = kFirstSecond; i < busyEnd; ++i) {
            if (!splits[i].touchCheck) {
                entitiesBusyOthers.push_back(splits[i].entitiesCpu);
                continue;
            }
            char one[48];
            std::snprintf(one, sizeof one, "%s%.2f (tick %zu)", touchTicks.empty() ? "" : ", ", splits[i].entitiesCpu, i);
            touchTicks += one;
        }
        std::printf("[ figure ] CPU of the entity pass on the ticks from 1 to 6 s on which shapes checked their "
                    "touches: %s; p50 of the other ticks from 1 to 6 s %.2f ms%s\n",
                    touchTicks.c_str(), percentile(entitiesBusyOthers, 0.5), run);
        std::vector<Split> after(splits.begin() + kFirstSecond, splits.end());
        std::vector<size_t> order(after.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return after[a].cpu > after[b].cpu; });
        auto row = [&](const char* what, const Split& s, size_t tick) {
            std::printf("[ figure ]   %-8s tick %4zu: CPU %6.1f (wall %6.1f) = step %6.1f [collide %5.1f, solve %5.1f "
                        "(set-up %4.1f, velocity %4.1f, position %4.1f, broad phase %4.1f, island search and the rest "
                        "%4.1f), time of impact %4.1f] + outside the step %5.1f ms; %d bodies awake\n"
                        "[ figure ]            CPU: map update %5.1f (the step in it), entity pass %5.1f, attachments "
                        "%4.1f, the rest %4.1f ms%s\n",
                        what, tick, s.cpu, s.wall, s.step, s.collide, s.solve, s.init, s.velocity, s.position,
                        s.broadphase, s.solve - s.init - s.velocity - s.position - s.broadphase, s.toi,
                        s.wall - s.step, s.awake, s.mapCpu, s.entitiesCpu, s.attachmentsCpu,
                        s.cpu - s.mapCpu - s.entitiesCpu - s.attachmentsCpu,
                        s.touchCheck ? "; shapes checked their touches" : "");
        };
        std::printf("[ figure ] the 10 slowest ticks after the first second by CPU, the median one, and the slowest "
                    "of each 5 s (the library's timers are wall time)%s\n",
                    run);
        for (size_t i = 0; i < std::min<size_t>(10, order.size()); ++i)
            row("slowest", after[order[i]], order[i] + kFirstSecond);
        row("median", after[order[order.size() / 2]], order[order.size() / 2] + kFirstSecond);
        for (size_t from = 0; from < after.size(); from += 150) {
            size_t most = from;
            for (size_t i = from; i < std::min(after.size(), from + 150); ++i)
                if (after[i].cpu > after[most].cpu)
                    most = i;
            char what[32];
            std::snprintf(what, sizeof what, "%.0f-%.0f s", double(from + kFirstSecond) / 30.0,
                          double(std::min(after.size(), from + 150) + kFirstSecond) / 30.0);
            row(what, after[most], most + kFirstSecond);
        }
    }
    std::printf("[ figure ] state fingerprint at the end %016llx, over every tick %016llx\n",
                (unsigned long long)stateFingerprint(world.map->physicsWorld), (unsigned long long)everyTick.value());
    state.counters["first_tick_ms"] = first;
    state.counters["max_tick_after_1s_ms"] = laterMax;
    state.counters["p99_after_1s_ms"] = percentile(later, 0.99);
    state.counters["cpu_max_after_1s_ms"] = laterCpuMax;
    state.counters["ticks_over_100ms_after_1s"] = over100;
    world.Stop();
    unsetenv("ORV_PHYSICS_WHOLE_ISLANDS_SLEEP");
}

} // namespace

BENCHMARK(BM_PileMadeAtOnce)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
