// The end of a world: wall time of the world's stop with N blobs that each
// have a physics shape (kept inactive, so that they make no contacts), for
// several N; the time per blob should stay about the same as N grows. Net
// ids are 16 bits: a world holds at most about 65,500 blobs.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "QuickMode.h"
#include "blob/Blob.h"
#include "data/FileMatcher.h"
#include "game/WorldTask.h"
#include "map/Map.h"
#include "net/session/Net.h"
#include "script/ScriptSystem.h"

namespace fs = std::filesystem;

namespace {

const char* const kConfig = "$sprite_factory =\n$shape_factory = box2d_shape\n@$shape_scripts =\n"
                            "f32 shape_mass = 10\nf32 shape_radius = 4\nf32 shape_friction = 0.5\n"
                            "f32 shape_elasticity = 0\nf32 shape_buoyancy = 0\nf32 shape_drag = 0.1\n"
                            "bool shape_collides = yes\nbool shape_ladder = no\nbool shape_platform = no\n"
                            "@f32 verticesXY = 0; 0; 8; 0; 8; 8; 0; 8\nu8 block_support = 0\n"
                            "bool block_background = no\nbool block_lightpasses = no\nbool block_snaptogrid = no\n"
                            "$movement_factory =\n$brain_factory =\n$attachment_factory =\n$inventory_factory =\n"
                            "$name = box\n@$scripts =\nf32 health = 1.0\n$inventory_name = Box\n"
                            "$inventory_icon = -\nu8 inventory_icon_frame = 0\nu8 inventory_icon_frame_width = 0\n"
                            "u8 inventory_icon_frame_height = 0\nu8 inventory_used_width = 1\n"
                            "u8 inventory_used_height = 1\nu8 inventory_max_stacks = 1\n";

void write(const fs::path& path, const char* text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

void BM_WorldStop(benchmark::State& state)
{
    // Quick mode (QuickMode.h): a hundredth of the blobs.
    const int count = orvbench::quickOr(static_cast<int>(state.range(0)), static_cast<int>(state.range(0)) / 100);
    const fs::path previous = fs::current_path();
    const fs::path root = fs::temp_directory_path() / ("orv-bench-stop-" + std::to_string(::getpid()));
    fs::remove_all(root);
    write(root / "Base/Entities/Box/box.cfg", kConfig);
    fs::current_path(root / "Base");
    getFileIndex().engineFiles = {"Entities/Box/box.cfg"};
    CFileMatcher::ClearModFiles();
    for (auto _ : state) {
        CNet net;
        net.CreateServer();
        CScriptSystem scripts;
        CWorldTask world;
        world.Start();
        // An empty map of Base's size (the Base maps hold blobs of configs
        // this folder does not have).
        world.map = new CMap();
        world.map->CreateTileMap(64, 32, 8, "");
        world.map->mapName = "Empty";
        world.mapLoaded = true;
        for (int i = 0; i < count; ++i) {
            CBlob* blob = server_CreateBlob("Entities/Box/box.cfg", -1, Vec2f(100.0f + f32(i % 300), 40.0f));
            if (blob)
                blob->SetActive(false);
        }
        // The shapes build their bodies in the first ticks.
        for (int i = 0; i < 2; ++i)
            world.Update();
        if (CBlob::blobList.size() != static_cast<size_t>(count)) {
            state.SkipWithError("not every blob was made");
            break;
        }
        const auto start = std::chrono::steady_clock::now();
        world.Stop();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        state.counters["us_per_blob"] = seconds * 1e6 / count;
        std::printf("[ figure ] %d blobs: stop in %.3f s, %.2f us per blob\n", count, seconds, seconds * 1e6 / count);
    }
    getFileIndex().engineFiles.clear();
    CFileMatcher::ClearModFiles();
    fs::current_path(previous);
    fs::remove_all(root);
}

} // namespace

BENCHMARK(BM_WorldStop)->Arg(10000)->Arg(30000)->Arg(60000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
