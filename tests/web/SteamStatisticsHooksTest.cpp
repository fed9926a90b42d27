// The statistics hooks: game events of a small world reach the statistics
// object of a scripted platform through the world's own code paths (rules
// events, hits, attachments, inventories, blob and rules commands), count
// only on a client whose statistics arrived, and never on a process that
// hosts a server.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "blob/BlobHitRecord.h"
#include "components/Attachment.h"
#include "components/Shape.h"
#include "components/ComponentWorld.h"
#include "components/Inventory.h"
#include "platform/ScriptedSteamPlatform.h"
#include "rules/PlayerManager.h"
#include "rules/Rules.h"
#include "rules/StatisticsHooks.h"
#include "support/OrvProcess.h"
#include "web/SteamAchievements.h"
#include "web/SteamManager.h"
#include "web/SteamStatisticsHooks.h"
#include "web/SteamUserStats.h"

#include "app/ApplicationState.h"

using namespace componenttest;

namespace {

// Hitter values of the hooks' names (the game's script enum supplies them).
enum Hitter : u8
{
    // The numbers matter only inside these tests, where SetUp maps the names to them. Two values
    // have a rule: Nothing has to be 0, which is what a missing name reads as, and Other must stay
    // out of the map so that it matches no name.
    Nothing = 0, Drill, Stomp, Boulder, CataBoulder, Bite, Fire, Burn, Flying, Bomb, Keg, Arrow, Sword, Builder,
    Drown, Other = 99,
};

// A small world with two players a team: me, the local player, and mate on team 0, enemy and
// enemy2 on team 1. SetUp ends in the client role with the statistics marked as arrived, so an
// event counts unless a test closes a gate. The manager owns the statistics object, and stats is
// only a borrowed pointer to it.
struct StatsWorld : ComponentWorld
{
    orvtest::TempDir dir;
    ScriptedSteamPlatform platform;
    std::unique_ptr<CSteamManager> manager;
    CSteamUserStats* stats = nullptr;
    std::vector<CPlayer*> players;
    CPlayer* me = nullptr;
    CPlayer* mate = nullptr;
    CPlayer* enemy = nullptr;
    CPlayer* enemy2 = nullptr;

    void SetUp() override
    {
        // Switched on before the world is built so that its objects get net ids, which the
        // commands and hit records use to name blobs and players.
        CNetObject::setAssignsIds(true);
        ComponentWorld::SetUp();
        for (SteamAchievement& achievement : steamAchievements)
            achievement.achieved = false;
        platform.appId = 7;
        installScriptedSteamPlatform(&platform);
        manager = std::make_unique<CSteamManager>();
        manager->init(true);
        steamMode = true;
        stats = manager->userStats.get();
        ASSERT_NE(stats, nullptr);
        // Marks the statistics as arrived without posting the platform's notification; the
        // counters start as the object was made.
        stats->statsValid = true;
        // Hitters and arrow types are looked up by name, and these maps supply the ids that the
        // hooks compare with.
        stats->hitterIds = {{"drill", Drill}, {"stomp", Stomp},     {"boulder", Boulder}, {"cata_boulder", CataBoulder},
                            {"bite", Bite},   {"fire", Fire},       {"burn", Burn},       {"flying", Flying},
                            {"bomb", Bomb},   {"keg", Keg},         {"arrow", Arrow},     {"sword", Sword},
                            {"builder", Builder}, {"drown", Drown}};
        stats->arrowTypeIds = {{"normal", 0}, {"water", 1}, {"fire", 2}};
        setStatisticsHooks(&steamStatisticsHooks());
        me = player(0, true);
        mate = player(0);
        enemy = player(1);
        enemy2 = player(1);
        // Comes last, so the world and the players are made in the server role; blob() changes
        // back to it for each spawn.
        becomeClient();
    }
    void TearDown() override
    {
        // The hooks go first: they lead to the statistics object, which the manager owns, and
        // tearing down players and blobs could otherwise still raise events.
        setStatisticsHooks(nullptr);
        CPlayer::localPlayers[0] = nullptr;
        CPlayer::localPlayer = nullptr;
        // The list holds plain pointers, so it is emptied before the players are deleted below.
        if (CPlayerManager* list = getPlayerManager())
            list->players.clear();
        for (CPlayer* each : players)
            delete each;
        if (manager)
            manager->shutdown();
        installScriptedSteamPlatform(nullptr);
        steamMode = false;
        becomeServer();
        ComponentWorld::TearDown();
        CNetObject::setAssignsIds(false);
    }

