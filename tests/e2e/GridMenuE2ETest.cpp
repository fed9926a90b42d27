// The grid menus', grid buttons' and help text's script interface on the real
// server: a mod's rules script calls every declaration and checks the
// answers of a dedicated server (null driver, hosting a server): no grid
// menu opens or is found, no blob has a HUD to click, the grid metrics and
// the help text take their calls without effect. The server keeps ticking.
#include <gtest/gtest.h>

#include <string>

#include "support/ModProbe.h"
#include "support/OrvProcess.h"
#include "support/OutputLines.h"

using namespace orvtest;

namespace {

// The script uses check, checks and failures without declaring them, so they come from the text
// probeChecks puts in front. onInit makes 12 checks: 11 in menus() and 1 in helpText(). If no
// crate is created, menus() returns after its first 6, so the total drops as well. handles()
// returns at once, because keptButton is assigned only behind its own null test; its body still
// has to compile, which checks each signature it uses. The long help text doubles one letter 15
// times, giving 32768 characters. onTick adds a 13th check at game time 30.
const std::string kProbe = probeChecks("gridcalls") + R"as(
CGridMenu@ keptMenu = null;
CGridButton@ keptButton = null;

void menus()
{
    CBlob@ crate = server_CreateBlob("crate", 0, Vec2f(100, 40));
    check("crate", crate !is null);
    @keptMenu = CreateGridMenu(Vec2f(100, 100), crate, Vec2f(3, 2), "Things");
    check("CreateGridMenu", keptMenu is null);
    check("CreateGridMenu without owner", CreateGridMenu(Vec2f(0, 0), null, Vec2f(1, 1), "") is null);
    check("CreateGridMenu hostile slots", CreateGridMenu(Vec2f(1e30f, -1e30f), null, Vec2f(1e9f, -5), "x") is null);
    check("getGridMenuByName", getGridMenuByName("Things") is null);
    check("getGridMenuByName empty", getGridMenuByName("") is null);
    SetGridMenusSize(16.0f, 1.0f, 14);
    SetGridMenusSize(0.0f, -1.0f, -7);
    SetGridMenusSize(24.0f, 2.0f, 32);
    if (crate is null)
        return;
    CGridMenu@ clicked;
    CGridButton@ clickedButton;
    check("ClickGridMenu", !crate.ClickGridMenu(0));
    check("ClickGridMenu out", !crate.ClickGridMenu(0, clicked, clickedButton) && clicked is null && clickedButton is null);
    crate.ClearGridMenus();
    crate.ClearGridMenusExceptInventory();
    crate.CreateInventoryMenu(Vec2f(50, 50));
    CBlob@ character = server_CreateBlob("character", 0, Vec2f(120, 40));
    check("character", character !is null);
    if (character !is null)
    {
        check("has inventory", character.getInventory() !is null);
        character.CreateInventoryMenu(Vec2f(50, 50));
        if (character.getInventory() !is null)
            check("inventory menu", character.getInventory().getGridMenu() is null);
    }
}

void helpText()
{
    setHelpText("Press #KEY8# to use");
    setHelpText("Press #KEY8# to use");
    setHelpText("");
    setHelpText("#");
    string longText = "x";
    for (int i = 0; i < 15; ++i) longText += longText;
    setHelpText(longText);
    check("help text", true);
}

// What a script may do with the handles it keeps (none here: compiled only).
void handles()
{
    if (keptMenu is null || keptButton is null)
        return;
    CBitStream params;
    params.write_u16(7);
    keptMenu.deleteAfterClick = !keptMenu.deleteAfterClick;
    keptMenu.modal = keptMenu.kill;
    CBlob@ owner = keptMenu.getOwner();
    string name = keptMenu.getName();
    int count = keptMenu.getButtonsCount();
    @keptButton = keptMenu.getButtonOfIndex(0);
    keptMenu.AddButton(keptButton);
    keptMenu.AddButton("GUI/icons.png", 1, "Caption", 3);
    keptMenu.AddButton("GUI/icons.png", 1, "Caption", 3, params);
    keptMenu.AddButton("GUI/icons.png", 1, "Caption", 3, Vec2f(1, 1));
    keptMenu.AddButton("GUI/icons.png", 1, "Caption", 3, Vec2f(1, 1), params);
    keptMenu.AddButton("GUI/icons.png", 1, Vec2f(16, 16), "Caption", 3, Vec2f(1, 1), params);
    keptMenu.AddButton("$icon$", "Caption", 3);
    keptMenu.AddButton("$icon$", "Caption", 3, params);
    keptMenu.AddButton("$icon$", "Caption", 3, Vec2f(1, 1));
    keptMenu.AddButton("$icon$", "Caption", 3, Vec2f(1, 1), params);
    keptMenu.AddButton("$icon$", "Caption", Vec2f(1, 1));
    keptMenu.AddTextButton("Text", Vec2f(2, 1));
    keptMenu.AddTextButton("Text", 4, Vec2f(2, 1), params);
    keptMenu.AddItemButton(owner, 5, params);
    keptMenu.AddItemButton(owner, 5);
    keptMenu.AddEmptyButton();
    keptMenu.FillUpRow();
    keptMenu.RemoveButton(keptButton);
    keptMenu.DeleteButton(keptButton);
    Vec2f ul = keptMenu.getUpperLeftPosition();
    Vec2f lr = keptMenu.getLowerRightPosition();
    keptMenu.SetDefaultCommand(6, params);
    keptMenu.SetCaptionEnabled(false);
    keptMenu.AddKeyCommand(KEY_KEY_E, 7, params);
    keptButton.deleteAfterClick = keptButton.clickable;
    keptButton.hoverText = "hover";
    keptButton.selectOnClick = keptButton.selectOneOnClick;
    keptButton.captionColor = SColor(255, 1, 2, 3);
    keptButton.shortcut = "Q";
    keptButton.SetHoverText("hover " + keptButton.hoverText + keptButton.shortcut);
    keptButton.SetSelected(1);
    keptButton.SetNumber(keptButton.getNumber() + 1);
    keptButton.SetEnabled(!keptButton.isEnabled());
}

void onInit(CRules@ this)
{
    menus();
    helpText();
    handles();
    print("gridcalls: checks " + checks + " failures " + failures);
}
void onTick(CRules@ this)
{
    if (getGameTime() == 30)
    {
        @keptMenu = getGridMenuByName("Things");
        check("later lookup", keptMenu is null);
        print("gridcalls: still ticking after " + checks + " checks, " + failures + " failures");
    }
}
)as";

