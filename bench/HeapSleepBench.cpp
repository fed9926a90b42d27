// A heap that goes to sleep: the real Orv server on Base with 32 bots, on a
// map of 300 by 150 tiles (ground under open sky) with three rows of static
// wooden blocks on the ground; once the bots are in, the rules make 8,000
// crates and pieces of wood at once in a band above the blocks, 8 pixels
// apart, which fall onto the blocks and each other while the bots walk. The
// main thread's processor time a tick (and the wall time a tick) is measured
// over 0-5 s, 15-30 s and 30-60 s after the heap is made. Goal: at most 5 ms
// of CPU a tick from 30 to 60 s.
//
// Run three times in turn, the same world: once as the server runs (a body
// still for a few seconds sleeps on its own while bodies it touches move),
// once with the island rule alone (ORV_PHYSICS_WHOLE_ISLANDS_SLEEP=1: a body
// sleeps only with every body its touches join it to), the figure before
// resting apart, and once before the support rule
// (ORV_PHYSICS_NO_SUPPORT_WAKE=1: a body resting apart stays in place when a
// touching contact under it goes), the figure the support rule adds to. Each
// run is about 2,000 ticks: 70 s of wall time at 30 ticks a second, longer
// when the server cannot keep that rate.
//
// Beside the times, the number of bodies that can move and are awake at 5,
// 15, 30, 45 and 60 s after the heap is made (the server's count, printed
// each second with ORV_PHYSICS_AWAKE_EVERY; the first count after each mark).
// ORV_HEAP_BENCH_BOTS=<n> sets the number of bots (32 by default), so that the
// heap can be measured without bots walking on it.
//
// The spawn itself: every tick's main-thread processor time and wall time
// (the server prints them with ORV_TICK_TIMES=1); the worst tick from 1 s
// after the heap is made to the run's end, the median and the 99th
// percentile from 1 to 5 s, and the "LAG" lines the server printed from 1 s
// on, and the entity and attachment passes' CPU a tick from 1 to 5 s. Goal:
// no tick over 33 ms of CPU from 1 s on. Beside them the same run without
// the passes' look-ahead loads (the server's ORV_ENTITY_PASS_PREFETCH=none;
// ORV_HEAP_BENCH_PAIR_PREFETCH=<list> keeps those it names instead, to
// measure each one), right after the run as the server runs.
//
// A profiler (ORV_BENCH_PERF_CTL, BenchSupport.h) sees the run as the server
// runs from 30 to 60 s after the heap is made (ORV_HEAP_BENCH_PROFILE=spawn:
// from 0 to 5 s); ORV_HEAP_BENCH_RUNS=now skips the runs with the island rule
// alone, before the support rule and without the look-ahead loads (their
// figures then print as 0); ORV_HEAP_BENCH_RUNS=spawn runs only the run as
// the server runs and the one without the look-ahead loads, each to 5 s
// after the heap (the later windows' figures are then not printed).
// ORV_HEAP_BENCH_AWAKE_EVERY=<ticks> and ORV_HEAP_BENCH_LINES_FILE=<path>
// are for a closer look (below).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "ProcessCpu.h"
#include "QuickMode.h"
#include "support/FreePort.h"
#include "support/OrvProcess.h"

using namespace orvtest;

namespace {

using orvbench::ProfileWindow;
using orvbench::threadCpuSeconds;

// Quick mode (QuickMode.h): 2 bots, a heap of 80, readings 5 ticks apart.
int botsFromEnvironment()
{
    const char* text = std::getenv("ORV_HEAP_BENCH_BOTS");
    if (!text || !*text)
        return orvbench::quickOr(32, 2);
    char* end = nullptr;
    const long bots = std::strtol(text, &end, 10);
    return *end == '\0' && bots >= 0 && bots <= 38 ? int(bots) : orvbench::quickOr(32, 2);
}
const int kBots = botsFromEnvironment();
const int kHeap = orvbench::quickOr(8000, 80);
// The ticks after the heap is made at which the bench takes its readings:
// 0, 5, 15, 30, 45 and 60 s.
const int kMarks[] = {0,
                      orvbench::quickOr(150, 5),
                      orvbench::quickOr(450, 10),
                      orvbench::quickOr(900, 15),
                      orvbench::quickOr(1350, 18),
                      orvbench::quickOr(1800, 20)};
const int kMarkCount = int(sizeof(kMarks) / sizeof(kMarks[0]));
// How often the server counts its awake bodies, in ticks
// (ORV_HEAP_BENCH_AWAKE_EVERY=<ticks> for a closer look).
int awakeEveryFromEnvironment()
{
    const char* text = std::getenv("ORV_HEAP_BENCH_AWAKE_EVERY");
    const int every = text ? std::atoi(text) : 0;
    return every > 0 && every <= 300 ? every : orvbench::quickOr(30, 1);
}
const int kAwakeEvery = awakeEveryFromEnvironment();

// The map: ground from row 140 down, the blocks on it, the heap above them.
const char* const kMapLoader = R"as(
bool LoadMap(CMap@ map, const string &in fileName)
{
	const int width = 300;
	const int height = 150;
	map.CreateTileMap(width, height, 8, "world.png");
	for (int y = 140; y < height; y++)
		for (int x = 0; x < width; x++)
			map.SetTile(y * width + x, y == 140 ? CMap::tile_grass : CMap::tile_ground);
	print("heap bench: map " + fileName);
	return true;
}
)as";

