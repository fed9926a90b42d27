// On the running server fire wears a wooden pillar down through its damage
// stages until it gives way; the castle beam it held collapses into debris,
// which the map's update moves until the blocks land and are put back on the
// ground. A map script of the world save reports every tile change. A blob
// standing under the beam is hurt by the blocks that fall on it; one beside
// it is not.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "data/BitStream.h"
#include "map/Map.h"
#include "rules/Respawn.h"
#include "map/MapChunkLayer.h"
#include "script/ScriptFile.h"
#include "support/BlobConfigText.h"
#include "support/FreePort.h"
#include "support/OrvProcess.h"

using namespace orvtest;

namespace {
constexpr u32 kWidth = 20;

// Ground in rows 18 and 19, a wooden pillar in column 2 (rows 15 to 17) on
// fire, a castle beam in row 15 (columns 3 to 7) held only by the pillar.
void writeCollapseMap(const std::string& path)
{
    CMap map;
    map.CreateTileMap(kWidth, 20, 8, "");
    map.mapName = "Collapse";
    for (u32 x = 0; x < kWidth; ++x)
        for (u32 y = 18; y < 20; ++y)
            map.SetTile(x + y * kWidth, tile_ground);
    for (u32 y = 15; y < 18; ++y) {
        map.SetTile(2 + y * kWidth, tile_wood);
        map.fire->setTile(2, s32(y), true);
    }
    for (u32 x = 3; x < 8; ++x)
        map.SetTile(x + 15 * kWidth, tile_castle);
    CScriptFile watch("Scripts/TileWatch.as");
    map.scripts.push_back(&watch);
    CBitStream s;
    s.write_u32(3850);
    s.write_string("");
    map.WriteToStream(s);
    map.scripts.clear();
    // A saved world goes on with the respawn state and its blobs: none here.
    CRespawn().Serialize(s);
    s.write_u32(0);
    s.Compress(1);
    ASSERT_TRUE(s.SaveToFile(path));
}

const char* const kTileWatch = R"(
void onSetTile(CMap@ this, u32 index, TileType newtile, TileType oldtile)
{
	print("tile " + index + " " + oldtile + " -> " + newtile);
}
bool onMapTileCollapse(CMap@ this, u32 offset)
{
	print("collapse " + offset);
	return true;
}
)";
} // namespace

TEST(DebrisE2E, FireWearsThePillarDownAndTheFallenBeamIsPutBack)
{
    TempDir dir;
    prepareServerDir(dir.path());
    writeCollapseMap(dir.file("Base/Maps/Collapse.orv"));
    writeFile(dir.file("Base/Scripts/TileWatch.as"), kTileWatch);
    // Fire rules every tick, so the pillar burns through in seconds.
    writeFile(dir.file("Base/Rules/Base/gamemode.cfg"),
              "gamemode_name = Base\ngamemode_info = Two teams\nteams = Red.cfg; Blue.cfg\nscripts = BaseRules.as\n"
              "map_fire_update_ticks = 1\nEndConfigFile\n");
    writeFile(dir.file("Base/Scripts/server_autostart.as"),
              "void Configure() {}\nvoid InitializeGame() { LoadRules(\"Rules/Base/gamemode.cfg\"); "
              "LoadMap(\"Maps/Collapse.orv\"); print(\"collapse map loaded\"); }\n");
    // No player joins: the server must not pause while the fire burns.
    writeFile(dir.file("autoconfig.cfg"), "sv_canpause = 0\n");
    OrvProcess orv(dir.path(), withOwnPort());
    ASSERT_TRUE(orv.waitForLine("collapse map loaded")) << orv.output() << orv.errorOutput();
    // The beam's blocks land in row 17 and come back as castle.
    ASSERT_TRUE(orv.waitForLine(" 0 -> 48", defaultTimeout)) << orv.output() << orv.errorOutput();
    orv.interrupt();
    auto status = orv.waitForExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->exitedWith(0)) << orv.output() << orv.errorOutput();

    const std::string out = orv.output();
    // Wood wears through its stages one hit at a time.
    std::smatch m;
    ASSERT_TRUE(std::regex_search(out, m, std::regex("tile (\\d+) 196 -> 200"))) << out;
    const std::string pillar = m[1];
    for (const char* step : {" 200 -> 201", " 201 -> 202", " 202 -> 203", " 203 -> 0"})
        EXPECT_NE(out.find("tile " + pillar + step), std::string::npos) << step << "\n" << out;
    // Every beam block collapsed...
    for (u32 x = 3; x < 8; ++x)
        EXPECT_TRUE(std::regex_search(out, std::regex("collapse " + std::to_string(x + 15 * kWidth) + "\\b"))) << x << out;
    // ...and a fallen one was set back onto the ground, one row above it.
    std::regex putBack("tile (\\d+) 0 -> 48");
    ASSERT_TRUE(std::regex_search(out, m, putBack)) << out;
    const u32 offset = u32(std::stoul(m[1]));
    EXPECT_EQ(offset / kWidth, 17u) << out;
    EXPECT_GE(offset % kWidth, 3u);
    EXPECT_LE(offset % kWidth, 7u);
}

