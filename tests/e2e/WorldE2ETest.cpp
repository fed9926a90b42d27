// The world end to end: Base plays its map cycle with bots, moving to the
// next map when a round ends; a saved world (with a blob in it) loads on the
// next start; a cycle whose maps all fail stops with one line.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "game/WorldTask.h"
#include "blob/Blob.h"
#include "components/Box2DShape.h"
#include "components/ComponentRegistry.h"
#include "data/ContentCache.h"
#include "data/FileMatcher.h"
#include "game/PreloadGameData.h"
#include "net/session/Net.h"
#include "support/FreePort.h"
#include "support/OrvProcess.h"
#include "support/OutputLines.h"

using namespace orvtest;

namespace {

void setRoundSeconds(const TempDir& dir, const std::string& seconds)
{
    const std::string mode = dir.file("Base/Rules/Base/gamemode.cfg");
    std::string config = readFile(mode).value_or("");
    const std::string key = "round_seconds = 300";
    ASSERT_NE(config.find(key), std::string::npos);
    config.replace(config.find(key), key.size(), "round_seconds = " + seconds);
    writeFile(mode, config);
}

size_t countOf(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

TEST(WorldE2E, BasePlaysItsMapCycleWithBots)
{
    TempDir dir;
    prepareServerDir(dir.path());
    // The cycle in its written order (shuffling is on by default).
    writeFile(dir.file("autoconfig.cfg"), "sv_bots = 2\nsv_mapcycle_shuffle = 0\n");
    setRoundSeconds(dir, "2");
    OrvProcess orv(dir.path(), withOwnPort());
    ASSERT_TRUE(orv.waitForLine("Map loaded: Maps/Meadow.orv (64x32 tiles)")) << orv.output() << orv.errorOutput();
    ASSERT_TRUE(orv.waitForLine("Bot~2 joined")) << orv.output();
    ASSERT_TRUE(orv.waitForLine("Round over")) << orv.output();
    ASSERT_TRUE(orv.waitForLine("Map loaded: Maps/Ridge.orv (48x24 tiles)")) << orv.output();
    // And round again to the first map.
    ASSERT_TRUE(orv.waitForLine("Loaded team 1 'Blue'")) << orv.output();
    ASSERT_TRUE(orv.waitForLines("Map loaded: Maps/Meadow.orv", 2)) << orv.output();
    const std::string out = orv.output();
    EXPECT_GE(countOf(out, "Map loaded: Maps/Meadow.orv"), 2u) << out;
    EXPECT_EQ(countOf(out, "Adding map to cycle 'Maps/Meadow.orv'") >= 2, true) << out;
    // Bots keep the server from pausing.
    EXPECT_EQ(out.find("NO PLAYERS - SERVER PAUSED"), std::string::npos) << out;
    orv.interrupt();
    const auto status = orv.waitForExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->exitedWith(0)) << out << orv.errorOutput();
    EXPECT_EQ(orv.errorOutput().find("runtime error"), std::string::npos) << orv.errorOutput();
}

// A new user's server shows a game: each map of the Base cycle loads with
// each team's tent, a few crates and some wood on it, and the tents offer
// their teams' respawn points once they have ticked.
TEST(WorldE2E, TheBaseMapsHoldEachTeamsTentCratesAndWood)
{
    TempDir dir;
    prepareServerDir(dir.path());
    ASSERT_TRUE(addBaseRulesScript(dir.path(), "Census.as",
                                   "string census() {\n"
                                   "  string text = \"\";\n"
                                   "  for (int team = 0; team < 2; team++) {\n"
                                   "    for (uint k = 0; k < 3; k++) {\n"
                                   "      const string name = k == 0 ? \"tent\" : (k == 1 ? \"crate\" : \"mat_wood\");\n"
                                   "      CBlob@[] found;\n"
                                   "      getBlobsByName(name, @found);\n"
                                   "      int count = 0;\n"
                                   "      for (uint i = 0; i < found.length; i++)\n"
                                   "        if (found[i].getTeamNum() == team) count++;\n"
                                   "      text += \" \" + name + \"/\" + team + \"=\" + count;\n"
                                   "    }\n"
                                   "    text += \" point/\" + team + \"=\" + (getRespawn().getPoint(\"generic\", team) !is null);\n"
                                   "  }\n"
                                   "  return text;\n"
                                   "}\n"
                                   "void onTick(CRules@ this) {\n"
                                   "  if (getGameTime() == 2) print(\"census of \" + getMap().getMapName() + \":\" + census());\n"
                                   "  if (getGameTime() == 3) LoadNextMap();\n"
                                   "}\n"));
    writeFile(dir.file("autoconfig.cfg"), "sv_mapcycle_shuffle = 0\n");
    OrvProcess orv(dir.path(), withOwnPort());
    ASSERT_TRUE(orv.waitForLines("census of ", 3)) << orv.output() << orv.errorOutput();
    const std::string meadow = " tent/0=1 crate/0=2 mat_wood/0=1 point/0=true tent/1=1 crate/1=1 mat_wood/1=1 point/1=true";
    const std::string ridge = " tent/0=1 crate/0=1 mat_wood/0=1 point/0=true tent/1=1 crate/1=1 mat_wood/1=1 point/1=true";
    const auto lines = orv.outputLines();
    long at = -1;
    for (const std::string& expected : {"census of Meadow:" + meadow, "census of Ridge:" + ridge,
                                        "census of Meadow:" + meadow}) {
        at = findLine(lines, "census of ", at + 1);
        ASSERT_GE(at, 0) << orv.output();
        EXPECT_NE(lines[size_t(at)].find(expected), std::string::npos) << lines[size_t(at)] << "\n" << orv.output();
    }
    EXPECT_EQ(countOf(orv.output(), "not loaded"), 0u) << orv.output();
    orv.interrupt();
    const auto status = orv.waitForExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->exitedWith(0)) << orv.output() << orv.errorOutput();
}

