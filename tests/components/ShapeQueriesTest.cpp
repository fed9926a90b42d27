// The shape's ray cast and overlap test, touches that went stale, contacts
// that meet a body once it turns static, and blobs passing a one-way plank
// from below and standing on it from above, on the small map of the
// component tests (a floor whose top lies at y = 120), tick by tick.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "ComponentWorld.h"
#include "app/DeferredDelete.h"
#include "app/TaskScheduler.h"
#include "components/BlobContacts.h"
#include "components/Box2DShape.h"
#include "map/Box2DCompat.h"
#include "map/HitInfo.h"

using componenttest::ComponentWorld;

namespace {

struct ShapeQueries : ComponentWorld
{
    std::string box = orvtest::dataFile("blobs/box.cfg");
    std::string ghost = orvtest::dataFile("blobs/ghost.cfg");
    std::string plank = orvtest::dataFile("blobs/plank.cfg");
    std::string rock = orvtest::dataFile("blobs/rock.cfg");

    void TearDown() override
    {
        ComponentWorld::TearDown();
        FlushDeferredDeletes(true);
    }
    static CBox2DShape* shapeOf(CBlob* blob) { return static_cast<CBox2DShape*>(blob->shape); }
    // A blob floating where it is put: no gravity, its body made.
    CBlob* floating(const std::string& config, Vec2f at)
    {
        CBlob* blob = spawn(config, at);
        shapeOf(blob)->SetGravityScale(0.0f);
        tick();
        EXPECT_NE(shapeOf(blob)->body, nullptr);
        return blob;
    }
    // The contact between the two blobs' bodies, or null.
    static b2Contact* contactBetween(CBlob* a, CBlob* b)
    {
        for (b2ContactEdge* e = shapeOf(a)->body->GetContactList(); e; e = e->next)
            if (e->other == shapeOf(b)->body)
                return e->contact;
        return nullptr;
    }
};

const f32 kNaN = std::numeric_limits<f32>::quiet_NaN();
const f32 kInf = std::numeric_limits<f32>::infinity();

} // namespace

TEST_F(ShapeQueries, RayCastHitsTheNearSideOrTheStartInside)
{
    CBlob* blob = floating(box, Vec2f(100, 60)); // covers x 96 .. 104, y 56 .. 64
    CBox2DShape* shape = shapeOf(blob);
    ASSERT_NEAR(shape->vars.pos.X, 100.0f, 0.01f);
    ASSERT_NEAR(shape->vars.pos.Y, 60.0f, 0.01f);
    struct Case { Vec2f from, to; bool hit; Vec2f point; };
    const Case cases[] = {
        {Vec2f(60, 60), Vec2f(140, 60), true, Vec2f(96, 60)},    // from the left: the left side
        {Vec2f(140, 60), Vec2f(60, 60), true, Vec2f(104, 60)},   // from the right: the right side
        {Vec2f(100, 20), Vec2f(100, 100), true, Vec2f(100, 56)}, // from above: the top
        {Vec2f(60, 50), Vec2f(140, 50), false, Vec2f()},         // passes above
        {Vec2f(60, 60), Vec2f(90, 60), false, Vec2f()},          // ends short of it
        {Vec2f(101, 61), Vec2f(140, 60), true, Vec2f(101, 61)},  // starts inside: the start
        {Vec2f(101, 61), Vec2f(101, 61), true, Vec2f(101, 61)},  // no length, inside
        {Vec2f(60, 60), Vec2f(60, 60), false, Vec2f()},          // no length, outside
        {Vec2f(kNaN, 60), Vec2f(140, 60), false, Vec2f()},
        {Vec2f(60, 60), Vec2f(kInf, 60), false, Vec2f()},
        {Vec2f(60, -kInf), Vec2f(60, kInf), false, Vec2f()},
    };
    for (const Case& c : cases) {
        Vec2f point(-1, -1);
        const bool hit = shape->RayCast(c.from, c.to, point);
        EXPECT_EQ(hit, c.hit) << c.from.X << "," << c.from.Y << " -> " << c.to.X << "," << c.to.Y;
        if (hit && c.hit) {
            EXPECT_NEAR(point.X, c.point.X, 0.05f) << c.from.X << "," << c.from.Y;
            EXPECT_NEAR(point.Y, c.point.Y, 0.05f) << c.from.X << "," << c.from.Y;
        } else {
            EXPECT_EQ(point, Vec2f(-1, -1)); // untouched on a miss
        }
    }
    // Far-flung but finite ends reach the library without upsetting it.
    Vec2f far;
    shape->RayCast(Vec2f(-1e30f, 60), Vec2f(1e30f, 60), far);
    shape->RayCast(Vec2f(3e38f, -3e38f), Vec2f(-3e38f, 3e38f), far);
    // The map's hit queries cast through the same ray.
    std::vector<HitInfo*> hits;
    EXPECT_TRUE(world.map->getHitInfosFromArc(Vec2f(60, 60), 0.0f, 10.0f, 80.0f, nullptr, true, hits));
    // An inactive shape meets nothing.
    shape->active = false;
    Vec2f point;
    EXPECT_FALSE(shape->RayCast(Vec2f(60, 60), Vec2f(140, 60), point));
    EXPECT_FALSE(shape->RayCast(Vec2f(100, 60), Vec2f(100, 60), point));
    shape->active = true;
    // Nor does a shape whose body is not made yet.
    CBlob* unborn = spawn(box, Vec2f(200, 60));
    ASSERT_EQ(shapeOf(unborn)->body, nullptr);
    EXPECT_FALSE(shapeOf(unborn)->RayCast(Vec2f(160, 60), Vec2f(240, 60), point));
}

