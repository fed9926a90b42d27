// How blobs meet on a small map driven tick by tick, seen by recording
// scripts: one delivery per start of contact with the four onCollision forms
// in order, the veto of doesCollideWithBlob, the touching set and its
// offsets, the collision ignore, damage, and every way a touched blob goes
// away leaving no touching set behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "blob/BlobScriptWorld.h"
#include "components/Shape.h"
#include "map/Tile.h"

namespace {

using scripttest::recorded;

// A collidable 8 by 8 box (of the shape tests) with scripts of ours.
std::string boxWithScripts(const std::string& scripts)
{
    return blobtest::configWithScripts("blobs/box.cfg", "@$scripts =", scripts);
}

// Each onCollision form records this id x 1000 + the other's id x 10 + the
// number of its arguments (the map gives other id 0).
const char* const kRecordCollisions = R"as(
void rec(CBlob@ this, CBlob@ blob, int form) { record(this.getNetworkID() * 1000 + (blob is null ? 0 : blob.getNetworkID()) * 10 + form); }
void onCollision(CBlob@ this, CBlob@ blob, bool solid) { rec(this, blob, 3); }
void onCollision(CBlob@ this, CBlob@ blob, bool solid, Vec2f normal) { rec(this, blob, 4); }
void onCollision(CBlob@ this, CBlob@ blob, bool solid, Vec2f normal, Vec2f point1) { rec(this, blob, 5); }
void onCollision(CBlob@ this, CBlob@ blob, bool solid, Vec2f normal, Vec2f point1, Vec2f point2) { rec(this, blob, 6); }
void onEndCollision(CBlob@ this, CBlob@ blob) { record(-(this.getNetworkID() * 1000 + (blob is null ? 0 : blob.getNetworkID()) * 10)); }
)as";

// A second file: its one form runs after all four of the first file.
const char* const kSecondFile = R"as(
void onCollision(CBlob@ this, CBlob@ blob, bool solid) { record(this.getNetworkID() * 1000 + (blob is null ? 0 : blob.getNetworkID()) * 10 + 7); }
)as";

// The veto: records the asking blob's id (the second file adds 100000);
// tags make it refuse or throw.
const char* const kVeto = R"as(
bool doesCollideWithBlob(CBlob@ this, CBlob@ blob)
{
	record(this.getNetworkID());
	if (this.hasTag("throw"))
	{
		CBlob@ nothing = null;
		nothing.Tag("x");
	}
	return !this.hasTag("veto");
}
)as";
const char* const kVetoSecond = R"as(
bool doesCollideWithBlob(CBlob@ this, CBlob@ blob) { record(100000 + this.getNetworkID()); return true; }
)as";

// The blob argument and the two points of the six-argument form.
const char* const kProbe = R"as(
void onCollision(CBlob@ this, CBlob@ blob, bool solid, Vec2f normal, Vec2f point1, Vec2f point2)
{
	record(blob is null ? 1 : 0);
	record(int(point1.x) * 1000 + int(point1.y));
	record(int(point2.x) * 1000 + int(point2.y));
}
)as";

class BlobCollisionsTest : public blobtest::BlobScriptWorldTest
{
protected:
    // A world whose map's floor has its top at y = 120.
    void startWorld()
    {
        write("Rules/gamemode.cfg", "gamemode_name = Test\n");
        write("Rec.as", kRecordCollisions);
        write("Second.as", kSecondFile);
        write("Veto.as", kVeto);
        write("VetoSecond.as", kVetoSecond);
        write("rec.cfg", boxWithScripts("Rec.as; Second.as"));
        write("veto.cfg", boxWithScripts("Veto.as; VetoSecond.as"));
        write("plain.cfg", boxWithScripts(""));
        write("Probe.as", kProbe);
        write("probe.cfg", boxWithScripts("Probe.as"));
        BlobScriptWorldTest::startWorld();
        for (u32 x = 0; x < 40; ++x)
            world->map->SetTile(x + 15 * 40, tile_castle);
        world->map->BuildStaticEdges(0, 0, 39, 19);
        loadRules();
    }

