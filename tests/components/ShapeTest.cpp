// Blob shapes over the physics world: the registry, the shape's units and
// conversions, outlines, headings and platform directions, water skimming,
// debug-draw lines, and blobs falling, resting, touching, marking tiles,
// getting unstuck and riding a moving platform on a small map driven tick by
// tick.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <memory>

#include "support/CapturingConsole.h"
#include "support/RepeatedRefusal.h"
#include "support/TestPaths.h"
#include "game/WorldTask.h"
#include "blob/Blob.h"
#include "rules/Player.h"
#include "components/BlobContacts.h"
#include "components/Box2DShape.h"
#include "components/ComponentRegistry.h"
#include "components/Movement.h"
#include "components/PhysicsDebugDraw.h"
#include "data/BitStream.h"
#include "effects/Controls.h"
#include "app/TaskScheduler.h"
#include "app/DeferredDelete.h"
#include "app/ProcessRole.h"
#include "map/Box2DCompat.h"
#include "map/HitInfo.h"
#include "map/Map.h"
#include "map/MapChunkLayer.h"
#include "map/MapHostServices.h"
#include "map/Tile.h"
#include "net/DeltaMode.h"
#include "net/session/Net.h"
#include "net/OnceMessages.h"
#include "script/ScriptSystem.h"

namespace {

struct Console : orvtest::CapturingConsole
{
    Console() { setConsole(this); }
    ~Console() override { setConsole(nullptr); }
    size_t count(const std::string& part) const
    {
        size_t n = 0;
        for (const std::string& line : texts())
            n += line.find(part) != std::string::npos;
        return n;
    }
};

CNetObject* makeNothing(const char*) { return nullptr; }
CNetObject* makeOther(const char*) { return nullptr; }

// The settings of a shape as a blob config stream holds them.
struct ShapeSettings
{
    f32 mass = 50.0f, radius = 8.0f, friction = 0.5f, elasticity = 0.0f, buoyancy = 0.0f, drag = 0.1f;
    bool collidable = true, ladder = false, platform = false;
    std::vector<f32> outline;
};

CBitStream streamOf(const ShapeSettings& s)
{
    CBitStream out;
    out.write_u16(0); // no scripts
    for (f32 v : {s.mass, s.radius, s.friction, s.elasticity, s.buoyancy, s.drag})
        out.write_f32(v);
    out.write_bool(s.collidable);
    out.write_bool(s.ladder);
    out.write_bool(s.platform);
    out.write_u16(u16(s.outline.size()));
    for (f32 v : s.outline)
        out.write_f32(v);
    out.write_u8(0);
    out.write_bool(false);
    out.write_bool(false);
    out.write_bool(false);
    out.ResetBitIndex();
    return out;
}

struct ShapeWorld : ::testing::Test
{
    Console console;
    CNet net;
    CWorldTask world;
    std::string crate = orvtest::dataFile("blobs/crate.cfg");
    std::string ball = orvtest::dataFile("blobs/ball.cfg");
    std::string ghost = orvtest::dataFile("blobs/ghost.cfg");
    std::string box = orvtest::dataFile("blobs/box.cfg");

    void SetUp() override
    {
        net.CreateServer();
        world.Start();
        EXPECT_NE(mapHostServices().contactListener, nullptr);
        world.map = new CMap();
        world.map->CreateTileMap(40, 20, 8, "");
        world.mapLoaded = true;
        // A floor along row 15: its top lies at y = 120.
        for (u32 x = 0; x < 40; ++x)
            world.map->SetTile(x + 15 * 40, tile_castle);
        world.map->BuildStaticEdges(0, 0, 39, 19);
        queuedOnceMessages().clear();
    }
    void TearDown() override
    {
        world.Stop();
        queuedOnceMessages().clear();
        g_deltaMode = false;
    }
    CBlob* spawn(const std::string& config, Vec2f at)
    {
        CBlob* blob = server_CreateBlob(config, true);
        EXPECT_NE(blob, nullptr);
        EXPECT_NE(blob->shape, nullptr) << config;
        blob->setPosition(at);
        return blob;
    }
    // One world tick: the map steps its world and flushes collisions, then
    // every blob updates.
    void tick(int times = 1)
    {
        for (int i = 0; i < times; ++i) {
            world.map->Update();
            for (CBlob* blob : std::vector<CBlob*>(CBlob::blobList))
                blob->UpdateObject();
        }
    }
    CBox2DShape* shapeOf(CBlob* blob) { return static_cast<CBox2DShape*>(blob->shape); }
    // A shape of the given settings on a fresh component-free blob, with its body made.
    CBox2DShape* shapeFrom(const ShapeSettings& settings)
    {
        CBlob* blob = server_CreateBlob(crate, true);
        CBitStream stream = streamOf(settings);
        auto* shape = static_cast<CBox2DShape*>(CreateBox2DShape(stream, blob));
        shape->vars.pos = Vec2f(100, 40);
        shape->CreateBody();
        EXPECT_NE(shape->body, nullptr);
        return shape;
    }
};

} // namespace

TEST(ComponentRegistryOrder, ActorIndicesDoNotDependOnRegistrationOrder)
{
    for (bool playerFirst : {false, true}) {
        ComponentRegistry registry;
        if (playerFirst)
            registry.addActorFactory("player", &makeOther);
        registry.addActorFactory("generic", &makeNothing);
        if (!playerFirst)
            registry.addActorFactory("player", &makeOther);
        EXPECT_FALSE(registry.addActorFactory("generic", &makeOther));
        EXPECT_EQ(registry.findActorFactory("generic"), &makeNothing);
        EXPECT_EQ(registry.actorFactoryIndex("generic"), 0) << playerFirst;
        EXPECT_EQ(registry.actorFactoryIndex("player"), 1) << playerFirst;
        EXPECT_EQ(registry.actorFactoryIndex("Player"), -1);
        ASSERT_EQ(registry.names(ComponentRegistry::Actors).size(), 2u);
    }
}

TEST(ComponentRegistryOrder, TheShapeFactoryIsRegisteredAtLoad)
{
    ComponentRegistry& registry = getComponentRegistry();
    EXPECT_EQ(registry.findComponentFactory(ComponentRegistry::Shape, "box2d_shape"), &CreateBox2DShape);
    EXPECT_EQ(registry.findComponentFactory(ComponentRegistry::Shape, "Box2d_shape"), nullptr);
    EXPECT_EQ(registry.findComponentFactory(ComponentRegistry::Movement, "box2d_shape"), nullptr);
}

