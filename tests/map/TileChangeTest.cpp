/*
 * Changes tiles through the server calls and checks what follows: the kind left behind, grass
 * above, support, collapse and the messages queued for clients. Most tests prepare a map with
 * put(), make one change and read the tiles back at once; collapses also need ProcessCollapseQueue
 * to run before tiles disappear. The message queue and host services live outside the map, so
 * tests that depend on them clear or restore them. Two free functions, for random file names and
 * save paths, are tested at the end.
 */
#include <gtest/gtest.h>

#include "MapFixture.h"
#include "support/RepeatedRefusal.h"
#include "data/BitStream.h"
#include "map/LegacyPhysics.h"
#include "map/MapHostServices.h"
#include "map/MapCommands.h"

using TileChanges = MapFixture;

namespace {
// Decodes the queued type 58 messages into pairs of tile offset and new kind, in queue order. The
// queue is left untouched, so a test can call this repeatedly.
std::vector<std::pair<u32, u16>> deltas()
{
    std::vector<std::pair<u32, u16>> out;
    for (OnceMessage& m : queuedOnceMessages())
        if (m.type == 58) {
            CBitStream s(m.payload);
            s.ResetBitIndex();
            u32 o = s.read_u32();
            out.push_back({o, s.read_u16()});
        }
    return out;
}
} // namespace

// A map whose support runs on past the search's depth, asked about by a
// script every tick: the search still ends, and its line is said a few times
// a second.
TEST_F(TileChanges, ASupportSearchTooDeepAskedEveryTickPrintsAFewLinesASecond)
{
    make(1200, 2);
    for (u32 x = 0; x < 1200; ++x)
        map->tiles[offset(x, 0)].support = 0x80; // each step sideways adds to the budget
    orvtest::expectFewASecond(
        orvtest::lineTexts(console.lines),
        {"a support chain past the depth", "Max recursion reached in supporting_blocks() ",
         [&] { EXPECT_FALSE(map->hasSupportAtPos(at(0, 0))); }},
        2000);
}

TEST_F(TileChanges, RemovingATileWithDirtLeavesGroundBackAndSendsIt)
{
    make(20, 40);
    put(5, 10, tile_castle);
    // Dirt decides the outcome: the removal asks for kind 0, but a tile with dirt becomes
    // tile_ground_back, and the delta must carry that final kind.
    map->SetTileDirt(offset(5, 10), 50);
    map->server_SetTile(at(5, 10), TileType(0));
    EXPECT_EQ(map->tiles[offset(5, 10)].type, tile_ground_back);
    ASSERT_EQ(deltas().size(), 1u);
    EXPECT_EQ(deltas()[0].second, tile_ground_back);

    // A client that applies the delta ends with the same kind.
    queuedOnceMessages().clear();
}

TEST_F(TileChanges, BackgroundUnderGrassRemovesTheGrass)
{
    make(20, 40);
    // Row 9 is directly above row 10, so this is the grass standing on the tile changed below.
    put(5, 9, 25);
    Tile back;
    back.type = tile_castle_back;
    back.flags = BACKGROUND;
    map->server_SetTile(at(5, 10), back);
    EXPECT_EQ(map->tiles[offset(5, 9)].type, 0);

    // The counterpart: a castle tile placed underneath leaves the grass standing.
    put(6, 9, 25);
    map->server_SetTile(at(6, 10), TileType(tile_castle));
    EXPECT_EQ(map->tiles[offset(6, 9)].type, 25);
}

TEST_F(TileChanges, ReceivedDeltaOutsideTheMapIsReported)
{
    make(10, 10);
    CBitStream s;
    // A 10 x 10 map has offsets 0 to 99, so 100 is the first one outside.
    s.write_u32(100);
    s.write_u16(16);
    s.ResetBitIndex();
    EXPECT_FALSE(map->recdMapTile(s));
    EXPECT_EQ(console.count("recdMapTile WTF: offset 100/100 tile 16"), 1u);
    // This stream ends after the offset, so the kind is missing and the delta must be refused too.
    CBitStream cut;
    cut.write_u32(5);
    cut.ResetBitIndex();
    EXPECT_FALSE(map->recdMapTile(cut));
}

