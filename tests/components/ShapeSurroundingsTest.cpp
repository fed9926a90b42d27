// Headings, platform directions, water skimming, debug-draw conversions, and
// a shape stuck in the floor or standing on a moving platform, driven tick by
// tick on a small map.
#include <gtest/gtest.h>

#include <vector>

#include "support/TestPaths.h"
#include "app/WorldTask.h"
#include "blob/Blob.h"
#include "components/Box2DShape.h"
#include "components/PhysicsDebugDraw.h"
#include "map/Box2DCompat.h"
#include "map/Map.h"
#include "map/MapChunkLayer.h"
#include "map/Tile.h"
#include "net/Net.h"
#include "net/OnceMessages.h"

namespace {
// Server-side world shared by the tests below: 40 by 20 tiles of 8 pixels, so 320 by 160 pixels, y
// growing downwards. Nothing moves until a test calls tick, so values written straight into a
// shape stay put until then.
struct Floor : ::testing::Test
{
    // Declared before world, so it is destroyed after it.
    CNet net;
    CWorldTask world;
    std::string ball = orvtest::dataFile("blobs/ball.cfg");
    std::string box = orvtest::dataFile("blobs/box.cfg");

    void SetUp() override
    {
        net.CreateServer();
        world.Start();
        world.map = new CMap();
        world.map->CreateTileMap(40, 20, 8, "");
        world.mapLoaded = true;
        for (u32 x = 0; x < 40; ++x)
            world.map->SetTile(x + 15 * 40, tile_castle); // top at y = 120
        // Runs after the whole floor row is set, because the edges are built from the tiles
        // present at the call.
        world.map->BuildStaticEdges(0, 0, 39, 19);
        queuedOnceMessages().clear();
    }
    void TearDown() override
    {
        world.Stop();
        queuedOnceMessages().clear();
    }
    CBlob* spawn(const std::string& config, Vec2f at)
    {
        CBlob* blob = server_CreateBlob(config, 0, at);
        EXPECT_NE(blob, nullptr);
        return blob;
    }
    // The map steps before the blobs update, so blobs see the results of the same tick. A shape's
    // body is made in its blob's update: a fresh spawn has none until one tick has run. The loop
    // walks a copy of blobList, so an update that changes the list cannot invalidate the
    // iteration.
    void tick(int times = 1)
    {
        for (int i = 0; i < times; ++i) {
            world.map->Update();
            for (CBlob* blob : std::vector<CBlob*>(CBlob::blobList))
                blob->UpdateObject();
        }
    }
    // The cast is unchecked: the blob must exist and carry a Box2D shape.
    CBox2DShape* shapeOf(CBlob* blob) { return static_cast<CBox2DShape*>(blob->shape); }
};
} // namespace

TEST(ShapeHeadings, HeadingsRunCounterClockwiseWithYUp)
{
    struct Case { Vec2f v; f32 heading; };
    // The vector (-0.0f, 0) is the edge case: a plain atan2 of it gives 180 degrees, but the
    // heading must be 0.
    for (const Case c : {Case{Vec2f(1, 0), 0}, Case{Vec2f(0, -1), 90}, Case{Vec2f(-1, 0), 180},
                         Case{Vec2f(0, 1), 270}, Case{Vec2f(-0.0f, 0), 0}, Case{Vec2f(1, 1), 315}})
        EXPECT_NEAR(headingOf(c.v), c.heading, 1e-4f) << c.v.X << "," << c.v.Y;
    // The result is the first heading less the second, wrapped to the short way round: 315 - 45 =
    // 270 becomes -90. Below, about 0.57 - 359.43 = -358.85 becomes 1.15, across the 0/360 seam.
    EXPECT_NEAR(angleBetween(Vec2f(1, 1), Vec2f(1, -1)), -90.0f, 1e-4f);
    EXPECT_NEAR(angleBetween(Vec2f(1, -0.01f), Vec2f(1, 0.01f)), 1.1459f, 1e-3f);
}

