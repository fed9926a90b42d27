// Bots go in three ways (the server host going, the player manager removing
// the bot's player, the entity list deleting a killed bot); each removes the
// bot's player once and deletes the bot once.
#include <gtest/gtest.h>

#include <enet/enet.h>

#include <algorithm>
#include <cstdlib>

#include "ai/BotPlayer.h"
#include "app/InstanceReport.h"
#include "game/WorldTask.h"
#include "net/session/Net.h"
#include "rules/Player.h"
#include "rules/PlayerManager.h"
#include "support/CapturingConsole.h"

namespace {

struct Console : orvtest::CapturingConsole
{
    Console() { setConsole(this); }
    ~Console() override { setConsole(nullptr); }
    int count(const std::string& part) const
    {
        int n = 0;
        for (const std::string& text : texts())
            n += text.find(part) != std::string::npos ? 1 : 0;
        return n;
    }
};

struct Bots : ::testing::Test
{
    Console console;
    CNet net;
    CWorldTask world;
    InstanceCounter playersBefore;

    void SetUp() override
    {
        net.CreateServer();
        world.Start();
        playersBefore = instanceCounter(CountedClass::CPlayer);
    }
    bool stopped = false;
    void TearDown() override
    {
        if (!stopped)
            world.Stop();
    }

    CPlayerManager& manager() { return *getPlayerManager(); }
    bool listed(CPlayer* p) { return std::count(manager().players.begin(), manager().players.end(), p) == 1; }
    // Players made and deleted since the case began.
    s32 made() const { return instanceCounter(CountedClass::CPlayer).created - playersBefore.created; }
    s32 gone() const { return instanceCounter(CountedClass::CPlayer).deleted - playersBefore.deleted; }
};

TEST_F(Bots, TheHostGoingDeletesEveryBotAndRemovesEachPlayerOnce)
{
    for (const char* name : {"Ann", "Bob", "Cid"})
        ASSERT_NE(AddBot(name), nullptr);
    EXPECT_EQ(botPlayers().size(), 3u);
    EXPECT_EQ(manager().getPlayersCount(), 3);
    DeleteAllBots();
    EXPECT_TRUE(botPlayers().empty());
    EXPECT_EQ(manager().getPlayersCount(), 0);
    EXPECT_EQ(console.count("left the game"), 3);
    EXPECT_EQ(made(), 3);
    EXPECT_EQ(gone(), 3);
}

TEST_F(Bots, ThePlayerManagerRemovingTheBotsPlayerDeletesTheBotWithoutASecondRemoval)
{
    CBotPlayer* bot = AddBot("Robin");
    ASSERT_NE(bot, nullptr);
    CPlayer* player = bot->player;
    ASSERT_TRUE(listed(player));
    manager().RemovePlayer(player);
    EXPECT_TRUE(botPlayers().empty());
    EXPECT_EQ(manager().getPlayersCount(), 0);
    EXPECT_EQ(console.count("Robin left the game"), 1);
    EXPECT_EQ(console.count("could not find player"), 0);
    EXPECT_EQ(gone(), 1);
}

TEST_F(Bots, AKilledBotIsDeletedByTheEntityListAndItsPlayerRemovedOnce)
{
    CBotPlayer* bot = AddBot("Kit");
    ASSERT_NE(bot, nullptr);
    AddBot("Other");
    bot->Kill();
    UpdateEntities(world.entities);
    EXPECT_EQ(botPlayers().size(), 1u);
    EXPECT_EQ(manager().getPlayersCount(), 1);
    EXPECT_EQ(console.count("Kit left the game"), 1);
    EXPECT_EQ(gone(), 1);
}

TEST_F(Bots, TheFirstUpdateAsksForTheSpawnOnceAndTheNameIsChecked)
{
    CBotPlayer* bot = AddBot("A name far longer than twenty bytes");
    ASSERT_NE(bot, nullptr);
    EXPECT_LE(bot->player->getCharacterName().size(), 20u);
    EXPECT_FALSE(bot->spawnRequested);
    bot->Update();
    EXPECT_TRUE(bot->spawnRequested);
    bot->Update();
    EXPECT_TRUE(bot->spawnRequested);
    EXPECT_EQ(bot->player->getCharacterName(), bot->player->username);
    ASSERT_NE(bot->player->controls, nullptr);
    EXPECT_TRUE(bot->player->bot);
    EXPECT_NE(AddBot(""), nullptr);
}

TEST_F(Bots, ConnectionIdsStayUniqueWhenTheRandomNumbersRepeat)
{
    std::srand(7);
    CBotPlayer* first = AddBot("One");
    std::srand(7); // the same draw again
    CBotPlayer* second = AddBot("Two");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first->botPeer->connectID, second->botPeer->connectID);
    const u8* host = reinterpret_cast<const u8*>(&first->botPeer->address.host);
    EXPECT_EQ(host[0], 192);
    EXPECT_EQ(host[1], 0);
    EXPECT_EQ(host[2], 2);
    EXPECT_GE(host[3], 1);
    EXPECT_LE(host[3], 254);
    EXPECT_EQ(first->botPeer->address.port, 0);
}

TEST_F(Bots, TheWorldStoppingWithBotsLeavesNothingBehind)
{
    AddBot("Stay");
    AddBot("Stay2");
    world.Stop();
    stopped = true;
    EXPECT_TRUE(botPlayers().empty());
}

} // namespace