std::string heapRules()
{
    std::string marks;
    for (int mark : kMarks)
        marks += (marks.empty() ? "" : ", ") + std::to_string(mark);
    return R"as(
bool registered = registerHeapMap();
bool registerHeapMap()
{
	RegisterFileExtensionScript("Rules/Base/HeapMap.as", "heapmap");
	return true;
}

const int[] marks = {)as" + marks + R"as(};
int nextMark = 0;
u32 madeAt = 0;
bool blocksMade = false;

void onTick(CRules@ this)
{
	const u32 t = getGameTime();
	CMap@ map = getMap();
	if (map is null || map.tilemapwidth != 300)
		return;
	const f32 ground = 140 * 8;
	if (!blocksMade && t >= 30)
	{
		blocksMade = true;
		for (int row = 0; row < 3; row++)
			for (int i = 0; i < 290; i++)
			{
				CBlob@ block = server_CreateBlob("Entities/WoodBlock.cfg", -1, Vec2f(44 + i * 8, ground - 4 - row * 8));
				if (block !is null && block.getShape() !is null)
					block.getShape().SetStatic(true);
			}
		print("heap bench: blocks made");
	}
	if (madeAt == 0)
	{
		if (t < 150 || getPlayersCount() < )as" + std::to_string(kBots) + R"as()
			return;
		madeAt = t;
		print("heap bench: mark 0");
		nextMark = 1;
		for (int i = 0; i < )as" + std::to_string(kHeap) + R"as(; i++)
			server_CreateBlob(i % 3 == 0 ? "Entities/Crate.cfg" : "Entities/Wood.cfg", -1,
			                  Vec2f(44 + (i % 290) * 8, ground - 40 - (i / 290) * 8));
		return;
	}
	if (nextMark < int(marks.length()) && t - madeAt >= u32(marks[nextMark]))
	{
		print("heap bench: mark " + marks[nextMark]);
		nextMark++;
	}
}
)as";
}

struct Reading {
    double cpu = 0;
    std::chrono::steady_clock::time_point wall;
    int awake = -1; // bodies that can move and are awake (-1: no count)
    int slow = -1;  // of those, below the sleep tolerance
};

// Where in the server's output the line of mark m is (lines.end() if not).
std::vector<std::string>::const_iterator markLineOf(const std::vector<std::string>& lines, int m)
{
    const std::string markLine = "heap bench: mark " + std::to_string(kMarks[m]);
    return std::find_if(lines.begin(), lines.end(), [&](const std::string& line) {
        const size_t at = line.find(markLine);
        return at != std::string::npos &&
               (at + markLine.size() == line.size() || !std::isdigit(line[at + markLine.size()]));
    });
}

// The first count of awake bodies the server printed after each mark's line.
void readAwakeCounts(const std::vector<std::string>& lines, std::vector<Reading>& readings)
{
    const std::string countLine = "physics: ";
    for (size_t m = 0; m < readings.size() && m < size_t(kMarkCount); ++m) {
        for (auto it = markLineOf(lines, int(m)); it != lines.end(); ++it) {
            const size_t at = it->find(countLine);
            int awake = 0, moving = 0, slow = 0;
            if (at != std::string::npos &&
                std::sscanf(it->c_str() + at, "physics: %d of %d bodies that can move awake, %d", &awake, &moving,
                            &slow) == 3) {
                readings[m].awake = awake;
                readings[m].slow = slow;
                break;
            }
        }
    }
}

