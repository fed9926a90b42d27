// Frame time of the Base scene on the software renderer at 800x600: the
// Base game (its rules, which dress the sky, the tiles of the Meadow world
// save on Base's tile sheet, Meadow's tents, crates and wood and a character
// of each team, each with a plain sprite: Base's entities have none) drawn by the
// graphics object's frame (CGraphics::DrawFrame) with every drawing switch
// on, beside the bare pass (the same world with every switch off and no
// HUD). What the pass draws by itself (sky, tiles, sprites, and any world
// layer the map holds) is in both; "everything on" adds what the switches
// and the HUD show: the minimap, the net graph, the player list, the
// particle graph, the frame rate and debug drawing at level 1. Each frame
// follows one world tick, is read and never presented; frames run back to
// back, so the figure is the pass's own cost, printed with the machine's
// load over the run.
#include <benchmark/benchmark.h>

#include <IVideoDriver.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "app/ApplicationState.h"
#include "blob/Blob.h"
#include "console/Console.h"
#include "data/BitStream.h"
#include "data/FileMatcher.h"
#include "data/ImageReader.h"
#include "game/DrawingPassWiring.h"
#include "game/HudWiring.h"
#include "game/ParticleWiring.h"
#include "game/WorldMapServices.h"
#include "game/WorldTask.h"
#include "gfx/Graphics.h"
#include "gfx/GraphicsOverlays.h"
#include "gfx/GraphicsProperties.h"
#include "gui/GuiConfig.h"
#include "gui/Hud.h"
#include "map/Map.h"
#include "net/session/Net.h"
#include "net/session/NetGraph.h"
#include "script/ScriptSystem.h"
#include "support/SoftwareDevice.h"
#include "QuickMode.h"

using namespace orvbench;

