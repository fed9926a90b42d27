// The Base game's own sky: its rules dress every map they play on where the
// world is drawn (the sky colour, the star field's layer, the gradient of
// Sprites/skygradient.png), again on each new map, and a frame at midnight
// shows the Base gradient's night with stars over it.
#include <gtest/gtest.h>

#include <IImage.h>
#include <IVideoDriver.h>

#include <filesystem>
#include <memory>
#include <string>

#include "blob/BlobScriptWorld.h"
#include "game/WorldMapServices.h"
#include "game/WorldTask.h"
#include "gfx/DrawingPass.h"
#include "gfx/Graphics.h"
#include "map/Map.h"
#include "map/MapSky.h"
#include "support/SoftwareDevice.h"
#include "support/TestPaths.h"

namespace {

class BaseSky : public scripttest::ScriptHostTest
{
protected:
    void SetUp() override
    {
        ScriptHostTest::SetUp();
        const std::string base = orvtest::sourceDir() + "/Base/";
        for (const auto& entry : std::filesystem::directory_iterator(base + "Rules/Base"))
            write("Rules/Base/" + entry.path().filename().string(), blobtest::readWhole(entry.path().string()));
        write("Sprites/skygradient.png", blobtest::readWhole(base + "Sprites/skygradient.png"));
        for (auto& row : skyGradient().rows)
            row.clear();
    }
    void TearDown() override
    {
        drawingPassHooks() = DrawingPassHooks{};
        for (auto& row : skyGradient().rows)
            row.clear();
        if (world)
            world->Stop();
        world.reset();
        graphics.reset();
        ScriptHostTest::TearDown();
    }

    // A world with the Base rules and an empty map, on a drawing device
    // when asked.
    void startWorld(bool drawing)
    {
        if (drawing) {
            graphics = software.startGraphics();
            ASSERT_NE(graphics, nullptr);
            graphics->presentFrames = false;
        }
        start();
        world = std::make_unique<CWorldTask>();
        ASSERT_TRUE(world->Start());
        connectWorldMapServices();
        world->LoadRules("Rules/Base/gamemode.cfg");
        ASSERT_NE(world->rules, nullptr);
        world->map = new CMap();
        world->map->CreateTileMap(20, 15, 8, "");
        world->mapLoaded = true;
    }
    void tick(int times)
    {
        for (int i = 0; i < times; ++i)
            world->Update();
    }
    static bool hasStarLayer(const CMap& map)
    {
        return map.backgrounds.size() == 1 && map.backgrounds[0].starField && !map.backgrounds[0].texture;
    }

    orvtest::SoftwareDevice software{160, 120};
    std::unique_ptr<CGraphics> graphics;
    std::unique_ptr<CWorldTask> world;
};

TEST_F(BaseSky, TheBaseRulesDressEachMapsSkyWhereTheWorldIsDrawn)
{
    startWorld(true);
    tick(3);
    ASSERT_NE(world->map, nullptr);
    EXPECT_TRUE(hasStarLayer(*world->map)) << console->joined();
    EXPECT_EQ(skyGradient().rows[0].size(), 8u) << "one entry per column of the Base gradient";
    EXPECT_EQ(graphics->skyColour.color, SColor(255, 104, 144, 200).color);
    EXPECT_EQ(skyStarField().vertices.size(), size_t(kStarCount));

    // A map a client receives is cleared of its layers; a new map has none:
    // each is dressed again on its first tick here.
    world->map->ClearWorld();
    world->LoadMap("", false);
    ASSERT_NE(world->map, nullptr);
    EXPECT_TRUE(world->map->backgrounds.empty());
    tick(2);
    ASSERT_TRUE(hasStarLayer(*world->map));
    // And only then: later ticks leave the map's layers as they are.
    world->map->backgrounds[0].colour = SColor(0xFF010203);
    tick(20);
    ASSERT_TRUE(hasStarLayer(*world->map));
    EXPECT_EQ(world->map->backgrounds[0].colour.color, 0xFF010203u);

    // The frame at midnight: the gradient's night colour at the top, and
    // stars over it.
    world->map->SetDayTime(0.0f);
    world->map->CreateSky(SColor(255, 104, 144, 200));
    world->map->CreateSky(SColor(255, 255, 250, 235), Vec2f(0.05f, 0.02f), 2611, "", 0);
    irr::video::IImage* image = orvtest::drawPassFrame(*graphics, graphics->skyColour.color, true);
    ASSERT_NE(image, nullptr);
    int night = 0, stars = 0;
    for (unsigned y = 0; y < 20; ++y)
        for (unsigned x = 0; x < 160; ++x) {
            const SColor c(orvtest::pixelAt(*image, x, y));
            night += orvtest::sameColour(c.color, 0xFF080A1E, 12);
            stars += c.getRed() + c.getGreen() + c.getBlue() > 300;
        }
    image->drop();
    EXPECT_GT(night, 2000) << "the top of the sky in the gradient's midnight colour";
    EXPECT_GT(stars, 5);
}

TEST_F(BaseSky, WithoutADrawingDriverTheBaseRulesLeaveTheSkyAlone)
{
    startWorld(false);
    tick(3);
    ASSERT_NE(world->map, nullptr);
    EXPECT_TRUE(world->map->backgrounds.empty());
    EXPECT_TRUE(skyGradient().rows[0].empty());
    EXPECT_EQ(linesWith("render2d"), 0u);
}

} // namespace
