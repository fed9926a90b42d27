// The rules' graphics globals with a drawing device: drawRulesFont draws in
// the HUD font (the built-in font here) through the graphics object, the
// same frame as the graphics object's own drawing of that text; the font
// height, the screen size and the player list flag answer from the
// graphics object; without a HUD font nothing is drawn.
#include <angelscript.h>
#include <gtest/gtest.h>

#include <memory>

#include <IImage.h>
#include <IVideoDriver.h>

#include "gfx/Graphics.h"
#include "gfx/GraphicsOverlays.h"
#include "script/ScriptTestHost.h"
#include "support/GoldenFrame.h"
#include "support/SoftwareDevice.h"

using scripttest::recorded;

namespace {

constexpr u32 kBackground = 0xFF203040;

class RulesGraphics : public scripttest::ScriptHostTest
{
protected:
    void SetUp() override
    {
        scripttest::ScriptHostTest::SetUp();
        graphics = software.startGraphics();
        ASSERT_NE(graphics, nullptr);
        driver = graphics->getVideoDriver();
    }
    void TearDown() override
    {
        scripttest::ScriptHostTest::TearDown();
        graphics.reset();
    }
    irr::video::IImage* frame(CScriptFile* file, const char* function)
    {
        if (!driver->beginScene(true, true, irr::video::SColor(kBackground)))
            return nullptr;
        EXPECT_TRUE(file->CallByDecl(function)) << console->joined();
        return driver->createScreenShot();
    }

    orvtest::SoftwareDevice software{64, 32};
    std::unique_ptr<CGraphics> graphics;
    irr::video::IVideoDriver* driver = nullptr;
};

TEST_F(RulesGraphics, RulesTextDrawsInTheHudFontAndTheSizesAnswerFromTheGraphicsObject)
{
    write("Scripts/rulesgfx.as", R"(
void draw()
{
	drawRulesFont("Orv: 42 jumps!", SColor(255, 255, 255, 255), Vec2f(0.9f, 0), Vec2f(64, 32), false, false);
}
void sizes()
{
	record(getFontHeight());
	record(getScreenWidth());
	record(getScreenHeight());
	record(isPlayerListShowing() ? 1 : 0);
}
)");
    start();
    CScriptFile* file = manager().FindOrCreateScript("rulesgfx");
    ASSERT_TRUE(file && !file->broken) << console->joined();

    // No HUD font: nothing is drawn.
    irr::video::IImage* empty = frame(file, "void draw()");
    ASSERT_NE(empty, nullptr);
    for (u32 y = 0; y < 32; ++y)
        for (u32 x = 0; x < 64; ++x)
            ASSERT_TRUE(orvtest::sameColour(orvtest::pixelAt(*empty, x, y), kBackground)) << x << "," << y;
    empty->drop();

    graphics->fonts[CGraphics::HudFont] = graphics->getFont("irrlicht");
    graphics->fontHalfHeights[CGraphics::HudFont] = 7;
    irr::video::IImage* shot = frame(file, "void draw()");
    ASSERT_NE(shot, nullptr);
    const orvtest::GoldenResult golden = orvtest::compareWithGolden(*shot, "font-builtin");
    EXPECT_TRUE(golden.matched) << golden.report;
    shot->drop();

    graphics->getWindowListOverlay()->playerListShowing = true;
    recorded().clear();
    file->CallByDecl("void sizes()");
    EXPECT_EQ(recorded(), (std::vector<long long>{7, 64, 32, 1}));
    graphics->fonts[CGraphics::HudFont] = nullptr;
}

} // namespace