TEST(ShapeMaths, FastLengthRunsSlightlyShort)
{
    EXPECT_FLOAT_EQ(fastLength(Vec2f(3, 4)), 4.992238f);
    EXPECT_FLOAT_EQ(fastLength(Vec2f(16, 16)) * 0.5f, 11.310874f);
    EXPECT_EQ(fastLength(Vec2f(0, 0)), 0.0f);
}

TEST(ShapeMaths, HullOfASquareRepeatsItsFirstPoint)
{
    const std::vector<Vec2f> hull =
        ComputeConvexHull({Vec2f(-8, -8), Vec2f(8, -8), Vec2f(8, 8), Vec2f(-8, 8)});
    ASSERT_EQ(hull.size(), 5u);
    EXPECT_EQ(hull.front(), hull.back());
    EXPECT_TRUE(ComputeConvexHull({Vec2f(0, 0), Vec2f(1, 1)}).empty());
}

TEST(ShapeMaths, OnlyThreeToEightCornersWithAnAreaMakeAPolygon)
{
    struct Case { const char* what; std::vector<Vec2f> points; bool polygon; int corners; };
    std::vector<Vec2f> nine;
    for (int i = 0; i < 9; ++i)
        nine.emplace_back(20.0f * std::cos(i * 0.6981317f), 20.0f * std::sin(i * 0.6981317f));
    const Case cases[] = {
        {"triangle", {Vec2f(0, 0), Vec2f(10, 0), Vec2f(5, 10)}, true, 3},
        {"square", {Vec2f(-8, -8), Vec2f(8, -8), Vec2f(8, 8), Vec2f(-8, 8)}, true, 4},
        {"nine corners", nine, false, 0},
        {"collinear", {Vec2f(0, 0), Vec2f(8, 0), Vec2f(16, 0), Vec2f(24, 0)}, false, 0},
        {"one point four times", {Vec2f(3, 3), Vec2f(3, 3), Vec2f(3, 3), Vec2f(3, 3)}, false, 0},
        {"two points", {Vec2f(0, 0), Vec2f(5, 5), Vec2f(0, 0)}, false, 0},
        {"not a number", {Vec2f(0, 0), Vec2f(NAN, 0), Vec2f(5, 10)}, false, 0},
    };
    for (const Case& c : cases) {
        b2Vec2 vertices[b2_maxPolygonVertices];
        int count = -1;
        const std::vector<Vec2f> hull = ComputeConvexHull(c.points);
        EXPECT_EQ(PolygonFromHull(hull, vertices, count), c.polygon) << c.what;
        EXPECT_EQ(count, c.corners) << c.what;
    }
}

TEST_F(ShapeWorld, ACircleOfRadiusEightIsATwentyCentimetreFixture)
{
    CBox2DShape* shape = shapeFrom(ShapeSettings{});
    ASSERT_NE(shape->mainFixture, nullptr);
    ASSERT_EQ(shape->mainFixture->GetType(), b2Shape::e_circle);
    EXPECT_FLOAT_EQ(shape->mainFixture->GetShape()->m_radius, 0.2f);
    EXPECT_EQ(shape->getWidth(), 16.0f);
    EXPECT_EQ(shape->getHeight(), 16.0f);
    EXPECT_FALSE(shape->consts.rotates);
    EXPECT_EQ(shape->isPolygon, 0);
}

TEST_F(ShapeWorld, VelocityMassAndAngleConvertToTheBody)
{
    ShapeSettings square;
    square.outline = {-8, -8, 8, -8, 8, 8, -8, 8};
    CBox2DShape* shape = shapeFrom(square);
    shape->SetVelocity(Vec2f(3, 4));
    EXPECT_FLOAT_EQ(shape->body->GetLinearVelocity().x, 2.25f);
    EXPECT_FLOAT_EQ(shape->body->GetLinearVelocity().y, 3.0f);
    EXPECT_FLOAT_EQ(shape->vellen, 4.992238f);
    shape->SetMass(50);
    EXPECT_FLOAT_EQ(shape->body->GetMass(), 0.005f);
    EXPECT_FLOAT_EQ(shape->body->GetInertia(), 0.0005f);

    struct AngleCase { f32 given; f32 stored; bool warned; };
    for (const AngleCase c : {AngleCase{725, 0, true}, AngleCase{-90, -90, false}, AngleCase{450, 90, false}}) {
        const size_t before = console.count("Angle should be between -720 and 720 - angle 725.000000");
        shape->SetAngleDegrees(c.given);
        EXPECT_FLOAT_EQ(shape->getAngleDegrees(), c.stored) << c.given;
        EXPECT_NEAR(shape->body->GetAngle(), c.stored * 3.1415927f / 180.0f, 1e-6f) << c.given;
        EXPECT_EQ(console.count("Angle should be between -720 and 720 - angle 725.000000") - before, c.warned ? 1u : 0u)
            << c.given;
    }
}

// A map's physics world goes with the map, and every body in it: a shape
// that outlives the map (a blob of the map before, destroyed after the next
// map was loaded) lets go of its body without touching it, and queues
// nothing for the new map's world.
TEST_F(ShapeWorld, ABadValueAScriptSetsEveryTickPrintsABoundedLine)
{
    ShapeSettings square;
    square.outline = {-8, -8, 8, -8, 8, 8, -8, 8};
    CBox2DShape* shape = shapeFrom(square);
    const std::string name = shape->blob->configName;
    const std::vector<orvtest::RepeatedRefusal> refusals = {
        {"an outline of two points", "Shape must have at least 3 points",
         [&] { shape->SetShape({Vec2f(0, 0), Vec2f(4, 4)}); }},
        {"an angle past 720 degrees", "Angle should be between -720 and 720 - angle 725.000000 -  - " + name,
         [&] { shape->SetAngleDegrees(725); }},
        {"an angle past 4 pi", "Angle should be between -4pi and 4pi - angle 20.000000 -  - " + name,
         [&] { shape->SetAngleRadians(20); }},
        {"a velocity not a number", "Shape of " + name + ": velocity (nan, 0.000000) refused",
         [&] { shape->SetVelocity(Vec2f(NAN, 0)); }},
        {"a mass not a number", "Shape of " + name + ": mass nan refused", [&] { shape->SetMass(NAN); }},
        {"a negative mass", "Shape of " + name + ": mass -1.000000 refused", [&] { shape->SetMass(-1); }},
    };
    for (const orvtest::RepeatedRefusal& refusal : refusals)
        orvtest::expectRateBounded([&] { return console.texts(); }, refusal);
}

