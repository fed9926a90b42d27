// Minimap colours from the built-in palette and the tints, the dirty list
// and the texture updates with a video driver.
#include <gtest/gtest.h>

#include <cstring>

#include "FakeMapVideo.h"
#include "MapFixture.h"
#include "map/MapChunkLayer.h"
#include "map/MapMinimap.h"

// Checks minimap colours tile by tile, then the texture built from them. The map is 10 x 8 with
// solid ground in its lower half, so edge, inner and border tiles all occur. Without a video
// driver only the colour lookup does any work; MapMinimapDriver adds a fake one, and there edits
// collect in a dirty list that the next minimap update writes to the texture and empties.
struct MapMinimap : MapFixture
{
    void SetUp() override
    {
        MapFixture::SetUp();
        make(10, 8);
        // Solid ground in rows 4 to 7, a floating tile at (5, 1).
        for (u32 y = 4; y < 8; ++y)
            for (u32 x = 0; x < 10; ++x)
                put(x, y, tile_ground);
        put(5, 1, tile_ground);
    }
    u32 colour(u32 x, u32 y) { return map->getMinimapColour(offset(x, y)).color; }
};

TEST_F(MapMinimap, BuiltInPaletteTable)
{
    put(2, 5, 144); // a ladder tile inside the ground
    map->tiles[offset(2, 5)].flags |= LADDER;
    put(7, 5, tile_castle_back);
    // Ground is drawn in the edge colour 0xFF844715 when a neighbour is open, a ladder or a
    // background wall, and in the inner colour otherwise. Neighbours outside the map do not count
    // as open, so the bottom row and the outer columns stay inner.
    struct Case
    {
        const char* name;
        u32 x, y, expected;
    } cases[] = {
        {"floating ground tile", 5, 1, 0xFF844715},
        {"surface ground", 4, 4, 0xFF844715},
        {"ground deep down", 4, 6, 0xFFC4873A},
        {"ground in the bottom row", 4, 7, 0xFFC4873A},
        {"ground beside a ladder", 1, 5, 0xFF844715},
        {"ground beside a background wall", 6, 5, 0xFF844715},
        {"ground in the first column", 0, 6, 0xFFC4873A},
        {"ground in the last column", 9, 6, 0xFFC4873A},
        {"background wall surrounded", 7, 5, 0xFFF3AC5C},
        {"sky", 3, 2, 0x00EDCCA6},
    };
    for (const Case& c : cases)
        EXPECT_EQ(colour(c.x, c.y), c.expected) << c.name;
    put(7, 4, tile_empty);
    EXPECT_EQ(colour(7, 5), 0xFFC4873Au) << "background wall with an open side";
    // The last tile is offset 79, so 80 is the first one outside.
    EXPECT_EQ(map->getMinimapColour(10 * 8).color, 0x00EDCCA6u) << "beyond the map";
    EXPECT_EQ(map->getMinimapColour(0xFFFFFFFFu).color, 0x00EDCCA6u);
}

TEST_F(MapMinimap, WaterAndFireTintHalfway)
{
    map->water->setTile(3, 2, true);
    // Each channel is averaged with the tint. Sky has alpha 0 and the water tint 255, giving (0 +
    // 255 + 1) / 2 = 128, or 0x80.
    EXPECT_EQ(colour(3, 2), 0x808DBEC2u);
    map->fire->setTile(4, 6, true);
    EXPECT_EQ(colour(4, 6), 0xFFCD6E3Du);
    map->legacyTileMinimap = false;
    EXPECT_EQ(colour(3, 2), 0x00EDCCA6u) << "no tints without the built-in minimap";
}

TEST_F(MapMinimap, KindsBeyondTheBuiltInOnesAndTheScriptColour)
{
    put(3, 2, 300);
    EXPECT_EQ(colour(3, 2), 0x00EDCCA6u);
    // Once a map script colours the minimap, kinds above 255 ask the scripts;
    // with none answering the colour is magenta.
    map->minimapScriptColour = true;
    EXPECT_EQ(colour(3, 2), 0xFFFF00FFu);
    EXPECT_EQ(colour(4, 6), 0xFFC4873Au);
    map->legacyTileMinimap = false;
    EXPECT_EQ(colour(4, 6), 0xFFFF00FFu);
}

