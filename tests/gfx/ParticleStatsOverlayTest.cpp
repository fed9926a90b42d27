// The particles' statistics overlay on the software renderer: drawn by the
// frame's overlay pass only while g_particlegraph is on, fed by the particle
// pass, made only with a video driver and replaced with each particle grid.
#include <gtest/gtest.h>

#include <IImage.h>
#include <IVideoDriver.h>

#include <algorithm>
#include <memory>

#include "app/ApplicationState.h"
#include "app/TaskScheduler.h"
#include "data/ConsoleCapture.h"
#include "effects/ParticleStatsOverlay.h"
#include "effects/Particles.h"
#include "game/DrawingPassWiring.h"
#include "game/ParticleWiring.h"
#include "game/WorldMapServices.h"
#include "gfx/DrawingPass.h"
#include "gfx/Graphics.h"
#include "gfx/GraphicsProperties.h"
#include "map/Map.h"
#include "support/GoldenFrame.h"
#include "support/SoftwareDevice.h"

namespace {

constexpr u32 kBackground = 0xFF305070;

class ParticleStatsScene : public ::testing::Test
{
protected:
    void SetUp() override
    {
        graphics = software.startGraphics();
        ASSERT_NE(graphics, nullptr);
        graphics->presentFrames = false;
        graphics->skyColour = SColor(kBackground);
        graphics->gameState = 0;
        driver = graphics->getVideoDriver();
        connectWorldMapServices();
        installParticles();
        drawingPassHooks() = DrawingPassHooks{};
        installDrawingPassHooks();
        g_particlegraph = false;
    }
    void TearDown() override
    {
        g_particlegraph = false;
        drawingPassHooks() = DrawingPassHooks{};
        graphics.reset();
        // Without a driver there is no overlay.
        rebuildParticleStatsOverlay();
    }
    irr::video::IImage* frame()
    {
        graphics->DrawFrame();
        return driver->createScreenShot();
    }

    ConsoleCapture console;
    CApplicationState app;
    CTaskScheduler scheduler{30, nullptr};
    orvtest::SoftwareDevice software{320, 100};
    std::unique_ptr<CGraphics> graphics;
    irr::video::IVideoDriver* driver = nullptr;
};

// Known samples, a slow rise with one spike, drawn while the graph is on:
// the dark panel, its title, the average and the largest sample, and the
// line. Off, the panel is gone.
TEST_F(ParticleStatsScene, GoldenOverlayOfKnownSamples)
{
    rebuildParticleStatsOverlay();
    CParticleStatsOverlay* overlay = particleStatsOverlay();
    ASSERT_NE(overlay, nullptr);
    for (u32 i = 0; i < CParticleStatsOverlay::kSamples + 10; ++i) {
        overlay->beginTick();
        overlay->addSample(s32(i % 16), 1);
        if (i == 100)
            overlay->addSample(30, 2);
        overlay->endTick();
    }
    EXPECT_EQ(overlay->samples[1][100 % 128], 100 % 16);
    EXPECT_EQ(overlay->samples[0][100 % 128], 100 % 16 + 30) << "every row adds to the total";
    EXPECT_EQ(overlay->samples[2][100 % 128], 30);
    EXPECT_NEAR(overlay->average, (8 * 120 + 30) / 128.0f, 0.01f);

    irr::video::IImage* off = frame();
    ASSERT_NE(off, nullptr);
    EXPECT_TRUE(orvtest::sameColour(orvtest::pixelAt(*off, 310 - 5, 85), kBackground, 4)) << "no panel while off";
    off->drop();

    g_particlegraph = true;
    irr::video::IImage* image = frame();
    ASSERT_NE(image, nullptr);
    const orvtest::GoldenResult golden = orvtest::compareWithGolden(*image, "overlay-particle-stats");
    EXPECT_TRUE(golden.matched) << golden.report;
    EXPECT_FALSE(orvtest::sameColour(orvtest::pixelAt(*image, 310 - 5, 85), kBackground, 4)) << "the panel";
    EXPECT_TRUE(orvtest::sameColour(orvtest::pixelAt(*image, 100, 85), kBackground, 4)) << "left of the panel";
    image->drop();
}

// The particle pass adds one sample a tick to the overlay while the graph
// is on, none while it is off; a new particle grid (each map load) makes a
// new, empty overlay; without a video driver there is none.
TEST_F(ParticleStatsScene, ThePassFeedsItAndEachGridReplacesIt)
{
    CMap map;
    map.CreateTileMap(16, 16, 8, "Sprites/none.png");
    particleGrid().Build(16, 16);
    CParticleStatsOverlay* overlay = particleStatsOverlay();
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->cursor, 0u);
    CParticleUpdate::UpdateAll(map);
    EXPECT_EQ(overlay->cursor, 0u) << "off: no sample";
    g_particlegraph = true;
    CParticleUpdate::UpdateAll(map);
    CParticleUpdate::UpdateAll(map);
    EXPECT_EQ(overlay->cursor, 2u);
    overlay->addSample(5, 1);
    particleGrid().Build(16, 16);
    ASSERT_NE(particleStatsOverlay(), nullptr);
    EXPECT_EQ(particleStatsOverlay()->cursor, 0u);
    EXPECT_EQ(particleStatsOverlay()->samples[0][0], 0);
    const auto& overlays = getOverlays();
    EXPECT_EQ(std::count(overlays.begin(), overlays.end(), static_cast<COverlay*>(particleStatsOverlay())), 1);

    const int saved = graphics->v_driver;
    graphics->v_driver = 0;
    particleGrid().Build(16, 16);
    EXPECT_EQ(particleStatsOverlay(), nullptr);
    graphics->v_driver = saved;
    particleGrid().Destroy();
}

} // namespace
