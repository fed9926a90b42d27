// The physics library as we build it: a step walks the awake bodies and
// their contacts only (the world keeps them in an array), and its
// time-of-impact pass handles at most the events the world allows a step.
#include <gtest/gtest.h>

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace {

constexpr float kStep = 1.0f / 30.0f;

b2Body* makeBox(b2World& world, b2BodyType type, b2Vec2 at, float halfWidth, float halfHeight, bool awake = true)
{
    b2BodyDef def;
    def.type = type;
    def.position = at;
    def.awake = awake;
    b2Body* body = world.CreateBody(&def);
    b2PolygonShape box;
    box.SetAsBox(halfWidth, halfHeight);
    b2FixtureDef fixture;
    fixture.shape = &box;
    fixture.density = 1.0f;
    fixture.friction = 0.6f;
    body->CreateFixture(&fixture);
    return body;
}

// A floor and a row of boxes resting on it, side by side.
struct RestingRow
{
    b2World world{b2Vec2(0.0f, 9.81f)};
    b2Body* floor = nullptr;
    std::vector<b2Body*> boxes;

    explicit RestingRow(int count)
    {
        floor = makeBox(world, b2_staticBody, b2Vec2(0.0f, 1.0f), 50.0f, 1.0f);
        for (int i = 0; i < count; ++i)
            boxes.push_back(makeBox(world, b2_dynamicBody, b2Vec2(-20.0f + float(i) * 0.6f, -0.2f), 0.2f, 0.2f));
    }
    // Steps until every body sleeps (false if they never do).
    bool settle()
    {
        for (int i = 0; i < 600; ++i) {
            world.Step(kStep, 4, 2);
            if (world.GetAwakeBodyCount() == 0)
                return true;
        }
        return false;
    }
    int awakeByFlags() const
    {
        int n = 0;
        for (const b2Body* b = world.GetBodyList(); b; b = b->GetNext())
            n += b->IsAwake();
        return n;
    }
};

TEST(PhysicsStep, TheAwakeCountFollowsEveryWayABodyWakesSleepsOrGoes)
{
    RestingRow row(40);
    EXPECT_EQ(row.world.GetAwakeBodyCount(), 40); // a static body is never awake
    ASSERT_TRUE(row.settle());
    EXPECT_EQ(row.awakeByFlags(), 0);

    b2Body* pushed = row.boxes[0];
    pushed->ApplyLinearImpulseToCenter(b2Vec2(0.0f, -0.05f), true);
    EXPECT_EQ(row.world.GetAwakeBodyCount(), 1);
    pushed->SetAwake(true); // already awake: counted once
    EXPECT_EQ(row.world.GetAwakeBodyCount(), 1);
    pushed->SetType(b2_staticBody);
    EXPECT_EQ(row.world.GetAwakeBodyCount(), 0);
    pushed->SetAwake(true); // a static body cannot wake
    EXPECT_EQ(row.world.GetAwakeBodyCount(), 0);
    pushed->SetType(b2_dynamicBody);
    EXPECT_EQ(row.world.GetAwakeBodyCount(), 1);

    // A body destroyed awake leaves the array; the others keep their places.
    row.boxes[20]->SetAwake(true);
    row.boxes[39]->SetAwake(true);
    EXPECT_EQ(row.world.GetAwakeBodyCount(), 3);
    row.world.DestroyBody(row.boxes[20]);
    EXPECT_EQ(row.world.GetAwakeBodyCount(), 2);
    row.boxes[39]->SetAwake(false);
    EXPECT_EQ(row.world.GetAwakeBodyCount(), 1);
    EXPECT_EQ(row.world.GetAwakeBodyCount(), row.awakeByFlags());

    // Made asleep or awake; a disabled body stays counted while awake.
    makeBox(row.world, b2_dynamicBody, b2Vec2(10.0f, -5.0f), 0.2f, 0.2f, false);
    EXPECT_EQ(row.world.GetAwakeBodyCount(), 1);
    b2Body* falling = makeBox(row.world, b2_dynamicBody, b2Vec2(15.0f, -5.0f), 0.2f, 0.2f, true);
    EXPECT_EQ(row.world.GetAwakeBodyCount(), 2);
    falling->SetEnabled(false);
    row.world.Step(kStep, 4, 2);
    EXPECT_EQ(row.world.GetAwakeBodyCount(), row.awakeByFlags());
    falling->SetEnabled(true);

    // Everything settles again, the array empties with the flags.
    ASSERT_TRUE(row.settle());
    EXPECT_EQ(row.awakeByFlags(), 0);
}

TEST(PhysicsStep, ABodyWokenByAContactWakesItsNeighboursAndTheyFallAsleepAgain)
{
    RestingRow row(10);
    ASSERT_TRUE(row.settle());
    const b2Vec2 before = row.boxes[5]->GetPosition();
    // A box dropped onto the middle of the row wakes what it lands on.
    makeBox(row.world, b2_dynamicBody, b2Vec2(before.x, -3.0f), 0.2f, 0.2f);
    bool woke = false;
    for (int i = 0; i < 60; ++i) {
        row.world.Step(kStep, 4, 2);
        woke = woke || row.boxes[5]->IsAwake();
        EXPECT_EQ(row.world.GetAwakeBodyCount(), row.awakeByFlags());
    }
    EXPECT_TRUE(woke);
    ASSERT_TRUE(row.settle());
}

// A box on the floor with another on it that never sleeps (as a body that
// keeps creeping never does): the island cannot sleep as a whole.
struct StillUnderMoving
{
    b2World world{b2Vec2(0.0f, 9.81f)};
    b2Body* still = nullptr;
    b2Body* moving = nullptr;

    explicit StillUnderMoving(bool restingApart)
    {
        world.SetRestingApart(restingApart);
        makeBox(world, b2_staticBody, b2Vec2(0.0f, 1.0f), 50.0f, 1.0f);
        still = makeBox(world, b2_dynamicBody, b2Vec2(0.0f, -0.2f), 0.2f, 0.2f);
        moving = makeBox(world, b2_dynamicBody, b2Vec2(0.0f, -0.6f), 0.2f, 0.2f);
        moving->SetSleepingAllowed(false);
    }
    void steps(int count)
    {
        for (int i = 0; i < count; ++i)
            world.Step(kStep, 4, 2);
    }
    int awakeByFlags() const
    {
        int n = 0;
        for (const b2Body* b = world.GetBodyList(); b; b = b->GetNext())
            n += b->IsAwake();
        return n;
    }
};

TEST(PhysicsStep, ABodyStillForSecondsSleepsApartFromOneThatMovesAndHoldsIt)
{
    // With the island rule alone, the still box never sleeps.
    StillUnderMoving whole(false);
    whole.steps(int(3.0f * b2_timeToRestApart / kStep));
    EXPECT_TRUE(whole.still->IsAwake());
    EXPECT_TRUE(whole.moving->IsAwake());

    StillUnderMoving apart(true);
    apart.steps(int(0.8f * b2_timeToRestApart / kStep));
    EXPECT_TRUE(apart.still->IsAwake()) << "not still long enough yet";
    apart.steps(int(0.4f * b2_timeToRestApart / kStep));
    EXPECT_FALSE(apart.still->IsAwake());
    EXPECT_TRUE(apart.moving->IsAwake());
    EXPECT_EQ(apart.world.GetAwakeBodyCount(), 1);
    EXPECT_EQ(apart.world.GetAwakeBodyCount(), apart.awakeByFlags());

    // The box on it rests on it as on the floor: neither moves.
    const b2Vec2 stillAt = apart.still->GetPosition();
    const b2Vec2 movingAt = apart.moving->GetPosition();
    apart.steps(90);
    EXPECT_FALSE(apart.still->IsAwake());
    EXPECT_EQ(apart.still->GetPosition(), stillAt);
    EXPECT_NEAR(apart.moving->GetPosition().x, movingAt.x, b2_linearSlop);
    EXPECT_NEAR(apart.moving->GetPosition().y, movingAt.y, b2_linearSlop);

    // Slow motion does not wake it; a push faster than the waking speed does.
    apart.moving->SetLinearVelocity(b2Vec2(0.5f * b2_restingPushSpeed, 0.0f));
    apart.steps(1);
    EXPECT_FALSE(apart.still->IsAwake());
    apart.moving->SetLinearVelocity(b2Vec2(3.0f * b2_restingPushSpeed, 0.0f));
    apart.steps(1);
    EXPECT_TRUE(apart.still->IsAwake());
    EXPECT_EQ(apart.world.GetAwakeBodyCount(), apart.awakeByFlags());

    // Woken, it sleeps apart again once still for long enough; a call wakes
    // it as it wakes any body asleep.
    apart.steps(int(1.5f * b2_timeToRestApart / kStep));
    EXPECT_FALSE(apart.still->IsAwake());
    apart.still->ApplyLinearImpulseToCenter(b2Vec2(0.0f, -0.01f), true);
    EXPECT_TRUE(apart.still->IsAwake());
    EXPECT_EQ(apart.world.GetAwakeBodyCount(), apart.awakeByFlags());
}

// A heap made at once that cannot sleep as a whole: a body awake since it was
// made for b2_timeToRestApart rests apart once still for the shorter
// b2_timeToRestApartAwakeLong; one that has slept since (and was woken)
// waits to be still for b2_timeToRestApart again.
TEST(PhysicsStep, ABodyAwakeSinceItWasMadeRestsApartSoonerOnceStillThanOneThatHasSlept)
{
    for (const bool sleptBefore : {false, true}) {
        SCOPED_TRACE(sleptBefore ? "slept once and woken" : "awake since it was made");
        StillUnderMoving apart(true);
        if (sleptBefore) {
            apart.still->SetAwake(false);
            apart.still->SetAwake(true);
        }
        // Still from early on, but a call wakes it (awake) just before the
        // awake time is reached: its still time starts again from there.
        const int callAt = int(0.9f * b2_timeToRestApart / kStep);
        apart.steps(callAt);
        ASSERT_TRUE(apart.still->IsAwake());
        apart.still->SetAwake(true);
        apart.steps(int(0.8f * b2_timeToRestApartAwakeLong / kStep));
        EXPECT_TRUE(apart.still->IsAwake()) << "not still long enough yet";
        apart.steps(int(0.4f * b2_timeToRestApartAwakeLong / kStep));
        EXPECT_EQ(apart.still->IsAwake(), sleptBefore);
        apart.steps(int(b2_timeToRestApart / kStep));
        EXPECT_FALSE(apart.still->IsAwake());
        EXPECT_TRUE(apart.moving->IsAwake());
        EXPECT_EQ(apart.world.GetAwakeBodyCount(), apart.awakeByFlags());
    }
}

// Each way the game takes away or moves what a body resting apart stands on
// or is touched by, on a floor (a tile's fixture) with two boxes one on the
// other, one of them never sleeping: the resting one must fall or move as it
// does with the island rule alone (where it never sleeps at all).
TEST(PhysicsStep, ABodyRestingApartFallsWhenWhatHoldsItGoesOrMoves)
{
    enum class Rests { OnFloorUnderMover, OnMover };
    struct Case
    {
        const char* what;
        Rests rests;
        void (*change)(b2World&, b2Body* floor, b2Body* resting, b2Body* other);
    };
    const Case cases[] = {
        {"the tile under it removed", Rests::OnFloorUnderMover,
         [](b2World&, b2Body* floor, b2Body*, b2Body*) { floor->DestroyFixture(floor->GetFixtureList()); }},
        {"the floor body destroyed", Rests::OnFloorUnderMover,
         [](b2World& world, b2Body* floor, b2Body*, b2Body*) { world.DestroyBody(floor); }},
        {"moved up by a script", Rests::OnFloorUnderMover,
         [](b2World&, b2Body*, b2Body* resting, b2Body*) {
             resting->SetTransform(resting->GetPosition() + b2Vec2(2.0f, -1.0f), 0.0f);
         }},
        {"moved up a little by a script, still touching the box on it", Rests::OnFloorUnderMover,
         [](b2World&, b2Body*, b2Body* resting, b2Body*) {
             resting->SetTransform(resting->GetPosition() + b2Vec2(0.0f, -0.35f), 0.0f);
         }},
        {"the body under it destroyed", Rests::OnMover,
         [](b2World& world, b2Body*, b2Body*, b2Body* other) { world.DestroyBody(other); }},
        {"the body under it moved away by a script", Rests::OnMover,
         [](b2World&, b2Body*, b2Body*, b2Body* other) {
             other->SetTransform(other->GetPosition() + b2Vec2(5.0f, 0.0f), 0.0f);
         }},
        {"the body under it filtered out", Rests::OnMover,
         [](b2World&, b2Body*, b2Body*, b2Body* other) {
             b2Filter none;
             none.maskBits = 0;
             other->GetFixtureList()->SetFilterData(none);
         }},
    };
    for (const Case& c : cases) {
        for (const bool restingApart : {false, true}) {
            b2World world(b2Vec2(0.0f, 9.81f));
            world.SetRestingApart(restingApart);
            b2Body* floor = makeBox(world, b2_staticBody, b2Vec2(0.0f, 1.0f), 50.0f, 1.0f);
            b2Body* lower = makeBox(world, b2_dynamicBody, b2Vec2(0.0f, -0.2f), 0.2f, 0.2f);
            b2Body* upper = makeBox(world, b2_dynamicBody, b2Vec2(0.0f, -0.6f), 0.2f, 0.2f);
            b2Body* resting = c.rests == Rests::OnMover ? upper : lower;
            b2Body* other = c.rests == Rests::OnMover ? lower : upper;
            other->SetSleepingAllowed(false);
            for (int i = 0; i < int(1.5f * b2_timeToRestApart / kStep); ++i)
                world.Step(kStep, 4, 2);
            ASSERT_EQ(resting->IsAwake(), !restingApart) << c.what;
            c.change(world, floor, resting, other);
            const float before = resting->GetPosition().y;
            for (int i = 0; i < 30; ++i)
                world.Step(kStep, 4, 2);
            EXPECT_GT(resting->GetPosition().y - before, 0.3f)
                << c.what << (restingApart ? " (resting apart)" : " (island rule)");
        }
    }
}

// A box driven by a force (a walking character's) against one resting apart
// beside it pushes it along, as with the island rule: the contact holds the
// pusher below the speed at which a touch would wake what it touches.
TEST(PhysicsStep, ABodyRestingApartIsPushedByAForceFromABodyAlreadyTouchingIt)
{
    for (const bool restingApart : {false, true}) {
        b2World world(b2Vec2(0.0f, 9.81f));
        world.SetRestingApart(restingApart);
        makeBox(world, b2_staticBody, b2Vec2(0.0f, 1.0f), 50.0f, 1.0f);
        b2Body* still = makeBox(world, b2_dynamicBody, b2Vec2(0.0f, -0.2f), 0.2f, 0.2f);
        b2Body* pusher = makeBox(world, b2_dynamicBody, b2Vec2(-0.4f, -0.2f), 0.2f, 0.2f);
        pusher->SetSleepingAllowed(false);
        for (int i = 0; i < int(1.5f * b2_timeToRestApart / kStep); ++i)
            world.Step(kStep, 4, 2);
        ASSERT_EQ(still->IsAwake(), !restingApart);
        const float before = still->GetPosition().x;
        for (int i = 0; i < 60; ++i) {
            pusher->ApplyForceToCenter(b2Vec2(3.0f, 0.0f), true);
            world.Step(kStep, 4, 2);
        }
        EXPECT_GT(still->GetPosition().x - before, 1.0f) << (restingApart ? "resting apart" : "island rule");
    }
}

// Counts, step by step, how often each contact between two dynamic bodies is
// reported solved (the time-of-impact pass never takes those of bodies that
// are not bullets: only the islands do, once a step).
class SolveReports : public b2ContactListener
{
public:
    std::vector<std::pair<const b2Contact*, int>> counts;
    void PostSolve(b2Contact* contact, const b2ContactImpulse*) override
    {
        if (contact->GetFixtureA()->GetBody()->GetType() != b2_dynamicBody ||
            contact->GetFixtureB()->GetBody()->GetType() != b2_dynamicBody)
            return;
        for (auto& entry : counts) {
            if (entry.first == contact) {
                ++entry.second;
                return;
            }
        }
        counts.emplace_back(contact, 1);
    }
};

// A wide box resting apart under one that never sleeps, and beside it a box
// a force drives into it (not touching the one on top). The box on top is
// newer: its island comes first in the step and holds the resting box in
// place, solving their contact; the pusher's island then wakes the resting
// box and walks its contacts. The contact with the box on top must not be
// taken (and solved) again there: the box on top's island index would name
// the pusher there, and its weight would go to the pusher.
TEST(PhysicsStep, AContactWithABodyHeldInPlaceIsSolvedOnceThoughALaterIslandWakesThatBody)
{
    b2World world(b2Vec2(0.0f, 9.81f));
    world.SetRestingApart(true);
    SolveReports reports;
    world.SetContactListener(&reports);
    makeBox(world, b2_staticBody, b2Vec2(0.0f, 1.0f), 50.0f, 1.0f);
    b2Body* resting = makeBox(world, b2_dynamicBody, b2Vec2(0.0f, -0.2f), 0.4f, 0.2f);
    b2Body* pusher = makeBox(world, b2_dynamicBody, b2Vec2(-0.6f, -0.2f), 0.2f, 0.2f);
    b2Body* onTop = makeBox(world, b2_dynamicBody, b2Vec2(0.1f, -0.6f), 0.2f, 0.2f);
    onTop->SetSleepingAllowed(false);
    for (int i = 0; i < int(1.5f * b2_timeToRestApart / kStep); ++i)
        world.Step(kStep, 4, 2);
    ASSERT_FALSE(resting->IsAwake());
    ASSERT_TRUE(onTop->IsAwake());

    bool pushed = false;
    for (int i = 0; i < 60; ++i) {
        pusher->ApplyForceToCenter(b2Vec2(10.0f, 0.0f), true);
        reports.counts.clear();
        world.Step(kStep, 4, 2);
        pushed = pushed || resting->IsAwake();
        for (const auto& [contact, count] : reports.counts)
            EXPECT_EQ(count, 1) << "step " << i;
        // The pusher slides on the floor, square against the box it pushes:
        // nothing lifts or turns it.
        EXPECT_NEAR(pusher->GetLinearVelocity().y, 0.0f, 0.05f) << "step " << i;
        EXPECT_NEAR(pusher->GetAngularVelocity(), 0.0f, 0.05f) << "step " << i;
    }
    EXPECT_TRUE(pushed);
}

// A pyramid of boxes whose top one never sleeps: the others sleep on their
// own and the pile stands still, where the island rule leaves it all awake.
TEST(PhysicsStep, APileUnderABodyThatNeverSleepsSettlesAndStaysPut)
{
    float topY[2] = {0.0f, 0.0f};
    for (const bool restingApart : {false, true}) {
        b2World world(b2Vec2(0.0f, 9.81f));
        world.SetRestingApart(restingApart);
        makeBox(world, b2_staticBody, b2Vec2(0.0f, 1.0f), 50.0f, 1.0f);
        std::vector<b2Body*> boxes;
        const int rows = 6;
        for (int r = 0; r < rows; ++r)
            for (int i = 0; i < rows - r; ++i)
                boxes.push_back(makeBox(world, b2_dynamicBody,
                                        b2Vec2(-0.21f * float(rows - r) + 0.42f * float(i) + 0.21f, -0.2f - 0.4f * float(r)),
                                        0.2f, 0.2f));
        boxes.back()->SetSleepingAllowed(false);
        for (int i = 0; i < int(2.0f * b2_timeToRestApart / kStep); ++i)
            world.Step(kStep, 4, 2);
        std::vector<b2Vec2> at;
        for (const b2Body* b : boxes)
            at.push_back(b->GetPosition());
        for (int i = 0; i < int(4.0f * b2_timeToRestApart / kStep); ++i)
            world.Step(kStep, 4, 2);
        int asleep = 0;
        float drift = 0.0f;
        for (size_t k = 0; k < boxes.size(); ++k) {
            asleep += !boxes[k]->IsAwake();
            drift = std::max(drift, (boxes[k]->GetPosition() - at[k]).Length());
        }
        EXPECT_EQ(asleep, restingApart ? int(boxes.size()) - 1 : 0);
        // (The island rule's pile creeps; the one resting apart does not.)
        if (restingApart)
            EXPECT_LT(drift, 0.01f * b2_linearSlop);
        EXPECT_EQ(world.GetAwakeBodyCount(), restingApart ? 1 : int(boxes.size()));
        topY[restingApart] = boxes.back()->GetPosition().y;
    }
    // The pile stands as high in both (within a quarter of a box).
    EXPECT_NEAR(topY[1], topY[0], 0.1f);
}

// A box gliding on a frictionless floor at a steady speed, so that its
// island never sleeps as a whole (the box is never below the tolerance), or
// standing on a platform that moves at that speed.
struct Glider
{
    b2World world{b2Vec2(0.0f, 9.81f)};
    b2Body* floor = nullptr;
    b2Body* box = nullptr;
    // A call to wake it before each step while it is awake (as each
    // time-of-impact event makes for its bodies).
    bool woken = false;

    Glider(bool restingApart, float speed, bool carried)
    {
        world.SetRestingApart(restingApart);
        floor = makeBox(world, carried ? b2_kinematicBody : b2_staticBody, b2Vec2(0.0f, 1.0f), 50.0f, 1.0f);
        box = makeBox(world, b2_dynamicBody, b2Vec2(0.0f, -0.2f), 0.2f, 0.2f);
        if (carried) {
            floor->SetLinearVelocity(b2Vec2(speed, 0.0f));
        } else {
            floor->GetFixtureList()->SetFriction(0.0f);
            box->GetFixtureList()->SetFriction(0.0f);
        }
        box->SetLinearVelocity(b2Vec2(speed, 0.0f));
    }
    void seconds(float s)
    {
        for (int i = 0; i < int(s / kStep); ++i) {
            if (woken && box->IsAwake())
                box->SetAwake(true);
            world.Step(kStep, 4, 2);
        }
    }
};

// A body that only creeps (no faster than b2_creepSpeedFactor times the
// sleep tolerance) for b2_timeToRestCreeping sleeps apart, where the island
// rule alone lets it creep on for ever; one that moves steadily faster,
// gliding or carried, never sleeps. Asleep, it still falls when what holds
// it goes. A call that wakes it while it is awake does not make it start
// again (it resets the time it has been still).
TEST(PhysicsStep, ABodyThatOnlyCreepsSleepsApartAndOneMovingSteadilyNever)
{
    const float tolerance = b2_linearSleepTolerance;
    struct Case
    {
        const char* what;
        float speed;
        bool carried;
        bool sleeps;
        bool woken = false;
    };
    const Case cases[] = {
        {"creeping at twice the tolerance", 2.0f * tolerance, false, true},
        {"creeping just under the creep speed", 0.95f * b2_creepSpeedFactor * tolerance, false, true},
        {"creeping, woken by a call at every step", 2.0f * tolerance, false, true, true},
        {"gliding just over the creep speed", 1.1f * b2_creepSpeedFactor * tolerance, false, false},
        {"gliding at ten times the tolerance", 10.0f * tolerance, false, false},
        {"carried by a platform just over the creep speed", 1.1f * b2_creepSpeedFactor * tolerance, true, false},
        {"carried by a platform at ten times the tolerance", 10.0f * tolerance, true, false},
    };
    for (const Case& c : cases) {
        // With the island rule alone, none ever sleeps.
        Glider whole(false, c.speed, c.carried);
        whole.woken = c.woken;
        whole.seconds(2.0f * b2_timeToRestCreeping);
        EXPECT_TRUE(whole.box->IsAwake()) << c.what;

        Glider glider(true, c.speed, c.carried);
        glider.woken = c.woken;
        glider.seconds(0.9f * b2_timeToRestCreeping);
        ASSERT_TRUE(glider.box->IsAwake()) << c.what << ": not long enough yet";
        const float x = glider.box->GetPosition().x;
        glider.seconds(0.2f * b2_timeToRestCreeping);
        EXPECT_EQ(glider.box->IsAwake(), !c.sleeps) << c.what;
        if (!c.sleeps) {
            // It keeps moving at its speed, for as long again.
            glider.seconds(b2_timeToRestCreeping);
            EXPECT_TRUE(glider.box->IsAwake()) << c.what;
            const float expected = 1.2f * b2_timeToRestCreeping * c.speed;
            EXPECT_NEAR(glider.box->GetPosition().x - x, expected, 0.02f * expected) << c.what;
            continue;
        }
        EXPECT_EQ(glider.world.GetAwakeBodyCount(), 0) << c.what;
        const b2Vec2 at = glider.box->GetPosition();
        glider.seconds(1.0f);
        EXPECT_EQ(glider.box->GetPosition(), at) << c.what;
        // The floor's tile removed: it falls.
        glider.floor->DestroyFixture(glider.floor->GetFixtureList());
        glider.seconds(1.0f);
        EXPECT_GT(glider.box->GetPosition().y - at.y, 0.3f) << c.what;
    }
}

// A box gliding up to one resting apart (kept from sleeping with its island
// by a restless box beside it) begins to touch it: too slow to push, it
// leaves it asleep and rests against it, as it would against one it already
// touched; faster, it wakes it. Gliding away again, the touch ends and wakes
// it. A touch so begun that goes off while the box is still (as the touches
// of a pile pressed together flicker off at the skin) leaves it asleep: it
// rested before that touch; woken, a body asleep among others it overlaps is
// pushed out of them and wakes them in turn. A touch it had before it rested
// wakes it however it ends.
TEST(PhysicsStep, ATouchBegunByABodyTooSlowToPushLeavesABodyRestingApartAsleep)
{
    struct Case
    {
        const char* what;
        float speed;
        bool wakes;
        float start = 0.45f; // where the box begins (0.4: touching)
        bool endsStill = false;
        bool endWakes = true;
    };
    const Case cases[] = {
        {"half the push speed", 0.5f * b2_restingPushSpeed, false},
        {"twice the push speed", 2.0f * b2_restingPushSpeed, true},
        {"half the push speed, the touch going off while the box is still", 0.5f * b2_restingPushSpeed, false, 0.45f,
         true, false},
        {"touching before it rested, the touch going off while the box is still", 0.5f * b2_restingPushSpeed, false,
         0.4f, true, true},
    };
    for (const Case& c : cases) {
        b2World world(b2Vec2(0.0f, 9.81f));
        makeBox(world, b2_staticBody, b2Vec2(0.0f, 1.0f), 50.0f, 1.0f);
        b2Body* resting = makeBox(world, b2_dynamicBody, b2Vec2(0.0f, -0.2f), 0.2f, 0.2f);
        b2Body* restless = makeBox(world, b2_dynamicBody, b2Vec2(-0.4f, -0.2f), 0.2f, 0.2f);
        restless->SetSleepingAllowed(false);
        b2Body* glider = makeBox(world, b2_dynamicBody, b2Vec2(c.start, -0.2f), 0.2f, 0.2f);
        glider->SetSleepingAllowed(false);
        glider->GetFixtureList()->SetFriction(0.0f);
        auto run = [&](float velocity, int steps) {
            for (int i = 0; i < steps; ++i) {
                glider->SetLinearVelocity(b2Vec2(velocity, glider->GetLinearVelocity().y));
                world.Step(kStep, 4, 2);
            }
        };
        auto touching = [&] {
            const b2Body::ContactRef* refs = glider->GetContactRefs();
            return std::any_of(refs, refs + glider->GetContactRefCount(),
                               [&](const b2Body::ContactRef& ref) { return ref.other == resting && ref.touching; });
        };
        run(0.0f, int(1.5f * b2_timeToRestApart / kStep));
        ASSERT_FALSE(resting->IsAwake()) << c.what << ": resting apart";
        const b2Vec2 at = resting->GetPosition();
        bool woke = false;
        for (int i = 0; i < int(3.0f / kStep) && !woke; ++i) {
            run(-c.speed, 1);
            woke = resting->IsAwake();
        }
        EXPECT_EQ(woke, c.wakes) << c.what;
        if (c.wakes)
            continue;
        // It touches, and has not moved.
        EXPECT_TRUE(touching()) << c.what;
        EXPECT_EQ(resting->GetPosition(), at) << c.what;
        if (c.endsStill) {
            // The box taken a little away and held still: the touch ends.
            glider->SetTransform(glider->GetPosition() + b2Vec2(0.05f, 0.0f), glider->GetAngle());
            glider->SetLinearVelocity(b2Vec2(0.0f, 0.0f));
            glider->SetAngularVelocity(0.0f);
            for (int i = 0; i < int(1.0f / kStep); ++i)
                run(0.0f, 1);
            EXPECT_FALSE(touching()) << c.what;
            EXPECT_EQ(resting->IsAwake(), c.endWakes) << c.what << ": the touch ended";
            if (!c.endWakes)
                EXPECT_EQ(resting->GetPosition(), at) << c.what;
            continue;
        }
        for (int i = 0; i < int(1.0f / kStep) && !resting->IsAwake(); ++i)
            run(c.speed, 1);
        EXPECT_TRUE(resting->IsAwake()) << c.what << ": the touch ended";
    }
}

// A body resting apart that the end of a touch wakes (a touch it had before
// it rested: a neighbour moved a little away, or what it stands on moved out
// from under it) rests apart again after b2_timeToRestAgain if it has stayed
// within 1.5 pixels (b2_restAgainReach) of where it woke, rather than
// waiting to be still for b2_timeToRestApart again; one that falls, or is
// moved farther, stays awake.
TEST(PhysicsStep, ABodyATouchsEndWokeRestsApartAgainOnceItHasStayedWhereItWoke)
{
    enum class Change { NeighbourMovedAside, SupportMovedAway, NeighbourMovedAsideThenItIsMoved };
    struct Case
    {
        const char* what;
        Change change;
        bool restsAgain;
    };
    const Case cases[] = {
        {"the neighbour beside it moved a little aside", Change::NeighbourMovedAside, true},
        {"what it stands on moved out from under it", Change::SupportMovedAway, false},
        {"the neighbour moved aside, then a script moves it two pixels", Change::NeighbourMovedAsideThenItIsMoved,
         false},
    };
    const float pixel = b2_creepSpeedFactor * b2_linearSleepTolerance * b2_creepWindow;
    for (const Case& c : cases) {
        b2World world(b2Vec2(0.0f, 9.81f));
        makeBox(world, b2_staticBody, b2Vec2(0.0f, 1.0f), 50.0f, 1.0f);
        const bool onSupport = c.change == Change::SupportMovedAway;
        // Kept awake for good: the neighbour beside it (or the box it stands
        // on) and a restless box on the floor beside it (or beside the box
        // under it), so that its island never sleeps as a whole.
        b2Body* other = makeBox(world, b2_dynamicBody, onSupport ? b2Vec2(0.0f, -0.2f) : b2Vec2(0.4f, -0.2f), 0.2f, 0.2f);
        other->SetSleepingAllowed(false);
        b2Body* resting = makeBox(world, b2_dynamicBody, onSupport ? b2Vec2(0.0f, -0.6f) : b2Vec2(0.0f, -0.2f), 0.2f, 0.2f);
        b2Body* restless = makeBox(world, b2_dynamicBody, b2Vec2(-0.4f, -0.2f), 0.2f, 0.2f);
        restless->SetSleepingAllowed(false);
        auto steps = [&](float seconds) {
            for (int i = 0; i < int(seconds / kStep); ++i)
                world.Step(kStep, 4, 2);
        };
        auto awakeByFlags = [&] {
            int n = 0;
            for (const b2Body* b = world.GetBodyList(); b; b = b->GetNext())
                n += b->IsAwake();
            return n;
        };
        steps(1.5f * b2_timeToRestApart);
        ASSERT_FALSE(resting->IsAwake()) << c.what << ": resting apart";
        other->SetTransform(other->GetPosition() + b2Vec2(onSupport ? 5.0f : 0.05f, 0.0f), 0.0f);
        other->SetLinearVelocity(b2Vec2(0.0f, 0.0f));
        bool woke = false;
        for (int i = 0; i < 5 && !woke; ++i) {
            world.Step(kStep, 4, 2);
            woke = resting->IsAwake();
        }
        ASSERT_TRUE(woke) << c.what << ": the touch's end wakes it";
        const b2Vec2 wokeAt = resting->GetPosition();
        if (c.change == Change::NeighbourMovedAsideThenItIsMoved)
            resting->SetTransform(wokeAt + b2Vec2(2.0f * pixel, 0.0f), resting->GetAngle());
        steps(0.8f * b2_timeToRestAgain);
        EXPECT_TRUE(resting->IsAwake()) << c.what << ": not long enough yet";
        steps(0.4f * b2_timeToRestAgain);
        EXPECT_EQ(resting->IsAwake(), !c.restsAgain) << c.what;
        EXPECT_EQ(world.GetAwakeBodyCount(), awakeByFlags()) << c.what;
        const float moved = (resting->GetPosition() - wokeAt).Length();
        if (!c.restsAgain) {
            EXPECT_GT(moved, pixel) << c.what;
            if (onSupport)
                EXPECT_GT(resting->GetPosition().y - wokeAt.y, 0.3f) << c.what << ": it fell";
            continue;
        }
        EXPECT_LT(moved, pixel) << c.what;
        // It rests as before: it stays where it is, and the neighbour
        // coming back wakes it.
        const b2Vec2 at = resting->GetPosition();
        steps(1.0f);
        EXPECT_FALSE(resting->IsAwake()) << c.what;
        EXPECT_EQ(resting->GetPosition(), at) << c.what;
        bool pushed = false;
        for (int i = 0; i < int(1.0f / kStep) && !pushed; ++i) {
            other->SetLinearVelocity(b2Vec2(-3.0f * b2_restingPushSpeed, other->GetLinearVelocity().y));
            world.Step(kStep, 4, 2);
            pushed = resting->IsAwake();
        }
        EXPECT_TRUE(pushed) << c.what << ": pushed by the neighbour coming back";
    }
}

// A body resting apart that a body touching it wakes by its speed (faster
// than b2_restingPushSpeed) rests apart again after b2_timeToRestAgain when
// that body went by without moving it, and it has stayed, at every step,
// within b2_restAgainReach pixels of where it woke, as when the end of a touch
// woke it; one pushed away or moved farther, or woken by a body driven by a
// force, is judged as any body awake (still for b2_timeToRestApart).
TEST(PhysicsStep, ABodyAPushWokeRestsApartAgainOnceItHasStayedWhereItWoke)
{
    enum class Push { GlidesOverIt, ShovesIt, GlidesOverItDriven };
    struct Case
    {
        const char* what;
        Push push;
        bool restsAgain;
        float nudge = 0.0f; // pixels a script lifts it by once it woke
    };
    const Case cases[] = {
        {"a box glides over its top without friction", Push::GlidesOverIt, true},
        // (Lifted at once, it falls back within the step: a pixel and three
        // quarters lifts it a pixel and a third at the step's end.)
        {"a box glides over its top, then a script lifts it a pixel and three quarters", Push::GlidesOverIt, true,
         1.75f},
        {"a box glides over its top, then a script lifts it three pixels", Push::GlidesOverIt, false, 3.0f},
        {"a box shoves it along the floor", Push::ShovesIt, false},
        {"a box driven by a force glides over its top", Push::GlidesOverItDriven, false},
    };
    const float pixel = b2_creepSpeedFactor * b2_linearSleepTolerance * b2_creepWindow;
    for (const Case& c : cases) {
        b2World world(b2Vec2(0.0f, 9.81f));
        makeBox(world, b2_staticBody, b2Vec2(0.0f, 1.0f), 50.0f, 1.0f);
        const bool over = c.push != Push::ShovesIt;
        // A restless box under it (or beside it, when it is to be shoved), so
        // that its island never sleeps as a whole; and the box that pushes, on
        // its top (or beside it), touching it.
        b2Body* restless = makeBox(world, b2_dynamicBody, over ? b2Vec2(0.0f, -0.2f) : b2Vec2(-0.4f, -0.2f), 0.2f, 0.2f);
        restless->SetSleepingAllowed(false);
        b2Body* resting = makeBox(world, b2_dynamicBody, b2Vec2(0.0f, over ? -0.6f : -0.2f), 0.2f, 0.2f);
        b2Body* pusher = makeBox(world, b2_dynamicBody, over ? b2Vec2(0.0f, -1.0f) : b2Vec2(0.4f, -0.2f), 0.2f, 0.2f);
        for (int i = 0; i < int(1.5f * b2_timeToRestApart / kStep); ++i)
            world.Step(kStep, 4, 2);
        ASSERT_FALSE(resting->IsAwake()) << c.what << ": resting apart";
        if (over) {
            // It glides: without friction on what it touches now or later.
            pusher->GetFixtureList()->SetFriction(0.0f);
            for (b2ContactEdge* e = pusher->GetContactList(); e; e = e->next)
                e->contact->SetFriction(0.0f);
        }
        const b2Vec2 restedAt = resting->GetPosition();

        // The push lasts 0.4 s: over its top and off it, or shoving it.
        const float speed = (over ? 20.0f : -30.0f) * b2_restingPushSpeed;
        int step = 0;
        auto stepOnce = [&] {
            if (step++ < int(0.4f / kStep)) {
                pusher->SetLinearVelocity(b2Vec2(speed, pusher->GetLinearVelocity().y));
                if (c.push == Push::GlidesOverItDriven)
                    pusher->ApplyForceToCenter(b2Vec2(0.01f * pusher->GetMass(), 0.0f), true);
            }
            world.Step(kStep, 4, 2);
        };
        bool woke = false;
        for (int i = 0; i < 5 && !woke; ++i) {
            stepOnce();
            woke = resting->IsAwake();
        }
        // From its wake on: not yet the time to rest again. (Once the box has
        // gone by, a script may lift it: it falls back where it was.)
        for (int k = 0; k < int(0.8f * b2_timeToRestAgain / kStep); ++k) {
            if (c.nudge > 0.0f && k == int(0.5f / kStep))
                resting->SetTransform(resting->GetPosition() - b2Vec2(0.0f, c.nudge * pixel), resting->GetAngle());
            stepOnce();
        }
        ASSERT_TRUE(woke) << c.what << ": the push wakes it";
        EXPECT_TRUE(resting->IsAwake()) << c.what << ": not long enough yet";
        if (over)
            EXPECT_GT(pusher->GetPosition().x, 0.6f) << c.what << ": the box has gone by";
        for (int k = 0; k < int(0.4f * b2_timeToRestAgain / kStep); ++k)
            stepOnce();
        EXPECT_EQ(resting->IsAwake(), !c.restsAgain) << c.what;
        const float moved = (resting->GetPosition() - restedAt).Length();
        if (!c.restsAgain && !over) {
            EXPECT_GT(moved, pixel) << c.what << ": it was pushed";
            continue;
        }
        EXPECT_LT(moved, pixel) << c.what;
        if (!c.restsAgain)
            continue;
        // It rests as before: it stays where it is.
        const b2Vec2 at = resting->GetPosition();
        for (int k = 0; k < int(1.0f / kStep); ++k)
            world.Step(kStep, 4, 2);
        EXPECT_FALSE(resting->IsAwake()) << c.what;
        EXPECT_EQ(resting->GetPosition(), at) << c.what;
    }
}

// A body resting apart that a push or the end of a touch woke, and that then
// went farther than b2_restAgainReach (shoved along the floor, or dropped
// when what it stood on moved away), rests apart again once it has stayed
// within that reach of where it went for b2_timeToRestAgainMoved: sooner than
// a body must be still (b2_timeToRestApart), and never before that time has
// passed since it last moved on. It stays there, and a neighbour pushing it
// wakes it as before. One a script keeps moving on, no faster than creeping
// but farther than that reach in that time, does not rest so.
TEST(PhysicsStep, ABodyAPushOrATouchsEndMovedOnRestsApartAgainOnceItHasStayedWhereItWent)
{
    enum class Move { Shoved, SupportMovedAway, ShovedThenDragged };
    struct Case
    {
        const char* what;
        Move move;
        bool restsAgain;
    };
    const Case cases[] = {
        {"a box shoves it along the floor, and it stops", Move::Shoved, true},
        {"what it stands on is moved out from under it, and it lands", Move::SupportMovedAway, true},
        {"a box shoves it, then a script drags it back at 0.8 times the creep speed", Move::ShovedThenDragged, false},
    };
    const float pixel = b2_creepSpeedFactor * b2_linearSleepTolerance * b2_creepWindow;
    const float drag = 0.8f * b2_creepSpeedFactor * b2_linearSleepTolerance;
    ASSERT_GT(drag * b2_timeToRestAgainMoved, 1.5f * b2_restAgainReach * pixel);
    for (const Case& c : cases) {
        b2World world(b2Vec2(0.0f, 9.81f));
        makeBox(world, b2_staticBody, b2Vec2(0.0f, 1.0f), 50.0f, 1.0f);
        const bool onSupport = c.move == Move::SupportMovedAway;
        // A restless box beside it on the floor (beside the box under it), so
        // that its island never sleeps as a whole; the box under it is kept
        // awake too, or the box that shoves it is beside it, touching it.
        b2Body* restless = makeBox(world, b2_dynamicBody, b2Vec2(-0.4f, -0.2f), 0.2f, 0.2f);
        restless->SetSleepingAllowed(false);
        b2Body* resting = makeBox(world, b2_dynamicBody, b2Vec2(0.0f, onSupport ? -0.6f : -0.2f), 0.2f, 0.2f);
        b2Body* other = makeBox(world, b2_dynamicBody, onSupport ? b2Vec2(0.0f, -0.2f) : b2Vec2(0.4f, -0.2f), 0.2f, 0.2f);
        if (onSupport)
            other->SetSleepingAllowed(false);
        auto awakeByFlags = [&] {
            int n = 0;
            for (const b2Body* b = world.GetBodyList(); b; b = b->GetNext())
                n += b->IsAwake();
            return n;
        };
        for (int i = 0; i < int(1.5f * b2_timeToRestApart / kStep); ++i)
            world.Step(kStep, 4, 2);
        ASSERT_FALSE(resting->IsAwake()) << c.what << ": resting apart";
        const b2Vec2 restedAt = resting->GetPosition();

        // The push lasts 0.2 s; the support goes at once, a little aside (its
        // contact with the box stays, and the touch ends). The time is counted
        // from then.
        if (onSupport) {
            other->SetTransform(other->GetPosition() + b2Vec2(0.45f, 0.0f), 0.0f);
            other->SetLinearVelocity(b2Vec2(0.0f, 0.0f));
        } else {
            for (int i = 0; i < int(0.2f / kStep); ++i) {
                other->SetLinearVelocity(b2Vec2(-10.0f * b2_restingPushSpeed, other->GetLinearVelocity().y));
                world.Step(kStep, 4, 2);
            }
            // To be dragged back, away from the restless box, gliding (without
            // friction on what it touches now or later): the box that shoved
            // it is taken away.
            if (c.move == Move::ShovedThenDragged) {
                other->SetTransform(other->GetPosition() + b2Vec2(5.0f, 0.0f), 0.0f);
                resting->GetFixtureList()->SetFriction(0.0f);
                for (b2ContactEdge* e = resting->GetContactList(); e; e = e->next)
                    e->contact->SetFriction(0.0f);
            }
        }
        float asleepAfter = -1.0f;
        float t = 0.0f;
        bool woke = resting->IsAwake();
        const float watch = c.restsAgain ? 0.9f * b2_timeToRestApart : 0.9f * b2_timeToRestCreeping;
        for (; t < watch; t += kStep) {
            if (c.move == Move::ShovedThenDragged && resting->IsAwake())
                resting->SetLinearVelocity(b2Vec2(drag, resting->GetLinearVelocity().y));
            world.Step(kStep, 4, 2);
            woke = woke || resting->IsAwake();
            if (woke && !resting->IsAwake()) {
                asleepAfter = t + kStep;
                break;
            }
        }
        ASSERT_TRUE(woke) << c.what << ": woken";
        const float moved = (resting->GetPosition() - restedAt).Length();
        EXPECT_GT(moved, b2_restAgainReach * pixel) << c.what << ": it moved on";
        EXPECT_EQ(world.GetAwakeBodyCount(), awakeByFlags()) << c.what;
        if (!c.restsAgain) {
            EXPECT_LT(asleepAfter, 0.0f) << c.what << ": it kept moving, awake for " << watch << " s";
            EXPECT_GT(resting->GetPosition().x - restedAt.x, 0.5f * drag * watch) << c.what << ": dragged back";
            continue;
        }
        ASSERT_GT(asleepAfter, 0.0f) << c.what << ": resting again within " << watch << " s";
        EXPECT_GE(asleepAfter, b2_timeToRestAgainMoved - 0.5f * kStep) << c.what;
        // It rests as before: it stays where it is, and the restless box
        // pushing it wakes it.
        const b2Vec2 at = resting->GetPosition();
        for (int i = 0; i < int(1.0f / kStep); ++i)
            world.Step(kStep, 4, 2);
        EXPECT_FALSE(resting->IsAwake()) << c.what;
        EXPECT_EQ(resting->GetPosition(), at) << c.what;
        bool pushed = false;
        for (int i = 0; i < int(1.0f / kStep) && !pushed; ++i) {
            restless->SetLinearVelocity(b2Vec2(3.0f * b2_restingPushSpeed, restless->GetLinearVelocity().y));
            world.Step(kStep, 4, 2);
            pushed = resting->IsAwake();
        }
        EXPECT_TRUE(pushed) << c.what << ": pushed by the restless box";
    }
}

// A body whose speed jitters from step to step (as the bodies of a deep heap
// do, pushed up and down by their contacts) only creeps when at no step of a
// window of b2_creepWindow it is farther from where the window began than
// creeping would have taken it: it sleeps apart after b2_timeToRestCreeping
// of such windows, though its speed crosses the creep speed (or even
// b2_restingPushSpeed) at every step. One that drifts faster than the creep
// speed, or swings farther than that to and fro, never sleeps. With the
// island rule alone none does.
TEST(PhysicsStep, ABodyWhoseSpeedOnlyJittersSleepsApartAndOneThatDriftsOrSwingsNever)
{
    const float tolerance = b2_linearSleepTolerance;
    const float creep = b2_creepSpeedFactor * tolerance;
    struct Case
    {
        const char* what;
        float jitter; // added and taken in turn, every `steps` steps
        float drift;
        bool sleeps;
        int steps = 1;
    };
    const Case cases[] = {
        {"jittering at twice the creep speed, going nowhere", 2.0f * creep, 0.0f, true},
        {"jittering just under the push speed, drifting at the tolerance", 0.9f * b2_restingPushSpeed - tolerance,
         tolerance, true},
        {"jittering at twice the push speed, going nowhere", 2.0f * b2_restingPushSpeed, 0.0f, true},
        {"jittering at twice the creep speed, drifting just over it", 2.0f * creep, 1.2f * creep, false},
        {"swinging to and fro at the push speed, half a second each way", b2_restingPushSpeed, 0.0f, false,
         int(0.5f / kStep)},
    };
    for (const Case& c : cases) {
        for (const bool restingApart : {false, true}) {
            Glider glider(restingApart, 0.0f, false);
            int step = 0;
            auto run = [&](float s) {
                for (int i = 0; i < int(s / kStep); ++i, ++step) {
                    if (glider.box->IsAwake())
                        glider.box->SetLinearVelocity(
                            b2Vec2(c.drift + ((step / c.steps) % 2 ? c.jitter : -c.jitter), 0.0f));
                    glider.world.Step(kStep, 4, 2);
                }
            };
            run(0.9f * b2_timeToRestCreeping);
            ASSERT_TRUE(glider.box->IsAwake()) << c.what << ": not long enough yet";
            run(0.3f * b2_timeToRestCreeping + 2.0f * b2_creepWindow);
            EXPECT_EQ(glider.box->IsAwake(), !(restingApart && c.sleeps)) << c.what << (restingApart ? "" : ", island rule");
            if (!restingApart || !c.sleeps)
                continue;
            const b2Vec2 at = glider.box->GetPosition();
            run(1.0f);
            EXPECT_EQ(glider.box->GetPosition(), at) << c.what;
            glider.floor->DestroyFixture(glider.floor->GetFixtureList());
            run(1.0f);
            EXPECT_GT(glider.box->GetPosition().y - at.y, 0.3f) << c.what;
        }
    }
}

// A walker (a force drives it, as a character's does) crossing a pile of
// three rows resting apart (a body at its end never sleeps) wakes the boxes
// near it only, and they all sleep again once it has gone; the pile stays
// where it was, but for the boxes it walked on.
TEST(PhysicsStep, AWalkerOverAPileRestingApartWakesOnlyWhatIsNearItAndItSleepsAgain)
{
    b2World world(b2Vec2(0.0f, 9.81f));
    makeBox(world, b2_staticBody, b2Vec2(0.0f, 1.0f), 60.0f, 1.0f);
    std::vector<b2Body*> pile;
    for (int row = 0; row < 3; ++row)
        for (int i = 0; i < 40; ++i)
            pile.push_back(makeBox(world, b2_dynamicBody, b2Vec2(-8.0f + 0.41f * float(i), -0.2f - 0.4f * float(row)), 0.2f, 0.2f));
    b2Body* restless = makeBox(world, b2_dynamicBody, b2Vec2(-8.42f, -0.2f), 0.2f, 0.2f);
    restless->SetSleepingAllowed(false);
    for (int i = 0; i < int(1.5f * b2_timeToRestApart / kStep); ++i)
        world.Step(kStep, 4, 2);
    int awake = 0;
    for (const b2Body* b : pile)
        awake += b->IsAwake();
    ASSERT_EQ(awake, 0);
    std::vector<b2Vec2> before;
    for (const b2Body* b : pile)
        before.push_back(b->GetPosition());

    b2BodyDef def;
    def.type = b2_dynamicBody;
    def.fixedRotation = true;
    def.allowSleep = false;
    def.position.Set(-7.0f, -1.6f);
    b2Body* walker = world.CreateBody(&def);
    b2CircleShape round;
    round.m_radius = 0.3f;
    walker->CreateFixture(&round, 1.0f)->SetFriction(0.0f);
    // How far from the walker each box was when it woke.
    std::vector<bool> wasAwake(pile.size(), false);
    int woken = 0;
    float farthest = 0.0f;
    for (int i = 0; i < 600 && walker->GetPosition().x < 12.0f; ++i) {
        const float speed = walker->GetLinearVelocity().x;
        walker->ApplyForceToCenter(b2Vec2(walker->GetMass() * 4.0f * (1.5f - speed), 0.0f), true);
        world.Step(kStep, 4, 2);
        for (size_t k = 0; k < pile.size(); ++k) {
            if (pile[k]->IsAwake() && !wasAwake[k]) {
                ++woken;
                farthest = std::max(farthest, std::fabs(pile[k]->GetPosition().x - walker->GetPosition().x));
            }
            wasAwake[k] = pile[k]->IsAwake();
        }
    }
    ASSERT_GT(walker->GetPosition().x, 12.0f) << "the walker got across";
    EXPECT_GT(woken, 0);
    EXPECT_LT(woken, int(pile.size()) / 2);
    EXPECT_LT(farthest, 1.5f);

    // Gone, everything it woke sleeps again (within the time a body that
    // creeps takes), and the boxes under its path moved a little at most.
    walker->SetLinearVelocity(b2Vec2(0.0f, 0.0f));
    for (int i = 0; i < int(1.5f * b2_timeToRestCreeping / kStep); ++i)
        world.Step(kStep, 4, 2);
    awake = 0;
    float moved = 0.0f;
    for (size_t k = 0; k < pile.size(); ++k) {
        awake += pile[k]->IsAwake();
        moved = std::max(moved, (pile[k]->GetPosition() - before[k]).Length());
    }
    EXPECT_EQ(awake, 0);
    EXPECT_LT(moved, 0.2f);
}

TEST(PhysicsStep, AFilterChangeOnSleepingBodiesEndsTheirContactOnTheNextStep)
{
    RestingRow row(0);
    row.boxes.push_back(makeBox(row.world, b2_dynamicBody, b2Vec2(0.0f, -0.2f), 0.2f, 0.2f));
    row.boxes.push_back(makeBox(row.world, b2_dynamicBody, b2Vec2(0.4f, -0.2f), 0.2f, 0.2f));
    ASSERT_TRUE(row.settle());
    int between = 0;
    for (b2Contact* c = row.world.GetContactList(); c; c = c->GetNext())
        between += c->GetFixtureA()->GetBody() != row.floor && c->GetFixtureB()->GetBody() != row.floor;
    ASSERT_EQ(between, 1);
    const int contacts = row.world.GetContactCount();
    b2Filter apart;
    apart.groupIndex = -1;
    row.boxes[0]->GetFixtureList()->SetFilterData(apart);
    row.boxes[1]->GetFixtureList()->SetFilterData(apart);
    row.world.Step(kStep, 4, 2);
    EXPECT_EQ(row.world.GetContactCount(), contacts - 1);
}

// The same change made while the boxes are awake, then both put to sleep
// before the next step (which then updates neither's contacts): the contact
// still goes at that step, though no contact of theirs had anything to do
// as they left the awake bodies before the change.
TEST(PhysicsStep, AFilterChangeOnAwakeBodiesPutToSleepBeforeTheNextStepEndsTheirContact)
{
    RestingRow row(0);
    row.boxes.push_back(makeBox(row.world, b2_dynamicBody, b2Vec2(0.0f, -0.2f), 0.2f, 0.2f));
    row.boxes.push_back(makeBox(row.world, b2_dynamicBody, b2Vec2(0.4f, -0.2f), 0.2f, 0.2f));
    ASSERT_TRUE(row.settle());
    const int contacts = row.world.GetContactCount();
    // Asleep and awake again: each leaves the awake bodies with nothing to do.
    for (b2Body* box : row.boxes)
        box->SetAwake(false);
    for (b2Body* box : row.boxes)
        box->SetAwake(true);
    b2Filter apart;
    apart.groupIndex = -1;
    row.boxes[0]->GetFixtureList()->SetFilterData(apart);
    row.boxes[1]->GetFixtureList()->SetFilterData(apart);
    for (b2Body* box : row.boxes)
        box->SetAwake(false);
    ASSERT_FALSE(row.boxes[0]->IsAwake());
    ASSERT_FALSE(row.boxes[1]->IsAwake());
    row.world.Step(kStep, 4, 2);
    EXPECT_EQ(row.world.GetContactCount(), contacts - 1);
    EXPECT_TRUE(row.world.ContactArraysMatchLists());
}

// Two boxes floating a little apart, their broad-phase boxes overlapping:
// their contact stays, never touches, and its update has nothing to do
// step after step, so it is passed over without reading it. A change made
// to it between steps still counts as it would in a contact updated every
// step: disabled, it is enabled again by its next update; flagged for
// filtering with a filter that parts its fixtures, it goes at the next step.
TEST(PhysicsStep, AContactWhoseBoxesStayApartStillTakesAChangeMadeToItBetweenSteps)
{
    enum class Change { Disable, Refilter, Sensor };
    for (const Change change : {Change::Disable, Change::Refilter, Change::Sensor}) {
        b2World world(b2Vec2(0.0f, 0.0f));
        b2Body* a = makeBox(world, b2_dynamicBody, b2Vec2(0.0f, 0.0f), 0.2f, 0.2f);
        b2Body* b = makeBox(world, b2_dynamicBody, b2Vec2(0.45f, 0.0f), 0.2f, 0.2f);
        a->SetSleepingAllowed(false);
        b->SetSleepingAllowed(false);
        for (int step = 0; step < 5; ++step) {
            world.Step(kStep, 8, 3);
            ASSERT_TRUE(world.ContactArraysMatchLists()) << "step " << step;
        }
        ASSERT_EQ(world.GetContactCount(), 1);
        b2Contact* contact = world.GetContactList();
        ASSERT_FALSE(contact->IsTouching());
        switch (change) {
        case Change::Disable:
            contact->SetEnabled(false);
            break;
        case Change::Refilter: {
            b2Filter parted;
            parted.groupIndex = -1;
            a->GetFixtureList()->SetFilterData(parted);
            b->GetFixtureList()->SetFilterData(parted);
            break;
        }
        case Change::Sensor:
            a->GetFixtureList()->SetSensor(true);
            break;
        }
        ASSERT_TRUE(world.ContactArraysMatchLists());
        world.Step(kStep, 8, 3);
        ASSERT_TRUE(world.ContactArraysMatchLists());
        if (change == Change::Refilter) {
            EXPECT_EQ(world.GetContactCount(), 0);
            continue;
        }
        ASSERT_EQ(world.GetContactCount(), 1);
        EXPECT_TRUE(world.GetContactList()->IsEnabled());
        EXPECT_FALSE(world.GetContactList()->IsTouching());
        // Brought together, the contact touches (a sensor's without points).
        b->SetTransform(b2Vec2(0.39f, 0.0f), 0.0f);
        world.Step(kStep, 8, 3);
        ASSERT_TRUE(world.ContactArraysMatchLists());
        EXPECT_TRUE(world.GetContactList()->IsTouching());
        EXPECT_EQ(world.GetContactList()->GetManifold()->pointCount, change == Change::Sensor ? 0 : 2);
    }
}

// Fast small bullets fired at a thin wall (a body moves at most 2 m a step):
// each one is a time-of-impact event.
struct BulletsAtAWall
{
    b2World world{b2Vec2(0.0f, 0.0f)};
    explicit BulletsAtAWall(int count)
    {
        makeBox(world, b2_staticBody, b2Vec2(0.0f, 0.0f), 0.05f, 20.0f);
        for (int i = 0; i < count; ++i) {
            b2Body* bullet = makeBox(world, b2_dynamicBody, b2Vec2(-1.5f, -15.0f + float(i) * 1.0f), 0.05f, 0.05f);
            bullet->SetBullet(true);
            bullet->SetLinearVelocity(b2Vec2(300.0f, 0.0f));
        }
    }
    // Bullets that went through the wall.
    int through() const
    {
        int n = 0;
        for (const b2Body* b = world.GetBodyList(); b; b = b->GetNext())
            n += b->GetType() == b2_dynamicBody && b->GetPosition().x > 0.0f;
        return n;
    }
};

TEST(PhysicsStep, TheTimeOfImpactPassStopsAtTheWorldsLimit)
{
    BulletsAtAWall unlimited(20);
    EXPECT_EQ(unlimited.world.GetTOIEventLimit(), 0);
    unlimited.world.Step(kStep, 4, 2);
    EXPECT_GE(unlimited.world.GetTOIEventCount(), 20);
    EXPECT_EQ(unlimited.world.GetTOILimitHits(), 0);
    EXPECT_EQ(unlimited.through(), 0);

    BulletsAtAWall limited(20);
    limited.world.SetTOIEventLimit(5);
    limited.world.Step(kStep, 4, 2);
    EXPECT_EQ(limited.world.GetTOIEventCount(), 5);
    EXPECT_EQ(limited.world.GetTOILimitHits(), 1);
    // The bullets the pass did not reach moved the whole step: through.
    EXPECT_GT(limited.through(), 0);
    // The next steps go on, each bounded.
    for (int i = 0; i < 5; ++i) {
        limited.world.Step(kStep, 4, 2);
        EXPECT_LE(limited.world.GetTOIEventCount(), 5);
    }

    limited.world.SetTOIEventLimit(-3); // no limit
    EXPECT_EQ(limited.world.GetTOIEventLimit(), 0);
}

// One shape of the table below: what it is, and how it is turned.
struct ShapeCase
{
    enum Kind { Circle, Box, Triangle, Edge, Chain } kind;
    float angle;
};

void addShape(b2Body* body, const ShapeCase& shape, bool sensor)
{
    b2CircleShape circle;
    circle.m_radius = 0.3f;
    b2PolygonShape box;
    box.SetAsBox(0.3f, 0.3f);
    b2PolygonShape triangle;
    const b2Vec2 corners[3] = {b2Vec2(-0.4f, 0.3f), b2Vec2(0.5f, 0.2f), b2Vec2(0.0f, -0.35f)};
    triangle.Set(corners, 3);
    b2EdgeShape edge;
    edge.SetTwoSided(b2Vec2(-0.5f, 0.1f), b2Vec2(0.5f, -0.1f));
    b2ChainShape chain;
    const b2Vec2 links[4] = {b2Vec2(-0.6f, 0.0f), b2Vec2(-0.2f, -0.3f), b2Vec2(0.2f, -0.3f), b2Vec2(0.6f, 0.0f)};
    chain.CreateChain(links, 4, b2Vec2(-1.0f, 0.2f), b2Vec2(1.0f, 0.2f));
    const b2Shape* shapes[] = {&circle, &box, &triangle, &edge, &chain};
    b2FixtureDef fixture;
    fixture.shape = shapes[shape.kind];
    fixture.density = 1.0f;
    fixture.isSensor = sensor;
    body->CreateFixture(&fixture);
}

} // namespace

