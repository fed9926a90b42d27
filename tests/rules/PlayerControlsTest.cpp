// A player's controls: its own from construction, freed with it; the first
// local controls once it is the client's own player (its connect id is
// that of the client's connection); a blob linked to it follows.
#include <gtest/gtest.h>

#include <enet/enet.h>

#include <vector>

#include "app/GameSettings.h"
#include "app/InstanceReport.h"
#include "rules/Player.h"
#include "rules/PlayerControls.h"

namespace {

struct OwnConnection
{
    static inline u32 id = 0;
    bool (*previous)(u32);
    OwnConnection(u32 own) : previous(playerControlsServices().isOwnConnection)
    {
        id = own;
        playerControlsServices().isOwnConnection = [](u32 connectId) { return connectId == id; };
    }
    ~OwnConnection()
    {
        playerControlsServices().isOwnConnection = previous;
        CPlayer::localPlayer = nullptr;
        CPlayer::localPlayers[0] = nullptr;
    }
};

TEST(PlayerControls, EveryPlayerOwnsControlsAndFreesThem)
{
    const InstanceCounter before = instanceCounter(CountedClass::CControls);
    {
        CPlayer a(nullptr), b(nullptr);
        ASSERT_NE(a.controls, nullptr);
        ASSERT_NE(b.controls, nullptr);
        EXPECT_NE(a.controls, b.controls);
        EXPECT_TRUE(a.ownsControls);
    }
    const InstanceCounter after = instanceCounter(CountedClass::CControls);
    EXPECT_EQ(after.created - before.created, 2);
    EXPECT_EQ(after.deleted - before.deleted, 2);
}

TEST(PlayerControls, OnlyTheClientsOwnPlayerTakesTheFirstControls)
{
    OwnConnection own(4242);
    CPlayer other(nullptr), mine(nullptr);
    CControls* otherOwn = other.controls;
    other.SetConnectID(17);
    EXPECT_EQ(other.controls, otherOwn);
    EXPECT_FALSE(other.local);
    EXPECT_EQ(CPlayer::localPlayer, nullptr);

    const InstanceCounter before = instanceCounter(CountedClass::CControls);
    mine.SetConnectID(4242);
    EXPECT_TRUE(mine.local);
    EXPECT_FALSE(mine.ownsControls);
    EXPECT_EQ(CPlayer::localPlayer, &mine);
    EXPECT_EQ(CPlayer::localPlayers[0], &mine);
    ASSERT_NE(mine.controls, nullptr);
    EXPECT_EQ(mine.controls, playerControlsServices().local(0));
    EXPECT_EQ(instanceCounter(CountedClass::CControls).deleted - before.deleted, 1);
}

TEST(PlayerControls, ACreatedPlayerWithTheOwnConnectIdIsTheClientsOwn)
{
    OwnConnection own(99);
    CPlayer p(nullptr);
    p.SetConnectID(99);
    EXPECT_TRUE(p.isMyPlayer());
    EXPECT_EQ(p.controls, playerControlsServices().local(0));
}

// The client's own player asks its server once to spawn, with no spawn
// point chosen; another player does not, nor does a listen server's local
// player bound to a slot.
TEST(PlayerControls, OnlyTheClientsOwnPlayerAsksToSpawnOnce)
{
    OwnConnection own(777);
    static std::vector<u32> asked;
    asked.clear();
    void (*previous)(u32) = playerControlsServices().ownPlayerBound;
    playerControlsServices().ownPlayerBound = [](u32 connectId) { asked.push_back(connectId); };
    CPlayer other(nullptr), mine(nullptr), hosted(nullptr);
    other.SetConnectID(12);
    hosted.MakeLocalPlayer(777, 1);
    EXPECT_TRUE(asked.empty());
    mine.spawnPoint = 3;
    mine.SetConnectID(777);
    playerControlsServices().ownPlayerBound = previous;
    EXPECT_EQ(asked, std::vector<u32>{777});
    EXPECT_EQ(mine.spawnPoint, 255);
    CPlayer::localPlayers.fill(nullptr);
}

// A player of this process takes the name of the account the game logged in
// with: the client's own player and each local player a listen server binds.
// Without a login the name it was given stays, and so does the name of a
// player that does not become local.
TEST(PlayerControls, APlayerOfThisProcessTakesTheLoginName)
{
    OwnConnection own(555);
    CGameSettings settings;
    struct Case
    {
        const char* login;
        bool own;       // SetConnectID with the client's own connect id
        s32 localSlot;  // MakeLocalPlayer's slot (-2: not asked)
        const char* expected;
    };
    const Case cases[] = {
        {"Alice", true, -2, "Alice"},   {"Alice", false, -2, "given"}, {"", true, -2, "given"},
        {"Alice", false, 1, "Alice"},   {"Alice", false, 0, "Alice"},  {"", false, 2, "given"},
        {"Alice", false, CPlayer::kLocalSlots, "given"},
    };
    for (const Case& c : cases) {
        settings.auth_login = c.login;
        CPlayer p(nullptr);
        p.setUsername("given");
        p.SetConnectID(c.own ? 555u : 7u);
        if (c.localSlot != -2)
            p.MakeLocalPlayer(8, c.localSlot);
        EXPECT_EQ(p.getUsername(), c.expected) << c.login << " " << c.own << " " << c.localSlot;
        EXPECT_EQ(p.usernameVar.getValue(), c.expected) << c.login << " " << c.own << " " << c.localSlot;
        CPlayer::localPlayer = nullptr;
        CPlayer::localPlayers.fill(nullptr);
    }
}

} // namespace
