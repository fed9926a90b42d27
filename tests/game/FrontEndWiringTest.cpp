// What the start-up root hands the controls, the chat bubbles and the
// window-list overlay: scripts read the graphics object's mouse position,
// bubbles follow g_videorecording and the HUD's cursor, and the overlay's
// scoreboard runs the rules scripts' onRenderScoreboard, else the built-in
// player list when the rules show it.
#include <gtest/gtest.h>

#include <memory>

#include "app/GameSettings.h"
#include "app/TaskScheduler.h"
#include "effects/Controls.h"
#include "effects/InputStreams.h"
#include "gfx/Graphics.h"
#include "gfx/GraphicsOverlays.h"
#include "game/HudWiring.h"
#include "gui/ChatBubble.h"
#include "gui/Hud.h"
#include "rules/PlayerManager.h"
#include "rules/Rules.h"
#include "rules/WorldState.h"
#include "script/ScriptTestHost.h"
#include "support/SoftwareDevice.h"

using scripttest::recorded;

namespace {

class FrontEndWiring : public scripttest::ScriptHostTest
{
protected:
    // The seams and hooks are shared by the whole process, so they are emptied before the script
    // host goes down; otherwise a later test could call into objects of this one.
    void TearDown() override
    {
        chatBubbleSeams() = ChatBubbleSeams{};
        graphicsServices().renderScoreboardHook = nullptr;
        graphicsServices().renderPlayerList = nullptr;
        scripttest::ScriptHostTest::TearDown();
    }
};

TEST_F(FrontEndWiring, ScriptsReadTheGraphicsObjectsMousePosition)
{
    CGraphics graphics;
    ASSERT_TRUE(graphics.Start());
    graphics.cursorPosition = core::vector2di(37, 21);
    // The script turns the two floats into whole numbers for record, and runChecks hands back what
    // was recorded, in order.
    const auto values = runChecks("mouse", R"(
void main()
{
    Vec2f at = getControls().getInterpMouseScreenPos();
    record(int(at.x));
    record(int(at.y));
}
)");
    EXPECT_EQ(values, (std::vector<long long>{37, 21}));
    graphics.Shutdown();
}

TEST_F(FrontEndWiring, APlayedRecordingMovesTheMouseScriptsRead)
{
    CTaskScheduler scheduler(30);
    scheduler.tickCount = 500;
    CGraphics graphics;
    ASSERT_TRUE(graphics.Start());
    CControls* first = CControls::localControls(0);
    ASSERT_NE(first, nullptr);
    // These values go into the recording and the controls are then zeroed, so a cursor at 12, 34
    // after the update can only have come from the stream.
    first->mouseScreenPos = core::vector2di(12, 34);
    first->mouseWorldPos = Vec2f(5, 6);
    CInputStateStream recording;
    recording.Write();
    first->mouseScreenPos = core::vector2di(0, 0);
    first->mouseWorldPos = Vec2f(0, 0);
    // Writing left the position behind the one recorded state; rewinding lets playback start at
    // its first bit.
    recording.stream.ResetBitIndex();
    recording.playing = true;
    worldInputStreams().states = &recording;
    graphics.Update();
    EXPECT_EQ(graphics.cursorPosition, core::vector2di(12, 34));
    EXPECT_EQ(graphics.cursorWorldPosition, Vec2f(5, 6));
    ASSERT_NE(controlsServices().interpMouseScreenPos, nullptr);
    EXPECT_EQ(controlsServices().interpMouseScreenPos(), Vec2f(12, 34));
    // Used up: the playback ends and the mouse stays.
    graphics.cursorPosition = core::vector2di(1, 1);
    // Only one state was written, so this update finds nothing left to read. The cursor is set to
    // 1, 1 beforehand to show that the last played position is not applied again.
    graphics.Update();
    EXPECT_FALSE(recording.playing);
    EXPECT_EQ(graphics.cursorPosition, core::vector2di(1, 1));
    // The recording is a local object, so the shared pointer to it must be cleared before the test
    // returns.
    worldInputStreams().states = nullptr;
    first->mouseScreenPos = core::vector2di(0, 0);
    graphics.Shutdown();
}

TEST_F(FrontEndWiring, BubblesFollowVideoRecordingAndTheHudsCursor)
{
    CGameSettings game;
    CGraphics graphics;
    ASSERT_TRUE(graphics.Start());
    std::unique_ptr<CHUD> hud = makeHud(graphics);
    // A reference to the live seams. Each function is asked again after a setting changes, so it
    // has to read the current state and not one kept from the wiring.
    const ChatBubbleSeams& seams = chatBubbleSeams();
    ASSERT_NE(seams.chatHidden, nullptr);
    ASSERT_NE(seams.hudCursorShown, nullptr);
    EXPECT_FALSE(seams.chatHidden());
    game.g_videorecording = true;
    EXPECT_TRUE(seams.chatHidden());
    game.g_videorecording = false;
    hud->cursorShown = true;
    EXPECT_TRUE(seams.hudCursorShown());
    hud->cursorShown = false;
    EXPECT_FALSE(seams.hudCursorShown());
    // The seam stays installed after its HUD is destroyed and must then answer false instead of
    // reading the dead object.
    hud.reset();
    EXPECT_FALSE(seams.hudCursorShown()) << "no HUD, no cursor";
    graphics.Shutdown();
}

TEST_F(FrontEndWiring, TheScoreboardPassRunsTheRulesHookElseThePlayerList)
{
    // Two rule sets that differ in their script: Board.as has the scoreboard hook, while Plain.as
    // has only onInit and so leaves the drawing to the built-in list.
    write("Rules/gamemode.cfg", "teams = Red.cfg\nscripts = Board.as\n");
    write("Rules/plain.cfg", "teams = Red.cfg\nscripts = Plain.as\n");
    write("Rules/Red.cfg", "name = Red\nteamcolor = 255; 0; 0\n");
    write("Board.as", "void onRenderScoreboard(CRules@ this) { record(7); }");
    write("Plain.as", "void onInit(CRules@ this) {}");
    start();
    orvtest::SoftwareDevice software(32, 32);
    std::unique_ptr<CGraphics> graphics = software.startGraphics();
    ASSERT_NE(graphics, nullptr);
    graphics->gameState = 0;
    CWindowListOverlay* overlay = graphics->getWindowListOverlay();
    ASSERT_NE(overlay, nullptr);
    overlay->playerListShowing = true;
    CGameSettings game;
    game.worldReady = true;
    CWorldState world;
    CPlayerManager players;
    world.players = &players;
    installScoreboard();

    auto rules = std::make_unique<CRules>("Rules/gamemode.cfg");
    ASSERT_TRUE(rules->loaded);
    world.rules = rules.get();
    rules->Update();
    recorded().clear();
    // A marker: drawing the built-in list changes listTop, so as long as it reads 5 that list has
    // not run.
    players.listTop = 5;
    EXPECT_TRUE(graphicsServices().renderScoreboardHook());
    EXPECT_EQ(players.listTop, 5);
    // The direct call above ran the script too; without clearing, the draw below would leave two
    // sevens instead of one.
    recorded().clear();
    overlay->draw();
    EXPECT_EQ(recorded(), (std::vector<long long>{7})) << "the rules script draws its own scoreboard";
    EXPECT_EQ(players.listTop, 5) << "so the built-in list is not drawn";

    // Nothing, neither list, while the console is open or before the world
    // has started.
    console->open = true;
    overlay->draw();
    console->open = false;
    game.worldReady = false;
    overlay->draw();
    game.worldReady = true;
    // Still the single 7 from the first draw, so neither the open console nor the unready world
    // let the hook run.
    EXPECT_EQ(recorded(), (std::vector<long long>{7}));
    EXPECT_EQ(players.listTop, 5);

    // Rules whose scripts have no such hook: the player list, when shown.
    auto plain = std::make_unique<CRules>("Rules/plain.cfg");
    ASSERT_TRUE(plain->loaded);
    world.rules = plain.get();
    plain->Update();
    // With no hook in the scripts this flag alone decides: the first draw must leave listTop at 5,
    // the second must move it.
    plain->showscoreboard = false;
    overlay->draw();
    EXPECT_EQ(players.listTop, 5);
    plain->showscoreboard = true;
    overlay->draw();
    EXPECT_EQ(players.listTop, 100) << "the built-in list ran (its scroll follows the short list)";
    EXPECT_EQ(recorded(), (std::vector<long long>{7}));
    // The world holds plain pointers, and plain, rules and players are destroyed before it because
    // they were declared later, so it lets go of them here.
    world.rules = nullptr;
    world.players = nullptr;
}

// The frame's drawing pass runs the rules scripts' onRender in the game
// (not in the menus); outside a frame, with no drawing device, it does not.
TEST_F(FrontEndWiring, TheFramesPassRunsTheRulesOnRenderInTheGameOnly)
{
    write("Rules/gamemode.cfg", "teams = Red.cfg\nscripts = Draw.as\n");
    write("Rules/Red.cfg", "name = Red\nteamcolor = 255; 0; 0\n");
    write("Draw.as", "void onRender(CRules@ this) { record(3); }");
    start();
    orvtest::SoftwareDevice software(32, 32);
    std::unique_ptr<CGraphics> graphics = software.startGraphics();
    ASSERT_NE(graphics, nullptr);
    // The frames are drawn in full but not presented; the test needs only what the script records.
    graphics->presentFrames = false;
    CWorldState world;
    CPlayerManager players;
    world.players = &players;
    auto rules = std::make_unique<CRules>("Rules/gamemode.cfg");
    ASSERT_TRUE(rules->loaded);
    world.rules = rules.get();
    rules->Update();
    // Drops whatever the update recorded, so that what follows comes from drawing alone.
    recorded().clear();
    graphics->gameState = 1;
    graphics->DrawFrame();
    EXPECT_TRUE(recorded().empty()) << "the menus are shown";
    // State 0 is the game and 1 the menus; the same DrawFrame call now reaches the script exactly
    // once.
    graphics->gameState = 0;
    graphics->DrawFrame();
    EXPECT_EQ(recorded(), (std::vector<long long>{3}));
    // Called directly, outside DrawFrame, so the list must still hold just the one 3 from the
    // frame before.
    rules->Render();
    EXPECT_EQ(recorded(), (std::vector<long long>{3})) << "no frame is being drawn";
    world.rules = nullptr;
    world.players = nullptr;
}

} // namespace