// A contact whose fixtures' boxes are apart is updated without the collide
// function (its manifold is empty). For every pair of shape kinds, turned
// and met from several sides, and moved apart in steps far finer than the
// shapes' skin across where they stop touching, the contact touches and has
// the points exactly when the library's collide function (or, with a
// sensor, its overlap test) gives them. The table reaches pairs that touch
// while their boxes are apart (two polygons meeting corner to corner).
TEST(PhysicsStep, AContactWhoseBoxesAreApartTouchesExactlyWhenItsShapesDo)
{
    const ShapeCase circle{ShapeCase::Circle, 0.0f}, box{ShapeCase::Box, 0.0f}, diamond{ShapeCase::Box, b2_pi / 4.0f},
        tilted{ShapeCase::Box, 0.5f}, triangle{ShapeCase::Triangle, 1.1f}, edge{ShapeCase::Edge, 0.3f},
        chain{ShapeCase::Chain, 0.0f};
    struct Pair
    {
        ShapeCase a, b;
        bool sensor;
    };
    const Pair pairs[] = {
        {circle, circle, false},  {box, circle, false},     {diamond, circle, false}, {triangle, circle, false},
        {edge, circle, false},    {chain, circle, false},   {box, box, false},        {diamond, diamond, false},
        {diamond, box, false},    {tilted, diamond, false}, {triangle, tilted, false}, {triangle, triangle, false},
        {edge, diamond, false},   {chain, box, false},      {chain, diamond, false},  {diamond, diamond, true},
        {triangle, circle, true}, {edge, box, true},        {chain, circle, true},
    };
    const float directions[] = {0.0f, 0.35f, b2_pi / 4.0f, 1.2f, b2_pi / 2.0f, 2.3f, b2_pi, 4.0f};

    int met = 0, checked = 0, touchingWithBoxesApart = 0, apartAndNot = 0;
    for (const Pair& pair : pairs) {
        for (float direction : directions) {
            b2World world(b2Vec2(0.0f, 0.0f));
            const b2Vec2 toward(std::cos(direction), std::sin(direction));
            // Each placement in a place of its own, 3 m from the next, near
            // the origin (the rule's margin for rounding grows with the
            // coordinates).
            struct Placed
            {
                b2Body* a;
                b2Body* b;
            };
            std::vector<Placed> placed;
            // B comes from far (apart) towards A until they are well into
            // each other: the first touch is found, then the placements go
            // on from just before it in steps of 0.2 mm.
            auto touchesAt = [&](float distance) {
                b2World probe(b2Vec2(0.0f, 0.0f));
                b2BodyDef def;
                def.angle = pair.a.angle;
                b2Body* a = probe.CreateBody(&def);
                addShape(a, pair.a, false);
                def.type = b2_dynamicBody;
                def.position = distance * toward;
                def.angle = pair.b.angle;
                b2Body* b = probe.CreateBody(&def);
                addShape(b, pair.b, false);
                probe.Step(0.0f, 4, 2);
                for (b2Contact* c = probe.GetContactList(); c; c = c->GetNext())
                    if (c->IsTouching())
                        return true;
                return false;
            };
            float far = 1.5f;
            while (far > 0.0f && !touchesAt(far))
                far -= 0.01f;
            if (far <= 0.0f) {
                // Only a chain (one-sided) may be met from behind.
                EXPECT_EQ(pair.a.kind, ShapeCase::Chain) << "shapes " << pair.a.kind << " and " << pair.b.kind
                                                         << " never meet from " << direction;
                continue;
            }
            ++met;
            const float from = far + 0.03f;
            for (int i = 0; i < 300; ++i) {
                const b2Vec2 origin(3.0f * float(i % 20 - 10), 3.0f * float(i / 20 - 7));
                b2BodyDef def;
                def.position = origin;
                def.angle = pair.a.angle;
                b2Body* a = world.CreateBody(&def);
                addShape(a, pair.a, false);
                def.type = b2_dynamicBody;
                def.position = origin + (from - 0.0002f * float(i)) * toward;
                def.angle = pair.b.angle;
                b2Body* b = world.CreateBody(&def);
                addShape(b, pair.b, pair.sensor);
                placed.push_back({a, b});
            }
            world.Step(0.0f, 4, 2);

            int contacts = 0;
            for (b2Contact* c = world.GetContactList(); c; c = c->GetNext()) {
                ++contacts;
                b2Fixture* fA = c->GetFixtureA();
                b2Fixture* fB = c->GetFixtureB();
                const b2Transform& xfA = fA->GetBody()->GetTransform();
                const b2Transform& xfB = fB->GetBody()->GetTransform();
                b2Manifold manifold;
                manifold.pointCount = 0;
                c->Evaluate(&manifold, xfA, xfB);
                const bool expected = pair.sensor ? b2TestOverlap(fA->GetShape(), c->GetChildIndexA(), fB->GetShape(),
                                                                  c->GetChildIndexB(), xfA, xfB)
                                                  : manifold.pointCount > 0;
                const b2AABB& boxA = fA->GetAABB(c->GetChildIndexA());
                const b2AABB& boxB = fB->GetAABB(c->GetChildIndexB());
                const bool boxesApart = !b2TestOverlap(boxA, boxB);
                ASSERT_EQ(c->IsTouching(), expected)
                    << "shapes " << pair.a.kind << " and " << pair.b.kind << (pair.sensor ? " (sensor)" : "")
                    << " met at " << direction << ", B at " << fB->GetBody()->GetPosition().x << ", "
                    << fB->GetBody()->GetPosition().y << (boxesApart ? ", boxes apart" : "");
                ASSERT_EQ(c->GetManifold()->pointCount, pair.sensor ? 0 : manifold.pointCount);
                for (int p = 0; p < c->GetManifold()->pointCount; ++p)
                    ASSERT_EQ(c->GetManifold()->points[p].id.key, manifold.points[p].id.key);
                ++checked;
                touchingWithBoxesApart += expected && boxesApart ? 1 : 0;
                apartAndNot += !expected && boxesApart ? 1 : 0;
            }
            // Every placement has its contact (chains: one a link in reach).
            EXPECT_GE(contacts, 300);
        }
    }
    EXPECT_GT(touchingWithBoxesApart, 0);
    EXPECT_GT(apartAndNot, 1000);
    EXPECT_GE(met, 120);
    EXPECT_GE(checked, met * 300);
}