namespace {

const char* const kVictimScript = R"as(
f32 onHit(CBlob@ this, Vec2f worldPoint, Vec2f velocity, f32 damage, CBlob@ hitterBlob, u8 customData)
{
	print("debris victim: " + this.get_string("where") + " hit for " + damage + " data " + customData + " by "
	      + (hitterBlob is this ? "itself" : "another") + " falling " + (velocity.y > 0 ? "down" : "not down")
	      + " health before " + this.getHealth());
	return damage;
}
)as";
} // namespace

TEST(DebrisE2E, BlocksFallingOnABlobHurtIt)
{
    TempDir dir;
    prepareServerDir(dir.path());
    writeCollapseMap(dir.file("Base/Maps/Collapse.orv"));
    writeFile(dir.file("Base/Scripts/TileWatch.as"), kTileWatch);
    writeFile(dir.file("Base/Rules/Base/gamemode.cfg"),
              "gamemode_name = Base\ngamemode_info = Two teams\nteams = Red.cfg; Blue.cfg\nscripts = BaseRules.as\n"
              "map_fire_update_ticks = 1\nEndConfigFile\n");
    std::filesystem::create_directories(dir.file("Base/Entities/Victim"));
    // A round blob that reports its hits.
    writeFile(dir.file("Base/Entities/Victim/victim.cfg"),
              roundBlobConfig({.name = "victim",
                               .attachment = "generic_attachment",
                               .points = "PICKUP; 0; 2; 1; 0; 2",
                               .scripts = "victim.as",
                               .health = 5}));
    writeFile(dir.file("Base/Entities/Victim/victim.as"), kVictimScript);
    // One blob on the ground under the beam (columns 3 to 7), one well beside it.
    writeFile(dir.file("Base/Scripts/server_autostart.as"),
              "void Configure() {}\nvoid InitializeGame() { LoadRules(\"Rules/Base/gamemode.cfg\"); "
              "LoadMap(\"Maps/Collapse.orv\");\n"
              "  CBlob@ under = server_CreateBlob(\"Entities/Victim/victim.cfg\", 0, Vec2f(44, 139));\n"
              "  under.set_string(\"where\", \"under\");\n"
              "  CBlob@ beside = server_CreateBlob(\"Entities/Victim/victim.cfg\", 0, Vec2f(132, 139));\n"
              "  beside.set_string(\"where\", \"beside\");\n"
              "  print(\"collapse map loaded\"); }\n");
    writeFile(dir.file("autoconfig.cfg"), "sv_canpause = 0\n");
    OrvProcess orv(dir.path(), withOwnPort());
    ASSERT_TRUE(orv.waitForLine("collapse map loaded")) << orv.output() << orv.errorOutput();
    const bool hit = orv.waitForLine("debris victim: under hit", defaultTimeout);
    // The fallen blocks have settled once one is put back as castle.
    const bool settled = hit && orv.waitForLine(" 0 -> 48", defaultTimeout);
    orv.interrupt();
    auto status = orv.waitForExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->exitedWith(0)) << orv.output() << orv.errorOutput();
    ASSERT_TRUE(hit) << orv.output() << orv.errorOutput();
    EXPECT_TRUE(settled) << orv.output();

    const std::string out = orv.output();
    // The first hit: the blob hits itself for 1.5 with custom data 1, from a
    // block moving down, at full health.
    EXPECT_NE(out.find("debris victim: under hit for 1.5 data 1 by itself falling down health before 5"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("debris victim: beside"), std::string::npos) << out;
}
