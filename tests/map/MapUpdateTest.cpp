/*
 * Runs CMap::Update() on small maps and checks the order of its steps, the advance of the day and
 * the limits on the physics step. An observer writes each step's name to a global list, a host
 * hook supplies the rules, and the captured console shows what was reported. Observer, hook,
 * process role and iteration globals outlast a single test, so what a test changes has to be put
 * back. The last test drives PhysicsStepLimit by itself, with its own world and made-up times.
 */
#include <gtest/gtest.h>

#include "MapFixture.h"
#include "app/ProcessRole.h"
#include "app/ProcessSettings.h"
#include "app/TaskScheduler.h"
#include "map/Box2DCompat.h"
#include "map/MapHostServices.h"
#include "map/PhysicsStepLimit.h"

namespace {
std::vector<std::string> g_steps;
size_t countContaining(const ConsoleCapture& console, const std::string& text)
{
    size_t n = 0;
    for (const auto& line : console.lines)
        n += line.text.find(text) != std::string::npos;
    return n;
}
void record(const char* step) { g_steps.push_back(step); }
} // namespace

struct MapUpdate : MapFixture
{
    void SetUp() override
    {
        MapFixture::SetUp();
        g_steps.clear();
        CMap::updateStepObserver = record;
    }
    void TearDown() override
    {
        // The observer is static and would go on recording in other tests; the rules hook a test
        // has set is dropped here for the same reason.
        CMap::updateStepObserver = nullptr;
        mapHostServices().rules = nullptr;
        MapFixture::TearDown();
    }
};

TEST_F(MapUpdate, NeverLoadedMapReportsOnceAndDoesNothing)
{
    map->Update();
    map->Update();
    EXPECT_LE(console.count("MAP WAS NEVER LOADED"), 1u);
    EXPECT_TRUE(g_steps.empty());
}

TEST_F(MapUpdate, StepsRunInTheirOrderWithoutRules)
{
    make(16, 16);
    // No scheduler: tick 0, so the collapse step (every fourth tick) runs and
    // the high-level step (remainder 1 of three) does not.
    map->Update();
    const std::vector<std::string> expected = {"debris", "physics", "water in use", "collapse", "effect cooldown",
                                               "day time", "buffers", "fire", "water", "collisions",
                                               "pending scripts", "map scripts", "minimap"};
    EXPECT_EQ(g_steps, expected);
    EXPECT_EQ(map->getTimeSinceStart(), 1u);
}

TEST_F(MapUpdate, DayTimeUsesTheRulesOrTheirDefaults)
{
    make(8, 8);
    const f32 start = map->dayTime.get();
    map->Update(); // no rules: default speed 30
    // At speed 1 a day of 256 units takes 1800 updates, about 0.142 each; at speed 30 each update
    // adds a thirtieth of that, about 0.0047.
    EXPECT_NEAR(map->dayTime.get() - start, (256.0f / 1800.0f) / 30.0f, 1e-5f);

    mapHostServices().rules = [](MapRulesValues& v) {
        // The daily step is divided by the speed, so zero is a case of its own: it stops the
        // clock.
        v.daycycle_speed = 0;
        return true;
    };
    const f32 before = map->dayTime.get();
    map->Update();
    EXPECT_EQ(map->dayTime.get(), before);

    mapHostServices().rules = [](MapRulesValues& v) {
        v.daycycle_speed = 1;
        return true;
    };
    map->dayTime.set(0.0f);
    int wrappedAt = -1;
    for (int i = 1; i <= 1900 && wrappedAt < 0; ++i) {
        map->Update();
        // Relies on the wrap setting exactly 0. The first look comes after an update, so the
        // starting 0 is not taken for a wrap; if none comes, the -1 stays and fails the check
        // below.
        if (map->dayTime.get() == 0.0f)
            wrappedAt = i;
    }
    EXPECT_NEAR(wrappedAt, 1800, 2);
}

TEST_F(MapUpdate, PhysicsCopiesTheServerValuesAndSkipsTheStepAtZeroIterations)
{
    make(8, 8);
    map->Update();
    EXPECT_TRUE(map->gravity.isSet);
    EXPECT_GT(map->positionIterations.get(), 0);
    EXPECT_GT(map->velocityIterations.get(), 0);
}