// A static body given a speed in its definition moves with each island it
// is in (the library integrates it as any other) while its fixtures' boxes
// stay where they were: its contacts are updated by the collide function,
// and one it ploughs into touches when the shapes do.
TEST(PhysicsStep, AStaticBodyGivenASpeedTouchesWhatItMovesIntoThoughItsBoxesStayBehind)
{
    b2World world(b2Vec2(0.0f, 0.0f));
    // (Without the time-of-impact pass, which updates contacts too, each
    // contact is updated once a step, at the start, from the transforms the
    // step begins with.)
    world.SetContinuousPhysics(false);
    b2BodyDef def;
    def.type = b2_staticBody;
    def.linearVelocity.Set(1.5f, 0.0f);
    b2Body* mover = world.CreateBody(&def);
    b2PolygonShape box;
    box.SetAsBox(0.3f, 0.3f);
    mover->CreateFixture(&box, 0.0f);
    // One body touching it keeps it in an island; the other waits ahead.
    b2Body* rider = makeBox(world, b2_dynamicBody, b2Vec2(-0.59f, 0.0f), 0.3f, 0.3f);
    b2Body* ahead = makeBox(world, b2_dynamicBody, b2Vec2(0.75f, 0.0f), 0.3f, 0.3f);
    b2CircleShape round;
    round.m_radius = 0.3f;
    b2BodyDef aheadDef;
    aheadDef.type = b2_dynamicBody;
    aheadDef.position.Set(0.0f, 0.75f);
    b2Body* roundAhead = world.CreateBody(&aheadDef);
    roundAhead->CreateFixture(&round, 1.0f);
    for (b2Body* b : {rider, ahead, roundAhead})
        b->SetSleepingAllowed(false);

    int touchedAhead = 0;
    for (int step = 0; step < 40; ++step) {
        std::vector<std::pair<b2Body*, b2Transform>> before;
        for (b2Body* b = world.GetBodyList(); b; b = b->GetNext())
            before.emplace_back(b, b->GetTransform());
        auto transformOf = [&](const b2Body* b) {
            for (const auto& entry : before)
                if (entry.first == b)
                    return entry.second;
            return b2Transform();
        };
        // The rider presses on it from behind.
        rider->SetLinearVelocity(b2Vec2(1.6f, 0.0f));
        world.Step(kStep, 4, 2);
        for (b2Contact* c = world.GetContactList(); c; c = c->GetNext()) {
            b2Manifold manifold;
            manifold.pointCount = 0;
            c->Evaluate(&manifold, transformOf(c->GetFixtureA()->GetBody()), transformOf(c->GetFixtureB()->GetBody()));
            ASSERT_EQ(c->IsTouching(), manifold.pointCount > 0) << "step " << step;
            const bool withMover = c->GetFixtureA()->GetBody() == mover || c->GetFixtureB()->GetBody() == mover;
            const bool withRider = c->GetFixtureA()->GetBody() == rider || c->GetFixtureB()->GetBody() == rider;
            touchedAhead += withMover && !withRider && c->IsTouching() ? 1 : 0;
        }
    }
    // It moved, and reached what waited ahead.
    EXPECT_GT(mover->GetPosition().x, 0.3f);
    EXPECT_GT(touchedAhead, 0);
}