// A script writing an unusable value into the shape's fields every tick: the
// value is mended each time, and its line said a few times a second.
TEST_F(ShapeWorld, AnUnusableValueWrittenEveryTickPrintsAFewLinesASecond)
{
    ShapeSettings square;
    square.outline = {-8, -8, 8, -8, 8, 8, -8, 8};
    CBox2DShape* shape = shapeFrom(square);
    const std::string name = shape->blob->configName;
    const std::vector<orvtest::RepeatedRefusal> refusals = {
        {"a negative drag", "Shape of " + name + ": drag -1.000000 is not usable, set to 0.000000",
         [&] {
             shape->consts.drag = -1;
             shape->KeepPhysicsValuesUsable();
             EXPECT_EQ(shape->consts.drag, 0.0f);
         }},
        {"a velocity not a number", "Shape of " + name + ": velocity (inf, 0.000000) is not usable, set to (0.000000, 0.000000)",
         [&] {
             shape->vars.vel = Vec2f(INFINITY, 0);
             shape->KeepPhysicsValuesUsable();
             EXPECT_EQ(shape->vars.vel, Vec2f(0, 0));
         }},
    };
    for (const orvtest::RepeatedRefusal& refusal : refusals)
        orvtest::expectFewASecond([&] { return console.texts(); }, refusal);
}

// Outlines and directions a script gives a shape without end: the shape
// takes a fixed most of each (every contact and rebuild goes over them all),
// the rest refused with a rate-bounded line; what a sound script gives is
// taken as before.
TEST_F(ShapeWorld, AShapeTakesABoundedNumberOfOutlinesPointsAndPlatformDirections)
{
    ShapeSettings square;
    square.outline = {-8, -8, 8, -8, 8, 8, -8, 8};
    CBox2DShape* shape = shapeFrom(square);
    const std::vector<Vec2f> small = {Vec2f(0, 0), Vec2f(4, 0), Vec2f(4, 4)};
    std::vector<Vec2f> huge;
    for (int i = 0; i < 100000; ++i)
        huge.emplace_back(f32(i % 7), f32(i % 5));
    for (int i = 0; i < 1000; ++i) {
        shape->AddShape(small);
        shape->AddPlatformDirection(Vec2f(0, -1), 80.0f, false);
    }
    EXPECT_EQ(shape->extraPolygons.size() + shape->pendingPolygons.size(), CShape::kMaxExtraOutlines);
    EXPECT_EQ(shape->platformDirections.size(), CShape::kMaxPlatformDirections);
    // The outline past the points is refused; the shape keeps its own.
    const size_t edges = shape->edges.size();
    shape->SetShape(huge);
    EXPECT_EQ(shape->edges.size(), edges);
    // An outline within the bound is taken as before.
    std::vector<Vec2f> outline;
    for (size_t i = 0; i < CShape::kMaxOutlinePoints; ++i)
        outline.emplace_back(8.0f * std::cos(f32(i) * 0.01f), 8.0f * std::sin(f32(i) * 0.01f));
    shape->SetShape(outline);
    EXPECT_EQ(shape->edges.size(), CShape::kMaxOutlinePoints);
    const std::vector<orvtest::RepeatedRefusal> refusals = {
        {"an outline past the points", "Shape of 100000 points refused (at most 1024)",
         [&] { shape->SetShape(huge); }},
        {"an extra outline past the most", "AddShape refused: the shape has 64 extra outlines",
         [&] { shape->AddShape(small); }},
        {"a platform direction past the most", "AddPlatformDirection refused: the shape has 32 directions",
         [&] { shape->AddPlatformDirection(Vec2f(1, 0), 10.0f, true); }},
    };
    for (const orvtest::RepeatedRefusal& refusal : refusals)
        orvtest::expectRateBounded([&] { return console.texts(); }, refusal);
}

TEST_F(ShapeWorld, AShapeThatOutlivesItsMapLetsGoOfItsBodyWithoutTouchingIt)
{
    CBox2DShape* shape = shapeFrom(ShapeSettings{});
    ASSERT_NE(shape->body, nullptr);
    delete world.map;
    world.map = new CMap();
    world.map->CreateTileMap(40, 20, 8, "");
    shape->DestroyBody();
    EXPECT_EQ(shape->body, nullptr);
    EXPECT_TRUE(world.map->bodiesToDestroy.empty());

    // A shape of the living map queues its body for that map's world.
    CBox2DShape* current = shapeFrom(ShapeSettings{});
    b2Body* body = current->body;
    current->DestroyBody();
    EXPECT_EQ(world.map->bodiesToDestroy, std::vector<b2Body*>{body});
}

TEST_F(ShapeWorld, BodyMotionReadsBackInPixelsPerTick)
{
    CBox2DShape* shape = shapeFrom(ShapeSettings{});
    shape->body->SetLinearVelocity(b2Vec2(2.25f, 3.0f));
    shape->UpdateBody();
    EXPECT_FLOAT_EQ(shape->vars.vel.X, 3.0000002f);
    EXPECT_FLOAT_EQ(shape->vars.vel.Y, 4.0f);
}

