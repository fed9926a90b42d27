// Context menus without a device (as on a dedicated server): building the
// tree, its ownership and the shared state, the layout rules that do not
// need a font, info-text wrapping, and the mouse and key handling.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "console/AppConsole.h"
#include "gui/ContextMenu.h"
#include "gui/ContextMenuHost.h"

namespace {

// Lives outside the functor it counts for, so that the numbers can still be read after the menu
// has deleted the functor.
struct Counter
{
    int calls = 0;
    int destroyed = 0;
};

// An action that reports its calls and its own destruction, which lets the tests check that a menu
// deletes an action it was given exactly once.
class CountingFunctor : public CMenuFunctor
{
public:
    // The counter is held by reference and must outlive the functor. The optional second argument
    // is extra work done inside call(), such as closing the menu that is running it.
    explicit CountingFunctor(Counter& c, std::function<void()> also = {}) : counter(c), also(std::move(also)) {}
    ~CountingFunctor() override { ++counter.destroyed; }
    s32 call() override
    {
        ++counter.calls;
        if (also)
            also();
        return 0;
    }
    Counter& counter;
    std::function<void()> also;
};

class ContextMenuTest : public ::testing::Test
{
protected:
    // The active menu is placed at the open position.
    void SetUp() override { CContextMenu::s_openPos = core::vector2di(35, 100); }
    // Closes the menu a test has shown. A root that was never passed to showContextMenu is not
    // reached by this, so such a test deletes it itself; otherwise its items would stay in the
    // shared pointers checked here. The two positions are static as well and are reset for the
    // next test.
    void TearDown() override
    {
        closeContextMenu();
        EXPECT_EQ(CContextMenu::s_activeMenu, nullptr);
        EXPECT_EQ(CContextMenu::s_selectedItem, nullptr);
        CContextMenu::s_mouse = core::vector2di(0, 0);
        CContextMenu::s_openPos = core::vector2di(0, 0);
    }
    // A root as the in-game menu makes it, without controls.
    CContextMenu* makeRoot(s32 x = 35, s32 y = 100, bool hoverActivates = false)
    {
        // The constructor writes the moved y back through this array, so it has to be writable.
        // Both button pointers lead to the fixture's own flag, and a test presses or releases the
        // mouse by setting it.
        s32 position[2] = {x, y};
        return new CContextMenu(nullptr, position, 0, &button, &button, -1, hoverActivates, true, 1, true);
    }
    // n updates of the root with the mouse at (x, y).
    void updates(CContextMenu* root, int n, s32 x, s32 y)
    {
        for (int i = 0; i < n; ++i) {
            CContextMenu::s_mouse = core::vector2di(x, y);
            root->Update();
        }
    }
    // A point inside the item (near its bottom: the slack below an item
    // reaches into the next one).
    static core::vector2di inside(const CContextMenuItem* item)
    {
        // For an item at (35, 100) to (63, 116) this gives (36, 115).
        return {item->rect.UpperLeftCorner.X + 1, item->rect.LowerRightCorner.Y - 1};
    }
    void updatesOver(CContextMenu* root, int n, const CContextMenuItem* item)
    {
        // The rectangle is read again before every update, so the pointer follows the item if the
        // layout moves it.
        for (int i = 0; i < n; ++i)
            updates(root, 1, inside(item).X, inside(item).Y);
    }
    // Hovers until the item has faded in, then presses over it.
    void click(CContextMenu* root, const CContextMenuItem* item)
    {
        button = false;
        // Fading takes two updates at 0.5 each, and the updates with the button up also arm the
        // click. Without them the press below would not count as a new one.
        updatesOver(root, 3, item);
        button = true;
        // The button is still down when this returns. A following click() releases it first, so
        // two calls in a row are two separate presses.
        updatesOver(root, 1, item);
    }
    bool button = false;
    // The counters of the actions: a menu the test leaves open is closed by
    // TearDown, and its actions count their end there, so the counters
    // outlive it (a test's own local would be gone by then).
    std::deque<Counter> counters;
};

TEST_F(ContextMenuTest, ARootMovesDownOnePixelAndWritesItBack)
{
    s32 position[2] = {35, 100};
    CContextMenu menu(nullptr, position, 0, &button, &button, -1, false, true, 1, true);
    // The menu was asked for at y 100 and stands at 101; the caller's array must show the same
    // value.
    EXPECT_EQ(menu.y, 101);
    EXPECT_EQ(position[1], 101);
    EXPECT_TRUE(menu.open);
    EXPECT_EQ(menu.inset, 14);
    EXPECT_EQ(menu.itemSpacing, 16);
    EXPECT_EQ(menu.itemFont, nullptr); // no fonts without a device
}

TEST_F(ContextMenuTest, SubmenusStartClosedBelowTheirItem)
{
    CContextMenu* root = makeRoot();
    for (int i = 0; i < 3; ++i)
        CContextMenu::AddItem(root, L"item", nullptr, 0);
    CContextMenuItem* third = root->items[2];
    // Set by hand because no font is there to measure the text, and before CreateSubmenu, which
    // works out the submenu's position.
    third->textHeight = 20;
    CContextMenu* sub = CContextMenu::CreateSubmenu(root, third);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->x, 0);
    EXPECT_EQ(sub->y, 73);
    EXPECT_FALSE(sub->open);
    EXPECT_EQ(sub->parent, root);
    EXPECT_EQ(sub->parentItem, third);
    EXPECT_EQ(third->submenu, sub);
    EXPECT_EQ(CContextMenu::CreateSubmenu(root, nullptr), nullptr);
    EXPECT_EQ(CContextMenu::CreateSubmenu(nullptr, third), nullptr);
    // This root was never shown, so the test still owns it.
    delete root;
}

