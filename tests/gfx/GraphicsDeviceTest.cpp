// The graphics object's device: the null driver of the program's own factory,
// and a device that renders handed in by a test.
#include <gtest/gtest.h>

#include <IImage.h>
#include <IVideoDriver.h>
#include <IrrlichtDevice.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/HardwareId.h"
#include "data/ConsoleCapture.h"
#include "gfx/Graphics.h"
#include "gfx/render2d/Render2D.h"
#include "support/SoftwareDevice.h"

namespace {

using irr::video::SColor;

bool printed(const ConsoleCapture& console, const std::string& part)
{
    for (const ConsoleCapture::Line& line : console.lines)
        if (line.text.find(part) != std::string::npos)
            return true;
    return false;
}

TEST(GraphicsDevice, TheProgramsFactoryMakesTheNullDriver)
{
    ConsoleCapture console;
    CGraphics graphics;
    graphics.v_driver = 5;
    ASSERT_TRUE(graphics.Start());
    ASSERT_NE(graphics.getDevice(), nullptr);
    ASSERT_NE(graphics.getVideoDriver(), nullptr);
    EXPECT_EQ(graphics.getVideoDriver()->getDriverType(), irr::video::EDT_NULL);
    EXPECT_NE(graphics.getSceneManager(), nullptr);
    EXPECT_EQ(graphics.v_driver, 0);
    EXPECT_EQ(console.count("Creating video device..."), 1u);
    // The engine's log lines come to the console, not to standard output.
    EXPECT_TRUE(printed(console, "Irrlicht Engine version"));
    graphics.Update(); // pumps the device
    graphics.Stop();
    EXPECT_EQ(graphics.getDevice(), nullptr);
    EXPECT_EQ(graphics.getVideoDriver(), nullptr);
}

TEST(GraphicsDevice, AFailedDeviceLeavesTheObjectRunning)
{
    ConsoleCapture console;
    CGraphics graphics;
    graphics.setDeviceFactory([](const irr::SIrrlichtCreationParameters&) { return nullptr; });
    ASSERT_TRUE(graphics.Start());
    EXPECT_EQ(graphics.getDevice(), nullptr);
    EXPECT_EQ(graphics.getVideoDriver(), nullptr);
    EXPECT_EQ(console.count("Video initialization failed."), 1u);
    EXPECT_EQ(console.count("USING NULL RENDER DEVICE"), 1u);
    graphics.Update();
    EXPECT_NE(graphics.getChatConsoleOwned(), nullptr);
}

// The whole object on the software renderer: its GUI environment exists, and
// a frame drawn through its driver reads back with the colours drawn.
TEST(GraphicsDevice, TheSoftwareRendererDrawsAFrameThatReadsBack)
{
    orvtest::SoftwareDevice software(160, 120);
    CGraphics graphics;
    graphics.setDeviceFactory(software.factory());
    ASSERT_TRUE(graphics.Start());
    ASSERT_NE(graphics.getDevice(), nullptr);
    // A device that draws is driven as one from its start on.
    EXPECT_EQ(graphics.v_driver, 1);
    irr::video::IVideoDriver* driver = graphics.getVideoDriver();
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(driver->getDriverType(), irr::video::EDT_BURNINGSVIDEO);
    EXPECT_NE(graphics.getGUIEnvironment(), nullptr);
    EXPECT_EQ(driver->getScreenSize(), irr::core::dimension2d<irr::u32>(160, 120));

    const SColor background(255, 20, 40, 200);
    const SColor fill(255, 230, 120, 10);
    ASSERT_TRUE(driver->beginScene(true, true, background));
    driver->draw2DRectangle(fill, irr::core::rect<irr::s32>(40, 30, 120, 90));
    irr::video::IImage* frame = driver->createScreenShot();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->getDimension(), irr::core::dimension2d<irr::u32>(160, 120));
    struct Probe { unsigned x, y; SColor expected; };
    const Probe probes[] = {
        {41, 31, fill}, {80, 60, fill}, {118, 88, fill},           // inside, near its corners
        {38, 60, background}, {122, 60, background},               // beside it
        {80, 28, background}, {80, 92, background},                // above and below
        {0, 0, background}, {159, 119, background},                // the frame's corners
    };
    for (const Probe& probe : probes) {
        const unsigned got = orvtest::pixelAt(*frame, probe.x, probe.y);
        EXPECT_TRUE(orvtest::sameColour(got, probe.expected.color))
            << probe.x << "," << probe.y << ": " << std::hex << got << " expected " << probe.expected.color;
    }
    frame->drop();
    graphics.Update(); // the device's messages; the console device stays open
    EXPECT_NE(graphics.getDevice(), nullptr);
}


