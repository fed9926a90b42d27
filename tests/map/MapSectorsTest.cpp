/*
 * Tests the map's sector and marker tables: geometry, lookup and removal by name, owner or
 * position, sectors that move with their owner, and the network record of a sector. Sectors are
 * grouped by a 32-bit hash of their name, so two names that collide behave as one group in some
 * operations and not in others. Adding a sector returns a pointer into the table, and the tests
 * keep such pointers across later additions and removals to check that they stay valid.
 */
#include <gtest/gtest.h>

#include "MapFixture.h"
#include "data/BitStream.h"

using MapSectors = MapFixture;

namespace {
// Two names with the same 32-bit name hash.
const char* const kCollidingA = "sector329599";
const char* const kCollidingB = "sector532382";
} // namespace

// The later tests build on this collision. If the hash changes, this one fails first and shows
// that a new pair of names is needed.
TEST_F(MapSectors, CollidingNamesShareAKey)
{
    ASSERT_EQ(mapSectorKey(kCollidingA), mapSectorKey(kCollidingB));
    ASSERT_NE(mapSectorKey(kCollidingA), mapSectorKey("other"));
}

// Two opposite corners may come in four orders, and each must give the same box. The centre is the
// middle, (10 + 30) / 2 = 20 and (20 + 40) / 2 = 30, and a radius of 0 marks a box.
TEST_F(MapSectors, BoxCornersAreNormalisedInAnyOrder)
{
    const std::pair<Vec2f, Vec2f> orders[] = {
        {{10, 20}, {30, 40}}, {{30, 40}, {10, 20}}, {{10, 40}, {30, 20}}, {{30, 20}, {10, 40}}};
    for (const auto& [a, b] : orders) {
        MapSector* s = map->server_AddSector(a, b, "box");
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->upperleft, Vec2f(10, 20));
        EXPECT_EQ(s->lowerright, Vec2f(30, 40));
        EXPECT_EQ(s->center, Vec2f(20, 30));
        EXPECT_EQ(s->radius, 0.0f);
    }
}

TEST_F(MapSectors, Containment)
{
    const MapSector circle = MapSector::Circle(Vec2f(100, 100), 10);
    EXPECT_EQ(circle.upperleft, Vec2f(90, 90));
    EXPECT_EQ(circle.lowerright, Vec2f(110, 110));
    const MapSector box = MapSector::Box(Vec2f(0, 0), Vec2f(10, 10));
    const MapSector negative = MapSector::Circle(Vec2f(50, 50), -5);
    // Borders count as inside. (107, 107) is 9.9 from the centre and inside, while (108, 108) is
    // 11.3 away and outside although the bounding box contains it. A negative radius contains
    // nothing, not even its centre; comparing squares alone would treat -5 like 5.
    const struct
    {
        const MapSector& sector;
        Vec2f p;
        bool inside;
    } cases[] = {
        {circle, {107, 107}, true}, {circle, {108, 108}, false}, {circle, {110, 100}, true},
        {circle, {100, 100}, true}, {box, {0, 0}, true},          {box, {10, 10}, true},
        {box, {10, 5}, true},       {box, {10.01f, 5}, false},    {box, {5, -0.01f}, false},
        {negative, {50, 50}, false}, {negative, {52, 52}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.sector.contains(c.p), c.inside) << c.p.X << "," << c.p.Y;
}

TEST_F(MapSectors, SameNamesInCreationOrderAndCollisionsAsOneGroup)
{
    MapSector* first = map->server_AddSector(Vec2f(0, 0), Vec2f(10, 10), kCollidingA);
    MapSector* second = map->server_AddSector(Vec2f(0, 0), Vec2f(10, 10), kCollidingB);
    MapSector* third = map->server_AddSector(Vec2f(0, 0), Vec2f(10, 10), kCollidingA);
    map->server_AddSector(Vec2f(0, 0), Vec2f(10, 10), "other");
    // Find() goes by the key, so asking for the second name returns the oldest sector of the
    // group, which has the first name.
    EXPECT_EQ(map->sectors.Find(kCollidingB), first);
    const std::vector<MapSector*> group = map->sectors.CollectByName(kCollidingA);
    EXPECT_EQ(group, (std::vector<MapSector*>{first, second, third}));
    // Removal at a position with a name compares names exactly.
    std::string name = kCollidingB;
    // All four sectors contain (5, 5), but only the one with exactly this name goes.
    EXPECT_EQ(map->sectors.RemoveAtPosition(Vec2f(5, 5), &name), 1u);
    EXPECT_EQ(map->sectors.CollectByName(kCollidingA), (std::vector<MapSector*>{first, third}));
    // Removal by name takes the whole key.
    EXPECT_EQ(map->sectors.RemoveByName(kCollidingB), 2u);
    EXPECT_EQ(map->sectors.size(), 1u);
}

TEST_F(MapSectors, OwnerRemovalByIdentityKeepsOtherHandlesValid)
{
    MapSector* mine = map->server_AddSector(Vec2f(0, 0), 5.0f, kCollidingA, "", 7);
    MapSector* theirs = map->server_AddSector(Vec2f(0, 0), 5.0f, kCollidingB, "", 9);
    MapSector* unowned = map->server_AddSector(Vec2f(0, 0), 5.0f, kCollidingA);
    // Many additions after the pointers were taken, so storage that moves its elements when it
    // grows would leave them dangling.
    for (int i = 0; i < 200; ++i)
        map->server_AddSector(Vec2f(f32(i), 0), 1.0f, "filler" + std::to_string(i));
    EXPECT_TRUE(map->sectors.hasOwnedBy(7));
    map->RemoveSectorsOfOwner(7);
    EXPECT_FALSE(map->sectors.hasOwnedBy(7));
    EXPECT_TRUE(map->sectors.hasOwnedBy(9));
    // The remaining handles still point at their sectors (checked under ASan).
    EXPECT_EQ(theirs->name, kCollidingB);
    EXPECT_EQ(unowned->ownerID, 0);
    EXPECT_EQ(map->sectors.CollectByName(kCollidingA), (std::vector<MapSector*>{theirs, unowned}));
    (void)mine;
    // Owner 0 means no owner, so this removes nothing: 203 sectors were added and one was removed,
    // which leaves 202.
    map->RemoveSectorsOfOwner(0);
    EXPECT_EQ(map->sectors.size(), 202u);
}

TEST_F(MapSectors, MovingSectorFollowsItsOwnerMirroredWhenFacingLeft)
{
    MapSector* s = map->server_AddMovingSector(Vec2f(10, -5), Vec2f(2, 5), "reach", 4);
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->moving);
    EXPECT_EQ(s->offsetUpperleft, Vec2f(2, -5));
    // The offsets are (2, -5) to (10, 5) from the owner at (100, 50). Facing left mirrors x,
    // giving 100 - 10 = 90 and 100 - 2 = 98, so the corners trade places and upperleft keeps the
    // smaller x.
    map->sectors.MoveOwnedBy(4, Vec2f(100, 50), false);
    EXPECT_EQ(s->upperleft, Vec2f(102, 45));
    EXPECT_EQ(s->lowerright, Vec2f(110, 55));
    map->sectors.MoveOwnedBy(4, Vec2f(100, 50), true);
    EXPECT_EQ(s->upperleft, Vec2f(90, 45));
    EXPECT_EQ(s->lowerright, Vec2f(98, 55));
}

