// The overlays on the software renderer: the frame's overlay pass (by
// priority, nothing on the null driver), the screen texts' golden frame, the
// menu backdrop cut to the screen's aspect, the automatic join's first tick,
// and the debug painter on the driver.
#include <gtest/gtest.h>

#include <IImage.h>
#include <ITexture.h>
#include <IVideoDriver.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/ApplicationState.h"
#include "app/DebugDraw.h"
#include "app/Overlay.h"
#include "app/TaskScheduler.h"
#include "data/ConsoleCapture.h"
#include "data/FileFixtures.h"
#include "data/FileMatcher.h"
#include "data/ImageReader.h"
#include "gfx/Graphics.h"
#include "gfx/GraphicsOverlays.h"
#include "gfx/render2d/DriverTexture.h"
#include "support/GoldenFrame.h"
#include "support/SoftwareDevice.h"

namespace overlays_test {

namespace {

constexpr u32 kBackground = 0xFF203040;

TEST(OverlayGeometry, BackdropKeepsItsShapeAndIndicatorsBlinkOutOfStep)
{
    struct Case
    {
        // The first pair is the picture's size and the second the screen's. The expected rectangle
        // is left, top, right, bottom in picture pixels, with right and bottom exclusive.
        u32 tw, th, sw, sh;
        core::rect<s32> source;
    };
    // The cut keeps the picture's full extent on one axis and centres the other. For 400 x 300 on
    // 1280 x 720 the kept height is 400 * 720 / 1280 = 225; the spare 75 rows give a top of 37
    // (37.5 rounded down) and a bottom of 37 + 225 = 262. For 1600 x 900 on a square 900 columns
    // stay, from (1600 - 900) / 2 = 350 to 1250. A picture without a size must give an empty
    // rectangle.
    const Case cases[] = {
        {1280, 720, 1920, 1080, {0, 0, 1280, 720}},   // same aspect
        {1000, 560, 1280, 720, {0, 0, 1000, 560}},    // within 0.02
        {400, 300, 1280, 720, {0, 37, 400, 262}},     // 4:3 on 16:9: rows cut
        {1600, 900, 800, 800, {350, 0, 1250, 900}},   // 16:9 on a square: columns cut
        {0, 0, 800, 600, {0, 0, 0, 0}},               // no picture
    };
    for (const Case& c : cases)
        EXPECT_EQ(backdropSource({c.tw, c.th}, {c.sw, c.sh}), c.source) << c.tw << "x" << c.th;

    struct Blink
    {
        u64 tick;
        bool green, yellow, white;
    };
    // The ticks are picked so that the indicators differ: all are on at 0, only the first at 16,
    // only the last at 31. The golden scene below relies on two of these rows, tick 0 for a lit
    // green dot and tick 20 for a frame without dots.
    const Blink blinks[] = {{0, true, true, true}, {16, true, false, false}, {11, true, true, false},
                            {20, false, false, false}, {31, false, false, true}};
    for (const Blink& b : blinks) {
        EXPECT_EQ(indicatorVisible(0, b.tick), b.green) << b.tick;
        EXPECT_EQ(indicatorVisible(1, b.tick), b.yellow) << b.tick;
        EXPECT_EQ(indicatorVisible(2, b.tick), b.white) << b.tick;
    }
}

// Draws with the debug painter: a filled square and a line.
class PaintingOverlay : public COverlay
{
public:
    // Constructing the overlay is enough to enter it in the pass: the tests never hand it to the
    // graphics object, yet drawOverlays reaches it.
    explicit PaintingOverlay(s32 priority) : COverlay(priority) {}
    void draw() override
    {
        // Counted before the painter is asked for, so a count of 0 means that draw was not called
        // at all, not merely that there was no painter.
        ++draws;
        if (CDebugPainter* painter = getDebugPainter()) {
            painter->fillRect(4, 4, 12, 12, SColor(0xFF00FF00));
            painter->drawLine(20, 6, 40, 6, SColor(0xFFFF00FF));
        }
    }
    int draws = 0;
};

class OverlayScene : public ::testing::Test
{
protected:
    void SetUp() override
    {
        graphics = software.startGraphics();
        ASSERT_NE(graphics, nullptr);
        driver = graphics->getVideoDriver();
        // Fixed answers keep the screen texts the same from run to run, which the golden
        // comparison needs. Only key 112 gets a real name, so a hint that asked for another key
        // would read "?".
        GraphicsServices& services = graphicsServices();
        services.buildNumber = [] { return 3850u; };
        services.keyName = [](s32 key) { return key == 112 ? std::string("F1") : std::string("?"); };
        services.isJoining = [] { return true; };
        services.isHostingWithPeers = [] { return true; };
        services.isConnectedClient = [] { return true; };
    }
    void TearDown() override
    {
        graphics.reset();
        // The services outlive a test. Resetting them here also removes an autoJoinStep that
        // refers to local variables of a finished test body.
        graphicsServices() = GraphicsServices();
    }
    // Clears to kBackground, runs the overlay pass and copies the result before any endScene.
    // Pixels that no overlay touched therefore still have the background colour. The caller owns
    // the returned image and must drop it; null means that the scene could not be begun.
    irr::video::IImage* frame()
    {
        if (!driver->beginScene(true, true, irr::video::SColor(kBackground)))
            return nullptr;
        graphics->drawOverlays();
        return driver->createScreenShot();
    }
    irr::video::ITexture* stripes(const char* name)
    {
        // 16 x 8 (sides the driver keeps): rows 0-2 red, 3-4 green, 5-7 blue.
        ArgbImage image;
        image.width = 16;
        image.height = 8;
        // Pixels are appended row by row, so y has to be the outer loop.
        for (u32 y = 0; y < 8; ++y)
            for (u32 x = 0; x < 16; ++x)
                image.pixels.push_back(y < 3 ? 0xFFFF0000 : y < 5 ? 0xFF00FF00 : 0xFF0000FF);
        return makeTextureFromImage(driver, image, name);
    }

