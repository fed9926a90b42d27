// The Menu namespace on the real server: a mod's rules script calls every
// declaration; a dedicated server has no main menu, so getMainMenu answers
// null, calls on a null menu are ignored, addContextMenu answers null, and
// the server keeps ticking.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/ModProbe.h"
#include "support/OrvProcess.h"
#include "support/OutputLines.h"

using namespace orvtest;

namespace {

const std::string kProbe = probeChecks("menucalls") + R"as(
CContextMenu@ kept;

void menus()
{
    CContextMenu@ main = Menu::getMainMenu();
    check("getMainMenu", main is null);
    Menu::addContextItem(main, "Say", "MenuCalls.as", "void said()");
    CBitStream params;
    params.write_u16(513);
    Menu::addContextItemWithParams(main, "With", "MenuCalls.as", "withParams", params);
    Menu::addContextItemWithParams(main, "Null", "MenuCalls.as", "withParams", null);
    Menu::addSeparator(main);
    Menu::addInfoBox(main, "Info", "a longer text for the box");
    @kept = Menu::addContextMenu(main, "More");
    check("addContextMenu", kept is null);
    Menu::addContextItem(kept, "Inner", "MenuCalls.as", "void said()");
    Menu::CloseAllMenus();
    check("after CloseAllMenus", Menu::getMainMenu() is null);
    check("params kept", params.getBitsUsed() == 16);
}

void said() { print("menucalls: said"); }
void withParams(CBitStream@ params) { print("menucalls: params"); }

void onInit(CRules@ this)
{
    menus();
    print("menucalls: checks " + checks + " failures " + failures);
}
void onTick(CRules@ this)
{
    if (getGameTime() == 30)
    {
        Menu::CloseAllMenus();
        Menu::addSeparator(Menu::getMainMenu());
        print("menucalls: still ticking");
    }
}
)as";

TEST(ContextMenuScriptE2E, EveryMenuDeclarationAnswersAsOnADedicatedServer)
{
    TempDir dir;
    ASSERT_TRUE(prepareModProbeServer(dir, "MenuCalls", kProbe));
    const ProbeRun orv = runServerUntilLine(dir, "menucalls: still ticking");
    ASSERT_TRUE(orv.sawLine) << orv.output << orv.errorOutput;
    EXPECT_TRUE(orv.exitedCleanly) << orv.output << orv.errorOutput;
    const auto& lines = orv.lines;
    EXPECT_EQ(countLines(lines, "menucalls: FAIL"), 0) << orv.output;
    EXPECT_GE(findLine(lines, "menucalls: checks 4 failures 0"), 0) << orv.output;
    // Nothing was activated: no item exists on a server.
    EXPECT_EQ(countLines(lines, "menucalls: said"), 0) << orv.output;
    EXPECT_EQ(countLines(lines, "Script functor failed"), 0) << orv.output;
    EXPECT_EQ(countLines(lines, "Script stream functor failed"), 0) << orv.output;
}

} // namespace
