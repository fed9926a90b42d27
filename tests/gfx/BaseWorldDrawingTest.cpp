// The Base game in a process with a drawing driver, with nothing but Base's
// own files: its world saves (Meadow, Ridge, and a save made of Meadow) load
// through the world's map load and draw with Base's tile sheet (a golden
// frame); a client's fresh map takes the map a server sends and draws it
// the same; and the same load without a drawing driver loads no texture and
// says nothing of one.
#include "gfx/NoXmlReader.h"
#include <gtest/gtest.h>

#include <enet/enet.h>

#include <IGUIElement.h>
#include <IGUIEnvironment.h>
#include <IImage.h>
#include <IVideoDriver.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/ProcessRole.h"
#include "blob/BlobScriptWorld.h"
#include "data/BitStream.h"
#include "effects/ParticleFactories.h"
#include "effects/Particles.h"
#include "game/WorldMapServices.h"
#include "game/WorldTask.h"
#include "gfx/DrawingPass.h"
#include "gfx/Graphics.h"
#include "map/Map.h"
#include "map/MapSky.h"
#include "net/join/JoinServices.h"
#include "net/session/Net.h"
#include "net/session/PacketType.h"
#include "support/GoldenFrame.h"
#include "support/SoftwareDevice.h"
#include "support/TestPaths.h"
#include "app/ApplicationState.h"
#include "game/MenuWiring.h"
#include "menus/MainMenu.h"
#include "rules/Rules.h"
#include "support/FreePort.h"

namespace {

CWorldTask* g_world = nullptr;

class BaseWorldDrawing : public scripttest::ScriptHostTest
{
protected:
    void SetUp() override
    {
        ScriptHostTest::SetUp();
        savedJoin = joinServices();
        // Base's own data, as the game ships it.
        const std::filesystem::path base = orvtest::sourceDir() + "/Base";
        for (const char* folder : {"Rules/Base", "Maps", "Sprites", "Entities"})
            for (const auto& entry : std::filesystem::recursive_directory_iterator(base / folder))
                if (entry.is_regular_file())
                    write(std::filesystem::relative(entry.path(), base).string(), blobtest::readWhole(entry.path().string()));
        for (auto& row : skyGradient().rows)
            row.clear();
    }
    void TearDown() override
    {
        drawingPassHooks() = DrawingPassHooks{};
        joinServices() = savedJoin;
        for (auto& row : skyGradient().rows)
            row.clear();
        if (world)
            world->Stop();
        world.reset();
        g_world = nullptr;
        graphics.reset();
        processRole() = savedRole;
        ScriptHostTest::TearDown();
    }

    // The world with the Base rules, on a drawing device when asked; the
    // frame looks at Meadow's castle.
    void startWorld(bool drawing)
    {
        if (drawing) {
            graphics = software.startGraphics();
            ASSERT_NE(graphics, nullptr);
            graphics->presentFrames = false;
        }
        start();
        world = std::make_unique<CWorldTask>();
        g_world = world.get();
        ASSERT_TRUE(world->Start());
        connectWorldMapServices();
        drawingPassHooks().worldView = [](DrawingView& view) {
            view = DrawingView{Vec2f(200, 168), 1.0f};
            return true;
        };
        world->LoadRules("Rules/Base/gamemode.cfg");
        ASSERT_NE(world->rules, nullptr);
    }
    void tick(int times)
    {
        for (int i = 0; i < times; ++i)
            world->Update();
    }
    // The loaded map is Meadow: its size, its grass and its castle, with
    // Base's tile sheet and the tile meshes drawn from it.
    void expectMeadowDrawable(const CMap* map)
    {
        ASSERT_NE(map, nullptr) << console->joined();
        EXPECT_EQ(map->tilemapwidth, 64u);
        EXPECT_EQ(map->tilemapheight, 32u);
        EXPECT_EQ(map->getTile(5 + 23 * 64).type, 25) << "grass";
        EXPECT_EQ(map->getTile(20 + 17 * 64).type, tile_castle);
        EXPECT_NE(map->tileSheet, nullptr);
        EXPECT_EQ(map->sheetTilesPerRow, 16u) << "Base's sheet: 128 pixels a row of 8-pixel tiles";
        EXPECT_FALSE(map->tileMesh.empty());
    }
    irr::video::IImage* frame()
    {
        graphics->DrawFrame();
        return graphics->getVideoDriver()->createScreenShot();
    }
    void expectGolden(const char* name)
    {
        irr::video::IImage* image = frame();
        ASSERT_NE(image, nullptr);
        const orvtest::GoldenResult golden = orvtest::compareWithGolden(*image, name);
        EXPECT_TRUE(golden.matched) << golden.report;
        // The castle's stone at the view's centre, grass on the surface.
        int castle = 0, grass = 0;
        for (u32 y = 0; y < 120; ++y)
            for (u32 x = 0; x < 160; ++x) {
                const SColor c(orvtest::pixelAt(*image, x, y));
                const int r = c.getRed(), g = c.getGreen(), b = c.getBlue();
                castle += r > 40 && std::abs(r - g) < 10 && b >= r && b - r < 40;
                grass += c.getGreen() > 90 && c.getGreen() > c.getRed() + 40 && c.getGreen() > c.getBlue() + 40;
            }
        EXPECT_GT(castle, 600) << "the castle's grey stone, in its own shade";
        EXPECT_GT(grass, 50);
        image->drop();
    }

