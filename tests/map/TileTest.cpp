/*
 * Pins down how positions and offsets become tiles, chiefly at and beyond the map's borders, along
 * with the kind predicates, Tile copying and the division used for coordinates. The conversions
 * differ in how they treat outside input: some clamp, some wrap into a neighbouring row and some
 * give the empty tile, so callers depend on these exact results.
 */
#include <gtest/gtest.h>

#include "MapFixture.h"
#include "map/MapMath.h"
#include "map/Tile.h"

using TileConversions = MapFixture;

TEST_F(TileConversions, ReadsOutsideTheMapGiveTheEmptyTile)
{
    make(10, 6);
    put(9, 5, tile_castle);
    EXPECT_EQ(map->getTile(map->tileCount - 1).type, tile_castle);
    // The map has 60 tiles, so 59 is the last valid offset and 60 the first invalid one.
    for (u32 o : {map->tileCount, map->tileCount + 1, 0xFFFFFFFFu}) {
        Tile t = map->getTile(o);
        EXPECT_EQ(t.type, 0);
        EXPECT_EQ(t.flags, 0);
        EXPECT_EQ(t.support, 0);
    }
    EXPECT_EQ(map->getTile(Vec2f(4.0f, 6 * 8.0f + 1.0f)).flags, 0); // below the last row
}

TEST_F(TileConversions, WorldToTileEdgeCases)
{
    make(10, 6);
    struct Case {
        Vec2f pos;
        u32 offset;
    };
    // Coordinates are cut toward zero and the column is not clamped: (-10, 10) gives column -1 in
    // row 1, so 10 - 1 = 9, the end of row 0. At x = -4 the column is 0.
    for (const Case& c : {Case{{-10.0f, 10.0f}, 9u}, Case{{-4.0f, 0.0f}, 0u}, Case{{79.9f, 47.9f}, 59u},
                          Case{{8.0f, 8.0f}, 11u}})
        EXPECT_EQ(map->getTileOffset(c.pos), c.offset) << c.pos.X << "," << c.pos.Y;

    // The column clamps to the width, 10, which is one past the last column.
    Vec2f farRight = map->getTileSpacePosition(Vec2f(1000.0f, 8.0f));
    EXPECT_EQ(farRight.X, 10.0f);
    EXPECT_EQ(farRight.Y, 1.0f);
    Vec2f negative = map->getTileSpacePosition(Vec2f(-50.0f, -50.0f));
    EXPECT_EQ(negative.X, 0.0f);
    EXPECT_EQ(negative.Y, 0.0f);
    // An offset past the end is the last tile.
    Vec2f last = map->getTileSpacePosition(1000u);
    EXPECT_EQ(last.X, 9.0f);
    EXPECT_EQ(last.Y, 5.0f);
    EXPECT_EQ(map->getTileWorldPosition(13u), Vec2f(24.0f, 8.0f));
    EXPECT_EQ(map->getAlignedWorldPos(Vec2f(13.0f, 9.0f)), Vec2f(8.0f, 8.0f));
    // Far right reads column 0 of the next row; on the last row it is outside.
    put(0, 2, tile_castle);
    // Row 1 with column 10 gives offset 20, the castle at (0, 2). Row 5 gives 60, outside the map.
    EXPECT_TRUE(map->isTileSolid(Vec2f(1000.0f, 12.0f)));
    EXPECT_FALSE(map->isTileSolid(Vec2f(1000.0f, 47.0f)));
    // Absurd positions saturate instead of overflowing.
    EXPECT_EQ(map->getTile(Vec2f(1e30f, -1e30f)).type, 0);
}

TEST(TileKinds, KindSets)
{
    EXPECT_FALSE(isTileSand(tile_sand));
    EXPECT_TRUE(isTileStone(tile_thickstone));
    for (u32 k : {tile_ground_back, tile_grass, tile_ladder, tile_castle_back, tile_wood_back, tile_castle_back_moss})
        EXPECT_FALSE(isTileSolidKind(k)) << k;
    // Worn stages count as solid too, such as 29 and 31, which kind 16 passes through when
    // damaged.
    for (u32 k : {16u, 29u, 31u, 48u, 58u, 63u, 80u, 94u, 96u, 104u, 106u, 196u, 203u, 208u, 218u, 224u})
        EXPECT_TRUE(isTileSolidKind(k)) << k;
    EXPECT_TRUE(isTileGroundStuff(32));
    EXPECT_FALSE(isTileGroundStuff(48));
}

TEST(TileRecord, AssignmentCopiesThePublicPartOnly)
{
    Tile a;
    a.type = 5;
    a.dirt = 7;
    // The addresses are only markers to compare and are never dereferenced. Edges stay with their
    // own tile, so copying a tile cannot make two tiles point to the same fixture.
    a.edges[0] = reinterpret_cast<b2Fixture*>(0x10);
    Tile b;
    b.edges[1] = reinterpret_cast<b2Fixture*>(0x20);
    b = a;
    EXPECT_EQ(b.type, 5);
    EXPECT_EQ(b.dirt, 7);
    EXPECT_EQ(b.edges[0], nullptr);
    EXPECT_EQ(b.edges[1], reinterpret_cast<b2Fixture*>(0x20));
    Tile c(a);
    EXPECT_EQ(c.edges[0], nullptr);
}

TEST(TileMath, DivisionTowardZeroByATileSizeMatchesTheDivisionForEveryDivisor)
{
    // The shift taken for powers of two must round as the division does,
    // negative numerators (positions left of or above the map) included.
    const s64 numerators[] = {0, 1, 7, 8, 9, 15, 16, -1, -7, -8, -9, -15, -16, -17, 1000003, -1000003,
                              s64(INT32_MAX) * 3, s64(INT32_MIN) * 3, -(s64(1) << 40) - 1};
    // Powers of two are mixed with other divisors to cover both ways of dividing. For -7 / 8 the
    // result must be 0, where a plain right shift by 3 would give -1.
    const s64 divisors[] = {1, 2, 3, 7, 8, 16, 24, 64, 1024, s64(1) << 30, (s64(1) << 30) + 1};
    for (s64 divisor : divisors)
        for (s64 a : numerators)
            EXPECT_EQ(divideTowardZero(a, divisor), a / divisor) << a << " / " << divisor;
}
