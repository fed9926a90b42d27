// The high-level zone map: chunk sizes (hostile ones clamped), zones, links
// (both ends dropped at a rebuild), node listing and handles over a reload.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "support/RepeatedRefusal.h"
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

// A script asking for a chunk size past the largest every tick: a few lines
// a second, the first at once, and the largest size each time.
TEST_F(ZoneMap, AChunkSizeTooLargeAskedEveryTickPrintsAFewLinesASecond)
{
    orvtest::expectFewASecond(
        orvtest::lineTexts(console.lines),
        {"a chunk size of 1000", "High-level map chunk size 1000 is too large, using 128", [] {
             SetupHighLevelMapChunkSize(1000);
             EXPECT_EQ(highLevelMapTilesPerChunk(), kMaxChunkSize * kMaxChunkSize);
         }});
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

// Everything a zone map holds, nodes named by their chunk and place in it.
std::vector<long long> zoneMapState(const CHighLevelMap& hm)
{
    std::vector<long long> out;
    auto name = [](const CHighMapNode* n) -> long long {
        if (!n)
            return -1;
        const CHighLevelMapChunk& c = *n->owner->chunks[size_t(n->chunkIndex)];
        return n->chunkIndex * 4LL + (n - c.nodes);
    };
    for (const auto& c : hm.chunks) {
        out.insert(out.end(), {c->dirty, c->zoneCount});
        for (const CMapZoneTile& t : c->tiles)
            out.insert(out.end(), {name(t.node), t.x, t.y, t.edge, t.cost, t.solid});
        for (const CHighMapNode& n : c->nodes) {
            out.insert(out.end(), {n.x, n.y, n.cost, n.lowestTileCost, n.collectMark, n.groundDistance, n.linkCount});
            for (const CHighMapNode* l : n.links)
                out.push_back(name(l));
        }
    }
    return out;
}

// A re-link of every chunk keeps the zones of a chunk whose solid tiles and
// border are as they were when it was classified, and only links it again:
// the graph is the one a rebuild of every chunk gives, whatever changed the
// tiles (a marked change, a flag written in place, a tile that a chunk past
// the map's edge reads through the next row) and whatever was cached.
TEST_F(ZoneMap, ARelinkOfEveryChunkGivesTheGraphThatRebuildingEveryChunkGives)
{
    const struct
    {
        s32 width, height, chunk;
    } cases[] = {{23, 17, 5}, {21, 21, 7}, {9, 8, 1}, {26, 12, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width * 1000 + c.chunk);
        ground(c.width, c.height);
        SetupHighLevelMapChunkSize(c.chunk);
        // Walls and pillars that split chunks into several zones, some zones
        // facing many (nodes fill their eight links).
        for (s32 y = 0; y < c.height - 1; ++y)
            for (s32 x = 0; x < c.width; ++x)
                if ((x % 3 == 1 && y % 4 != 0) || (y % 5 == 2 && x % 4 == 3))
                    put(u32(x), u32(y), tile_castle);
        CHighLevelMap kept(*map);
        CHighLevelMap rebuilt(*map);
        ASSERT_EQ(zoneMapState(kept), zoneMapState(rebuilt));
        // The second map takes every chunk's zones and border tiles afresh,
        // as after a zone hook.
        rebuilt.tilesLentToHook = true;
        auto relinkBoth = [&] {
            kept.relinkAllChunks();
            rebuilt.relinkAllChunks();
            EXPECT_EQ(zoneMapState(kept), zoneMapState(rebuilt));
        };
        // Cached distances and listing marks go as a rebuild drops them.
        for (CHighLevelMap* hm : {&kept, &rebuilt}) {
            std::vector<CHighMapNode*> listed;
            hm->collectNodes(hm->getNodeAt(0, c.height - 2), 3, listed);
            for (auto& chunk : hm->chunks)
                for (s32 n = 0; n < chunk->zoneCount; ++n)
                    chunk->nodes[n].getDistanceFromGround();
        }
        relinkBoth();
        // A change through the map marks chunks dirty; one written in place
        // marks nothing; the first tile of a row is read by the last chunk
        // of the row above when the width is not a whole number of chunks.
        map->server_SetTile(at(2, 3), tile_castle);
        put(u32(c.width / 2), 0, tile_castle);
        map->tiles[offset(4, 1)].flags ^= SOLID;
        map->tiles[offset(0, 5)].flags |= SOLID;
        map->tiles[offset(1, 5)].flags ^= SOLID;
        relinkBoth();
        // Put back: the zones of the first build are right again.
        map->tiles[offset(1, 5)].flags ^= SOLID;
        map->tiles[offset(4, 1)].flags ^= SOLID;
        relinkBoth();
        relinkBoth();
        SetupHighLevelMapChunkSize(0);
    }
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
