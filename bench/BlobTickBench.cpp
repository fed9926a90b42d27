// The blob tick: processor time per blob per tick with 2,000 component-free
// blobs on a server with a map, each running one small script hook (onTick),
// measured over whole world ticks (the map's own tick included).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "QuickMode.h"
#include "game/WorldTask.h"
#include "blob/Blob.h"
#include "data/FileMatcher.h"
#include "net/session/Net.h"
#include "script/ScriptSystem.h"

namespace fs = std::filesystem;

namespace {

// Quick mode (QuickMode.h): 20 blobs.
const int kBlobs = orvbench::quickOr(2000, 20);

// The script is listed by its bare file name, so it must match the ticker.as that the benchmark
// writes beside this config.
const char* const kConfig = "$sprite_factory =\n$shape_factory =\n$movement_factory =\n$brain_factory =\n"
                            "$attachment_factory =\n$inventory_factory =\n$name = ticker\n@$scripts = ticker.as\n"
                            "f32 health = 1.0\n$inventory_name = Ticker\n$inventory_icon = -\n"
                            "u8 inventory_icon_frame = 0\nu8 inventory_icon_frame_width = 0\n"
                            "u8 inventory_icon_frame_height = 0\nu8 inventory_used_width = 1\n"
                            "u8 inventory_used_height = 1\nu8 inventory_max_stacks = 1\n";

// The count lives in a property of the blob itself, under the name "ticks". The benchmark reads it
// back by that same name to prove the hook ran, so both must change together.
const char* const kScript = "void onTick(CBlob@ this)\n{\n\tthis.set_s32(\"ticks\", this.get_s32(\"ticks\") + 1);\n}\n";

// Parent folders come first because an ofstream does not create them. The temporary stream closes
// at the end of its statement, so the text is on disk before the caller goes on.
void write(const fs::path& path, const char* text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

void BM_BlobTick(benchmark::State& state)
{
    const fs::path previous = fs::current_path();
    // A data directory inside a scratch one: the script host writes beside it.
    const fs::path root = fs::temp_directory_path() / ("orv-bench-blobs-" + std::to_string(::getpid()));
    // The library may call this function several times in one process with growing iteration
    // counts. The process id, and so the folder, is then the same, and each call starts from an
    // empty one.
    fs::remove_all(root);
    write(root / "Base/Entities/Ticker/ticker.cfg", kConfig);
    write(root / "Base/Entities/Ticker/ticker.as", kScript);
    fs::create_directories(root / "Base/Maps");
    fs::copy_file(fs::path(ORV_SOURCE_DIR) / "Base/Maps/Meadow.orv", root / "Base/Maps/Meadow.orv");
    fs::current_path(root / "Base");
    // The index is filled by hand with just these three files, as paths relative to the working
    // folder set above.
    getFileIndex().engineFiles = {"Entities/Ticker/ticker.cfg", "Entities/Ticker/ticker.as", "Maps/Meadow.orv"};
    CFileMatcher::ClearModFiles();
    {
        // This inner scope destroys the world, then the scripts, then the net, all before the
        // scratch folder is removed.
        CNet net;
        net.CreateServer();
        CScriptSystem scripts;
        CWorldTask world;
        world.Start();
        // Blob scripts run only in a world with a map.
        const bool mapped = world.LoadMap("Maps/Meadow.orv") != nullptr;
        // There is no return here: after the error the timed loop runs zero times and control
        // still reaches the clean-up below.
        if (!mapped)
            state.SkipWithError("the map did not load");
        std::vector<CBlob*> blobs;
        for (int i = 0; i < kBlobs; ++i)
            blobs.push_back(server_CreateBlob("Entities/Ticker/ticker.cfg", true));
        // The first ticks take in the pending scripts.
        for (int i = 0; i < 3; ++i)
            world.Update();
        // Taken after the warm-up, so only timed ticks count: a reading of 2 here and 102
        // afterwards gives 100.
        const s32 before = blobs.back()->get_s32("ticks");
        s64 ticks = 0;
        const auto start = std::chrono::steady_clock::now();
        for (auto _ : state) {
            world.Update();
            ++ticks;
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const s32 counted = blobs.back()->get_s32("ticks") - before;
        // Testing `mapped` first keeps the map error from being replaced by this one.
        if (mapped && (CBlob::blobList.size() != static_cast<size_t>(kBlobs) || counted != ticks))
            state.SkipWithError("the blobs did not run their onTick hook every tick");
        // For example, 0.5 s over 100 ticks of 2,000 blobs gives 2,500 ns. Zero ticks, as after a
        // skip, give 0 instead of a division by zero.
        const double perBlobTick = ticks > 0 ? seconds * 1e9 / (static_cast<double>(ticks) * kBlobs) : 0.0;
        state.counters["ns_per_blob_tick"] = perBlobTick;
        std::printf("[ figure ] %d blobs, %lld ticks: %.1f ns per blob-tick\n", kBlobs,
                    static_cast<long long>(ticks), perBlobTick);
        world.Stop();
    }
    getFileIndex().engineFiles.clear();
    CFileMatcher::ClearModFiles();
    // The working folder belongs to the whole process, so it is put back before the scratch folder
    // under it is deleted.
    fs::current_path(previous);
    fs::remove_all(root);
}

} // namespace

BENCHMARK(BM_BlobTick)->Unit(benchmark::kMillisecond)->UseRealTime();