// The physics library's own times of its step a tick (wall time, its
// timers), averaged over the times the server printed between two marks.
struct StepSplit {
    double step = 0, contacts = 0, islands = 0, toi = 0;
    int ticks = 0;
};

StepSplit stepSplitBetween(const std::vector<std::string>& lines, int a, int b)
{
    StepSplit sum;
    const auto end = markLineOf(lines, b);
    for (auto it = markLineOf(lines, a); it != end && it != lines.end(); ++it) {
        const size_t at = it->find("physics: step ");
        double step = 0, contacts = 0, islands = 0, toi = 0;
        int ticks = 0;
        if (at == std::string::npos ||
            std::sscanf(it->c_str() + at,
                        "physics: step %lf ms a tick (contacts %lf, islands %lf, time of impact %lf) over %d", &step,
                        &contacts, &islands, &toi, &ticks) != 5 ||
            ticks <= 0)
            continue;
        sum.step += step * ticks;
        sum.contacts += contacts * ticks;
        sum.islands += islands * ticks;
        sum.toi += toi * ticks;
        sum.ticks += ticks;
    }
    if (sum.ticks > 0)
        for (double* v : {&sum.step, &sum.contacts, &sum.islands, &sum.toi})
            *v /= sum.ticks;
    return sum;
}

// How a run's world sleeps: as the server runs, with the island rule alone,
// or without the support rule.
enum class Sleeping { Now, WholeIslands, NoSupportWake };

// Which runs the bench makes (ORV_HEAP_BENCH_RUNS): all, the one as the
// server runs alone, or only the spawn's pair, each to 5 s.
enum class Runs { All, NowOnly, SpawnPair };
Runs runsFromEnvironment()
{
    const char* runs = std::getenv("ORV_HEAP_BENCH_RUNS");
    if (runs && std::string(runs) == "now")
        return Runs::NowOnly;
    if (runs && std::string(runs) == "spawn")
        return Runs::SpawnPair;
    return Runs::All;
}
const Runs kRuns = runsFromEnvironment();
// The marks a run waits for: all, or to 5 s for the spawn's pair alone.
const int kRunMarks = kRuns == Runs::SpawnPair ? 2 : kMarkCount;
// Whether the profiler sees the spawn's first 5 s instead of 30-60 s.
bool profileSpawn()
{
    const char* text = std::getenv("ORV_HEAP_BENCH_PROFILE");
    return text && std::string(text) == "spawn";
}

// The spawn's ticks: each tick's main-thread CPU and wall time in ms, from
// the tick that made the heap on, and the "LAG" lines from 1 s on.
struct SpawnTicks {
    std::vector<double> cpu, wall;
    std::vector<double> entities; // the entity and attachment passes' CPU
    int lagLines = 0;
};

SpawnTicks spawnTicksOf(const std::vector<std::string>& lines)
{
    SpawnTicks ticks;
    const int firstSecond = 30;
    for (auto it = markLineOf(lines, 0); it != lines.end(); ++it) {
        unsigned long long tick = 0;
        double cpu = 0, wall = 0, map = 0, entities = 0, attachments = 0;
        if (std::sscanf(it->c_str(), "tick %llu: cpu %lf ms, wall %lf ms", &tick, &cpu, &wall) == 3) {
            ticks.cpu.push_back(cpu);
            ticks.wall.push_back(wall);
            ticks.entities.resize(ticks.cpu.size());
        } else if (std::sscanf(it->c_str(), "tick phases: map %lf, entities %lf, attachments %lf", &map, &entities,
                               &attachments) == 3) {
            // The line of the tick that the next tick line ends.
            ticks.entities.resize(ticks.cpu.size() + 1);
            ticks.entities.back() = entities + attachments;
        } else if (it->rfind("LAG ", 0) == 0 && int(ticks.cpu.size()) > firstSecond)
            ++ticks.lagLines;
    }
    return ticks;
}

// The figures of the spawn: worst tick from 1 s on, p50 and p99 of 1-5 s.
struct SpawnFigures {
    double worstCpu = 0, worstWall = 0, p50 = 0, p99 = 0, p50Wall = 0, p99Wall = 0;
    double entitiesMean = 0; // the entity and attachment passes a tick, 1-5 s
    int ticks = 0, lagLines = 0;
};

