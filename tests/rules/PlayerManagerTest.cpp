/*
 * Checks how a server's list of players handles names, joining and leaving, kicks, lookups and
 * upkeep per tick. A fixture registers one manager for the process, and its tests add players,
 * call the manager directly or through Update, then read the players' fields, the hooks' records
 * and the captured console lines. A kick goes through two stages: KickPlayer marks the player and
 * sets a countdown, and for bots later Updates run it down and remove them. RemovePlayer leaves a
 * record by user name that a returning player can claim. Where time matters, a test sets a local
 * scheduler's tickCount by hand instead of waiting.
 */
#include <gtest/gtest.h>
#include <enet/enet.h>

#include <memory>
#include <string>
#include <vector>

#include "app/GameSettings.h"
#include "app/TaskScheduler.h"
#include "console/ChatConsole.h"
#include "data/ConsoleCapture.h"
#include "net/session/Net.h"
#include "rules/Player.h"
#include "rules/PlayerManager.h"
#include "rules/PlayerNames.h"
#include "rules/PlayerSecurity.h"
#include "rules/Rules.h"
#include "rules/WorldState.h"
#include "rules/RulesScriptBindings.h"
#include "app/ProcessRole.h"

namespace {

class PlayerManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        net = std::make_unique<CNet>();
        processRole().hostsServer = true;
        manager = std::make_unique<CPlayerManager>();
        setPlayerManager(manager.get());
    }
    void TearDown() override
    {
        manager.reset();
        setPlayerManager(nullptr);
        // The hooks live in process-wide state, so a fresh PlayerSecurity keeps one test's
        // immunities from deciding kicks in the next.
        playerSecurity() = PlayerSecurity{};
    }
    // Joins a player without a peer. The names are set directly after AddPlayer and skip
    // ValidateCharacterName, so a test can hold duplicate, reserved or unprintable names. The
    // tests never delete the player they hand over here.
    CPlayer* add(const std::string& user, const std::string& character)
    {
        CPlayer* p = manager->AddPlayer(nullptr, new CPlayer());
        p->setUsername(user);
        p->setCharacterName(character);
        return p;
    }
    // Declared first, so it is built before the net and the manager and destroyed after them.
    ConsoleCapture console;
    std::unique_ptr<CNet> net;
    std::unique_ptr<CPlayerManager> manager;
};

// The first four players occupy the names that the rows clash with. Taken holds Knight as a
// character name, while Knight~2 is a user name; a character name has to avoid both kinds.
TEST_F(PlayerManagerTest, NameTable)
{
    add("Taken", "Knight");
    add("Knight~2", "Other");
    add("Both", "x");
    add("y", "Both");
    struct Case
    {
        std::string in;
        s32 max;
        bool characterName;
        std::string out;
    };
    // The suffix grows by one for each clash and is not simply the first free one: Both meets a
    // user name (~2), then another player's character name (~3), though nobody is called Both~2.
    // The limit counts bytes: 19 letters and a two-byte letter make 21, so the whole last letter
    // goes and 19 remain. Escape sequences are removed whole, which is why no [31m stays behind in
    // Evil name.
    const Case cases[] = {
        {"  Alice  ", 20, true, "Alice"},
        {"\tBob\r\n", 20, true, "Bob"},
        {"Knight", 20, true, "Knight~3"},     // Knight taken, Knight~2 taken
        {"Both", 20, true, "Both~3"},         // one user name and one character name
        {"Both", 20, false, "Both~2"},        // user names only clash with user names
        {"Knight", 20, false, "Knight"},
        {"Admin", 20, true, "Peasant"},       // reserved
        {" Admin", 20, true, "Peasant"},      // reserved as it is used: blanks go first
        {"Server\t ", 20, true, "Peasant"},
        {"\x1B[1m Orv \x07", 20, true, "Peasant"},
        {"Admin", 20, false, "Admin"},        // not a character name
        {"abcdefghijklmnopqrstuvwxyz", 20, true, "abcdefghijklmnopqrst"},
        {"abcdefghijklmnopqrs\xC3\xA9", 20, true, "abcdefghijklmnopqrs"}, // no half code point
        {"Ev\x1B[31mil\x07 name", 20, true, "Evil name"},
        {"bad\xFF\xC2\x85tag", 10, false, "badtag"},
        {"", 20, true, ""},
    };
    CPlayer* asker = add("asker", "asker");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        // Validation rewrites the string in place and leaves the asker's own names alone, so one
        // row's result cannot clash in a later row: Peasant comes back four times without a
        // suffix.
        std::string name = c.in;
        manager->ValidateCharacterName(name, asker, c.max, c.characterName);
        EXPECT_EQ(name, c.out);
    }
}

