// Start-up of the real Orv process: wall time from launch to the first tick
// of the world, over several starts of the bundled Base in one server
// directory (after one start that writes the autoconfig file and the
// caches), reported as the median (p50) with the fastest and the slowest.
// A rules script of the bench's own prints a line at its first tick; the
// time to the autostart script's "InitializeGame()" line, shortly before the
// main loop, is reported beside it. The loop's first frame runs the first
// tick at once. Beside the wall times: the processor time of all the
// server's threads until its first tick (goal: the first tick within 50 ms
// wall and 45 ms processor time of the launch), and the machine's load.
//
// Figures (Release, 25 starts each, two rounds taking turns on one machine
// loaded by other work, load 24-26 on 15 cores; wall p50 / processor p50,
// fastest start in parentheses):
//   before (first tick one tick step after loop entry, every module looking
//   up all 139 hook declarations): 171 / 127 ms (146 / 97), 237 / 134 ms
//   (164 / 99);
//   after (first tick on loop entry, only the hooks a module names are
//   looked up): 143 / 115 ms (84 / 79), 178 / 125 ms (110 / 91).
// On this loaded machine the goal is not met; the fastest starts show what
// is left: registering the script interface and compiling the game data.
//
// libcurl (and the 26 libraries it needs that nothing else does) is loaded
// only when a transfer is set up, which a server without a web or update
// address never does. Each start as built took turns with a start that
// preloaded libcurl, as every start loaded it before. Figures (Release, 12 starts each, taking turns; load 42 on 15
// cores): 262 ms wall / 117 ms processor time as built, 298 / 131 ms with
// libcurl mapped at launch (fastest 158 / 111 and 206 / 123).
//
// Irrlicht and the script engine linked from their static archives, X11,
// OpenGL and FreeType loaded at their first use (which a dedicated server
// never makes: 30 shared libraries at launch to 13), the MD5 of the data
// files written out step by step and the particle records made at the first
// particle: 216 to 185 million instructions from launch to the first tick
// (callgrind), and (Release, 15 starts each taking turns with the build
// before, ORV_STARTUP_BASELINE; load 28.5 on 15 cores) 217 ms wall / 106 ms
// processor time beside 285 / 149 ms (fastest 137 / 78 beside 165 / 98).
// Of what is left, registering the script interface is some 57 % of the
// instructions and compiling the game data's modules some 20 %, nearly all
// of it inside the script engine (its checks of each new name against every
// global function and every method of the type, and the parsing).
//
// The script library's small objects (up to 512 bytes) taken from a free
// list for each size instead of the general heap, each script function
// compiled to machine code at its first call instead of at the build (most
// of what the game data defines does not run before the first tick), and the
// net objects' table by id left to zero pages instead of written at launch:
// 182 to 173 million instructions from launch to the first tick (callgrind),
// 1,470 to 1,290 page faults, and (Release, 41 starts each taking turns with
// the build before, four runs on one core while the other cores ran builds
// and benchmarks, load 8-9 on 15 cores) a median processor time of 86.1,
// 89.1, 98.2 and 94.2 ms beside 92.5, 94.4, 99.0 and 97.7 ms. What is left is
// nearly all inside the script library: registering the interface is 59 % of
// the instructions (its checks of each new name against every global
// function and every method of the type, and parsing each declaration), and
// building the modules (ten here, the bench's rules script among them) 19 %.
//
// The script engine built from Debian's source package without thread
// support, as position-dependent code in one translation unit, instead of
// Debian's archive (no mutex around its script-node pool, no atomic
// reference counts, its small string functions inlined), and the data files
// hashed on one thread per 256 KiB of data and per processor the process may
// run on (the calling thread alone here, where the bench's core is the only
// one) instead of one thread per hardware thread: 191 to 146 million
// instructions from launch to Ctrl+C after the first tick (callgrind), and
// (Release, 21 starts each taking turns with the build before, one core,
// load 6.3 on 15 cores) 79.1 ms wall / 73.3 ms processor time beside 96.9 /
// 87.4 ms. Of that, without thread support alone gave some 3 ms, position-
// dependent code some 6 ms, one translation unit some 4 ms. What is left is
// still nearly all inside the script library (registering the interface about
// half the instructions, building the modules a fifth).
//
// The script engine's unit at -O3 and, with GCC, optimised with the counts of
// a server start (cmake/script-engine.gcda): 132 to 99 million instructions
// from launch to the first tick (callgrind; -O3 alone 120 million), and
// (Release, 25 starts each taking turns with the build before, one core, load
// 5.6 and 11 on 15 cores) 57.0 and 59.9 ms processor time beside 66.6 and 70.5
// ms, 58.3 and 61.3 ms wall beside 67.9 and 72.1. With the interpreter, the
// native calls and the collector left out of the counts (a profile of a start
// made the interpreter about a quarter slower in ScriptJitBench; now as
// without one): 99 million instructions, 58.9 ms processor time beside 69.8,
// 61.1 ms wall beside 71.5 (load 7.4).
//
// The modules kept as the engine's byte code in Cache/compiled/ by the start
// before and loaded instead of compiled (every timed start here follows the
// untimed one that writes them): 99.0 to 89.1 million instructions from
// launch to the first tick (callgrind; the builds of the ten modules and the
// autostart script's two 15.5 to 5.9 million, of which loading 3.8 and the
// keys 1.1), and (Release, 25 starts each taking turns with the build
// before, one core, load 6.4) 53.8 and 53.5 ms processor time beside 60.7 and
// 59.4 ms, 56.2 and 55.3 ms wall beside 63.2 and 61.3; at load 2.8 (21
// starts) 46.0 ms processor time beside 55.7, 47.2 ms wall beside 57.1.
// The kept modules are gone again (the engine's reader of byte code does
// not check what it reads): every start compiles every module, and the
// figure printed is that of such starts. Figures (Release, 15 starts, load
// 15.8 on 15 cores): 33.7 ms wall, 29.9 ms processor time at the median
// (fastest 26.7 / 23.6, slowest 45.8 / 37.2), within the goal.
//
// Fewer system calls over the data files (the walks take each entry's type
// from the listing, a file's digest is read in 64 KiB pieces), each data
// file's digest read once while the file stays the same, and the digests
// kept for the next start in Cache/filedigests.bin (each handed out only
// while a stat shows the same file): 1,973 to 1,151 system calls and 90.2 to
// 83.0 million instructions from launch to the first tick (callgrind; the
// MD5 of the data files 6.0 to 0.01 million), page faults unchanged (about
// 1,250), and (Release, one core, taking turns with the build before, load
// 5.9 and 6.2, 31 starts each) 47.4 and 49.1 ms processor time beside 51.0
// and 52.0 ms, 49.3 and 52.1 ms wall beside 53.1 and 54.4.
//
// The script library's small blocks of every size taken from 16 KiB pieces
// of one 2 MiB-aligned range that asks for large pages, instead of one range
// of 4 KiB pages for each size: about 530 fewer page faults a start (the
// blocks made at start lie in two large pages), 19.0 to 21.0 MB resident for
// an idle server, and (Release, one core, 41 starts each taking turns with
// the build before, seven rounds, load 3.6-6.6) a median processor time 1.8
// ms lower (the rounds from -3.6 to +0.5 ms; the fastest starts 1.6 to 2.3
// ms lower in every round), e.g. 34.7 beside 36.8 ms and 45.0 beside 46.9;
// no slower worst start (37-61 ms beside 50-57).
//
// Single starts fall near two figures (about 30 and about 45 ms processor
// time on one machine, for old and new builds alike), in streaks of seconds,
// with no steal time, no migration and the same page faults and context
// switches: the same instructions run slower while the machine's other work
// shares the core's caches (a fixed pointer walk through 256 KiB slows by about
// a quarter at the same moments, a chain of multiplications hardly at all).
// So a fixed walk is timed just before each start, and a line gives its median
// beside its fastest, and the starts' median after a walk close to the
// fastest beside that after a slower one: it tells which of the two a run met.
//
// ORV_STARTUP_BINARY=/path/to/Orv runs another build of the server (to
// compare two builds side by side on one machine); ORV_STARTUP_BASELINE=
// /path/to/Orv has the starts take turns with those of another build (in a
// server directory of its own), so that two builds are measured in one run,
// start for start. ORV_STARTUP_RUNS sets the number of timed starts (15 by
// default).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "ProcessCpu.h"
#include "QuickMode.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

