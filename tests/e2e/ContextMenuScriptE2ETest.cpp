// The Menu namespace on the real server: a mod's rules script calls every
// declaration; a dedicated server has no main menu, so getMainMenu answers
// null, calls on a null menu are ignored, addContextMenu answers null, and
// the server keeps ticking.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/FreePort.h"
#include "support/OrvProcess.h"
#include "support/OutputLines.h"

using namespace orvtest;

namespace {

const char* const kProbe = R"as(
int checks = 0;
int failures = 0;
void check(const string &in what, bool ok)
{
    checks++;
    if (!ok) { failures++; print("menucalls: FAIL " + what); }
}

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
    prepareServerDir(dir.path());
    ASSERT_TRUE(addBaseRulesScript(dir.path(), "MenuCalls.as", "// replaced by the mod's\n"));
    std::filesystem::remove(dir.file("Base/Rules/Base/MenuCalls.as"));
    std::filesystem::create_directories(dir.file("Mods/MenuCalls/Rules"));
    writeFile(dir.file("Mods/MenuCalls/Rules/MenuCalls.as"), kProbe);
    writeFile(dir.file("mods.cfg"), "MenuCalls = orv:MenuCalls\n");

    OrvProcess orv(dir.path(), withOwnPort());
    const bool ticking = orv.waitForLine("menucalls: still ticking");
    orv.interrupt();
    const auto status = orv.waitForExit();
    ASSERT_TRUE(ticking) << orv.output() << orv.errorOutput();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->exitedWith(0)) << orv.output() << orv.errorOutput();

    const auto lines = orv.outputLines();
    EXPECT_EQ(countLines(lines, "menucalls: FAIL"), 0) << orv.output();
    EXPECT_GE(findLine(lines, "menucalls: checks 4 failures 0"), 0) << orv.output();
    // Nothing was activated: no item exists on a server.
    EXPECT_EQ(countLines(lines, "menucalls: said"), 0) << orv.output();
    EXPECT_EQ(countLines(lines, "Script functor failed"), 0) << orv.output();
    EXPECT_EQ(countLines(lines, "Script stream functor failed"), 0) << orv.output();
}

} // namespace