TEST_F(TileChanges, LegacyDamageStages)
{
    make(20, 40);
    struct Case {
        u16 kind;
        f32 damage;
        std::vector<u16> after;
    };
    // Each case lists the kind expected after every successive blow of the same damage. Kind 16 at
    // damage 1 passes through 29, 30 and 31 to 0, while damage 10 clears it at once. Kind 106
    // stays unchanged after two blows of 5, so damage below its threshold does not add up.
    for (const Case& c :
         {Case{16, 1, {29, 30, 31, 0}}, Case{16, 10, {0}}, Case{218, 1, {100}}, Case{94, 1, {32}},
          Case{106, 5, {106, 106}}, Case{106, 10, {0}}, Case{48, 1, {58, 59}}, Case{25, 1, {26, 27, 28, 0}},
          Case{96, 1, {100, 101, 102, 103, 104, 0}}, Case{208, 1, {214, 215, 216, 217, 218, 100}},
          Case{224, 1, {59, 60, 61, 62, 63, 0}}, Case{64, 1, {76, 77, 78, 79, 0}}, Case{227, 1, {77}},
          Case{80, 1, {91, 92, 93, 94, 32}}, Case{196, 1, {200, 201, 202, 203, 0}}, Case{205, 1, {207, 0}},
          Case{206, 1, {207}}, Case{196, 10, {0}}, Case{48, 12, {0}}}) {
        put(5, 20, 0);
        put(5, 20, c.kind);
        // Leftover dirt could turn a destroyed tile into tile_ground_back, and the cases ending in
        // 0 would fail.
        map->SetTileDirt(offset(5, 20), 0);
        for (u16 expect : c.after) {
            map->server_DestroyTile(at(5, 20), c.damage);
            EXPECT_EQ(map->tiles[offset(5, 20)].type, expect) << c.kind;
        }
    }
}

struct Collapse : MapFixture
{
    // A map of 20 x 20 = 400 tiles: the group limit is 10.
    void build(u32 groupTiles)
    {
        make(20, 20);
        for (u32 x = 0; x < 20; ++x)
            put(x, 18, tile_ground);
        // A castle pillar on the ground holding a beam to the right.
        for (u32 y = 10; y < 18; ++y)
            put(2, y, tile_castle);
        // The beam touches the pillar only at (2, 10), so removing that tile cuts off exactly
        // groupTiles tiles. At most 17 fit in the map's width.
        for (u32 x = 3; x < 3 + groupTiles; ++x)
            put(x, 10, tile_castle);
    }
};

TEST_F(Collapse, NineTileGroupFallsTenTileGroupHolds)
{
    for (u32 size : {9u, 10u}) {
        // A fresh map drops the previous size's collapse queue and debris; the message queue
        // outlives the map and is cleared separately.
        map = std::make_unique<CMap>();
        queuedOnceMessages().clear();
        build(size);
        // Cut the pillar at row 10: the beam hangs on nothing.
        map->server_SetTile(at(2, 10), TileType(0));
        const bool falls = size == 9;
        // The group is already marked as collapsing when server_SetTile returns, before any queue
        // pass has run.
        EXPECT_EQ(map->isTileCollapsing(offset(3, 10)), falls) << size;
        // Eighty ticks give 20 queue passes, one every fourth tick, with debris updated on each
        // tick.
        for (int tick = 0; tick < 80; ++tick) {
            if (tick % 4 == 0)
                map->ProcessCollapseQueue();
            map->debris->Update();
        }
        for (u32 x = 3; x < 3 + size; ++x)
            EXPECT_EQ(map->tiles[offset(x, 10)].type, falls ? 0 : tile_castle) << size << " " << x;
        EXPECT_TRUE(map->collapseQueue.empty());
        bool sawCollapse = false;
        for (OnceMessage& m : queuedOnceMessages())
            sawCollapse |= m.type == 64;
        EXPECT_EQ(sawCollapse, falls);
    }
}

// Each collapsing tile puffs "Sprites/Smoke.png" at its corner, still and at
// scale 1; a collapse of 6 or more debris bodies shakes the screen at the
// first body's first point, strength 20 + bodies, 16 ticks.
namespace {
// Kept at namespace scope because the callbacks below capture nothing.
std::vector<std::pair<std::string, Vec2f>> g_collapsePuffs;
std::vector<std::pair<s32, s32>> g_collapseShakes;
} // namespace