    ConsoleCapture console;
    CApplicationState app; // its help-hint flag is set
    CTaskScheduler scheduler{30, nullptr};
    orvtest::SoftwareDevice software{128, 48};
    std::unique_ptr<CGraphics> graphics;
    irr::video::IVideoDriver* driver = nullptr;
};

TEST_F(OverlayScene, GoldenScreenTextsAndThePainterOnTheDriver)
{
    graphics->gameState = 0;
    graphics->v_showfps = 1;
    // On tick 0 all the indicators are in their visible phase, as the blink table shows.
    scheduler.tickCount = 0;
    PaintingOverlay painting(10);
    irr::video::IImage* shot = frame();
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(painting.draws, 1);
    const orvtest::GoldenResult golden = orvtest::compareWithGolden(*shot, "overlay-screen-text");
    EXPECT_TRUE(golden.matched) << golden.report;
    // Both samples lie well inside what the painter drew: (8, 8) is the middle of the square from
    // 4 to 12, and (30, 6) is halfway along the line from 20 to 40.
    EXPECT_TRUE(orvtest::sameColour(orvtest::pixelAt(*shot, 8, 8), 0xFF00FF00)) << "the painter's square";
    EXPECT_TRUE(orvtest::sameColour(orvtest::pixelAt(*shot, 30, 6), 0xFFFF00FF)) << "the painter's line";
    // The green dot: the first indicator, at the box's left, in the bottom rows.
    bool green = false;
    // One matching pixel is enough here, since the golden frame already checks the dot's shape.
    // The small tolerance allows for slight differences in colour.
    for (u32 y = 38; y < 48; ++y)
        for (u32 x = 110; x < 116; ++x)
            green = green || orvtest::sameColour(orvtest::pixelAt(*shot, x, y), 0xFF05FF05, 8);
    EXPECT_TRUE(green);
    // The hint "[F1] hide help" at the lower left.
    size_t hint = 0;
    // Counts the white pixels rather than looking for one, so that a few stray ones cannot pass
    // for the text.
    for (u32 y = 38; y < 48; ++y)
        for (u32 x = 2; x < 60; ++x)
            hint += orvtest::sameColour(orvtest::pixelAt(*shot, x, y), 0xFFFFFFFF, 8);
    EXPECT_GT(hint, 20u);
    shot->drop();

    // Hidden overlays are skipped; on tick 20 no indicator shows.
    painting.visible = false;
    // Each source of pixels is switched off in its own way: the painter by visible, the dots by
    // the tick, the frame rate by v_showfps and the hint by u_showtutorial. One left on would make
    // the count below nonzero.
    scheduler.tickCount = 20;
    graphics->v_showfps = 0;
    CWindowListOverlay* windows = graphics->getWindowListOverlay();
    ASSERT_NE(windows, nullptr);
    windows->u_showtutorial = false;
    shot = frame();
    ASSERT_NE(shot, nullptr);
    // Still 1 from the first frame, as the hidden overlay was not called again.
    EXPECT_EQ(painting.draws, 1);
    size_t drawn = 0;
    for (u32 y = 0; y < 48; ++y)
        for (u32 x = 0; x < 128; ++x)
            drawn += !orvtest::sameColour(orvtest::pixelAt(*shot, x, y), kBackground);
    EXPECT_EQ(drawn, 0u) << "no text, no dot, no hint";
    shot->drop();
}

TEST_F(OverlayScene, MenuBackdropIsCutToTheScreenAndTheJoinWaitsForTheSixthTick)
{
    CWindowListOverlay* windows = graphics->getWindowListOverlay();
    ASSERT_NE(windows, nullptr);
    // The texture is set directly on the overlay, so no picture file is needed; the name is only
    // the texture's label.
    windows->titleBackground = stripes("GUI/TitleBackground.png");
    graphics->gameState = 1;
    std::vector<u64> joinTicks;
    // Records the tick of each call. Returning false leaves the step unfinished, so the empty and
    // unchanged lists below come from the overlay's own conditions and not from a join that has
    // succeeded.
    graphicsServices().autoJoinStep = [&](u64 tick) {
        joinTicks.push_back(tick);
        return false;
    };
    scheduler.tickCount = 5;
    irr::video::IImage* shot = frame();
    ASSERT_NE(shot, nullptr);
    // 2:1 on 128 x 48 (8:3): rows 1 to 7 of the picture fill the screen,
    // so the red band is thinner at the top than the blue one at the bottom.
    auto colourAt = [&](u32 y) { return orvtest::pixelAt(*shot, 64, y); };
    // The bands are horizontal, so a single column in the middle of the screen is enough to tell
    // them apart.
    EXPECT_TRUE(orvtest::sameColour(colourAt(3), 0xFFFF0000, 40)) << std::hex << colourAt(3);
    EXPECT_TRUE(orvtest::sameColour(colourAt(24), 0xFF00FF00, 40)) << std::hex << colourAt(24);
    EXPECT_TRUE(orvtest::sameColour(colourAt(44), 0xFF0000FF, 40)) << std::hex << colourAt(44);
    EXPECT_FALSE(orvtest::sameColour(colourAt(12), 0xFFFF0000, 40)) << "two of seven rows are red: " << std::hex
                                                                    << colourAt(12);
    EXPECT_TRUE(orvtest::sameColour(colourAt(38), 0xFF0000FF, 40)) << "three of seven rows are blue: " << std::hex
                                                                   << colourAt(38);
    shot->drop();
    EXPECT_TRUE(joinTicks.empty()) << "not before the sixth tick";
    scheduler.tickCount = 6;
    shot = frame();
    ASSERT_NE(shot, nullptr);
    shot->drop();
    EXPECT_EQ(joinTicks, std::vector<u64>{6});
    // With a menu window open the join waits.
    graphicsServices().isMenuOpen = [] { return true; };
    // A later tick than the one that ran the step, so only the open menu differs in kind; the list
    // must still hold just the 6.
    scheduler.tickCount = 15;
    shot = frame();
    ASSERT_NE(shot, nullptr);
    shot->drop();
    EXPECT_EQ(joinTicks, std::vector<u64>{6});
}

TEST(OverlaysOnNullDriver, NothingIsDrawnOrRun)
{
    ConsoleCapture console;
    CGraphics graphics;
    // Without a device factory the object starts on the null driver. The ASSERT leaves only the
    // lambda when it fails, not the test.
    orvtest::withStdoutMuted([&] { ASSERT_TRUE(graphics.Start()); });
    graphics.v_showfps = 1;
    PaintingOverlay painting(10);
    bool joined = false;
    // The assignment is also the return value: the call is noted and reported as done at once.
    graphicsServices().autoJoinStep = [&](u64) { return joined = true; };
    // The same state in which the scene above ran the join step, so its absence here is due to the
    // driver.
    graphics.gameState = 1;
    graphics.drawOverlays();
    EXPECT_EQ(painting.draws, 0);
    EXPECT_FALSE(joined);
    EXPECT_EQ(getDebugPainter(), nullptr);
    // There is no fixture to do this, and the step still refers to the local joined.
    graphicsServices() = GraphicsServices();
}

} // namespace

// With its GUI configuration read, a drawing graphics object loads the
// overlay's cursor "GUI/arrow_cursor.png" and, of "GUI/TitleBackground.png",
// "GUI/title.png" and "GUI/MenuHelp.png", those whose files are there.
TEST(OverlayTextures, TheCursorAndTheMenuPicturesThatExistAreLoadedAtStart)
{
    ScratchDir dir;
    const std::filesystem::path data = std::filesystem::path(dir.path) / "data";
    std::filesystem::create_directories(data);
    filetest::ScopedChdir cwd{data};
    // The lambda must return void because ASSERT_TRUE returns from it without a value.
    auto png = [&](const char* name, u32 width, u32 colour) {
        ArgbImage image;
        image.width = width;
        image.height = 8;
        image.pixels.assign(size_t(width) * 8, colour);
        std::vector<u8> bytes;
        std::string error;
        ASSERT_TRUE(encodePngImage(image, true, bytes, error)) << error;
        filetest::writeFile(data / name, std::string(bytes.begin(), bytes.end()));
    };
    // Each picture has its own width, 8, 16 or 32, so that the checks below can tell which file
    // ended up in which slot. TitleBackground.png is left out on purpose to cover the missing
    // file.
    png("GUI/arrow_cursor.png", 8, 0xFFFF0000u);
    png("GUI/title.png", 16, 0xFF00FF00u);
    png("GUI/MenuHelp.png", 32, 0xFF0000FFu);
    CFileMatcher::InitFiles();
    ConsoleCapture console;
    // Has to be set before startGraphics, because the textures are loaded during the start, once
    // the configuration counts as read.
    graphicsServices().loadGUIConfig = [](const std::string&, GuiConfigFonts&) { return true; };
    {
        orvtest::SoftwareDevice software(64, 48);
        std::unique_ptr<CGraphics> graphics = software.startGraphics();
        ASSERT_NE(graphics, nullptr);
        CWindowListOverlay* overlay = graphics->getWindowListOverlay();
        ASSERT_NE(overlay, nullptr);
        ASSERT_NE(overlay->cursor, nullptr);
        // The original size is that of the image file, whatever size the driver gives the texture.
        EXPECT_EQ(overlay->cursor->getOriginalSize().Width, 8u);
        ASSERT_NE(overlay->title, nullptr);
        EXPECT_EQ(overlay->title->getOriginalSize().Width, 16u);
        ASSERT_NE(overlay->menuHelp, nullptr);
        EXPECT_EQ(overlay->menuHelp->getOriginalSize().Width, 32u);
        EXPECT_EQ(overlay->titleBackground, nullptr) << "no such file";
        // From here on the overlay pointer dangles, as the overlay belongs to the graphics object.
        graphics.reset();
    }
    graphicsServices() = GraphicsServices();
    CFileMatcher::InitFiles();
}

} // namespace overlays_test