// The software renderer renders to textures, so its start makes the
// lightmap at a fifth of the screen and the back, front and depth textures at
// the screen size over the render scale (clamped to 0.25..16), each with its
// line, and pairs them into the two targets; the null driver makes none.
TEST(GraphicsDevice, ADriverThatRendersToTexturesGetsTheFramesRenderTargets)
{
    struct Case { bool fastfb; f32 scale; const char* format; u32 w, h; };
    const Case cases[] = {
        {false, 1.0f, "24-bit (R8G8B8)", 160, 120},
        {true, 2.0f, "16-bit (R5G6B5)", 80, 60},
        {false, 0.1f, "24-bit (R8G8B8)", 640, 480}, // clamped to 0.25
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        ConsoleCapture console;
        orvtest::SoftwareDevice software(160, 120);
        CGraphics graphics;
        graphics.setDeviceFactory(software.factory());
        graphics.v_fastfb = c.fastfb;
        graphics.renderScale = c.scale;
        ASSERT_TRUE(graphics.Start());
        irr::video::IVideoDriver* driver = graphics.getVideoDriver();
        ASSERT_NE(driver, nullptr);
        ASSERT_TRUE(driver->queryFeature(irr::video::EVDF_RENDER_TO_TARGET));
        struct Made { irr::video::ITexture* texture; const char* name; u32 w, h; };
        const Made made[] = {
            {graphics.getLightmapTexture(), "lightmap", 32, 24},
            {graphics.getBackTexture(), "screentex_back", c.w, c.h},
            {graphics.getFrontTexture(), "screentex_front", c.w, c.h},
            {graphics.getDepthTexture(), "zbuf", c.w, c.h},
        };
        for (const Made& m : made) {
            ASSERT_NE(m.texture, nullptr) << m.name;
            EXPECT_EQ(std::string(m.texture->getName().getPath().c_str()), m.name);
            EXPECT_EQ(m.texture->getSize(), irr::core::dimension2d<u32>(m.w, m.h)) << m.name;
            EXPECT_TRUE(m.texture->isRenderTarget()) << m.name;
        }
        const std::string size = std::to_string(c.w) + "x" + std::to_string(c.h);
        EXPECT_EQ(console.count(std::string("Created lightmap ") + c.format + " texture at 32x24"), 1u);
        EXPECT_EQ(console.count(std::string("Created back ") + c.format + " texture at " + size), 1u);
        EXPECT_EQ(console.count(std::string("Created front ") + c.format + " texture at " + size), 1u);
        EXPECT_EQ(console.count("Created depth texture at " + size), 1u);
        EXPECT_EQ(graphics.getRenderTarget(0).colour, graphics.getBackTexture());
        EXPECT_EQ(graphics.getRenderTarget(0).depth, graphics.getDepthTexture());
        EXPECT_EQ(graphics.getRenderTarget(1).colour, graphics.getLightmapTexture());
        EXPECT_EQ(graphics.getRenderTarget(1).depth, nullptr);
        // The lightmap is drawn into as a target: a clear to a colour reads back.
        ASSERT_TRUE(driver->beginScene(true, true, SColor(255, 0, 0, 0)));
        ASSERT_TRUE(driver->setRenderTarget(graphics.getLightmapTexture(), true, true, SColor(255, 10, 20, 30)));
        ASSERT_TRUE(driver->setRenderTarget(nullptr, false, false));
        const u32* texels = static_cast<const u32*>(graphics.getLightmapTexture()->lock(irr::video::ETLM_READ_ONLY));
        ASSERT_NE(texels, nullptr);
        EXPECT_TRUE(orvtest::sameColour(texels[0], 0xFF0A141Eu));
        graphics.getLightmapTexture()->unlock();
        graphics.Stop();
        EXPECT_EQ(graphics.getLightmapTexture(), nullptr) << "forgotten with the driver";
        EXPECT_EQ(graphics.getRenderTarget(0).colour, nullptr);
    }
    ConsoleCapture console;
    CGraphics nullDriver;
    ASSERT_TRUE(nullDriver.Start());
    EXPECT_EQ(nullDriver.getLightmapTexture(), nullptr);
    EXPECT_EQ(nullDriver.getBackTexture(), nullptr);
    EXPECT_EQ(console.count("Created depth texture at 0x0"), 0u);
}

