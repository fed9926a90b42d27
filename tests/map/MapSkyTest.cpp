// The star field of a seed, and the sky calls with and without a video driver.
#include <gtest/gtest.h>

#include "FakeMapVideo.h"
#include "MapFixture.h"
#include "map/MapSky.h"

TEST(MapStarField, SameSeedSameFieldWithinTheBox)
{
    SkyStarField a, b, c;
    GenerateStarField(1234, a);
    GenerateStarField(1234, b);
    GenerateStarField(1235, c);
    ASSERT_EQ(a.vertices.size(), 2000u);
    ASSERT_EQ(a.indices.size(), 2000u);
    size_t differing = 0;
    for (u32 i = 0; i < 2000; ++i) {
        const MapVertex& v = a.vertices[i];
        EXPECT_EQ(a.indices[i], i);
        EXPECT_GE(v.x, -2.0f);
        EXPECT_LT(v.x, 2.0f);
        EXPECT_GE(v.y, -2.0f);
        EXPECT_LT(v.y, 2.0f);
        EXPECT_EQ(v.z, 19998.0f);
        EXPECT_EQ(v.nx + v.ny + v.nz + v.u + v.v, 0.0f);
        const SColor colour(v.colour);
        EXPECT_EQ(colour.getAlpha(), 0u);
        // 255 less up to 49 for the star, less up to 119 per channel.
        for (u32 channel : {colour.getRed(), colour.getGreen(), colour.getBlue()})
            EXPECT_GE(channel, 87u);
        EXPECT_EQ(v.x, b.vertices[i].x);
        EXPECT_EQ(v.y, b.vertices[i].y);
        EXPECT_EQ(v.colour, b.vertices[i].colour);
        // The colours follow the vertex number, not the seed.
        EXPECT_EQ(v.colour, c.vertices[i].colour);
        differing += v.x != c.vertices[i].x || v.y != c.vertices[i].y;
    }
    // Up to 99 of the 2000 stars may land on the same place under both seeds before this fails.
    EXPECT_GT(differing, 1900u);
    // The stars are spread over the whole box, not bunched.
    float minX = 2, maxX = -2;
    for (const MapVertex& v : a.vertices) {
        minX = std::min(minX, v.x);
        maxX = std::max(maxX, v.x);
    }
    // The margin leaves room for chance: with 2000 stars spread evenly over a width of 4, a strip
    // of 0.1 at either edge holds about 50.
    EXPECT_LT(minX, -1.9f);
    EXPECT_GT(maxX, 1.9f);
}

struct MapSky : MapFixture
{
};

TEST_F(MapSky, ServerCallsHaveNoEffect)
{
    make(10, 10);
    const std::vector<MapVertex> starsBefore = skyStarField().vertices;
    map->CreateSky(SColor(0xFF102030), Vec2f(1.0f, 2.0f), 77, "clouds.png", 3);
    map->AddBackground("Sprites/back.png", Vec2f(0, 0), Vec2f(0.5f, 0.5f), SColor(0xFFFFFFFF));
    map->CreateSky(SColor(0xFF000000));
    map->CreateSkyGradient("Sprites/skygradient.png");
    EXPECT_TRUE(map->backgrounds.empty());
    EXPECT_EQ(skyStarField().vertices.size(), starsBefore.size());
}

struct MapSkyDriver : MapFixture
{
    FakeMapVideo video;
    // Static, so the lambda in SetUp() writes it without capturing the fixture; it keeps its value
    // from one test to the next.
    static inline u32 skyColour = 0;
    void SetUp() override
    {
        MapFixture::SetUp();
        mapHostServices().setSkyColour = [](SColor c) { skyColour = c.color; };
        make(10, 10);
    }
};

TEST_F(MapSkyDriver, LayersAreReplacedAddedAndCleared)
{
    map->CreateSky(SColor(0xFF102030), Vec2f(1.0f, 2.0f), 77, "clouds.png", 3);
    map->CreateSky(SColor(0xFF102030), Vec2f(3.0f, 4.0f), 78, "clouds.png", 3);
    // The second CreateSky() drops the layer of the first, so one layer remains, with the later
    // scroll speed and the star field of the later seed 78.
    ASSERT_EQ(map->backgrounds.size(), 1u);
    // A layer is kept even when it has no texture; its offset is (1, 1), which is not among the
    // arguments.
    EXPECT_EQ(map->backgrounds[0].texture, nullptr);
    EXPECT_EQ(map->backgrounds[0].offset, Vec2f(1.0f, 1.0f));
    EXPECT_EQ(map->backgrounds[0].scrollSpeed, Vec2f(3.0f, 4.0f));
    EXPECT_EQ(map->backgrounds[0].colour.color, 0xFF102030u);
    SkyStarField expected;
    GenerateStarField(78, expected);
    EXPECT_EQ(skyStarField().vertices[5].x, expected.vertices[5].x);

    // This layer ends up without a texture yet still takes index 1, so the next one lands at index
    // 2.
    map->AddBackground("x", Vec2f(0, 0), Vec2f(0.5f, 0.5f), SColor(0xFFFFFFFF));
    map->AddBackground("Sprites/back.png", Vec2f(2, 3), Vec2f(0.5f, 0.25f), SColor(0x80FFFFFF));
    ASSERT_EQ(map->backgrounds.size(), 3u);
    EXPECT_EQ(map->backgrounds[1].texture, nullptr);
    EXPECT_NE(map->backgrounds[2].texture, nullptr);
    EXPECT_EQ(map->backgrounds[2].textureWidth, 128u);
    EXPECT_EQ(map->backgrounds[2].textureHeight, 64u);

    // Called with a colour alone, CreateSky() removes all three layers and hands the colour to the
    // setSkyColour hook.
    map->CreateSky(SColor(0xFF405060));
    EXPECT_TRUE(map->backgrounds.empty());
    EXPECT_EQ(skyColour, 0xFF405060u);

    // A layer is put back first, since the list is already empty here and ClearWorld() would have
    // nothing to remove.
    map->AddBackground("Sprites/back.png", Vec2f(2, 3), Vec2f(0.5f, 0.25f), SColor(0x80FFFFFF));
    map->ClearWorld();
    EXPECT_TRUE(map->backgrounds.empty());
}

TEST_F(MapSkyDriver, MissingGradientFileLeavesTheListsEmpty)
{
    // One entry is planted beforehand, so empty rows afterwards prove that the failed load cleared
    // them and not just that nothing was added.
    skyGradient().rows[0].push_back(SColor(1));
    map->CreateSkyGradient("NoSuchGradient_i16d.png");
    for (const auto& row : skyGradient().rows)
        EXPECT_TRUE(row.empty());
}