TEST_F(ContextMenuTest, DestroyingARootDestroysEveryActionOnceAndForgetsTheSharedState)
{
    // The tree is three menus deep, root, sub and subsub, with one counted action in each.
    // Deleting the root has to reach all of them.
    Counter& counter = counters.emplace_back();
    CContextMenu* root = makeRoot();
    CContextMenuItem* plain = CContextMenu::AddItem(root, L"more", nullptr, 0);
    CContextMenu* sub = CContextMenu::CreateSubmenu(root, plain);
    CContextMenuItem* deeper = CContextMenu::AddItem(sub, L"deeper", nullptr, 0);
    CContextMenu* subsub = CContextMenu::CreateSubmenu(sub, deeper);
    CContextMenu::AddItem(root, L"a", new CountingFunctor(counter), 0);
    CContextMenu::AddItem(sub, L"b", new CountingFunctor(counter), 0);
    CContextMenuItem* last = CContextMenu::AddItem(subsub, L"c", new CountingFunctor(counter), 0);
    ContextMenuHandle* kept = subsub->scriptHandle();
    // The extra reference keeps the handle alive past the menu, as a script variable would.
    kept->AddRef();
    // The shared pointers are aimed at nested items and at the deepest menu on purpose: clearing
    // just those that refer to the root would leave them dangling. s_selectedItem needs no such
    // line, since adding the first root item has set it.
    CContextMenu::s_lastActivated = last;
    CContextMenu::s_captureItem = last;
    CContextMenu::s_lastHovered = deeper;
    CContextMenu::s_activeMenu = subsub;
    delete root;
    EXPECT_EQ(counter.destroyed, 3);
    EXPECT_EQ(CContextMenu::s_activeMenu, nullptr);
    EXPECT_EQ(CContextMenu::s_selectedItem, nullptr);
    EXPECT_EQ(CContextMenu::s_lastActivated, nullptr);
    EXPECT_EQ(CContextMenu::s_captureItem, nullptr);
    EXPECT_EQ(CContextMenu::s_lastHovered, nullptr);
    EXPECT_EQ(kept->menu, nullptr); // the handle outlives the menu and answers null
    kept->Release();
}