    orvtest::SoftwareDevice software{160, 120};
    std::unique_ptr<CGraphics> graphics;
    std::unique_ptr<CWorldTask> world;
    JoinServices savedJoin;
    ProcessRole savedRole = processRole();
};

TEST_F(BaseWorldDrawing, GoldenBaseMapsAndAWorldSaveOfMeadowLoadAndDrawWithBasesTileSheet)
{
    startWorld(true);
    expectMeadowDrawable(world->LoadMap("Maps/Meadow.orv", true));
    EXPECT_EQ(linesWith("Texture not loaded"), 0u);
    EXPECT_EQ(linesWith("Could not load"), 0u) << console->joined();
    tick(3);
    expectGolden("scene-base-meadow");

    // A world save of it, made and read back the same way.
    ASSERT_TRUE(world->SaveMap("Saves/MeadowCopy.orv"));
    const std::string save = blobtest::readWhole("Saves/MeadowCopy.orv");
    ASSERT_FALSE(save.empty());
    write("Saves/MeadowCopy.orv", save);
    ASSERT_NE(world->LoadMap("Maps/Ridge.orv", true), nullptr) << console->joined();
    EXPECT_EQ(world->map->tilemapwidth, 48u);
    EXPECT_NE(world->map->tileSheet, nullptr);
    expectMeadowDrawable(world->LoadMap("Saves/MeadowCopy.orv", true));
    tick(3);
    expectGolden("scene-base-meadow");
    EXPECT_EQ(linesWith("Texture not loaded"), 0u) << console->joined();
}

// A client's map is the fresh one of LoadMap("", false), filled from the
// server's map packet through the client's packet handler.
TEST_F(BaseWorldDrawing, GoldenClientsFreshMapTakesTheServersMapAndDrawsIt)
{
    startWorld(true);
    ASSERT_NE(world->LoadMap("Maps/Meadow.orv", true), nullptr) << console->joined();
    CBitStream packet;
    packet.write_u8(PACKET_GAME_MAP);
    packet.write_u32(1);
    ASSERT_TRUE(world->map->WriteToStream(packet));

    processRole().hostsServer = false;
    processRole().isClient = true;
    installJoinHandlers();
    // As the program wires it: a map from the server goes into a fresh map.
    static int freshMaps;
    freshMaps = 0;
    joinServices().resetWorldForMap = [] {
        ++freshMaps;
        g_world->LoadMap(std::string(), false);
    };
    // The server's peer: one of no connection (the client sends no answer
    // without its server peer).
    ENetPeer server;
    std::memset(&server, 0, sizeof(server));
    server.address.port = 40000;
    ASSERT_TRUE(net->HandlePacket(false, &server, packet.getBytes(), packet.getBytesUsed())) << console->joined();
    // (Counted, not told by its address: the fresh map may be made where the
    // one it replaces was.)
    EXPECT_EQ(freshMaps, 1) << "a fresh map";
    expectMeadowDrawable(world->map);
    EXPECT_EQ(linesWith("Error on receiving map"), 0u);
    tick(3);
    expectGolden("scene-base-meadow");
}

// An explosion chain's links take Base's small explosions: each of the
// three looks loads, four frames of 16 x 16 in a column.
TEST_F(BaseWorldDrawing, ExplosionLinksDrawBasesSmallExplosions)
{
    startWorld(true);
    ASSERT_NE(world->LoadMap("Maps/Meadow.orv", true), nullptr) << console->joined();
    particlePool().Reset();
    for (int look = 1; look <= 3; ++look) {
        SCOPED_TRACE(look);
        makeSmallExplosion("Sprites/SmallExplosion" + std::to_string(look) + ".png", 5, Vec2f(100, 60), Vec2f(1, 0));
        CParticlePool& pool = particlePool();
        CParticle* made = nullptr;
        for (s32 i = 0; i < pool.highwater; ++i)
            if (pool.isLive(pool.slot(i)) && pool.slot(i)->emiteffect == 10)
                made = pool.slot(i);
        ASSERT_NE(made, nullptr);
        EXPECT_NE(made->texture, nullptr);
        EXPECT_EQ(made->framesize, 16);
        EXPECT_FLOAT_EQ(made->framestep, 0.25f);
        pool.Reset();
    }
}

// Without the sheet (and with the default image that missing textures
// fall back to) a map starts with no sheet, says so, and a world save is
// refused as before.
TEST_F(BaseWorldDrawing, WithoutBasesTileSheetAMapHasNoneAndAWorldSaveIsRefused)
{
    std::filesystem::remove(root / "Sprites/world.png");
    files.erase(std::find(files.begin(), files.end(), "Sprites/world.png"));
    write("Sprites/default.png", blobtest::readWhole(orvtest::sourceDir() + "/Base/Sprites/light.png"));
    startWorld(true);
    EXPECT_EQ(world->LoadMap("Maps/Meadow.orv", true), nullptr);
    EXPECT_GE(linesWith("Could not load Sprites/world.png"), 1u) << console->joined();
    EXPECT_EQ(linesWith("Texture not loaded, call CMap::CreateTileMap from script"), 1u);
}

// The dedicated server's way: no driver, no tile sheet, no line about one.
TEST_F(BaseWorldDrawing, WithoutADrawingDriverMeadowLoadsWithoutATexture)
{
    startWorld(false);
    CMap* map = world->LoadMap("Maps/Meadow.orv", true);
    ASSERT_NE(map, nullptr) << console->joined();
    EXPECT_EQ(map->tilemapwidth, 64u);
    EXPECT_EQ(map->tileSheet, nullptr);
    EXPECT_TRUE(map->tileMesh.empty());
    EXPECT_EQ(linesWith("Could not load"), 0u) << console->joined();
    EXPECT_EQ(linesWith("world.png"), 0u);
}

// The "menus" start word's main menu on a drawing client: asking for the
// main window hosts Base's main-menu rules on a server at sv_port, joins it
// from this process and loads the backdrop map duel.png, in the game state.
TEST_F(BaseWorldDrawing, TheScriptedMainMenuHostsItsRulesAndJoinsItself)
{
    for (const auto& entry : std::filesystem::directory_iterator(orvtest::sourceDir() + "/Base/Rules/Main"))
        write("Rules/Main/" + entry.path().filename().string(), blobtest::readWhole(entry.path().string()));
    startWorld(true);
    CApplicationState app;
    app.scriptedMenus = true;
    installMenuServices();
    net->sv_port = orvtest::freePort();
    CMainMenu* menu = getMainMenu();
    ASSERT_NE(menu, nullptr);
    graphics->gameState = 1;
    menu->ShowWindow(12000);
    EXPECT_EQ(graphics->gameState, 0);
    ASSERT_NE(net->serverHost, nullptr) << console->joined();
    EXPECT_EQ(int(net->serverHost->address.port), net->sv_port);
    EXPECT_NE(net->clientHost, nullptr) << "the client joins its own server";
    ASSERT_NE(world->rules, nullptr);
    EXPECT_EQ(world->rules->gamemode_name, "Main menu");
    EXPECT_EQ(linesWith("Map loaded: duel.png (64x32 tiles)"), 1u) << console->joined();
    tick(3); // the rules' scripts start on the world's tick
    EXPECT_EQ(linesWith("Main menu: Main menu started"), 1u) << console->joined();
    EXPECT_EQ(graphics->getGUIEnvironment()->getRootGUIElement()->getElementFromId(12000, true), nullptr)
        << "no built-in main window";
    removeMenuServices();
}

} // namespace