TEST_F(ShapeWorld, PositionReadsBackAsTheBodyLessItsTurnedOffset)
{
    // The position read back is the body's in pixels less the offset turned
    // by the angle, to the bit: a zero offset of either sign, coordinates of
    // zero of either sign and angles that are not finite included.
    CBox2DShape* shape = shapeFrom(ShapeSettings{});
    auto expected = [](b2Vec2 at, Vec2f offset, f32 degrees) {
        const f32 r = degrees * 3.1415927f / 180.0f;
        const f32 c = std::cos(r), s = std::sin(r);
        const Vec2f turned(offset.X * c - offset.Y * s, offset.X * s + offset.Y * c);
        return Vec2f(at.x / 0.025f, at.y / 0.025f) - turned;
    };
    const b2Vec2 places[] = {b2Vec2(2.5f, 1.0f), b2Vec2(0.0f, 1.0f), b2Vec2(-0.0f, 1.0f), b2Vec2(1.0f, -0.0f),
                             b2Vec2(-0.0f, -0.0f), b2Vec2(-3.25f, 0.0f)};
    const Vec2f offsets[] = {Vec2f(0.0f, 0.0f), Vec2f(-0.0f, 0.0f), Vec2f(0.0f, -0.0f), Vec2f(-0.0f, -0.0f),
                             Vec2f(3.0f, -2.0f), Vec2f(0.0f, 4.0f)};
    const f32 angles[] = {0.0f, -0.0f, 90.0f, 180.0f, 270.0f, 33.5f, -140.0f, std::nanf(""), INFINITY};
    int checked = 0;
    for (const b2Vec2& at : places)
        for (const Vec2f& offset : offsets)
            for (f32 angle : angles) {
                shape->body->SetTransform(at, 0.0f);
                shape->offset = offset;
                shape->vars.angle = angle;
                shape->UpdateStaticBody();
                const Vec2f want = expected(at, offset, angle);
                EXPECT_EQ(std::bit_cast<u32>(shape->vars.pos.X), std::bit_cast<u32>(want.X))
                    << at.x << "," << at.y << " offset " << offset.X << "," << offset.Y << " angle " << angle;
                EXPECT_EQ(std::bit_cast<u32>(shape->vars.pos.Y), std::bit_cast<u32>(want.Y))
                    << at.x << "," << at.y << " offset " << offset.X << "," << offset.Y << " angle " << angle;
                ++checked;
            }
    EXPECT_EQ(checked, 6 * 6 * 9);
}

TEST_F(ShapeWorld, OutlinesFromTheConfig)
{
    struct Case { const char* what; std::vector<f32> outline; size_t edges; Vec2f centroid; f32 width, height; b2Shape::Type fixture; };
    const Case cases[] = {
        {"none", {}, 0, Vec2f(0, 0), 16, 16, b2Shape::e_circle},
        {"square", {0, 0, 16, 0, 16, 16, 0, 16}, 4, Vec2f(8, 8), 16, 16, b2Shape::e_polygon},
        {"triangle off the origin", {10, 10, 20, 10, 20, 20}, 3, Vec2f(16.666666f, 13.333333f), 10, 10, b2Shape::e_polygon},
        {"collinear", {0, 0, 8, 0, 16, 0}, 3, Vec2f(8, 0), 16, 0, b2Shape::e_circle},
        {"two points", {0, 0, 6, 0}, 2, Vec2f(3, 0), 6, 0, b2Shape::e_circle},
    };
    for (const Case& c : cases) {
        ShapeSettings settings;
        settings.outline = c.outline;
        CBlob* blob = server_CreateBlob(crate, true);
        CBitStream stream = streamOf(settings);
        auto* shape = static_cast<CBox2DShape*>(CreateBox2DShape(stream, blob));
        EXPECT_EQ(shape->edges.size(), c.edges) << c.what;
        EXPECT_NEAR(shape->centroid.X, c.centroid.X, 1e-4f) << c.what;
        EXPECT_NEAR(shape->centroid.Y, c.centroid.Y, 1e-4f) << c.what;
        shape->vars.pos = Vec2f(100, 40);
        shape->CreateBody();
        ASSERT_NE(shape->mainFixture, nullptr) << c.what;
        EXPECT_EQ(shape->mainFixture->GetType(), c.fixture) << c.what;
        if (c.fixture == b2Shape::e_polygon) {
            EXPECT_NEAR(shape->getWidth(), c.width, 1e-4f) << c.what;
            EXPECT_NEAR(shape->getHeight(), c.height, 1e-4f) << c.what;
        }
    }
    // The square's bounds come from its hull: half its diagonal by the fast length.
    ShapeSettings square;
    square.outline = {-8, -8, 8, -8, 8, 8, -8, 8};
    EXPECT_FLOAT_EQ(shapeFrom(square)->consts.radius, 11.310874f);
    // The triangle's config box reaches the origin.
    CBlob* blob = server_CreateBlob(crate, true);
    ShapeSettings triangle;
    triangle.outline = {10, 10, 20, 10, 20, 20};
    CBitStream stream = streamOf(triangle);
    auto* shape = static_cast<CBox2DShape*>(CreateBox2DShape(stream, blob));
    EXPECT_EQ(shape->getWidth(), 20.0f);
    EXPECT_EQ(shape->getHeight(), 20.0f);
}

TEST_F(ShapeWorld, ABlobFallsAndRestsOnTheFloor)
{
    CBlob* blob = spawn(ball, Vec2f(80, 40));
    tick(120);
    CBox2DShape* shape = shapeOf(blob);
    ASSERT_NE(shape->body, nullptr);
    EXPECT_NEAR(blob->getPosition().Y, 116.0f, 0.5f);
    EXPECT_TRUE(shape->vars.onground);
    EXPECT_TRUE(shape->vars.onmap);
    EXPECT_FALSE(shape->vars.onwall);
    EXPECT_FALSE(shape->vars.onceiling);
    EXPECT_NEAR(shape->vars.groundNormal.X, 0.0f, 1e-3f);
    // Normalised by the fast length, which runs up to 0.2% short.
    EXPECT_NEAR(shape->vars.groundNormal.Y, -1.0f, 0.003f);
    // The history keeps the last tick.
    const ShapeHistoryEntry& last = shape->historyAt(shape->historyIndex + CShape::kHistorySize - 1);
    EXPECT_EQ(last.pos, shape->vars.pos);
}

TEST_F(ShapeWorld, BlobsSideBySideAreOnAWallAndTouch)
{
    CBlob* left = spawn(box, Vec2f(80, 112));
    CBlob* right = spawn(box, Vec2f(88, 112));
    right->setVelocity(Vec2f(-1, 0));
    tick(30);
    EXPECT_TRUE(shapeOf(left)->vars.onwall || shapeOf(right)->vars.onwall);
    EXPECT_TRUE(shapeOf(left)->isTouching(right));
    EXPECT_TRUE(shapeOf(right)->isTouching(left));
    EXPECT_EQ(shapeOf(left)->history[(shapeOf(left)->historyIndex + 59) % 60].touchingCount, 1u);
}

