// Chunk meshes: quads per chunk over a small map, frames, corners and depths,
// the chunk queue and its grid checks, and the built-in variations.
#include <gtest/gtest.h>

#include "FakeMapVideo.h"
#include "MapFixture.h"
#include "map/MapChunkMeshes.h"

// Sets up a 40 x 20 map, open above and ground from row 10 down, that the mesh tests change as
// they need. The numbers they expect follow from it: chunks are 16 x 16 tiles, and an empty tile
// gives no quad. The base SetUp has to run first because it creates the map.
struct MapChunkMesh : MapFixture
{
    void SetUp() override
    {
        MapFixture::SetUp();
        make(40, 20);
        // A sheet of 16 x 16 frames.
        map->sheetTilesPerRow = 16;
        // Size of one frame in texture units, so frame n sits at column n mod 16 and row n / 16.
        map->sheetU = 1.0f / 16.0f;
        map->sheetV = 1.0f / 16.0f;
        for (u32 y = 10; y < 20; ++y)
            for (u32 x = 0; x < 40; ++x)
                put(x, y, tile_ground);
    }
    MapMeshBuffer chunk(s32 cx, s32 cy)
    {
        MapMeshBuffer out;
        map->BuildChunkBuffer(cx, cy, out);
        return out;
    }
    // The frame a quad shows, from its top-left texture corner (unmirrored).
    static u32 frameOf(const MapMeshBuffer& b, size_t quad)
    {
        // Texture corners are inset by 0.0001, so cutting off the fraction lands in the right
        // frame: (1/16 + 0.0001) * 16 is 1.0016, row 1, frame 16.
        const MapVertex& v = b.vertices[quad * 4];
        return u32(v.u * 16.0f) + 16 * u32(v.v * 16.0f);
    }
};

TEST_F(MapChunkMesh, QuadsPerChunkOverTheFixtureMap)
{
    // Partial chunks count: 40 / 16 rounds up to 3 columns and 20 / 16 to 2 rows.
    EXPECT_EQ(map->meshChunkColumns(), 3u);
    EXPECT_EQ(map->meshChunkRows(), 2u);
    struct Case
    {
        s32 cx, cy;
        // One quad per ground tile in the chunk. Chunk (0, 0) has rows 10 to 15, 6 * 16 = 96;
        // chunk (2, 0) is 8 tiles wide, 6 * 8 = 48; the lower chunks have rows 16 to 19, so 64 and
        // 32. Chunks outside the grid give none.
        size_t quads;
    } cases[] = {{0, 0, 96}, {1, 0, 96}, {2, 0, 48}, {0, 1, 64}, {1, 1, 64}, {2, 1, 32}, {3, 0, 0}, {-1, 0, 0}, {0, 2, 0}};
    for (const Case& c : cases) {
        const MapMeshBuffer b = chunk(c.cx, c.cy);
        EXPECT_EQ(b.quadCount(), c.quads) << c.cx << "," << c.cy;
        EXPECT_EQ(b.indices.size(), c.quads * 6);
        // Holds for the chunks outside the grid as well: an empty result is marked as changed too.
        EXPECT_TRUE(b.changed);
    }
    // Ground with some dirt draws the ground back behind it.
    map->tiles[offset(3, 12)].dirt = 50;
    // Dirt of 100 adds no quad, so the total is 96 + 1.
    map->tiles[offset(4, 12)].dirt = 100;
    EXPECT_EQ(chunk(0, 0).quadCount(), 97u);
}

TEST_F(MapChunkMesh, QuadCornersFramesAndDepths)
{
    map->tiles[offset(3, 12)].dirt = 50;
    const MapMeshBuffer b = chunk(0, 0);
    // The first quad: tile (0, 10), the surface frame 16.
    const MapVertex* q = &b.vertices[0];
    // Corners go top-left, top-right, bottom-left, bottom-right. A quad reaches 0.0001 beyond its
    // tile while its texture corners lie 0.0001 inside the frame, so neighbouring quads overlap by
    // a hair and sampling stays off the next frame.
    EXPECT_FLOAT_EQ(q[0].x, 0.0f - 0.0001f);
    EXPECT_FLOAT_EQ(q[0].y, 80.0f - 0.0001f);
    EXPECT_FLOAT_EQ(q[3].x, 8.0f + 0.0001f);
    EXPECT_FLOAT_EQ(q[3].y, 88.0f + 0.0001f);
    EXPECT_EQ(q[0].z, 500.0f);
    EXPECT_EQ(q[0].colour, 0xFFFFFFFFu);
    EXPECT_EQ(frameOf(b, 0), 16u);
    EXPECT_FLOAT_EQ(q[0].u, 0.0001f);
    EXPECT_FLOAT_EQ(q[0].v, 1.0f / 16.0f + 0.0001f);
    EXPECT_FLOAT_EQ(q[3].u, 1.0f / 16.0f - 0.0001f);
    // Two triangles a quad, sharing the edge between vertices 1 and 2; the second quad repeats the
    // pattern plus 4.
    EXPECT_EQ(std::vector<u16>(b.indices.begin(), b.indices.begin() + 12),
              (std::vector<u16>{0, 1, 2, 1, 3, 2, 4, 5, 6, 5, 7, 6}));
    // Row 11 sees the open row two above it (17); row 12 alternates 22 and 21.
    EXPECT_EQ(frameOf(b, 16 + 5), 17u);
    EXPECT_EQ(frameOf(b, 32 + 1), 22u);
    EXPECT_EQ(frameOf(b, 32 + 2), 21u);
    // Tile (3, 12) and the ground back behind it.
    const size_t front = 32 + 3, behind = front + 1;
    EXPECT_EQ(b.vertices[front * 4].z, 500.0f);
    EXPECT_FLOAT_EQ(b.vertices[behind * 4].z, -500.1f);
    EXPECT_EQ(b.vertices[behind * 4].x, b.vertices[front * 4].x);
}