TEST(WorldE2E, ACycleWhoseMapsAllFailStopsWithOneLine)
{
    TempDir dir;
    prepareServerDir(dir.path());
    writeFile(dir.file("Base/Rules/Base/mapcycle.cfg"), "mapcycle = Maps/Gone.orv; Maps/Lost.png\nEndConfigFile\n");
    OrvProcess orv(dir.path(), withOwnPort());
    ASSERT_TRUE(orv.waitForLine("Map cycle stopped: none of its 2 maps could be loaded")) << orv.output();
    ASSERT_TRUE(orv.waitForLine("Orv autostart: InitializeGame()")) << orv.output();
    // A server without players says that it pauses after its 100th tick.
    ASSERT_TRUE(orv.waitForLine("NO PLAYERS - SERVER PAUSED")) << orv.output();
    orv.interrupt();
    const auto status = orv.waitForExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->exitedWith(0));
    EXPECT_EQ(countOf(orv.output(), "Map cycle stopped"), 1u) << orv.output();
}

// The world is saved by the world task itself (no script function saves a
// world: the "savemap" command does, once console input reaches the server),
// then a start of the real server loads it with its blob.
TEST(WorldE2E, ASavedWorldLoadsWithItsBlobsOnTheNextStart)
{
    TempDir dir;
    prepareServerDir(dir.path());
    const std::string previous = std::filesystem::current_path().string();
    {
        std::filesystem::current_path(dir.file("Base"));
        getComponentRegistry().addComponentFactory(ComponentRegistry::Shape, "box2d_shape", &CreateBox2DShape);
        CFileMatcher::InitFiles();
        // The preload of a starting server: Meadow's blobs name their configs
        // by the hash of the config's path.
        CContentCache preloaded;
        PreloadGameData(preloaded, {});
        CNet net;
        net.CreateServer();
        CWorldTask world;
        world.Start();
        ASSERT_NE(world.LoadMap("Maps/Meadow.orv"), nullptr);
        CBlob* crate = server_CreateBlob("Entities/Crate.cfg", true);
        ASSERT_NE(crate, nullptr);
        crate->setPosition(Vec2f(100, 120));
        std::filesystem::create_directories("Saves");
        ASSERT_TRUE(world.SaveMap("Saves/World.orv"));
        world.Stop();
        worldAlive = false;
        std::filesystem::current_path(previous);
    }
    writeFile(dir.file("Base/Scripts/server_autostart.as"),
              "void Configure() {}\n"
              "void InitializeGame() {\n"
              "  LoadRules(\"Rules/Base/gamemode.cfg\");\n"
              "  LoadMap(\"Saves/World.orv\");\n"
              "  CBlob@[] crates;\n"
              "  getBlobsByName(\"crate\", @crates);\n"
              "  if (crates.length == 0) { print(\"no crate\"); return; }\n"
              "  for (uint i = 0; i < crates.length; i++)\n"
              "    print(\"crate at \" + crates[i].getPosition().x + \",\" + crates[i].getPosition().y);\n"
              "}\n");
    OrvProcess orv(dir.path(), withOwnPort());
    ASSERT_TRUE(orv.waitForLine("Map loaded: Saves/World.orv (64x32 tiles)")) << orv.output() << orv.errorOutput();
    ASSERT_TRUE(orv.waitForLine("crate at 100,120")) << orv.output();
    orv.interrupt();
    const auto status = orv.waitForExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->exitedWith(0)) << orv.output() << orv.errorOutput();
}

} // namespace