// The checks are made inside the script; this side only reads the printed lines. A declaration
// missing from the script interface stops the probe from compiling, so its lines never appear and
// the wait below fails.
TEST(GridMenuE2E, EveryGridMenuAndHelpTextDeclarationAnswersAsOnADedicatedServer)
{
    TempDir dir;
    // Asserted, since without the prepared mod the run would say nothing about the grid menus.
    ASSERT_TRUE(prepareModProbeServer(dir, "GridCalls", kProbe));
    // Waits for the line from onTick and not the one from onInit, so the server must have got
    // through all the calls and then kept running until game time 30.
    const ProbeRun orv = runServerUntilLine(dir, "gridcalls: still ticking");
    ASSERT_TRUE(orv.sawLine) << orv.output << orv.errorOutput;
    // Separate from sawLine: a server that printed the line but then broke while shutting down,
    // with the script's handles still declared, fails here.
    EXPECT_TRUE(orv.exitedCleanly) << orv.output << orv.errorOutput;
    const auto& lines = orv.lines;
    // Comes before the totals so that a failing check is reported as such, with the output that
    // names it.
    EXPECT_EQ(countLines(lines, "gridcalls: FAIL"), 0) << orv.output;
    // The exact total matters as much as the zero: a check skipped because the crate, the
    // character or its inventory is missing lowers the 12 without adding to the printed failures
    // of the skipped ones. Adding or removing a check in onInit's functions means changing this
    // number and the 13 below.
    EXPECT_GE(findLine(lines, "gridcalls: checks 12 failures 0"), 0) << orv.output;
    // The 13th check repeats the lookup of "Things" at a later tick, so a menu that was only
    // queued by CreateGridMenu and opened afterwards would be noticed.
    EXPECT_GE(findLine(lines, "gridcalls: still ticking after 13 checks, 0 failures"), 0) << orv.output;
    // Nothing a dedicated server draws is queued by these calls.
    EXPECT_EQ(countLines(lines, "render2d: unexpected render on dedicated"), 0) << orv.output;
}

} // namespace