TEST_F(ShapeWorld, ANonCollidablePairTouchesWithoutPushing)
{
    CBlob* a = spawn(ghost, Vec2f(80, 116));
    CBlob* b = spawn(ghost, Vec2f(82, 116));
    tick(1); // the bodies are made in the blobs' update
    ASSERT_NE(shapeOf(a)->body, nullptr);
    ASSERT_NE(shapeOf(b)->body, nullptr);
    // One step of the world alone: the events wait in the queues.
    world.map->physicsWorld->Step(1.0f / 30.0f, 8, 3);
    int begins = 0;
    for (CBlob* blob : {a, b})
        for (const CollisionEvent& event : shapeOf(blob)->queuedCollisions())
            if (!event.isMap) {
                ++begins;
                EXPECT_FALSE(event.solid);
                EXPECT_EQ(event.other, blob == a ? b : a);
            }
    EXPECT_EQ(begins, 2);
    tick(20);
    EXPECT_TRUE(shapeOf(a)->isTouching(b));
    EXPECT_TRUE(shapeOf(b)->isTouching(a));
    // Still overlapping: nothing pushed them apart.
    EXPECT_LT(std::fabs(a->getPosition().X - b->getPosition().X), 2.5f);
}

TEST_F(ShapeWorld, SetStaticHoldsTwoTicksThenSwitches)
{
    CBlob* blob = spawn(ball, Vec2f(80, 40));
    tick(3);
    CBox2DShape* shape = shapeOf(blob);
    const Vec2f held = shape->vars.pos;
    shape->SetStatic(true);
    EXPECT_TRUE(shape->isStatic());
    EXPECT_FALSE(shape->staticFlag);
    tick(1);
    EXPECT_EQ(shape->vars.pos, held);
    EXPECT_EQ(shape->body->GetType(), b2_dynamicBody);
    tick(1);
    EXPECT_TRUE(shape->staticFlag);
    EXPECT_EQ(shape->body->GetType(), b2_staticBody);
    tick(10);
    EXPECT_EQ(shape->vars.pos, held);
}

TEST_F(ShapeWorld, ContactMarksGoWithTheirContacts)
{
    CBlob* blob = spawn(ball, Vec2f(80, 100));
    tick(60);
    b2Body* body = shapeOf(blob)->body;
    ASSERT_NE(body, nullptr);
    auto marked = [&] {
        std::vector<b2Contact*> found;
        for (b2ContactEdge* edge = body->GetContactList(); edge; edge = edge->next)
            if (contactHasMarks(edge->contact))
                found.push_back(edge->contact);
        return found;
    };
    // Resting on the floor: that one contact is begun and solid.
    const std::vector<b2Contact*> resting = marked();
    ASSERT_EQ(resting.size(), 1u);
    EXPECT_TRUE(resting[0]->IsTouching());
    EXPECT_TRUE(contactIsSolid(resting[0]));
    blob->setPosition(Vec2f(200, 20)); // lifted well clear of the floor
    blob->setVelocity(Vec2f(0, -1));   // and woken
    tick(3);
    EXPECT_TRUE(marked().empty());
    // Back on the floor: the new touch is judged afresh.
    blob->setPosition(Vec2f(80, 100));
    tick(60);
    ASSERT_EQ(marked().size(), 1u);
    EXPECT_TRUE(contactIsSolid(marked()[0]));
}

// The contact of two boxes pushed together, found from the left one's body.
b2Contact* contactBetween(b2Body* body, b2Body* other)
{
    for (b2ContactEdge* edge = body->GetContactList(); edge; edge = edge->next)
        if (edge->other == other)
            return edge->contact;
    return nullptr;
}

// The contact listener reads what a blob allows of its contacts once a step
// for each body: a change made between two steps reaches every contact in
// the next one.
TEST_F(ShapeWorld, AChangeBetweenStepsReachesTheNextStepsContacts)
{
    struct Case
    {
        const char* name;
        void (*change)(CBlob* left, CBlob* right);
    };
    const Case cases[] = {
        {"ignores the other", [](CBlob* left, CBlob* right) { left->ignoreCollisionBlob = right; }},
        {"not collidable", [](CBlob* left, CBlob*) { left->shape->consts.collidable = false; }},
        {"shape switched off", [](CBlob* left, CBlob*) { left->shape->SetActive(false); }},
        {"asked again and vetoed by the other's settings",
         [](CBlob* left, CBlob* right) {
             right->shape->consts.collidable = false;
             left->shape->checkCollisionsAgain = true;
         }},
    };
    // Each pair on its own stretch of the floor.
    f32 x = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CBlob* left = spawn(box, Vec2f(x, 112));
        CBlob* right = spawn(box, Vec2f(x + 8, 112));
        x += 64;
        right->setVelocity(Vec2f(-1, 0));
        tick(30);
        b2Body* leftBody = shapeOf(left)->body;
        b2Body* rightBody = shapeOf(right)->body;
        ASSERT_NE(leftBody, nullptr);
        b2Contact* contact = contactBetween(leftBody, rightBody);
        ASSERT_NE(contact, nullptr);
        ASSERT_TRUE(contact->IsTouching());
        ASSERT_TRUE(contact->IsEnabled());
        c.change(left, right);
        // Only the contacts of bodies awake are updated.
        leftBody->SetAwake(true);
        world.map->physicsWorld->Step(1.0f / 30.0f, 8, 3);
        contact = contactBetween(leftBody, rightBody);
        if (contact && contact->IsTouching())
            EXPECT_FALSE(contact->IsEnabled());
    }
}

// A script that runs in a step (a collision hook) may change what a blob
// allows: the listener reads it afresh for the contacts after it.
TEST_F(ShapeWorld, AScriptRunInAStepRenewsWhatTheListenerKnows)
{
    CScriptSystem scripts;
    CBlob* left = spawn(box, Vec2f(80, 112));
    CBlob* right = spawn(box, Vec2f(88, 112));
    right->setVelocity(Vec2f(-1, 0));
    tick(30);
    // A step with the pair awake: the listener has read both blobs in it.
    shapeOf(left)->body->SetAwake(true);
    world.map->physicsWorld->Step(1.0f / 30.0f, 8, 3);
    b2Contact* contact = contactBetween(shapeOf(left)->body, shapeOf(right)->body);
    ASSERT_NE(contact, nullptr);
    ASSERT_TRUE(contact->IsTouching());
    ASSERT_TRUE(contact->IsEnabled());
    // As a hook of the step would: a script runs and the blob lets go of its
    // collisions with the other. The listener then meets the contact again.
    left->ignoreCollisionBlob = right;
    ASSERT_TRUE(scripts.ExecuteConsoleLine("int unused = 1;"));
    blobContactListener().PreSolve(contact, contact->GetManifold());
    EXPECT_FALSE(contact->IsEnabled());
    EXPECT_FALSE(contactIsSolid(contact));
}

