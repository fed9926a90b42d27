// Bots go in three ways (the server host going, the player manager removing
// the bot's player, the entity list deleting a killed bot); each removes the
// bot's player once and deletes the bot once.
#include <gtest/gtest.h>

#include <enet/enet.h>

#include <algorithm>
#include <cstdlib>

#include "ai/BotPlayer.h"
#include "app/ApplicationState.h"
#include "app/InstanceReport.h"
#include "game/WorldTask.h"
#include "net/session/Net.h"
#include "rules/Player.h"
#include "rules/PlayerManager.h"
#include "support/CapturingConsole.h"
#include "support/RecordingPainter.h"

namespace {

// Installs itself as the console for as long as it lives, so a case can check what was printed;
// the pointer is cleared again before the object goes.
struct Console : orvtest::CapturingConsole
{
    Console() { setConsole(this); }
    ~Console() override { setConsole(nullptr); }
    // Counts the texts that contain the part, not its occurrences: one text holding it twice adds
    // one.
    int count(const std::string& part) const
    {
        int n = 0;
        for (const std::string& text : texts())
            n += text.find(part) != std::string::npos ? 1 : 0;
        return n;
    }
};

// The members are built in this order and destroyed in reverse, so the console is in place before
// the network session and the world exist and still catches what they print while going.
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
        // Taken after the server and the world have started, so made() and gone() leave out
        // whatever the counters already held, earlier cases included.
        playersBefore = instanceCounter(CountedClass::CPlayer);
    }
    // Set by a case that stops the world itself, so that TearDown does not stop it a second time.
    bool stopped = false;
    void TearDown() override
    {
        if (!stopped)
            world.Stop();
    }

    CPlayerManager& manager() { return *getPlayerManager(); }
    // Exactly one entry is asked for: a player listed twice fails just as a missing one does.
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
    // One message and one deletion for each of the three bots; a fourth of either would mean a
    // player handled twice.
    EXPECT_EQ(console.count("left the game"), 3);
    EXPECT_EQ(made(), 3);
    EXPECT_EQ(gone(), 3);
}

TEST_F(Bots, ThePlayerManagerRemovingTheBotsPlayerDeletesTheBotWithoutASecondRemoval)
{
    CBotPlayer* bot = AddBot("Robin");
    ASSERT_NE(bot, nullptr);
    // The player is fetched before the removal, because the bot goes with it and may not be read
    // afterwards.
    CPlayer* player = bot->player;
    ASSERT_TRUE(listed(player));
    manager().RemovePlayer(player);
    EXPECT_TRUE(botPlayers().empty());
    EXPECT_EQ(manager().getPlayersCount(), 0);
    EXPECT_EQ(console.count("Robin left the game"), 1);
    // This message is the sign of a second removal, which would look for a player already out of
    // the list.
    EXPECT_EQ(console.count("could not find player"), 0);
    EXPECT_EQ(gone(), 1);
}

TEST_F(Bots, AKilledBotIsDeletedByTheEntityListAndItsPlayerRemovedOnce)
{
    CBotPlayer* bot = AddBot("Kit");
    ASSERT_NE(bot, nullptr);
    AddBot("Other");
    bot->Kill();
    // The deletion happens in this pass over the entities, not in the test's own hands, so the bot
    // pointer may not be used from here on.
    UpdateEntities(world.entities);
    EXPECT_EQ(botPlayers().size(), 1u);
    EXPECT_EQ(manager().getPlayersCount(), 1);
    EXPECT_EQ(console.count("Kit left the game"), 1);
    EXPECT_EQ(gone(), 1);
}

TEST_F(Bots, TheFirstUpdateAsksForTheSpawnOnceAndTheNameIsChecked)
{
    // The name is 35 bytes long, so it has to be shortened to pass the limit of 20 below.
    CBotPlayer* bot = AddBot("A name far longer than twenty bytes");
    ASSERT_NE(bot, nullptr);
    EXPECT_LE(bot->player->getCharacterName().size(), 20u);
    EXPECT_FALSE(bot->spawnRequested);
    bot->Update();
    EXPECT_TRUE(bot->spawnRequested);
    // The flag latches: a further update finds it set and leaves it so.
    bot->Update();
    EXPECT_TRUE(bot->spawnRequested);
    EXPECT_EQ(bot->player->getCharacterName(), bot->player->username);
    ASSERT_NE(bot->player->controls, nullptr);
    EXPECT_TRUE(bot->player->bot);
    // An empty name is not refused; a bot is still made for it.
    EXPECT_NE(AddBot(""), nullptr);
}

TEST_F(Bots, ConnectionIdsStayUniqueWhenTheRandomNumbersRepeat)
{
    // Seeding twice with the same number makes std::rand repeat its sequence, so an id taken from
    // the draw alone would be equal for both bots.
    std::srand(7);
    CBotPlayer* first = AddBot("One");
    std::srand(7); // the same draw again
    CBotPlayer* second = AddBot("Two");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first->botPeer->connectID, second->botPeer->connectID);
    // ENet keeps the host in network byte order, so reading it byte by byte gives the parts in
    // their written order on every machine.
    const u8* host = reinterpret_cast<const u8*>(&first->botPeer->address.host);
    // The first three bytes name a block reserved for documentation, which no real host should
    // use; the last byte stays off 0 and 255, the block's network and broadcast addresses.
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
    // Both bots are still there at this point, so the stop itself has to remove them.
    world.Stop();
    stopped = true;
    EXPECT_TRUE(botPlayers().empty());
}

} // namespace

