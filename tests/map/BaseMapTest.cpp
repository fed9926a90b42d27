// The Base game's start-up map: a world save with ground, castle blocks, a
// ladder, background, water and a fire tile, and on it each team's tent, a
// few crates and some wood.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "MapFixture.h"
#include "game/GameModule.h"
#include "data/BitStream.h"
#include "map/MapChunkLayer.h"
#include "support/FreePort.h"
#include "support/OrvProcess.h"
#include "support/TcpLineClient.h"
#include "support/TestPaths.h"

namespace {
const char* const kBaseMap = "/Base/Maps/Meadow.orv";
const char* const kSecondMap = "/Base/Maps/Ridge.orv";

void buildMeadow(CMap& m)
{
    m.CreateTileMap(64, 32, 8, "");
    m.mapName = "Meadow";
    for (u32 x = 0; x < 64; ++x) {
        m.SetTile(x + 23 * 64, 25); // grass on top
        for (u32 y = 24; y < 32; ++y)
            m.SetTile(x + y * 64, y > 29 ? 106 : tile_ground);
    }
    for (u32 y = 17; y < 23; ++y) {
        m.SetTile(20 + y * 64, tile_castle);
        m.SetTile(26 + y * 64, tile_castle);
        for (u32 x = 21; x < 26; ++x)
            m.SetTile(x + y * 64, tile_castle_back);
    }
    for (u32 x = 20; x < 27; ++x)
        m.SetTile(x + 16 * 64, tile_castle);
    for (u32 y = 16; y < 23; ++y) {
        m.SetTile(30 + y * 64, tile_ladder);
        m.AddTileFlag(30 + y * 64, LADDER);
    }
    m.SetTile(40 + 22 * 64, tile_wood);
    for (u32 x = 45; x < 52; ++x)
        m.water->setTile(s32(x), 22, true);
    m.fire->setTile(40, 21, true);
    m.SetDayTime(0.5f);
}

// The second map of the cycle: a ridge of stone between two castle towers.
void buildRidge(CMap& m)
{
    m.CreateTileMap(48, 24, 8, "");
    m.mapName = "Ridge";
    for (u32 x = 0; x < 48; ++x) {
        const u32 top = x < 16 || x >= 32 ? 18 : 15;
        m.SetTile(x + (top - 1) * 48, 25);
        for (u32 y = top; y < 24; ++y)
            m.SetTile(x + y * 48, y > 21 ? 106 : tile_ground);
    }
    for (u32 y = 12; y < 17; ++y) {
        m.SetTile(4 + y * 48, tile_castle);
        m.SetTile(43 + y * 48, tile_castle);
    }
    m.SetDayTime(0.3f);
}

// A blob of the Base game placed on a map: its config below Base/, its team
// and where it stands (its shape's position, resting on the ground).
struct Placed
{
    const char* config;
    s32 team;
    Vec2f position;
};

// Meadow's ground starts at row 24 (y 192): the red tent stands on the left,
// the blue one on the right, crates and wood between them.
const std::vector<Placed> kMeadowBlobs = {
    {"Entities/Tent.cfg", 0, Vec2f(48, 184)},    {"Entities/Tent.cfg", 1, Vec2f(464, 184)},
    {"Entities/Crate.cfg", 0, Vec2f(96, 188)},   {"Entities/Crate.cfg", 0, Vec2f(136, 188)},
    {"Entities/Crate.cfg", 1, Vec2f(432, 188)},  {"Entities/Wood.cfg", 0, Vec2f(116, 189)},
    {"Entities/Wood.cfg", 1, Vec2f(448, 189)},
};

// Ridge's ground starts at row 18 (y 144) on both sides and at row 15 (y 120)
// on the ridge between x 128 and 256.
const std::vector<Placed> kRidgeBlobs = {
    {"Entities/Tent.cfg", 0, Vec2f(80, 136)},   {"Entities/Tent.cfg", 1, Vec2f(304, 136)},
    {"Entities/Crate.cfg", 0, Vec2f(160, 116)}, {"Entities/Crate.cfg", 1, Vec2f(216, 116)},
    {"Entities/Wood.cfg", 0, Vec2f(104, 141)},  {"Entities/Wood.cfg", 1, Vec2f(188, 117)},
};

// A saved world of the map alone: no respawn points, no blobs.
void writeBareWorld(CMap& m, const std::string& path)
{
    CBitStream s;
    s.write_u32(3850);
    s.write_string("");
    m.WriteToStream(s);
    s.write_u16(0); // respawn points
    s.write_u32(0); // blobs
    s.Compress(1);
    ASSERT_TRUE(s.SaveToFile(path));
}

// The Base world save of the map with the blobs, as the server's savemap
// writes it (each blob with its config and its scripts): a Base server
// loads the bare map, places the blobs and saves the world for the remote
// console; the save replaces the one under Base/Maps. While it runs, the tent
// offers no respawn point (its script is a stand-in of the same name), so the
// save holds none: on a loading server each tent offers its own.
void writeBaseWorld(void (*build)(CMap&), const std::vector<Placed>& blobs, const std::string& name)
{
    using namespace orvtest;
    TempDir dir;
    prepareServerDir(dir.path());
    CMap bare;
    build(bare);
    writeBareWorld(bare, dir.file("Base/Maps/" + name + ".orv"));
    writeFile(dir.file("Base/Entities/Tent.as"), "void onInit(CBlob@ this) {}\n");
    std::string place;
    for (const Placed& p : blobs)
        place += "\tserver_CreateBlob(\"" + std::string(p.config) + "\", " + std::to_string(p.team) + ", Vec2f(" +
                 std::to_string(p.position.X) + ", " + std::to_string(p.position.Y) + "));\n";
    writeFile(dir.file("Base/Scripts/server_autostart.as"),
              "void Configure() {}\nvoid InitializeGame()\n{\n\tLoadRules(\"Rules/Base/gamemode.cfg\");\n"
              "\tLoadMap(\"Maps/" + name + ".orv\");\n" + place + "\tprint(\"blobs placed\");\n}\n");
    const std::string password = "base-world-writer";
    writeFile(dir.file("autoconfig.cfg"), "sv_tcpr = 1\nsv_rconpassword = " + password + "\nsv_canpause = 0\n");
    const int port = freePort();
    OrvProcess orv(dir.path(), {"port", std::to_string(port)});
    ASSERT_TRUE(orv.waitForLine("blobs placed")) << orv.output();
    ASSERT_TRUE(orv.waitForLine("TCPR started successfully")) << orv.output();
    TcpLineClient client(port);
    ASSERT_TRUE(client.connected);
    client.send(password + "\n/savemap " + name + "\n");
    ASSERT_TRUE(client.waitFor("World saved to Saves/" + name + ".orv", defaultTimeout)) << client.received;
    orv.interrupt();
    ASSERT_TRUE(orv.waitForExit().has_value());
    std::filesystem::copy_file(dir.file("Base/Saves/" + name + ".orv"), sourceDir() + "/Base/Maps/" + name + ".orv",
                               std::filesystem::copy_options::overwrite_existing);
}
} // namespace