// Two balls rolled together until they touch: their contact (a circles
// manifold, without a normal of its own) and the blob of its body A.
void touchingCircles(ShapeWorld& world, b2Contact*& contact, CBlob*& a)
{
    CBlob* left = world.spawn(world.ball, Vec2f(80, 116));
    CBlob* right = world.spawn(world.ball, Vec2f(88, 116));
    right->setVelocity(Vec2f(-1, 0));
    world.tick(30);
    contact = contactBetween(world.shapeOf(left)->body, world.shapeOf(right)->body);
    ASSERT_NE(contact, nullptr);
    ASSERT_TRUE(contact->IsTouching());
    ASSERT_EQ(contact->GetManifold()->type, b2Manifold::e_circles);
    a = world.shapeOf(left)->body == contact->GetBodyA() ? left : right;
}

// A contact between two circles has no normal of its own: the listener
// gives it one and a friction by whether the shape of its body A rises. It
// reads that once a step for each body, with the rest it asks of the blob: a
// change between two steps reaches the contact in the next one.
TEST_F(ShapeWorld, ARiseChangedBetweenStepsReachesTheNextStepsContactWithoutANormal)
{
    b2Contact* contact = nullptr;
    CBlob* a = nullptr;
    ASSERT_NO_FATAL_FAILURE(touchingCircles(*this, contact, a));
    for (bool rising : {true, false, true, false}) {
        SCOPED_TRACE(rising ? "rising" : "falling");
        a->shape->vars.vel.Y = rising ? -2.0f : 2.0f;
        // A new step, and the contact's update in it: the collide function
        // leaves a circles manifold without a normal.
        blobContactListener().StepBegins();
        contact->GetManifold()->localNormal.SetZero();
        blobContactListener().PreSolve(contact, contact->GetManifold());
        EXPECT_EQ(contact->GetFriction(), rising ? 0.0f : 0.5f);
        EXPECT_EQ(contact->GetManifold()->localNormal, b2Vec2(0.0f, -1.0f));
        // The other contacts of the step read the same.
        contact->GetManifold()->localNormal.SetZero();
        blobContactListener().PreSolve(contact, contact->GetManifold());
        EXPECT_EQ(contact->GetFriction(), rising ? 0.0f : 0.5f);
    }
}

// A script run in a step may set a shape's velocity: the listener reads the
// rise afresh for the contacts after it.
TEST_F(ShapeWorld, AScriptRunInAStepRenewsTheRiseTheListenerKnows)
{
    CScriptSystem scripts;
    b2Contact* contact = nullptr;
    CBlob* a = nullptr;
    ASSERT_NO_FATAL_FAILURE(touchingCircles(*this, contact, a));
    // The listener meets the contact in a step with the shape falling.
    a->shape->vars.vel.Y = 2.0f;
    blobContactListener().StepBegins();
    contact->GetManifold()->localNormal.SetZero();
    blobContactListener().PreSolve(contact, contact->GetManifold());
    ASSERT_EQ(contact->GetFriction(), 0.5f);
    // As a hook of the step would: a script runs and the shape rises.
    a->shape->vars.vel.Y = -2.0f;
    ASSERT_TRUE(scripts.ExecuteConsoleLine("int unused = 1;"));
    contact->GetManifold()->localNormal.SetZero();
    blobContactListener().PreSolve(contact, contact->GetManifold());
    EXPECT_EQ(contact->GetFriction(), 0.0f);
}

// The map's hit queries reach the shapes through the world's blob link: the
// broad phase finds the main fixtures, the rays meet the circles.
TEST_F(ShapeWorld, TheMapsHitQueriesFindTheShapes)
{
    CBlob* a = spawn(ball, Vec2f(100, 60));
    CBlob* b = spawn(ball, Vec2f(140, 60));
    tick(); // the bodies are made at the shapes' first update
    ASSERT_NE(shapeOf(b)->body, nullptr);
    const Vec2f pa = a->getPosition(), pb = b->getPosition();
    ASSERT_NEAR(pa.Y, pb.Y, 0.01f);
    CMap* map = world.map;
    std::vector<CBlob*> found;
    EXPECT_TRUE(map->getBlobsInRadius(pa, 5.0f, found));
    EXPECT_EQ(found, std::vector<CBlob*>{a});
    EXPECT_EQ(map->getBlobAtPosition(pb + Vec2f(1, 1)), b);
    EXPECT_EQ(map->getBlobAtPosition(pa + Vec2f(20, 0)), nullptr);
    std::vector<HitInfo*> hits;
    ASSERT_TRUE(map->getHitInfosFromArc(pa, 0.0f, 30.0f, 60.0f, a, true, hits));
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0]->blob, b);
    // The centre ray meets the circle on its near side.
    EXPECT_NEAR(hits[0]->hitpos.X, pb.X - 4.0f, 0.1f);
    EXPECT_NEAR(hits[0]->distance, pb.X - pa.X - 4.0f, 0.1f);
    FlushDeferredDeletes(true);
}

TEST(ShapeHeadings, HeadingsRunCounterClockwiseWithYUp)
{
    struct Case { Vec2f v; f32 heading; };
    for (const Case c : {Case{Vec2f(1, 0), 0}, Case{Vec2f(0, -1), 90}, Case{Vec2f(-1, 0), 180},
                         Case{Vec2f(0, 1), 270}, Case{Vec2f(-0.0f, 0), 0}, Case{Vec2f(1, 1), 315}})
        EXPECT_NEAR(headingOf(c.v), c.heading, 1e-4f) << c.v.X << "," << c.v.Y;
    EXPECT_NEAR(angleBetween(Vec2f(1, 1), Vec2f(1, -1)), -90.0f, 1e-4f);
    EXPECT_NEAR(angleBetween(Vec2f(1, -0.01f), Vec2f(1, 0.01f)), 1.1459f, 1e-3f);
}