    // Two boxes side by side on the floor, touching.
    void touchingPair(const std::string& config, CBlob*& a, CBlob*& b)
    {
        a = spawn(config, Vec2f(80, 112));
        b = spawn(config, Vec2f(88, 112));
        b->setVelocity(Vec2f(-1, 0));
        tick(30);
        ASSERT_TRUE(a->isOverlapping(b));
        ASSERT_TRUE(b->isOverlapping(a));
    }

    // The recorded blob-contact deliveries of one blob with another.
    std::vector<long long> deliveries(CBlob* self, CBlob* other) const
    {
        return deliveries(self->getNetworkID(), other->getNetworkID());
    }
    std::vector<long long> deliveries(u16 self, u16 other) const
    {
        std::vector<long long> out;
        const long long base = self * 1000LL + other * 10LL;
        for (long long v : recorded())
            if (v > base && v < base + 10)
                out.push_back(v - base);
        return out;
    }
    int endings(CBlob* self, CBlob* other) const
    {
        const long long v = -(self->getNetworkID() * 1000LL + other->getNetworkID() * 10LL);
        return static_cast<int>(std::count(recorded().begin(), recorded().end(), v));
    }

};

} // namespace

TEST_F(BlobCollisionsTest, OneDeliveryPerStartOfContactWithTheFormsInOrderFileByFile)
{
    startWorld();
    CBlob* a = nullptr;
    CBlob* b = nullptr;
    touchingPair("rec.cfg", a, b);
    tick(30); // they keep touching
    // Each side: the first file's four forms (3 to 6 arguments), then the second file's.
    EXPECT_EQ(deliveries(a, b), (std::vector<long long>{3, 4, 5, 6, 7}));
    EXPECT_EQ(deliveries(b, a), (std::vector<long long>{3, 4, 5, 6, 7}));
    EXPECT_EQ(a->getTouchingCount(), 1);
    EXPECT_EQ(endings(a, b), 0);
    // Apart and together again: one more start, one more delivery.
    b->setPosition(Vec2f(200, 112));
    b->setVelocity(Vec2f(1, 0)); // wakes the body, so that the contact is looked at again
    tick(3);
    EXPECT_EQ(a->getTouchingCount(), 0);
    EXPECT_EQ(endings(a, b), 1);
    EXPECT_EQ(endings(b, a), 1);
    b->setPosition(Vec2f(88, 112));
    b->setVelocity(Vec2f(-1, 0));
    tick(30);
    EXPECT_EQ(deliveries(a, b), (std::vector<long long>{3, 4, 5, 6, 7, 3, 4, 5, 6, 7}));
}

TEST_F(BlobCollisionsTest, MapContactsGiveANullBlobAndPointsOfTheirOwn)
{
    startWorld();
    CBlob* a = spawn("probe.cfg", Vec2f(80, 100));
    // No contact point: both points are the blob's own position; one point: both are it.
    struct Case { std::vector<Vec2f> points; std::vector<long long> seen; };
    const Case cases[] = {
        {{}, {1, 80100, 80100}},
        {{Vec2f(3, 4)}, {1, 3004, 3004}},
        {{Vec2f(3, 4), Vec2f(5, 6)}, {1, 3004, 5006}},
    };
    for (const Case& c : cases) {
        recorded().clear();
        a->HandleMapCollision(c.points, true, Vec2f(0, -1));
        EXPECT_EQ(recorded(), c.seen) << c.points.size();
    }
    EXPECT_EQ(a->getTouchingCount(), 0) << "a map contact does not change the touching set";
}