const char* const kFirstTickLine = "startup bench: first tick";
const char* const kLoopLine = "Orv autostart: InitializeGame()";

const char* const kRules = "bool seen = false;\n"
                           "void onTick(CRules@ this)\n"
                           "{\n"
                           "\tif (!seen)\n"
                           "\t{\n"
                           "\t\tseen = true;\n"
                           "\t\tprint(\"startup bench: first tick\");\n"
                           "\t}\n"
                           "}\n";

std::string readAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A server directory: the bundled Base with the bench's rules script added
// to its game mode, and the executable linked beside it. False when the game
// mode's script list is not where it is expected.
bool prepare(const fs::path& dir, const std::string& binary)
{
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::copy(fs::path(ORV_SOURCE_DIR) / "Base", dir / "Base", fs::copy_options::recursive);
    fs::create_symlink(binary, dir / "Orv");
    const fs::path mode = dir / "Base/Rules/Base/gamemode.cfg";
    std::string config = readAll(mode);
    const std::string scripts = "scripts = BaseRules.as";
    const size_t at = config.find(scripts);
    if (at == std::string::npos)
        return false;
    config.replace(at, scripts.size(), scripts + "; StartupBench.as");
    std::ofstream(mode, std::ios::binary | std::ios::trunc) << config;
    std::ofstream(dir / "Base/Rules/Base/StartupBench.as", std::ios::binary) << kRules;
    return true;
}

