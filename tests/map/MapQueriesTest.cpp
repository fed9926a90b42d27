/*
 * Checks the map's queries against small hand-built tile maps: rays, tile walks, water and fire
 * layers, land height and collision lines. A test calls make() for a new map, fills tiles with
 * put(), then asks the map and compares the answers with values worked out by hand. Tiles are 8
 * pixels wide, so column 3 covers world x from 24 to 32. Some details of the latest query stay on
 * the map itself, in lastRay and collisionLines, and a test reads them before it queries again.
 */
#include <gtest/gtest.h>

#include "MapFixture.h"
#include "support/RepeatedRefusal.h"
#include "map/MapChunkLayer.h"

using MapQueries = MapFixture;

namespace {
// One ray and its expected result. The solid list holds tile coordinates, while start, end and
// point are world positions; point is where the ray stops, which on a miss is its end.
struct RayCase
{
    const char* what;
    std::vector<std::pair<u32, u32>> solid;
    Vec2f start, end;
    bool hit;
    Vec2f point;
};
} // namespace

TEST_F(MapQueries, RayMarchTable)
{
    // Samples lie 4 pixels apart and begin at the start itself. The wall case therefore meets tile
    // 3 at its sixth sample (4, 8, 12, 16, 20, 24), and the reported point is that sample.
    const RayCase cases[] = {
        // Two solid tiles touching at a corner: the diagonal passes between
        // them and only the corner probe stops it (at the third sample).
        {"corner probe", {{1, 0}, {0, 1}}, {4, 4}, {20, 20}, true, {9.657f, 9.657f}},
        {"miss returns the end", {}, {4, 4}, {28, 4}, false, {28, 4}},
        {"straight into a wall", {{3, 0}}, {4, 4}, {28, 4}, true, {24, 4}},
        {"point to itself in a solid tile", {{0, 0}}, {4, 4}, {4, 4}, true, {4, 4}},
        {"point to itself tests only the start tile", {{1, 0}}, {4, 4}, {4, 4}, false, {4, 4}},
        {"blocked at the start", {{0, 0}}, {4, 4}, {28, 28}, true, {4, 4}},
    };
    for (const RayCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new map for each case, so that solid tiles of the previous one cannot stop this ray.
        make(4, 4);
        for (auto [x, y] : c.solid)
            put(x, y, tile_castle);
        Vec2f point(-1, -1);
        EXPECT_EQ(map->rayCastSolid(c.start, c.end, point), c.hit);
        EXPECT_NEAR(point.X, c.point.X, 0.05f);
        EXPECT_NEAR(point.Y, c.point.Y, 0.05f);
        // Only tiles stand in the way here, so the cast that ignores blobs has to agree with the
        // plain one.
        Vec2f noBlobs(-1, -1);
        EXPECT_EQ(map->rayCastSolidNoBlobs(c.start, c.end, noBlobs), c.hit);
        EXPECT_NEAR(noBlobs.X, c.point.X, 0.05f);
        // lastRay describes the latest cast, here the second one; comparing it with the first
        // cast's point works because both must stop at the same place.
        EXPECT_EQ(map->lastRay.result.X, point.X);
        EXPECT_EQ(map->lastRay.end.X, c.end.X);
    }
}