TEST_F(BlobCollisionsTest, TheVetoAsksThisBlobThenTheOtherAndAThrowDoesNotVeto)
{
    startWorld();
    struct Case
    {
        const char* what;
        const char* tagA;
        const char* tagB;
        bool collides;
        bool otherAsked;
    };
    const Case cases[] = {
        {"no objection", "", "", true, true},
        {"this blob refuses", "veto", "", false, false},
        {"the other refuses", "", "veto", false, true},
        {"this blob's hook throws", "throw", "", true, true},
        {"the other's hook throws", "", "throw", true, true},
    };
    for (const Case& c : cases) {
        CBlob* a = spawn("veto.cfg", Vec2f(40, 40));
        CBlob* b = spawn("veto.cfg", Vec2f(200, 40));
        if (*c.tagA)
            a->Tag(c.tagA);
        if (*c.tagB)
            b->Tag(c.tagB);
        recorded().clear();
        EXPECT_EQ(a->doesCollideWithBlob(b), c.collides) << c.what;
        // Every hook of the asked blob runs, the second file after the one that threw.
        std::vector<long long> expected{a->getNetworkID(), 100000 + a->getNetworkID()};
        if (c.otherAsked) {
            expected.push_back(b->getNetworkID());
            expected.push_back(100000 + b->getNetworkID());
        }
        EXPECT_EQ(recorded(), expected) << c.what;
        // A hook that threw still runs (and still does not veto) the next time.
        if (std::string(c.tagA) == "throw") {
            recorded().clear();
            EXPECT_TRUE(a->doesCollideWithBlob(b)) << c.what;
            EXPECT_EQ(recorded().size(), 4u) << c.what;
        }
        a->Remove();
        b->Remove();
    }
    // Scripts are not asked about a blob in an inventory, nor without any other blob.
    CBlob* a = spawn("veto.cfg", Vec2f(40, 40));
    CBlob* holder = spawn("plain.cfg", Vec2f(200, 40));
    CBlob* plain = spawn("plain.cfg", Vec2f(120, 40));
    recorded().clear();
    a->inventoryBlob = holder;
    EXPECT_FALSE(a->doesCollideWithBlob(holder));
    EXPECT_FALSE(holder->doesCollideWithBlob(a));
    a->inventoryBlob = nullptr;
    EXPECT_FALSE(a->doesCollideWithBlob(nullptr));
    EXPECT_TRUE(recorded().empty());
    EXPECT_TRUE(holder->doesCollideWithBlob(plain)) << "no script at all answers true";
}

TEST_F(BlobCollisionsTest, TouchingIndicesOffsetsAndNames)
{
    startWorld();
    CBlob* a = nullptr;
    CBlob* b = nullptr;
    touchingPair("plain.cfg", a, b);
    ASSERT_EQ(a->getTouchingCount(), 1);
    EXPECT_EQ(a->getTouchingByIndex(0), b);
    EXPECT_EQ(a->getTouchingByIndex(-1), nullptr);
    EXPECT_EQ(a->getTouchingByIndex(1), nullptr);
    // The offset is the other's position less this one's when they met.
    const Vec2f offset = a->getTouchingOffsetByIndex(0);
    EXPECT_GT(offset.X, 4.0f);
    EXPECT_EQ(a->getTouchingOffsetByBlob(b), offset);
    EXPECT_EQ(b->getTouchingOffsetByBlob(a), -offset);
    a->setTouchingOffsetByBlob(b, Vec2f(1, 2));
    EXPECT_EQ(a->getTouchingOffsetByIndex(0), Vec2f(1, 2));
    a->setTouchingOffsetByIndex(0, Vec2f(3, 4));
    EXPECT_EQ(a->getTouchingOffsetByBlob(b), Vec2f(3, 4));
    a->setTouchingOffsetByIndex(1, Vec2f(9, 9));
    EXPECT_EQ(a->getTouchingOffsetByIndex(1), Vec2f(0, 0));
    CBlob* far = spawn("plain.cfg", Vec2f(300, 40));
    EXPECT_EQ(a->getTouchingOffsetByBlob(far), Vec2f(0, 0));
    EXPECT_TRUE(a->isOverlapping("box"));
    EXPECT_FALSE(a->isOverlapping("crate"));
    EXPECT_FALSE(a->isOverlapping(far));
    std::vector<CBlob*> list{far};
    EXPECT_TRUE(a->getTouchingBlobs(list));
    EXPECT_EQ(list, (std::vector<CBlob*>{far, b}));
    std::vector<CBlob*> none;
    EXPECT_FALSE(far->getTouchingBlobs(none));
}