TEST_F(ShapeWorld, PlatformDirectionsAreNormalisedAndRemovable)
{
    CBox2DShape* shape = shapeOf(spawn(ball, Vec2f(80, 40)));
    EXPECT_FALSE(shape->consts.platform);
    shape->RemovePlatformDirection(-1);
    EXPECT_FALSE(shape->consts.platform);
    shape->AddPlatformDirection(Vec2f(0, -3), 45.0f, true);
    shape->AddPlatformDirection(Vec2f(0, 0), 30.0f, false);
    EXPECT_TRUE(shape->consts.platform);
    ASSERT_NE(shape->getPlatformDirection(0), nullptr);
    EXPECT_NEAR(shape->getPlatformDirection(0)->direction.Y, -1.0f, 0.003f);
    EXPECT_EQ(shape->getPlatformDirection(1)->direction, Vec2f(0, 0)); // too short to normalise
    EXPECT_EQ(shape->getPlatformDirection(2), nullptr);
    EXPECT_EQ(shape->getPlatformDirection(-1), nullptr);
    shape->RemovePlatformDirection(0);
    EXPECT_TRUE(shape->consts.platform);
    EXPECT_EQ(shape->getPlatformDirection(0)->angleLimit, 30.0f);
    shape->RemovePlatformDirection(0);
    EXPECT_FALSE(shape->consts.platform);
}

TEST_F(ShapeWorld, WaterSkimsOnlyInItsTwoWindows)
{
    CBox2DShape* shape = shapeOf(spawn(ball, Vec2f(80, 40)));
    struct Case { Vec2f vel; Vec2f after; };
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

TEST_F(ShapeWorld, TileMarksTakeFreeSlotsAndClearOnlyTheirOwn)
{
    CBlob* blob = spawn(ball, Vec2f(84, 100));
    CBox2DShape* shape = shapeOf(blob);
    const u32 offset = 10 + 12 * 40;
    world.map->tiles[offset].blobid1 = 7;
    world.map->tiles[offset].blobid2 = 0;
    shape->SetTileValue(blob->getNetworkID(), false);
    EXPECT_EQ(world.map->tiles[offset].blobid1, 7);
    EXPECT_EQ(world.map->tiles[offset].blobid2, blob->getNetworkID());
    shape->SetTileValue(99, false); // a third id finds no free slot
    EXPECT_EQ(world.map->tiles[offset].blobid1, 7);
    EXPECT_EQ(world.map->tiles[offset].blobid2, blob->getNetworkID());
    shape->SetTileValue(0, false);
    EXPECT_EQ(world.map->tiles[offset].blobid1, 7);
    EXPECT_EQ(world.map->tiles[offset].blobid2, 0);
}

TEST_F(ShapeWorld, FireAndWaterLayersReachTheShape)
{
    CBlob* blob = spawn(ball, Vec2f(84, 100));
    tick(2);
    CBox2DShape* shape = shapeOf(blob);
    world.map->water->setTile(10, 12, true);
    world.map->fire->setTile(10, 12, true);
    shape->vars.pos = Vec2f(84, 100);
    shape->UpdateFire();
    EXPECT_TRUE(shape->vars.infire);
    Vec2f p, v;
    EXPECT_TRUE(shape->isInWaterAt(p, v));
    shape->vars.pos = Vec2f(84, 60);
    shape->UpdateFire();
    EXPECT_FALSE(shape->vars.infire);
    EXPECT_TRUE(shape->vars.old_infire);
    EXPECT_FALSE(shape->isInWaterAt(p, v));
}

// A blob a player drives bubbles in water about one tick in twenty, 8 above
// its position; a blob without controls never does.
std::vector<Vec2f> g_shapeBubbles;

TEST_F(ShapeWorld, APlayersBlobInWaterBubblesOneTickInTwenty)
{
    MapHostServices& host = mapHostServices();
    const MapHostServices saved = host;
    host.bubble = [](Vec2f at) { g_shapeBubbles.push_back(at); };
    CTaskScheduler scheduler(30);
    scheduler.tickCount = 100;
    CBlob* blob = spawn(ball, Vec2f(84, 100));
    tick(4);
    CBox2DShape* shape = shapeOf(blob);
    for (u32 x = 0; x < 40; ++x)
        for (u32 y = 0; y < 15; ++y)
            world.map->water->setTile(x, y, true);
    for (CControls* controls : {static_cast<CControls*>(nullptr), CControls::localControls(0)}) {
        blob->controls = controls;
        g_shapeBubbles.clear();
        for (int i = 0; i < 2000; ++i) {
            shape->vars.pos = Vec2f(84, 100);
            shape->vars.vel = Vec2f(0, 0);
            shape->UpdateWater();
        }
        if (!controls) {
            EXPECT_EQ(g_shapeBubbles.size(), 0u);
            continue;
        }
        EXPECT_GT(g_shapeBubbles.size(), 50u);
        EXPECT_LT(g_shapeBubbles.size(), 160u);
        for (const Vec2f& at : g_shapeBubbles)
            EXPECT_EQ(at, Vec2f(84, 92));
    }
    blob->controls = nullptr;
    host = saved;
}

TEST_F(ShapeWorld, AShapeStuckInTheFloorIsMovedOut)
{
    CBlob* blob = spawn(box, Vec2f(84, 60));
    CBox2DShape* shape = shapeOf(blob);
    tick(1);
    shape->SetPosition(Vec2f(84, 124)); // half inside the floor
    ASSERT_TRUE(shape->isInsideSolidAt(shape->vars.pos));
    EXPECT_FALSE(shape->isInsideSolidAt(Vec2f(84, 60)));
    shape->stuck = true;
    // Checked as soon as it is free: the test's box dies some ticks later
    // (its body then goes with the death).
    for (int i = 0; i < 30 && shape->stuck; ++i)
        tick(1);
    EXPECT_FALSE(shape->stuck);
    EXPECT_NE(shape->body, nullptr);
    EXPECT_TRUE(shape->consts.mapCollisions); // given back once free
    EXPECT_FALSE(shape->isInsideSolidAt(shape->vars.pos));
}

TEST_F(ShapeWorld, AMovingTransporterCarriesTheBlobOnIt)
{
    CBlob* platform = spawn(box, Vec2f(80, 116));
    CBlob* rider = spawn(ball, Vec2f(84, 104));
    tick(40);
    CBox2DShape* carrier = shapeOf(platform);
    ASSERT_TRUE(carrier->isTouching(rider));
    carrier->consts.transports = true;
    carrier->SetGravityScale(0.0f);
    const f32 before = rider->getPosition().X;
    for (int i = 0; i < 10; ++i) {
        carrier->SetVelocity(Vec2f(1, 0));
        tick(1);
    }
    // Carried along by the platform's own displacement.
    EXPECT_GT(rider->getPosition().X - before, 6.0f);
    EXPECT_NEAR(rider->getPosition().X - platform->getPosition().X, before - 80.0f, 1.5f);
}

TEST(PhysicsDebugDraw, LinesArriveInPixelsAndOpaqueColours)
{
    static std::vector<std::pair<Vec2f, Vec2f>> lines;
    static std::vector<SColor> colours;
    lines.clear();
    colours.clear();
    CPhysicsDebugDraw draw;
    draw.sink = [](Vec2f a, Vec2f b, SColor c) {
        lines.emplace_back(a, b);
        colours.push_back(c);
    };
    draw.DrawSolidCircle(b2Vec2(1, 1), 0.2f, b2Vec2(1, 0), b2Color(1, 0.5f, 0));
    ASSERT_EQ(lines.size(), 24u);
    EXPECT_NEAR(lines[0].first.X, 48.0f, 1e-3f); // centre 40 plus radius 8 pixels
    EXPECT_NEAR(lines[0].first.Y, 40.0f, 1e-3f);
    EXPECT_EQ(colours[0], SColor(255, 255, 127, 0));
    lines.clear();
    const b2Vec2 square[] = {b2Vec2(0, 0), b2Vec2(1, 0), b2Vec2(1, 1)};
    draw.DrawPolygon(square, 3, b2Color(0, 0, 1));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2].first, Vec2f(40, 40));
    EXPECT_EQ(lines[2].second, Vec2f(0, 0));
    lines.clear();
    draw.DrawPolygon(square, 1, b2Color(0, 0, 1));
    EXPECT_EQ(lines.size(), 1u);
    EXPECT_EQ(physicsDebugDraw().GetFlags(), 3u);
}