struct Start
{
    double loopMs = 0;      // launch to the line before the main loop
    double firstTickMs = 0; // launch to the first tick
    double cpuMs = 0;       // processor time of all the server's threads until the first tick
};

// The processor time all threads of a process have used so far, in ms (to
// the nanosecond, from each thread's schedstat). A thread that ended before
// is not counted: the hashing threads of the data files end before the first
// tick, but on the bench's one core the calling thread hashes alone.
double allThreadsCpuMs(pid_t pid)
{
    double seconds = 0;
    std::error_code error;
    for (const fs::directory_entry& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        const std::string name = task.path().filename().string();
        seconds += orvbench::threadCpuSeconds(pid, static_cast<pid_t>(std::atoi(name.c_str())));
    }
    return seconds * 1000.0;
}

// The machine's load over the last minute (0 when it cannot be read).
double loadAverage()
{
    std::ifstream in("/proc/loadavg");
    double load = 0;
    in >> load;
    return load;
}

// One start of the server in dir on a port of the system's choosing (port
// 0): the times to the two lines, then Ctrl+C and the end of the process.
// nullopt when the first tick was not seen within the limit.
std::optional<Start> startOnce(const fs::path& dir)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return std::nullopt;
    const Clock::time_point launched = Clock::now();
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return std::nullopt;
    }
    if (pid == 0) {
        if (::chdir(dir.c_str()) != 0)
            ::_exit(127);
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        ::execl("./Orv", "./Orv", "port", "0", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pipeFds[1]);

    auto since = [&](Clock::time_point t) { return std::chrono::duration<double, std::milli>(t - launched).count(); };
    std::string output;
    Start start;
    bool loopSeen = false;
    bool tickSeen = false;
    const Clock::time_point limit = launched + std::chrono::seconds(60);
    char buffer[4096];
    while (!tickSeen && Clock::now() < limit) {
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        const Clock::time_point now = Clock::now();
        output.append(buffer, static_cast<size_t>(n));
        if (!loopSeen && output.find(kLoopLine) != std::string::npos) {
            loopSeen = true;
            start.loopMs = since(now);
        }
        if (output.find(kFirstTickLine) != std::string::npos) {
            tickSeen = true;
            start.firstTickMs = since(now);
            start.cpuMs = allThreadsCpuMs(pid);
        }
    }

    ::kill(pid, tickSeen ? SIGINT : SIGKILL);
    // Drain the rest of the output so that the server never blocks on it.
    while (::read(pipeFds[0], buffer, sizeof buffer) > 0) {
    }
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!tickSeen)
        return std::nullopt;
    return start;
}