TEST(MapMinimapMix, ChannelsRoundHalfUp)
{
    // (0 + 1) / 2 has to round up to 1 in each channel; truncation would give 0.
    EXPECT_EQ(MixMinimapColour(0x00000000, 0x01010101), 0x01010101u);
    // Alpha and red each average 255 with 0 to 0x80, and nothing carries into the neighbouring
    // channel.
    EXPECT_EQ(MixMinimapColour(0xFF000000, 0x00FF0000), 0x80800000u);
    EXPECT_EQ(MixMinimapColour(0x12345678, 0x12345678), 0x12345678u);
}

// The fake driver is a member, so it exists before SetUp makes the map.
struct MapMinimapDriver : MapMinimap
{
    FakeMapVideo video;
    void SetUp() override { MapMinimap::SetUp(); }
    u32 pixel(FakeTexture* t, u32 x, u32 y)
    {
        u32 v;
        // Rows start at multiples of the pitch, which is wider than 10 * 4 bytes here. Copying
        // avoids reading a byte buffer through a u32 pointer.
        std::memcpy(&v, t->bytes.data() + size_t(y) * t->pitch + x * 4, 4);
        return v;
    }
};

TEST_F(MapMinimapDriver, FirstTickBuildsTheTextureThenTileEditsUpdateIt)
{
    map->EditMiniMap(3, 3);
    EXPECT_TRUE(map->minimapDirty.empty()) << "no texture yet";
    map->UpdateMinimap();
    FakeTexture* t = video.textures.get("minimap");
    ASSERT_NE(t, nullptr);
    EXPECT_FALSE(map->minimapFullRebuild);
    EXPECT_EQ(pixel(t, 5, 1), 0xFF844715u);
    EXPECT_EQ(pixel(t, 4, 6), 0xFFC4873Au);
    EXPECT_EQ(t->bytes[10 * 4], FakeMapTextures::kGuard) << "row padding left alone";

    map->EditMiniMap(0, 0);
    map->EditMiniMap(0, 0);
    // An edit also marks the neighbours, because their colours depend on this tile. The corner has
    // just two, right (1) and below (10), and the repeated edit adds nothing.
    EXPECT_EQ(map->minimapDirty, (std::vector<u32>{0, 1, 10}));
    map->EditMiniMap(5, 3);
    // (5, 3) is offset 35, with 25 above, 34 and 36 beside it and 45 below.
    EXPECT_EQ(map->minimapDirty, (std::vector<u32>{0, 1, 10, 25, 34, 35, 36, 45}));
    map->EditMiniMap(-1, 3);
    // Unchecked, x 10 in row 3 would become offset 40, which is the tile (0, 4).
    map->EditMiniMap(10, 3);
    map->EditMiniMap(3, 8);
    EXPECT_EQ(map->minimapDirty.size(), 8u);

    map->server_SetTile(at(5, 1), tile_empty);
    map->UpdateMinimap();
    EXPECT_TRUE(map->minimapDirty.empty());
    EXPECT_EQ(pixel(t, 5, 1), 0x00EDCCA6u);
    EXPECT_EQ(t->bytes[10 * 4 + 1], FakeMapTextures::kGuard);
}

TEST_F(MapMinimapDriver, FailedTextureIsReportedAndTriedAgain)
{
    video.textures.failCreate = true;
    map->UpdateMinimap();
    EXPECT_EQ(console.count("Failed to create image for minimap texture - low memory?"), 1u);
    // The request survives the failure, which is what makes the next update try again.
    EXPECT_TRUE(map->minimapFullRebuild);
    video.textures.failCreate = false;
    map->UpdateMinimap();
    EXPECT_NE(video.textures.get("minimap"), nullptr);
    EXPECT_FALSE(map->minimapFullRebuild);
    // A texture removed by someone else is rebuilt on the next tick.
    video.textures.RemoveTexture(video.textures.get("minimap"));
    map->UpdateMinimap();
    EXPECT_NE(video.textures.get("minimap"), nullptr);
}

TEST_F(MapMinimap, ServerNeverBuildsTheTexture)
{
    map->UpdateMinimap();
    map->MakeMiniMap();
    map->UpdateMinimap();
    // The rebuild stays pending because this fixture has no video driver to build a texture with.
    EXPECT_TRUE(map->minimapFullRebuild);
    EXPECT_TRUE(map->minimapDirty.empty());
}