// Each way a touched blob goes away leaves it in no touching set and no
// queue; the survivor goes on ticking (and reading its set) safely.
TEST_F(BlobCollisionsTest, ABlobThatGoesAwayLeavesEveryTouchingSet)
{
    startWorld();
    write("Keep.as", "CBlob@ kept;\nvoid keep(CBlob@ b) { @kept = b; }\nvoid drop() { @kept = null; }\n");
    CScriptFile* keeper = manager().FindOrCreateScript("Keep.as");
    ASSERT_NE(keeper, nullptr);
    enum Way { ScriptDie, Damage, Removal, WorldKill, KeptHandleRemoval };
    struct Case { const char* what; Way way; bool endHooks; };
    const Case cases[] = {
        {"death", ScriptDie, true},
        {"damage to zero", Damage, true},
        {"removal", Removal, true},
        {"map restart's kill", WorldKill, false},
        {"removed while a script keeps it", KeptHandleRemoval, true},
    };
    for (const Case& c : cases) {
        CBlob* a = nullptr;
        CBlob* b = nullptr;
        touchingPair("rec.cfg", a, b);
        // A record naming b waits in a's queue too.
        a->shape->collisionEvents().push_back(CollisionEvent{false, a, b, Vec2f(), {}, true});
        recorded().clear();
        const u16 bId = b->getNetworkID();
        switch (c.way) {
        case ScriptDie:
            b->SetDead(true, 30);
            break;
        case Damage:
            b->health = 1.0f;
            b->TakeDamage(nullptr, 1.0f);
            EXPECT_TRUE(b->isDead()) << c.what;
            EXPECT_EQ(b->removalDelay, 30) << c.what;
            break;
        case Removal:
            b->Remove();
            break;
        case WorldKill:
            b->Kill();
            break;
        case KeptHandleRemoval:
            ASSERT_TRUE(keeper->CallByDeclArgs("void keep(CBlob@ b)", 1, b));
            b->Remove();
            break;
        }
        EXPECT_FALSE(a->isOverlapping(b)) << c.what;
        EXPECT_EQ(a->getTouchingCount(), 0) << c.what;
        EXPECT_TRUE(a->shape->collisionEvents().empty()) << c.what;
        EXPECT_EQ(endings(a, b), c.endHooks ? 1 : 0) << c.what;
        // Ticks go on until b is deleted (or detached); no delivery names it.
        for (int i = 0; i < 40; ++i) {
            tick();
            UpdateEntities(world->entities);
            for (s32 k = 0; k < a->getTouchingCount(); ++k)
                EXPECT_NE(a->getTouchingByIndex(k)->blobName, "") << c.what;
        }
        EXPECT_EQ(a->getTouchingCount(), 0) << c.what;
        EXPECT_TRUE(deliveries(a->getNetworkID(), bId).empty()) << c.what;
        if (c.way == KeptHandleRemoval)
            ASSERT_TRUE(keeper->CallByDeclArgs("void drop()", 0));
        a->Remove();
        for (int i = 0; i < 3; ++i)
            UpdateEntities(world->entities);
    }
}

