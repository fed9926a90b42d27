// The HUD's lists, clicks and cursor without a device: buttons enter and
// leave the HUD's list (address order after a removal), the click
// operations' choices, the pick scale before the first frame, distances
// far beyond 32-bit squares, what deferred deletion leaves behind (lists,
// hover state, back-pointers, handles scripts keep) and the grid menus'
// part of the clicks.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "app/DeferredDelete.h"
#include "effects/Controls.h"
#include "blob/BlobHud.h"
#include "gui/Hud.h"

namespace {

CButton* commandButton(CHUD* hud, u8 engineCommand, Vec2f offset = Vec2f(0, 0))
{
    return CButton::initCommandButton(hud, nullptr, "", "", 0, offset, core::vector2di(32, 32), nullptr, "", engineCommand,
                                      nullptr);
}

struct TestMenu : CGridMenu
{
    TestMenu(CHUD* hud, bool inside_, bool hasDefault_) : CGridMenu(hud), inside(inside_), hasDefault(hasDefault_) {}
    bool containsPoint(s32, s32) const override { return inside; }
    bool Click(s32, CGridButton** gridButton) override
    {
        ++clicks;
        *gridButton = nullptr;
        return true;
    }
    bool sendDefaultCommand() override
    {
        if (hasDefault)
            ++sent;
        return hasDefault;
    }
    bool inside, hasDefault;
    int clicks = 0, sent = 0;
};

class HudTest : public ::testing::Test
{
protected:
    void SetUp() override { FlushDeferredDeletes(true); }
    void TearDown() override
    {
        hud.reset();
        FlushDeferredDeletes(true);
    }
    std::unique_ptr<CHUD> hud = std::make_unique<CHUD>(nullptr);
};

TEST_F(HudTest, NewHudAndButtonStartWithTheirValues)
{
    EXPECT_EQ(getHUD(), hud.get());
    EXPECT_EQ(hud->pickScale, 1.0f) << "the pick scale has a value before the first frame";
    EXPECT_EQ(hud->priority, 50);
    EXPECT_TRUE(hud->cursorShown);
    EXPECT_EQ(hud->cursorTexture, nullptr);
    EXPECT_EQ(hud->cursorFrameSize, core::vector2di(0, 0));
    CButton* a = commandButton(hud.get(), 20);
    CButton* b = commandButton(hud.get(), 20);
    EXPECT_EQ(a->radius, 16.0f);
    EXPECT_EQ(a->enableRadius, 64.0f);
    EXPECT_EQ(a->color.color, 0xFFFFFFFFu);
    EXPECT_TRUE(a->deleteAfterClick);
    EXPECT_TRUE(a->enabled);
    EXPECT_FALSE(a->clickEnabled);
    EXPECT_EQ(a->parameters.getBitsUsed(), 0u);
    EXPECT_EQ(b->id, u16(a->id + 1));
    ASSERT_EQ(hud->buttons.size(), 2u);
    EXPECT_EQ(hud->buttons[0], a);
    // The 65536th button after b reuses b's id.
    for (int i = 0; i < 65535; ++i)
        CButton::initCommandButton(nullptr, nullptr, "", "", 0, Vec2f(), core::vector2di(), nullptr, "", 0, nullptr)
            ->release();
    CButton* again = CButton::initCommandButton(nullptr, nullptr, "", "", 0, Vec2f(), core::vector2di(), nullptr, "", 0,
                                                nullptr);
    EXPECT_EQ(again->id, b->id);
    again->release();
}

TEST_F(HudTest, CommandIdsAndHoveredChoice)
{
    CButton* none = commandButton(hud.get(), 0);
    CButton* zero = commandButton(hud.get(), 19);
    CButton* wrapped = commandButton(hud.get(), u8(237 + 19));
    EXPECT_EQ(hud->getButtonWithCommandID(0), zero) << "script id 0 is engine id 19, never a button without command";
    EXPECT_EQ(wrapped->command, 0);
    EXPECT_EQ(hud->getButtonWithCommandID(237), nullptr);
    zero->kill = true;
    EXPECT_EQ(hud->getButtonWithCommandID(0), nullptr);
    (void)none;

    // Two hovered buttons: the later one in the list is clicked.
    CButton* first = commandButton(hud.get(), 30);
    CButton* second = commandButton(hud.get(), 31);
    first->hovered = second->hovered = true;
    first->clickEnabled = second->clickEnabled = true;
    EXPECT_TRUE(hud->ClickInteractButton()) << "a click is reported even without an owner";
    EXPECT_FALSE(first->kill);
    EXPECT_FALSE(second->kill) << "without an owner nothing runs";
    hud->disableButtonsForATick = true;
    EXPECT_FALSE(hud->ClickInteractButton());
    EXPECT_FALSE(hud->ClickClosestInteractButton(Vec2f(0, 0), 100.0f));
}

// The pick radius is the pick scale times 8 times the radius; distances are
// measured in screen pixels, squares beyond 32 bits included.
TEST_F(HudTest, ClosestButtonPickRadiusAndFarDistances)
{
    commandButton(hud.get(), 20); // no attached blob: at world (0, 0)
    EXPECT_TRUE(hud->ClickClosestInteractButton(Vec2f(0, 0), 0.0f)) << "distance 0 with radius 0";
    EXPECT_FALSE(hud->ClickClosestInteractButton(Vec2f(1, 0), 0.0f));
    EXPECT_TRUE(hud->ClickClosestInteractButton(Vec2f(8, 0), 1.0f));
    EXPECT_FALSE(hud->ClickClosestInteractButton(Vec2f(9, 0), 1.0f));
    // 60000 squared overflows 32 bits: the button is far, not near.
    EXPECT_FALSE(hud->ClickClosestInteractButton(Vec2f(60000, 0), 100.0f));
    EXPECT_FALSE(hud->ClickClosestInteractButton(Vec2f(-60000, 60000), 100.0f));
    EXPECT_TRUE(hud->ClickClosestInteractButton(Vec2f(60000, 0), 60000.0f / 8.0f));
    hud->pickScale = 2.0f;
    EXPECT_TRUE(hud->ClickClosestInteractButton(Vec2f(16, 0), 1.0f));
}

// A destroyed button leaves the list (the others in address order); one
// handed over leaves hover and click at once; a handle kept past the
// deletion pass still reads the button, which has let go of its HUD.
TEST_F(HudTest, DeletedButtonsLeaveListsAndKeptHandlesStaySafe)
{
    CButton* a = commandButton(hud.get(), 20);
    CButton* b = commandButton(hud.get(), 21);
    CButton* c = commandButton(hud.get(), 22);
    b->addRef(); // a script keeps a handle
    b->hovered = true;
    b->kill = true;
    hud->tick();
    EXPECT_EQ(std::count(hud->buttons.begin(), hud->buttons.end(), b), 0) << "handed over once, out of the list";
    EXPECT_FALSE(hud->ClickInteractButton()) << "no hovered button is left";
    hud->tick();
    FlushDeferredDeletes(true);
    EXPECT_TRUE(b->dropped);
    EXPECT_EQ(b->hud, nullptr);
    EXPECT_EQ(b->getOwner(), nullptr);
    EXPECT_FALSE(b->hovered);
    b->kill = false; // a script writes through its handle
    b->Click();
    b->release();

    // Removal by the destroyed button itself: address order afterwards.
    CButton* d = commandButton(hud.get(), 23);
    d->addRef();
    DeferDeleteButton(d);
    DeferDeleteButton(d); // twice is once
    FlushDeferredDeletes(true);
    std::vector<CButton*> expected{a, c};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(hud->buttons, expected);
    d->release();

    hud->ClearButtons();
    EXPECT_TRUE(hud->buttons.empty());
    EXPECT_EQ(pendingDeferredDeletes(), 2u);
    FlushDeferredDeletes(true);
    EXPECT_EQ(hud->getButtonWithCommandID(2), nullptr);
}

// The HUD goes before what it handed over: their later destruction does
// not reach it, and a kept handle stays readable.
TEST_F(HudTest, DestroyedHudLeavesNoBackPointers)
{
    CButton* kept = commandButton(hud.get(), 20);
    kept->addRef();
    commandButton(hud.get(), 21);
    auto* menu = new TestMenu(hud.get(), false, false);
    hud->hoveredGridButton = reinterpret_cast<CGridButton*>(menu);
    hud.reset();
    EXPECT_EQ(getHUD(), nullptr);
    EXPECT_EQ(getBlobHud(), nullptr);
    EXPECT_EQ(kept->hud, nullptr);
    EXPECT_EQ(menu->hud, nullptr);
    FlushDeferredDeletes(true);
    EXPECT_EQ(kept->getScreenPos(), core::vector2di(0, 0));
    kept->release();
}

// Menus: modal ones stay through ClearMenus; a click outside every menu
// sends the default commands of those that have one and closes the rest; a
// click on one acts on those opened after it only.
TEST_F(HudTest, GridMenusClearAndClick)
{
    auto* modal = new TestMenu(hud.get(), false, false);
    modal->modal = true;
    auto* plain = new TestMenu(hud.get(), false, false);
    auto* modal2 = new TestMenu(hud.get(), false, false);
    modal2->modal = true;
    hud->ClearMenus(false);
    EXPECT_EQ(hud->menus, (std::vector<CGridMenu*>{modal, modal2}));
    EXPECT_EQ(plain->hud, nullptr);
    hud->ClearMenus(true);
    EXPECT_TRUE(hud->menus.empty());
    FlushDeferredDeletes(true);

    CGridMenu* outMenu = reinterpret_cast<CGridMenu*>(1);
    CGridButton* outButton = reinterpret_cast<CGridButton*>(1);
    auto* under = new TestMenu(hud.get(), false, true);
    EXPECT_FALSE(hud->ClickGridMenu(0, &outMenu, &outButton)) << "no controls: nothing";
    EXPECT_EQ(outMenu, reinterpret_cast<CGridMenu*>(1));
    CControls controls;
    hud->controls = &controls;
    auto* clicked = new TestMenu(hud.get(), true, false);
    auto* withDefault = new TestMenu(hud.get(), false, true);
    auto* without = new TestMenu(hud.get(), false, false);
    EXPECT_TRUE(hud->ClickGridMenu(0, &outMenu, &outButton));
    EXPECT_EQ(outMenu, clicked);
    EXPECT_EQ(clicked->clicks, 1);
    EXPECT_EQ(withDefault->sent, 1);
    EXPECT_TRUE(without->kill);
    EXPECT_EQ(under->sent, 0) << "opened before the clicked one";
    clicked->inside = false;
    EXPECT_FALSE(hud->ClickGridMenu(0, &outMenu, &outButton));
    EXPECT_EQ(outMenu, nullptr);
    EXPECT_EQ(under->sent, 1);
    EXPECT_TRUE(clicked->kill);
    hud->hoveredGridButton = reinterpret_cast<CGridButton*>(clicked);
    hud->tick();
    EXPECT_EQ(hud->hoveredGridButton, nullptr) << "a closed menu leaves no hovered grid button";
    EXPECT_EQ(hud->menus.size(), 2u);
    hud->controls = nullptr;
}

// The cursor: the same name twice keeps frame and offset; a name whose
// texture does not load keeps the old name (so setting it again retries).
TEST_F(HudTest, CursorImageAndOffset)
{
    hud->cursorFrame = 3;
    hud->SetCursorOffset(Vec2f(2.9f, -1.9f));
    EXPECT_EQ(hud->cursorOffset, core::vector2di(2, -1));
    hud->SetCursorImage("Sprites/missing.png", Vec2f(8, 8));
    EXPECT_EQ(hud->cursorTexture, nullptr);
    EXPECT_EQ(hud->cursorFileName, "");
    EXPECT_EQ(hud->cursorFrame, 0);
    EXPECT_EQ(hud->cursorOffset, core::vector2di(0, 0));
    hud->cursorFrame = 4;
    hud->SetCursorImage("");
    EXPECT_EQ(hud->cursorFrame, 4) << "the name in use: nothing changes";
    hud->SetDefaultCursor();
    EXPECT_EQ(hud->cursorFrame, 0);
}

} // namespace
