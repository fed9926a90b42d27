/*
 * Runs the fire and water rules over small maps and checks which tiles hold a bit afterwards. A
 * test places tiles and first bits, drives the chunks with runAll, or with Update where the period
 * matters, and then reads single tiles or the whole layer as text. The rules draw numbers from a
 * generator per layer class, so the expected results depend on the start state set in SetUp, on
 * the order of the chunks and on how many numbers a run draws.
 */
#include <gtest/gtest.h>

#include "MapFixture.h"
#include "map/MapChunkLayer.h"

namespace {
struct FireWater : MapFixture
{
    void SetUp() override
    {
        MapFixture::SetUp();
        // Both generators from their published start state: the first
        // numbers are 3701687786 (mod 383: 63), 458299110, ...
        CMapFire::generator() = XorShift128{};
        // The generators belong to the layer classes and not to a map, so without this the numbers
        // drawn by one test would carry over into the next.
        CMapWater::generator() = XorShift128{};
    }
    // Gives each chunk one run of its rules straight through UpdateChunk, so period and phase play
    // no part. Going through changeEachChunk keeps the layer's count of chunks with bits right.
    static void runAll(CMapChunkLayer& layer)
    {
        layer.changeEachChunk([&](MapChunk& chunk) { layer.UpdateChunk(chunk); });
    }
    // The layer's bits over the map, one text row per tile row.
    std::string picture(CMapChunkLayer& layer)
    {
        // Covers the map's tiles alone; the extra column and row of chunks in the grid are left
        // out.
        std::string out;
        for (u32 y = 0; y < map->tilemapheight; ++y) {
            for (u32 x = 0; x < map->tilemapwidth; ++x)
                out += layer.isSet(s32(x), s32(y)) ? '#' : '.';
            out += '\n';
        }
        return out;
    }
    // Adds the flag without changing the kind, so fuel can be placed tile by tile.
    void flammable(u32 x, u32 y) { map->AddTileFlag(offset(x, y), FLAMMABLE); }
};
} // namespace

TEST_F(FireWater, GeneratorStartsFromThePublishedState)
{
    XorShift128 g;
    EXPECT_EQ(g.next(), 3701687786u);
    EXPECT_EQ(g.next(), 458299110u);
}

TEST_F(FireWater, FireSpreadsUpAndDownFirst)
{
    // v = 63: damages (63 mod 7 = 0) and spreads (63 mod 3 = 0); up wins over the side.
    make(8, 8);
    // The burning tile and its four neighbours all have fuel, so the outcome rests on the order of
    // the rule and not on missing fuel.
    for (auto [x, y] : {std::pair{3u, 3u}, {3u, 2u}, {3u, 4u}, {2u, 3u}, {4u, 3u}})
        flammable(x, y);
    map->fire->setTile(3, 3, true);
    runAll(*map->fire);
    EXPECT_TRUE(map->fire->isSet(3, 2));
    EXPECT_TRUE(map->fire->isSet(3, 4));
    EXPECT_FALSE(map->fire->isSet(2, 3));
    EXPECT_FALSE(map->fire->isSet(4, 3));
}

TEST_F(FireWater, FireSpreadsToTheSideOfItsNumberWhenItCannotRise)
{
    // v = 63 is odd: the right-hand neighbour.
    make(8, 8);
    // Nothing above or below can burn here, and both sides can, so the number alone picks the
    // side.
    for (auto [x, y] : {std::pair{3u, 3u}, {2u, 3u}, {4u, 3u}})
        flammable(x, y);
    map->fire->setTile(3, 3, true);
    runAll(*map->fire);
    EXPECT_EQ(picture(*map->fire), "........\n"
                                   "........\n"
                                   "........\n"
                                   "...##...\n"
                                   "........\n"
                                   "........\n"
                                   "........\n"
                                   "........\n");
}

TEST_F(FireWater, FireGoesOutWithoutFuelOrInWater)
{
    make(8, 8);
    flammable(1, 1);
    map->fire->setTile(1, 1, true);
    map->fire->setTile(5, 5, true); // not flammable
    // Water on the same tile puts the fire out although the tile has fuel; the fire at (5, 5) goes
    // out for want of fuel.
    map->water->setTile(1, 1, true);
    runAll(*map->fire);
    EXPECT_FALSE(map->fire->isSet(5, 5));
    EXPECT_FALSE(map->fire->isSet(1, 1));
    EXPECT_TRUE(map->fire->getChunk(0, 0)->dirty);
}

TEST_F(FireWater, FirePeriodZeroFreezes)
{
    make(8, 8);
    map->fire->setTile(5, 5, true); // would go out at its first run
    map->fire->period = 0;
    // Calls Update and not runAll, which would pass over the period.
    for (int i = 0; i < 20; ++i)
        map->fire->Update();
    EXPECT_TRUE(map->fire->isSet(5, 5));
}