TEST_F(ShapeQueries, OverlapAtAPositionMeetsBlobsAndTheMapButNotItself)
{
    CBlob* rock = floating(this->rock, Vec2f(100, 40)); // radius 16
    CBlob* other = floating(box, Vec2f(200, 40));
    CBlob* ghost = floating(this->ghost, Vec2f(260, 40));
    struct Case { Vec2f at; f32 angle; bool overlapped; const char* what; };
    const Case cases[] = {
        {Vec2f(100, 40), 0.0f, false, "where it is, in the air (its own body does not count)"},
        {Vec2f(150, 60), 0.0f, false, "open air"},
        {Vec2f(200, 40), 0.0f, true, "onto the box"},
        {Vec2f(190, 40), 45.0f, true, "onto the box's side, turned"},
        {Vec2f(260, 40), 0.0f, true, "onto a blob that collides with none: still overlapped"},
        {Vec2f(100, 118), 0.0f, true, "sunk into the floor"},
        {Vec2f(100, 100), 0.0f, false, "just above the floor"},
        {Vec2f(kNaN, 40), 0.0f, false, "not a number"},
        {Vec2f(100, kInf), 0.0f, false, "infinitely far"},
        {Vec2f(200, 40), kNaN, false, "an angle that is not a number"},
        {Vec2f(3e38f, -3e38f), 0.0f, false, "far out of the world"},
        {Vec2f(200, 40), 1e30f, true, "onto the box, turned by a huge angle"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rock->isOverlappedAtPosition(c.at, c.angle), c.overlapped) << c.what;
    // A blob it ignores collisions with does not count.
    rock->IgnoreCollisionWhileOverlapped(other, 0);
    EXPECT_FALSE(rock->isOverlappedAtPosition(Vec2f(200, 40), 0.0f));
    rock->IgnoreCollisionWhileOverlapped(nullptr, 0);
    EXPECT_TRUE(rock->isOverlappedAtPosition(Vec2f(200, 40), 0.0f));
    // Nor does a blob whose shape is switched off.
    shapeOf(other)->active = false;
    EXPECT_FALSE(rock->isOverlappedAtPosition(Vec2f(200, 40), 0.0f));
    shapeOf(other)->active = true;
    // Without a body nothing overlaps.
    CBlob* unborn = spawn(this->rock, Vec2f(300, 40));
    ASSERT_EQ(shapeOf(unborn)->body, nullptr);
    EXPECT_FALSE(unborn->isOverlappedAtPosition(Vec2f(200, 40), 0.0f));
    (void)ghost;
}

TEST_F(ShapeQueries, AStaleTouchIsDroppedOnEveryFortyFifthTick)
{
    CTaskScheduler scheduler(30);
    CBlob* mover = floating(ball, Vec2f(80, 60));
    CBlob* company = floating(ghost, Vec2f(81, 60)); // overlaps it, pushing nothing
    CBlob* far = floating(ball, Vec2f(240, 60));
    // All three drift slowly side by side, so the bodies stay awake.
    for (CBlob* blob : {mover, company, far})
        blob->setVelocity(Vec2f(0.2f, 0));
    tick(3);
    ASSERT_TRUE(shapeOf(mover)->isTouching(company));
    // A touch the physics world knows nothing of (its end was missed).
    shapeOf(mover)->touchingOffsets().emplace_back(far, Vec2f());
    shapeOf(far)->touchingOffsets().emplace_back(mover, Vec2f());
    for (u64 t = 1; t <= 44; ++t) {
        scheduler.tickCount = 90 + t;
        tick();
        ASSERT_TRUE(shapeOf(mover)->isTouching(far)) << "tick " << t;
        ASSERT_TRUE(shapeOf(mover)->body->IsAwake());
    }
    scheduler.tickCount = 135;
    tick();
    EXPECT_FALSE(shapeOf(mover)->isTouching(far));
    EXPECT_FALSE(shapeOf(far)->isTouching(mover));
    // The real touch stays.
    EXPECT_TRUE(shapeOf(mover)->isTouching(company));
    EXPECT_TRUE(shapeOf(company)->isTouching(mover));
}

// A shape touching many blobs asks about them all at once: among more than
// fit the small batch, only the touches the physics world knows nothing of
// end, wherever they stand in the touching set.
TEST_F(ShapeQueries, AmongManyTouchesOnlyTheStaleOnesEnd)
{
    CTaskScheduler scheduler(30);
    CBlob* mover = floating(ball, Vec2f(80, 60));
    std::vector<CBlob*> company, far;
    for (int i = 0; i < 20; ++i)
        company.push_back(floating(ghost, Vec2f(79.0f + f32(i % 5) * 0.5f, 59.0f + f32(i / 5) * 0.5f)));
    for (int i = 0; i < 3; ++i)
        far.push_back(floating(ball, Vec2f(200.0f + f32(i) * 40.0f, 60)));
    for (CBlob* blob : CBlob::blobList)
        blob->setVelocity(Vec2f(0.2f, 0));
    tick(3);
    auto& touching = shapeOf(mover)->touchingOffsets();
    for (CBlob* blob : company)
        ASSERT_TRUE(shapeOf(mover)->isTouching(blob));
    ASSERT_GT(touching.size(), 16u);
    // Missed ends at the front, in the middle and at the back.
    touching.insert(touching.begin(), {far[0], Vec2f()});
    touching.insert(touching.begin() + 10, {far[1], Vec2f()});
    touching.emplace_back(far[2], Vec2f());
    for (CBlob* blob : far)
        shapeOf(blob)->touchingOffsets().emplace_back(mover, Vec2f());
    scheduler.tickCount = 134;
    tick();
    for (CBlob* blob : far)
        ASSERT_TRUE(shapeOf(mover)->isTouching(blob));
    scheduler.tickCount = 135;
    tick();
    for (CBlob* blob : far) {
        EXPECT_FALSE(shapeOf(mover)->isTouching(blob));
        EXPECT_FALSE(shapeOf(blob)->isTouching(mover));
    }
    for (CBlob* blob : company) {
        EXPECT_TRUE(shapeOf(mover)->isTouching(blob));
        EXPECT_TRUE(shapeOf(blob)->isTouching(mover));
    }
}

TEST_F(ShapeQueries, APassingContactMeetsTheBodyOnceItTurnsStatic)
{
    CBlob* door = floating(box, Vec2f(80, 60));
    CBlob* walker = floating(box, Vec2f(84, 60)); // overlaps the door by half
    door->IgnoreCollisionWhileOverlapped(walker, 0);
    tick(3);
    b2Contact* contact = contactBetween(door, walker);
    ASSERT_NE(contact, nullptr);
    EXPECT_TRUE(contact->IsTouching());
    EXPECT_FALSE(contact->IsEnabled()); // passing through each other
    EXPECT_NEAR(walker->getPosition().X - door->getPosition().X, 4.0f, 0.2f);

    shapeOf(door)->SetStatic(true);
    tick(2);
    ASSERT_TRUE(shapeOf(door)->staticFlag);
    EXPECT_EQ(door->ignoreCollisionBlob, nullptr);
    tick(1);
    contact = contactBetween(door, walker);
    ASSERT_NE(contact, nullptr);
    EXPECT_TRUE(contactIsSolid(contact));
    EXPECT_TRUE(shapeOf(walker)->isTouching(door));
    tick(30);
    // The static door pushes the walker out.
    EXPECT_GT(walker->getPosition().X - door->getPosition().X, 7.5f);
}

TEST_F(ShapeQueries, AStaticTurnLeavesOtherIgnoreLinksAlone)
{
    CBlob* door = floating(box, Vec2f(80, 60));
    CBlob* walker = floating(box, Vec2f(84, 60));
    CBlob* bystander = floating(box, Vec2f(200, 60));
    door->IgnoreCollisionWhileOverlapped(bystander, 0);
    walker->IgnoreCollisionWhileOverlapped(door, 0);
    tick(3);
    shapeOf(door)->SetStatic(true);
    tick(2);
    ASSERT_TRUE(shapeOf(door)->staticFlag);
    EXPECT_EQ(walker->ignoreCollisionBlob, nullptr); // the walker's link to the door went
    EXPECT_EQ(door->ignoreCollisionBlob, bystander); // a blob not touching it keeps its place
}

TEST_F(ShapeQueries, ABlobPassesUpThroughAPlankAndLandsOnIt)
{
    CBlob* plank = floating(this->plank, Vec2f(160, 80)); // top at 76, bottom at 84
    shapeOf(plank)->SetStatic(true);
    tick(2);
    ASSERT_TRUE(shapeOf(plank)->staticFlag);
    ASSERT_TRUE(shapeOf(plank)->consts.platform);

    CBlob* ball = floating(this->ball, Vec2f(160, 100));
    shapeOf(ball)->SetGravityScale(1.0f);
    ball->setVelocity(Vec2f(0, -5));
    // Rising into the plank: let through, and the plank remembers it until its update.
    bool met = false;
    for (int i = 0; i < 20 && !met; ++i) {
        world.map->Update();
        if (shapeOf(plank)->platformPassSet.count(shapeOf(ball))) {
            met = true;
            EXPECT_FALSE(contactIsSolid(contactBetween(ball, plank)));
        }
        for (CBlob* blob : std::vector<CBlob*>(CBlob::blobList))
            blob->UpdateObject();
    }
    ASSERT_TRUE(met);
    EXPECT_TRUE(shapeOf(plank)->platformPassSet.empty());
    EXPECT_TRUE(shapeOf(ball)->isTouching(plank));

    // Halfway through it turns back down: the pass holds while the two still
    // overlap, so it drops back through instead of being lifted onto the plank.
    while (ball->getPosition().Y > 80.0f)
        tick();
    ball->setVelocity(Vec2f(0, 0.5f));
    tick(40);
    EXPECT_GT(ball->getPosition().Y, 100.0f);
    EXPECT_FALSE(shapeOf(ball)->isTouching(plank));

    // Once it has left, coming down from above it lands on the plank.
    ball->setPosition(Vec2f(160, 50));
    ball->setVelocity(Vec2f(0, 1));
    tick(60);
    EXPECT_NEAR(ball->getPosition().Y, 72.0f, 0.6f);
    EXPECT_TRUE(shapeOf(ball)->vars.onground);
    EXPECT_TRUE(shapeOf(ball)->isTouching(plank));
}

TEST_F(ShapeQueries, ABlobRisingClearThroughAPlankStandsOnItAfterwards)
{
    CBlob* plank = floating(this->plank, Vec2f(160, 80));
    shapeOf(plank)->SetStatic(true);
    tick(2);
    CBlob* ball = floating(this->ball, Vec2f(160, 110));
    shapeOf(ball)->SetGravityScale(1.0f);
    ball->setVelocity(Vec2f(0, -8));
    f32 highest = ball->getPosition().Y;
    for (int i = 0; i < 90; ++i) {
        tick();
        highest = std::min(highest, ball->getPosition().Y);
    }
    EXPECT_LT(highest, 70.0f); // went up through it
    EXPECT_NEAR(ball->getPosition().Y, 72.0f, 0.6f); // and stands on it
    EXPECT_TRUE(shapeOf(ball)->vars.onground);
}

// The contact's enabled flag read in place of the marks table agrees with the
// table on every touching contact, tick by tick, through contacts solid and
// not: a pair passing through each other, a ghost in a box, a blob rising
// through a plank and landing on it, boxes falling onto the floor and one
// another, and a body whose blob let go of it (its marks stay in the table).
TEST_F(ShapeQueries, ATouchingContactsEnabledFlagIsItsSolidMark)
{
    CBlob* door = floating(box, Vec2f(80, 60));
    CBlob* walker = floating(box, Vec2f(84, 60));
    door->IgnoreCollisionWhileOverlapped(walker, 0);
    floating(ghost, Vec2f(41, 60));
    floating(box, Vec2f(40, 60));
    CBlob* plank = floating(this->plank, Vec2f(160, 80));
    shapeOf(plank)->SetStatic(true);
    CBlob* ball = floating(this->ball, Vec2f(160, 100));
    shapeOf(ball)->SetGravityScale(1.0f);
    ball->setVelocity(Vec2f(0, -5));
    CBlob* lower = spawn(box, Vec2f(220, 100));
    CBlob* upper = spawn(box, Vec2f(221, 90));
    int solid = 0, notSolid = 0, withMap = 0;
    for (int t = 0; t < 60; ++t) {
        if (t == 40) {
            // The blob lets go of its body while the body's contacts stay
            // until the queued destruction.
            b2compat::SetUserData(shapeOf(upper)->body, nullptr);
        }
        world.map->Update();
        for (b2Contact* c = world.map->physicsWorld->GetContactList(); c; c = c->GetNext()) {
            if (!c->IsTouching())
                continue;
            const bool between = b2compat::GetUserData(c->GetFixtureA()->GetBody()) &&
                                 b2compat::GetUserData(c->GetFixtureB()->GetBody());
            ASSERT_EQ(touchingContactIsSolid(c, between), contactIsSolid(c)) << "tick " << t;
            (contactIsSolid(c) ? solid : notSolid)++;
            withMap += c->GetFixtureA()->GetType() == b2Shape::e_edge || c->GetFixtureB()->GetType() == b2Shape::e_edge;
        }
        if (t == 40)
            b2compat::SetUserData(shapeOf(upper)->body, static_cast<CShape*>(shapeOf(upper)));
        for (CBlob* blob : std::vector<CBlob*>(CBlob::blobList))
            blob->UpdateObject();
    }
    EXPECT_GT(solid, 0);
    EXPECT_GT(notSolid, 0);
    EXPECT_GT(withMap, 0);
    EXPECT_NE(lower, nullptr);
}

// The one-blob answer the stale-touch check asks agrees with membership in
// the radius query, for every blob asked about (and none) around every blob
// (its position and radius, as the check asks) and around the points of a
// table, on a crowd of overlapping blobs: moving and still, static, one in
// an inventory, a dead one, one whose body is switched off, one whose blob
// let go of its body, one not built yet, one with an extra polygon, one with
// a huge radius and ones at positions that are not finite.
TEST_F(ShapeQueries, OneBlobIsListedExactlyWhenTheRadiusQueryListsIt)
{
    std::vector<CBlob*> crowd;
    const std::string kinds[] = {ball, box, rock, ghost, plank};
    for (int i = 0; i < 40; ++i) {
        CBlob* blob = spawn(kinds[i % 5], Vec2f(40.0f + f32(i % 10) * 7.0f, 30.0f + f32(i / 10) * 9.0f));
        shapeOf(blob)->SetGravityScale(0.0f);
        crowd.push_back(blob);
    }
    tick(4); // bodies made; the crowd pushes itself apart, moving its boxes
    for (CBlob* blob : crowd)
        ASSERT_NE(shapeOf(blob)->body, nullptr);
    CBlob* holder = crowd[0];
    CBlob* carried = crowd[1];
    CBlob* dead = crowd[2];
    CBlob* still = crowd[3];
    CBlob* switchedOff = crowd[4];
    CBlob* huge = crowd[5];
    CBlob* nowhere = crowd[6];
    CBlob* farOut = crowd[7];
    CBlob* letGo = crowd[8];
    CBlob* twoParts = crowd[9];
    shapeOf(still)->SetStatic(true);
    shapeOf(twoParts)->AddShape({Vec2f(0, 0), Vec2f(30, 0), Vec2f(30, 6), Vec2f(0, 6)});
    tick(3);
    ASSERT_TRUE(shapeOf(still)->staticFlag);
    ASSERT_NE(shapeOf(twoParts)->body->GetFixtureList()->GetNext(), nullptr);
    CBlob* unborn = spawn(box, Vec2f(60, 40));
    carried->inventoryBlob = holder;
    dead->dead = true;
    b2compat::SetActive(shapeOf(switchedOff)->body, false);
    ASSERT_EQ(shapeOf(switchedOff)->mainFixture->GetProxyCount(), 0);
    shapeOf(huge)->consts.radius = 1e6f;
    shapeOf(nowhere)->vars.pos = Vec2f(kNaN, 40);
    shapeOf(farOut)->vars.pos = Vec2f(60, kInf);
    // Its body stays in the world, the contacts with it too, until the queued destruction.
    b2compat::SetUserData(shapeOf(letGo)->body, nullptr);

    struct Query { Vec2f pos; f32 radius; const char* what; };
    std::vector<Query> queries = {
        {Vec2f(60, 40), 0.0f, "a point in the crowd"},
        {Vec2f(60, 40), 3.0f, "a small circle in the crowd"},
        {Vec2f(60, 40), 25.0f, "a wide circle"},
        {Vec2f(60, 40), 1e30f, "a huge circle"},
        {Vec2f(60, 40), kInf, "an infinite circle"},
        {Vec2f(60, 40), -2.0f, "a negative radius"},
        {Vec2f(60, 40), kNaN, "a radius that is not a number"},
        {Vec2f(kNaN, 40), 10.0f, "a centre that is not a number"},
        {Vec2f(-kInf, 40), 10.0f, "an infinitely far centre"},
        {Vec2f(400, 40), 5.0f, "open air"},
        {Vec2f(200, 116), 10.0f, "the floor"},
    };
    for (CBlob* blob : CBlob::blobList)
        queries.push_back({blob->shape->vars.pos, blob->shape->consts.radius, "around a blob"});
    // Small circles just beyond each side of the huge blob's own box, within
    // the margin by which its broad-phase box is wider: the box query lists
    // it there (its radius reaches anywhere).
    const b2AABB hugeBox = shapeOf(huge)->mainFixture->GetAABB(0);
    const Vec2f low(hugeBox.lowerBound.x / 0.025f, hugeBox.lowerBound.y / 0.025f);
    const Vec2f high(hugeBox.upperBound.x / 0.025f, hugeBox.upperBound.y / 0.025f);
    const Vec2f middle = (low + high) * 0.5f;
    const size_t besideHugeFrom = queries.size();
    for (const Vec2f& at : {Vec2f(low.X - 2.0f, middle.Y), Vec2f(high.X + 2.0f, middle.Y), Vec2f(middle.X, low.Y - 2.0f),
                            Vec2f(middle.X, high.Y + 2.0f)})
        queries.push_back({at, 1.0f, "just beyond the huge blob's own box"});
    std::vector<CBlob*> asked(CBlob::blobList.begin(), CBlob::blobList.end());
    asked.push_back(nullptr);
    int listed = 0, notListed = 0, hugeListedBeside = 0;
    for (const Query& q : queries) {
        std::vector<CBlob*> found;
        world.map->getBlobsInRadius(q.pos, q.radius, found);
        if (size_t(&q - queries.data()) >= besideHugeFrom)
            hugeListedBeside += int(std::count(found.begin(), found.end(), huge));
        for (CBlob* blob : asked) {
            const bool expected = std::find(found.begin(), found.end(), blob) != found.end();
            EXPECT_EQ(world.map->isBlobListedInRadius(blob, q.pos, q.radius), expected)
                << q.what << " at " << q.pos.X << "," << q.pos.Y << " radius " << q.radius << ", blob "
                << (blob ? blob->getNetworkID() : 0);
            (expected ? listed : notListed)++;
        }
        // The batch the stale-touch check asks gives the same answers, for
        // the whole crowd at once and for a few at a time.
        for (size_t chunk : {asked.size(), size_t(3)}) {
            for (size_t from = 0; from < asked.size(); from += chunk) {
                const size_t count = std::min(chunk, asked.size() - from);
                std::unique_ptr<bool[]> answers(new bool[count]);
                world.map->areBlobsListedInRadius(asked.data() + from, count, q.pos, q.radius, answers.get());
                for (size_t i = 0; i < count; ++i) {
                    CBlob* blob = asked[from + i];
                    EXPECT_EQ(answers[i], std::find(found.begin(), found.end(), blob) != found.end())
                        << q.what << ", in a batch of " << count << ", blob " << (blob ? blob->getNetworkID() : 0);
                }
            }
        }
    }
    // The crowd gives both answers, and each odd blob is left out somewhere
    // a plain blob at its place would be found.
    EXPECT_GT(listed, 100);
    EXPECT_GT(notListed, 100);
    EXPECT_EQ(hugeListedBeside, 4);
    std::vector<CBlob*> wide;
    world.map->getBlobsInRadius(Vec2f(60, 40), 1e30f, wide);
    // (The blob at an infinite position is not among them: the query's fast
    // distance to it comes out as minus infinity, within any radius.)
    for (CBlob* odd : {carried, dead, switchedOff, nowhere, letGo, unborn})
        EXPECT_EQ(std::count(wide.begin(), wide.end(), odd), 0) << odd->getNetworkID();
    for (CBlob* plain : {holder, still, huge, twoParts})
        EXPECT_EQ(std::count(wide.begin(), wide.end(), plain), 1) << plain->getNetworkID();

    carried->inventoryBlob = nullptr;
    dead->dead = false;
    b2compat::SetUserData(shapeOf(letGo)->body, static_cast<CShape*>(shapeOf(letGo)));
}