TEST_F(ContextMenuTest, ASecondSubmenuOnOneItemReplacesTheFirst)
{
    Counter& counter = counters.emplace_back();
    CContextMenu* root = makeRoot();
    CContextMenuItem* item = CContextMenu::AddItem(root, L"x", nullptr, 0);
    CContextMenu* first = CContextMenu::CreateSubmenu(root, item);
    CContextMenu::AddItem(first, L"a", new CountingFunctor(counter), 0);
    ContextMenuHandle* handle = first->scriptHandle();
    handle->AddRef();
    // Creating the second submenu deletes the first, so the pointer first must not be used from
    // here on. Its end is observed through the counter and the handle.
    CContextMenu* second = CContextMenu::CreateSubmenu(root, item);
    EXPECT_EQ(item->submenu, second);
    EXPECT_EQ(counter.destroyed, 1);
    EXPECT_EQ(handle->menu, nullptr);
    handle->Release();
    delete root;
}

TEST_F(ContextMenuTest, BackItemsGoIntoEverySubmenuOncePerCall)
{
    CContextMenu* root = makeRoot();
    CContextMenu* sub = CContextMenu::CreateSubmenu(root, CContextMenu::AddItem(root, L"a", nullptr, 0));
    CContextMenu* subsub = CContextMenu::CreateSubmenu(sub, CContextMenu::AddItem(sub, L"b", nullptr, 0));
    CContextMenu::AddItem(subsub, L"c", nullptr, 0);
    // Walks down from the given menu and appends a Back item to each submenu, but not to the root,
    // which has nothing to go back to.
    CContextMenu::AddBackItems(root);
    EXPECT_EQ(root->items.size(), 1u);
    ASSERT_EQ(sub->items.size(), 2u);
    EXPECT_EQ(sub->items[1]->kind, kItemBack);
    EXPECT_EQ(sub->items[1]->label, core::stringw(L"Back"));
    EXPECT_EQ(sub->items[1]->baseLabel, core::stringw(L"Back"));
    ASSERT_EQ(subsub->items.size(), 2u);
    // A repeated call does not look for existing Back items: sub goes from 2 items to 3. A menu
    // builder should therefore call it once, after the tree is complete.
    CContextMenu::AddBackItems(root);
    EXPECT_EQ(root->items.size(), 1u);
    EXPECT_EQ(sub->items.size(), 3u);
    EXPECT_EQ(subsub->items.size(), 3u);
    delete root;
}

TEST_F(ContextMenuTest, OnlyRootItemsMoveTheActiveMenu)
{
    CContextMenu* root = makeRoot();
    CContextMenuItem* first = CContextMenu::AddItem(root, L"first", nullptr, 0);
    EXPECT_EQ(CContextMenu::s_activeMenu, root);
    EXPECT_EQ(CContextMenu::s_selectedItem, first);
    EXPECT_EQ(first->kind, kItemPlain);
    EXPECT_EQ(first->textColour.color, 0xff5b7aedu);
    CContextMenu* sub = CContextMenu::CreateSubmenu(root, first);
    CContextMenu::AddItem(sub, L"inside", nullptr, 0);
    // Adding to a submenu leaves both the active menu and the selection with the root.
    EXPECT_EQ(CContextMenu::s_activeMenu, root);
    EXPECT_EQ(CContextMenu::s_selectedItem, first);
    CContextMenu::AddItem(root, L"second", nullptr, 0);
    EXPECT_EQ(CContextMenu::s_selectedItem, first);
    // Null menus are ignored; a full menu takes no more (and drops the action).
    Counter& counter = counters.emplace_back();
    // Ownership of the action passes to AddItem even when it fails. Here the functor is deleted at
    // once, and again for the full menu below, which makes the 2 destroyed.
    EXPECT_EQ(CContextMenu::AddItem(nullptr, L"x", new CountingFunctor(counter), 0), nullptr);
    EXPECT_EQ(CContextMenu::AddSeparator(nullptr), nullptr);
    EXPECT_EQ(CContextMenu::AddItemOfKind(nullptr, L"x", kItemInfoBox, L"text"), nullptr);
    // Separators count towards the limit like other items, so they can fill the menu.
    while (root->items.size() < CContextMenu::kMaxItems)
        CContextMenu::AddSeparator(root);
    EXPECT_EQ(CContextMenu::AddItem(root, L"x", new CountingFunctor(counter), 0), nullptr);
    EXPECT_EQ(counter.destroyed, 2);
    delete root;
}