// The world finds a reported pair's contact by its fixtures and children:
// a pile falling onto the floor never gets two contacts for one pair, and a
// pair whose contact went (a body disabled, a fixture destroyed, a type
// changed, a body destroyed) gets a new one when its fixtures meet again.
TEST(PhysicsStep, EveryPairHasOneContactAndAGoneContactComesBack)
{
    RestingRow row(30);
    std::vector<b2Body*> pile;
    for (int i = 0; i < 60; ++i)
        pile.push_back(makeBox(row.world, b2_dynamicBody, b2Vec2(-3.0f + float(i % 10) * 0.35f, -3.0f - float(i / 10) * 0.35f),
                               0.2f, 0.2f));
    auto contactOf = [&](const b2Body* a, const b2Body* b) -> const b2Contact* {
        for (const b2ContactEdge* e = a->GetContactList(); e; e = e->next)
            if (e->other == b)
                return e->contact;
        return nullptr;
    };
    auto checkUnique = [&](int step) {
        std::vector<std::pair<const void*, const void*>> pairs;
        for (const b2Contact* c = row.world.GetContactList(); c; c = c->GetNext()) {
            const void* a = c->GetFixtureA();
            const void* b = c->GetFixtureB();
            pairs.emplace_back(std::min(a, b), std::max(a, b));
        }
        std::sort(pairs.begin(), pairs.end());
        ASSERT_EQ(std::adjacent_find(pairs.begin(), pairs.end()), pairs.end()) << "step " << step;
        ASSERT_EQ(int(pairs.size()), row.world.GetContactCount()) << "step " << step;
    };
    for (int step = 0; step < 90; ++step) {
        row.world.Step(kStep, 8, 3);
        checkUnique(step);
    }
    b2Body* resting = row.boxes[0];
    ASSERT_NE(contactOf(resting, row.floor), nullptr);
    // Disabled and enabled again: its contacts went and come back.
    resting->SetEnabled(false);
    EXPECT_EQ(contactOf(resting, row.floor), nullptr);
    resting->SetEnabled(true);
    row.world.Step(kStep, 8, 3);
    EXPECT_NE(contactOf(resting, row.floor), nullptr);
    // Its fixture destroyed and made again.
    resting->DestroyFixture(resting->GetFixtureList());
    EXPECT_EQ(contactOf(resting, row.floor), nullptr);
    b2PolygonShape box;
    box.SetAsBox(0.2f, 0.2f);
    resting->CreateFixture(&box, 1.0f);
    row.world.Step(kStep, 8, 3);
    EXPECT_NE(contactOf(resting, row.floor), nullptr);
    // Kinematic and dynamic again.
    resting->SetType(b2_kinematicBody);
    resting->SetType(b2_dynamicBody);
    row.world.Step(kStep, 8, 3);
    EXPECT_NE(contactOf(resting, row.floor), nullptr);
    // Half the pile destroyed, and a box made where one of them was.
    for (size_t i = 0; i < pile.size(); i += 2)
        row.world.DestroyBody(pile[i]);
    b2Body* fresh = makeBox(row.world, b2_dynamicBody, row.boxes[1]->GetPosition(), 0.2f, 0.2f);
    for (int step = 0; step < 60; ++step) {
        row.world.Step(kStep, 8, 3);
        checkUnique(100 + step);
    }
    EXPECT_NE(contactOf(fresh, row.floor), nullptr);
    // The boxes stand on the floor: none fell through it.
    for (const b2Body* b = row.world.GetBodyList(); b; b = b->GetNext())
        if (b != row.floor)
            EXPECT_LT(b->GetPosition().y, 0.0f);
}