SpawnFigures spawnFiguresOf(const std::vector<std::string>& lines)
{
    const SpawnTicks t = spawnTicksOf(lines);
    SpawnFigures f;
    const size_t from = 30, to = 150;
    if (t.cpu.size() <= from)
        return f;
    f.ticks = int(t.cpu.size());
    f.lagLines = t.lagLines;
    f.worstCpu = *std::max_element(t.cpu.begin() + from, t.cpu.end());
    f.worstWall = *std::max_element(t.wall.begin() + from, t.wall.end());
    const size_t end = std::min(to, t.cpu.size());
    const std::vector<double> cpu(t.cpu.begin() + from, t.cpu.begin() + end);
    const std::vector<double> wall(t.wall.begin() + from, t.wall.begin() + end);
    f.p50 = orvbench::percentile(cpu, 0.50);
    f.p99 = orvbench::percentile(cpu, 0.99);
    f.p50Wall = orvbench::percentile(wall, 0.50);
    f.p99Wall = orvbench::percentile(wall, 0.99);
    for (size_t i = from; i < end && i < t.entities.size(); ++i)
        f.entitiesMean += t.entities[i] / double(end - from);
    return f;
}

// Sets (on) or clears one of the server's physics switches for the
// server about to start.
void setSwitch(const char* name, bool on)
{
    if (on)
        setenv(name, "1", 1);
    else
        unsetenv(name);
}

