// The hit queries over a small physics fixture of our own: circle bodies
// stand for blob shapes, reached through a blob link that knows only them.
#include <algorithm>
#include <cmath>

#include "MapFixture.h"
#include "support/RepeatedRefusal.h"
#include "app/DeferredDelete.h"
#include "map/Box2DCompat.h"
#include "map/HitInfo.h"
#include "map/MapHostServices.h"

namespace {
// Exercises the map's arc, radius, box and point queries against circle bodies placed in the map's
// own physics world. HitQueries installs FixtureBlobs as the host's blob link, so a query that
// meets a fixture gets back a token address, and shape, ray and sparing questions about that token
// return to the same object. Each test places walls and bodies, runs a query and reads the hit
// records or blob list it filled. Pixels are scaled to physics units on the way in and back on the
// way out: a radius of 4 becomes 0.1.
constexpr f32 kPerPixel = 0.025f;

// Each body's user data is its fake blob (an address never dereferenced).
struct FixtureBlobs : MapBlobLinks
{
    b2World* world = nullptr;
    std::vector<b2Body*> bodies;
    std::vector<CBlob*> spared;
    // One byte per body, used only for its distinct address, so a test has room for 16 blobs.
    char tokens[16] = {};

    CBlob* add(const Vec2f& pos, f32 radius)
    {
        // The index is the body count before this body is pushed, so the first blob gets tokens[0]
        // and no two share an address.
        CBlob* blob = reinterpret_cast<CBlob*>(&tokens[bodies.size()]);
        b2BodyDef def;
        def.position.Set(pos.X * kPerPixel, pos.Y * kPerPixel);
        b2compat::SetUserData(def, blob);
        b2Body* body = world->CreateBody(&def);
        b2CircleShape circle;
        circle.m_radius = radius * kPerPixel;
        // Box2D clones the shape into the fixture, so the local circle may go out of scope. The
        // default body type is static, so the body stays where it was placed.
        body->CreateFixture(&circle, 1.0f);
        bodies.push_back(body);
        return blob;
    }
    // Linear search from token back to body. Null means the blob was not made by add, and the
    // shape queries below turn that into false.
    b2Body* bodyOf(CBlob* blob)
    {
        for (b2Body* b : bodies)
            if (b2compat::GetUserData(b) == blob)
                return b;
        return nullptr;
    }
    CBlob* QueryCandidate(b2Fixture* f) override { return static_cast<CBlob*>(b2compat::GetUserData(f->GetBody())); }
    // On false the out parameters are left untouched. Each body has exactly one fixture, so the
    // head of its fixture list is the circle.
    bool getShape(CBlob* blob, Vec2f& pos, f32& radius) override
    {
        b2Body* b = bodyOf(blob);
        if (!b)
            return false;
        pos = Vec2f(b->GetPosition().x / kPerPixel, b->GetPosition().y / kPerPixel);
        radius = b->GetFixtureList()->GetShape()->m_radius / kPerPixel;
        return true;
    }
    // An upper bound on the radii passed to add, which go up to 8 in these tests; raise it before
    // adding a bigger blob.
    f32 maxShapeRadius() override { return 16.0f; }
    bool ShapeContainsPoint(CBlob* blob, const Vec2f& p) override
    {
        b2Body* b = bodyOf(blob);
        return b && b->GetFixtureList()->TestPoint(b2Vec2(p.X * kPerPixel, p.Y * kPerPixel));
    }
    bool RayCastShape(CBlob* blob, const Vec2f& from, const Vec2f& to, Vec2f& point) override
    {
        b2Body* b = bodyOf(blob);
        if (!b)
            return false;
        b2RayCastInput in;
        in.p1.Set(from.X * kPerPixel, from.Y * kPerPixel);
        in.p2.Set(to.X * kPerPixel, to.Y * kPerPixel);
        // A fraction of 1 ends the ray at the far point, so nothing beyond the segment counts.
        in.maxFraction = 1.0f;
        b2RayCastOutput out;
        if (!b->GetFixtureList()->RayCast(&out, in, 0))
            return false;
        // The fraction has no unit, so it applies directly to the pixel segment. From x 120 to 180
        // against a circle of radius 4 at 130, the edge is at 126, the fraction 0.1 and the point
        // 120 + 60 * 0.1 = 126.
        point = from + (to - from) * out.fraction;
        return true;
    }
    bool isAlive(CBlob*) override { return true; }
    // The second argument is ignored: a blob is spared for every hitter once a test puts it in the
    // list.
    bool isSparedFromHit(CBlob* candidate, CBlob*) override
    {
        return std::find(spared.begin(), spared.end(), candidate) != spared.end();
    }
};

struct HitQueries : MapFixture
{
    FixtureBlobs blobs;
    MapBlobLinks* previous = nullptr;

