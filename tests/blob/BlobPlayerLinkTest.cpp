// The link between a blob and its player, seen by recording scripts on the
// blobs and the rules: the order of the hooks when a player moves from one
// blob to another, what the link hands over, the input read through the
// blob, the aim direction, and a player or blob that goes while linked.
#include <gtest/gtest.h>

#include <enet/enet.h>

#include <string>
#include <vector>

#include "app/TaskScheduler.h"
#include "blob/BlobScriptWorld.h"
#include "components/Box2DShape.h"
#include "components/Movement.h"
#include "components/Sprite.h"
#include "map/Box2DCompat.h"
#include "rules/Player.h"
#include "support/TestPaths.h"

namespace {

using scripttest::recorded;

// A blob with a shape and a movement (of the movement tests) with our scripts.
std::string runnerWithScripts(const std::string& scripts)
{
    return blobtest::configWithScripts("blobs/runner.cfg", "@$scripts =", scripts);
}

// Blob hooks record 1000000 + id x 10 + (1 with a player), the rules' hook 2000000 + the same.
const char* const kBlobLink = R"as(
void onSetPlayer(CBlob@ this, CPlayer@ player) { record(1000000 + this.getNetworkID() * 10 + (player is null ? 0 : 1)); }
)as";
const char* const kRulesLink = R"as(
void onSetPlayer(CRules@ this, CBlob@ blob, CPlayer@ player) { record(2000000 + blob.getNetworkID() * 10 + (player is null ? 0 : 1)); }
)as";

class BlobPlayerLinkTest : public blobtest::BlobScriptWorldTest
{
protected:
    void TearDown() override
    {
        for (CPlayer* player : players)
            delete player;
        BlobScriptWorldTest::TearDown();
    }

    void startWorld()
    {
        write("Rules/gamemode.cfg", "gamemode_name = Test\nscripts = RulesLink.as\n");
        write("Rules/RulesLink.as", kRulesLink);
        write("RulesLink.as", kRulesLink);
        write("Link.as", kBlobLink);
        write("runner.cfg", runnerWithScripts("Link.as"));
        BlobScriptWorldTest::startWorld();
        loadRules();
    }

    CBlob* spawn(Vec2f at = Vec2f(100, 40))
    {
        CBlob* blob = BlobScriptWorldTest::spawn("runner.cfg", at);
        EXPECT_TRUE(blob && blob->movement);
        return blob;
    }
    // A player with a peer of its own.
    CPlayer* player()
    {
        players.push_back(new CPlayer(new ENetPeer{}));
        return players.back();
    }
    long long blobHook(CBlob* blob, bool linked) { return 1000000 + blob->getNetworkID() * 10 + (linked ? 1 : 0); }
    long long rulesHook(CBlob* blob, bool linked) { return 2000000 + blob->getNetworkID() * 10 + (linked ? 1 : 0); }

    std::vector<CPlayer*> players;
};

} // namespace

TEST_F(BlobPlayerLinkTest, MovingAPlayerFromABlobToAnotherUnlinksTheFirstBlobFirst)
{
    startWorld();
    CBlob* a = spawn();
    CBlob* b = spawn();
    CPlayer* p = player();
    recorded().clear();
    a->SetPlayer(p);
    EXPECT_EQ(recorded(), (std::vector<long long>{blobHook(a, true), rulesHook(a, true)}));
    EXPECT_EQ(p->blob, a);
    EXPECT_EQ(a->getControllerPlayer(), p);
    EXPECT_EQ(a->damageOwnerPlayer, p);

    recorded().clear();
    b->SetPlayer(p);
    // B's own hook, then A lets go with its hooks, then the rules see B linked.
    EXPECT_EQ(recorded(),
              (std::vector<long long>{blobHook(b, true), blobHook(a, false), rulesHook(a, false), rulesHook(b, true)}));
    EXPECT_EQ(a->getControllerPlayer(), nullptr);
    EXPECT_EQ(b->getControllerPlayer(), p);
    EXPECT_EQ(p->blob, b);
    // Unlinking keeps the damage owner.
    EXPECT_EQ(a->damageOwnerPlayer, p);

    // The same player again: no hook at all.
    recorded().clear();
    b->SetPlayer(p);
    EXPECT_TRUE(recorded().empty());

    // Unlinking: the blob's hook, then the rules' with null.
    b->SetPlayer(nullptr);
    EXPECT_EQ(recorded(), (std::vector<long long>{blobHook(b, false), rulesHook(b, false)}));
    EXPECT_EQ(p->blob, nullptr);
    EXPECT_EQ(b->damageOwnerPlayer, p);
}