namespace {

// Whether the time-of-impact pass looks at a contact: one of its bodies is a
// bullet or not dynamic.
bool canHaveTimeOfImpact(const b2Contact* c)
{
    for (const b2Body* b : {c->GetFixtureA()->GetBody(), c->GetFixtureB()->GetBody()})
        if (b->IsBullet() || b->GetType() != b2_dynamicBody)
            return true;
    return false;
}

// The world's list of such contacts, and the world's contact list filtered
// by them: the same contacts in the same order.
void expectTimeOfImpactListIsTheFilter(const b2World& world, int step)
{
    std::vector<const b2Contact*> listed;
    for (const b2Contact* c = world.GetContactManager().m_toiContactList; c; c = c->GetNextTOIContact())
        listed.push_back(c);
    std::vector<const b2Contact*> filtered;
    for (const b2Contact* c = world.GetContactList(); c; c = c->GetNext())
        if (canHaveTimeOfImpact(c))
            filtered.push_back(c);
    ASSERT_EQ(listed, filtered) << "step " << step;
    ASSERT_EQ(world.GetContactManager().m_toiContactCount, int(listed.size())) << "step " << step;
}

// Every body of one world where the other has it, to the bit, in the lists'
// order (and alike bullets, when asked).
void expectBodiesAlike(const b2World& one, const b2World& other, int step, bool bullets)
{
    const b2Body* a = one.GetBodyList();
    const b2Body* b = other.GetBodyList();
    for (; a && b; a = a->GetNext(), b = b->GetNext()) {
        ASSERT_EQ(a->GetPosition().x, b->GetPosition().x) << "step " << step;
        ASSERT_EQ(a->GetPosition().y, b->GetPosition().y) << "step " << step;
        ASSERT_EQ(a->GetAngle(), b->GetAngle()) << "step " << step;
        if (bullets)
            ASSERT_EQ(a->IsBullet(), b->IsBullet()) << "step " << step;
    }
    ASSERT_EQ(a, nullptr);
    ASSERT_EQ(b, nullptr);
}

// Makes a body a bullet, or not, when it starts touching the floor: during
// the step, from the time-of-impact pass's own contact updates too.
struct BulletOnTouch : b2ContactListener
{
    const b2Body* floor = nullptr;
    int calls = 0;
    void BeginContact(b2Contact* contact) override
    {
        b2Body* a = contact->GetFixtureA()->GetBody();
        b2Body* b = contact->GetFixtureB()->GetBody();
        b2Body* other = a == floor ? b : b == floor ? a : nullptr;
        if (other == nullptr || other->GetType() != b2_dynamicBody)
            return;
        ++calls;
        other->SetBullet(!other->IsBullet());
        // Its neighbours too: a contact between two dynamic bodies joins
        // and leaves while the pass runs.
        for (b2ContactEdge* e = other->GetContactList(); e; e = e->next)
            if (e->other != floor && e->other->GetType() == b2_dynamicBody)
                e->other->SetBullet(calls % 2 == 0);
    }
};

// A sleeping row on a floor, a wall, a kinematic paddle, a falling pile and
// fast bullets; each step some bodies change: bullets toggled, types changed,
// bodies and fixtures destroyed.
struct ChangingScene
{
    b2World world{b2Vec2(0.0f, 9.81f)};
    BulletOnTouch listener;
    b2Body* floor = nullptr;
    b2Body* paddle = nullptr;
    std::vector<b2Body*> row;
    std::vector<b2Body*> pile;
    int toiEvents = 0;