TEST_F(Floor, PlatformDirectionsAreNormalisedAndRemovable)
{
    CBox2DShape* shape = shapeOf(spawn(ball, Vec2f(80, 40)));
    EXPECT_FALSE(shape->consts.platform);
    shape->RemovePlatformDirection(-1);
    EXPECT_FALSE(shape->consts.platform);
    shape->AddPlatformDirection(Vec2f(0, -3), 45.0f, true);
    shape->AddPlatformDirection(Vec2f(0, 0), 30.0f, false);
    EXPECT_TRUE(shape->consts.platform);
    ASSERT_NE(shape->getPlatformDirection(0), nullptr);
    // The tolerance is this wide because the normalising length is approximate and runs slightly
    // short.
    EXPECT_NEAR(shape->getPlatformDirection(0)->direction.Y, -1.0f, 0.003f);
    EXPECT_EQ(shape->getPlatformDirection(1)->direction, Vec2f(0, 0)); // too short to normalise
    EXPECT_EQ(shape->getPlatformDirection(2), nullptr);
    EXPECT_EQ(shape->getPlatformDirection(-1), nullptr);
    // Removal shifts the later entries down: the 30 degree direction moves from index 1 to 0. The
    // platform flag stays set until the last direction is gone.
    shape->RemovePlatformDirection(0);
    EXPECT_TRUE(shape->consts.platform);
    EXPECT_EQ(shape->getPlatformDirection(0)->angleLimit, 30.0f);
    shape->RemovePlatformDirection(0);
    EXPECT_FALSE(shape->consts.platform);
}

TEST_F(Floor, WaterSkimsOnlyInItsTwoWindows)
{
    CBox2DShape* shape = shapeOf(spawn(ball, Vec2f(80, 40)));
    struct Case { Vec2f vel; Vec2f after; };
    // A skim keeps 0.9 of the speed and flips the vertical part: (3, 1) becomes (2.7, -0.9). A
    // refused velocity comes back unchanged.
    const Case cases[] = {
        {Vec2f(3, 1), Vec2f(2.7f, -0.9f)},   // 18 degrees below the horizontal, to the right
        {Vec2f(3, 2), Vec2f(3, 2)},          // 34 degrees: too steep
        {Vec2f(-3, 2), Vec2f(-2.7f, -1.8f)}, // 34 degrees to the left still skims
        {Vec2f(-3, 0), Vec2f(-2.7f, 0)},     // flat to the left skims
        {Vec2f(3, 0), Vec2f(3, 0)},          // flat to the right does not
        {Vec2f(1, 0.1f), Vec2f(1, 0.1f)},    // too slow sideways
    };
    for (const Case& c : cases) {
        shape->vars.vel = c.vel;
        shape->ReflectFromWater();
        EXPECT_NEAR(shape->vars.vel.X, c.after.X, 1e-5f) << c.vel.X << "," << c.vel.Y;
        EXPECT_NEAR(shape->vars.vel.Y, c.after.Y, 1e-5f) << c.vel.X << "," << c.vel.Y;
    }
}

TEST_F(Floor, TileMarksTakeFreeSlotsAndClearOnlyTheirOwn)
{
    CBlob* blob = spawn(ball, Vec2f(84, 100));
    CBox2DShape* shape = shapeOf(blob);
    // The tile under the blob: 84 / 8 gives column 10 and 100 / 8 gives row 12, in a map 40 tiles
    // wide.
    const u32 offset = 10 + 12 * 40;
    world.map->tiles[offset].blobid1 = 7;
    world.map->tiles[offset].blobid2 = 0;
    shape->SetTileValue(blob->getNetworkID(), false);
    EXPECT_EQ(world.map->tiles[offset].blobid1, 7);
    EXPECT_EQ(world.map->tiles[offset].blobid2, blob->getNetworkID());
    shape->SetTileValue(99, false); // a third id finds no free slot
    EXPECT_EQ(world.map->tiles[offset].blobid1, 7);
    EXPECT_EQ(world.map->tiles[offset].blobid2, blob->getNetworkID());
    // An id of 0 clears the slot holding this blob's mark; the 7 belongs to another blob and must
    // survive.
    shape->SetTileValue(0, false);
    EXPECT_EQ(world.map->tiles[offset].blobid1, 7);
    EXPECT_EQ(world.map->tiles[offset].blobid2, 0);
}

TEST_F(Floor, FireAndWaterLayersReachTheShape)
{
    CBlob* blob = spawn(ball, Vec2f(84, 100));
    tick(2);
    CBox2DShape* shape = shapeOf(blob);
    world.map->water->setTile(10, 12, true);
    world.map->fire->setTile(10, 12, true);
    // The ball has fallen during the two ticks, so it is put back over tile (10, 12).
    shape->vars.pos = Vec2f(84, 100);
    shape->UpdateFire();
    EXPECT_TRUE(shape->vars.infire);
    Vec2f p, v;
    EXPECT_TRUE(shape->isInWaterAt(p, v));
    // Row 7 has neither fire nor water. UpdateFire keeps the previous answer in old_infire, which
    // is how leaving the fire shows up.
    shape->vars.pos = Vec2f(84, 60);
    shape->UpdateFire();
    EXPECT_FALSE(shape->vars.infire);
    EXPECT_TRUE(shape->vars.old_infire);
    EXPECT_FALSE(shape->isInWaterAt(p, v));
}