TEST_F(ContextMenuTest, NestingStopsAtTheDepthLimit)
{
    CContextMenu* root = makeRoot();
    CContextMenu* menu = root;
    int depth = 0;
    // Each pass adds an item and hangs a submenu on it, one level deeper. The loop ends when
    // CreateSubmenu answers null at the limit; the assertion inside stops it if that never
    // happens.
    while (CContextMenu* sub = CContextMenu::CreateSubmenu(menu, CContextMenu::AddItem(menu, L"x", nullptr, 0))) {
        menu = sub;
        ++depth;
        ASSERT_LE(depth, CContextMenu::kMaxDepth);
    }
    // The root itself is not counted: kMaxDepth submenus fit below it.
    EXPECT_EQ(depth, CContextMenu::kMaxDepth);
    delete root;
}

TEST_F(ContextMenuTest, EntryLabelsCarryTheirValue)
{
    CContextMenu* root = makeRoot();
    core::stringw map;
    CContextMenuItem* entry = CContextMenu::AddTextEntry(root, L"Map Filename", &map, nullptr, false);
    // The label is the caption, a colon with a space, and the value, which is still empty here.
    // The caption is kept apart in baseLabel, so the label can be put together again when the
    // value changes.
    EXPECT_EQ(entry->label, core::stringw(L"Map Filename: "));
    EXPECT_EQ(entry->baseLabel, core::stringw(L"Map Filename"));
    CContextMenuItem* separator = CContextMenu::AddSeparator(root);
    EXPECT_EQ(separator->kind, kItemSeparator);
    EXPECT_EQ(separator->baseLabel.size(), 0u);
    // Without a font the info text is not wrapped.
    CContextMenuItem* info = CContextMenu::AddItemOfKind(root, L"Info", kItemInfoBox, L"some longer text");
    EXPECT_EQ(info->kind, kItemInfoBox);
    // Nothing is wrapped or measured without a font, so lines, width and height all stay empty or
    // zero.
    EXPECT_EQ(info->infoLines.size(), 0u);
    EXPECT_EQ(info->textWidth, 0);
    EXPECT_EQ(info->textHeight, 0);
    delete root;
}

TEST_F(ContextMenuTest, InfoTextWrapsAtTheLimit)
{
    // WrapText takes the measuring as a function, so a fixed 4 pixels per character replaces the
    // font.
    const auto fourEach = [](const core::stringw& t) { return s32(t.size()) * 4; };
    struct Case
    {
        const wchar_t* text;
        s32 limit;
        std::vector<std::wstring> lines;
    };
    // At limit 48, a text of 13 characters (52 pixels) stays on one line, while one of 14 (56
    // pixels) breaks before its last word. A first word that is too wide gives an empty line and
    // is then kept whole, together with what follows. A line break leaves a space at the end of
    // its line, and a carriage return with a line feed counts once.
    const Case cases[] = {
        {L"abc def ghijk", 48, {L"abc def ghijk"}},
        {L"abc def ghijkl", 48, {L"abc def", L"ghijkl"}},
        {L"abcdefghijklmnop q", 20, {L"", L"abcdefghijklmnop q"}},
        {L"a\r\nb", 48, {L"a ", L"b"}},
        {L"a\rb", 48, {L"a ", L"b"}},
        {L"a\nb", 48, {L"a ", L"b"}},
    };
    for (const Case& c : cases) {
        core::array<core::stringw> lines;
        CContextMenu::WrapText(core::stringw(c.text), c.limit, fourEach, lines);
        std::vector<std::wstring> got;
        for (u32 i = 0; i < lines.size(); ++i)
            got.emplace_back(lines[i].c_str());
        EXPECT_EQ(got, c.lines) << "text " << core::stringc(c.text).c_str();
    }
    // A long text of line pairs: one line per pair, the last one empty.
    std::wstring many;
    for (int i = 0; i < 20000; ++i)
        many += L"ab\r\n";
    core::array<core::stringw> lines;
    CContextMenu::WrapText(core::stringw(many.c_str()), 48, fourEach, lines);
    ASSERT_EQ(lines.size(), 20001u);
    EXPECT_EQ(lines[19999], core::stringw(L"ab "));
    EXPECT_EQ(lines[20000].size(), 0u);
}

