/*
 * Builds static collision edges for small maps and checks the resulting Box2D fixtures by number,
 * length and friction. Each test fills tiles, calls BuildStaticEdges over the whole map, then
 * reads the world back through segments(), which flushes pending physics changes first. The
 * per-tile edges pointers are checked beside the world's fixtures.
 */
#include <gtest/gtest.h>

#include "MapFixture.h"
#include "map/Box2DCompat.h"

using StaticEdges = MapFixture;

namespace {
struct Segment {
    f32 x1, y1, x2, y2;
    f32 friction;
};
std::vector<Segment> segments(CMap& m)
{
    // Without this flush the walk below could miss edges that a build or tile change has only
    // queued.
    m.FlushPhysicsChanges();
    std::vector<Segment> out;
    for (b2Body* b = m.physicsWorld->GetBodyList(); b; b = b->GetNext())
        for (b2Fixture* f = b->GetFixtureList(); f; f = f->GetNext()) {
            // The cast is unchecked, so it holds only while the world contains nothing but edge
            // fixtures. Multiplying by 40 turns Box2D units into map units, where a tile is 8
            // wide.
            auto* e = static_cast<b2EdgeShape*>(f->GetShape());
            out.push_back({e->m_vertex1.x * 40, e->m_vertex1.y * 40, e->m_vertex2.x * 40, e->m_vertex2.y * 40,
                           f->GetFriction()});
        }
    return out;
}
// Adding both differences gives the true length only because the segments run along one axis.
f32 length(const Segment& s) { return std::abs(s.x2 - s.x1) + std::abs(s.y2 - s.y1); }
} // namespace

TEST_F(StaticEdges, SingleTileGetsFourOneTileSegments)
{
    make(10, 10);
    put(4, 4, tile_castle);
    map->BuildStaticEdges(0, 0, 9, 9);
    auto s = segments(*map);
    ASSERT_EQ(s.size(), 4u);
    for (const Segment& seg : s)
        EXPECT_NEAR(length(seg), 8.0f, 0.01f);
    const Tile& t = map->tiles[offset(4, 4)];
    for (b2Fixture* e : t.edges)
        EXPECT_NE(e, nullptr);
    // A second build over referenced sides creates nothing.
    map->BuildStaticEdges(0, 0, 9, 9);
    EXPECT_EQ(segments(*map).size(), 4u);
}

TEST_F(StaticEdges, RunsMergeAndRebuildAroundAChange)
{
    make(20, 10);
    for (u32 x = 2; x < 12; ++x)
        put(x, 5, tile_castle);
    map->BuildStaticEdges(0, 0, 19, 9);
    auto s = segments(*map);
    ASSERT_EQ(s.size(), 4u);
    int longOnes = 0;
    for (const Segment& seg : s) {
        // The ten-tile run gives a top and a bottom of 10 * 8 = 80; the two ends are 8 long.
        if (length(seg) > 70.0f) {
            ++longOnes;
            EXPECT_EQ(seg.friction, 1.0f);
        } else {
            EXPECT_EQ(seg.friction, 0.0f);
        }
    }
    EXPECT_EQ(longOnes, 2);

    // Removing a tile in the middle splits the floor.
    map->server_SetTile(at(6, 5), TileType(0));
    s = segments(*map);
    // Runs of 4 and 5 tiles remain, with four sides each.
    EXPECT_EQ(s.size(), 8u);
    for (u32 x = 2; x < 12; ++x)
        if (x != 6) {
            EXPECT_NE(map->tiles[offset(x, 5)].edges[TILE_TOP], nullptr) << x;
            EXPECT_NE(map->tiles[offset(x, 5)].edges[TILE_BOTTOM], nullptr) << x;
        }
    for (b2Fixture* e : map->tiles[offset(6, 5)].edges)
        EXPECT_EQ(e, nullptr);
}

TEST_F(StaticEdges, SolidWithoutCollisionAndMapBorders)
{
    make(4, 4);
    map->legacyTileDestroy = false;
    // Flags are written directly to separate SOLID from COLLISION; edges for SOLID alone would
    // raise the count to 8.
    map->tiles[offset(1, 1)].flags = SOLID;
    map->tiles[offset(0, 0)].flags = COLLISION;
    map->BuildStaticEdges(0, 0, 3, 3);
    EXPECT_EQ(segments(*map).size(), 4u); // only the corner tile, borders included
}
