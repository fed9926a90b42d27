// A context menu on the software renderer, run by the frame's drawing pass:
// a script fills the shown menu, mouse events posted through the device
// move the pointer over an item and click it over a few frames, and the
// item's script function runs; the open menu is a golden frame.
#include <gtest/gtest.h>

#include <IImage.h>
#include <IVideoDriver.h>
#include <IrrlichtDevice.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "effects/InputStreams.h"
#include "gfx/DrawingPass.h"
#include "gfx/Graphics.h"
#include "gfx/render2d/Render2D.h"
#include "gui/ContextMenu.h"
#include "gui/ContextMenuHost.h"
#include "script/ScriptTestHost.h"
#include "support/GoldenFrame.h"
#include "support/SoftwareDevice.h"

namespace {

const char* const kScript = R"as(
void build()
{
    CContextMenu@ main = Menu::getMainMenu();
    Menu::addContextItem(main, "Pick", "menu.as", "void picked()");
    Menu::addContextItem(main, "Other", "menu.as", "void other()");
    record(999);
}
void picked() { record(1); }
void other() { record(2); }
)as";

class ContextMenuFrame : public scripttest::ScriptHostTest
{
protected:
    void SetUp() override
    {
        ScriptHostTest::SetUp();
        // The receiver takes device input while a world's input streams exist.
        worldInputStreams().events = &events;
    }
    void TearDown() override
    {
        closeContextMenu();
        graphics.reset();
        worldInputStreams().events = nullptr;
        CContextMenu::s_openPos = core::vector2di(0, 0);
        CContextMenu::s_mouse = core::vector2di(0, 0);
        ScriptHostTest::TearDown();
    }
    void startDevice()
    {
        std::filesystem::create_directories(root / "../Logs");
        graphics = software.startGraphics();
        ASSERT_NE(graphics, nullptr);
        graphics->v_showfps = 0;
        graphics->gameState = 0;
    }
    void postMouse(irr::EMOUSE_INPUT_EVENT kind, s32 x, s32 y, u32 buttons)
    {
        orvtest::postMouse(software.device(), kind, x, y, buttons);
    }
    // One frame of the drawing pass; the frame's image when asked for.
    irr::video::IImage* frame(bool shot = false) { return orvtest::drawPassFrame(*graphics, 0xFF203040, shot); }

    CInputEventStream events;
    orvtest::SoftwareDevice software{112, 88};
    std::unique_ptr<CGraphics> graphics;
};

TEST_F(ContextMenuFrame, GoldenOpenMenuAndAPostedClickRunsTheItemsScript)
{
    write("Scripts/menu.as", kScript);
    start();
    startDevice();
    CContextMenu::s_openPos = core::vector2di(8, 8);
    s32 position[2] = {8, 8};
    bool* button = &graphics->input.mouseLeft;
    showContextMenu(new CContextMenu(nullptr, position, 0, button, button, -1, false, true, 1, true));
    CContextMenu* menu = currentContextMenu();
    ASSERT_TRUE(graphics->isWindowListed(menu));
    scripttest::recorded().clear();
    manager().FindOrCreateScript("menu.as")->CallByDecl("void build()");
    ASSERT_EQ(scripttest::recorded(), std::vector<long long>{999}) << console->joined();
    ASSERT_EQ(menu->items.size(), 2u);
    scripttest::recorded().clear();

    // The items fade in over the first frames; the pointer rests on "Other".
    postMouse(irr::EMIE_MOUSE_MOVED, 100, 80, 0);
    frame();
    frame();
    CContextMenuItem* pick = menu->items[0];
    CContextMenuItem* other = menu->items[1];
    EXPECT_GT(pick->textWidth, 0); // measured in the device's font
    const core::vector2di over(other->rect.getCenter().X, other->rect.LowerRightCorner.Y - 2);
    postMouse(irr::EMIE_MOUSE_MOVED, over.X, over.Y, 0);
    frame();
    EXPECT_TRUE(other->hovered);
    EXPECT_FALSE(pick->hovered);
    irr::video::IImage* image = frame(true);
    ASSERT_NE(image, nullptr);
    const orvtest::GoldenResult golden = orvtest::compareWithGolden(*image, "context-menu");
    EXPECT_TRUE(golden.matched) << golden.report;
    // The hovered item is lighter than the one beside it.
    const core::vector2di left(pick->rect.UpperLeftCorner.X + 3, pick->rect.getCenter().Y);
    const u32 plain = orvtest::pixelAt(*image, u32(left.X), u32(left.Y));
    const u32 lit = orvtest::pixelAt(*image, u32(left.X), u32(left.Y + (other->rect.UpperLeftCorner.Y - pick->rect.UpperLeftCorner.Y)));
    EXPECT_NE(plain, lit);
    image->drop();
    EXPECT_TRUE(scripttest::recorded().empty());

    // Press and release over "Pick": its script function runs once.
    const core::vector2di at(pick->rect.getCenter().X, pick->rect.LowerRightCorner.Y - 2);
    postMouse(irr::EMIE_MOUSE_MOVED, at.X, at.Y, 0);
    frame();
    postMouse(irr::EMIE_LMOUSE_PRESSED_DOWN, at.X, at.Y, irr::EMBSM_LEFT);
    frame();
    EXPECT_EQ(scripttest::recorded(), std::vector<long long>{1}) << console->joined();
    frame();
    postMouse(irr::EMIE_LMOUSE_LEFT_UP, at.X, at.Y, 0);
    frame();
    EXPECT_EQ(scripttest::recorded(), std::vector<long long>{1});
    EXPECT_EQ(CContextMenu::s_lastActivated, pick);
}

} // namespace