    void SetUp() override
    {
        MapFixture::SetUp();
        previous = mapHostServices().blobs;
        // The link points into this test object, so TearDown has to put the previous one back
        // before the object goes away.
        mapHostServices().blobs = &blobs;
        make(30, 30);
        // The physics world is read from the map that make has just set up, and add needs it, so
        // bodies can only be added after this line.
        blobs.world = map->physicsWorld;
    }
    void TearDown() override
    {
        // The tests drop their hit pointers without deleting them. Pending deletes are flushed
        // while the blob link and the map are still in place.
        FlushDeferredDeletes(true);
        mapHostServices().blobs = previous;
        MapFixture::TearDown();
    }
    // A solid column of castle at tile column x.
    void wall(u32 x)
    {
        for (u32 y = 0; y < 30; ++y)
            put(x, y, tile_castle);
    }
};
} // namespace

TEST_F(HitQueries, AnglesAreWrappedAndExtremeOnesRefused)
{
    wall(20); // x from 160
    const Vec2f origin(120, 120);
    struct Case {
        f32 angle;
        f32 expectX, expectY; // the direction the ray went
        bool warned;
    };
    // The limit of 720 is itself accepted and wraps to 0. Past it the angle is replaced by 0
    // instead of wrapped: 725 would wrap to 5 degrees, whose sine of 0.087 would fail the 0.01
    // tolerance. Y grows downwards, so -30 points up.
    for (const Case& c : {Case{725, 1, 0, true}, Case{-30, 0.866f, -0.5f, false}, Case{720, 1, 0, false},
                          Case{-725, 1, 0, true}, Case{90, 0, 1, false}}) {
        console.lines.clear();
        std::vector<HitInfo*> hits;
        // The ray is 30 long and the wall 40 away, so it ends in the open, yet an arc of 0 still
        // yields one record there with no blob and tile 0.
        ASSERT_TRUE(map->getHitInfosFromArc(origin, c.angle, 0.0f, 30.0f, nullptr, true, hits)) << c.angle;
        ASSERT_EQ(hits.size(), 1u) << c.angle;
        const Vec2f d = hits[0]->hitpos - origin;
        const f32 len = std::sqrt(d.X * d.X + d.Y * d.Y);
        EXPECT_NEAR(d.X / len, c.expectX, 0.01f) << c.angle;
        EXPECT_NEAR(d.Y / len, c.expectY, 0.01f) << c.angle;
        EXPECT_EQ(hits[0]->blob, nullptr);
        EXPECT_EQ(hits[0]->tile, 0);
        // Only the start of the line is compared, because the angle's value and more text follow
        // it.
        const bool warned = !console.lines.empty() &&
                            console.lines[0].text.find("Don't pass extreme vars to getHitInfosFromArc - wrap your "
                                                       "angle! - angle") == 0;
        EXPECT_EQ(warned, c.warned) << c.angle;
    }
}

TEST_F(HitQueries, AnExtremeAngleAskedEveryTickPrintsABoundedLine)
{
    const auto printed = [&] {
        std::vector<std::string> texts;
        for (const auto& line : console.lines)
            texts.push_back(line.text);
        return texts;
    };
    const auto arc = [&](f32 angle) {
        // The angle is captured by value because the returned closure outlives this call.
        return [this, angle] {
            std::vector<HitInfo*> hits;
            EXPECT_TRUE(map->getHitInfosFromArc(Vec2f(120, 120), angle, 0.0f, 30.0f, nullptr, true, hits));
        };
    };
    // NaN needs its own case: it compares false with both limits, so a plain range check would let
    // it through.
    const std::vector<orvtest::RepeatedRefusal> refusals = {
        {"above the range", "Don't pass extreme vars to getHitInfosFromArc - wrap your angle! - angle 725.000000 - ",
         arc(725)},
        {"below the range", "Don't pass extreme vars to getHitInfosFromArc - wrap your angle! - angle -725.000000 - ",
         arc(-725)},
        {"no number", "Don't pass extreme vars to getHitInfosFromArc - wrap your angle! - angle nan - ", arc(NAN)},
    };
    for (const orvtest::RepeatedRefusal& refusal : refusals)
        orvtest::expectRateBounded(printed, refusal, 2000);
}