namespace {

// Quick mode (QuickMode.h): 1 frame to warm, 3 timed.
const int kWarmFrames = quickOr(20, 1);
const int kFrames = quickOr(120, 3);

double loadAverage()
{
    std::ifstream in("/proc/loadavg");
    double load = 0;
    in >> load;
    return load;
}

void writeImage(const std::string& path, const ArgbImage& image)
{
    std::vector<u8> bytes;
    std::string error;
    if (!encodePngImage(image, true, bytes, error))
        return;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

ArgbImage filled(u32 w, u32 h, u32 colour)
{
    ArgbImage image;
    image.width = w;
    image.height = h;
    image.pixels.assign(size_t(w) * h, colour);
    return image;
}

// Sheets for what Base leaves without one (the entities' sprites): plain
// frames of a colour with a darker edge.
ArgbImage sheet(u32 w, u32 h, u32 frame, u32 colour)
{
    ArgbImage image = filled(w, h, colour);
    for (u32 y = 0; y < h; ++y)
        for (u32 x = 0; x < w; ++x)
            if (x % frame == 0 || y % frame == 0)
                image.pixels[size_t(y) * w + x] = 0xFF000000 | ((colour >> 1) & 0x7F7F7F);
    return image;
}

std::string readText(const std::string& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An entity config of Base without a sprite gets one of the given sheet.
void giveSprite(const std::string& config, const std::string& sheetName, u32 colour)
{
    std::string text = readText(config);
    const std::string empty = "$sprite_factory =\n";
    const size_t at = text.find(empty);
    if (at == std::string::npos)
        return;
    writeImage(sheetName, sheet(8, 8, 8, colour));
    const std::string sprite = "$sprite_factory = generic_sprite\n@$sprite_scripts =\n$sprite_texture = " + sheetName +
                               "\ns32 sprite_frame_width = 8\ns32 sprite_frame_height = 8\nf32 sprite_offset_x = 0\n"
                               "f32 sprite_offset_y = 0\n$sprite_gibs_start = *start*\n$sprite_gibs_end = *end*\n"
                               "$sprite_animation_start = *start*\n$sprite_animation_end = *end*\n";
    text = text.substr(0, at) + sprite + text.substr(at + empty.size());
    std::ofstream(config) << text;
}

// The console's lines, kept for a failure's report.
class KeptConsole : public CConsole
{
public:
    void writeLine(std::string_view text, SColor) override { lines += std::string(text) + "\n"; }
    std::string lines;
};

struct FrameScene
{
    FrameScene() : scratch("frame")
    {
        setConsole(&console);
        namespace fs = std::filesystem;
        if (!fs::exists("Sprites/default.png"))
            writeImage("Sprites/default.png", filled(2, 2, 0xFFFFFFFF));
        giveSprite("Entities/Crate.cfg", "Sprites/bench-crate.png", 0xFFA06830);
        giveSprite("Entities/Wood.cfg", "Sprites/bench-wood.png", 0xFFC09050);
        giveSprite("Entities/Tent.cfg", "Sprites/bench-tent.png", 0xFF608040);
        giveSprite("Entities/Character.cfg", "Sprites/bench-character.png", 0xFFC03030);
        CFileMatcher::InitFiles();
        // As the game module hands it in: the GUI configuration's fonts.
        graphicsServices().loadGUIConfig = [](const std::string& path, GuiConfigFonts& fonts) {
            if (!LoadGUIConfigFile(path.c_str()))
                return false;
            copyGuiConfigFonts(fonts);
            return true;
        };
        graphics = software.startGraphics();
        if (!graphics) {
            std::printf("[ figure ] no software device\n");
            return;
        }
        graphics->presentFrames = false;
        net.CreateServer();
        world.Start();
        connectWorldMapServices();
        installDrawingPassHooks();
        world.LoadRules("Rules/Base/gamemode.cfg");
        if (!loadMeadow()) {
            std::printf("[ figure ] the Base map did not load:\n%s", console.lines.c_str());
            return;
        }
        for (int i = 0; i < 3; ++i)
            tickWorld(scheduler, world);
        // Meadow's blobs as its world save places them, and a character of each team.
        const struct
        {
            const char* config;
            s32 team;
            Vec2f at;
        } blobs[] = {{"Entities/Tent.cfg", 0, Vec2f(48, 184)},        {"Entities/Tent.cfg", 1, Vec2f(464, 184)},
                     {"Entities/Crate.cfg", 0, Vec2f(96, 188)},       {"Entities/Crate.cfg", 0, Vec2f(136, 188)},
                     {"Entities/Crate.cfg", 1, Vec2f(432, 188)},      {"Entities/Wood.cfg", 0, Vec2f(116, 189)},
                     {"Entities/Wood.cfg", 1, Vec2f(448, 189)},       {"Entities/Character.cfg", 0, Vec2f(200, 180)},
                     {"Entities/Character.cfg", 1, Vec2f(300, 180)}};
        for (const auto& blob : blobs)
            server_CreateBlob(blob.config, blob.team, blob.at);
        for (int i = 0; i < 60; ++i)
            tickWorld(scheduler, world);
        // The view on the map's centre.
        world.ResetCamera();
        graph.showVariable = &graphShow;
    }
    ~FrameScene()
    {
        hud.reset();
        world.Stop();
        graphics.reset();
        graphicsServices().loadGUIConfig = nullptr;
        setConsole(nullptr);
    }

    // The tiles of Base's Meadow (its world save's map), on the tile sheet
    // a map starts with (Base's Sprites/world.png).
    bool loadMeadow()
    {
        CBitStream s;
        if (!s.LoadFromFile("Maps/Meadow.orv") || !s.Decompress())
            return false;
        s.ResetBitIndex();
        s.read_u32();
        s.read_string();
        auto map = std::make_unique<CMap>();
        if (!map->ReadFromStream(s, true) || !map->tileSheet)
            return false;
        world.map = map.release();
        world.mapLoaded = true;
        world.map->PrepareLoadedMap();
        // As the world's own map load does: the particles' grid (and with it
        // the particle statistics overlay) for this map.
        matchParticleGrid(*world.map);
        return true;
    }

    // Every drawing switch on, with the HUD; or all off, without it.
    void everything(bool on)
    {
        graphics->v_showminimap = on;
        graphics->v_showfps = on ? 1 : 0;
        graphics->v_drawhud = on;
        g_particlegraph = on;
        graphShow = on ? 1 : 0;
        if (CApplicationState* app = getApplicationState())
            app->g_debug = on ? 1 : 0;
        if (CWindowListOverlay* overlay = graphics->getWindowListOverlay())
            overlay->playerListShowing = on;
        if (on && !hud)
            hud = makeHud(*graphics);
        if (!on)
            hud.reset();
    }

    // One frame after one tick, as a client draws; the frame's time in ms.
    double frame()
    {
        tickWorld(scheduler, world);
        const auto start = std::chrono::steady_clock::now();
        graphics->DrawFrame();
        const auto end = std::chrono::steady_clock::now();
        return std::chrono::duration<double, std::milli>(end - start).count();
    }

    KeptConsole console;
    ScratchBase scratch;
    orvtest::SoftwareDevice software{800, 600};
    std::unique_ptr<CGraphics> graphics;
    CNet net;
    CScriptSystem scripts;
    CTaskScheduler scheduler{30};
    CWorldTask world;
    CNetGraph graph;
    s16 graphShow = 0;
    std::unique_ptr<CHUD> hud;
};

void BM_BaseSceneFrame(benchmark::State& state)
{
    FrameScene scene;
    if (!scene.graphics || !scene.world.map) {
        state.SkipWithError("the Base scene did not load");
        return;
    }
    std::vector<double> bare, full;
    const double loadBefore = loadAverage();
    for (auto _ : state) {
        for (bool on : {false, true}) {
            scene.everything(on);
            std::vector<double>& times = on ? full : bare;
            for (int i = 0; i < kWarmFrames; ++i)
                scene.frame();
            for (int i = 0; i < kFrames; ++i)
                times.push_back(scene.frame());
        }
        state.SetIterationTime(percentile(full, 0.5) / 1000.0);
    }
    const double load = (loadBefore + loadAverage()) / 2.0;
    std::printf("[ figure ] Base scene frame at 800x600 (software renderer, %zu blobs): everything on p50 %.2f ms "
                "(p99 %.2f), bare pass p50 %.2f ms (p99 %.2f); machine load %.2f\n",
                CBlob::blobList.size(), percentile(full, 0.5), percentile(full, 0.99), percentile(bare, 0.5),
                percentile(bare, 0.99), load);
    state.counters["everything_on_p50_ms"] = percentile(full, 0.5);
    state.counters["bare_pass_p50_ms"] = percentile(bare, 0.5);
    state.counters["load_1min"] = load;
}
BENCHMARK(BM_BaseSceneFrame)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
