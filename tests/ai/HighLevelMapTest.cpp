// The high-level zone map: chunk sizes (hostile ones clamped), zones, links
// (both ends dropped at a rebuild), node listing and handles over a reload.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "ai/HighLevelMap.h"
#include "map/MapFixture.h"

namespace {

struct ZoneMap : MapFixture
{
    void TearDown() override
    {
        SetupHighLevelMapChunkSize(0);
        MapFixture::TearDown();
    }
    // Open air over ground at the bottom row.
    void ground(s32 w, s32 h)
    {
        make(w, h);
        for (s32 x = 0; x < w; ++x)
            put(u32(x), u32(h - 1), tile_bedrock);
    }
    // Every link anywhere that points at a node of the chunk.
    static int linksInto(CHighLevelMap& hm, const CHighLevelMapChunk& chunk)
    {
        int count = 0;
        for (auto& c : hm.chunks)
            for (CHighMapNode& n : c->nodes)
                for (s32 i = 0; i < n.linkCount; ++i)
                    for (const CHighMapNode& target : chunk.nodes)
                        count += n.links[i] == &target ? 1 : 0;
        return count;
    }
};

TEST_F(ZoneMap, HostileChunkSizesAreClamped)
{
    const struct
    {
        s32 requested, used;
    } cases[] = {{0, 5}, {-1, 5}, {INT_MIN, 5}, {46341, kMaxChunkSize}, {INT_MAX, kMaxChunkSize}, {1, 1}, {7, 7}};
    ground(20, 10);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.requested);
        SetupHighLevelMapChunkSize(c.requested);
        EXPECT_GE(highLevelMapTilesPerChunk(), 0);
        CHighLevelMap hm(*map);
        EXPECT_EQ(hm.chunkSize(), c.used);
        EXPECT_EQ(hm.chunksAcross, (20 + c.used - 1) / c.used);
        EXPECT_EQ(hm.chunksDown, (10 + c.used - 1) / c.used);
        EXPECT_EQ(hm.chunks[0]->tiles.size(), size_t(c.used) * size_t(c.used));
        EXPECT_NE(hm.getNodeAt(3, 3), nullptr);
        // A zone map keeps its own size when the setting changes.
        SetupHighLevelMapChunkSize(3);
        EXPECT_EQ(hm.chunkSize(), c.used);
        SetupHighLevelMapChunkSize(0);
    }
}

TEST_F(ZoneMap, ChunkColumnsZonesAndSolidChunks)
{
    make(12, 10);
    SetupHighLevelMapChunkSize(5);
    // A wall down column 2 splits the first chunk in two; the chunk at
    // (5..9, 5..9) is all solid.
    for (u32 y = 0; y < 5; ++y)
        put(2, y, tile_castle);
    for (u32 y = 5; y < 10; ++y)
        for (u32 x = 5; x < 10; ++x)
            put(x, y, tile_castle);
    CHighLevelMap hm(*map);
    EXPECT_EQ(hm.chunksAcross, 3);
    EXPECT_EQ(hm.chunksDown, 2);
    EXPECT_EQ(hm.chunks[0]->zoneCount, 2);
    EXPECT_NE(hm.getNodeAt(0, 0), hm.getNodeAt(4, 0));
    EXPECT_EQ(hm.chunks[4]->zoneCount, 0);
    EXPECT_EQ(hm.getNodeAt(7, 7), nullptr);
    EXPECT_EQ(hm.getNodeAt(-1, 0), nullptr);
    EXPECT_EQ(hm.getNodeAt(100, 100), nullptr);
}