TEST_F(ContextMenuTest, ItemsFadeInAndActivateOnAClickOverThem)
{
    Counter& counter = counters.emplace_back();
    CContextMenu* root = makeRoot();
    CContextMenu::AddItem(root, L"go", new CountingFunctor(counter), 0);
    CContextMenuItem* item = root->items[0];
    // A press that began away from the items disarms the click.
    button = true;
    updates(root, 1, -100, -100);
    // One update adds half of the fade, so an item is fully visible after two.
    EXPECT_FLOAT_EQ(item->fade, 0.5f);
    // Without fonts items are 28 x 16 at the open position.
    const core::rect<s32> r = item->rect;
    // The item starts at y 100, the open position, and not at 101, where the constructor has moved
    // the root.
    EXPECT_EQ(r, core::rect<s32>(35, 100, 63, 116));
    // The pointer is at y 126, below the rectangle's bottom edge at 116. The button has been down
    // since before it came over the item, so no click may follow.
    updates(root, 2, r.UpperLeftCorner.X + 1, r.LowerRightCorner.Y + 10); // 10 below still hovers
    EXPECT_TRUE(item->hovered);
    EXPECT_FLOAT_EQ(item->fade, 1.0f);
    EXPECT_EQ(counter.calls, 0);
    // Releasing over the item arms the click; the next press is then a new one.
    button = false;
    updates(root, 1, r.UpperLeftCorner.X + 1, r.UpperLeftCorner.Y + 1);
    EXPECT_EQ(counter.calls, 0);
    button = true;
    // Called directly for its result, which is false when an item was activated. The mouse still
    // stands where the previous update put it.
    EXPECT_FALSE(root->Update());
    EXPECT_EQ(counter.calls, 1);
    EXPECT_EQ(CContextMenu::s_lastActivated, item);
    // Held down: no second activation.
    updates(root, 3, r.UpperLeftCorner.X + 1, r.UpperLeftCorner.Y + 1);
    EXPECT_EQ(counter.calls, 1);
    // Hands the root to the host at the end, so that TearDown closes and deletes it.
    showContextMenu(root);
}

TEST_F(ContextMenuTest, HoveringOpensTheSubmenuOnTheSixthUpdateAndBackReturns)
{
    CContextMenu* root = makeRoot(35, 100, /*hoverActivates=*/false);
    root->exclusiveHover = false;
    CContextMenuItem* item = CContextMenu::AddItem(root, L"more", nullptr, 0);
    CContextMenu* sub = CContextMenu::CreateSubmenu(root, item);
    CContextMenu::AddItem(sub, L"inside", nullptr, 0);
    // Added after "inside", which makes Back item 1 of the submenu.
    CContextMenu::AddBackItems(root);
    showContextMenu(root);
    // The items get their rectangles in an update. This first one, with the pointer away, lays
    // them out so that updatesOver has a place to aim at.
    updates(root, 1, -100, -100);
    for (int i = 1; i <= 6; ++i) {
        updatesOver(root, 1, item);
        // Checked after every update, so opening too early fails as well as opening too late.
        EXPECT_EQ(sub->open, i == 6) << "update " << i;
    }
    // A click makes the submenu the active menu; its Back item returns.
    button = true;
    updatesOver(root, 1, item);
    EXPECT_EQ(CContextMenu::s_activeMenu, sub);
    button = false;
    CContextMenuItem* back = sub->items[1];
    ASSERT_EQ(back->kind, kItemBack);
    // The submenu is now the active menu. It is updated with the pointer away first, so that its
    // Back item has been laid out before click() aims at it.
    updates(root, 3, -100, -100);
    click(root, back);
    EXPECT_EQ(CContextMenu::s_activeMenu, root);
    // Going back selects the item the submenu hangs on, not the first item of the root.
    EXPECT_EQ(CContextMenu::s_selectedItem, item);
}