// One run; false (with the reason in `error`) when the server did not get
// through it. `lines`: the server's output.
// `passBefore`: without the entity and attachment passes' look-ahead loads
// (or with those ORV_HEAP_BENCH_PAIR_PREFETCH names).
bool runHeap(Sleeping sleeping, bool passBefore, std::vector<Reading>& readings, std::vector<std::string>& lines,
             std::string& error)
{
    TempDir dir;
    prepareServerDir(dir.path());
    writeFile(dir.file("autoconfig.cfg"),
              "sv_canpause = 0\nsv_mapcycle_shuffle = 0\nsv_maxplayers = 40\nsv_bots = " + std::to_string(kBots) + "\n");
    writeFile(dir.file("Base/Rules/Base/mapcycle.cfg"), "mapcycle = Maps/Heap.heapmap\nEndConfigFile\n");
    writeFile(dir.file("Base/Maps/Heap.heapmap"), "a map of ground made by its loader\n");
    writeFile(dir.file("Base/Rules/Base/HeapMap.as"), kMapLoader);
    if (!addBaseRulesScript(dir.path(), "HeapBench.as", heapRules())) {
        error = "the Base rules script list was not found";
        return false;
    }
    setSwitch("ORV_PHYSICS_WHOLE_ISLANDS_SLEEP", sleeping == Sleeping::WholeIslands);
    setSwitch("ORV_PHYSICS_NO_SUPPORT_WAKE", sleeping == Sleeping::NoSupportWake);
    const char* pairPrefetch = std::getenv("ORV_HEAP_BENCH_PAIR_PREFETCH");
    const std::string prefetchBefore = pairPrefetch && *pairPrefetch ? pairPrefetch : "none";
    const char* outer = std::getenv("ORV_ENTITY_PASS_PREFETCH");
    const std::optional<std::string> prefetchOuter = outer ? std::optional<std::string>(outer) : std::nullopt;
    if (passBefore)
        setenv("ORV_ENTITY_PASS_PREFETCH", prefetchBefore.c_str(), 1);
    setSwitch("ORV_TICK_TIMES", true);
    setenv("ORV_PHYSICS_AWAKE_EVERY", std::to_string(kAwakeEvery).c_str(), 1);
    OrvProcess server(dir.path(), withOwnPort());
    setSwitch("ORV_PHYSICS_WHOLE_ISLANDS_SLEEP", false);
    setSwitch("ORV_PHYSICS_NO_SUPPORT_WAKE", false);
    if (passBefore && prefetchOuter)
        setenv("ORV_ENTITY_PASS_PREFETCH", prefetchOuter->c_str(), 1);
    else if (passBefore)
        unsetenv("ORV_ENTITY_PASS_PREFETCH");
    setSwitch("ORV_TICK_TIMES", false);
    unsetenv("ORV_PHYSICS_AWAKE_EVERY");
    std::optional<ProfileWindow> profiled;
    const bool profiledRun = sleeping == Sleeping::Now && !passBefore;
    for (int m = 0; m < kRunMarks; ++m) {
        const int mark = kMarks[m];
        if (!server.waitForLine("heap bench: mark " + std::to_string(mark), std::chrono::seconds(300))) {
            const std::string out = server.output();
            error = "the server did not reach " + std::to_string(mark) + " ticks after the heap" +
                    (out.find("heap bench: map") == std::string::npos ? " (its map did not load)" : "") +
                    "; its last output:\n" + out.substr(out.size() > 3000 ? out.size() - 3000 : 0) +
                    server.errorOutput();
            server.interrupt();
            server.waitForExit();
            return false;
        }
        readings.push_back({threadCpuSeconds(server.pid(), server.pid()), std::chrono::steady_clock::now()});
        if (profiledRun && mark == kMarks[profileSpawn() ? 0 : 3])
            profiled.emplace();
        if (profiledRun && profileSpawn() && mark == kMarks[1])
            profiled.reset();
    }
    while (int(readings.size()) < kMarkCount)
        readings.push_back(readings.back());
    profiled.reset();
    // The count after the last mark comes within a count's interval.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (kRunMarks == kMarkCount) {
        readAwakeCounts(server.outputLines(), readings);
        if (readings.back().awake >= 0 || std::chrono::steady_clock::now() > deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    server.interrupt();
    server.waitForExit();
    lines = server.outputLines();
    // ORV_HEAP_BENCH_LINES_FILE=<path>: the server's output from the heap
    // on, of the run as the server runs, for a closer look.
    if (const char* path = std::getenv("ORV_HEAP_BENCH_LINES_FILE"); path && *path && profiledRun)
        if (std::FILE* file = std::fopen(path, "w")) {
            for (auto it = markLineOf(lines, 0); it != lines.end(); ++it)
                std::fprintf(file, "%s\n", it->c_str());
            std::fclose(file);
        }
    return true;
}

void BM_HeapOfEightThousandWithThirtyTwoBots(benchmark::State& state)
{
    for (auto _ : state) {
        std::vector<Reading> now, before, beforeSupport, beforePass;
        std::vector<std::string> nowLines, beforeLines, beforeSupportLines, beforePassLines;
        std::string error;
        const bool all = kRuns == Runs::All;
        // The run without the look-ahead loads comes right after the run
        // as the server runs, and the one before the support rule right after
        // that: each pair measured back to back.
        if ((all && !runHeap(Sleeping::WholeIslands, false, before, beforeLines, error)) ||
            !runHeap(Sleeping::Now, false, now, nowLines, error) ||
            (kRuns != Runs::NowOnly && !runHeap(Sleeping::Now, true, beforePass, beforePassLines, error)) ||
            (all && !runHeap(Sleeping::NoSupportWake, false, beforeSupport, beforeSupportLines, error))) {
            state.SkipWithError(error.c_str());
            return;
        }
        const Reading none{0.0, now.front().wall, -1, -1};
        if (!all) {
            before.assign(now.size(), none);
            beforeSupport = before;
        }
        if (beforePass.empty())
            beforePass.assign(now.size(), none);
        {
            const SpawnFigures n = spawnFiguresOf(nowLines), o = spawnFiguresOf(beforePassLines);
            std::printf("[ figure ] heap of %d made at once with %d bots: the spawn's ticks (main thread, ms), now / "
                        "without the entity and attachment passes' look-ahead loads (before):\n",
                        kHeap, kBots);
            std::printf("[ figure ]   worst tick from 1 s on: CPU %6.2f (wall %6.2f) / before CPU %6.2f (wall %6.2f)%s\n",
                        n.worstCpu, n.worstWall, o.worstCpu, o.worstWall,
                        n.worstCpu <= 33.0 ? "  goal <= 33 ms: met" : "  goal <= 33 ms: NOT met");
            std::printf("[ figure ]   1-5 s p50 CPU %6.2f (wall %6.2f), p99 CPU %6.2f (wall %6.2f) / before p50 CPU "
                        "%6.2f (wall %6.2f), p99 CPU %6.2f (wall %6.2f)\n",
                        n.p50, n.p50Wall, n.p99, n.p99Wall, o.p50, o.p50Wall, o.p99, o.p99Wall);
            std::printf("[ figure ]   1-5 s the entity and attachment passes CPU %6.2f a tick / before %6.2f\n",
                        n.entitiesMean, o.entitiesMean);
            std::printf("[ figure ]   \"LAG\" lines from 1 s on: %d / before %d (over %d / %d ticks)\n", n.lagLines,
                        o.lagLines, n.ticks, o.ticks);
            state.counters["spawn_worst_cpu_ms"] = n.worstCpu;
            state.counters["before_spawn_worst_cpu_ms"] = o.worstCpu;
            state.counters["spawn_p99_cpu_ms"] = n.p99;
            state.counters["before_spawn_p99_cpu_ms"] = o.p99;
        }
        if (kRuns == Runs::SpawnPair)
            continue;
        // The windows: from mark a to mark b.
        const int windows[][2] = {{0, 1}, {2, 3}, {3, 5}};
        const char* names[] = {"0-5 s", "15-30 s", "30-60 s"};
        // The main thread's CPU a tick over window w of a run.
        auto cpu = [&](const std::vector<Reading>& r, int w) {
            const int a = windows[w][0], b = windows[w][1];
            return (r[b].cpu - r[a].cpu) * 1000.0 / double(kMarks[b] - kMarks[a]);
        };
        std::printf("[ figure ] heap of %d made at once with %d bots on the real server (300x150 map, rows of static "
                    "blocks): main thread a tick, now / with the island rule alone (before):\n",
                    kHeap, kBots);
        for (int w = 0; w < 3; ++w) {
            const int a = windows[w][0], b = windows[w][1];
            const double ticks = double(kMarks[b] - kMarks[a]);
            auto wall = [&](const std::vector<Reading>& r) {
                return std::chrono::duration<double, std::milli>(r[b].wall - r[a].wall).count() / ticks;
            };
            std::printf("[ figure ]   %-8s CPU %6.2f ms (wall %6.2f ms) / before CPU %6.2f ms (wall %6.2f ms)%s\n",
                        names[w], cpu(now, w), wall(now), cpu(before, w), wall(before),
                        w == 2 ? (cpu(now, w) <= 5.0 ? "  goal <= 5 ms: met" : "  goal <= 5 ms: NOT met") : "");
            state.counters[std::string("cpu_ms_") + std::to_string(w)] = cpu(now, w);
            state.counters[std::string("before_cpu_ms_") + std::to_string(w)] = cpu(before, w);
            state.counters[std::string("before_support_cpu_ms_") + std::to_string(w)] = cpu(beforeSupport, w);
        }
        // The support rule's cost: the figure now beside the same run
        // without it (the 30-60 s window).
        {
            const double n = cpu(now, 2), o = cpu(beforeSupport, 2);
            std::printf("[ figure ] heap of %d with %d bots, main thread a tick from 30 to 60 s: now / before the "
                        "support rule (a body resting apart woken when a touching contact under it goes):\n",
                        kHeap, kBots);
            std::printf("[ figure ]   30-60 s  CPU %6.2f ms / before the support rule CPU %6.2f ms (%+.1f %%)%s\n", n,
                        o, o > 0.0 ? (n - o) * 100.0 / o : 0.0,
                        o > 0.0 ? (n <= o * 1.10 ? "  goal <= +10 %: met" : "  goal <= +10 %: NOT met") : "");
        }
        std::printf("[ figure ] heap of %d with %d bots: the physics step a tick by the library's timers (wall), "
                    "contacts / islands / time of impact, now / with the island rule alone (before) / before the "
                    "support rule:\n",
                    kHeap, kBots);
        for (int w = 0; w < 3; ++w) {
            const StepSplit n = stepSplitBetween(nowLines, windows[w][0], windows[w][1]);
            const StepSplit o = stepSplitBetween(beforeLines, windows[w][0], windows[w][1]);
            const StepSplit s = stepSplitBetween(beforeSupportLines, windows[w][0], windows[w][1]);
            std::printf("[ figure ]   %-8s step %6.2f ms (%6.2f / %6.2f / %5.2f) / before %6.2f ms (%6.2f / %6.2f / "
                        "%5.2f) / before the support rule %6.2f ms\n",
                        names[w], n.step, n.contacts, n.islands, n.toi, o.step, o.contacts, o.islands, o.toi, s.step);
        }
        std::printf("[ figure ] heap of %d with %d bots: bodies that can move awake (of them below the sleep "
                    "tolerance), now / with the island rule alone (before) / before the support rule:\n",
                    kHeap, kBots);
        for (int m = 1; m < kMarkCount; ++m)
            std::printf("[ figure ]   %5.1f s after the heap: %6d (%6d) / before %6d (%6d) / before the support "
                        "rule %6d (%6d)\n",
                        kMarks[m] / 30.0, now[m].awake, now[m].slow, before[m].awake, before[m].slow,
                        beforeSupport[m].awake, beforeSupport[m].slow);
    }
}
BENCHMARK(BM_HeapOfEightThousandWithThirtyTwoBots)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
