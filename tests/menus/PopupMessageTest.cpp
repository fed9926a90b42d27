// Popup messages on the software renderer: a long text wraps within the
// width limit and the box slides in from the top (golden frame); clicks
// close a popup only after its minimum time, every popup closes by itself;
// CloseAllPopups (and a map load) closes them, and the window list then
// removes them. Without a video driver nothing is shown.
#include <gtest/gtest.h>

#include <IGUIFont.h>
#include <IGUIEnvironment.h>
#include <IGUIWindow.h>
#include <enet/enet.h>

#include "game/AccountWiring.h"
#include "game/GuiDrawingWiring.h"
#include "game/WorldTask.h"
#include "gfx/GuiDrawing.h"
#include "gui/GuiConfig.h"
#include "gui/GuiSkin.h"
#include "support/PngBytes.h"
#include "gfx/PopupMessage.h"
#include "gfx/render2d/Render2D.h"
#include "net/join/JoinServices.h"
#include "net/session/Net.h"
#include "net/session/PacketType.h"
#include "MenuFrameFixture.h"

extern bool g_netCompression;

namespace {

class PopupFrame : public MenuFrame
{
protected:
    void TearDown() override
    {
        releaseCurrentGUISkin();
        setGuiDrawingHooks(GuiDrawingHooks());
        MenuFrame::TearDown();
    }
    // A skin whose window frame is an 8 x 8 picture: a light edge, a dark fill.
    void loadSkin()
    {
        installGuiDrawingHooks();
        std::vector<uint32_t> pixels;
        for (u32 y = 0; y < 8; ++y)
            for (u32 x = 0; x < 8; ++x)
                pixels.push_back(x < 2 || y < 2 || x >= 6 || y >= 6 ? 0xFFC0A040 : 0xFF302818);
        write("GUI/frame.png", orvtest::pngText(orvtest::makeRgbaPng(8, 8, pixels)));
        write("GUI/skin.cfg", "GameWindow.SrcBorder = 2, 2, 2, 2\nGameWindow.Texture = GUI/frame.png\n");
        ASSERT_TRUE(CGUISkin::LoadSkin("GUI/skin.cfg", nullptr)) << console->joined();
    }
};

TEST_F(PopupFrame, GoldenLongTextWrapsWithinTheWidthLimitAndTheBoxRestsAtTheTop)
{
    loadSkin();
    CPopupMessage* popup = showPopupMessage(L"Connection to the server failed, try again later.", true);
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(graphics->isWindowListed(popup));
    EXPECT_TRUE(popup->isListed());
    // The one-line width is cut to the screen width / 1.5 (160 / 1.5 = 106).
    EXPECT_EQ(popup->width, 106);
    ASSERT_GE(popup->lines.size(), 2u);
    irr::gui::IGUIFont* font = graphics->fonts[CGraphics::GuiFont];
    for (u32 i = 0; i < popup->lines.size(); ++i)
        EXPECT_LE(s32(font->getDimension(popup->lines[i].c_str()).Width), popup->width + 12) << i;
    // Before its first tick the box lies wholly above the screen.
    EXPECT_EQ(popup->ticks, 0);
    frame(); // one tick (the window list's update), then the draw
    EXPECT_LT(popup->rect.UpperLeftCorner.Y, 0);
    popup->ticks = 80; // at rest: ticks past the box's height
    irr::video::IImage* image = frame(true);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(popup->rect.UpperLeftCorner.Y, 2);
    const orvtest::GoldenResult golden = orvtest::compareWithGolden(*image, "popup-message");
    EXPECT_TRUE(golden.matched) << golden.report;
    image->drop();
    EXPECT_FALSE(popup->closed);
}

// The text takes the GUI config's "inventoryhovercolor": set red, every
// text pixel of "HELLO WORLD" is red and none white.
TEST_F(PopupFrame, TheTextIsDrawnInTheGuiConfigsHoverColour)
{
    loadSkin();
    const GuiConfigSettings saved = guiConfig();
    readGUIConfigText("inventoryhovercolor = 255;255;0;0\n", "GUI/guiconfig.cfg");
    EXPECT_EQ(guiConfig().inventoryHoverColour, 0xFFFF0000u);
    CPopupMessage* popup = showPopupMessage(L"HELLO WORLD", false);
    ASSERT_NE(popup, nullptr);
    frame();
    popup->ticks = 80;
    irr::video::IImage* image = frame(true);
    guiConfig() = saved;
    ASSERT_NE(image, nullptr);
    u32 red = 0, white = 0;
    const irr::core::dimension2du size = image->getDimension();
    for (u32 y = 0; y < size.Height; ++y)
        for (u32 x = 0; x < size.Width; ++x) {
            const u32 c = image->getPixel(x, y).color;
            red += orvtest::sameColour(c, 0xFFFF0000u, 3) ? 1 : 0;
            white += orvtest::sameColour(c, 0xFFFFFFFFu, 3) ? 1 : 0;
        }
    image->drop();
    EXPECT_EQ(red, 126u) << "the text's pixels";
    EXPECT_EQ(white, 0u);
}

TEST_F(PopupFrame, LinesFollowTheWrapRule)
{
    const struct
    {
        const wchar_t* text;
        std::vector<std::wstring> lines;
    } rows[] = {
        {L"x", {}},                     // one character: no lines
        {L"a\r\nb", {L"a ", L"b"}},     // a break keeps its pending space
        {L"ab\n", {L"ab ", L""}},       // a closing line feed: an empty last line
        {L"Saved", {L"Saved"}},
    };
    for (const auto& row : rows) {
        CPopupMessage popup(row.text, false);
        std::vector<std::wstring> got;
        for (u32 i = 0; i < popup.lines.size(); ++i)
            got.push_back(popup.lines[i].c_str());
        EXPECT_EQ(got, row.lines) << std::wstring(row.text).size();
    }
    // A first word wider than the break width is preceded by an empty line.
    CPopupMessage wide(L"Supercalifragilisticexpialidocious word", false);
    ASSERT_GE(wide.lines.size(), 2u);
    EXPECT_EQ(wide.lines[0], core::stringw(L""));
}

TEST_F(PopupFrame, ClicksCloseAfterTheMinimumTimeAndEveryPopupClosesByItself)
{
    const struct
    {
        bool modal;
        s32 ticks;
        bool click;
        bool closes;
    } rows[] = {
        {false, 89, true, false}, {false, 90, true, true},   {false, 90, false, false},
        {true, 90, true, false},  {true, 179, true, false},  {true, 180, true, true},
        {false, 239, false, false}, {true, 240, false, true}, {false, 240, false, true},
    };
    for (const auto& row : rows) {
        CPopupMessage popup(L"Note", row.modal);
        popup.ticks = row.ticks;
        EXPECT_FALSE(popup.OnMouse(0, 0, row.click, false));
        EXPECT_EQ(popup.closed, row.closes) << row.modal << " " << row.ticks << " " << row.click;
        EXPECT_EQ(popup.ticks, row.ticks + 1);
    }
}

TEST_F(PopupFrame, CloseAllPopupsAndAMapLoadCloseThemAndTheListDropsThem)
{
    CloseAllPopups(); // none: nothing happens
    CPopupMessage* first = showPopupMessage(L"first", false);
    CPopupMessage* second = showPopupMessage(L"second", true);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(livePopupCount(), 2u);
    CloseAllPopups();
    EXPECT_TRUE(first->closed);
    EXPECT_TRUE(second->closed);
    frame();
    EXPECT_FALSE(graphics->isWindowListed(first));
    EXPECT_FALSE(graphics->isWindowListed(second));
    EXPECT_EQ(livePopupCount(), 0u);

    CPopupMessage* third = showPopupMessage(L"Loading map...", false);
    ASSERT_NE(third, nullptr);
    {
        CWorldTask world;
        world.LoadMap("Maps/Remote.orv", false);
        EXPECT_TRUE(third->closed);
    }
    frame();
    EXPECT_EQ(livePopupCount(), 0u);
}

TEST_F(PopupFrame, AScriptAskingInALoopGetsAtMostSixteenPopups)
{
    for (int i = 0; i < 1000; ++i)
        showPopupMessage(L"again", false);
    EXPECT_EQ(livePopupCount(), kMaxLivePopups);
    size_t lines = 0;
    for (const auto& line : console->lines)
        lines += line.text.find("Too many popup messages on screen") != std::string::npos;
    EXPECT_EQ(lines, 1u);
    CloseAllPopups();
    frame();
    EXPECT_EQ(livePopupCount(), 0u);
    EXPECT_NE(showPopupMessage(L"room again", false), nullptr);
}

TEST_F(PopupFrame, AMessageBoxRequestShowsAPopupOnlyWithADrawingDriver)
{
    graphics->ShowMessageBox("Could not load map %s", "Maps/x.png");
    EXPECT_EQ(livePopupCount(), 1u);
    CloseAllPopups();
    frame();
    graphics->v_driver = 0;
    graphics->ShowMessageBox("Could not load map %s", "Maps/x.png");
    EXPECT_EQ(showPopupMessage(L"x", false), nullptr);
    EXPECT_EQ(livePopupCount(), 0u);
    CPopupMessage inert(L"inert", false);
    EXPECT_FALSE(inert.isListed());
    EXPECT_EQ(inert.lines.size(), 0u);
    EXPECT_EQ(inert.text.size(), 0u);
    graphics->v_driver = 1;
}

// A scripts packet the client refuses opens the modal "Connection failed"
// box, its top moved to 300 pixels above its bottom.
TEST_F(PopupFrame, RefusedServerScriptsOpenTheConnectionFailedBox)
{
    const bool savedCompression = g_netCompression;
    g_netCompression = false;
    installJoinHandlers();
    CNet net;
    net.serverScriptsFailed = showServerScriptsFailed;
    ENetPeer peer{};
    const u8 packet[] = {u8(PACKET_GAME_RESOURCES_SCRIPTS), 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_FALSE(net.HandlePacket(false, &peer, packet, sizeof packet));
    g_netCompression = savedCompression;
    // A modal box lies on its modal screen.
    irr::gui::IGUIElement* box = nullptr;
    for (irr::gui::IGUIElement* screen : graphics->getGUIEnvironment()->getRootGUIElement()->getChildren())
        for (irr::gui::IGUIElement* child : screen->getChildren())
            if (screen->getType() == irr::gui::EGUIET_MODAL_SCREEN && child->getType() == irr::gui::EGUIET_MESSAGE_BOX)
                box = child;
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(std::wstring(box->getText()), L"Connection failed");
    bool explained = false;
    for (irr::gui::IGUIElement* child : box->getChildren())
        explained |= std::wstring(child->getText()).rfind(L"Errors compiling server scripts.\n", 0) == 0;
    EXPECT_TRUE(explained);
    // The same box as the environment places it, for the move.
    irr::gui::IGUIWindow* placed = graphics->getGUIEnvironment()->addMessageBox(
        L"Connection failed",
        L"Errors compiling server scripts.\nIf the server is modded, this is likely due to a mod conflict or "
        L"incompatibility with this version of the game.\nCheck the console for details.",
        true, irr::gui::EMBF_OK);
    ASSERT_NE(placed, nullptr);
    const irr::core::rect<s32> was = placed->getRelativePosition(), now = box->getRelativePosition();
    EXPECT_EQ(now.UpperLeftCorner, irr::core::vector2di(was.UpperLeftCorner.X, was.LowerRightCorner.Y - 300));
    EXPECT_EQ(now.getSize(), was.getSize());
    placed->getParent()->remove();
    box->getParent()->remove();
}

} // namespace