TEST_F(HitQueries, ARayStopsAtTheWallWithATileRecordOfKindZero)
{
    wall(20);
    std::vector<HitInfo*> hits;
    ASSERT_TRUE(map->getHitInfosFromArc(Vec2f(120, 124), 0.0f, 0.0f, 80.0f, nullptr, true, hits));
    ASSERT_EQ(hits.size(), 1u);
    // Column 20 covers x from 20 * 8 = 160 up to 168, and y 124 lies in row 124 / 8 = 15.
    EXPECT_GE(hits[0]->hitpos.X, 160.0f);
    EXPECT_LT(hits[0]->hitpos.X, 168.0f);
    EXPECT_EQ(hits[0]->tileOffset, offset(20, 15));
    // An arc of 1.5 casts only the centre ray but records the tile with its kind.
    hits.clear();
    ASSERT_TRUE(map->getHitInfosFromArc(Vec2f(120, 124), 0.0f, 1.5f, 80.0f, nullptr, true, hits));
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0]->tile, tile_castle);
    EXPECT_EQ(hits[0]->tileOffset, offset(20, 15));
}

TEST_F(HitQueries, ResultsAreSortedByDistanceBlobsAndTilesMixed)
{
    wall(20);
    // The farther blob is added first, so creation order cannot pass for distance order.
    CBlob* far = blobs.add(Vec2f(150, 120), 4);
    CBlob* near = blobs.add(Vec2f(130, 120), 4);
    std::vector<HitInfo*> hits;
    ASSERT_TRUE(map->getHitInfosFromArc(Vec2f(120, 120), 0.0f, 360.0f, 60.0f, nullptr, true, hits));
    ASSERT_GE(hits.size(), 3u);
    for (size_t i = 1; i < hits.size(); ++i)
        EXPECT_LE(hits[i - 1]->distance, hits[i]->distance) << i;
    EXPECT_EQ(hits[0]->blob, near);
    EXPECT_EQ(hits[1]->blob, far);
    // The distance runs to the blob's centre, 130 - 120 = 10, not to its near edge at 126.
    EXPECT_NEAR(hits[0]->distance, 10.0f, 0.05f);
    // Tiles appear once each, however many sweep rays stop in them.
    std::vector<u32> offsets;
    for (HitInfo* h : hits)
        if (!h->blob)
            offsets.push_back(h->tileOffset);
    // adjacent_find sees only neighbouring duplicates, so the offsets must be sorted first.
    std::sort(offsets.begin(), offsets.end());
    EXPECT_EQ(std::adjacent_find(offsets.begin(), offsets.end()), offsets.end());
    // An empty list has no duplicates either, so this keeps the check above from passing on
    // nothing.
    EXPECT_FALSE(offsets.empty());
}

TEST_F(HitQueries, TheHitterAndSparedBlobsNeverAppear)
{
    CBlob* hitter = blobs.add(Vec2f(120, 120), 4);
    CBlob* spared = blobs.add(Vec2f(135, 120), 4);
    CBlob* target = blobs.add(Vec2f(120, 138), 4);
    blobs.spared.push_back(spared);
    std::vector<HitInfo*> hits;
    // All three blobs are within 40 (at 0, 15 and 18), so only the hitter and spared rules can
    // leave one out.
    ASSERT_TRUE(map->getHitInfosFromArc(Vec2f(120, 120), 0.0f, 360.0f, 40.0f, hitter, true, hits));
    std::vector<CBlob*> found;
    for (HitInfo* h : hits)
        if (h->blob)
            found.push_back(h->blob);
    EXPECT_EQ(found, std::vector<CBlob*>{target});
}