TEST_F(MapChunkMesh, OwnFlagsDecideWithoutTheBuiltInVariations)
{
    put(2, 2, 300);
    // Has to follow put, which writes the kind's default flags.
    map->tiles[offset(2, 2)].flags |= MIRROR | BACKGROUND;
    map->legacyTileVariations = false;
    put(5, 2, tile_ground);
    // Above row 10 the chunk holds just the two tiles put here, so they are quads 0 and 1, and the
    // second starts at vertex 4.
    const MapMeshBuffer b = chunk(0, 0);
    // Tile (2, 2): frame 300 (column 12, row 18), mirrored, behind the front tiles.
    const MapVertex* q = &b.vertices[0];
    EXPECT_EQ(q[0].z, -500.0f);
    // Mirrored, the top-right corner shows the left edge of the frame. 300 = 18 * 16 + 12, and row
    // 18 is past a sheet of 16 rows, so v goes above 1 and is not wrapped.
    EXPECT_FLOAT_EQ(q[1].u, 12.0f / 16.0f + 0.0001f);
    EXPECT_FLOAT_EQ(q[0].v, 18.0f / 16.0f + 0.0001f);
    // Tile (5, 2): ground shows its own kind as the frame.
    EXPECT_EQ(frameOf(b, 1), 16u);
    EXPECT_EQ(b.vertices[4].z, 500.0f);
}

TEST(MapTileFrame, MirrorFlipAndRotateMoveTheTextureCorners)
{
    // Corners of the texture: TL (0,0), TR (1,0), BL (0,1), BR (1,1); the
    // table lists which lands at the quad's TL, TR, BL, BR.
    struct Case
    {
        bool mirror, flip, rotate;
        const char* expected;
    } cases[] = {
        {false, false, false, "TL TR BL BR"}, {true, false, false, "TR TL BR BL"},
        {false, true, false, "BL BR TL TR"},  {false, false, true, "BL TL BR TR"},
        {true, false, true, "BR TR BL TL"},   {true, true, false, "BR BL TR TL"},
    };
    // Comparing with exact 0 works because TileFrameCorners is given the whole unit square and
    // adds no inset of its own.
    auto name = [](f32 u, f32 v) { return std::string(v == 0 ? "T" : "B") + (u == 0 ? "L" : "R"); };
    for (const Case& c : cases) {
        // Rotation is a quarter turn clockwise, and mirroring acts on the texture before it:
        // rotation alone gives BL TL BR TR, and swapping L and R in that gives BR TR BL TL for
        // both. Turning first would give TL BL TR BR.
        const QuadUV q = TileFrameCorners(0, 0, 1, 1, c.mirror, c.flip, c.rotate);
        std::string got;
        for (int i = 0; i < 4; ++i)
            got += (i ? " " : "") + name(q.u[i], q.v[i]);
        EXPECT_EQ(got, c.expected) << c.mirror << c.flip << c.rotate;
    }
}

TEST_F(MapChunkMesh, BuiltInVariationTable)
{
    put(20, 3, tile_ground);      // floating
    put(10, 9, tile_grass);       // grass on the surface
    for (u32 x = 30; x < 35; ++x) // ground back, open on several sides
        put(x, 4, tile_ground_back);
    // Ground above and below leaves (30, 4) open on its left alone, while (31, 4) is open above
    // and below, and (34, 4) ends the row and is open on its right too.
    put(30, 3, tile_ground);
    put(30, 5, tile_ground);
    put(32, 3, tile_ground);
    put(32, 5, tile_ground);
    put(25, 4, tile_ground_back); // alone
    struct Case
    {
        const char* name;
        u32 x, y;
        u16 frame;
        bool mirror, flip, rotate, foreground;
    } cases[] = {
        {"surface", 5, 10, 16, false, false, false, true},
        {"open two above", 5, 11, 17, false, false, false, true},
        {"underground, odd", 5, 12, 22, false, false, false, true},
        {"underground, even", 6, 12, 21, false, false, false, true},
        {"first column, left outside", 0, 12, 19, false, false, false, true},
        {"under grass", 10, 10, 23, false, false, false, true},
        {"floating", 20, 3, 16, false, false, false, true},
        {"ground back open on all sides", 25, 4, 41, false, false, true, false},
        {"ground back open only on the left", 30, 4, 39, true, false, true, false},
        {"ground back open above and below", 31, 4, 40, false, false, false, false},
        {"ground back open above, below and right", 34, 4, 41, false, false, true, false},
    };
    for (const Case& c : cases) {
        // The kind goes in as the tile's type and comes back as the frame to draw.
        u16 kind = map->tiles[offset(c.x, c.y)].type, behind = 0;
        // These start without a value, so TileVariation has to write all four for each tile it is
        // asked about.
        bool mirror, flip, rotate, foreground;
        map->TileVariation(c.x, c.y, kind, behind, mirror, flip, rotate, foreground);
        EXPECT_EQ(kind, c.frame) << c.name;
        EXPECT_EQ(mirror, c.mirror) << c.name;
        EXPECT_EQ(flip, c.flip) << c.name;
        EXPECT_EQ(rotate, c.rotate) << c.name;
        EXPECT_EQ(foreground, c.foreground) << c.name;
    }
}