namespace {
// Notes each filled rectangle and each text with its box and colour.
struct PanelPainter : orvtest::RecordingPainter
{
    // One drawn item; for a filled rectangle the text stays empty.
    struct Drawn
    {
        std::wstring text;
        s32 x1, y1, x2, y2;
        u32 colour;
    };
    // Kept apart and in drawing order, so that box i can be compared with label i.
    std::vector<Drawn> fills, boxes;
    void fillRect(s32 x1, s32 y1, s32 x2, s32 y2, SColor colour) override
    {
        fills.push_back({L"", x1, y1, x2, y2, colour.color});
    }
    void text(const core::stringw& text, s32 x1, s32 y1, s32 x2, s32 y2, SColor colour, bool hcenter, bool vcenter,
              const std::string&, int) override
    {
        // Checked on every text drawn, so a single label not centred both ways fails the case.
        EXPECT_TRUE(hcenter && vcenter);
        boxes.push_back({text.c_str(), x1, y1, x2, y2, colour.color});
    }
};
} // namespace

// With the debug level set the bot's labels show as a panel at (85, 10),
// 100 wide and 8 high a label, the highlighted one in white and the others
// faded; at debug level 0, or with no labels, nothing is drawn. The reset
// keeps the labels, moves the highlight to the first and lets go of the
// target; the bot's end lets go of every label's entity.
TEST_F(Bots, TheLabelsPanelShowsEveryLabelWithTheHighlightedOneBright)
{
    CApplicationState* shared = getApplicationState();
    // Stays empty when an application state exists already; otherwise it owns one until the case
    // ends.
    std::unique_ptr<CApplicationState> own;
    if (!shared) {
        own = std::make_unique<CApplicationState>();
        shared = own.get();
    }
    const s32 savedDebug = shared->g_debug;
    CBotPlayer* bot = AddBot("Labeller");
    ASSERT_NE(bot, nullptr);
    CBotPlayer* other = AddBot("Other");
    ASSERT_NE(other, nullptr);
    for (const wchar_t* text : {L"first", L"second", L"third"}) {
        bot->labels.push_back(std::make_unique<CBotPlayer::Label>());
        bot->labels.back()->text = text;
        // Labels and target all refer to the same bot, which shows when each handle lets go: the
        // target at the reset, the labels only when that bot is deleted.
        bot->labels.back()->entity.assign(other);
    }
    // The middle label is highlighted, so neither a fixed first nor a fixed last one could pass
    // the colour check.
    bot->labelIndex = 1;
    bot->target.assign(other);
    PanelPainter painter;
    setWorldPainter(&painter);
    // The labels are in place already, so the debug level alone keeps the panel away.
    shared->g_debug = 0;
    bot->Render();
    EXPECT_TRUE(painter.fills.empty() && painter.boxes.empty()) << "debug level 0";
    shared->g_debug = 1;
    bot->Render();
    ASSERT_EQ(painter.fills.size(), 1u);
    // The fill covers all three labels: 85 + 100 = 185 across and 10 + 3 * 8 = 34 down.
    EXPECT_EQ(painter.fills[0].x1, 85);
    EXPECT_EQ(painter.fills[0].y1, 10);
    EXPECT_EQ(painter.fills[0].x2, 185);
    EXPECT_EQ(painter.fills[0].y2, 34);
    EXPECT_EQ(painter.fills[0].colour, 0x7f2f1678u);
    ASSERT_EQ(painter.boxes.size(), 3u);
    // Alpha comes first in these colours: 0x9b (155 of 255) for the faded labels, 0xff for the one
    // at index 1.
    const u32 colours[] = {0x9bffffffu, 0xffffffffu, 0x9bffffffu};
    for (s32 i = 0; i < 3; ++i) {
        EXPECT_EQ(painter.boxes[size_t(i)].text, bot->labels[size_t(i)]->text);
        // The boxes touch without a gap: label 2 runs from 10 + 16 = 26 to 18 + 16 = 34, the lower
        // edge of the panel.
        EXPECT_EQ(painter.boxes[size_t(i)].y1, 10 + 8 * i);
        EXPECT_EQ(painter.boxes[size_t(i)].y2, 18 + 8 * i);
        EXPECT_EQ(painter.boxes[size_t(i)].x1, 85);
        EXPECT_EQ(painter.boxes[size_t(i)].x2, 185);
        EXPECT_EQ(painter.boxes[size_t(i)].colour, colours[i]) << i;
    }
    // The painter adds to its lists on every render, so the earlier panel has to be cleared before
    // emptiness can mean anything.
    painter.fills.clear();
    painter.boxes.clear();
    other->Render();
    EXPECT_TRUE(painter.fills.empty() && painter.boxes.empty()) << "no labels";

    bot->Reset();
    EXPECT_EQ(bot->labelIndex, 0);
    EXPECT_EQ(bot->labels.size(), 3u);
    EXPECT_EQ(bot->target.get(), nullptr);
    EXPECT_EQ(bot->labels[0]->entity.get(), other);
    // The labelled entity going clears the labels' handles.
    delete other;
    EXPECT_EQ(bot->labels[0]->entity.get(), nullptr);
    // The painter is a local object, so the global pointer to it is taken back before it goes out
    // of scope.
    setWorldPainter(nullptr);
    shared->g_debug = savedDebug;
}
