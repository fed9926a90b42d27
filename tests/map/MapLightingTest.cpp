// The light pass on plain buffers, the light texture pixels at the texture's
// row pitch, the dirty rectangles, and the map's light state with and
// without a video driver.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "FakeMapVideo.h"
#include "MapFixture.h"
#include "map/MapLighting.h"

namespace {
// '.' open sky (passes, source), 'o' open cave (passes), '#' solid,
// 'S' a source that blocks light.
struct Grid
{
    u32 width = 0, height = 0;
    std::vector<Tile> tiles;
    std::vector<u8> levels, sources, diffuseA, diffuseB;

    explicit Grid(const std::vector<std::string>& rows)
    {
        height = u32(rows.size());
        width = u32(rows[0].size());
        for (const std::string& row : rows)
            for (char c : row) {
                Tile t;
                t.flags = c == '.' ? (LIGHT_PASSES | LIGHT_SOURCE) : c == 'o' ? LIGHT_PASSES : c == 'S' ? LIGHT_SOURCE : 0;
                tiles.push_back(t);
            }
    }
    void pass(LightRect r, bool noShadowing = false)
    {
        ComputeLightLevels(tiles.data(), width, height, r, noShadowing, levels, sources, diffuseA, diffuseB);
    }
    void all(bool noShadowing = false) { pass(LightRect{0, 0, s32(width), s32(height)}, noShadowing); }
    u8 at(u32 x, u32 y) const { return levels[x + y * width]; }
};

const std::vector<std::string> kCave = {
    "........",
    "###o####",
    "###o####",
    "###oooo#",
    "########",
    "########",
    "########",
};

struct Surface
{
    u32 width, height, pitch;
    std::vector<u8> bytes;
    MapTexturePixels pixels;
    Surface(u32 w, u32 h) : width(w), height(h), pitch(w * 4 + 12), bytes(size_t(pitch) * h, 0xA5)
    {
        pixels = MapTexturePixels{bytes.data(), pitch, w, h};
    }
    u8 value(u32 x, u32 y) const { return bytes[size_t(y) * pitch + x * 4]; }
};
} // namespace

