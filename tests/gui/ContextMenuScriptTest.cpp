// The Menu namespace on the script host: a script fills the current context
// menu, its items call script functions with and without parameter
// streams, and handles a script keeps answer null after the menu closed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/BitStream.h"
#include "gui/ContextMenu.h"
#include "gui/ContextMenuHost.h"
#include "gui/ContextMenuScript.h"
#include "script/ScriptTestHost.h"

namespace {

// The script's check() records an id only when a condition fails, so a run in which everything
// holds records just its closing 999 or 998. build() adds ten entries to the main menu, and the
// tests address them by position: Say 0, With 1, Null 2, Empty 3, Nothing 4, Missing 5, Absent 6,
// More 7, the separator 8 and the info box 9. Inserting an entry shifts those indices. The stream
// params holds 8 + 4 = 12 bits.
const char* const kMenuScript = R"as(
void check(bool ok, int id) { if (!ok) record(id); }
CContextMenu@ kept;
void build()
{
    CContextMenu@ main = Menu::getMainMenu();
    check(main !is null, 1);
    Menu::addContextItem(main, "Say", "menu.as", "void said()");
    CBitStream params;
    params.write_u8(0xAB);
    for (int i = 0; i < 4; ++i)
        params.write_bool(true);
    Menu::addContextItemWithParams(main, "With", "menu.as", "withParams", params);
    Menu::addContextItemWithParams(main, "Null", "menu.as", "withParams", null);
    CBitStream empty;
    Menu::addContextItemWithParams(main, "Empty", "menu.as", "withParams", empty);
    Menu::addContextItem(main, "Nothing", "menu.as", "");
    Menu::addContextItem(main, "Missing", "menu.as", "void missing()");
    Menu::addContextItemWithParams(main, "Absent", "menu.as", "absent", params);
    @kept = Menu::addContextMenu(main, "More");
    check(kept !is null, 2);
    Menu::addContextItem(kept, "Inner", "menu.as", "void said()");
    Menu::addSeparator(main);
    Menu::addInfoBox(main, "Info", "some text");
    record(999);
}
void said() { record(10); }
void withParams(CBitStream@ params)
{
    record(100 + params.getBitsUsed());
    if (params.getBitsUsed() >= 8)
        record(params.read_u8());
}
void afterClose()
{
    Menu::CloseAllMenus();
    check(Menu::getMainMenu() is null, 3);
    Menu::addContextItem(kept, "x", "menu.as", "void said()");
    Menu::addContextItemWithParams(kept, "x", "menu.as", "withParams", null);
    Menu::addSeparator(kept);
    Menu::addInfoBox(kept, "a", "b");
    check(Menu::addContextMenu(kept, "y") is null, 4);
    Menu::addSeparator(null);
    check(Menu::addContextMenu(null, "y") is null, 5);
    Menu::CloseAllMenus();
    record(998);
}
)as";

class ContextMenuScript : public scripttest::ScriptHostTest
{
protected:
    void TearDown() override
    {
        // The menu goes before the base fixture is torn down, because its items hold functors that
        // call into the script host.
        closeContextMenu();
        ScriptHostTest::TearDown();
    }
    // Clears the record first, so the result holds what this one call recorded. The checks are
    // EXPECT rather than ASSERT because a fatal assertion cannot be used in a function that
    // returns a value.
    std::vector<long long> call(const char* declaration)
    {
        scripttest::recorded().clear();
        CScriptFile* file = manager().FindOrCreateScript("menu.as");
        EXPECT_NE(file, nullptr);
        EXPECT_FALSE(file->broken) << console->joined();
        file->CallByDecl(declaration);
        return scripttest::recorded();
    }
    // Runs an item's functor directly, without mouse or Update. Clearing the console lines as well
    // ties each later console check to this activation alone.
    std::vector<long long> activate(CContextMenuItem* item)
    {
        scripttest::recorded().clear();
        console->lines.clear();
        EXPECT_NE(item->action, nullptr);
        lastResult = item->action ? item->action->call() : -1;
        return scripttest::recorded();
    }
    // What the last activated functor returned, or -1 for an item without an action. The tests see
    // 0 after a call that ran, 1 after one that failed and 2 for an empty declaration.
    s32 lastResult = -1;
};