// A draw queued outside a frame's pass names a texture of the driver; when
// the device goes, the queues go empty with it, so a later device's first
// render never reaches that texture.
TEST(GraphicsDevice, QueuedDrawsGoWithTheirDevice)
{
    {
        orvtest::SoftwareDevice software(64, 64);
        std::unique_ptr<CGraphics> graphics = software.startGraphics();
        ASSERT_NE(graphics, nullptr);
        irr::video::IVideoDriver* driver = graphics->getVideoDriver();
        irr::video::IImage* image = driver->createImage(irr::video::ECF_A8R8G8B8, irr::core::dimension2d<irr::u32>(4, 4));
        ASSERT_NE(image, nullptr);
        image->fill(SColor(255, 255, 0, 0));
        irr::video::ITexture* texture = driver->addTexture("queued", image);
        image->drop();
        ASSERT_NE(texture, nullptr);
        render2d::Quad quad(texture);
        quad.setDestination(irr::core::rect<s32>(0, 0, 8, 8));
        quad.setSource(irr::core::rect<s32>(0, 0, 4, 4));
        render2d::DrawItem item;
        render2d::FillQuad(item, quad);
        render2d::submit(render2d::screenQueue, item);
        ASSERT_FALSE(render2d::screenQueue.empty());
    }
    EXPECT_TRUE(render2d::screenQueue.empty());
    EXPECT_TRUE(render2d::screenQueue.keyMap.empty());

    orvtest::SoftwareDevice next(64, 64);
    std::unique_ptr<CGraphics> graphics = next.startGraphics();
    ASSERT_NE(graphics, nullptr);
    irr::video::IVideoDriver* driver = graphics->getVideoDriver();
    ASSERT_TRUE(driver->beginScene(true, true, SColor(255, 0, 0, 255)));
    render2d::render(render2d::screenQueue, true);
    irr::video::IImage* frame = driver->createScreenShot();
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(orvtest::sameColour(orvtest::pixelAt(*frame, 3, 3), 0xFF0000FF)) << "nothing of the old queue drawn";
    frame->drop();
}

} // namespace

namespace {

// The identifier of the null device: 0 without a device; with one it changes
// with the machine's own value alone (the null driver's texts are the same on
// every machine of one kernel build).
TEST(GraphicsDevice, TheHardwareIdentifierTellsMachinesOfOneKernelApart)
{
    EXPECT_EQ(CGraphics::computeHWID(nullptr), 0u);
    ConsoleCapture console;
    CGraphics graphics;
    ASSERT_TRUE(graphics.Start());
    const std::string dir = ::testing::TempDir() + "/gfx-hwid-" + std::to_string(::getpid());
    std::filesystem::create_directories(dir);
    auto idWith = [&](const std::string& value) {
        std::ofstream(dir + "/machine-id", std::ios::trunc) << value << "\n";
        ::setenv("ORV_MACHINE_ID_FILE", (dir + "/machine-id").c_str(), 1);
        const u32 id = CGraphics::computeHWID(graphics.getDevice());
        ::unsetenv("ORV_MACHINE_ID_FILE");
        return id;
    };
    const u32 one = idWith("11111111111111111111111111111111");
    const u32 other = idWith("22222222222222222222222222222222");
    EXPECT_NE(one, other);
    EXPECT_EQ(one, idWith("11111111111111111111111111111111")) << "the same machine, the same identifier";
    EXPECT_TRUE(hardwareIdPasses(one));
    EXPECT_TRUE(hardwareIdPasses(other));
    std::filesystem::remove_all(dir);
}

} // namespace