TEST(MapLightPass, ShaftFallsDownTheOpeningThenSpreadsIntoTheCave)
{
    Grid g(kCave);
    g.all();
    // Sky keeps its sources; the shaft loses 6 a tile; the cave gets 220/256
    // of its brightest neighbour a tile.
    struct Case
    {
        u32 x, y;
        u8 level;
    } cases[] = {
        {0, 0, 255}, {3, 1, 255}, {3, 2, 249}, {3, 3, 243}, {4, 3, 208}, {5, 3, 178}, {6, 3, 152},
        {1, 1, 0},   {2, 2, 0},   {1, 5, 0},   {7, 3, 0},   {3, 4, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(g.at(c.x, c.y), c.level) << c.x << "," << c.y;
}

TEST(MapLightPass, ShaftEndsAfterFortyTwoTilesAtNine)
{
    std::vector<std::string> rows = {"....."};
    for (int i = 0; i < 50; ++i)
        rows.push_back("##o##");
    rows.push_back("#####");
    Grid g(rows);
    g.all();
    // Sources themselves, without the spread: 255 down to 9 over 42 tiles.
    EXPECT_EQ(g.sources[2 + 1 * 5], 255);
    EXPECT_EQ(g.sources[2 + 42 * 5], 9);
    EXPECT_EQ(g.sources[2 + 43 * 5], 0);
}

TEST(MapLightPass, BlockingSourceKeepsItsLightToItself)
{
    Grid g({
        "########",
        "########",
        "##So####",
        "##o#####",
        "########",
    });
    g.all();
    EXPECT_EQ(g.at(2, 2), 255);
    EXPECT_EQ(g.at(3, 2), 0);
    EXPECT_EQ(g.at(2, 3), 0);
}

TEST(MapLightPass, NoShadowingLightsEveryOpenTileAndNoClosedOne)
{
    Grid g(kCave);
    g.all(true);
    EXPECT_EQ(g.at(6, 3), 255);
    EXPECT_EQ(g.at(3, 2), 255);
    EXPECT_EQ(g.at(1, 1), 0);
    EXPECT_TRUE(g.sources.empty()); // no shafts, no spread
}

TEST(MapLightPass, PartialPassKeepsTheRestAndDiffusesAgainstKeptSources)
{
    Grid g(kCave);
    g.all();
    // The opening closes; only the rectangle around it is recomputed.
    g.tiles[3 + 1 * 8].flags = 0;
    g.pass(LightRect{2, 0, 5, 3});
    EXPECT_EQ(g.at(3, 1), 0);
    // Inside, light spreads from the sources kept below the rectangle.
    EXPECT_EQ(g.at(3, 2), 208);
    // Outside the rectangle the levels stay as they were.
    EXPECT_EQ(g.at(5, 3), 178);
    EXPECT_EQ(g.at(3, 3), 243);
}

TEST(MapLightPass, RectangleBeyondTheGridIsClamped)
{
    Grid g(kCave);
    g.pass(LightRect{-50, -50, INT_MAX, INT_MAX});
    EXPECT_EQ(g.at(4, 3), 208);
    g.pass(LightRect{100, 100, 200, 200});
    EXPECT_EQ(g.at(4, 3), 208);
}

TEST(MapLightTexture, PixelsAreFourBytesAtTheRowPitchAndLeaveTheFourthByte)
{
    Grid g(kCave);
    g.all();
    Surface fg(g.width, g.height), bg(g.width, g.height), ao(g.width, g.height);
    WriteLightPixels(g.tiles.data(), g.levels.data(), g.width, g.height, LightRect{0, 0, 8, 7}, &fg.pixels,
                     &bg.pixels, &ao.pixels);
    for (Surface* s : {&fg, &bg, &ao})
        for (u32 y = 0; y < s->height; ++y) {
            const u8* row = s->bytes.data() + size_t(y) * s->pitch;
            for (u32 x = 0; x < s->width; ++x) {
                EXPECT_EQ(row[x * 4], row[x * 4 + 1]);
                EXPECT_EQ(row[x * 4], row[x * 4 + 2]);
                EXPECT_EQ(row[x * 4 + 3], 0xA5) << "fourth byte written at " << x << "," << y;
            }
            for (u32 pad = s->width * 4; pad < s->pitch; ++pad)
                ASSERT_EQ(row[pad], 0xA5) << "row padding written in row " << y;
        }
    // Deep in the rock: dark foreground, no light behind, full occlusion.
    EXPECT_EQ(fg.value(2, 6), 255);
    EXPECT_EQ(bg.value(2, 6), 255);
    EXPECT_EQ(ao.value(2, 6), 200);
    // The corner of two cave tiles (243, 208) and two rock tiles.
    EXPECT_EQ(fg.value(4, 4), 0);
    EXPECT_EQ(bg.value(4, 4), 255 - (243 + 208) / 2);
    EXPECT_EQ(ao.value(4, 4), 150);
    // Open sky: all four corners open.
    EXPECT_EQ(ao.value(2, 0), 0);
    EXPECT_EQ(bg.value(2, 0), 0);
    // A closed corner takes the brightest of the 4 x 4 tiles around it.
    EXPECT_EQ(fg.value(2, 2), 255 - 0);
    EXPECT_EQ(bg.value(2, 2), 255 - 255);
}

TEST(MapLightTexture, SmallerSurfaceIsNeverWrittenPastItsEnd)
{
    Grid g(kCave);
    g.all();
    Surface small(3, 2);
    const std::vector<u8> before(small.bytes);
    WriteLightPixels(g.tiles.data(), g.levels.data(), g.width, g.height, LightRect{0, 0, 8, 7}, &small.pixels,
                     nullptr, nullptr);
    EXPECT_NE(small.bytes, before);
    for (u32 y = 0; y < 2; ++y)
        for (u32 pad = 12; pad < small.pitch; ++pad)
            EXPECT_EQ(small.bytes[y * small.pitch + pad], 0xA5);
}

TEST(MapLightRects, DirtyTilesBecomeMergedClampedRectangles)
{
    struct Case
    {
        const char* name;
        std::vector<LightCoord> dirty;
        std::vector<LightRect> expected;
    } cases[] = {
        {"one tile", {{20, 100}}, {{7, 44, 33, 156}}},
        {"two overlapping", {{20, 100}, {30, 100}}, {{7, 44, 43, 156}}},
        {"two apart", {{20, 100}, {60, 100}}, {{7, 44, 33, 156}, {47, 44, 73, 156}}},
        {"touching edges do not merge", {{20, 100}, {46, 100}}, {{7, 44, 33, 156}, {33, 44, 59, 156}}},
        {"merged once, never again", {{20, 100}, {60, 100}, {40, 100}}, {{7, 44, 53, 156}, {47, 44, 73, 156}}},
        {"top left corner", {{0, 0}}, {{0, 0, 13, 56}}},
        {"bottom right, past the map", {{200, 300}}, {{187, 244, 200, 300}}},
        {"far outside", {{INT_MAX, INT_MAX}}, {{200, 300, 200, 300}}},
        {"none", {}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MergeLightRects(c.dirty, 200, 300), c.expected) << c.name;
}

struct MapLightState : MapFixture
{
};

TEST_F(MapLightState, ColourOutsideTheMapIsOpaqueWhiteInsideTheLevelAsGrey)
{
    make(10, 6);
    map->lightLevels[3 + 2 * 10] = 77;
    EXPECT_EQ(map->getColorLight(Vec2f(-1.0f, 4.0f)).color, 0xFFFFFFFFu);
    EXPECT_EQ(map->getColorLight(Vec2f(4.0f, 48.0f)).color, 0xFFFFFFFFu);
    EXPECT_EQ(map->getColorLight(Vec2f(80.0f, 4.0f)).color, 0xFFFFFFFFu);
    EXPECT_EQ(map->getColorLight(Vec2f(3 * 8 + 1.0f, 2 * 8 + 7.0f)).color, 0xFF4D4D4Du);
    EXPECT_EQ(map->getColorLight(Vec2f(0.0f, 0.0f)).color, 0xFF000000u);
}

// The server has no video driver: tile changes record nothing, however many,
// and the map's tick runs the light update, which returns at once.
TEST_F(MapLightState, ServerMapRecordsNothingForTheLightTheMeshesOrTheMinimap)
{
    make(64, 48);
    for (int round = 0; round < 4; ++round) {
        for (u32 y = 20; y < 48; ++y)
            for (u32 x = 0; x < 64; ++x)
                map->server_SetTile(at(x, y), TileType(round % 2 == 0 ? tile_ground : tile_empty));
        for (u32 o = 0; o < 64 * 48; o += 7) {
            map->MarkTileLightDirty(o);
            map->MarkTileLightDirty(Vec2f(f32(o % 64) * 8.0f, 40.0f));
            map->EditMiniMap(int(o % 64), int(o / 64));
        }
        map->Update();
        EXPECT_TRUE(map->lightDirtyTiles.empty());
        EXPECT_TRUE(map->chunkQueue.empty());
        EXPECT_TRUE(map->minimapDirty.empty());
    }
    EXPECT_EQ(map->lightDirtyTiles.capacity(), 0u);
    EXPECT_EQ(map->chunkQueue.capacity(), 0u);
    EXPECT_EQ(map->minimapDirty.capacity(), 0u);
    EXPECT_TRUE(map->lightSources.empty());
    EXPECT_TRUE(map->tileMesh.empty());
    EXPECT_EQ(map->shadowmapFg, nullptr);
    EXPECT_EQ(console.count("FullLightPass: lightmap does not exist"), 0u);
}

struct MapLightDriver : MapFixture
{
    FakeMapVideo video;
};

TEST_F(MapLightDriver, TileChangesQueueLightAndTheTickDrainsIt)
{
    make(64, 48);
    ASSERT_NE(map->shadowmapFg, nullptr);
    ASSERT_NE(video.textures.get("shadowmap_ao"), nullptr);
    for (u32 y = 30; y < 48; ++y)
        for (u32 x = 0; x < 64; ++x)
            map->server_SetTile(at(x, y), tile_ground);
    EXPECT_EQ(map->lightDirtyTiles.size(), 18u * 64u);
    map->Update();
    EXPECT_TRUE(map->lightDirtyTiles.empty());
    // The sky above the ground is lit, the rock under it dark.
    EXPECT_EQ(map->lightLevels[10 + 29 * 64], 255);
    EXPECT_EQ(map->lightLevels[10 + 40 * 64], 0);
    FakeTexture* fg = video.textures.get("shadowmap_fg");
    EXPECT_EQ(fg->bytes[size_t(40) * fg->pitch + 10 * 4], 255);
    EXPECT_EQ(fg->bytes[size_t(40) * fg->pitch + 10 * 4 + 3], FakeMapTextures::kGuard);
}

TEST_F(MapLightDriver, MissingLightTextureIsReportedAndNothingIsComputed)
{
    make(16, 16);
    map->shadowmapFg = nullptr;
    map->FullLightPass(0, 0, 16, 16);
    EXPECT_EQ(console.count("FullLightPass: lightmap does not exist"), 1u);
    EXPECT_TRUE(map->lightSources.empty());
}

TEST_F(MapLightDriver, FastRenderSkipsOcclusionAndTurningItOffRefreshesOnce)
{
    make(16, 16);
    FakeTexture* ao = video.textures.get("shadowmap_ao");
    FakeMapVideo::fastRender = true;
    map->MarkTileLightDirty(5u, 5u);
    map->UpdateBuffers();
    EXPECT_FALSE(map->occlusionTextureValid);
    EXPECT_EQ(ao->bytes[0], FakeMapTextures::kGuard);
    FakeMapVideo::fastRender = false;
    map->UpdateBuffers();
    EXPECT_TRUE(map->occlusionTextureValid);
    EXPECT_EQ(ao->bytes[0], 0);
    map->UpdateBuffers();
    EXPECT_EQ(console.count("Requested full lighting refresh (likely due to fast render setting change)"), 1u);
}

// Scattered changes past the bound of rectangles become one rectangle
// around them all, and so do rectangles that would cover more tiles than
// the map has: the tick's light work stays within the map's size.
TEST(MapLightRects, ScatteredChangesPastTheBoundBecomeOneRectangle)
{
    std::vector<LightCoord> scattered;
    for (u32 i = 0; i <= kMaxLightRects; ++i)
        scattered.push_back(LightCoord{s32(20 + 30 * (i % 100)), s32(60 + 120 * (i / 100))});
    EXPECT_EQ(MergeLightRects(scattered, 4000, 400), (std::vector<LightRect>{{7, 4, 1953, 116}}));
    scattered.pop_back();
    EXPECT_EQ(MergeLightRects(scattered, 4000, 400).size(), kMaxLightRects);

    // Two overlapping rectangles (merged once, never again) on a map with
    // fewer tiles than both cover together.
    EXPECT_EQ(MergeLightRects({{20, 30}, {50, 30}, {35, 30}}, 60, 60), (std::vector<LightRect>{{7, 0, 60, 60}}));
}

// A partial pass reads only the diffusion area around its rectangle: what
// earlier passes left in the rest of the scratch buffers changes nothing.
TEST(MapLightPass, PartialPassReadsOnlyTheAreaAroundItsRectangle)
{
    std::vector<std::string> rows(40, std::string(60, '#'));
    rows[0] = std::string(60, '.');
    for (int y = 1; y < 30; ++y)
        rows[size_t(y)][5] = rows[size_t(y)][50] = 'o';
    for (int x = 5; x <= 50; ++x)
        rows[29][size_t(x)] = 'o';
    Grid clean(rows), stale(rows);
    clean.all();
    stale.all();
    for (Grid* g : {&clean, &stale})
        g->tiles[5 + 10 * 60].flags = 0;
    // The old sources in the clean buffers, something else in the stale ones.
    clean.diffuseA = clean.diffuseB = clean.sources;
    std::fill(stale.diffuseA.begin(), stale.diffuseA.end(), 99);
    std::fill(stale.diffuseB.begin(), stale.diffuseB.end(), 7);
    clean.pass(LightRect{0, 0, 20, 40});
    stale.pass(LightRect{0, 0, 20, 40});
    EXPECT_EQ(stale.levels, clean.levels);
    // The closed shaft left its tunnel dark below the block, the far shaft lit.
    EXPECT_LT(clean.at(5, 20), clean.at(50, 20));
}

// Changes beyond any tick's worth are not kept one by one: the next update
// refreshes the whole map once.
TEST_F(MapLightDriver, EndlessDirtyTilesBecomeOneFullRefresh)
{
    make(64, 48);
    map->Update();
    for (u32 i = 0; i < kMaxLightDirtyTiles + 100; ++i)
        map->MarkTileLightDirty(i % 64, (i / 64) % 48);
    EXPECT_LE(map->lightDirtyTiles.size(), kMaxLightDirtyTiles);
    EXPECT_TRUE(map->fullLightRefresh);
    map->Update();
    EXPECT_FALSE(map->fullLightRefresh);
    EXPECT_TRUE(map->lightDirtyTiles.empty());
    EXPECT_EQ(map->lightLevels[10 + 10 * 64], 255);
}

// A map without light textures says so once, however many ticks change tiles.
TEST_F(MapLightDriver, AMissingLightmapIsReportedOnce)
{
    make(16, 16);
    map->shadowmapFg = nullptr;
    for (int tick = 0; tick < 5; ++tick) {
        map->MarkTileLightDirty(5u, 5u);
        map->Update();
    }
    EXPECT_EQ(console.count("FullLightPass: lightmap does not exist"), 1u);
}

// A map wider than any light texture gets none (and is drawn unlit).
TEST_F(MapLightDriver, NoLightTexturesForAMapWiderThanTheirBound)
{
    make(s32(kMaxLightTextureSide) + 1, 2);
    EXPECT_EQ(map->shadowmapFg, nullptr);
    EXPECT_EQ(video.textures.get("shadowmap_bg"), nullptr);
}

// An occlusion texture the driver will not lock is left alone without
// asking for a refresh of the whole map on every tick that changes a tile.
TEST_F(MapLightDriver, AnOcclusionTextureThatWillNotLockAsksForNoRefresh)
{
    make(64, 48);
    video.textures.failLockOcclusion = true;
    for (int tick = 0; tick < 4; ++tick) {
        map->MarkTileLightDirty(5u, 5u);
        map->Update();
        EXPECT_TRUE(map->occlusionTextureValid);
    }
    EXPECT_EQ(console.count("Requested full lighting refresh (likely due to fast render setting change)"), 0u);
    // The other two are still written around the change.
    for (const char* name : {"shadowmap_fg", "shadowmap_bg"}) {
        const FakeTexture* t = video.textures.get(name);
        EXPECT_EQ(t->bytes[size_t(5) * t->pitch + 5 * 4], 0) << name;
    }
    EXPECT_EQ(video.textures.get("shadowmap_ao")->bytes[size_t(5) * video.textures.get("shadowmap_ao")->pitch + 5 * 4],
              FakeMapTextures::kGuard);
}

// Partial passes at the map's edges and corners, and one as small as a tile:
// stale scratch buffers give the levels clean ones give.
TEST(MapLightPass, PartialPassesAtTheEdgesReadNothingStale)
{
    std::vector<std::string> rows(24, std::string(30, 'o'));
    rows[0] = std::string(30, '.');
    for (int y = 4; y < 24; y += 5)
        for (int x = 0; x < 30; ++x)
            rows[size_t(y)][size_t(x)] = (x + y) % 7 == 0 ? 'o' : '#';
    const LightRect rects[] = {{0, 0, 3, 3},     {27, 0, 30, 2},  {0, 21, 2, 24}, {28, 22, 30, 24},
                               {0, 10, 30, 11},  {14, 0, 15, 24}, {12, 12, 13, 13}, {1, 1, 29, 23}};
    for (const LightRect& r : rects) {
        Grid clean(rows), stale(rows);
        clean.all();
        stale.all();
        for (Grid* g : {&clean, &stale}) {
            const size_t at = size_t(r.x0) + size_t(r.y0) * 30;
            g->tiles[at].flags = g->tiles[at].flags ? 0 : (LIGHT_PASSES | LIGHT_SOURCE);
        }
        clean.diffuseA = clean.diffuseB = clean.sources;
        std::fill(stale.diffuseA.begin(), stale.diffuseA.end(), 250);
        std::fill(stale.diffuseB.begin(), stale.diffuseB.end(), 3);
        clean.pass(r);
        stale.pass(r);
        EXPECT_EQ(stale.levels, clean.levels) << r.x0 << "," << r.y0 << " " << r.x1 << "," << r.y1;
    }
}
