// The chat box rules of the render globals on the graphics object's chat
// console: its layout from script coordinates (truncated, saturated) and
// back from the screen, and its visibility under the rules and cc_hide_chat.
#include <gtest/gtest.h>

#include <limits>
#include <memory>

#include "console/ChatConsole.h"
#include "data/ConsoleCapture.h"
#include "data/FileFixtures.h"
#include "gfx/Graphics.h"
#include "gfx/RenderGlobals.h"
#include "rules/Rules.h"
#include "rules/WorldState.h"

namespace render_globals_test {

namespace {

std::filesystem::path scratchDataFolder(ScratchDir& dir)
{
    const std::filesystem::path data = std::filesystem::path(dir.path) / "data";
    std::filesystem::create_directories(data);
    return data;
}

class ChatGlobals : public ::testing::Test
{
protected:
    void SetUp() override
    {
        graphics = std::make_unique<CGraphics>();
        ASSERT_TRUE(graphics->Start());
        chat = getChatConsole();
        ASSERT_NE(chat, nullptr);
    }
    void expectLayout(s32 l, s32 t, s32 r, s32 b)
    {
        EXPECT_EQ(chat->windowLeft, l);
        EXPECT_EQ(chat->windowTop, t);
        EXPECT_EQ(chat->windowRight, r);
        EXPECT_EQ(chat->windowBottom, b);
    }

    // The graphics object writes its logs beside the data folder: a scratch one.
    ScratchDir dir;
    filetest::ScopedChdir cwd{scratchDataFolder(dir)};
    ConsoleCapture console;
    std::unique_ptr<CGraphics> graphics;
    CChatConsole* chat = nullptr;
};

TEST_F(ChatGlobals, TheLayoutTakesScriptCoordinatesTruncatedAndGoesBackToTheScreens)
{
    setChatLayout(Vec2f(10.9f, 20.2f), Vec2f(300.7f, 400.5f));
    expectLayout(10, 20, 300, 400);
    EXPECT_TRUE(chat->customLayout);
    const f32 nan = std::numeric_limits<f32>::quiet_NaN();
    setChatLayout(Vec2f(nan, 1e30f), Vec2f(-1e30f, -7.9f));
    expectLayout(0, 2147483647, -2147483647 - 1, -7);

    // A third of the screen's width; 8.75 font sizes high (shrunk) or 28
    // (open), placed by the alignments.
    graphics->screenWidth = 1000;
    graphics->screenHeight = 350;
    chat->layoutFontSize = 20;
    chat->open = false;
    chat->hAlign = 0;
    chat->vAlign = 2;
    resetChatLayout();
    EXPECT_FALSE(chat->customLayout);
    expectLayout(0, 175, 340, 350);
    chat->hAlign = 2;
    chat->vAlign = 1;
    chat->layoutFontSize = 10;
    chat->open = true;
    resetChatLayout();
    expectLayout(660, 35, 1000, 315);
}

TEST_F(ChatGlobals, HidingClosesThePromptAndTheRulesCanForbidShowing)
{
    chat->open = true;
    setChatVisible(false);
    EXPECT_FALSE(chat->visible);
    EXPECT_FALSE(chat->open);
    setChatVisible(true);
    EXPECT_TRUE(chat->visible);

    // A running world whose rules forbid chat: hidden and closed whatever is asked.
    CWorldState world;
    CRules rules;
    rules.chat = false;
    world.rules = &rules;
    const bool alive = worldAlive;
    worldAlive = true;
    chat->open = true;
    setChatVisible(true);
    EXPECT_FALSE(chat->visible);
    EXPECT_FALSE(chat->open);
    rules.chat = true;
    setChatVisible(true);
    EXPECT_TRUE(chat->visible);
    world.rules = nullptr;
    worldAlive = alive;

    chat->hideChat = true;
    setChatVisible(true);
    EXPECT_FALSE(chat->visible);
}

} // namespace

} // namespace render_globals_test