TEST_F(BlobPlayerLinkTest, OnAClientTheOldBlobKeepsItsHooksSilent)
{
    startWorld();
    CBlob* a = spawn();
    CBlob* b = spawn();
    CPlayer* p = player();
    a->SetPlayer(p);
    setServer(false);
    recorded().clear();
    EXPECT_FALSE(b->server_SetPlayer(p));
    EXPECT_TRUE(recorded().empty());
    b->SetPlayer(p);
    EXPECT_EQ(recorded(), (std::vector<long long>{blobHook(b, true), rulesHook(b, true)}));
    EXPECT_EQ(p->blob, b);
    // Unlinking the old blob later leaves the player's pointer to the new one.
    a->SetPlayer(nullptr);
    EXPECT_EQ(p->blob, b);
    setServer(true);
}

TEST_F(BlobPlayerLinkTest, TheLinkHandsOverNumbersAuthorityAndFreshKeys)
{
    startWorld();
    struct Case { const char* what; bool bot; bool local; u32 flagBits; };
    const Case cases[] = {
        {"remote human", false, false, 2u},
        {"bot", true, false, 1u},
        {"this process's player", false, true, 1u},
    };
    for (const Case& c : cases) {
        CBlob* blob = spawn();
        CPlayer* p = player();
        p->bot = c.bot;
        p->local = c.local;
        p->head = 77;
        p->skin = 3;
        // An unlinked blob's key counts as just pressed.
        blob->setKeyPressed(key_left, true);
        EXPECT_TRUE(blob->isKeyJustPressed(key_left)) << c.what;
        ASSERT_TRUE(blob->server_SetPlayer(p)) << c.what;
        EXPECT_EQ(blob->headNum, 77) << c.what;
        EXPECT_EQ(blob->skinNum, 3) << c.what;
        EXPECT_EQ(blob->netFlags & 3u, c.flagBits) << c.what;
        ASSERT_NE(p->peer, nullptr);
        EXPECT_EQ(blob->ownerPeer, p->peer) << c.what;
        EXPECT_EQ(p->blobName, "runner") << c.what;
        // No key is just pressed in the first tick of the link.
        for (s32 key : {key_left, key_right, key_action1, key_eat}) {
            blob->setKeyPressed(key, true);
            EXPECT_TRUE(blob->isKeyPressed(key)) << c.what;
            EXPECT_FALSE(blob->isKeyJustPressed(key)) << c.what << key;
        }
        blob->setKeyPressed(key_left, false);
        EXPECT_FALSE(blob->isKeyPressed(key_left)) << c.what;
        EXPECT_TRUE(blob->isKeyJustReleased(key_left)) << c.what;
        blob->SetPlayer(nullptr);
        EXPECT_EQ(blob->netFlags & 3u, 1u) << c.what;
    }
}

TEST_F(BlobPlayerLinkTest, AimDirection)
{
    startWorld();
    CBlob* blob = spawn(Vec2f(100, 40));
    struct Case { const char* what; Vec2f aim; int direction; Vec2f aimvec; };
    const Case cases[] = {
        {"straight above", Vec2f(100, 10), -1, Vec2f(0, -1)},
        {"at the blob itself", Vec2f(100, 40), 1, Vec2f(0, 0)},
        {"straight below", Vec2f(100, 90), 1, Vec2f(0, 1)},
        {"to the right", Vec2f(160, 40), 0, Vec2f(1, 0)},
        {"to the left", Vec2f(40, 40), 0, Vec2f(-1, 0)},
        {"up and left, at 45 degrees", Vec2f(90, 30), -1, Vec2f(-0.70710677f, -0.70710677f)},
    };
    for (const Case& c : cases) {
        blob->setAimPos(c.aim);
        EXPECT_EQ(blob->getAimPos(), c.aim) << c.what;
        Vec2f aimvec(99, 99);
        EXPECT_EQ(blob->getAimDirection(aimvec), c.direction) << c.what;
        // The fast inverse square root's one step is within 0.2%.
        EXPECT_NEAR(aimvec.X, c.aimvec.X, 0.003f) << c.what;
        EXPECT_NEAR(aimvec.Y, c.aimvec.Y, 0.003f) << c.what;
    }
    EXPECT_EQ(blob->getMyPlayerIndex(), -1) << "no controls";
}

TEST_F(BlobPlayerLinkTest, RecentDamageAppendsEvenANullPlayer)
{
    startWorld();
    CBlob* blob = spawn();
    CPlayer* p = player();
    blob->SetPlayerOfRecentDamage(p, 1.5f);
    blob->SetPlayerOfRecentDamage(nullptr, 0.5f);
    EXPECT_EQ(blob->playerOfRecentDamage, nullptr);
    EXPECT_EQ(blob->damagePlayers, (std::vector<CPlayer*>{p, nullptr}));
    EXPECT_EQ(blob->damageAmounts, (std::vector<f32>{1.5f, 0.5f}));
    EXPECT_EQ(blob->damageTimes.size(), 2u);
    EXPECT_EQ(blob->recentDamageCountdown, 300);
}