// The owner's user name is Admin already, yet the result has no ~2: a player's own name is no
// clash for itself. The second player has no claim to Moderator by name and keeps it through
// guardFlag alone.
TEST_F(PlayerManagerTest, ReservedNameIsKeptByItsOwnUserOrAModerator)
{
    CPlayer* owner = add("Admin", "x");
    std::string name = "Admin";
    manager->ValidateCharacterName(name, owner, 20, true);
    EXPECT_EQ(name, "Admin");
    CPlayer* mod = add("m", "m");
    mod->guardFlag = true;
    name = "Moderator";
    manager->ValidateCharacterName(name, mod, 20, true);
    EXPECT_EQ(name, "Moderator");
}

TEST_F(PlayerManagerTest, KickImmunityIsPerReason)
{
    // Grants a single feature to a single user name. A ban asks for a different feature,
    // ban_immunity, as the next test shows, so this grant does not stop it.
    playerSecurity().checkAccessFeature = [](CPlayer* p, const std::string& f) {
        return p->username == "immune" && f == "kick_immunity";
    };
    struct Case { s32 reason; bool kicked; s32 countdown; };
    for (Case c : {Case{DISCONNECT_KICKED, false, 3000}, Case{DISCONNECT_HIGH_PING, true, 15},
                   Case{DISCONNECT_BANNED, true, 15}}) {
        SCOPED_TRACE(c.reason);
        // Each round adds a new player under the same user name, so a kick taken in one round
        // cannot affect the next. A refused kick leaves the countdown at 3000; an accepted one
        // sets it to 15 ticks.
        CPlayer* p = add("immune", "i");
        manager->KickPlayer(p, 300, c.reason);
        EXPECT_EQ(p->kicked, c.kicked);
        EXPECT_EQ(p->kickCountdown, c.countdown);
    }
    EXPECT_EQ(console.count("Cannot kick player with kick immunity"), 1u);
}

// The player is told why only when its kick is taken: not when its immunity
// refuses it, and once for a player already on its way out.
TEST_F(PlayerManagerTest, OnlyAnAcceptedKickTellsThePlayerWhy)
{
    playerSecurity().checkAccessFeature = [](CPlayer* p, const std::string& f) {
        return p->username == "immune" && f == "ban_immunity";
    };
    // Static because the hook below is a lambda without captures, and cleared because a static
    // keeps its content if the test runs again in the same process.
    static std::vector<std::string> told;
    told.clear();
    setKickNoticeHook([](CPlayer* p, s32 reason, const std::string& text) {
        told.push_back(p->username + " " + std::to_string(reason) + " " + text);
    });
    CPlayer* immune = add("immune", "i");
    manager->KickPlayer(immune, 1000, DISCONNECT_BANNED, "griefing");
    EXPECT_FALSE(immune->kicked);
    EXPECT_TRUE(told.empty());
    CPlayer* other = add("other", "o");
    manager->KickPlayer(other, 1000, DISCONNECT_BANNED, "griefing");
    // This player is already kicked, so the second call must add no notice, even with another
    // reason.
    manager->KickPlayer(other, 300, DISCONNECT_KICKED);
    setKickNoticeHook(nullptr);
    // Each entry joins user name, reason number and text, so the 7 is the value of
    // DISCONNECT_BANNED.
    EXPECT_EQ(told, (std::vector<std::string>{"other 7 griefing"}));
}

TEST_F(PlayerManagerTest, PingKickAtFifteenTicksNotFourteen)
{
    net->sv_maxping = 350;
    // With no warnings to use up, a single CheckPingKick decides, and the loop can compare the two
    // pings directly.
    net->sv_maxping_warnings = 0;
    net->sv_pingkick_time = 1;
    for (s16 ping : {14, 15}) {
        SCOPED_TRACE(ping);
        CPlayer* p = add("p" + std::to_string(ping), "c");
        p->stats[PS_PING] = ping;
        manager->CheckPingKick();
        EXPECT_EQ(p->kicked, ping == 15);
        if (p->kicked) {
            EXPECT_EQ(p->kickReason, DISCONNECT_HIGH_PING);
            EXPECT_EQ(p->kickArgument, 30); // one second, never a permanent ban
        }
    }
}