TEST_F(Floor, AShapeStuckInTheFloorIsMovedOut)
{
    CBlob* blob = spawn(box, Vec2f(84, 60));
    CBox2DShape* shape = shapeOf(blob);
    // Gives the shape its body before it is moved.
    tick(1);
    shape->SetPosition(Vec2f(84, 124)); // half inside the floor
    // Makes sure the start is really solid: y = 124 falls in row 15, the floor, while y = 60 falls
    // in row 7, open air.
    ASSERT_TRUE(shape->isInsideSolidAt(shape->vars.pos));
    EXPECT_FALSE(shape->isInsideSolidAt(Vec2f(84, 60)));
    shape->stuck = true;
    tick(30);
    EXPECT_FALSE(shape->stuck);
    EXPECT_NE(shape->body, nullptr);
    EXPECT_TRUE(shape->consts.mapCollisions); // given back once free
    EXPECT_FALSE(shape->isInsideSolidAt(shape->vars.pos));
}

TEST_F(Floor, AMovingTransporterCarriesTheBlobOnIt)
{
    CBlob* platform = spawn(box, Vec2f(80, 116));
    CBlob* rider = spawn(ball, Vec2f(84, 104));
    // Time for the ball to drop and settle; without the contact asserted below there is nothing to
    // carry.
    tick(40);
    CBox2DShape* carrier = shapeOf(platform);
    ASSERT_TRUE(carrier->isTouching(rider));
    carrier->consts.transports = true;
    carrier->SetGravityScale(0.0f);
    const f32 before = rider->getPosition().X;
    for (int i = 0; i < 10; ++i) {
        // Set again before every tick so that slowing does not add up. At 1 pixel a tick the
        // platform covers at most about 10 pixels, hence the looser bound of 6 for the rider.
        carrier->SetVelocity(Vec2f(1, 0));
        tick(1);
    }
    // Carried along by the platform's own displacement.
    EXPECT_GT(rider->getPosition().X - before, 6.0f);
    // The gap between the two must stay what it was at the start, when the platform stood near x =
    // 80: this tells being carried from merely being pushed along.
    EXPECT_NEAR(rider->getPosition().X - platform->getPosition().X, before - 80.0f, 1.5f);
}

TEST(PhysicsDebugDraw, LinesArriveInPixelsAndOpaqueColours)
{
    // Static, so the sink's lambda can reach them without a capture; cleared first because statics
    // outlive one run of the test.
    static std::vector<std::pair<Vec2f, Vec2f>> lines;
    static std::vector<SColor> colours;
    lines.clear();
    colours.clear();
    CPhysicsDebugDraw draw;
    draw.sink = [](Vec2f a, Vec2f b, SColor c) {
        lines.emplace_back(a, b);
        colours.push_back(c);
    };
    // One metre is 40 pixels, so the radius of 0.2 becomes 8. The green of 0.5 gives 127.5, cut to
    // 127, and alpha is always 255 here.
    draw.DrawSolidCircle(b2Vec2(1, 1), 0.2f, b2Vec2(1, 0), b2Color(1, 0.5f, 0));
    ASSERT_EQ(lines.size(), 24u);
    EXPECT_NEAR(lines[0].first.X, 48.0f, 1e-3f); // centre 40 plus radius 8 pixels
    EXPECT_NEAR(lines[0].first.Y, 40.0f, 1e-3f);
    EXPECT_EQ(colours[0], SColor(255, 255, 127, 0));
    lines.clear();
    const b2Vec2 square[] = {b2Vec2(0, 0), b2Vec2(1, 0), b2Vec2(1, 1)};
    draw.DrawPolygon(square, 3, b2Color(0, 0, 1));
    ASSERT_EQ(lines.size(), 3u);
    // The third line closes the outline, from the last corner (1, 1) back to the first.
    EXPECT_EQ(lines[2].first, Vec2f(40, 40));
    EXPECT_EQ(lines[2].second, Vec2f(0, 0));
    lines.clear();
    // As many lines as vertices, even for a single one.
    draw.DrawPolygon(square, 1, b2Color(0, 0, 1));
    EXPECT_EQ(lines.size(), 1u);
    // In Box2D's flags, 3 is the shape bit (1) plus the joint bit (2). This asks the shared
    // drawer, not the local one above.
    EXPECT_EQ(physicsDebugDraw().GetFlags(), 3u);
}