// A player that goes while linked leaves nothing of itself in the blob, and a
// blob that goes leaves nothing in the player (under the sanitizer a stale
// pointer written through would show).
TEST_F(BlobPlayerLinkTest, APlayerOrABlobThatGoesLeavesNoLink)
{
    startWorld();
    enum Way { PlayerDeleted, BlobRemoved, BlobDies, BlobKeptByScript };
    const Way ways[] = {PlayerDeleted, BlobRemoved, BlobDies, BlobKeptByScript};
    write("Keep.as", "CBlob@ kept;\nvoid keep(CBlob@ b) { @kept = b; }\nvoid drop() { @kept = null; }\n");
    CScriptFile* keeper = manager().FindOrCreateScript("Keep.as");
    ASSERT_NE(keeper, nullptr);
    for (Way way : ways) {
        CBlob* blob = spawn();
        auto* p = new CPlayer();
        blob->SetPlayer(p);
        ASSERT_EQ(p->blob, blob);
        switch (way) {
        case PlayerDeleted:
            delete p;
            p = nullptr;
            EXPECT_EQ(blob->getControllerPlayer(), nullptr);
            blob->Remove();
            break;
        case BlobRemoved:
            blob->Remove();
            EXPECT_EQ(p->blob, nullptr);
            break;
        case BlobDies:
            blob->SetDead(true, 30);
            break;
        case BlobKeptByScript:
            ASSERT_TRUE(keeper->CallByDeclArgs("void keep(CBlob@ b)", 1, blob));
            blob->Remove();
            break;
        }
        for (int i = 0; i < 45; ++i)
            UpdateEntities(world->entities);
        if (p) {
            EXPECT_EQ(p->blob, nullptr) << way;
            delete p;
        }
        if (way == BlobKeptByScript)
            ASSERT_TRUE(keeper->CallByDeclArgs("void drop()", 0));
    }
}

TEST_F(BlobPlayerLinkTest, AirTimeIsTheMovementsCount)
{
    startWorld();
    write("Air.as", "void air(CBlob@ b) { record(b.getAirTime()); }\n");
    CScriptFile* file = manager().FindOrCreateScript("Air.as");
    ASSERT_NE(file, nullptr);
    CBlob* blob = spawn(Vec2f(100, 40)); // the map has no floor: it falls
    tick(5);
    ASSERT_TRUE(file->CallByDeclArgs("void air(CBlob@ b)", 1, blob));
    ASSERT_EQ(recorded().size(), 1u);
    EXPECT_EQ(recorded().back(), blob->movement->vars.aircount);
    EXPECT_GT(recorded().back(), 0);
}

TEST_F(BlobPlayerLinkTest, AClientLetsTheBlobsOutOfItsPlayersViewLieDormant)
{
    startWorld();
    CTaskScheduler scheduler(30);
    CBlob* blob = BlobScriptWorldTest::spawn(orvtest::dataFile("blobs/pennant.cfg"), Vec2f(100, 40));
    ASSERT_TRUE(blob && blob->sprite);
    auto* shape = dynamic_cast<CBox2DShape*>(blob->shape);
    ASSERT_TRUE(shape);
    tick();
    ASSERT_TRUE(shape->body);
    CPlayer* local = player();
    ASSERT_TRUE(local->MakeLocalPlayer(1, 0));
    auto dormant = [&] {
        const bool body = !b2compat::IsActive(shape->body);
        EXPECT_EQ(blob->sprite->getQuad().dormant, body);
        EXPECT_EQ(blob->culled, body);
        return body;
    };
    auto updateAt = [&](u64 tickCount) {
        scheduler.tickCount = tickCount;
        blob->UpdateObject();
        return dormant();
    };
    setServer(false);
    blob->alwaysRelevant = 0; // the countdown of its arrival on the map has run out
    // The player (without a blob) looks from 1000 px to the side: beyond the
    // 880 px of the view box, so the blob goes dormant on a third tick.
    local->viewPosition = Vec2f(1100, 40);
    EXPECT_FALSE(updateAt(4));
    EXPECT_TRUE(updateAt(6));
    // Back in view, it wakes on a fifth tick.
    local->viewPosition = Vec2f(900, 40);
    EXPECT_TRUE(updateAt(7));
    EXPECT_FALSE(updateAt(10));
    // 500 px below is out of view, as far as the view box goes up or down.
    local->viewPosition = Vec2f(100, 540);
    EXPECT_TRUE(updateAt(12));
    // A blob the server marks relevant to everyone is in view.
    blob->alwaysRelevant = 15;
    EXPECT_FALSE(updateAt(15));
    blob->alwaysRelevant = 0;
    EXPECT_TRUE(updateAt(18));
    // A blob that no longer asks to be sent only when visible wakes.
    blob->sendOnlyVisible = false;
    EXPECT_FALSE(updateAt(20));
    EXPECT_FALSE(updateAt(21));
    blob->sendOnlyVisible = true;
    // A dormant blob never rests: it must be there to wake.
    EXPECT_TRUE(updateAt(24));
    EXPECT_FALSE(blob->isResting());
    // On the server nothing is culled, and what was wakes.
    setServer(true);
    EXPECT_TRUE(updateAt(27));
    EXPECT_FALSE(updateAt(30));
    EXPECT_FALSE(updateAt(33));
}