    // crowd: that many more boxes, made asleep in rows far away, so that
    // most bodies sleep and the pass gathers the awake bodies' contacts.
    explicit ChangingScene(bool fullWalk, int crowd = 0)
    {
        for (int i = 0; i < crowd; ++i)
            makeBox(world, b2_dynamicBody, b2Vec2(100.0f + float(i % 50) * 0.6f, -0.2f - float(i / 50) * 0.6f), 0.2f, 0.2f,
                    false);
        world.SetTOIFullWalk(fullWalk);
        world.SetContactListener(&listener);
        floor = makeBox(world, b2_staticBody, b2Vec2(0.0f, 1.0f), 50.0f, 1.0f);
        listener.floor = floor;
        makeBox(world, b2_staticBody, b2Vec2(12.0f, -5.0f), 0.05f, 5.0f);
        for (int i = 0; i < 40; ++i)
            row.push_back(makeBox(world, b2_dynamicBody, b2Vec2(-20.0f + float(i) * 0.6f, -0.2f), 0.2f, 0.2f, false));
        paddle = makeBox(world, b2_kinematicBody, b2Vec2(-5.0f, -2.0f), 1.0f, 0.1f);
        paddle->SetLinearVelocity(b2Vec2(2.0f, 0.0f));
        for (int i = 0; i < 60; ++i)
            pile.push_back(makeBox(world, b2_dynamicBody, b2Vec2(-6.0f + float(i % 12) * 0.45f, -4.0f - float(i / 12) * 0.45f),
                                   0.2f, 0.2f));
        for (int i = 0; i < 8; ++i) {
            b2Body* bullet = makeBox(world, b2_dynamicBody, b2Vec2(4.0f, -9.0f + float(i) * 1.0f), 0.05f, 0.05f);
            bullet->SetBullet(true);
            bullet->SetLinearVelocity(b2Vec2(240.0f, float(i % 3) * 40.0f));
            pile.push_back(bullet);
        }
    }

