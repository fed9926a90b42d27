// Interaction buttons from the local player's blob's script: a callback button's click calls the script function with the
// attached blob and the owner; a handle the script keeps past the button's
// deletion still reads the button (its owner gone) and frees it when let go.
#include <gtest/gtest.h>

#include <vector>

#include "app/DeferredDelete.h"
#include "blob/BlobHud.h"
#include "blob/BlobScriptWorld.h"
#include "gui/Hud.h"
#include "rules/Player.h"

namespace {
using scripttest::recorded;

const char* const kButtons = R"as(
CButton@ kept;
int ticks = 0;
void onClicked(CBlob@ attached, CBlob@ owner) { record(attached is owner ? 7 : 8); }
void onInit(CBlob@ this) { this.addCommandID("open"); }
void onTick(CBlob@ this)
{
    ticks++;
    if (ticks == 1)
    {
        @kept = this.CreateGenericButton(1, Vec2f(0, 0), this, this.getCommandID("open"), "Open");
        record(kept is null ? 0 : 1);
        CButton@ callback = this.CreateGenericButton(2, Vec2f(0, 0), this, onClicked, "Call");
        record(callback is null ? 0 : 1);
        callback.hovered = true;
    }
    else if (ticks == 2 && kept !is null)
    {
        record(kept.getOwner() is null ? 10 : 11);
        kept.radius = 3;
        record(int(kept.radius));
        @kept = null;
    }
}
)as";

class BlobButtonsTest : public blobtest::BlobScriptWorldTest
{
protected:
    void SetUp() override
    {
        BlobScriptWorldTest::SetUp();
        write("Rules/gamemode.cfg", "gamemode_name = Test\n");
        write("Buttons.as", kButtons);
        write("Entities/buttons.cfg", blobtest::configWithScripts("blobs/box.cfg", "@$scripts =", "Buttons.as"));
        FlushDeferredDeletes(true);
    }
    void TearDown() override
    {
        CPlayer::localPlayer = nullptr;
        hud.reset();
        FlushDeferredDeletes(true);
        BlobScriptWorldTest::TearDown();
    }
    std::unique_ptr<CHUD> hud = std::make_unique<CHUD>(nullptr);
};

TEST_F(BlobButtonsTest, CallbackRunsAndAKeptHandleOutlivesTheButton)
{
    startWorld();
    loadRules();
    setBlobHud(hud.get());
    CPlayer me;
    me.local = true;
    CPlayer::localPlayer = &me;
    CBlob* mine = spawn("Entities/buttons.cfg", Vec2f(80, 40));
    ASSERT_NE(mine, nullptr);
    CActor::SetPlayerRef(&mine->controllerPlayer, &me);
    recorded().clear();
    tick();
    ASSERT_TRUE(mine->isMyPlayer());
    ASSERT_EQ(hud->buttons.size(), 2u) << console->joined();
    EXPECT_EQ(recorded(), (std::vector<long long>{1, 1}));

    recorded().clear();
    for (CButton* b : hud->buttons)
        b->clickEnabled = true;
    EXPECT_TRUE(hud->ClickInteractButton());
    EXPECT_EQ(recorded(), (std::vector<long long>{7})) << "called with the attached blob and the owner";

    hud->ClearButtons();
    FlushDeferredDeletes(true);
    recorded().clear();
    tick();
    // The kept handle reads a button without owner; letting it go frees it.
    EXPECT_EQ(recorded(), (std::vector<long long>{10, 3}));
    CActor::SetPlayerRef(&mine->controllerPlayer, nullptr);
}

// The local player's character made as many buttons as the HUD holds for
// scripts; it dies: its buttons leave the HUD in the tick of its death
// (another blob's stay), and the player's next character makes buttons of
// its own. A blob destroyed without dying leaves no button behind either.
TEST_F(BlobButtonsTest, ADeadOwnersButtonsGoWithItAndItsNextLifeMakesItsOwn)
{
    write("Plain.as", "void onInit(CBlob@ this) {}\n");
    write("Entities/plain.cfg", blobtest::configWithScripts("blobs/box.cfg", "@$scripts =", "Plain.as"));
    startWorld();
    loadRules();
    setBlobHud(hud.get());
    CPlayer me;
    me.local = true;
    CPlayer::localPlayer = &me;
    CBlob* first = spawn("Entities/plain.cfg", Vec2f(80, 40));
    CBlob* other = spawn("Entities/plain.cfg", Vec2f(120, 40));
    ASSERT_TRUE(first && other);
    CActor::SetPlayerRef(&first->controllerPlayer, &me);
    CActor::SetPlayerRef(&other->controllerPlayer, &me);
    BlobButtonRequest request;
    request.frame = 1;
    request.command = 20;
    request.caption = "Use";
    request.attached = first;
    ASSERT_NE(hud->createButton(*other, request), nullptr);
    while (hud->buttons.size() < CHUD::kMaxButtons)
        ASSERT_NE(hud->createButton(*first, request), nullptr);

    first->SetDead(true, 30);
    ASSERT_EQ(hud->buttons.size(), 1u) << "gone in the tick of the death";
    EXPECT_EQ(hud->buttons[0]->getOwner(), other);
    FlushDeferredDeletes(true);
    ASSERT_EQ(hud->buttons.size(), 1u);
    CActor::SetPlayerRef(&first->controllerPlayer, nullptr);

    CBlob* next = spawn("Entities/plain.cfg", Vec2f(80, 40));
    ASSERT_NE(next, nullptr);
    CActor::SetPlayerRef(&next->controllerPlayer, &me);
    request.attached = next;
    EXPECT_NE(hud->createButton(*next, request), nullptr) << "the next life has buttons";
    EXPECT_EQ(hud->buttons.size(), 2u);

    // Destroyed alive: its button has no owner left and goes at the HUD's tick.
    CActor::SetPlayerRef(&other->controllerPlayer, nullptr);
    delete other;
    hud->tick();
    FlushDeferredDeletes(true);
    ASSERT_EQ(hud->buttons.size(), 1u);
    EXPECT_EQ(hud->buttons[0]->getOwner(), next);
    CActor::SetPlayerRef(&next->controllerPlayer, nullptr);
}
} // namespace