TEST_F(MapSectors, AddingSendsTheRecordAndReadingRestoresIt)
{
    MapSector* s = map->server_AddSector(Vec2f(4, 8), Vec2f(12, 16), "base", "Script.as", 5);
    ASSERT_EQ(queuedOnceMessages().size(), 1u);
    EXPECT_EQ(queuedOnceMessages()[0].type, 80);
    CBitStream record = queuedOnceMessages()[0].payload;
    // Reading must begin at the first bit of the record, so the position is set back first.
    record.ResetBitIndex();

    CMap other;
    console.lines.clear();
    ASSERT_TRUE(other.ReadSector(record));
    MapSector* read = other.sectors.Find("base");
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->upperleft, s->upperleft);
    EXPECT_EQ(read->lowerright, s->lowerright);
    EXPECT_EQ(read->ownerID, 5);
    // The script file does not travel with the record. The owner id does, and it is kept even
    // though no blob with id 5 exists here; that is only reported.
    EXPECT_EQ(read->scriptFile, "");
    EXPECT_EQ(console.count("can't find blob for map sector 5"), 1u);

    CBitStream truncated;
    truncated.write_f32(1.0f);
    truncated.write_f32(2.0f);
    truncated.ResetBitIndex();
    // A record that ends after two floats is refused and must not leave a half-read sector in the
    // table.
    EXPECT_FALSE(other.ReadSector(truncated));
    EXPECT_EQ(other.sectors.size(), 1u);
}

TEST_F(MapSectors, OwnerBeyondTheNetIdRangeIsReported)
{
    console.lines.clear();
    // The sector is created in spite of the bad owner id; the console line names id 0 instead of
    // 65535.
    EXPECT_NE(map->server_AddSector(Vec2f(0, 0), 3.0f, "far", "", 65535), nullptr);
    EXPECT_EQ(console.count("Net object not found. Id = 0"), 1u);
}

TEST_F(MapSectors, Markers)
{
    MapMarkerTable& m = map->markers;
    m.Add(Vec2f(50, 0), "spawn");
    m.Add(Vec2f(30, 0), "spawn");
    m.Add(Vec2f(40, 0), "spawn");
    m.Add(Vec2f(1, 1), "flag");
    Vec2f out;
    EXPECT_TRUE(m.Closest(Vec2f(0, 0), "spawn", out));
    EXPECT_NEAR(out.X, 30.0f, 0.001f);
    // Get() returns the marker added first, at 50, whereas Closest() picked the one at 30.
    EXPECT_TRUE(m.Get("spawn", out));
    EXPECT_EQ(out.X, 50.0f);
    m.RemoveAt("spawn", 1);
    EXPECT_EQ(m.Collect("spawn"), (std::vector<Vec2f>{Vec2f(50, 0), Vec2f(40, 0)}));
    // Indices past the end or below zero are ignored, so both remaining markers stay.
    m.RemoveAt("spawn", 5);
    m.RemoveAt("spawn", -1);
    EXPECT_EQ(m.Collect("spawn").size(), 2u);
    out = Vec2f(-1, -1);
    EXPECT_FALSE(m.Closest(Vec2f(3, 3), "none", out));
    // When no marker has the name, the output is set to the position asked from, not left as it
    // was.
    EXPECT_EQ(out, Vec2f(3, 3));
    m.RemoveAll("spawn");
    EXPECT_FALSE(m.Has("spawn"));
    EXPECT_TRUE(m.Has("flag"));
}