// Rays from far outside the map (where a double no longer tells one sample
// from the next) end, and still meet what lies on their way across the map.
TEST_F(MapQueries, RaysFromFarAwayEndAndMeetTheMap)
{
    // Near 1e17 neighbouring doubles are 16 apart, so adding a 4 pixel step gives the same number
    // again. A march that waits for its position to change would never finish.
    const struct
    {
        const char* what;
        Vec2f start, end;
        bool hit;
    } cases[] = {
        {"empty row from the right", {1e17f, 20}, {4, 20}, false},
        {"empty row from the left", {-1e17f, 20}, {4, 20}, false},
        {"into the wall from the right", {1e17f, 4}, {4, 4}, true},
        {"into the wall from far below", {28, 3e38f}, {28, 4}, true},
        {"far to far across the map", {-1e17f, 4}, {1e17f, 4}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        make(4, 4);
        put(3, 0, tile_castle);
        Vec2f point(-1, -1);
        EXPECT_EQ(map->rayCastSolid(c.start, c.end, point), c.hit);
        if (c.hit) {
            // The wall tile covers x from 24 to 32. The bounds allow one 4 pixel step on either
            // side, since the exact sample that meets it depends on rounding.
            EXPECT_GE(point.X, 20.0f);
            EXPECT_LE(point.X, 36.0f);
        } else {
            EXPECT_EQ(point.X, c.end.X);
        }
    }
}

TEST_F(MapQueries, RayDebugListKeepsAtMostOneMoreThanItsLimit)
{
    make(4, 4);
    // Recording is off until debugRaycasts is set, so this ray must leave the list empty.
    map->rayCastSolid(Vec2f(1, 1), Vec2f(2, 2));
    EXPECT_TRUE(map->recordedRays.empty());
    map->debugRaycasts = true;
    map->debugRaycastsMax = 3;
    // The ten rays end at x = 0 to 9. Old entries leave at the front, so with a limit of 3 the
    // four rays ending at 6, 7, 8 and 9 remain.
    for (int i = 0; i < 10; ++i)
        map->rayCastSolid(Vec2f(4, 4), Vec2f(f32(i), 20));
    ASSERT_EQ(map->recordedRays.size(), 4u);
    EXPECT_EQ(map->recordedRays.back().end.X, 9.0f);
    EXPECT_EQ(map->recordedRays.front().end.X, 6.0f);
    map->rayCastSolidNoBlobs(Vec2f(4, 4), Vec2f(30, 30));
    EXPECT_EQ(map->recordedRays.size(), 4u);
}

TEST_F(MapQueries, WalkTilesVisitsCornerTilesWithTheirSample)
{
    make(4, 4);
    std::vector<std::pair<s32, s32>> seen;
    Vec2f point;
    // The callback returns false for each tile, so the walk runs the whole ray. It then reports
    // the ray's end, 20, and not the last sample, which overshoots to 21.
    EXPECT_FALSE(map->WalkTiles(
        Vec2f(4, 4), Vec2f(20, 20),
        [&](const Tile&, const Vec2f& p) {
            seen.push_back({s32(p.X / 8), s32(p.Y / 8)});
            return false;
        },
        point));
    EXPECT_EQ(point.X, 20.0f);
    // Samples at 4, 6.8, 9.7 (corner probe at x 5.7), 12.5, 15.3, 18.1, 21.
    ASSERT_GE(seen.size(), 4u);
    // The third call is the sample (9.7, 9.7) in tile (1, 1). Its corner probe comes right after
    // it at (5.7, 9.7), with x one tile step behind, and falls in tile (0, 1).
    EXPECT_EQ(seen[2], std::make_pair(1, 1));
    EXPECT_EQ(seen[3], std::make_pair(0, 1));
}

TEST_F(MapQueries, WaterCoverage)
{
    make(8, 8);
    map->server_setFloodWaterTilespace(2, 2, true);
    map->server_setFloodWaterTilespace(2, 3, true);
    map->server_setFloodWaterTilespace(5, 0, true);
    // A flooded tile under another flooded tile is fully covered, and one with no water above it
    // counts half; (5, 0) in the top row has no tile above and is half too. Dry tiles and
    // positions off the map give -1.
    const struct
    {
        Vec2f pos;
        f32 coverage;
    } cases[] = {
        {at(2, 3), 1.0f}, {at(2, 2), 0.5f}, {at(5, 5), -1.0f}, {at(5, 0), 0.5f}, {Vec2f(-20, 20), -1.0f},
        {Vec2f(1000, 20), -1.0f},
    };
    for (const auto& c : cases)
        EXPECT_EQ(map->getWaterCoverage(c.pos), c.coverage) << c.pos.X << "," << c.pos.Y;
    EXPECT_TRUE(map->isInWater(at(2, 2)));
    EXPECT_FALSE(map->isInWater(at(3, 2)));
    // Without a water layer the coverage is 0 rather than the -1 of a dry tile, so callers cannot
    // take the two for the same answer.
    map->water.reset();
    EXPECT_EQ(map->getWaterCoverage(at(2, 3)), 0.0f);
    EXPECT_FALSE(map->isInWater(at(2, 3)));
    map->server_setFloodWaterTilespace(1, 1, true); // no layer: nothing happens
}

TEST_F(MapQueries, FireQueriesAndSetters)
{
    make(8, 8);
    map->server_setFireWorldspace(at(3, 4), true);
    EXPECT_TRUE(map->isInFire(at(3, 4)));
    EXPECT_TRUE(map->isTileInFire(3, 4));
    // The same tile by offset: 8 * 4 + 3 = 35.
    EXPECT_TRUE(map->isTileInFireAt(map->tilemapwidth * 4 + 3));
    EXPECT_FALSE(map->isTileInFire(-1, 4));
    // An offset far past the 64 tiles has to be answered with false, not used as an index.
    EXPECT_FALSE(map->isTileInFireAt(1u << 30));
    map->server_setFireTilespace(3, 4, false);
    EXPECT_FALSE(map->isTileInFire(3, 4));
}

TEST_F(MapQueries, FloodWaterOffsetIsLimitedToTheLastTile)
{
    make(8, 8);
    // The offset is clamped to 63, the last of the 64 tiles, which is (7, 7). Offset 9 is in range
    // and stays 1 * 8 + 1, tile (1, 1).
    map->server_setFloodWaterOffset(1u << 31, true);
    EXPECT_TRUE(map->water->isSet(7, 7));
    map->server_setFloodWaterOffset(9, true);
    EXPECT_TRUE(map->water->isSet(1, 1));
}

TEST_F(MapQueries, LandHeight)
{
    make(4, 6);
    EXPECT_EQ(map->getLandHeightAtX(1), 0);
    // The land row is the map height minus 1 minus the land height: 6 - 1 - 0 = 5 on the empty
    // column, and 6 - 1 - 2 = 3 once it is filled.
    EXPECT_EQ(map->getLandYAtX(1), 5);
    for (u32 y = 2; y < 6; ++y)
        put(1, y, tile_ground);
    // Rows 2..5 filled: the scan counts 2 (row 1 above row 2 is no ground).
    EXPECT_EQ(map->getLandHeightAtX(1), 2);
    EXPECT_EQ(map->getLandYAtX(1), 3);
    EXPECT_TRUE(map->isBelowLand(at(1, 4)));
    EXPECT_FALSE(map->isBelowLand(at(1, 1)));
}

namespace {
// Tile test handed to GetCollisionLines; it decides by the tile's flags alone and ignores the
// second argument.
bool solidByFlag(const Tile& tile, f32) { return isTileSolid(tile); }
} // namespace

TEST_F(MapQueries, CollisionLinesStopAFallingPointOnATile)
{
    make(8, 8);
    put(2, 3, tile_castle);
    Vec2f pos(20, 26), previous(20, 20), normal(9, 9);
    EXPECT_TRUE(map->GetCollisionLines(pos, previous, normal, solidByFlag, 1.0f, 0.0f));
    // Leading point (20, 27) crosses the top edge y = 24 at (20, 24): moved back by 3.
    EXPECT_NEAR(pos.Y, 23.0f, 0.01f);
    EXPECT_NEAR(pos.X, 20.0f, 0.01f);
    // With no bounce the previous position is set to the corrected one, so the difference between
    // the two, the point's movement, is gone.
    EXPECT_EQ(previous.Y, pos.Y);
    EXPECT_NEAR(normal.X, 0.0f, 0.001f);
    EXPECT_NEAR(normal.Y, -1.0f, 0.005f);
    const CMap::CollisionLine& top = map->collisionLines[0];
    EXPECT_EQ(top.start, Vec2f(16, 24));
    EXPECT_EQ(top.end, Vec2f(24, 24));
    EXPECT_EQ(top.offset, offset(2, 3));
    EXPECT_EQ(top.kind, tile_castle);

    // With bounce 0.5 the previous position is set up for the rebound.
    pos = Vec2f(20, 26);
    previous = Vec2f(20, 20);
    EXPECT_TRUE(map->GetCollisionLines(pos, previous, normal, solidByFlag, 1.0f, 0.5f));
    // The point came down by 6, from 20 to 26. Half of that is 3, so the previous position lies 3
    // below the new one and the next movement goes upwards.
    EXPECT_NEAR(previous.Y, pos.Y + 3.0f, 0.01f);

    // Moving away from the tile: nothing.
    pos = Vec2f(20, 14);
    previous = Vec2f(20, 20);
    EXPECT_FALSE(map->GetCollisionLines(pos, previous, normal, solidByFlag, 1.0f, 0.0f));
    // A query without contact still writes the normal: the value left by the call before is
    // replaced by zero.
    EXPECT_EQ(normal, Vec2f(0, 0));
    EXPECT_EQ(pos, Vec2f(20, 14));
}

TEST_F(MapQueries, LinesAHostileMapOrScriptRepeatsEveryTickAreBounded)
{
    make(40, 40);
    // A checkerboard fills the collision lines of a query each time.
    for (u32 y = 0; y < 40; ++y)
        for (u32 x = 0; x < 40; ++x)
            if ((x + y) % 2 == 0 && (x != 20 || y != 20))
                put(x, y, tile_castle);
    const auto printed = [&] {
        std::vector<std::string> texts;
        for (const auto& line : console.lines)
            texts.push_back(line.text);
        return texts;
    };
    const std::vector<orvtest::RepeatedRefusal> refusals = {
        {"a query over a dense patch", "Not enough collision lines!",
         [&] {
             Vec2f pos(164, 164), previous(164, 164), normal;
             map->GetCollisionLines(pos, previous, normal, solidByFlag, 100.0f, 0.0f);
         }},
        {"a tile map of a bad size", "CreateTileMap: bad size 5x5, tile size 0",
         [&] { map->CreateTileMap(5, 5, 0, ""); }},
    };
    // The same console and map serve both refusals, one after the other; printed returns all lines
    // so far, not just the new ones.
    for (const orvtest::RepeatedRefusal& refusal : refusals)
        orvtest::expectRateBounded(printed, refusal, 2000);
    // The refused CreateTileMap call must leave the existing map in place.
    EXPECT_EQ(map->tilemapwidth, 40u);
}

TEST_F(MapQueries, CollisionLinesAreCappedWithAMessage)
{
    make(40, 40);
    for (u32 y = 0; y < 40; ++y)
        for (u32 x = 0; x < 40; ++x)
            if ((x + y) % 2 == 0 && (x != 20 || y != 20))
                put(x, y, tile_castle);
    // The centre of tile (20, 20), 20 * 8 + 4 = 164. That tile was left empty, so the point starts
    // outside solid ground with solid tiles all around.
    Vec2f pos(164, 164), previous(164, 164), normal;
    map->GetCollisionLines(pos, previous, normal, solidByFlag, 100.0f, 0.0f);
    EXPECT_EQ(console.count("Not enough collision lines!"), 1u);
    // Entries with length 0 are unused, so counting positive lengths gives the lines this query
    // filled in.
    size_t used = 0;
    for (const CMap::CollisionLine& line : map->collisionLines)
        used += line.length > 0.0f;
    EXPECT_EQ(used, 124u);
}