TEST_F(ContextMenuTest, CheckboxesAndRadiosStoreTheirValues)
{
    CContextMenu* root = makeRoot();
    // 5 is neither 0 nor 1 on purpose. It counts as checked, so the first click stores 0; the
    // second stores 1 and does not bring the 5 back.
    s32 flag = 5, choice = 0;
    CContextMenuItem* box = CContextMenu::AddItemOfKind(root, L"box", kItemCheckbox, nullptr);
    box->boundInt = &flag;
    CContextMenuItem* radio = CContextMenu::AddItemOfKind(root, L"radio", kItemRadio, nullptr);
    radio->boundInt = &choice;
    showContextMenu(root);
    updates(root, 1, -100, -100);
    click(root, box);
    EXPECT_EQ(flag, 0);
    click(root, box);
    EXPECT_EQ(flag, 1);
    click(root, radio);
    EXPECT_EQ(choice, 1);
}

TEST_F(ContextMenuTest, EntriesEditRestoreAndParse)
{
    Counter& counter = counters.emplace_back();
    CContextMenu* root = makeRoot();
    s32 number = 0;
    // The starting text need not be a number: it is held as plain text while it is edited.
    CContextMenuItem* entry = CContextMenu::AddItemOfKind(root, L"Count", kItemIntEntry, L"ab");
    entry->boundInt = &number;
    entry->action = new CountingFunctor(counter);
    s32 bound = 0;
    CContextMenuItem* capture = CContextMenu::AddItemOfKind(root, L"Key", kItemKeyCapture, nullptr);
    capture->boundInt = &bound;
    showContextMenu(root);
    updates(root, 1, -100, -100);
    // A click starts the editing with the button still down. Key input is accepted after a further
    // update with the button up, so a key sent straight after click() would be lost.
    auto activate = [&](CContextMenuItem* item) {
        click(root, item);
        button = false;
        updatesOver(root, 1, item); // arms key input
    };
    activate(entry);
    ASSERT_EQ(root->editedItem, entry);
    // Editing starts with the caret behind the last character, at 2 for "ab".
    EXPECT_EQ(root->cursor, 2);
    // The caret stays within the value.
    root->OnKey(0, 37, false, false, nullptr);
    root->OnKey(0, 37, false, false, nullptr);
    root->OnKey(0, 37, false, false, nullptr);
    // Three steps left from 2 stop at 0, and three steps right then stop at 2, the length of the
    // value.
    EXPECT_EQ(root->cursor, 0);
    for (int i = 0; i < 3; ++i)
        root->OnKey(0, 39, false, false, nullptr);
    EXPECT_EQ(root->cursor, 2);
    // Escape restores the text from when editing began; the action still runs.
    root->OnKey(u32('x'), 88, false, false, nullptr);
    // The character comes from the first argument and goes in at the caret; the second is the key
    // code, which is what the arrows, Escape and Return are recognised by.
    EXPECT_EQ(entry->value, core::stringw(L"abx"));
    EXPECT_TRUE(root->OnKey(0, 27, false, false, nullptr));
    EXPECT_EQ(entry->value, core::stringw(L"ab"));
    EXPECT_EQ(entry->label, core::stringw(L"Count: ab"));
    // Leaving with Escape undoes the text but still counts as finishing the entry.
    EXPECT_EQ(counter.calls, 1);
    EXPECT_EQ(root->editedItem, nullptr);
    // Digits then letters store the digits; backspace and delete edit.
    activate(entry);
    // Two backspaces empty the restored "ab", so that the digits start the text.
    root->OnKey(0, 8, false, false, nullptr);
    root->OnKey(0, 8, false, false, nullptr);
    for (const char c : std::string("42zz"))
        root->OnKey(u32(c), 0, false, false, nullptr);
    root->OnKey(0, 13, false, false, nullptr);
    // Return parses the text "42zz" up to the first character that is not a digit and writes 42 to
    // the bound integer.
    EXPECT_EQ(number, 42);
    EXPECT_EQ(counter.calls, 2);
    // Escape in a key-capture item binds Escape.
    activate(capture);
    ASSERT_EQ(root->editedItem, capture);
    // In a text entry the same key would cancel. Here it is taken as the captured key and its
    // code, 27, is stored.
    EXPECT_TRUE(root->OnKey(0, 27, false, false, nullptr));
    EXPECT_EQ(bound, 27);
    EXPECT_EQ(root->editedItem, nullptr);
    EXPECT_EQ(CContextMenu::s_captureItem, nullptr);
}

