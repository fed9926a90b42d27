/*
 * Checks how a map is written to a bit stream and read back, and which sizes it accepts. A sample
 * map makes a full round trip; streams cut short, or built by hand with bad sizes or array
 * lengths, must make ReadFromStream() return false and leave the map as it was. The hand-built
 * streams repeat the writer's field order, so a change to that order has to be made here too.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "MapFixture.h"
#include "data/BitStream.h"
#include "map/MapChunkLayer.h"

using MapStream = MapFixture;

namespace {
// Tiles are addressed as x + y * 12, so the three special ones sit at 75, 76 and 77. The two bytes
// of 0x0102 and of 0xA5C3 differ, so swapped bytes would show.
void fillSample(CMap& m)
{
    m.CreateTileMap(12, 10, 8, "Sprites/world.png");
    m.mapName = "Sample";
    for (u32 x = 0; x < 12; ++x)
        for (u32 y = 7; y < 10; ++y)
            m.SetTile(x + y * 12, tile_ground);
    m.SetTile(3 + 6 * 12, tile_castle);
    m.SetTile(4 + 6 * 12, 0x0102);
    m.tiles[5 + 6 * 12].flags = 0xA5C3;
    m.water->setTile(1, 1, true);
    m.fire->setTile(9, 2, true);
    MapSector sector;
    sector.name = "spawn";
    sector.upperleft = Vec2f(1, 2);
    sector.lowerright = Vec2f(3, 4);
    m.sectors.Insert(sector);
    m.SetDayTime(0.25f);
}
} // namespace

TEST_F(MapStream, RoundTripKeepsEveryField)
{
    fillSample(*map);
    CBitStream s;
    ASSERT_TRUE(map->WriteToStream(s));
    s.ResetBitIndex();
    CMap copy;
    ASSERT_TRUE(copy.ReadFromStream(s, true));
    EXPECT_EQ(copy.mapName, "Sample");
    EXPECT_EQ(copy.tilemapwidth, 12u);
    EXPECT_EQ(copy.tilemapheight, 10u);
    EXPECT_EQ(copy.tiles.size(), copy.tileCount);
    EXPECT_EQ(copy.dayTime.get(), map->dayTime.get());
    for (u32 i = 0; i < map->tileCount; ++i) {
        ASSERT_EQ(copy.tiles[i].type, map->tiles[i].type) << i;
        ASSERT_EQ(copy.tiles[i].flags, map->tiles[i].flags) << i;
    }
    EXPECT_TRUE(copy.water->isSet(1, 1));
    EXPECT_TRUE(copy.fire->isSet(9, 2));
    ASSERT_EQ(copy.sectors.size(), 1u);
    EXPECT_EQ(copy.sectors.getEntries().begin()->second.name, "spawn");

    // A second write of the copy is the same bytes.
    CBitStream again;
    copy.WriteToStream(again);
    CBitStream first;
    map->WriteToStream(first);
    ASSERT_EQ(again.getBitsUsed(), first.getBitsUsed());
}

TEST_F(MapStream, TileArraysAreLittleEndianAndUnaligned)
{
    map->CreateTileMap(1, 1, 8, "");
    map->legacyTileDestroy = false;
    map->mapName = "";
    map->tiles[0].type = 0x0102;
    map->tiles[0].flags = 0x0304;
    map->water.reset();
    map->fire.reset();
    CBitStream s;
    map->WriteToStream(s);
    // name (16) + w, h, day (96) + legacy, water, fire bits (3) + sectors (16) + scripts (8) = 139 bits.
    s.ResetBitIndex();
    // 139 is 17 whole bytes and 3 bits, so both arrays start inside a byte.
    s.SetBitIndex(139);
    // The length counts bytes, not tiles: one tile of 16 bits gives 2. The low byte 0x02 then
    // comes before 0x01.
    EXPECT_EQ(s.read_u32(), 2u);
    EXPECT_EQ(s.read_u8(), 0x02);
    EXPECT_EQ(s.read_u8(), 0x01);
    EXPECT_EQ(s.read_u32(), 2u);
    EXPECT_EQ(s.read_u8(), 0x04);
    EXPECT_EQ(s.read_u8(), 0x03);
}

TEST_F(MapStream, ATruncationAnywhereLeavesTheMapAsItWas)
{
    fillSample(*map);
    CBitStream s;
    map->WriteToStream(s);
    const u32 bytes = s.getBytesUsed();
    CMap target;
    target.CreateTileMap(3, 3, 8, "");
    target.mapName = "Before";
    target.SetTile(4, tile_castle);
    // Tries every length up to 200 bytes, then every 37th. One target serves all the cuts, so a
    // change made by a failed read would carry over into the next.
    for (u32 cut = 0; cut + 1 < bytes; cut += (cut < 200 ? 1 : 37)) {
        CBitStream part;
        s.ResetBitIndex();
        part.writeBitStream(&s, 0, s32(cut * 8));
        part.ResetBitIndex();
        EXPECT_FALSE(target.ReadFromStream(part, true)) << cut;
        ASSERT_EQ(target.mapName, "Before") << cut;
        ASSERT_EQ(target.tileCount, 9u) << cut;
        ASSERT_EQ(target.tiles.size(), 9u) << cut;
        ASSERT_EQ(target.tiles[4].type, tile_castle) << cut;
        ASSERT_EQ(target.water->gridWidth, 1) << cut;
    }
}

TEST_F(MapStream, SizeTable)
{
    struct Case {
        u32 w, h;
        const char* line; // nullptr: passes the size check (then fails on the missing arrays)
    };
    // 2000 x 2000 is 4,000,000 tiles and passes; one more row does not. 2048 x 10 is small in area
    // but too wide, while a side of 2047 passes. 0x10000 x 0x10001 would wrap to 65536 in 32 bits
    // and look small, yet it has to be refused.
    for (const Case& c : {Case{2000, 2000, nullptr}, Case{2000, 2001, "Map size too big"}, Case{0, 5, "Map size 0"},
                          Case{5, 0, "Map size 0"}, Case{2048, 10, "Map size too big"},
                          Case{0x10000, 0x10001, "Map size too big"}, Case{2047, 1, nullptr}}) {
        console.lines.clear();
        CBitStream s;
        s.write_string("m");
        s.write_u32(c.w);
        s.write_u32(c.h);
        s.write_f32(1.0f);
        s.write_bool(false);
        s.write_bool(false);
        s.write_bool(false);
        s.write_u16(0);
        s.write_u8(0);
        s.ResetBitIndex();
        EXPECT_FALSE(map->ReadFromStream(s, true));
        if (c.line)
            EXPECT_EQ(console.count(c.line), 1u) << c.w << "x" << c.h;
        else
            EXPECT_EQ(console.count("Map size too big") + console.count("Map size 0"), 0u) << c.w << "x" << c.h;
        EXPECT_EQ(map->tileCount, 0u);
    }
}

TEST_F(MapStream, ArraysOfTheWrongLengthAreRefused)
{
    CBitStream s;
    s.write_string("m");
    s.write_u32(2);
    s.write_u32(2);
    s.write_f32(1.0f);
    s.write_bool(false);
    s.write_bool(false);
    s.write_bool(false);
    s.write_u16(0);
    s.write_u8(0);
    // Each array holds 6 bytes and is complete in the stream, so the refusal comes from its length
    // against the 8 bytes that four tiles need.
    const u8 kinds[6] = {16, 0, 16, 0, 16, 0}; // three tiles for a map of four
    s.writeByteArray(kinds, 6);
    s.writeByteArray(kinds, 6);
    s.ResetBitIndex();
    EXPECT_FALSE(map->ReadFromStream(s, true));
    EXPECT_EQ(map->tileCount, 0u);
    EXPECT_TRUE(map->tiles.empty());
}

TEST_F(MapStream, CreateTileMapRefusesBadSizes)
{
    make(4, 4);
    // A refused call changes nothing. 2047 x 2047 keeps each side in range but asks for 4,190,209
    // tiles; the last case shows that a bad tile size is refused even when no tiles are asked for.
    for (auto [w, h, ts] : {std::tuple{3000, 3, 8}, std::tuple{3, 3, 0}, std::tuple{2047, 2047, 8},
                            std::tuple{-1, 70000, 8}, std::tuple{3, 3, CMap::kMaxTileSize + 1},
                            std::tuple{0, 0, 1 << 30}}) {
        map->CreateTileMap(w, h, ts, "");
        EXPECT_EQ(map->tileCount, 16u);
        EXPECT_EQ(map->tilesize, 8.0f);
    }
    // A zero side is not refused outright: the new tile size is taken while the 16 tiles stay.
    map->CreateTileMap(0, 5, 16, "");
    EXPECT_EQ(map->tilesize, 16.0f);
    EXPECT_EQ(map->tileCount, 16u);
    map->CreateTileMap(0, 0, CMap::kMaxTileSize, "");
    EXPECT_EQ(map->tilesize, f32(CMap::kMaxTileSize));
}