    void change(int step)
    {
        b2Body* b = pile[size_t(step * 7) % pile.size()];
        switch (step % 6) {
        case 0: b->SetBullet(!b->IsBullet()); break;
        case 1: b->SetType(b->GetType() == b2_dynamicBody ? b2_kinematicBody : b2_dynamicBody); break;
        case 2: row[size_t(step) % row.size()]->SetBullet(true); break;
        case 3:
            if (b->GetFixtureList() && b->GetFixtureList()->GetNext() == nullptr && step % 4 == 3) {
                b->DestroyFixture(b->GetFixtureList());
                b2PolygonShape box;
                box.SetAsBox(0.2f, 0.2f);
                b->CreateFixture(&box, 1.0f);
            }
            break;
        case 4:
            if (step % 12 == 4) {
                world.DestroyBody(b);
                pile.erase(pile.begin() + ((step * 7) % int(pile.size())));
            }
            break;
        case 5:
            b->SetType(b->GetType() == b2_staticBody ? b2_dynamicBody : b2_staticBody);
            b->SetAwake(true);
            break;
        }
        if (step % 20 == 0) {
            // Fast again: more time-of-impact events.
            for (b2Body* p : pile)
                if (p->IsBullet() && p->GetType() == b2_dynamicBody)
                    p->SetLinearVelocity(b2Vec2(step % 40 == 0 ? -240.0f : 240.0f, 60.0f));
        }
    }
};

} // namespace