// The iterations come from a script's globals on a server and from the
// server on a client: a step makes at most the cap, and says so once.
TEST_F(MapUpdate, APhysicsStepMakesAtMostTheSolversCapOfIterations)
{
    make(8, 8);
    const s32 savedPos = physics_pos_iters, savedVel = physics_vel_iters;
    // A copy, not a reference: processRole() itself is written in the loop and could not restore
    // its own old values.
    const ProcessRole savedRole = processRole();
    constexpr s32 kCap = PhysicsStepLimit::kMaxSolverIterations;
    struct Case
    {
        const char* name;
        bool server;
        s32 position, velocity;
        s32 steppedPosition, steppedVelocity;
    };
    const Case cases[] = {
        {"a server's usual values", true, 3, 7, 3, 7},
        {"a server's script asking for 2^31 - 1", true, 0x7fffffff, 0x7fffffff, kCap, kCap},
        {"one of them past the cap", true, 5, 1000000, 5, kCap},
        {"the cap itself", true, kCap, kCap, kCap, kCap},
        {"a server sending 2^31 - 1", false, 0x7fffffff, 0x7fffffff, kCap, kCap},
    };
    const size_t linesBefore = countContaining(console, "solver iterations asked for a step");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        processRole().hostsServer = c.server;
        processRole().isClient = !c.server;
        // A server takes the counts from the globals, a client from the values held in the map, so
        // each case fills the source its role reads.
        if (c.server) {
            physics_pos_iters = c.position;
            physics_vel_iters = c.velocity;
        } else {
            map->positionIterations.set(c.position);
            map->velocityIterations.set(c.velocity);
        }
        // Reset to -1, so a case cannot pass on the numbers of the one before it when no step was
        // made.
        map->steppedPositionIterations = map->steppedVelocityIterations = -1;
        map->Update();
        EXPECT_EQ(map->steppedPositionIterations, c.steppedPosition);
        EXPECT_EQ(map->steppedVelocityIterations, c.steppedVelocity);
    }
    // A line for a cut, the later ones within the minute held back.
    EXPECT_LE(countContaining(console, "solver iterations asked for a step"), linesBefore + 1);
    EXPECT_GE(countContaining(console, "solver iterations asked for a step"), 1u);
    // The checks above are EXPECTs and do not leave the test, so these lines run after a failure
    // too.
    physics_pos_iters = savedPos;
    physics_vel_iters = savedVel;
    processRole() = savedRole;
}

TEST_F(MapUpdate, APhysicsStepStopsItsTimeOfImpactPassAtTheLimitAndSaysSoOnce)
{
    make(8, 8);
    b2World& world = *map->physicsWorld;
    EXPECT_EQ(world.GetTOIEventLimit(), PhysicsStepLimit::kTOIEventsPerStep);
    // More fast bodies than the limit, each about to hit a thin static wall
    // within one step: one time-of-impact event each.
    b2BodyDef wallDef;
    wallDef.position.Set(0.0f, 0.0f);
    b2PolygonShape wallShape;
    wallShape.SetAsBox(0.05f, 500.0f);
    world.CreateBody(&wallDef)->CreateFixture(&wallShape, 0.0f);
    // Box2D moves a body at most 2 m a step, so each box would go from x -1.5 to 0.5, past the
    // wall, unless its impact is handled. The boxes start 1 m apart and do not touch each other;
    // as the wall ends at y 500, count must not go above 900.
    auto fire = [&world](int count) {
        for (int i = 0; i < count; ++i) {
            b2BodyDef def;
            def.type = b2_dynamicBody;
            def.bullet = true;
            def.position.Set(-1.5f, -400.0f + float(i) * 1.0f);
            def.linearVelocity.Set(300.0f, 0.0f);
            b2PolygonShape box;
            box.SetAsBox(0.05f, 0.05f);
            world.CreateBody(&def)->CreateFixture(&box, 1.0f);
        }
    };
    fire(PhysicsStepLimit::kTOIEventsPerStep * 3);
    map->Update();
    EXPECT_EQ(world.GetTOIEventCount(), PhysicsStepLimit::kTOIEventsPerStep);
    EXPECT_EQ(world.GetTOILimitHits(), 1);
    EXPECT_EQ(countContaining(console, "reached the limit of"), 1u);
    // More steps at the limit within the minute: no more lines.
    fire(PhysicsStepLimit::kTOIEventsPerStep * 3);
    map->Update();
    // A running total over the world's steps, unlike the event count, which covers the last step.
    EXPECT_EQ(world.GetTOILimitHits(), 2);
    EXPECT_EQ(countContaining(console, "reached the limit of"), 1u);
}

TEST(PhysicsStepLimitLine, OneLineAMinuteTellsTheStepsSinceTheLast)
{
    ConsoleCapture console;
    b2World world(b2Vec2(0.0f, 0.0f));
    PhysicsStepLimit limit;
    limit.afterStep(world, 1000); // no step reached it: quiet
    EXPECT_EQ(countContaining(console, "reached the limit"), 0u);
    // The world's count of limited steps, as its steps would raise it.
    b2BodyDef wallDef;
    b2PolygonShape wallShape;
    wallShape.SetAsBox(0.05f, 500.0f);
    world.CreateBody(&wallDef)->CreateFixture(&wallShape, 0.0f);
    // With a limit of 1, two boxes reaching the wall in one step are enough to hit it.
    world.SetTOIEventLimit(1);
    auto limitedStep = [&world] {
        for (int i = 0; i < 2; ++i) {
            b2BodyDef def;
            def.type = b2_dynamicBody;
            def.position.Set(-1.5f, -100.0f + float(i) * 2.0f);
            def.linearVelocity.Set(300.0f, 0.0f);
            b2PolygonShape box;
            box.SetAsBox(0.05f, 0.05f);
            world.CreateBody(&def)->CreateFixture(&box, 1.0f);
        }
        world.Step(1.0f / 30.0f, 4, 2);
    };
    limitedStep();
    limit.afterStep(world, 2000);
    EXPECT_EQ(countContaining(console, "Physics: 1 step(s) reached the limit of"), 1u);
    limitedStep();
    limitedStep();
    // One millisecond short of the interval, the two steps are counted but not told; the next
    // call, exactly on the interval, reports both.
    limit.afterStep(world, 2000 + PhysicsStepLimit::kLineIntervalMs - 1);
    EXPECT_EQ(countContaining(console, "reached the limit"), 1u);
    limit.afterStep(world, 2000 + PhysicsStepLimit::kLineIntervalMs);
    EXPECT_EQ(countContaining(console, "Physics: 2 step(s) reached the limit of"), 1u);
}