TEST_F(ZoneMap, ARebuildDropsBothEndsOfEveryLink)
{
    ground(20, 10);
    SetupHighLevelMapChunkSize(5);
    CHighLevelMap hm(*map);
    CHighLevelMapChunk& middle = *hm.chunks[1]; // tiles 5..9, 0..4
    ASSERT_GT(middle.zoneCount, 0);
    ASSERT_GT(linksInto(hm, middle), 0);
    // Every link has its partner pointing back while nobody is full.
    for (auto& c : hm.chunks)
        for (s32 k = 0; k < c->zoneCount; ++k)
            for (s32 i = 0; i < c->nodes[k].linkCount; ++i)
                EXPECT_TRUE(c->nodes[k].links[i]->isLinkedTo(&c->nodes[k]));
    for (u32 y = 0; y < 5; ++y)
        for (u32 x = 5; x < 10; ++x)
            put(x, y, tile_castle);
    hm.updateChunkLinksAt(5, 0);
    EXPECT_EQ(middle.zoneCount, 0);
    EXPECT_EQ(linksInto(hm, middle), 0);
    // Opening it again links it again, both ways.
    for (u32 y = 0; y < 5; ++y)
        for (u32 x = 5; x < 10; ++x)
            put(x, y, tile_empty);
    hm.relinkAllChunks();
    EXPECT_GT(linksInto(hm, middle), 0);
}

TEST_F(ZoneMap, OneWayLinksIntoARebuiltNodeGoToo)
{
    ground(20, 10);
    SetupHighLevelMapChunkSize(5);
    CHighLevelMap hm(*map);
    CHighMapNode& a = hm.chunks[0]->nodes[0];
    CHighMapNode& b = hm.chunks[1]->nodes[0];
    ASSERT_GT(hm.chunks[1]->zoneCount, 0);
    // A link the partner does not return (as when the partner was full).
    b.removeLink(&a);
    a.removeLink(&b);
    ASSERT_TRUE(a.addLink(&b));
    hm.updateChunkLinksAt(5, 0);
    // b was rebuilt: a's stale link to it went, and the fresh link is mutual.
    for (s32 i = 0; i < a.linkCount; ++i)
        if (a.links[i] == &b)
            EXPECT_TRUE(b.isLinkedTo(&a));
}

// A node's links are a table of eight: the eighth is taken, a ninth refused,
// and the fields after the table keep their values.
TEST_F(ZoneMap, ANodeTakesEightLinksAndRefusesTheNinth)
{
    CHighMapNode node;
    node.cost = 1234;
    CHighMapNode others[CHighMapNode::kMaxLinks + 1];
    for (s32 i = 0; i < CHighMapNode::kMaxLinks; ++i)
        EXPECT_TRUE(node.addLink(&others[i])) << i;
    EXPECT_EQ(node.linkCount, CHighMapNode::kMaxLinks);
    EXPECT_TRUE(node.isLinkedTo(&others[CHighMapNode::kMaxLinks - 1]));
    EXPECT_FALSE(node.addLink(&others[CHighMapNode::kMaxLinks]));
    EXPECT_FALSE(node.isLinkedTo(&others[CHighMapNode::kMaxLinks]));
    EXPECT_EQ(node.linkCount, CHighMapNode::kMaxLinks);
    EXPECT_EQ(node.cost, 1234);
    // The last link goes; its place takes a new one.
    node.removeLink(&others[CHighMapNode::kMaxLinks - 1]);
    EXPECT_EQ(node.linkCount, CHighMapNode::kMaxLinks - 1);
    EXPECT_EQ(node.links[CHighMapNode::kMaxLinks - 1], nullptr);
    EXPECT_TRUE(node.addLink(&others[CHighMapNode::kMaxLinks]));
    EXPECT_EQ(node.links[CHighMapNode::kMaxLinks - 1], &others[CHighMapNode::kMaxLinks]);
}