// Zero seconds turned straight into ticks would give 0, which a ban reads as permanent. The
// argument therefore has to stay above zero; the kick is asserted first so that the value checked
// really comes from one.
TEST_F(PlayerManagerTest, PingKickOfZeroSecondsIsNoPermanentBan)
{
    net->sv_maxping_warnings = 0;
    net->sv_pingkick_time = 0;
    CPlayer* p = add("p", "c");
    p->stats[PS_PING] = 100;
    manager->CheckPingKick();
    ASSERT_TRUE(p->kicked);
    EXPECT_GT(p->kickArgument, 0);
}

// The client's own traffic sets its ping: its kick is handed on as a ban of
// conduct, which never bans a name the client merely claimed.
TEST_F(PlayerManagerTest, APingKickIsABanOfConduct)
{
    net->sv_maxping_warnings = 0;
    std::vector<bool> conducts;
    playerSecurity().banPlayer = [&](CPlayer*, s32, s32, const std::string&, bool conduct) {
        conducts.push_back(conduct);
    };
    CPlayer* p = add("p", "c");
    p->stats[PS_PING] = 100;
    manager->CheckPingKick();
    // The hook refers to the local vector, so it is removed before that vector goes out of scope.
    // TearDown would be too late, as it runs after the test body and destroys the manager before
    // it resets the hooks.
    playerSecurity().banPlayer = nullptr;
    EXPECT_EQ(conducts, std::vector<bool>{true});
}

TEST(PlayerNames, AUserNameIsCleanOnlyWhenTheNameRulesWouldKeepItAsItIs)
{
    const std::string twenty(20, 'a');
    struct Case
    {
        std::string name;
        bool clean;
    };
    // Blanks are fine inside a name but not at its ends, where validation would trim them. The
    // name with a zero byte is built with its length, 5, since a plain literal would end at the
    // zero and pass as nul.
    const Case cases[] = {
        {"Tester", true},
        {twenty, true},
        {twenty + "a", false},
        // 18 bytes and one two-byte letter: 20 bytes; one more letter is 22.
        {std::string(18, 'a') + "\xC3\xA9", true},
        {std::string(19, 'a') + "\xC3\xA9", false},
        {"", false},
        {"two words", true},
        {" lead", false},
        {"trail ", false},
        {"tab\tname", false},
        {"line\nbreak", false},
        {"bell\x07", false},
        {"esc\x1B[31mred", false},
        {std::string("nul\0x", 5), false},
        {"del\x7F", false},
        {"bad\xFF", false},
        {std::string(5000, 'x'), false},
    };
    // Only the first 40 bytes go into a failure message, which keeps the 5000-byte name out of the
    // log.
    for (const Case& c : cases)
        EXPECT_EQ(isCleanUserName(c.name), c.clean) << c.name.substr(0, 40);
}

// A script's ban of seconds becomes ticks; a negative one is permanent (-1).
// Zero ticks read as a permanent ban: a ban of 0 seconds lasts one tick, the
// shortest ban there is (as a ping kick of 0 seconds does).
TEST_F(PlayerManagerTest, BanSecondsBecomeTicks)
{
    EXPECT_EQ(banSecondsToTicks(60), 1800);
    EXPECT_EQ(banSecondsToTicks(1), 30);
    EXPECT_EQ(banSecondsToTicks(0), 1);
    EXPECT_EQ(banSecondsToTicks(-1), -1);
    // Thirty ticks a second would overflow 32 bits here, so the result stops at the largest value
    // instead of wrapping to a negative one, which would mean permanent.
    EXPECT_EQ(banSecondsToTicks(0x7FFFFFFF), 0x7FFFFFFF);
}