TEST_F(BlobCollisionsTest, CollisionIgnoreLastsEighteenTicksAndANullTargetClearsIt)
{
    startWorld();
    CBlob* a = spawn("plain.cfg", Vec2f(40, 40));
    CBlob* b = spawn("plain.cfg", Vec2f(200, 40));
    write("Ignore.as", "void ignore(CBlob@ a, CBlob@ b) { a.IgnoreCollisionWhileOverlapped(b); }\n"
                       "void clear(CBlob@ a) { a.IgnoreCollisionWhileOverlapped(null, 7); }\n");
    CScriptFile* file = manager().FindOrCreateScript("Ignore.as");
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(file->CallByDeclArgs("void ignore(CBlob@ a, CBlob@ b)", 2, a, b));
    EXPECT_EQ(a->ignoreCollisionBlob, b);
    EXPECT_EQ(a->ignoreCollisionTicks, 18);
    // Far apart: when the countdown runs out the target is dropped.
    for (int i = 0; i < 17; ++i)
        a->UpdateCollisionIgnore();
    EXPECT_EQ(a->ignoreCollisionBlob, b);
    a->UpdateCollisionIgnore();
    EXPECT_EQ(a->ignoreCollisionBlob, nullptr);
    // Still inside the other's shape: five ticks more.
    tick();
    a->IgnoreCollisionWhileOverlapped(b, 1);
    a->setPosition(b->getPosition());
    tick(); // the tick counts down and tests the point
    EXPECT_EQ(a->ignoreCollisionBlob, b);
    EXPECT_EQ(a->ignoreCollisionTicks, 5);
    ASSERT_TRUE(file->CallByDeclArgs("void clear(CBlob@ a)", 1, a));
    EXPECT_EQ(a->ignoreCollisionBlob, nullptr);
    EXPECT_EQ(a->ignoreCollisionTicks, 0);
}

TEST_F(BlobCollisionsTest, ABlobGoingEndsItsPartnersTouchesAfterAPartnerThatWentFirst)
{
    startWorld();
    // A row of three touching boxes and one far off that touches none.
    CBlob* a = spawn("rec.cfg", Vec2f(80, 112));
    CBlob* b = spawn("rec.cfg", Vec2f(88, 112));
    CBlob* c = spawn("rec.cfg", Vec2f(96, 112));
    CBlob* far = spawn("rec.cfg", Vec2f(240, 112));
    c->setVelocity(Vec2f(-1, 0));
    tick(30);
    ASSERT_TRUE(a->isOverlapping(b));
    ASSERT_TRUE(b->isOverlapping(c));
    ASSERT_FALSE(far->isOverlapping(b));
    // The right one goes first, and is deleted: nothing that held a record
    // of it (or that it held one of) keeps it.
    recorded().clear();
    c->Remove();
    for (int i = 0; i < 3; ++i)
        UpdateEntities(world->entities);
    EXPECT_FALSE(b->isOverlapping(c));
    EXPECT_EQ(b->getTouchingCount(), 1);
    // Then the middle one dies: the left one's end hook first, then its own.
    recorded().clear();
    const long long aEndsB = -(a->getNetworkID() * 1000LL + b->getNetworkID() * 10LL);
    const long long bEndsA = -(b->getNetworkID() * 1000LL + a->getNetworkID() * 10LL);
    b->SetDead(true, 30);
    EXPECT_EQ(recorded(), (std::vector<long long>{aEndsB, bEndsA}));
    EXPECT_EQ(a->getTouchingCount(), 0);
    EXPECT_EQ(b->getTouchingCount(), 0);
    // The left one goes on touching: a new box against it is met as ever.
    CBlob* d = spawn("rec.cfg", Vec2f(72, 112));
    d->setVelocity(Vec2f(1, 0));
    tick(30);
    EXPECT_TRUE(a->isOverlapping(d));
    EXPECT_TRUE(d->isOverlapping(a));
    for (CBlob* blob : {a, b, d, far})
        blob->Remove();
    for (int i = 0; i < 3; ++i)
        UpdateEntities(world->entities);
}