TEST_F(ContextMenuScript, ScriptsFillTheMenuAndItsItemsCallBack)
{
    write("Scripts/menu.as", kMenuScript);
    start();
    s32 position[2] = {35, 100};
    bool button = false;
    // Once shown, this is the menu that Menu::getMainMenu() hands to the script, and TearDown
    // closes it.
    showContextMenu(new CContextMenu(nullptr, position, 0, &button, &button, -1, false, true, 1, true));
    CContextMenu* root = currentContextMenu();
    ASSERT_EQ(call("void build()"), std::vector<long long>{999}) << console->joined();
    ASSERT_EQ(root->items.size(), 10u);
    const auto labels = [&](u32 i) { return std::string(core::stringc(root->items[i]->label).c_str()); };
    EXPECT_EQ(labels(0), "Say");
    EXPECT_EQ(root->items[7]->kind, kItemPlain);
    ASSERT_NE(root->items[7]->submenu, nullptr);
    EXPECT_FALSE(root->items[7]->submenu->open);
    EXPECT_EQ(root->items[7]->submenu->items.size(), 1u);
    EXPECT_EQ(root->items[8]->kind, kItemSeparator);
    EXPECT_EQ(root->items[9]->kind, kItemInfoBox);
    // Filling the submenu "More" has not moved the active menu away from the root.
    EXPECT_EQ(CContextMenu::s_activeMenu, root);

    EXPECT_EQ(activate(root->items[0]), std::vector<long long>{10});
    EXPECT_EQ(lastResult, 0);
    // The 12 bits, from their start, on every activation.
    for (int i = 0; i < 2; ++i) {
        // 112 is 100 + 12 bits, and 0xAB is the first byte. The second pass would record something
        // else if reading had moved the position of the stored stream.
        EXPECT_EQ(activate(root->items[1]), (std::vector<long long>{112, 0xAB})) << console->joined();
        EXPECT_EQ(lastResult, 0);
    }
    EXPECT_EQ(activate(root->items[2]), std::vector<long long>{});
    EXPECT_EQ(lastResult, 1);
    EXPECT_TRUE(console->has("Script stream functor failed to extract bitstream for menu.as")) << console->joined();
    // An empty stream is not the same as a null one: the function is called and sees 0 bits,
    // giving 100 + 0.
    EXPECT_EQ(activate(root->items[3]), std::vector<long long>{100});
    EXPECT_EQ(lastResult, 0);
    // An empty declaration is reported by its result alone, with nothing on the console, while a
    // named but missing function gives 1 and a message.
    EXPECT_EQ(activate(root->items[4]), std::vector<long long>{});
    EXPECT_EQ(lastResult, 2);
    EXPECT_TRUE(console->lines.empty()) << console->joined();
    EXPECT_EQ(activate(root->items[5]), std::vector<long long>{});
    EXPECT_EQ(lastResult, 1);
    EXPECT_TRUE(console->has("Script functor failed! void missing() in menu.as")) << console->joined();
    EXPECT_EQ(activate(root->items[6]), std::vector<long long>{});
    EXPECT_EQ(lastResult, 1);
    // The script passed the bare name "absent"; the functor builds the full declaration with the
    // stream parameter around it.
    EXPECT_TRUE(console->has("Script stream functor failed to find or execute void absent(CBitStream@ params) in menu.as"))
        << console->joined();

    // After the menu closed, the kept handle answers null: every call is ignored.
    EXPECT_EQ(call("void afterClose()"), std::vector<long long>{998}) << console->joined();
    EXPECT_EQ(currentContextMenu(), nullptr);
    EXPECT_EQ(CContextMenu::s_activeMenu, nullptr);
}

TEST_F(ContextMenuScript, WithoutAMenuEveryCallIsIgnored)
{
    write("Scripts/menu.as", kMenuScript);
    start();
    // No main menu (a dedicated server): build() finds null and adds nothing.
    EXPECT_EQ(call("void build()"), (std::vector<long long>{1, 2, 999})) << console->joined();
    // Here kept is itself null, whereas in the test above it is a live handle whose menu has gone.
    // Both have to be ignored.
    EXPECT_EQ(call("void afterClose()"), std::vector<long long>{998}) << console->joined();
}

TEST_F(ContextMenuScript, StreamFunctorsCopyTheirParameters)
{
    CBitStream source;
    source.write_u8(7);
    CScriptStreamFunctor functor("menu.as", "f", &source);
    // 8 bits were written but 40 are stored, so the stored form takes 32 bits more than the data.
    // A null source stores 0 bits.
    EXPECT_EQ(functor.params.getBitsUsed(), 40u);
    source.write_u8(9); // later writes do not reach the stored copy
    EXPECT_EQ(functor.params.getBitsUsed(), 40u);
    CScriptStreamFunctor none("menu.as", "f", nullptr);
    EXPECT_EQ(none.params.getBitsUsed(), 0u);
    CScriptStreamFunctor unnamed("", "f", &source);
    // Without a file name the call returns 0, the same as a successful one, unlike the 2 for an
    // empty declaration.
    EXPECT_EQ(unnamed.call(), 0);
}

} // namespace