// A zone whose four neighbouring chunks hold twelve zones facing it gets
// eight links, from its own relink and from its neighbours' alike.
TEST_F(ZoneMap, AZoneFacingTwelveZonesHoldsEightLinks)
{
    make(21, 21);
    SetupHighLevelMapChunkSize(7);
    // Walls split each chunk beside the middle one into three zones that
    // all reach the middle chunk's border.
    for (u32 k = 0; k < 7; ++k)
        for (u32 wall : {9u, 12u}) {
            put(k, wall, tile_castle);      // left
            put(14 + k, wall, tile_castle); // right
            put(wall, k, tile_castle);      // top
            put(wall, 14 + k, tile_castle); // bottom
        }
    CHighLevelMap hm(*map);
    const CHighLevelMapChunk& middle = *hm.chunks[4];
    ASSERT_EQ(middle.zoneCount, 1);
    for (s32 side : {1, 3, 5, 7})
        ASSERT_EQ(hm.chunks[size_t(side)]->zoneCount, 3) << side;
    const CHighMapNode& node = middle.nodes[0];
    EXPECT_EQ(node.linkCount, CHighMapNode::kMaxLinks);
    for (s32 i = 0; i < CHighMapNode::kMaxLinks; ++i) {
        ASSERT_NE(node.links[i], nullptr) << i;
        EXPECT_TRUE(isLiveHighMapNode(node.links[i])) << i;
        EXPECT_NE(node.links[i]->chunkIndex, 4) << i;
        for (s32 k = 0; k < i; ++k)
            EXPECT_NE(node.links[i], node.links[k]) << i << " " << k;
    }
    for (auto& c : hm.chunks)
        for (const CHighMapNode& n : c->nodes)
            EXPECT_LE(n.linkCount, CHighMapNode::kMaxLinks);
    // Relinking the middle again keeps it at eight.
    hm.updateChunkLinksAt(7, 7);
    EXPECT_EQ(middle.nodes[0].linkCount, CHighMapNode::kMaxLinks);
}

TEST_F(ZoneMap, TileChangesMarkChunksAndTheMapRelinksOneEveryThirdTick)
{
    ground(20, 10);
    SetupHighLevelMapChunkSize(5);
    map->RebuildZoneGraph();
    auto* hm = dynamic_cast<CHighLevelMap*>(map->getZoneGraph());
    ASSERT_NE(hm, nullptr);
    EXPECT_EQ(hm->dirtyCount(), 0);
    map->server_SetTile(at(7, 2), tile_castle);
    // The tile's chunk and its neighbours' (x +- 1 and y +- 1 stay in chunk 1 here).
    EXPECT_EQ(hm->dirtyCount(), 1);
    map->server_SetTile(at(5, 2), tile_castle); // (4, 2) lies in chunk 0
    EXPECT_EQ(hm->dirtyCount(), 2);
    hm->relinkFirstDirtyChunk();
    EXPECT_EQ(hm->dirtyCount(), 1);
    hm->relinkFirstDirtyChunk();
    EXPECT_EQ(hm->dirtyCount(), 0);
}

TEST_F(ZoneMap, CollectingNodesFollowsTheStepsLeft)
{
    ground(20, 10);
    SetupHighLevelMapChunkSize(5);
    CHighLevelMap hm(*map);
    CHighMapNode* start = hm.getNodeAt(7, 2);
    ASSERT_NE(start, nullptr);
    std::vector<CHighMapNode*> out;
    hm.collectNodes(start, 0, out);
    EXPECT_EQ(out, std::vector<CHighMapNode*>{start});
    out.clear();
    hm.collectNodes(start, 0, out);
    EXPECT_EQ(out.size(), 1u); // left unmarked: listed again
    hm.ResetNodes();
    out.clear();
    hm.collectNodes(start, 2, out);
    EXPECT_GT(out.size(), 1u);
    out.clear();
    hm.collectNodes(start, 2, out);
    EXPECT_TRUE(out.empty());
    hm.ResetNodes();
    out.clear();
    hm.collectNodes(start, -1, out);
    size_t used = 0;
    for (auto& c : hm.chunks)
        used += size_t(c->zoneCount);
    EXPECT_EQ(out.size(), used); // a connected open map: every node once
}

TEST_F(ZoneMap, NodeHandlesDieWithTheirMap)
{
    ground(20, 10);
    SetupHighLevelMapChunkSize(5);
    map->RebuildZoneGraph();
    CHighMapNode* node = map->getZoneGraph()->getNodeAt(3, 3);
    ASSERT_TRUE(isLiveHighMapNode(node));
    // Every tile of the chunk costs the same: the node stands on its seed
    // (0, 4), the bottom left, with rows 4 to 8 free below it.
    EXPECT_EQ(node->x, 0);
    EXPECT_EQ(node->y, 4);
    EXPECT_EQ(node->getDistanceFromGround(), 5);
    map->zoneGraph.reset();
    EXPECT_FALSE(isLiveHighMapNode(node));
    EXPECT_FALSE(isLiveHighMapNode(nullptr));
}

} // namespace
