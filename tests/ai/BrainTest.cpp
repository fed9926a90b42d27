// The brain on a blob of its own: made inactive from its config, its path
// requests and their ticks, hostile numbers, a zone map replaced under a
// running search, and the shooting aim.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ai/Brain.h"
#include "ai/HighLevelMap.h"
#include "blob/Blob.h"
#include "components/Movement.h"
#include "game/WorldTask.h"
#include "map/Map.h"
#include "map/MapHostServices.h"
#include "net/OnceMessages.h"
#include "net/session/Net.h"
#include "support/CapturingConsole.h"
#include "support/TestPaths.h"

namespace brain_test {

namespace {

// Takes the console's place while the fixture lives, and gives it up before it is destroyed.
struct Console : orvtest::CapturingConsole
{
    Console() { setConsole(this); }
    ~Console() override { setConsole(nullptr); }
};

// A world with a map of 60 by 20 tiles, each 8 units wide. The floor at row 15 begins at y = 120,
// so the y of 116 used by the cases lies in row 14, just above it; the wall at column 30 covers x
// from 240 to 248.
struct BrainWorld : ::testing::Test
{
    Console console;
    CNet net;
    CWorldTask world;
    std::string brainy = orvtest::dataFile("blobs/brainy.cfg");

    void SetUp() override
    {
        net.CreateServer();
        world.Start();
        world.map = new CMap();
        world.map->CreateTileMap(60, 20, 8, "");
        // Set by hand, because the map is built here tile by tile and not loaded from a file.
        world.mapLoaded = true;
        // A floor along row 15, a wall at column 30 from row 10 to 14.
        for (u32 x = 0; x < 60; ++x)
            world.map->SetTile(x + 15 * 60, tile_castle);
        // SetTile takes one index, the column plus the row times the width of 60: the top of the
        // wall is 30 + 10 * 60 = 630.
        for (u32 y = 10; y < 15; ++y)
            world.map->SetTile(30 + y * 60, tile_castle);
        // Edges and zones depend on the tiles, so both are built only once the floor and the wall
        // stand.
        world.map->BuildStaticEdges(0, 0, 59, 19);
        world.map->RebuildZoneGraph();
        // The queue is shared between cases; clearing it here and in TearDown keeps messages from
        // passing from one to the next.
        queuedOnceMessages().clear();
    }
    void TearDown() override
    {
        world.Stop();
        queuedOnceMessages().clear();
    }
    // Gives null, with a failure recorded, when the blob could not be made. The brain itself may
    // be null as well, so callers assert on the result. EXPECT is used because ASSERT cannot stand
    // in a function that returns a value.
    CBrain* spawn(Vec2f at)
    {
        CBlob* blob = server_CreateBlob(brainy, true);
        EXPECT_NE(blob, nullptr);
        if (!blob)
            return nullptr;
        blob->setPosition(at);
        EXPECT_NE(blob->brain, nullptr);
        return blob->brain;
    }
    // Updates the brain alone: the world does not advance, so the blob is not moved between the
    // steps.
    void think(CBrain* brain, int ticks)
    {
        for (int i = 0; i < ticks; ++i)
            brain->Update();
    }
};

TEST_F(BrainWorld, ABrainStartsInactiveIdleAndTheConfigAfterItIsReadRight)
{
    CBrain* brain = spawn(Vec2f(40, 116));
    ASSERT_NE(brain, nullptr);
    EXPECT_FALSE(brain->isActive());
    EXPECT_EQ(brain->getState(), CBrain::idle);
    EXPECT_EQ(brain->className, "CBrain");
    EXPECT_EQ(brain->blob->blobName, "brainy");
    EXPECT_FLOAT_EQ(brain->blob->initialHealth, 2.0f);
    EXPECT_EQ(brain->blob->inventoryName, "Character");
    EXPECT_STREQ(CBrain::stateString(CBrain::stuck), "stuck");
    // A number outside the states still gets a name, so printing a bad state does no harm.
    EXPECT_STREQ(CBrain::stateString(99), "unknown");
}

TEST_F(BrainWorld, AZoneRequestEndsInATilePathTowardItsFirstZone)
{
    // The start is in column 20 / 8 = 2 and the goal in column 400 / 8 = 50, on the other side of
    // the wall.
    CBrain* brain = spawn(Vec2f(20, 116));
    ASSERT_NE(brain, nullptr);
    brain->SetPathTo(Vec2f(400, 116), false);
    EXPECT_EQ(brain->getState(), CBrain::searching);
    ASSERT_NE(brain->zoneSearch, nullptr);
    // The search is spread over several updates. The bound of 200 makes one that never ends fail
    // the next check instead of hanging the run.
    for (int i = 0; i < 200 && brain->getState() == CBrain::searching; ++i)
        brain->Update();
    EXPECT_EQ(brain->getState(), CBrain::has_path);
    ASSERT_GT(brain->getPathSize(), 0);
    EXPECT_GE(brain->getHighPathSize(), 1);
    // The same request again changes nothing.
    const std::vector<TilePos> before = brain->path;
    brain->SetPathTo(Vec2f(400, 116), false);
    EXPECT_EQ(brain->path, before);
    brain->EndPath();
    EXPECT_EQ(brain->getPathSize(), 0);
    // Ending a path empties it but leaves the state, so has_path does not promise that there are
    // nodes to follow.
    EXPECT_EQ(brain->getState(), CBrain::has_path);
}

TEST_F(BrainWorld, ALowLevelPathFollowsTheTileSearchAndUnreachableGoalsEndWrong)
{
    CBrain* brain = spawn(Vec2f(20, 116));
    ASSERT_NE(brain, nullptr);
    brain->SetLowLevelPath(Vec2f(20, 116), Vec2f(100, 116));
    think(brain, 40);
    EXPECT_EQ(brain->getState(), CBrain::has_path);
    // The last node is the tile holding the goal: 100 / 8 gives column 12 and 116 / 8 gives row
    // 14.
    EXPECT_EQ(brain->path.back(), (TilePos{12, 14}));
    // Inside the floor: no tile search reaches it.
    brain->SetLowLevelPath(Vec2f(20, 116), Vec2f(100, 140));
    // The goal's row is 140 / 8 = 17, beneath a floor that spans the full width at row 15, so no
    // route leads there; 400 updates let the search run out.
    think(brain, 400);
    EXPECT_EQ(brain->getState(), CBrain::wrong_path);
}

TEST_F(BrainWorld, HostileEndpointsAndIndexesSaturate)
{
    CBrain* brain = spawn(Vec2f(20, 116));
    ASSERT_NE(brain, nullptr);
    const f32 inf = std::numeric_limits<f32>::infinity();
    const f32 nan = std::numeric_limits<f32>::quiet_NaN();
    // None of these fits an integer tile coordinate: 1e30 is finite, but converting it unclamped
    // is as undefined as converting NaN or infinity. Each goes through both kinds of request,
    // starting from an ended path.
    for (Vec2f end : {Vec2f(nan, nan), Vec2f(inf, -inf), Vec2f(-inf, inf), Vec2f(1e30f, 1e30f)}) {
        brain->EndPath();
        brain->SetPathTo(end, s32(-5));
        think(brain, 30);
        brain->SetLowLevelPath(Vec2f(nan, inf), end);
        think(brain, 30);
        // Only a finite position is required here, not that a path was found.
        EXPECT_TRUE(std::isfinite(brain->getNextPathPosition().X));
    }
    // The extremes matter because index - 1 and index + 1 overflow there; the middle values cover
    // the ordinary ends of a path.
    for (s32 index : {INT32_MIN, -1, 0, 1, INT32_MAX}) {
        EXPECT_TRUE(std::isfinite(brain->getPathPositionAtIndex(index).X));
        EXPECT_TRUE(std::isfinite(brain->getHighPathPositionAtIndex(index).Y));
        EXPECT_TRUE(std::isfinite(brain->getPreviousPathPosition(index).Y));
    }
    brain->pathIndex = INT32_MAX;
    EXPECT_TRUE(std::isfinite(brain->getNextPathPosition().X));
}

TEST_F(BrainWorld, AZoneSearchOverAReplacedZoneMapIsDropped)
{
    CBrain* brain = spawn(Vec2f(20, 116));
    ASSERT_NE(brain, nullptr);
    // Kept at 1 so that the search is still under way when the zone map is replaced.
    brain->lowLevelSteps = 1;
    brain->SetPathTo(Vec2f(400, 116), false);
    ASSERT_NE(brain->zoneSearch, nullptr);
    brain->Update();
    // A map load replaces the zone map: the nodes the search holds are gone.
    world.map->RebuildZoneGraph();
    brain->Update();
    EXPECT_EQ(brain->zoneSearch, nullptr);
    // The search is dropped in the update right after the rebuild; the state is checked only after
    // one more.
    brain->Update();
    EXPECT_EQ(brain->getState(), CBrain::wrong_path);
}

TEST_F(BrainWorld, SuggestedKeysPointAtTheNextNode)
{
    CBrain* brain = spawn(Vec2f(20, 116));
    ASSERT_NE(brain, nullptr);
    ASSERT_NE(brain->blob->movement, nullptr);
    // Path and state are set by hand, so no search has a part in the result. The blob stands in
    // tile (2, 14) and node 1 is (5, 14), in the same row to the right, which leaves key_right
    // alone.
    brain->path = {{2, 14}, {5, 14}, {9, 14}};
    brain->pathIndex = 1;
    brain->state = CBrain::has_path;
    // Cleared first, so that whatever is set afterwards comes from the call.
    brain->blob->movement->vars.keys = 0;
    brain->SetSuggestedKeys();
    EXPECT_EQ(brain->blob->movement->vars.keys, key_right);
    brain->path = {{2, 10}, {2, 5}, {2, 3}};
    brain->blob->movement->vars.keys = 0;
    brain->SetSuggestedKeys();
    // Above, but not rising: nothing (the character's script decides to climb).
    EXPECT_EQ(brain->blob->movement->vars.keys & key_up, 0);
}

TEST_F(BrainWorld, TheAimKeepsTenShotsAndNeverShootsThroughAWall)
{
    // Column 232 / 8 = 29, right against the wall at column 30.
    CBrain* brain = spawn(Vec2f(232, 116));
    ASSERT_NE(brain, nullptr);
    bool worth = false;
    // Without shots the aim is the movement's aim position.
    brain->blob->movement->vars.aimpos = Vec2f(7, 9);
    ShotTrace intoWall;
    brain->SimulateShot(Vec2f(300, 100), true, 1.0f, intoWall);
    EXPECT_TRUE(intoWall.trajectory.empty()); // the wall at column 30 is right beside it
    // An empty trace has no point to measure from. The value is far beyond a map 480 units wide,
    // so such a trace loses wherever the smallest distance is sought.
    EXPECT_EQ(CBrain::shotDistance(intoWall, Vec2f(0, 0)), 1e8f);
    ShotTrace away;
    brain->SimulateShot(Vec2f(100, 100), false, 1.0f, away);
    EXPECT_FALSE(away.trajectory.empty());
    // The cap ends a trace even when the shot meets nothing.
    EXPECT_LE(away.trajectory.size(), 150u);
    ShotTrace still;
    // The target is the blob's own position, which gives a direction of length zero, and the last
    // number is NaN; the call only has to return.
    brain->SimulateShot(brain->blob->getPosition(), false, std::numeric_limits<f32>::quiet_NaN(), still);
    // Many more rounds than there are slots for shots, with the world advancing in each, so that
    // time passes between the calls.
    for (int i = 0; i < 400; ++i) {
        const Vec2f aim = brain->getShootAimPosition(Vec2f(80, 100), i % 2 == 0, worth, 1.0f);
        EXPECT_TRUE(std::isfinite(aim.X) && std::isfinite(aim.Y));
        world.Update();
    }
    EXPECT_LE(brain->shots.size(), 10u);
    // Stays within 0 to 9, a valid slot among the ten shots.
    EXPECT_GE(brain->nextShot, 0);
    EXPECT_LT(brain->nextShot, 10);
    // The hostile numbers come last, after the rounds above, so they meet whatever shots the brain
    // has gathered by then.
    const Vec2f hostile = brain->getShootAimPosition(Vec2f(std::numeric_limits<f32>::quiet_NaN(), 1e30f), true,
                                                     worth, std::numeric_limits<f32>::infinity());
    EXPECT_TRUE(std::isfinite(hostile.X) && std::isfinite(hostile.Y));
}

} // namespace

} // namespace brain_test
