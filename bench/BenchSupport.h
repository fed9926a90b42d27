#pragma once
// What the world benchmarks share: a scratch copy of Base as the working
// folder, a flat map of Base ground, and percentiles of timed samples.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/TaskScheduler.h"
#include "data/FileMatcher.h"
#include "map/Map.h"
#include "map/Tile.h"

namespace orvbench {

// One world tick as the main loop runs it: the loop's tick counter (the
// game's clock, which periodic work of the engine reads) goes on by one, then
// the world ticks. Without a scheduler the clock reads 0 for ever, and work
// meant for one tick in many runs on every tick.
template <class World> void tickWorld(CTaskScheduler& scheduler, World& world)
{
    ++scheduler.tickCount;
    world.Update();
}

// A copy of the project's Base in a scratch folder named after `tag`, made
// the working folder (the script host writes beside it) while the object
// lives; the folder and the matched files go with it.
class ScratchBase
{
public:
    explicit ScratchBase(const std::string& tag)
        : previous(std::filesystem::current_path()),
          root(std::filesystem::temp_directory_path() / ("orv-bench-" + tag + "-" + std::to_string(::getpid())))
    {
        namespace fs = std::filesystem;
        fs::remove_all(root);
        fs::create_directories(root);
        fs::copy(fs::path(ORV_SOURCE_DIR) / "Base", root / "Base", fs::copy_options::recursive);
        fs::current_path(root / "Base");
        CFileMatcher::InitFiles();
    }
    ~ScratchBase()
    {
        CFileMatcher::ClearModFiles();
        std::filesystem::current_path(previous);
        std::filesystem::remove_all(root);
    }
    ScratchBase(const ScratchBase&) = delete;
    ScratchBase& operator=(const ScratchBase&) = delete;

private:
    std::filesystem::path previous;
    std::filesystem::path root;
};

// Base ground across the map: grass on row `groundRow`, castle below it.
inline void layFlatGround(CMap& map, u32 width, u32 height, u32 groundRow)
{
    for (u32 x = 0; x < width; ++x) {
        map.SetTile(x + groundRow * width, 25); // grass on top
        for (u32 y = groundRow + 1; y < height; ++y)
            map.SetTile(x + y * width, tile_castle);
    }
}

// A profiler's window over the timed part of a benchmark: when
// ORV_BENCH_PERF_CTL names the control fifo of a profiler started paused
// (`perf record --control fifo:<path> -D -1 ...`), the profiler is enabled
// while the object lives, so that a profile leaves out the set-up.
class ProfileWindow
{
public:
    ProfileWindow() { send("enable\n"); }
    ~ProfileWindow() { send("disable\n"); }
    ProfileWindow(const ProfileWindow&) = delete;
    ProfileWindow& operator=(const ProfileWindow&) = delete;

private:
    static void send(const char* command)
    {
        const char* path = std::getenv("ORV_BENCH_PERF_CTL");
        if (!path || !*path)
            return;
        if (std::FILE* fifo = std::fopen(path, "w")) {
            std::fputs(command, fifo);
            std::fclose(fifo);
        }
    }
};

// The value below which `fraction` of the samples lie; 0 without samples.
inline double percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(fraction * double(values.size())))];
}

} // namespace orvbench