TEST_F(PlayerManagerTest, RejoinWithinTwoMinutesGetsTheStatsBack)
{
    CTaskScheduler scheduler(30);
    // Two minutes are 3600 ticks: 119 seconds are 3570 and still inside, 121 seconds are 3630 and
    // too late.
    for (s32 seconds : {119, 121}) {
        SCOPED_TRACE(seconds);
        scheduler.tickCount = 1000;
        CPlayer* p = add("returning", "r");
        p->stats[PS_SCORE] = 42;
        manager->RemovePlayer(p);
        ASSERT_NE(manager->findRecentlyLeft("returning"), nullptr);
        scheduler.tickCount = 1000 + u64(seconds) * 30;
        CPlayer* again = add("returning", "r");
        EXPECT_EQ(manager->restoreRecentlyLeft(again, scheduler.tickCount), seconds == 119);
        EXPECT_EQ(again->stats[PS_SCORE], seconds == 119 ? 42 : 0);
        // The record is gone after a refused claim as well as a granted one, so a late player
        // cannot try again.
        EXPECT_EQ(manager->findRecentlyLeft("returning"), nullptr); // emptied
        manager->RemovePlayer(again);
        // Removing the returned player has just written a new record, which must not reach the
        // second round.
        manager->recentlyLeft.clear();
    }
}

// Fifteen minutes are 27000 ticks. The player leaves at 500, so at 27000 the record is 26500 ticks
// old and stays, and at 28000 it is 27500 old and goes. Both times are multiples of 1000 because
// old records are only cleared at those ticks.
TEST_F(PlayerManagerTest, RecordsExpireAfterFifteenMinutesAtAThousandTickMark)
{
    CTaskScheduler scheduler(30);
    scheduler.tickCount = 500;
    manager->RemovePlayer(add("gone", "g"));
    scheduler.tickCount = 27000; // 900 s after 500 minus a little: kept
    manager->Update();
    EXPECT_NE(manager->findRecentlyLeft("gone"), nullptr);
    scheduler.tickCount = 28000;
    manager->Update();
    EXPECT_EQ(manager->findRecentlyLeft("gone"), nullptr);
}

TEST_F(PlayerManagerTest, KickedBotsGoAfterFifteenTicksLastFirst)
{
    CPlayer* a = add("botA", "a");
    CPlayer* b = add("botB", "b");
    a->bot = b->bot = true;
    manager->KickPlayer(a, 300, DISCONNECT_KICKED);
    manager->KickPlayer(b, 300, DISCONNECT_KICKED);
    // The countdown starts at 15 and each Update takes one off, so both bots are still listed
    // after 14 and leave together in the next.
    for (int i = 0; i < 14; ++i)
        manager->Update();
    EXPECT_EQ(manager->getPlayersCount(), 2);
    manager->Update();
    EXPECT_EQ(manager->getPlayersCount(), 0);
    ASSERT_GE(console.lines.size(), 4u);
    EXPECT_EQ(console.count("Removing Bot botA"), 1u);
    // The counts of players left prove the order: botB, added last, goes while botA is still
    // there.
    EXPECT_EQ(console.count("Player botB left the game (players left 1)"), 1u);
    EXPECT_EQ(console.count("Player botA left the game (players left 0)"), 1u);
}

TEST_F(PlayerManagerTest, SameConnectIdJoinsOnce)
{
    ENetPeer first{}, second{};
    first.address.host = second.address.host = 0x0100007F;
    first.connectID = second.connectID = 5;
    CPlayer* p = manager->AddPlayer(&first);
    EXPECT_EQ(manager->AddPlayer(&first), p);
    // A different peer object with the same address and connect id is the same player, so the
    // existing one comes back. Of the two repeated joins only one writes the console line.
    EXPECT_EQ(manager->AddPlayer(&second), p);
    EXPECT_EQ(manager->getPlayersCount(), 1);
    EXPECT_EQ(console.count("Player with same ConnectID already here"), 1u);
}