TEST_F(FireWater, FireGolden)
{
    // A wooden wall of 12 x 6 tiles with a fire at its lower-left corner,
    // after six runs of every chunk.
    make(16, 8);
    for (u32 y = 1; y < 7; ++y)
        for (u32 x = 2; x < 14; ++x)
            put(x, y, tile_wood);
    map->fire->setTile(2, 6, true);
    for (int i = 0; i < 6; ++i)
        runAll(*map->fire);
    // The fire has climbed one tile in six runs and its start still burns. Numbers drawn in one
    // run decide where the next one begins in the sequence, so drawing one more or one fewer can
    // change this picture even if the spreading rule stays the same.
    EXPECT_EQ(picture(*map->fire), "................\n"
                                   "................\n"
                                   "................\n"
                                   "................\n"
                                   "................\n"
                                   "..#.............\n"
                                   "..#.............\n"
                                   "................\n");
}

TEST_F(FireWater, WaterFallsAndLeavesAColumn)
{
    make(8, 8);
    // Water goes down one row a run and the tile it came from stays wet: after two runs (3, 1) and
    // (3, 3) are both set, and (3, 4) is not reached yet.
    map->water->setTile(3, 1, true);
    runAll(*map->water);
    EXPECT_TRUE(map->water->isSet(3, 2));
    runAll(*map->water);
    EXPECT_TRUE(map->water->isSet(3, 3));
    EXPECT_TRUE(map->water->isSet(3, 1));
    EXPECT_FALSE(map->water->isSet(3, 4));
    EXPECT_FALSE(map->water->isSet(2, 1));
}

TEST_F(FireWater, WaterOnAFloorSpreadsToOneSide)
{
    const struct
    {
        const char* what;
        bool blockRight;
        u32 expectedX;
    } cases[] = {
        {"first number even: right", false, 4},
        {"right blocked: left", true, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both cases have to start from the same even number, 3701687786; otherwise the second
        // could go left because of its number and not because of the block.
        CMapWater::generator() = XorShift128{};
        make(8, 8);
        for (u32 x = 0; x < 8; ++x)
            put(x, 5, tile_castle);
        if (c.blockRight)
            put(4, 4, tile_castle);
        map->water->setTile(3, 4, true);
        runAll(*map->water);
        EXPECT_TRUE(map->water->isSet(s32(c.expectedX), 4));
        // 6 - x mirrors a column about column 3, so 4 becomes 2 and 2 becomes 4: the other side
        // must stay dry.
        EXPECT_FALSE(map->water->isSet(s32(6 - c.expectedX), 4));
    }
}

TEST_F(FireWater, WaterInTheBottomRowStays)
{
    make(8, 8);
    map->water->setTile(3, 7, true);
    // The bottom row has no tile below it, and the map's edge does not act as a floor: the water
    // does not spread sideways as it would on castle, nor does it vanish.
    for (int i = 0; i < 4; ++i)
        runAll(*map->water);
    EXPECT_EQ(picture(*map->water), "........\n"
                                    "........\n"
                                    "........\n"
                                    "........\n"
                                    "........\n"
                                    "........\n"
                                    "........\n"
                                    "...#....\n");
}

TEST_F(FireWater, WaterLeavesATileThatTurnsSolid)
{
    make(8, 8);
    for (u32 x = 0; x < 8; ++x)
        put(x, 5, tile_castle);
    map->water->setTile(3, 3, true);
    map->water->setTile(3, 4, true);
    // put runs no hooks, so the water bit stays inside the new block until the rules run and clear
    // it. The water above the block is kept.
    put(3, 4, tile_castle);
    runAll(*map->water);
    EXPECT_FALSE(map->water->isSet(3, 4));
    EXPECT_TRUE(map->water->isSet(3, 3));
}

TEST_F(FireWater, WaterPeriodZeroFreezes)
{
    make(8, 8);
    map->water->setTile(3, 1, true);
    map->water->period = 0;
    // A single run would already wet (3, 2), so any chunk run during these updates would show.
    for (int i = 0; i < 20; ++i)
        map->water->Update();
    EXPECT_FALSE(map->water->isSet(3, 2));
}

TEST_F(FireWater, WaterGolden)
{
    // A basin with a ledge: water poured at the top-left runs off the ledge
    // and floods the floor up to a block; twenty runs of every chunk.
    make(16, 8);
    for (u32 x = 0; x < 16; ++x)
        put(x, 7, tile_castle);
    for (u32 x = 0; x < 6; ++x)
        put(x, 3, tile_castle);
    put(10, 6, tile_castle);
    map->water->setTile(1, 2, true);
    for (int i = 0; i < 20; ++i)
        runAll(*map->water);
    // The dots in row 3 up to column 5, at (10, 6) and along row 7 are castle, which stays dry.
    // Water has spread under the ledge and stands on both sides of the block, and the source at
    // (1, 2) is still wet. The dots at the right end of rows 2 to 4 are open tiles that it has not
    // reached after twenty runs.
    EXPECT_EQ(picture(*map->water), "................\n"
                                    "................\n"
                                    "#############...\n"
                                    "......########..\n"
                                    "###############.\n"
                                    "################\n"
                                    "##########.#####\n"
                                    "................\n");
}