// The time-of-impact pass looks only at the contacts that can have an event,
// kept in a list of their own: after every change the list is the world's
// contact list filtered, in its order, and a scene steps to the very same
// state as when the pass walks every contact.
TEST(PhysicsStep, TheTimeOfImpactListFollowsEveryChangeAndStepsAsTheWholeList)
{
    ChangingScene listed(false);
    ChangingScene whole(true);
    int events = 0;
    for (int step = 0; step < 240; ++step) {
        listed.change(step);
        whole.change(step);
        expectTimeOfImpactListIsTheFilter(listed.world, step);
        ASSERT_TRUE(listed.world.ContactArraysMatchLists()) << "step " << step;
        listed.world.Step(kStep, 8, 3);
        whole.world.Step(kStep, 8, 3);
        expectTimeOfImpactListIsTheFilter(listed.world, step);
        expectTimeOfImpactListIsTheFilter(whole.world, step);
        ASSERT_TRUE(listed.world.ContactArraysMatchLists()) << "step " << step;
        ASSERT_TRUE(whole.world.ContactArraysMatchLists()) << "step " << step;
        ASSERT_EQ(listed.world.GetTOIEventCount(), whole.world.GetTOIEventCount()) << "step " << step;
        ASSERT_EQ(listed.world.GetContactCount(), whole.world.GetContactCount()) << "step " << step;
        ASSERT_EQ(listed.world.GetAwakeBodyCount(), whole.world.GetAwakeBodyCount()) << "step " << step;
        events += listed.world.GetTOIEventCount();
        ASSERT_NO_FATAL_FAILURE(expectBodiesAlike(listed.world, whole.world, step, true));
        // The contacts, in the list's order, touching alike.
        const b2Contact* ca = listed.world.GetContactList();
        const b2Contact* cb = whole.world.GetContactList();
        for (; ca && cb; ca = ca->GetNext(), cb = cb->GetNext()) {
            ASSERT_EQ(ca->IsTouching(), cb->IsTouching()) << "step " << step;
            ASSERT_EQ(ca->GetManifold()->pointCount, cb->GetManifold()->pointCount) << "step " << step;
        }
    }
    // The scene had events, bullets toggled from inside the pass, and bodies
    // asleep (the pass then lists the awake bodies' contacts).
    EXPECT_GT(events, 50);
    EXPECT_GT(listed.listener.calls, 5);
    EXPECT_EQ(listed.listener.calls, whole.listener.calls);
}

// The same with most of the world asleep far away: the pass gathers the
// contacts of the awake bodies that can have an event, by their bodies'
// entries, which follow the bullets toggled before and during the pass.
TEST(PhysicsStep, TheTimeOfImpactPassGathersTheAwakeBodiesContactsAsTheWholeListWouldWithMostAsleep)
{
    ChangingScene listed(false, 300);
    ChangingScene whole(true, 300);
    int events = 0;
    for (int step = 0; step < 240; ++step) {
        listed.change(step);
        whole.change(step);
        int movable = 0;
        for (const b2Body* b = listed.world.GetBodyList(); b; b = b->GetNext())
            movable += b->GetType() != b2_staticBody;
        ASSERT_LT(2 * listed.world.GetAwakeBodyCount(), movable) << "step " << step;
        listed.world.Step(kStep, 8, 3);
        whole.world.Step(kStep, 8, 3);
        ASSERT_TRUE(listed.world.ContactArraysMatchLists()) << "step " << step;
        ASSERT_EQ(listed.world.GetTOIEventCount(), whole.world.GetTOIEventCount()) << "step " << step;
        events += listed.world.GetTOIEventCount();
        ASSERT_NO_FATAL_FAILURE(expectBodiesAlike(listed.world, whole.world, step, false));
    }
    EXPECT_GT(events, 50);
    EXPECT_EQ(listed.listener.calls, whole.listener.calls);
}

// The walks of contacts read arrays kept beside the lists (each body's
// contacts, the world's contacts in the order they were made, with holes
// where contacts went, closed now and then between steps) and each contact
// marks whether a fixture of its is a sensor: piles made, disabled, turned
// static, made sensors and destroyed, thousands of contacts coming and
// going, leave them holding what the lists and fixtures hold, in order.
TEST(PhysicsStep, TheContactArraysFollowTheListsThroughEveryChange)
{
    b2World world(b2Vec2(0.0f, 9.81f));
    b2Body* floor = makeBox(world, b2_staticBody, b2Vec2(0.0f, 1.0f), 50.0f, 1.0f);
    int destroyed = 0;
    long refsTouching = 0, refsApart = 0, touchingEnded = 0;
    for (int round = 0; round < 4; ++round) {
        std::vector<b2Body*> pile;
        for (int i = 0; i < 240; ++i)
            pile.push_back(makeBox(world, b2_dynamicBody,
                                   b2Vec2(-6.0f + float(i % 24) * 0.41f, -0.3f - float(i / 24) * 0.41f), 0.2f, 0.2f));
        for (int step = 0; step < 30; ++step) {
            world.Step(kStep, 8, 3);
            ASSERT_TRUE(world.ContactArraysMatchLists()) << "round " << round << ", step " << step;
            b2Body* b = pile[size_t(step * 13) % pile.size()];
            switch (step % 5) {
            case 0: b->SetEnabled(false); break;
            case 1: b->SetType(b2_staticBody); break;
            case 2: b->SetType(b2_dynamicBody); break;
            case 3: b->SetEnabled(true); break;
            case 4: b->GetFixtureList()->SetSensor(!b->GetFixtureList()->IsSensor()); break;
            }
            ASSERT_TRUE(world.ContactArraysMatchLists()) << "round " << round << ", step " << step;
            if (step == 20) {
                // A body lifted a little off the others: its contacts stay
                // (their boxes still overlap) and stop touching.
                b2Body* lifted = pile[7];
                lifted->SetTransform(lifted->GetPosition() + b2Vec2(0.0f, -0.08f), 0.0f);
                touchingEnded += std::count_if(lifted->GetContactRefs(), lifted->GetContactRefs() + lifted->GetContactRefCount(),
                                               [](const b2Body::ContactRef& ref) { return ref.touching; });
            }
            for (const b2Body* body = world.GetBodyList(); body; body = body->GetNext())
                for (int32 r = 0; r < body->GetContactRefCount(); ++r)
                    (body->GetContactRefs()[r].touching ? refsTouching : refsApart)++;
        }
        destroyed += world.GetContactCount();
        for (b2Body* b : pile)
            world.DestroyBody(b);
        ASSERT_TRUE(world.ContactArraysMatchLists()) << "round " << round;
    }
    world.DestroyBody(floor);
    ASSERT_TRUE(world.ContactArraysMatchLists());
    EXPECT_EQ(world.GetContactCount(), 0);
    // Enough contacts went for the holes to be closed more than once.
    EXPECT_GT(destroyed, 3000);
    // The contacts' touching state was followed both ways.
    EXPECT_GT(refsTouching, 0);
    EXPECT_GT(refsApart, 0);
    EXPECT_GT(touchingEnded, 0);
}

TEST(PhysicsStep, ClosingTheContactsHolesKeepsEveryBodysEntriesOnTheirContactsPlaces)
{
    // A pile whose contacts were made first goes: the holes it leaves are
    // most of the slots, and the next step closes them, moving every contact
    // of a second pile (made later, so placed after the first's) down,
    // touching ones (on each other and on the floor) and ones apart.
    b2World world(b2Vec2(0.0f, 9.81f));
    makeBox(world, b2_staticBody, b2Vec2(0.0f, 1.0f), 50.0f, 1.0f);
    auto makePile = [&](float left, int columns, int rows) {
        std::vector<b2Body*> pile;
        for (int i = 0; i < columns * rows; ++i)
            pile.push_back(makeBox(world, b2_dynamicBody,
                                   b2Vec2(left + float(i % columns) * 0.41f, -0.21f - float(i / columns) * 0.41f),
                                   0.2f, 0.2f));
        return pile;
    };
    const std::vector<b2Body*> first = makePile(-20.0f, 30, 16);
    for (int step = 0; step < 10; ++step)
        world.Step(kStep, 8, 3);
    const std::vector<b2Body*> second = makePile(5.0f, 10, 5);
    for (int step = 0; step < 10; ++step)
        world.Step(kStep, 8, 3);
    ASSERT_TRUE(world.ContactArraysMatchLists());
    const b2ContactManager& contacts = world.GetContactManager();
    const int32 slotsBefore = contacts.m_slotCount;
    for (b2Body* body : first)
        world.DestroyBody(body);
    ASSERT_TRUE(world.ContactArraysMatchLists());
    ASSERT_GE(contacts.m_slotHoles, 1024);
    ASSERT_GE(2 * contacts.m_slotHoles, contacts.m_slotCount);
    long touching = 0, apart = 0;
    for (const b2Body* body : second)
        for (int32 r = 0; r < body->GetContactRefCount(); ++r)
            (body->GetContactRefs()[r].touching ? touching : apart)++;
    ASSERT_GT(touching, 0);
    ASSERT_GT(apart, 0);
    world.Step(kStep, 8, 3);
    EXPECT_LT(contacts.m_slotCount, slotsBefore / 2);
    EXPECT_TRUE(world.ContactArraysMatchLists());
    // The second pile goes on as before: its contacts walked by their places.
    for (int step = 0; step < 60; ++step) {
        world.Step(kStep, 8, 3);
        ASSERT_TRUE(world.ContactArraysMatchLists()) << "step " << step;
    }
    for (const b2Body* body : second)
        EXPECT_GT(body->GetPosition().y, -2.5f);
}