// A fixed amount of work that depends on the core's caches: a walk of
// 400,000 steps through one cycle over 256 KiB of indices (as large as a
// core's own cache on many machines), timed in processor time of the calling
// thread, in ms.
class CacheWalk
{
public:
    CacheWalk() : next_(kEntries)
    {
        // Sattolo's shuffle (fixed seed): one cycle through every entry.
        for (uint32_t i = 0; i < kEntries; ++i)
            next_[i] = i;
        uint64_t state = 0x9E3779B97F4A7C15ull;
        for (uint32_t i = kEntries - 1; i > 0; --i) {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            const uint32_t j = static_cast<uint32_t>((state >> 33) % i);
            std::swap(next_[i], next_[j]);
        }
    }

    double timeMs()
    {
        // Once round the cycle untimed first: a start before has put its own
        // data in the caches.
        uint32_t at = 0;
        for (uint32_t step = 0; step < kEntries; ++step)
            at = next_[at];
        timespec from{}, to{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &from);
        for (int step = 0; step < kSteps; ++step)
            at = next_[at];
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &to);
        sink_ = at;
        return static_cast<double>(to.tv_sec - from.tv_sec) * 1000.0 +
               static_cast<double>(to.tv_nsec - from.tv_nsec) / 1e6;
    }

private:
    static constexpr uint32_t kEntries = 256 * 1024 / sizeof(uint32_t);
    static constexpr int kSteps = 400000;
    std::vector<uint32_t> next_;
    volatile uint32_t sink_ = 0;
};

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    const size_t at = static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