TEST_F(HitQueries, ASwingNeedsALineOfSightAndSweepsToFindAnOffCentreBlob)
{
    // Straight ahead nothing; 20 degrees down a blob.
    // (distance 50: the sweep steps 12.5 degrees, and the blob spans 11 to 29)
    CBlob* blob = blobs.add(Vec2f(120 + 40 * std::cos(0.349f), 120 + 40 * std::sin(0.349f)), 6);
    std::vector<HitInfo*> hits;
    ASSERT_TRUE(map->getHitInfosFromArc(Vec2f(120, 120), 0.0f, 90.0f, 50.0f, nullptr, true, hits));
    ASSERT_FALSE(hits.empty());
    EXPECT_EQ(hits[0]->blob, blob);
    // A narrow swing misses it, and a wall between hides it from any swing
    // but a full circle.
    hits.clear();
    // An arc of 10 reaches 5 degrees to either side, short of the blob's edge at about 11.
    map->getHitInfosFromArc(Vec2f(120, 120), 0.0f, 10.0f, 50.0f, nullptr, true, hits);
    EXPECT_TRUE(std::none_of(hits.begin(), hits.end(), [](HitInfo* h) { return h->blob != nullptr; }));
    // Column 17 covers x 136 to 144, between the origin and the blob centred near x 158.
    wall(17);
    hits.clear();
    map->getHitInfosFromArc(Vec2f(120, 120), 0.0f, 90.0f, 50.0f, nullptr, true, hits);
    EXPECT_TRUE(std::none_of(hits.begin(), hits.end(), [](HitInfo* h) { return h->blob != nullptr; }));
    hits.clear();
    map->getHitInfosFromArc(Vec2f(120, 120), 0.0f, 360.0f, 50.0f, nullptr, true, hits);
    EXPECT_TRUE(std::any_of(hits.begin(), hits.end(), [&](HitInfo* h) { return h->blob == blob; }));
}

// A swing of distance 0 has an angular step of 0: it must end (not sweep forever).
TEST_F(HitQueries, AZeroDistanceSwingEndsAndFindsNothing)
{
    blobs.add(Vec2f(120, 120), 4);
    std::vector<HitInfo*> hits;
    // The origin lies inside the blob, 1 from its centre, so even an overlapping blob is not
    // reported at distance 0.
    EXPECT_FALSE(map->getHitInfosFromArc(Vec2f(121, 120), 0.0f, 90.0f, 0.0f, nullptr, true, hits));
    EXPECT_TRUE(hits.empty());
}

TEST_F(HitQueries, BlobQueriesByRadiusBoxAndPoint)
{
    CBlob* a = blobs.add(Vec2f(100, 100), 8);
    CBlob* b = blobs.add(Vec2f(200, 100), 8);
    std::vector<CBlob*> found;
    // Farther than the radius by less than its own radius: found.
    EXPECT_TRUE(map->getBlobsInRadius(Vec2f(100, 115), 10.0f, found));
    EXPECT_EQ(found, std::vector<CBlob*>{a});
    found.clear();
    EXPECT_FALSE(map->getBlobsInRadius(Vec2f(100, 120), 10.0f, found));
    // The corners are given with x reversed, and the box must still span 0 to 210. The list is
    // still empty here because the query before found nothing.
    EXPECT_TRUE(map->getBlobsInBox(Vec2f(210, 0), Vec2f(0, 110), found));
    EXPECT_EQ(found.size(), 2u);
    EXPECT_EQ(map->getBlobAtPosition(Vec2f(203, 100)), b);
    EXPECT_EQ(map->getBlobAtPosition(Vec2f(150, 100)), nullptr);
    // A list that already holds a blob answers true with nothing new found.
    found = {a};
    EXPECT_TRUE(map->getBlobsAtPosition(Vec2f(150, 100), found));
    EXPECT_EQ(found.size(), 1u);
}

// Without blob rays only tiles are found; a swing that hits a blob records
// the tile of its centre ray only, one that hits none sweeps the tiles too.
TEST_F(HitQueries, BlobRaysCanBeLeftOutAndABlobHitEndsTheTileSweep)
{
    wall(20);
    blobs.add(Vec2f(140, 120), 4);
    std::vector<HitInfo*> hits;
    ASSERT_TRUE(map->getHitInfosFromArc(Vec2f(120, 120), 0.0f, 90.0f, 60.0f, nullptr, false, hits));
    EXPECT_TRUE(std::none_of(hits.begin(), hits.end(), [](HitInfo* h) { return h->blob != nullptr; }));
    const size_t tilesSwept = hits.size();
    EXPECT_GT(tilesSwept, 1u);
    hits.clear();
    ASSERT_TRUE(map->getHitInfosFromArc(Vec2f(120, 120), 0.0f, 90.0f, 60.0f, nullptr, true, hits));
    // One record is the blob at 20, the other the wall tile straight ahead at 40, so the blob
    // sorts first.
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_NE(hits[0]->blob, nullptr);
    EXPECT_EQ(hits[1]->tileOffset, offset(20, 15));
}
