#include <gtest/gtest.h>

#include <cmath>

#include "MapFixture.h"

using MapBlobRegistry = MapFixture;

TEST_F(MapBlobRegistry, TileSlotsFillInPairs)
{
    make(4, 4);
    const u32 o = offset(1, 1);
    map->tiles[o].blobid1 = 9;
    EXPECT_TRUE(map->RegisterBlobInTile(o, 7, false));
    EXPECT_EQ(map->tiles[o].blobid2, 7);
    EXPECT_FALSE(map->RegisterBlobInTile(o, 8, false));
    EXPECT_TRUE(map->RegisterBlobInTile(o, 8, true));
    EXPECT_EQ(map->tiles[o].backblobid1, 8);
    EXPECT_FALSE(map->RegisterBlobInTile(map->tileCount, 5, false));
}

TEST_F(MapBlobRegistry, ClearingAnIdEmptiesEverySlot)
{
    make(4, 4);
    map->tiles[2].backblobid1 = 7;
    map->tiles[2].backblobid2 = 7;
    map->tiles[5].blobid1 = 7;
    map->tiles[5].blobid2 = 3;
    map->ClearBlobFromTiles(7);
    EXPECT_EQ(map->tiles[2].backblobid1, 0);
    EXPECT_EQ(map->tiles[2].backblobid2, 0);
    EXPECT_EQ(map->tiles[5].blobid1, 0);
    EXPECT_EQ(map->tiles[5].blobid2, 3);
}

// A blob leaving the map skips the walk over the tiles when none was given
// its id; every slot that was is cleared, each time the id comes back too,
// and a map made again starts with none.
TEST_F(MapBlobRegistry, ALeavingBlobsIdIsClearedFromEveryTileItWasGiven)
{
    make(6, 6);
    const struct
    {
        u32 offset;
        u16 id;
        bool background;
    } given[] = {{offset(1, 1), 9, false}, {offset(1, 1), 7, false}, {offset(4, 2), 7, true},
                 {offset(4, 2), 7, true},  {offset(5, 5), 64 + 7, false}, {offset(0, 3), 0xFFFF, true}};
    for (const auto& g : given)
        ASSERT_TRUE(map->RegisterBlobInTile(g.offset, g.id, g.background));
    map->ClearLeavingBlobFromTiles(7);
    EXPECT_EQ(map->tiles[offset(1, 1)].blobid1, 9);
    EXPECT_EQ(map->tiles[offset(1, 1)].blobid2, 0);
    EXPECT_EQ(map->tiles[offset(4, 2)].backblobid1, 0);
    EXPECT_EQ(map->tiles[offset(4, 2)].backblobid2, 0);
    EXPECT_EQ(map->tiles[offset(5, 5)].blobid1, 64 + 7);

    // The id comes back (a net id is used again) and leaves again.
    ASSERT_TRUE(map->RegisterBlobInTile(offset(2, 2), 7, false));
    map->ClearLeavingBlobFromTiles(7);
    EXPECT_EQ(map->tiles[offset(2, 2)].blobid1, 0);
    map->ClearLeavingBlobFromTiles(0xFFFF);
    EXPECT_EQ(map->tiles[offset(0, 3)].backblobid1, 0);
    map->ClearLeavingBlobFromTiles(64 + 7);
    EXPECT_EQ(map->tiles[offset(5, 5)].blobid1, 0);
    map->ClearLeavingBlobFromTiles(9);
    EXPECT_EQ(map->tiles[offset(1, 1)].blobid1, 0);

    // A map made again: its tiles start empty and are given ids anew.
    make(6, 6);
    ASSERT_TRUE(map->RegisterBlobInTile(offset(3, 3), 7, true));
    map->ClearLeavingBlobFromTiles(7);
    EXPECT_EQ(map->tiles[offset(3, 3)].backblobid1, 0);
}

TEST_F(MapBlobRegistry, BlobListKeepsArrivalOrder)
{
    CBlob* a = reinterpret_cast<CBlob*>(0x10);
    CBlob* b = reinterpret_cast<CBlob*>(0x20);
    map->AppendBlob(a);
    map->AppendBlob(b);
    map->AppendBlob(a);
    EXPECT_TRUE(map->EraseBlob(a));
    EXPECT_EQ(map->blobList, (std::vector<CBlob*>{b, a}));
    EXPECT_TRUE(map->hasBlob(a));
    map->blobList.clear();
    EXPECT_FALSE(map->EraseBlob(a));
}

TEST_F(MapBlobRegistry, PathCost)
{
    // Column 1: an empty tile on ground; column 3: mid-air, over a ladder
    // squeezed between two walls at row 6; column 5: a ladder with room
    // beside it, under a castle block at (6, 2).
    make(8, 8);
    put(1, 5, tile_ground);
    put(5, 3, tile_ladder);
    map->AddTileFlag(offset(5, 3), LADDER);
    put(6, 2, tile_castle);
    put(2, 6, tile_castle);
    put(4, 6, tile_castle);
    put(3, 6, tile_ladder);
    map->AddTileFlag(offset(3, 6), LADDER);
    const struct
    {
        const char* what;
        Vec2f successor, current;
        f32 cost;
    } cases[] = {
        {"empty on ground: a body stands there", {1, 4}, {0, 4}, 1},
        {"mid-air", {3, 2}, {2, 2}, 24},
        {"solid", {1, 5}, {1, 4}, 100},
        {"a ladder with room beside it", {5, 3}, {4, 3}, 1},
        {"above a ladder: standing on it", {5, 2}, {4, 2}, 1},
        {"a squeezed ladder from below", {3, 6}, {3, 7}, 1},
        {"a squeezed ladder from the side", {3, 6}, {2, 6}, 3},
        {"a squeezed ladder from above", {3, 6}, {3, 5}, 3},
        {"open air, a ladder two below", {3, 4}, {2, 4}, 12},
        {"under a ceiling", {6, 3}, {5, 3}, 1},
        {"outside", {-3, 20}, {0, 0}, 24},
        {"NaN reads as tile (0, 0) in open air", {NAN, NAN}, {0, 0}, 24},
    };
    for (const auto& c : cases)
        EXPECT_EQ(map->getTilePathCost(c.successor, c.current), c.cost) << c.what;
}
