// The HUD's and the interaction buttons' script interface on the real
// server: a mod's rules script calls every declaration once and checks the
// answers of a dedicated server (null driver, no local player): the HUD
// exists and keeps what it is told, no texture loads, and no blob has a HUD,
// so every button is null and every click false. The server keeps ticking.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/ModProbe.h"
#include "support/OrvProcess.h"
#include "support/OutputLines.h"

using namespace orvtest;

namespace {

// Holds a rules script as text, runs it inside a real server and judges the run by the lines it
// prints. The script's onInit goes through the HUD calls, then the button calls, and prints a
// tally; its onTick prints the line that the test waits for at game time 30. The test installs the
// script as a mod, runs the server until that line and then compares the tally.
const std::string kProbe = probeChecks("hudcalls") + R"as(
CButton@ kept = null;

void onButton(CBlob@ attached, CBlob@ owner) { print("hudcalls: FAIL callback ran"); }

void hud()
{
    CHUD@ hud = getHUD();
    check("getHUD", hud !is null);
    if (hud is null)
        return;
    check("cursor shown", hud.hasCursor());
    hud.HideCursor();
    check("HideCursor", !hud.hasCursor());
    hud.ShowCursor();
    check("ShowCursor", hud.hasCursor());
    hud.SetCursorFrame(3);
    check("SetCursorFrame", hud.getCursorFrame() == 3);
    hud.SetCursorImage("GUI/cursor.png", Vec2f(16, 16));
    check("SetCursorImage sized", hud.getCursorFrame() == 0);
    hud.SetCursorFrame(-7);
    hud.SetCursorImage("GUI/cursor.png");
    check("SetCursorImage again reloads a failed name", hud.getCursorFrame() == 0);
    hud.SetCursorColor(SColor(255, 1, 2, 3));
    hud.SetCursorOffset(Vec2f(3.7f, -2.2f));
    hud.SetCursorFrame(2);
    hud.SetDefaultCursor();
    check("SetDefaultCursor", hud.getCursorFrame() == 0);
    check("hasMenus", !hud.hasMenus());
    check("hasButtons", !hud.hasButtons());
    hud.ClearMenus();
    hud.ClearMenus(true);
    check("getButtonWithCommandID", hud.getButtonWithCommandID(0) is null);
    hud.scrollOut = true;
    check("scrollOut", hud.scrollOut);
    hud.scrollOut = false;
    hud.menuState = 4;
    check("menuState", hud.menuState == 4);
    hud.menuState = 0;
    hud.disableButtonsForATick = true;
    check("disableButtonsForATick", hud.disableButtonsForATick);
    hud.disableButtonsForATick = false;
}

void buttons()
{
    CBlob@ crate = server_CreateBlob("crate", 0, Vec2f(100, 40));
    check("crate", crate !is null);
    if (crate is null)
        return;
    CBitStream params;
    params.write_u16(7);
    check("frame params", crate.CreateGenericButton(1, Vec2f(0, -4), crate, 0, "Open", params) is null);
    check("frame", crate.CreateGenericButton(1, Vec2f(0, -4), crate, 0, "Open") is null);
    check("icon params", crate.CreateGenericButton("$open$", Vec2f(0, -4), crate, 0, "Open", params) is null);
    check("icon", crate.CreateGenericButton("$open$", Vec2f(0, -4), crate, 0, "Open") is null);
    check("frame callback", crate.CreateGenericButton(1, Vec2f(0, -4), crate, onButton, "Open") is null);
    check("icon callback", crate.CreateGenericButton("$open$", Vec2f(0, -4), crate, onButton, "Open") is null);
    crate.ClearButtons();
    check("ClickInteractButton", !crate.ClickInteractButton());
    check("ClickClosestInteractButton", !crate.ClickClosestInteractButton(Vec2f(100, 40), 8.0f));
    // What a script may do with a handle it keeps (none here).
    if (kept !is null)
    {
        kept.offset = Vec2f(1, 2);
        kept.color = SColor(255, 255, 0, 0);
        kept.kill = kept.hovered || kept.deleteAfterClick;
        kept.radius = kept.enableRadius;
        kept.SetEnabled(!kept.getEnabled());
        CBlob@ owner = kept.getOwner();
    }
}

void onInit(CRules@ this)
{
    hud();
    buttons();
    print("hudcalls: checks " + checks + " failures " + failures);
}
void onTick(CRules@ this)
{
    if (getGameTime() == 30)
    {
        @kept = getHUD() is null ? null : getHUD().getButtonWithCommandID(1);
        print("hudcalls: still ticking");
    }
}
)as";

TEST(HudE2E, EveryHudAndButtonDeclarationAnswersAsOnADedicatedServer)
{
    TempDir dir;
    ASSERT_TRUE(prepareModProbeServer(dir, "HudCalls", kProbe));
    // The awaited line comes from onTick at game time 30, after onInit, so the tally is already in
    // the output by then.
    const ProbeRun orv = runServerUntilLine(dir, "hudcalls: still ticking");
    ASSERT_TRUE(orv.sawLine) << orv.output << orv.errorOutput;
    EXPECT_TRUE(orv.exitedCleanly) << orv.output << orv.errorOutput;
    const auto& lines = orv.lines;
    // Needed besides the tally: a button callback that ran would print FAIL without raising the
    // failures count.
    EXPECT_EQ(countLines(lines, "hudcalls: FAIL"), 0) << orv.output;
    // 23 is 14 checks in hud() and 9 in buttons(). Both return early on a null handle, so a
    // missing HUD would give 10 checks, not 23. Adding or removing a check in the script means
    // changing this number.
    EXPECT_GE(findLine(lines, "hudcalls: checks 23 failures 0"), 0) << orv.output;
}

} // namespace
