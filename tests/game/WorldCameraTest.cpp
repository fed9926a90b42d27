// The world task's camera: none on a dedicated server (the null driver);
// with a drawing device it is made at the start, centred on a loaded map,
// steers the cursor's world point every tick, follows again after a map
// restart, and goes with the world's stop.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "../data/ConsoleCapture.h"
#include "../data/FileFixtures.h"
#include "effects/Controls.h"
#include "effects/ParticleFactories.h"
#include "game/WorldTask.h"
#include "gfx/Camera.h"
#include "gfx/Graphics.h"
#include "map/Map.h"
#include "net/OnceMessages.h"
#include "net/session/Net.h"
#include "support/SoftwareDevice.h"

namespace world_camera_test {

namespace {

struct ScratchFolder
{
    ScratchDir dir;
    std::filesystem::path data = [this] {
        std::filesystem::path p = std::filesystem::path(dir.path) / "data";
        std::filesystem::create_directories(p);
        return p;
    }();
    filetest::ScopedChdir cwd{data};
};

TEST(WorldCamera, ADedicatedServerNeverHasOne)
{
    ScratchFolder scratch;
    ConsoleCapture console;
    CNet net;
    net.CreateServer();
    CGraphics graphics;
    ASSERT_TRUE(graphics.Start());
    auto world = std::make_unique<CWorldTask>();
    world->Start();
    EXPECT_EQ(world->camera, nullptr);
    world->map = new CMap();
    world->map->CreateTileMap(20, 10, 8, "");
    world->ResetCamera();
    world->Update();
    EXPECT_EQ(world->camera, nullptr);
    EXPECT_EQ(getCurrentCamera(), nullptr);
    world->Stop();
    world.reset();
    worldAlive = false;
    queuedOnceMessages().clear();
}

TEST(WorldCamera, WithADrawingDeviceTheWorldMakesCentresAndEndsIt)
{
    ScratchFolder scratch;
    ConsoleCapture console;
    orvtest::SoftwareDevice software(64, 48);
    CNet net;
    net.CreateServer();
    CGraphics graphics;
    graphics.setDeviceFactory(software.factory());
    ASSERT_TRUE(graphics.Start());
    graphics.v_driver = 1; // the device draws
    auto world = std::make_unique<CWorldTask>();
    world->Start();
    CCamera* camera = world->camera;
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(getCurrentCamera(), camera);
    CControls* controls = CControls::localControls(0);
    ASSERT_NE(controls, nullptr);
    EXPECT_EQ(camera->getControls(), controls);
    EXPECT_EQ(controls->camera, camera);

    world->map = new CMap();
    world->map->CreateTileMap(20, 10, 8, "");
    camera->setRotation(1, 2, 3);
    world->ResetCamera();
    EXPECT_EQ(camera->position, Vec2f(80, 40));
    EXPECT_EQ(camera->getInterpolationOffset(), Vec2f(0, 0));
    EXPECT_EQ(camera->mousecamstyle, -1);
    EXPECT_EQ(camera->rotation, (std::array<f32, 3>{0, 0, 0}));

    // A frame places the view; the next tick puts the cursor's world point
    // under the screen centre where the camera is.
    graphics.interpolationFactor = 1.0f;
    updateFrameCamera();
    EXPECT_EQ(camera->getPosition(), Vec2f(80, 40));
    graphics.input.cursor = core::vector2di(32, 24);
    world->Update();
    EXPECT_EQ(controls->mouseScreenPos, core::vector2di(32, 24));
    EXPECT_NEAR(graphics.cursorWorldPosition.X, 80.0f, 0.01f);
    EXPECT_NEAR(graphics.cursorWorldPosition.Y, 40.0f, 0.01f);

    // Particles are kept near the camera only (64 x 48 at zoom 0.5: a radius of about 34.6).
    ASSERT_NE(particleHostServices().inView, nullptr);
    EXPECT_TRUE(particleHostServices().inView(Vec2f(110, 40), 1.0f));
    EXPECT_FALSE(particleHostServices().inView(Vec2f(120, 40), 1.0f));

    world->RestartMap();
    EXPECT_EQ(camera->mousecamstyle, 0);

    world->Stop();
    EXPECT_EQ(world->camera, nullptr);
    EXPECT_EQ(getCurrentCamera(), nullptr);
    EXPECT_EQ(controls->camera, nullptr);
    world.reset();
    worldAlive = false;
    queuedOnceMessages().clear();
}

} // namespace

} // namespace world_camera_test