TEST_F(ContextMenuTest, SettingsAreRecordedByKind)
{
    // StoreSetting takes no console argument, so this one has to exist before the items record
    // anything.
    CAppConsole console;
    CContextMenu* root = makeRoot();
    s32 choice = 2;
    bool on = true;
    f32 ratio = 0.5f;
    auto item = [&](u8 kind, const wchar_t* config) {
        CContextMenuItem* i = CContextMenu::AddItemOfKind(root, L"x", kind, nullptr);
        // A null name becomes the empty string, which makes an item that has no setting to record
        // under.
        i->configName = config ? config : L"";
        return i;
    };
    CContextMenuItem* radio = item(kItemRadio, L"m_radio");
    radio->boundInt = &choice;
    CContextMenuItem* box = item(kItemCheckbox, L"m_box");
    box->boundBool = &on;
    CContextMenuItem* text = item(kItemStringEntry, L"m_text");
    text->value = L"abc";
    CContextMenuItem* number = item(kItemFloatEntry, L"m_float");
    number->boundFloat = &ratio;
    CContextMenuItem* unnamed = item(kItemRadio, nullptr);
    unnamed->boundInt = &choice;
    for (CContextMenuItem* i : {radio, box, text, number, unnamed})
        i->StoreSetting();
    EXPECT_EQ(console.getConfigValue("m_radio"), "2");
    EXPECT_EQ(console.getConfigValue("m_box"), "true");
    // Text values are put between backquotes, while numbers and booleans are recorded bare. A
    // float entry records nothing, even with a bound value.
    EXPECT_EQ(console.getConfigValue("m_text"), "`abc`");
    EXPECT_EQ(console.getConfigValue("m_float"), "");
    delete root;
}

// An action that closes the menu (a script's Menu::CloseAllMenus) takes the
// tree away only after the menu's own update has returned.
TEST_F(ContextMenuTest, ClosingFromAnActionWaitsForTheUpdateToReturn)
{
    Counter& counter = counters.emplace_back();
    CContextMenu* root = makeRoot();
    // The close request comes from inside call(), while the root's Update is still on the stack.
    // Deleting the tree right there would destroy the functor and the menu that are running.
    CContextMenu::AddItem(root, L"quit", new CountingFunctor(counter, [] { closeContextMenu(); }), 0);
    showContextMenu(root);
    // The handle and the counter are how the test sees the end of the menu, since root itself may
    // not be touched afterwards.
    ContextMenuHandle* handle = root->scriptHandle();
    handle->AddRef();
    updates(root, 1, -100, -100);
    updatesOver(root, 3, root->items[0]);
    button = true;
    EXPECT_FALSE(root->Update()); // the root is gone once this returns
    EXPECT_EQ(counter.calls, 1);
    // The action ran once and was deleted once, by the time Update had returned.
    EXPECT_EQ(counter.destroyed, 1);
    EXPECT_EQ(currentContextMenu(), nullptr);
    EXPECT_EQ(handle->menu, nullptr);
    handle->Release();
}

} // namespace