void BM_StartupToFirstTick(benchmark::State& state)
{
    const char* binaryEnv = std::getenv("ORV_STARTUP_BINARY");
    const std::string binary = binaryEnv && *binaryEnv ? binaryEnv : ORV_BINARY_PATH;
    const char* baselineEnv = std::getenv("ORV_STARTUP_BASELINE");
    const std::string baseline = baselineEnv && *baselineEnv ? baselineEnv : "";
    const char* runsEnv = std::getenv("ORV_STARTUP_RUNS");
    const int runs = runsEnv ? std::max(1, std::atoi(runsEnv)) : orvbench::quickOr(15, 1);
    const fs::path dir = fs::temp_directory_path() / ("orv-startup-bench-" + std::to_string(::getpid()));
    const fs::path baselineDir = dir.string() + "-baseline";
    auto cleanUp = [&] {
        fs::remove_all(dir);
        fs::remove_all(baselineDir);
    };
    const bool withBaseline = !baseline.empty();
    if (!prepare(dir, binary) || (withBaseline && !prepare(baselineDir, baseline))) {
        state.SkipWithError("the Base game mode has no script list to add to");
        cleanUp();
        return;
    }
    // The first start writes the autoconfig file and the data digests; the
    // timed starts find them, as every later start of a server does.
    if (!startOnce(dir) || (withBaseline && !startOnce(baselineDir))) {
        state.SkipWithError("the server did not reach its first tick");
        cleanUp();
        return;
    }

    // The starts as built, and (taking turns with them) those of the
    // baseline build.
    std::vector<double> loop, firstTick, cpu;
    std::vector<double> beforeTick, beforeCpu;
    std::vector<double> walks;     // the walk before each start
    std::vector<double> walkAhead; // the walk before each start as built
    CacheWalk walk;
    walk.timeMs();
    const double loadBefore = loadAverage();
    for (auto _ : state) {
        loop.clear();
        firstTick.clear();
        cpu.clear();
        beforeTick.clear();
        beforeCpu.clear();
        walks.clear();
        walkAhead.clear();
        for (int i = 0; i < (withBaseline ? 2 : 1) * runs; ++i) {
            const bool before = withBaseline && i % 2 == 1;
            const double walked = walk.timeMs();
            walks.push_back(walked);
            const std::optional<Start> start = startOnce(before ? baselineDir : dir);
            if (!start) {
                state.SkipWithError("the server did not reach its first tick");
                break;
            }
            if (before) {
                beforeTick.push_back(start->firstTickMs);
                beforeCpu.push_back(start->cpuMs);
                continue;
            }
            loop.push_back(start->loopMs);
            firstTick.push_back(start->firstTickMs);
            cpu.push_back(start->cpuMs);
            walkAhead.push_back(walked);
        }
        if (firstTick.empty())
            break;
        state.SetIterationTime(percentile(firstTick, 0.5) / 1000.0);
    }
    if (!firstTick.empty()) {
        state.counters["first_tick_p50_ms"] = percentile(firstTick, 0.5);
        state.counters["first_tick_min_ms"] = percentile(firstTick, 0.0);
        state.counters["first_tick_max_ms"] = percentile(firstTick, 1.0);
        state.counters["loop_entry_p50_ms"] = percentile(loop, 0.5);
        state.counters["cpu_p50_ms"] = percentile(cpu, 0.5);
        state.counters["cpu_min_ms"] = percentile(cpu, 0.0);
        state.counters["cpu_max_ms"] = percentile(cpu, 1.0);
        state.counters["goal_met"] = percentile(firstTick, 0.5) <= 50.0 && percentile(cpu, 0.5) <= 45.0 ? 1 : 0;
        state.counters["load_1min"] = (loadBefore + loadAverage()) / 2.0;
        state.counters["starts"] = static_cast<double>(firstTick.size());
        std::string beside;
        if (!beforeTick.empty()) {
            char text[320];
            std::snprintf(text, sizeof text,
                          "; the baseline build %s (%zu starts taking turns with them): %.1f ms wall, %.1f ms "
                          "processor time (fastest %.1f / %.1f)",
                          baseline.c_str(), beforeTick.size(), percentile(beforeTick, 0.5), percentile(beforeCpu, 0.5),
                          percentile(beforeTick, 0.0), percentile(beforeCpu, 0.0));
            beside = text;
        }
        std::printf("[ figure ] launch to the first tick, median of %zu starts (every module compiled): %.1f ms wall, "
                    "%.1f ms processor time (fastest %.1f / %.1f, slowest %.1f / %.1f)%s; goal: 50 ms wall, 45 ms "
                    "processor time (%s); load %.1f on %ld cores\n",
                    firstTick.size(), percentile(firstTick, 0.5), percentile(cpu, 0.5), percentile(firstTick, 0.0),
                    percentile(cpu, 0.0), percentile(firstTick, 1.0), percentile(cpu, 1.0), beside.c_str(),
                    state.counters["goal_met"] != 0 ? "met" : "not met", (loadBefore + loadAverage()) / 2.0,
                    sysconf(_SC_NPROCESSORS_ONLN));
        // The starts as built after a walk within a tenth of the quick walks
        // (the tenth of all walks that were quickest, so that one odd quick
        // walk does not set the mark), and the others.
        const double quickWalk = percentile(walks, 0.1);
        std::vector<double> quickCpu, slowCpu;
        for (size_t i = 0; i < cpu.size() && i < walkAhead.size(); ++i)
            (walkAhead[i] <= quickWalk * 1.1 ? quickCpu : slowCpu).push_back(cpu[i]);
        auto medianOrZero = [](const std::vector<double>& values) { return values.empty() ? 0.0 : percentile(values, 0.5); };
        std::printf("[ figure ] the core's speed beside the starts: a fixed walk through 256 KiB, timed before each "
                    "start, took %.2f ms at its median, %.2f ms at its tenth percentile (%+.0f %%); the starts as "
                    "built after a walk within a tenth of that: %zu, %.1f ms processor time at their median; after a "
                    "slower walk: %zu, %.1f ms\n",
                    percentile(walks, 0.5), quickWalk, (percentile(walks, 0.5) / quickWalk - 1.0) * 100.0,
                    quickCpu.size(), medianOrZero(quickCpu), slowCpu.size(), medianOrZero(slowCpu));
    }
    cleanUp();
}
BENCHMARK(BM_StartupToFirstTick)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