TEST_F(ShapeWorld, AStanderThatPressesUpLeftOrRightIsNotCarried)
{
    CBlob* platform = spawn(box, Vec2f(80, 116));
    CBlob* rider = spawn(orvtest::dataFile("blobs/runner.cfg"), Vec2f(84, 104));
    ASSERT_NE(rider->movement, nullptr);
    CBox2DShape* carrier = shapeOf(platform);
    const struct
    {
        u16 keys;
        bool carried;
    } cases[] = {{0, true}, {key_up, false}, {key_left, false}, {key_right, false}, {key_down, true},
                 {u16(key_left | key_down), false}};
    for (const auto& c : cases) {
        rider->movement->vars.keys = c.keys;
        EXPECT_EQ(carrier->canBeStoodOn(rider), c.carried) << "keys " << c.keys;
    }
}

// Whoever's keys they are (the client's own player's, another player's that
// came with its state, or a blob's on the server), keys that change wake a
// body the network holds asleep; keys that stay leave it asleep.
TEST_F(ShapeWorld, KeysThatChangeWakeEveryBlobTheNetworkHoldsAsleep)
{
    CBlob* own = spawn(orvtest::dataFile("blobs/runner.cfg"), Vec2f(84, 60));
    CBlob* other = spawn(orvtest::dataFile("blobs/runner.cfg"), Vec2f(184, 60));
    CBlob* served = spawn(orvtest::dataFile("blobs/runner.cfg"), Vec2f(284, 60));
    tick(40);
    CPlayer me;
    me.local = true;
    CPlayer::localPlayer = &me;
    CActor::SetPlayerRef(&own->controllerPlayer, &me);
    struct Case
    {
        const char* what;
        CBlob* blob;
        bool server;
    };
    for (const Case& c : {Case{"the client's own blob", own, false}, Case{"another player's blob on a client", other, false},
                          Case{"a blob on the server", served, true}}) {
        processRole().hostsServer = c.server;
        processRole().isClient = !c.server;
        CBox2DShape* shape = shapeOf(c.blob);
        ASSERT_NE(shape->body, nullptr) << c.what;
        // Held asleep by the network: it stays so while the keys stay.
        shape->netAwake = false;
        c.blob->movement->vars.keys = c.blob->movement->vars.old_keys = key_right;
        shape->Update();
        EXPECT_FALSE(shape->body->IsAwake()) << c.what;
        EXPECT_FALSE(shape->netAwake) << c.what;
        // A key pressed: the body wakes, and so does the flag.
        c.blob->movement->vars.keys = key_right | key_left;
        shape->Update();
        EXPECT_TRUE(shape->netAwake) << c.what;
        EXPECT_TRUE(shape->body->IsAwake()) << c.what;
    }
    processRole().hostsServer = true;
    processRole().isClient = false;
    CActor::SetPlayerRef(&own->controllerPlayer, nullptr);
    CPlayer::localPlayer = nullptr;
}

TEST_F(ShapeWorld, ACarriedCrateStuckInAWallCountsItsTriesButIsNotMovedOut)
{
    CBlob* holder = spawn(orvtest::dataFile("blobs/holder.cfg"), Vec2f(84, 100));
    CBlob* parcel = spawn(orvtest::dataFile("blobs/parcel.cfg"), Vec2f(84, 90));
    tick(2);
    ASSERT_TRUE(holder->server_Pickup(parcel));
    ASSERT_TRUE(parcel->isAttached());
    CBox2DShape* shape = shapeOf(parcel);
    const Vec2f at = shape->vars.pos;
    shape->stuck = true;
    shape->unstickCount = 15;
    const s32 before = shape->unstickCount;
    shape->RecoverFromSolid();
    // Counted as any stuck blob's (from the 16th on, each hurts it).
    EXPECT_EQ(shape->unstickCount, before + 1);
    // Not moved out: its holder holds it.
    EXPECT_EQ(shape->vars.pos, at);
}