    // The fixture owns each player made here and deletes it in TearDown. A local one is entered
    // both as localPlayers[0] and as localPlayer.
    CPlayer* player(u8 team, bool local = false)
    {
        auto* made = new CPlayer(nullptr);
        made->team = team;
        players.push_back(made);
        if (CPlayerManager* list = getPlayerManager())
            list->players.push_back(made);
        if (local) {
            made->local = true;
            CPlayer::localPlayers[0] = made;
            CPlayer::localPlayer = made;
        }
        return made;
    }
    // A blob of that name (a shape, an attachment without points, and a 4 x 4
    // inventory), made as the server makes it.
    CBlob* blob(const std::string& name, u8 team = 0, CPlayer* owner = nullptr, Vec2f at = Vec2f(40, 40))
    {
        const std::string path = dir.file(name + ".cfg");
        // The file is written once for each name, and later blobs of that name reuse it. The text
        // is the bare blob's with the name exchanged and an inventory added.
        if (!orvtest::fileExists(path)) {
            std::string text = *orvtest::readFile(orvtest::dataFile("blobs/bare.cfg"));
            replace(text, "$name = bare", "$name = " + name);
            replace(text, "$inventory_factory =", "$inventory_factory = generic_inventory\n@$inventory_scripts =\n"
                                                  "u8 inventory_slots_width = 4\nu8 inventory_slots_height = 4\n"
                                                  "$inventory_menu = Box");
            orvtest::writeFile(path, text);
        }
        // Spawning needs the server role. The role is put back before the owner is assigned, so
        // that step runs in the role the test had chosen.
        const bool wasClient = !processHostsServer();
        becomeServer();
        CBlob* made = spawn(path, at);
        if (wasClient)
            becomeClient();
        if (made) {
            made->teamNum = team;
            if (owner)
                made->AssignPlayer(owner);
        }
        return made;
    }
    // Every blob lets go of its player: the next blob made for one is its only one.
    static void unlinkAll()
    {
        // Walks over a copy, so that the list may change while players are let go.
        for (CBlob* each : std::vector<CBlob*>(CBlob::blobList))
            if (each->controllerPlayer)
                each->AssignPlayer(nullptr);
    }
    // The player's blob is now a new one of that name.
    CBlob* give(CPlayer* owner, const std::string& name)
    {
        // The old blob stays in the world without a player. Letting go first keeps the player from
        // holding two blobs.
        if (owner->blob)
            owner->blob->AssignPlayer(nullptr);
        return blob(name, owner->team, owner);
    }
    static void replace(std::string& text, const std::string& what, const std::string& with)
    {
        const size_t at = text.find(what);
        // The assertion leaves this helper alone and the text stays as it was, so the message
        // names the missing piece while the caller goes on. Only the first match is replaced.
        ASSERT_NE(at, std::string::npos) << what;
        text.replace(at, what.size(), with);
    }
    // Reads what was sent to the platform, not the achieved flags. A test that wants to see an
    // achievement a second time has to clear both the list and the flag.
    bool unlocked(const char* name) const
    {
        for (const std::string& set : platform.achievementsSet)
            if (set == name)
                return true;
        return false;
    }
    s32 count(CSteamUserStats::Counter counter) const { return stats->counters[counter]; }
    CRules& rules() { return *world.rules; }
    // The ids a script command travels with: its wire id and a stream naming a net id.
    static CBitStream naming(u16 netId)
    {
        CBitStream params;
        params.write_u16(netId);
        // Sets the stream back to its start; otherwise the reader would begin behind the id just
        // written.
        params.ResetBitIndex();
        return params;
    }
    AttachmentPoint* point(CBlob* owner, const std::string& name, bool socket)
    {
        // A fatal assertion cannot be used in a function that returns a value, so a missing
        // attachment is recorded here and null is returned for the caller to check.
        EXPECT_NE(owner->attachment, nullptr);
        return owner->attachment ? owner->attachment->AddAttachmentPoint(name, socket) : nullptr;
    }
};

// Each event through the world's own caller, with what it changes on a
// client whose statistics arrived.
struct WiredEvent
{
    // Run fires the event and counted looks for its own result. Both get the world as a parameter,
    // so the same entry can run once as a server and once as a client.
    const char* what;
    std::function<void(StatsWorld&)> run;
    std::function<bool(StatsWorld&)> counted;
};

std::vector<WiredEvent> wiredEvents()
{
    using W = StatsWorld;
    return {
        {"a kill by the rules' player death",
         [](W& w) {
             // The local player gets a living blob, as kills are judged by the class and state of
             // the killer's blob as well.
             w.blob("knight", 0, w.me);
             w.rules().OnPlayerDie(w.enemy, w.me, Drill);
         },
         [](W& w) { return w.count(CSteamUserStats::Kills) == 1 && w.count(CSteamUserStats::KillsDrill) == 1; }},
        {"a sword hit on a bush replayed by the client",
         [](W& w) {
             CBlob* mine = w.blob("knight", 0, w.me);
             CBlob* bush = w.blob("bush", 1);
             CBitStream record;
             writeHitRecord(record, {Vec2f(1, 1), Vec2f(0, 0), bush->getNetworkID(), Sword},
                            {{1.0f, 1.0f}, {0.0f, 1.0f}});
             record.ResetBitIndex();
             mine->ReplayHit(record);
         },
         [](W& w) { return w.unlocked("ACH_STAB_SHRUB"); }},
        {"a rules restart after the local team won",
         [](W& w) {
             // Team 0 is the local player's team. The win is reported when the rules restart, not
             // when team_won is set.
             w.rules().team_won.set(0);
             w.rules().RestartRules();
         },
         [](W& w) { return w.count(CSteamUserStats::Wins) == 1; }},
        {"an enemy mine dies after the local player's damage",
         [](W& w) {
             CBlob* mine = w.blob("mine", 1);
             // The mine belongs to team 1 and the latest damage to it came from the local player;
             // its death then counts as defusing.
             CActor::SetPlayerRef(&mine->playerOfRecentDamage, w.me);
             w.rules().OnBlobDie(mine);
         },
         [](W& w) { return w.unlocked("ACH_DEFUSE_MINE"); }},
        {"a water arrow of the local player is created",
         [](W& w) {
             CBlob* arrow = w.blob("arrow", 0);
             CActor::SetPlayerRef(&arrow->damageOwnerPlayer, w.me);
             // Type 1 is the id that SetUp gives to "water". Owner and type are set before the
             // event is raised, because the hook reads both from the arrow.
             arrow->set_u8("arrow type", 1);
             w.rules().OnBlobCreated(arrow);
         },
         [](W& w) { return w.count(CSteamUserStats::UsedWaterAmmo) == 1; }},
        {"a chicken is picked up by the local player's blob",
         [](W& w) {
             CBlob* mine = w.blob("knight", 0, w.me);
             CBlob* chicken = w.blob("chicken", 0);
             AttachmentPoint* pickup = w.point(mine, "PICKUP", true);
             ASSERT_NE(pickup, nullptr);
             // One attachment raises two counters, the one for chickens and the one for the number
             // of animal kinds used.
             pickup->AttachBlob(chicken, 0, false, Vec2f(0, 0));
         },
         [](W& w) {
             return w.count(CSteamUserStats::UsedChicken) == 1 && w.count(CSteamUserStats::UsedAnimalTypes) == 1;
         }},
        {"a warboat turns to the local team beside the local player's blob",
         [](W& w) {
             w.blob("knight", 0, w.me, Vec2f(270, 60));
             CBlob* boat = w.blob("warboat", 0, nullptr, Vec2f(250, 60));
             w.tick(); // the map places them
             // The second argument is the team the boat had before; the blob already carries its
             // new team 0. The local player's blob is 20 units away.
             w.rules().OnBlobChangeTeam(boat, 1);
         },
         [](W& w) { return w.count(CSteamUserStats::WarboatCaps) == 1; }},
        {"the local player's chat line",
         [](W& w) {
             std::string in = "hello", out = "hello";
             w.rules().OnClientProcessChat(in, out, w.me);
         },
         [](W& w) { return w.unlocked("ACH_USE_CHAT"); }},
        {"a flag's capture command naming the local player's blob",
         [](W& w) {
             CBlob* mine = w.blob("knight", 0, w.me);
             CBlob* flag = w.blob("ctf_flag", 1);
             const u8 capture = flag->addCommandID("capture");
             CBitStream params = W::naming(mine->getNetworkID());
             // HandleEngineCommand takes a script command's id raised by 19, whereas onBlobCommand
             // takes the plain id. The stream names the blob that captures.
             flag->HandleEngineCommand(static_cast<u8>(capture + 19), params);
         },
         [](W& w) { return w.count(CSteamUserStats::FlagCaps) == 1; }},
        {"four food items in the local player's inventory",
         [](W& w) {
             CBlob* mine = w.blob("knight", 0, w.me);
             // The four items are spawned 8 units apart, at x = 40, 48, 56 and 64, and fit into
             // the 4 x 4 inventory that blob() gives.
             for (int i = 0; i < 4; ++i)
                 mine->inventory->PutItem(w.blob("food", 0, nullptr, Vec2f(40.0f + 8 * i, 20)));
         },
         [](W& w) { return w.unlocked("ACH_CARRY_BURGER_4"); }},
    };
}

TEST_F(StatsWorld, EveryWiredEventCountsOnAClientAndNothingOnAServer)
{
    for (const WiredEvent& event : wiredEvents()) {
        SCOPED_TRACE(event.what);
        // Flags, sent achievements and counters all go back to nothing; an achieved flag alone
        // would keep an event from being seen.
        for (SteamAchievement& achievement : steamAchievements)
            achievement.achieved = false;
        platform.achievementsSet.clear();
        for (s32& counter : stats->counters)
            counter = 0;

        // The event before left the local player with a blob, and each run makes a new one for it.
        unlinkAll();
        // The server run comes first and must count nothing, so the client run below starts from
        // zero without another reset.
        becomeServer();
        event.run(*this);
        for (s32 counter : stats->counters)
            EXPECT_EQ(counter, 0) << "a process that hosts a server counts nothing";
        EXPECT_TRUE(platform.achievementsSet.empty());

        unlinkAll();
        becomeClient();
        event.run(*this);
        EXPECT_TRUE(event.counted(*this));
        EXPECT_TRUE(stats->storePending);
    }
}

TEST_F(StatsWorld, BeforeTheStatisticsArriveOrOutsideSteamModeNothingCounts)
{
    // Two gates are tried one after the other: first the statistics have not arrived, then
    // steamMode is off. The same kill counts only when both are open.
    stats->statsValid = false;
    CBlob* mine = blob("knight", 0, me);
    rules().OnPlayerDie(enemy, me, Drill);
    std::string in = "hi", out = "hi";
    rules().OnClientProcessChat(in, out, me);
    PrincessSaved(true);
    EXPECT_EQ(count(CSteamUserStats::Kills), 0);
    EXPECT_TRUE(platform.achievementsSet.empty());

    stats->statsValid = true;
    steamMode = false;
    rules().OnPlayerDie(enemy, me, Drill);
    EXPECT_EQ(count(CSteamUserStats::Kills), 0) << "the gate is closed";
    steamMode = true;
    rules().OnPlayerDie(enemy, me, Drill);
    // Exactly 1: the two kills behind closed gates are not made up for later.
    EXPECT_EQ(count(CSteamUserStats::Kills), 1);
    EXPECT_NE(mine, nullptr);
}

TEST_F(StatsWorld, DeathsByHitter)
{
    blob("knight", 0, me);
    // A null victim stands for enemy and a null killer for me, because the table cannot name the
    // usual pair in each row. Only the counters listed in a row are compared, and a 0 there says
    // that the event must leave that counter alone.
    const struct
    {
        const char* what;
        CPlayer* victim;
        CPlayer* killer;
        u8 hitter;
        std::vector<std::pair<CSteamUserStats::Counter, s32>> counters;
        const char* achievement; // or null: none
    } cases[] = {
        {"drill", nullptr, nullptr, Drill, {{CSteamUserStats::Kills, 1}, {CSteamUserStats::KillsDrill, 1}}, nullptr},
        {"stomp", nullptr, nullptr, Stomp, {{CSteamUserStats::KillsStomp, 1}}, nullptr},
        {"boulder", nullptr, nullptr, Boulder, {{CSteamUserStats::KillsBoulder, 1}}, nullptr},
        {"catapult boulder", nullptr, nullptr, CataBoulder, {}, "ACH_KILL_BOULDER_CATAPULT"},
        {"bite", nullptr, nullptr, Bite, {}, "ACH_KILL_SHARK"},
        {"fire", nullptr, nullptr, Fire, {}, "ACH_KILL_FIRE_ARROW"},
        {"burn", nullptr, nullptr, Burn, {}, "ACH_KILL_FIRE_ARROW"},
        {"flying", nullptr, nullptr, Flying, {}, "ACH_KILL_RUN_OVER"},
        {"a team mate bitten", mate, nullptr, Bite, {{CSteamUserStats::Kills, 0}}, nullptr},
        {"the local player by its own boulder", me, nullptr, Boulder, {{CSteamUserStats::KillsBoulder, 0}}, nullptr},
        {"the local player by an arrow", me, enemy, Arrow, {{CSteamUserStats::DeathsArrow, 1}}, nullptr},
        {"the local player by a sword", me, enemy, Sword, {{CSteamUserStats::DeathsSword, 1}}, nullptr},
        {"the local player by a hammer", me, enemy, Builder, {{CSteamUserStats::DeathsHammer, 1}}, nullptr},
        {"an enemy by an unnamed hitter", nullptr, nullptr, Other, {{CSteamUserStats::Kills, 1}}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (s32& counter : stats->counters)
            counter = 0;
        for (SteamAchievement& achievement : steamAchievements)
            achievement.achieved = false;
        platform.achievementsSet.clear();
        // Far apart in time: no combo, no kill counted as while dead.
        rules().gameTime = rules().getGameTime() + 100;
        rules().OnPlayerDie(c.victim ? c.victim : enemy, c.killer ? c.killer : me, c.hitter);
        for (const auto& [counter, value] : c.counters)
            EXPECT_EQ(count(counter), value);
        if (c.achievement) {
            EXPECT_TRUE(unlocked(c.achievement));
            // One achievement and no other, so a hitter that matched two names would show here.
            EXPECT_EQ(platform.achievementsSet.size(), 1u);
        } else {
            EXPECT_TRUE(platform.achievementsSet.empty());
        }
    }
}

TEST_F(StatsWorld, ABotsDeathChangesNothingNotEvenTheDeathmatchStreak)
{
    blob("knight", 0, me);
    rules().gamemode_name = "Team Deathmatch";
    // These three bring the teams to four and three players. With two a team the streak is not
    // followed at all, and the checks below would prove nothing.
    player(0);
    player(0);
    player(1);
    // A restart without a winner opens a round: the streak is set and no win is counted.
    stats->onTeamWon(-1);
    ASSERT_TRUE(stats->wholeTeamStreak);
    enemy->bot = true;
    rules().OnPlayerDie(enemy, mate, Sword);
    EXPECT_TRUE(stats->wholeTeamStreak);
    enemy->local = true; // a bot of this process is still a bot
    // Here the local player is the killer, and still neither Kills nor KillsDrill moves, because
    // the victim is a bot.
    rules().OnPlayerDie(enemy, me, Drill);
    for (s32 counter : stats->counters)
        EXPECT_EQ(counter, 0);
    // With both flags cleared the same player is an ordinary enemy again, which shows that the bot
    // flag alone had held the event back.
    enemy->bot = false;
    enemy->local = false;
    rules().OnPlayerDie(enemy, mate, Sword);
    EXPECT_FALSE(stats->wholeTeamStreak) << "an enemy killed by another hand ends the streak";
}

TEST_F(StatsWorld, BombCombosOfOneTick)
{
    // The class matters: a bomb kill by a builder also unlocks the achievement for bombers who are
    // not knights.
    blob("builder", 0, me);
    CPlayer* enemy3 = player(1);
    // Two enemies and itself: a count of 2 and the suicide achievement.
    rules().gameTime = 50;
    rules().OnPlayerDie(enemy, me, Bomb);
    rules().OnPlayerDie(enemy2, me, Bomb);
    rules().OnPlayerDie(me, me, Bomb);
    // The local player's own death does not add to the count; it unlocks the suicide achievement
    // because enemies died by the same player's bombs in that tick.
    EXPECT_EQ(stats->bombComboCount, 2);
    EXPECT_TRUE(unlocked("ACH_KILL_BOMB_SUICIDE"));
    EXPECT_FALSE(unlocked("ACH_KILL_BOMB_COMBO_3"));
    EXPECT_TRUE(unlocked("ACH_KILL_BOMB_NOT_KNIGHT")) << "a builder's bomb kill";

    // Three enemies and itself in another tick: both.
    steamAchievements[8].achieved = false;
    platform.achievementsSet.clear();
    // Another tick starts a new count, so the three kills below are counted from zero and not on
    // top of the two before.
    rules().gameTime = 60;
    rules().OnPlayerDie(enemy, me, Bomb);
    rules().OnPlayerDie(enemy2, me, Bomb);
    rules().OnPlayerDie(enemy3, me, Bomb);
    rules().OnPlayerDie(me, me, Bomb);
    EXPECT_TRUE(unlocked("ACH_KILL_BOMB_COMBO_3"));
    EXPECT_TRUE(unlocked("ACH_KILL_BOMB_SUICIDE"));

    // Itself alone: nothing.
    for (SteamAchievement& achievement : steamAchievements)
        achievement.achieved = false;
    platform.achievementsSet.clear();
    rules().gameTime = 70;
    rules().OnPlayerDie(me, me, Bomb);
    // With no enemy killed in the tick, the own death is no combo and no suicide achievement
    // either.
    EXPECT_EQ(stats->bombComboCount, 0);
    EXPECT_TRUE(platform.achievementsSet.empty());
}

TEST_F(StatsWorld, KegComboNeedsFiveEnemiesInOneTick)
{
    blob("knight", 0, me);
    rules().gameTime = 80;
    // The same enemy dies several times: the combo counts deaths, not different players.
    for (int i = 0; i < 4; ++i)
        rules().OnPlayerDie(enemy, me, Keg);
    rules().OnPlayerDie(mate, me, Keg);
    EXPECT_FALSE(unlocked("ACH_KILL_KEG_COMBO_5")) << "a team mate does not count";
    rules().gameTime = 81;
    rules().OnPlayerDie(enemy, me, Keg);
    // The four from tick 80 are gone and the count starts again at 1. Four more in tick 81 make
    // the five.
    EXPECT_EQ(stats->kegComboCount, 1);
    for (int i = 0; i < 4; ++i)
        rules().OnPlayerDie(enemy, me, Keg);
    EXPECT_TRUE(unlocked("ACH_KILL_KEG_COMBO_5"));
}

TEST_F(StatsWorld, ClassesFireCarriedFlagsAndKillsWhileDead)
{
    blob("archer", 0, me);
    CBlob* theirs = blob("knight", 1, enemy);
    CBlob* flag = blob("ctf_flag", 0);
    AttachmentPoint* hands = point(theirs, "PICKUP", true);
    ASSERT_NE(hands, nullptr);
    hands->AttachBlob(flag, 0, false, Vec2f(0, 0));
    // Makes sure that the flag really is carried; the kill below counts for KillsEFC only because
    // of it.
    ASSERT_EQ(theirs->getCarriedBlob(), flag);
    rules().gameTime = 100;
    // The killed player still has its blob when the rules report the death, so what it carries can
    // be looked at.
    rules().OnPlayerDie(enemy, me, Other);
    EXPECT_EQ(count(CSteamUserStats::KillsEFC), 1);
    give(me, "builder");
    rules().OnPlayerDie(enemy, me, Other);
    // Archer and builder are done and the knight is missing. The kills are remembered across the
    // changes of blob.
    EXPECT_FALSE(unlocked("ACH_KILL_AS_EVERY_CLASS"));
    // The tag serves the second check: the same kill ends the row of classes and is made while
    // burning.
    give(me, "knight")->Tag("burning");
    rules().OnPlayerDie(enemy, me, Other);
    EXPECT_TRUE(unlocked("ACH_KILL_AS_EVERY_CLASS"));
    EXPECT_TRUE(unlocked("ACH_KILL_WHILE_ON_FIRE"));

    // The local player died at 100; a kill of its without a blob 5 ticks on.
    rules().OnPlayerDie(me, enemy, Sword);
    // The tick of the own death is kept as the start of the interval checked below.
    EXPECT_EQ(stats->lastDeathTick, 100);
    me->blob->AssignPlayer(nullptr);
    ASSERT_EQ(me->blob, nullptr);
    rules().gameTime = 104;
    rules().OnPlayerDie(enemy, me, Other);
    // 104 - 100 is 4 ticks, one too few; at 105 the interval is 5 and the kill counts.
    EXPECT_FALSE(unlocked("ACH_KILL_WHILE_DEAD"));
    rules().gameTime = 105;
    rules().OnPlayerDie(enemy, me, Other);
    EXPECT_TRUE(unlocked("ACH_KILL_WHILE_DEAD"));
}

TEST_F(StatsWorld, TeamDeathmatchWholeTeamAndLastMan)
{
    rules().gamemode_name = "Team Deathmatch";
    // With these two each team has three players, enough for the streak to be followed.
    CPlayer* enemy3 = player(1);
    CPlayer* mate2 = player(0);
    blob("knight", 0, me);
    CBlob* mates = blob("knight", 0, mate2);
    stats->onTeamWon(-1);
    // Every other enemy has no blob; the last one dies by the local player.
    blob("knight", 1, enemy);
    rules().OnPlayerDie(enemy, me, Sword);
    EXPECT_TRUE(unlocked("ACH_KILL_WHOLE_TEAM_TDM"));
    EXPECT_FALSE(unlocked("ACH_LAST_MAN_TDM")) << "a team mate still has a blob";
    // Now no team mate has a blob. The same kill is reported again, and this time the local player
    // is the last one alive.
    mates->AssignPlayer(nullptr);
    rules().OnPlayerDie(enemy, me, Sword);
    EXPECT_TRUE(unlocked("ACH_LAST_MAN_TDM"));

    // A new round: an enemy killed by another hand ends the streak.
    for (SteamAchievement& achievement : steamAchievements)
        achievement.achieved = false;
    platform.achievementsSet.clear();
    // Opens the next round and sets the streak again, which the kill by mate then breaks before
    // the local player's own.
    stats->onTeamWon(-1);
    blob("knight", 1, enemy3);
    rules().OnPlayerDie(enemy3, mate, Sword);
    rules().OnPlayerDie(enemy, me, Sword);
    EXPECT_FALSE(unlocked("ACH_KILL_WHOLE_TEAM_TDM"));
}

TEST_F(StatsWorld, ATeamDeathmatchWithTooFewPlayersCountsNoStreak)
{
    rules().gamemode_name = "Team Deathmatch";
    blob("knight", 0, me);
    stats->onTeamWon(-1);
    // In larger teams a kill by a team mate ends the streak; here it is left as it was.
    rules().OnPlayerDie(enemy, mate, Sword);
    EXPECT_TRUE(stats->wholeTeamStreak) << "two players a team";
    EXPECT_TRUE(platform.achievementsSet.empty());
}

// An achievement stays unlocked once it is set, so the cases that must not unlock it come first
// and the real stab is last.
TEST_F(StatsWorld, HitsOnBushes)
{
    CBlob* mine = blob("knight", 0, me);
    CBlob* bush = blob("bush", 1);
    CBlob* other = blob("knight", 1, enemy);
    // Each row but the last differs from the stab in one point: the damage, the hitter, the blob
    // that strikes or the blob that is hit. The null rows also check that a missing blob is borne.
    const struct
    {
        const char* what;
        CBlob* hit;
        CBlob* by;
        u8 hitter;
        f32 damage;
        bool unlocks;
    } cases[] = {
        {"half a sword's damage", bush, mine, Sword, 0.5f, false},
        {"another hitter", bush, mine, Arrow, 1.0f, false},
        {"another hitter blob", bush, other, Sword, 1.0f, false},
        {"no hitter blob", bush, nullptr, Sword, 1.0f, false},
        {"no hit blob", nullptr, mine, Sword, 1.0f, false},
        {"not a bush", other, mine, Sword, 1.0f, false},
        {"the stab", bush, mine, Sword, 1.0f, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        stats->onHit(c.hit, c.by, c.hitter, c.damage);
        EXPECT_EQ(unlocked("ACH_STAB_SHRUB"), c.unlocks);
    }
}

TEST_F(StatsWorld, FoodAndArrowsInTheInventory)
{
    CBlob* mine = blob("knight", 0, me);
    std::vector<CBlob*> food;
    for (int i = 0; i < 5; ++i)
        food.push_back(blob("food", 0, nullptr, Vec2f(30.0f + 6 * i, 20)));
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(mine->inventory->PutItem(food[i]));
    EXPECT_FALSE(unlocked("ACH_CARRY_BURGER_4"));
    ASSERT_TRUE(mine->inventory->PutItem(food[3]));
    EXPECT_TRUE(unlocked("ACH_CARRY_BURGER_4"));
    // This entry has to be the achievement just unlocked. Clearing it lets a fifth item unlock it
    // again if the rule were four or more.
    steamAchievements[48].achieved = false;
    platform.achievementsSet.clear();
    ASSERT_TRUE(mine->inventory->PutItem(food[4]));
    EXPECT_FALSE(unlocked("ACH_CARRY_BURGER_4")) << "exactly four";

    CBlob* theirs = blob("knight", 1, enemy);
    // All four kinds are needed. The check inside the loop shows that the enemy's inventory
    // unlocks nothing while it fills up.
    const char* arrows[] = {"mat_arrows", "mat_firearrows", "mat_waterarrows", "mat_bombarrows"};
    for (const char* name : arrows) {
        EXPECT_FALSE(unlocked("ACH_CARRY_ARROW_TYPES_4"));
        ASSERT_TRUE(theirs->inventory->PutItem(blob(name, 1)));
    }
    EXPECT_FALSE(unlocked("ACH_CARRY_ARROW_TYPES_4")) << "not the local player's inventory";
    for (const char* name : arrows)
        ASSERT_TRUE(mine->inventory->PutItem(blob(name, 0)));
    EXPECT_TRUE(unlocked("ACH_CARRY_ARROW_TYPES_4"));
}

TEST_F(StatsWorld, PickTeamsCountsOnlyForTheLocalPlayer)
{
    const u8 pick = rules().addCommandID("pick teams");
    // The rules receive script commands behind their own engine commands, so the id is raised by
    // their count.
    const u8 wire = static_cast<u8>(pick + CRules::kEngineCommandCount);
    // The streams below name players by this id, so it must be a real one.
    ASSERT_NE(me->getNetworkID(), 0);
    CBitStream other = naming(enemy->getNetworkID());
    rules().ProcessCommand(wire, other);
    EXPECT_FALSE(unlocked("ACH_SWITCH_TEAMS")) << "another player";
    // Eight bits where a net id needs sixteen.
    CBitStream shortOne;
    shortOne.write_u8(1);
    shortOne.ResetBitIndex();
    rules().ProcessCommand(wire, shortOne);
    EXPECT_FALSE(unlocked("ACH_SWITCH_TEAMS")) << "a stream shorter than a net id";
    // Only this entry is emptied while CPlayer::localPlayer stays set, so the check shows that the
    // hook asks localPlayers[0].
    CPlayer::localPlayers[0] = nullptr;
    CBitStream mineWithoutLocal = naming(me->getNetworkID());
    rules().ProcessCommand(wire, mineWithoutLocal);
    EXPECT_FALSE(unlocked("ACH_SWITCH_TEAMS")) << "no local player";
    CPlayer::localPlayers[0] = me;
    // Each command gets a stream of its own, because reading moves the index of the one before.
    CBitStream mine = naming(me->getNetworkID());
    rules().ProcessCommand(wire, mine);
    EXPECT_TRUE(unlocked("ACH_SWITCH_TEAMS"));
}

TEST_F(StatsWorld, BlobCommandsAndTheirShortOrUnknownStreams)
{
    CBlob* mine = blob("knight", 0, me);
    CBlob* ally = blob("knight", 0, mate);
    CBlob* foe = blob("knight", 1, enemy);
    CBlob* fishy = blob("fishy", 0);
    CBlob* burger = blob("food", 0);
    CBlob* heart = blob("heart", 0);
    CBlob* shop = blob("shop", 1);
    // Food and hearts count by who owns them and who is healed, so both are made the local
    // player's property.
    CActor::SetPlayerRef(&burger->damageOwnerPlayer, me);
    CActor::SetPlayerRef(&heart->damageOwnerPlayer, me);
    const u8 fishyHeal = fishy->addCommandID("heal command");
    const u8 burgerHeal = burger->addCommandID("heal command");
    const u8 heartHeal = heart->addCommandID("heal command");
    const u8 made = shop->addCommandID("shop made item");
    // The stream is passed by value, so each command reads its own copy from the start.
    auto send = [](CBlob* to, u8 id, CBitStream params) { to->HandleEngineCommand(static_cast<u8>(id + 19), params); };
    CBitStream empty;

    send(fishy, fishyHeal, empty);
    send(fishy, fishyHeal, naming(0xfff0));
    send(fishy, fishyHeal, naming(0xffff));
    EXPECT_FALSE(console.saw("Net object not found")) << "an id no object can have is looked up nowhere";
    // Four well-formed commands that must not count: an ally eats the fish, the local player eats
    // its own food, an ally takes the heart, and an enemy buys at the shop of its own team.
    send(fishy, fishyHeal, naming(ally->getNetworkID()));
    send(burger, burgerHeal, naming(mine->getNetworkID()));
    send(heart, heartHeal, naming(ally->getNetworkID()));
    send(shop, made, naming(foe->getNetworkID()));
    EXPECT_TRUE(platform.achievementsSet.empty());

    CBlob* flowers = blob("flowers", 0);
    const u8 flowersHeal = flowers->addCommandID("heal command");
    // Flowers count for the local player's blob alone, so the ally is tried first.
    send(flowers, flowersHeal, naming(ally->getNetworkID()));
    EXPECT_FALSE(unlocked("ACH_USE_FLOWER"));
    send(flowers, flowersHeal, naming(mine->getNetworkID()));
    EXPECT_TRUE(unlocked("ACH_USE_FLOWER"));
    send(fishy, fishyHeal, naming(mine->getNetworkID()));
    EXPECT_TRUE(unlocked("ACH_USE_FISHY"));
    EXPECT_EQ(count(CSteamUserStats::UsedFishy), 1);
    // The fish is also the first kind of animal used, which raises the sum by one.
    EXPECT_EQ(count(CSteamUserStats::UsedAnimalTypes), 1);
    // The same food and heart as above, now with the right receivers: an ally for the food and an
    // enemy for the heart.
    send(burger, burgerHeal, naming(ally->getNetworkID()));
    EXPECT_TRUE(unlocked("ACH_USE_BURGER_ALLY"));
    send(heart, heartHeal, naming(foe->getNetworkID()));
    EXPECT_TRUE(unlocked("ACH_USE_HEART_ENEMY"));
    send(shop, made, naming(mine->getNetworkID()));
    EXPECT_TRUE(unlocked("ACH_BUY_AT_ENEMY_SHOP"));
}

TEST_F(StatsWorld, CatapultLaunches)
{
    CBlob* mine = blob("knight", 0, me);
    CBlob* ally = blob("knight", 0, mate);
    CBlob* catapult = blob("catapult", 0);
    CBlob* shark = blob("shark", 1);
    CBlob* chicken = blob("chicken", 0);
    const u8 fire = catapult->addCommandID("fire blob");
    // The gunner's place exists from the start but is empty, so the first launch finds nobody at
    // the catapult.
    AttachmentPoint* gunner = point(catapult, "GUNNER", true);
    ASSERT_NE(gunner, nullptr);
    // The stream names the blob that is thrown; who throws is read from the gunner's place.
    auto launch = [&](CBlob* what) {
        CBitStream params = naming(what->getNetworkID());
        catapult->HandleEngineCommand(static_cast<u8>(fire + 19), params);
    };
    // Nobody mans it: the local player's blob flies, with a chicken in hand.
    AttachmentPoint* hands = point(mine, "PICKUP", true);
    // The chicken has to be in hand before the launch, as the hook looks at what the flying blob
    // carries.
    hands->AttachBlob(chicken, 0, false, Vec2f(0, 0));
    launch(mine);
    EXPECT_EQ(count(CSteamUserStats::CatapultSelf), 1);
    EXPECT_TRUE(unlocked("ACH_CATAPULT_LAUNCH_SELF_CHICKEN"));
    // The local player mans it: a player's blob, then a shark.
    gunner->AttachBlob(mine, 0, false, Vec2f(0, 0));
    // The launches below count as the local player's only if this place is taken by its blob.
    ASSERT_EQ(gunner->getOccupied(), mine);
    launch(ally);
    EXPECT_EQ(count(CSteamUserStats::CatapultOther), 1);
    launch(shark);
    EXPECT_TRUE(unlocked("ACH_CATAPULT_LAUNCH_SHARK"));
    // Launching others from the gunner's place must not raise the counter for launching oneself.
    EXPECT_EQ(count(CSteamUserStats::CatapultSelf), 1);
}

TEST_F(StatsWorld, AttachmentsOfAnimalsVehiclesAndRowers)
{
    CBlob* mine = blob("knight", 0, me);
    // Each row names the blob, the point on the player's side, the counter for that kind and the
    // sum it belongs to. The counter for a kind serves as a mark, and the sum tells how many kinds
    // have been used.
    const struct
    {
        const char* blobName;
        const char* pointName;
        CSteamUserStats::Counter flag;
        CSteamUserStats::Counter sum;
    } rows[] = {
        {"bison", "DRIVER", CSteamUserStats::UsedBison, CSteamUserStats::UsedAnimalTypes},
        {"shark", "DRIVER", CSteamUserStats::UsedShark, CSteamUserStats::UsedAnimalTypes},
        {"ballista", "DRIVER", CSteamUserStats::UsedBallista, CSteamUserStats::UsedVehicleTypes},
        {"catapult", "DRIVER", CSteamUserStats::UsedCatapult, CSteamUserStats::UsedVehicleTypes},
        {"warboat", "ROWER", CSteamUserStats::UsedWarboat, CSteamUserStats::UsedVehicleTypes},
        {"longboat", "SAIL", CSteamUserStats::UsedLongboat, CSteamUserStats::UsedVehicleTypes},
        {"dinghy", "ROWER", CSteamUserStats::UsedDinghy, CSteamUserStats::UsedVehicleTypes},
    };
    s32 animals = 0, vehicles = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.blobName);
        CBlob* ridden = blob(row.blobName, 0);
        AttachmentPoint* at = point(mine, row.pointName, false);
        ASSERT_NE(at, nullptr);
        at->AttachBlob(ridden, 0, false, Vec2f(0, 0));
        // Frees the blob before the next row rides another one.
        at->DetachBlob();
        EXPECT_EQ(count(row.flag), 1);
        (row.sum == CSteamUserStats::UsedAnimalTypes ? animals : vehicles)++;
        // Each row brings a new kind, so the sum grows by one each time: to 2 for the animals and
        // to 5 for the vehicles.
        EXPECT_EQ(count(row.sum), row.sum == CSteamUserStats::UsedAnimalTypes ? animals : vehicles);
    }
    // The bison that is the local player's friend.
    CBlob* bison = blob("bison", 0);
    // The bison names its friend by net id; only a bison whose friend is the rider unlocks the
    // achievement.
    bison->set_u16("brain_friend_id", mine->getNetworkID());
    AttachmentPoint* driver = point(mine, "DRIVER", false);
    driver->AttachBlob(bison, 0, false, Vec2f(0, 0));
    EXPECT_TRUE(unlocked("ACH_RIDE_BISON"));

    // A boat with three rowing places: the third taken by the local player.
    CBlob* boat = blob("longboat", 0);
    // Both ROWER and SAIL points count as rowing places, so this boat has three.
    std::vector<AttachmentPoint*> seats = {point(boat, "ROWER", true), point(boat, "ROWER", true),
                                           point(boat, "SAIL", true)};
    seats[0]->AttachBlob(blob("knight", 0, mate), 0, false, Vec2f(0, 0));
    seats[1]->AttachBlob(blob("knight", 0, enemy), 0, false, Vec2f(0, 0));
    AttachmentPoint* myRow = point(mine, "SAIL", false);
    myRow->AttachBlob(boat, 0, false, Vec2f(0, 0));
    EXPECT_FALSE(unlocked("ACH_ROWER")) << "two of three places taken";
    // The third place is filled first and the player's own point is attached again afterwards, so
    // that the attachment is reported with all three places taken.
    seats[2]->AttachBlob(mine, 0, false, Vec2f(0, 0));
    myRow->DetachBlob();
    myRow->AttachBlob(boat, 0, false, Vec2f(0, 0));
    EXPECT_TRUE(unlocked("ACH_ROWER"));

    // Quarters and an enemy mine.
    point(mine, "BED", false)->AttachBlob(blob("quarters", 0), 0, false, Vec2f(0, 0));
    EXPECT_TRUE(unlocked("ACH_USE_QUARTERS"));
    AttachmentPoint* pickup = point(mine, "PICKUP", true);
    pickup->AttachBlob(blob("mine", 0), 0, false, Vec2f(0, 0));
    EXPECT_FALSE(unlocked("ACH_STEAL_MINE")) << "an own mine";
    // The point is freed first, so the enemy's mine takes the place of the own one.
    pickup->DetachBlob();
    pickup->AttachBlob(blob("mine", 1), 0, false, Vec2f(0, 0));
    EXPECT_TRUE(unlocked("ACH_STEAL_MINE"));
}

TEST_F(StatsWorld, BlobsTouchingAHallAFlagOrADrowningPlayer)
{
    CBlob* mine = blob("knight", 0, me, Vec2f(100, 115));
    CBlob* hall = blob("hall", 1, nullptr, Vec2f(107, 115));
    CBlob* flag = blob("ctf_flag", 0, nullptr, Vec2f(93, 115));
    CBlob* boat = blob("warboat", 1, nullptr, Vec2f(200, 115));
    // The touching sets as the physics step leaves them for blobs side by side.
    auto touch = [](CBlob* a, CBlob* b) {
        a->shape->touchingOffsets().emplace_back(b, Vec2f());
        b->shape->touchingOffsets().emplace_back(a, Vec2f());
    };
    ASSERT_TRUE(mine->shape && hall->shape && flag->shape);
    touch(mine, hall);
    touch(mine, flag);
    std::vector<CBlob*> touching;
    ASSERT_TRUE(mine->getTouchingBlobs(touching));

    // The hall is on team 1 and had been on team 0 before, so this is a loss for the local team.
    rules().OnBlobChangeTeam(hall, 0);
    EXPECT_EQ(count(CSteamUserStats::HallCaps), 0) << "the hall is not the local team's";
    // The team is set first because the hook reads the new one from the blob and gets the old one
    // as the argument.
    hall->teamNum = 0;
    rules().OnBlobChangeTeam(hall, 1);
    EXPECT_EQ(count(CSteamUserStats::HallCaps), 1);

    AttachmentPoint* pole = point(blob("pole", 0, nullptr, Vec2f(20, 115)), "FLAG", true);
    // The flag is of the local team and touches the local player's blob, so fixing it to the pole
    // counts as that player's return.
    pole->AttachBlob(flag, 0, false, Vec2f(0, 0));
    EXPECT_EQ(count(CSteamUserStats::FlagReturns), 1);

    // Drowning beside a warboat: not yet touching it, then touching.
    rules().OnPlayerDie(me, enemy, Drown);
    EXPECT_FALSE(unlocked("ACH_DROWN_WARBOAT"));
    // The boat was spawned 100 units away. Attaching it is the only change between the two deaths,
    // and it makes the boat count as touched.
    point(mine, "SEAT", false)->AttachBlob(boat, 0, false, Vec2f(0, 0));
    rules().OnPlayerDie(me, enemy, Drown);
    EXPECT_TRUE(unlocked("ACH_DROWN_WARBOAT"));
}

TEST_F(StatsWorld, WinsChallengesAndTheFirstRestartWithoutALocalPlayer)
{
    stats->onTeamWon(1);
    EXPECT_EQ(count(CSteamUserStats::Wins), 0) << "another team won";
    stats->onTeamWon(-1);
    EXPECT_EQ(count(CSteamUserStats::Wins), 0) << "nobody won";
    // In this mode a win of the local team raises two counters, the wins and the completed
    // challenges.
    rules().gamemode_name = "Challenge";
    stats->onTeamWon(0);
    EXPECT_EQ(count(CSteamUserStats::Wins), 1);
    EXPECT_EQ(count(CSteamUserStats::ChallengesCompleted), 1);
    EXPECT_TRUE(platform.achievementsSet.empty());

    // Without a local player a restart cannot be a win; it unlocks the achievement for joining
    // instead, and the wins stay at 1.
    CPlayer::localPlayers[0] = nullptr;
    stats->onTeamWon(0);
    EXPECT_TRUE(unlocked("ACH_JOIN_MULTI"));
    EXPECT_EQ(count(CSteamUserStats::Wins), 1);
}

TEST_F(StatsWorld, HitterNamesTheGameLacksMatchZero)
{
    blob("knight", 0, me);
    // Each name looked up from here on is missing and reads as 0, which is also the value of
    // Nothing.
    stats->hitterIds.clear();
    rules().OnPlayerDie(enemy, me, Nothing);
    EXPECT_EQ(count(CSteamUserStats::KillsDrill), 1) << "every missing name reads 0; drill is asked first";
    // The lookup itself entered the missing name in the map, so asking for a hitter changes
    // hitterIds.
    EXPECT_EQ(stats->hitterIds.count("drill"), 1u);
}

TEST_F(StatsWorld, MenuChoicesAndThePrincessPassTheGateOnly)
{
    // steamMode is still on from SetUp. The two menu choices need that gate alone, while the
    // princess also waits for the statistics.
    stats->statsValid = false;
    stats->onTeamChosen();
    stats->onSuicide();
    EXPECT_TRUE(unlocked("ACH_SWITCH_TEAMS"));
    EXPECT_TRUE(unlocked("ACH_SUICIDE"));
    PrincessSaved(false);
    EXPECT_FALSE(unlocked("ACH_KILL_PRINCESS")) << "the princess needs the statistics";
    stats->statsValid = true;
    PrincessSaved(false);
    EXPECT_TRUE(unlocked("ACH_KILL_PRINCESS"));
}

TEST_F(StatsWorld, MissingThingsCountNothing)
{
    // The hooks are called directly, since the world's own callers would not pass all of these
    // nulls. Each has to return without counting.
    stats->onPlayerDie(nullptr, me, Drill);
    stats->onPlayerDie(enemy, nullptr, Drill);
    stats->onHit(nullptr, nullptr, Sword, 1.0f);
    stats->onBlobDie(nullptr);
    stats->onBlobCreated(nullptr);
    stats->onAttach(nullptr, nullptr);
    stats->onBlobChangeTeam(nullptr, 0);
    stats->onChat(nullptr);
    CBitStream empty;
    stats->onBlobCommand(nullptr, 0, empty);
    stats->onRulesCommand(nullptr, 0, empty);
    stats->onCarry(nullptr, nullptr);
    CBlob* flag = blob("ctf_flag", 0);
    const u8 capture = flag->addCommandID("capture");
    // The blob and the command are real here, and only the stream is empty, so the hook has to
    // stop at reading the id.
    stats->onBlobCommand(flag, capture, empty);
    for (s32 counter : stats->counters)
        EXPECT_EQ(counter, 0);
    EXPECT_TRUE(platform.achievementsSet.empty());
}

} // namespace