// Adds a video, without which marks are ignored and no mesh is built. As a member it is
// constructed before SetUp makes the map and destroyed after TearDown drops it.
struct MapChunkQueue : MapChunkMesh
{
    FakeMapVideo video;
    std::vector<MapChunkCoord> queued() const { return map->chunkQueue; }
};

TEST_F(MapChunkQueue, BorderTilesQueueTheirNeighbourFirstAndOnce)
{
    // A tile on a chunk border also queues the chunk across it, since a tile's frame depends on
    // its neighbours. Column 15 is the last of chunk 0, so (1, 0) comes first, then (0, 0). A
    // corner tile queues two neighbours but not the diagonal one. Column 256 * 16 + 15 is in chunk
    // column 256, which a byte would turn into 0, so the grid check has to come before any
    // narrowing.
    struct Case
    {
        const char* name;
        u32 column, row;
        std::vector<MapChunkCoord> expected;
    } cases[] = {
        {"inside a chunk", 5, 5, {{0, 0}}},
        {"right border", 15, 5, {{1, 0}, {0, 0}}},
        {"left border", 16, 5, {{0, 0}, {1, 0}}},
        {"first column of the map", 0, 5, {{0, 0}}},
        {"bottom border", 5, 15, {{0, 1}, {0, 0}}},
        {"corner", 16, 16, {{0, 1}, {1, 0}, {1, 1}}},
        {"last column of the map", 39, 5, {{2, 0}}},
        {"right border of the last chunk column", 47, 5, {{2, 0}}},
        {"beyond the grid", 4095, 5, {}},
        {"beyond the grid, wrapping a byte would give chunk 0", 256 * 16 + 15, 5, {}},
        {"far beyond", 0xFFFFFFFFu, 0xFFFFFFFFu, {}},
    };
    for (const Case& c : cases) {
        map->chunkQueue.clear();
        map->MarkChunkDirty(c.column, c.row);
        // The second mark must find the chunks already waiting and add nothing.
        map->MarkChunkDirty(c.column, c.row);
        EXPECT_EQ(queued(), c.expected) << c.name;
    }
}

TEST_F(MapChunkQueue, TileChangesQueueChunksAndEachTickRebuildsThree)
{
    map->BuildTileMesh();
    ASSERT_EQ(map->tileMesh.size(), 6u);
    EXPECT_EQ(map->tileMesh[0].quadCount(), 96u);
    EXPECT_EQ(map->tileMesh[5].quadCount(), 32u);
    for (MapMeshBuffer& b : map->tileMesh)
        b.changed = false;
    map->chunkQueue.clear();
    // The queue fills in the order of the calls: (0, 1), (1, 0), (1, 1) from this corner tile,
    // then (2, 0), then (0, 0).
    map->server_SetTile(at(16, 16), tile_empty); // three chunks
    map->server_SetTile(at(33, 3), tile_ground); // one more
    map->server_SetTile(at(2, 3), tile_ground);  // and another
    ASSERT_EQ(map->chunkQueue.size(), 5u);
    // Takes the first three, so chunk (1, 1) is rebuilt with 64 - 1 = 63 quads while chunk (0, 0)
    // still waits. Buffers lie at column + row * 3.
    map->UpdateBuffers();
    EXPECT_EQ(map->chunkQueue.size(), 2u);
    EXPECT_TRUE(map->tileMesh[1 + 1 * 3].changed);
    EXPECT_EQ(map->tileMesh[1 + 1 * 3].quadCount(), 63u);
    EXPECT_FALSE(map->tileMesh[0].changed);
    map->UpdateBuffers();
    EXPECT_TRUE(map->chunkQueue.empty());
    EXPECT_EQ(map->tileMesh[0].quadCount(), 97u);
}

TEST_F(MapChunkMesh, ServerBuildsNoMesh)
{
    map->BuildTileMesh();
    // With a video this corner tile would queue three chunks.
    map->MarkChunkDirty(15, 15);
    EXPECT_TRUE(map->tileMesh.empty());
    EXPECT_TRUE(map->chunkQueue.empty());
}