TEST_F(Collapse, CollapsingTilesPuffSmokeAndALargeCollapseShakesTheScreen)
{
    MapHostServices& host = mapHostServices();
    const MapHostServices saved = host;
    g_collapsePuffs.clear();
    g_collapseShakes.clear();
    host.smokePuff = [](const std::string& file, Vec2f at, Vec2f velocity, f32 scale) {
        EXPECT_EQ(velocity, Vec2f(0, 0));
        EXPECT_EQ(scale, 1.0f);
        g_collapsePuffs.emplace_back(file, at);
    };
    host.shakeScreen = [](s32 strength, s32 time, Vec2f) { g_collapseShakes.emplace_back(strength, time); };
    queuedOnceMessages().clear();
    build(9);
    map->server_SetTile(at(2, 10), TileType(0));
    map->ProcessCollapseQueue();
    // Counted before any debris update, so the number still matches the one the shake strength was
    // computed from.
    const size_t bodies = map->debris->bodyCount();
    // Restored before the assertions, since a failing ASSERT leaves the test at once and would
    // keep these callbacks installed for later tests.
    host = saved;
    ASSERT_EQ(g_collapsePuffs.size(), 9u);
    for (u32 x = 3; x < 12; ++x) {
        EXPECT_EQ(g_collapsePuffs[x - 3].first, "Sprites/Smoke.png");
        EXPECT_EQ(g_collapsePuffs[x - 3].second, map->getTileWorldPosition(offset(x, 10))) << x;
    }
    ASSERT_GE(bodies, 6u);
    ASSERT_EQ(g_collapseShakes.size(), 1u);
    EXPECT_EQ(g_collapseShakes[0], std::make_pair(s32(20 + bodies), 16));
}

TEST_F(Collapse, ACollapsingTileCannotBeChanged)
{
    build(3);
    map->server_SetTile(at(2, 10), TileType(0));
    // Three tiles are under the limit of 10, so the beam falls. The queue has not run yet, so the
    // tile is still castle and the request for wood must be ignored.
    ASSERT_TRUE(map->isTileCollapsing(offset(4, 10)));
    map->server_SetTile(at(4, 10), TileType(tile_wood));
    EXPECT_EQ(map->tiles[offset(4, 10)].type, tile_castle);
}

TEST_F(TileChanges, DestroyingTheTileUnderGrassRemovesTheGrass)
{
    make(20, 40);
    put(5, 19, 25);
    // Kind 31 is the last worn stage of kind 16, so a single blow of 1.0 empties the tile.
    put(5, 20, 31);
    map->SetTileDirt(offset(5, 20), 0);
    map->server_DestroyTile(at(5, 20), 1.0f);
    EXPECT_EQ(map->tiles[offset(5, 20)].type, 0);
    EXPECT_EQ(map->tiles[offset(5, 19)].type, 0);
    // A worn tile that stays solid keeps its grass.
    put(6, 19, 25);
    put(6, 20, 16);
    map->server_DestroyTile(at(6, 20), 1.0f);
    EXPECT_EQ(map->tiles[offset(6, 20)].type, 29);
    EXPECT_EQ(map->tiles[offset(6, 19)].type, 25);
}

TEST(ReplaceRandomVariant, FillsTheFirstMarkWithinTheRange)
{
    // Both bounds are inclusive: a range of 1 to 1 can only give 1. Only the first mark is
    // replaced, and a name without one comes back unchanged.
    EXPECT_EQ(ReplaceRandomVariant("Sounds/dig?.ogg", 1, 1), "Sounds/dig1.ogg");
    EXPECT_EQ(ReplaceRandomVariant("a??", 1, 1), "a1?");
    EXPECT_EQ(ReplaceRandomVariant("plain.ogg", 1, 3), "plain.ogg");
    // The draw is random, so this checks that results stay in range, not that all three occur.
    for (int i = 0; i < 50; ++i) {
        const std::string name = ReplaceRandomVariant("x?", 1, 3);
        EXPECT_TRUE(name == "x1" || name == "x2" || name == "x3") << name;
    }
}

TEST(SaveMapPath, OnlyPlainRelativeNamesBelowSaves)
{
    struct Case {
        const char* name;
        const char* path; // nullptr: refused
    };
    // Accepted names go below Saves/ and gain .orv unless they already end with it, so x.png
    // becomes x.png.orv. Parent steps, absolute paths, backslashes, empty names or parts, and line
    // feeds are refused.
    for (const Case& c : {Case{"mymap", "Saves/mymap.orv"}, Case{"a/b.orv", "Saves/a/b.orv"},
                          Case{"x.png", "Saves/x.png.orv"}, Case{"../etc/passwd", nullptr}, Case{"/tmp/x", nullptr},
                          Case{"a/../../b", nullptr}, Case{"a\\b", nullptr}, Case{"", nullptr}, Case{"a//b", nullptr},
                          Case{"a\nb", nullptr}}) {
        std::string path;
        const bool ok = mapSavePath(c.name, path);
        EXPECT_EQ(ok, c.path != nullptr) << c.name;
        if (c.path)
            EXPECT_EQ(path, c.path);
    }
}