TEST_F(PlayerManagerTest, LookupsAndCountsScanThePlayersInOrder)
{
    ENetPeer first{}, second{};
    first.address.host = second.address.host = 0x0100007F;
    first.connectID = 5;
    second.connectID = 9;
    CPlayer* a = manager->AddPlayer(&first);
    CPlayer* b = manager->AddPlayer(&second);
    CPlayer* bot = add("bot", "bot");
    bot->bot = true;
    a->team = 1;
    b->team = 200;
    bot->team = 1;
    EXPECT_EQ(manager->getPlayerByConnectID(5), a);
    EXPECT_EQ(manager->getPlayerByConnectID(9), b);
    EXPECT_EQ(manager->getPlayerByConnectID(7), nullptr);
    EXPECT_EQ(manager->getPlayerByConnectID(0), nullptr); // the bot has no peer
    EXPECT_EQ(manager->getPlayerByIP(0x0100007F), a);     // the first of two on one address
    EXPECT_EQ(manager->getPlayerByIP(0x0200007F), nullptr);
    EXPECT_EQ(manager->countHumans(), 2);
    // The bot is left out here and among the humans, and b on team 200 counts as a spectator,
    // which leaves a. countTeam does include bots, hence 2 for team 1.
    EXPECT_EQ(manager->countNotSpectators(), 1);
    EXPECT_EQ(manager->countTeam(1), 2);
    EXPECT_EQ(manager->countTeam(200), 1);
    EXPECT_EQ(manager->countTeam(0), 0);
    EXPECT_EQ(manager->indexOf(b), 1);
    EXPECT_EQ(manager->indexOf(nullptr), -1);
    // A kicked player stays in the list until its countdown ends, but indexOf treats it as gone at
    // once.
    b->kicked = true;
    EXPECT_EQ(manager->indexOf(b), -1);
    // Without rules in the world the next team is no change; no player: nothing.
    manager->nextTeam(nullptr);
    manager->nextTeam(a);
    EXPECT_EQ(a->team, 1);
}

// The raw name is stored as given and cleaned when the line is written. The escape sequence goes
// as a whole, leaving no [2J, and the line break goes too, so the message stays on one line.
TEST_F(PlayerManagerTest, LeaveLineHasNoControlCharacters)
{
    CPlayer* p = add("x\x1B[2Jy\n", "c");
    manager->RemovePlayer(p);
    EXPECT_EQ(console.count("Player xy left the game (players left 0)"), 1u);
}

// The chat console is hidden and closed while the rules of the game in play
// forbid chat or while it is disabled, and shown again otherwise; only
// players of other processes move it.
TEST_F(PlayerManagerTest, TheChatConsoleFollowsTheRulesOfTheGameInPlay)
{
    CTaskScheduler scheduler(30);
    CRules rules;
    CWorldState world;
    world.rules = &rules;
    CGameSettings settings;
    settings.worldReady = true;
    CChatConsole chat;
    CPlayer* own = add("own", "own");
    own->local = true;
    CPlayer* bot = add("bot", "bot");
    bot->bot = true;
    struct Step
    {
        const char* name;
        bool remotePlayer;
        bool chatAllowed;
        bool disabled;
        bool inGame;
        bool visible;
    } steps[] = {
        {"only the own player and a bot: nothing moves it", false, false, false, true, true},
        {"the rules forbid chat", true, false, false, true, false},
        {"the rules allow it again", true, true, false, true, true},
        {"the console is disabled", true, true, true, true, false},
        {"enabled again", true, true, false, true, true},
        {"forbidden before the world is ready", true, false, false, false, true},
    };
    CPlayer* remote = nullptr;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // The remote player joins in the second step and stays, so the later steps depend on this
        // order.
        if (step.remotePlayer && !remote)
            remote = add("remote", "remote");
        rules.chat = step.chatAllowed;
        chat.hideChat = step.disabled;
        settings.worldReady = step.inGame;
        // Starting each step shown and open means that a hidden console was hidden by this very
        // Update, not by an earlier step.
        chat.visible = true;
        chat.open = true;
        manager->Update();
        EXPECT_EQ(chat.visible, step.visible);
        EXPECT_EQ(chat.open, step.visible);
    }
    // The rules are a local object, so the world lets go of them before its own destructor runs.
    world.rules = nullptr;
}

TEST_F(PlayerManagerTest, TeamListsSortByScoreThenKills)
{
    CPlayer* a = add("a", "a");
    CPlayer* b = add("b", "b");
    CPlayer* c = add("c", "c");
    CPlayer* none = add("d", "d");
    a->team = b->team = c->team = 1;
    none->team = 255;
    a->stats[PS_SCORE] = 1;
    b->stats[PS_SCORE] = 5;
    c->stats[PS_SCORE] = 5;
    c->stats[PS_KILLS] = 2;
    // The lists are keyed by team number, and team 255 gets none, so only team 1 remains. There b
    // and c tie at score 5, and c's 2 kills against 0 put it first; a follows with score 1.
    manager->UpdateTeamLists();
    ASSERT_EQ(manager->teamLists.size(), 1u);
    EXPECT_EQ(manager->teamLists[1], (std::vector<CPlayer*>{c, b, a}));
}

} // namespace
