// The world tick of the running Base game: p50 and p99 of the time of one
// whole world tick with the Base rules and map, 32 bots and 2,000 extra
// blobs. The goal is a p99 under 5 ms on one core.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "ai/BotPlayer.h"
#include "app/WorldTask.h"
#include "blob/Blob.h"
#include "data/FileMatcher.h"
#include "net/Net.h"
#include "rules/PlayerManager.h"
#include "script/ScriptSystem.h"

namespace fs = std::filesystem;

namespace {

constexpr int kBots = 32;
constexpr int kBlobs = 2000;

double percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const size_t at = std::min(values.size() - 1, size_t(fraction * double(values.size())));
    return values[at];
}

void BM_WorldTick(benchmark::State& state)
{
    const fs::path previous = fs::current_path();
    // A copy of Base in a scratch folder: the script host writes beside it.
    const fs::path root = fs::temp_directory_path() / ("orv-bench-world-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    fs::copy(fs::path(ORV_SOURCE_DIR) / "Base", root / "Base", fs::copy_options::recursive);
    fs::current_path(root / "Base");
    CFileMatcher::InitFiles();
    {
        CNet net;
        net.CreateServer();
        CScriptSystem scripts;
        CWorldTask world;
        world.Start();
        world.LoadRules("Rules/Base/gamemode.cfg");
        if (!world.LoadMap("Maps/Meadow.orv"))
            state.SkipWithError("the map did not load");
        // The rules run their scripts' first hooks on the first ticks.
        for (int i = 0; i < 3; ++i)
            world.Update();
        for (int i = 0; i < kBots; ++i)
            AddBot("Bot");
        for (int i = 0; i < kBlobs; ++i)
            if (CBlob* blob = server_CreateBlob("Entities/Character.cfg", true))
                blob->setPosition(Vec2f(f32(8 + (i % 60) * 8), f32(8 + (i / 60) * 4)));
        for (int i = 0; i < 3; ++i)
            world.Update();
        std::vector<double> ticks;
        for (auto _ : state) {
            const auto start = std::chrono::steady_clock::now();
            world.Update();
            ticks.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        const double p50 = percentile(ticks, 0.50);
        const double p99 = percentile(ticks, 0.99);
        state.counters["p50_ms"] = p50;
        state.counters["p99_ms"] = p99;
        std::printf("[ figure ] Base world, %d bots, %zu blobs, %zu ticks: p50 %.3f ms, p99 %.3f ms per tick\n",
                    world.players ? world.players->getPlayersCount() : 0, CBlob::blobList.size(), ticks.size(), p50,
                    p99);
        world.Stop();
    }
    CFileMatcher::ClearModFiles();
    fs::current_path(previous);
    fs::remove_all(root);
}

} // namespace

BENCHMARK(BM_WorldTick)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(600);