using BaseMap = MapFixture;

TEST_F(BaseMap, DISABLED_WriteTheBaseWorldSave)
{
    writeBaseWorld(buildMeadow, kMeadowBlobs, "Meadow");
    writeBaseWorld(buildRidge, kRidgeBlobs, "Ridge");
}

TEST_F(BaseMap, LoadsWithEveryKindOfTile)
{
    CBitStream s;
    ASSERT_TRUE(s.LoadFromFile(orvtest::sourceDir() + kBaseMap));
    ASSERT_TRUE(s.Decompress());
    s.ResetBitIndex();
    EXPECT_GE(s.read_u32(), 740u);
    s.read_string();
    CMap loaded;
    ASSERT_TRUE(loaded.ReadFromStream(s, true));
    CMap expected;
    buildMeadow(expected);
    ASSERT_EQ(loaded.tileCount, expected.tileCount);
    for (u32 i = 0; i < loaded.tileCount; ++i) {
        ASSERT_EQ(loaded.tiles[i].type, expected.tiles[i].type) << i;
        ASSERT_EQ(loaded.tiles[i].flags, expected.tiles[i].flags) << i;
    }
    auto has = [&](auto test) {
        for (const Tile& t : loaded.tiles)
            if (test(t))
                return true;
        return false;
    };
    EXPECT_TRUE(has([](const Tile& t) { return isTileGround(t.type); }));
    EXPECT_TRUE(has([](const Tile& t) { return isTileCastle(t.type); }));
    EXPECT_TRUE(has([](const Tile& t) { return isTileLadder(t); }));
    EXPECT_TRUE(has([](const Tile& t) { return isTileBackgroundNonEmpty(t); }));
    EXPECT_TRUE(loaded.water->isSet(45, 22));
    EXPECT_TRUE(loaded.fire->isSet(40, 21));
}
