// The physics of blob shapes: one world step plus every blob's shape update,
// with 2,000 blobs resting on floors and 200 kept moving, on a 300 x 150
// tile map; the figure is the time of one such tick.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "QuickMode.h"
#include "app/TaskScheduler.h"
#include "game/WorldTask.h"
#include "blob/Blob.h"
#include "components/Shape.h"
#include "map/Map.h"
#include "map/Tile.h"
#include "net/session/Net.h"

namespace fs = std::filesystem;

namespace {

// Quick mode (QuickMode.h): 20 resting and 4 moving, 5 ticks to settle.
const int kResting = orvbench::quickOr(2000, 20);
// The moving blobs start 11 px apart from x = 16, so the 200th stands at 2205 on a map 2400 px
// wide; about 217 would fit.
const int kMoving = orvbench::quickOr(200, 4);
constexpr u32 kWidth = 300, kHeight = 150;

// Sprite, scripts, movement, brain, attachment and inventory factories are left empty, so a blob's
// update is little more than its shape's.
const char* const kConfig = "$sprite_factory =\n$shape_factory = box2d_shape\n@$shape_scripts =\n"
                            "f32 shape_mass = 50\nf32 shape_radius = 3\nf32 shape_friction = 0.5\n"
                            "f32 shape_elasticity = 0\nf32 shape_buoyancy = 0\nf32 shape_drag = 0.1\n"
                            "bool shape_collides = yes\nbool shape_ladder = no\nbool shape_platform = no\n"
                            "@f32 verticesXY =\nu8 block_support = 0\nbool block_background = no\n"
                            "bool block_lightpasses = no\nbool block_snaptogrid = no\n$movement_factory =\n"
                            "$brain_factory =\n$attachment_factory =\n$inventory_factory =\n$name = pebble\n"
                            "@$scripts =\nf32 health = 1\n$inventory_name = pebble\n$inventory_icon = -\n"
                            "u8 inventory_icon_frame = 0\nu8 inventory_icon_frame_width = 8\n"
                            "u8 inventory_icon_frame_height = 8\nu8 inventory_used_width = 1\n"
                            "u8 inventory_used_height = 1\nu8 inventory_max_stacks = 1\n";

// Builds the world, lets it settle untimed, then times the same tick in the benchmark loop. The
// library may call this several times with growing iteration counts; each call makes its own world
// and prints its own figure.
void BM_ShapeTick(benchmark::State& state)
{
    // The process id keeps benches running at the same time out of each other's directory.
    const fs::path root = fs::temp_directory_path() / ("orv-bench-shapes-" + std::to_string(::getpid()));
    fs::create_directories(root);
    const std::string config = (root / "pebble.cfg").string();
    // The temporary stream closes at the end of this statement, so the config is wholly on disk
    // before the first blob is made from it.
    std::ofstream(config, std::ios::binary) << kConfig;
    {
        // The scheduler's tick count paces the shapes' periodic work (the
        // stale-touch check every 45th tick).
        CTaskScheduler scheduler(30);
        CNet net;
        net.CreateServer();
        CWorldTask world;
        world.Start();
        world.map = new CMap();
        world.map->CreateTileMap(kWidth, kHeight, 8, "");
        world.mapLoaded = true;
        // Seven floors, 20 tiles apart; the moving blobs run along the top one.
        for (u32 row = 20; row <= 140; row += 20)
            for (u32 x = 0; x < kWidth; ++x)
                world.map->SetTile(x + row * kWidth, tile_castle);
        // Comes after the floors are laid, since the edges are built from the tiles; the bounds
        // are the last column and row, not the size.
        world.map->BuildStaticEdges(0, 0, kWidth - 1, kHeight - 1);

        std::vector<CBlob*> moving;
        for (int i = 0; i < kResting; ++i) {
            // Rows 40 to 140 in turn, leaving row 20 to the moving blobs. Blob 1999 gets row 60
            // and x = 12 + 7 * 333 = 2343, still on the map.
            const u32 floor = 40 + 20 * u32(i % 6);
            const f32 x = 12.0f + 7.0f * f32(i / 6);
            // Tiles are 8 px, so a blob starts 4 px above its floor's top edge: y = 316 for row
            // 40.
            server_CreateBlob(config, 0, Vec2f(x, f32(floor * 8) - 4.0f));
        }
        for (int i = 0; i < kMoving; ++i)
            moving.push_back(server_CreateBlob(config, 0, Vec2f(16.0f + 11.0f * f32(i), 156.0f)));
        auto tick = [&] {
            // Speed along the floor is set anew before every step, or friction would bring these
            // blobs to rest; the vertical speed stays as the physics left it. Odd blobs go right
            // and even ones left, so neighbours such as 1 and 2 meet.
            for (size_t i = 0; i < moving.size(); ++i)
                if (moving[i]->shape)
                    moving[i]->shape->SetVelocity(Vec2f(i % 2 ? 1.5f : -1.5f, moving[i]->shape->vars.vel.Y));
            ++scheduler.tickCount;
            world.map->Update();
            // Walks a copy, so an update that changes the list can't invalidate the loop; the
            // copying is part of the timed tick.
            for (CBlob* blob : std::vector<CBlob*>(CBlob::blobList))
                blob->UpdateObject();
        };
        // The resting blobs settle and fall asleep first.
        for (int i = 0; i < orvbench::quickOr(150, 5); ++i)
            tick();
        s64 ticks = 0;
        const auto start = std::chrono::steady_clock::now();
        for (auto _ : state) {
            tick();
            ++ticks;
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double perTick = ticks > 0 ? seconds * 1e6 / double(ticks) : 0.0;
        // Checked after the run, so a blob lost during the ticks fails it as well as one never
        // made.
        if (CBlob::blobList.size() != size_t(kResting + kMoving))
            state.SkipWithError("the blobs were not all made");
        state.counters["us_per_tick"] = perTick;
        std::printf("[ figure ] %d resting and %d moving shapes on %ux%u tiles: %.1f us per tick\n", kResting,
                    kMoving, kWidth, kHeight, perTick);
        world.Stop();
    }
    // Runs once the block above has ended and the world, net and scheduler are destroyed.
    fs::remove_all(root);
}

} // namespace

BENCHMARK(BM_ShapeTick)->Unit(benchmark::kMillisecond)->UseRealTime();
