// The Base game's start-up map: a world save with ground, castle blocks, a
// ladder, background, water and a fire tile.
#include <gtest/gtest.h>

#include "MapFixture.h"
#include "game/GameModule.h"
#include "data/BitStream.h"
#include "map/MapChunkLayer.h"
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

// A saved world of a map alone: no respawn points, no blobs.
void writeSavedWorld(CMap& m, const std::string& path)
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
} // namespace

using BaseMap = MapFixture;

TEST_F(BaseMap, DISABLED_WriteTheBaseWorldSave)
{
    buildMeadow(*map);
    writeSavedWorld(*map, orvtest::sourceDir() + kBaseMap);
    CMap ridge;
    buildRidge(ridge);
    writeSavedWorld(ridge, orvtest::sourceDir() + kSecondMap);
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
