/*
 * Starts and stops the Steam manager against a scripted platform and checks what it prints, stores
 * and passes on. A test fills in the platform's fields, calls init, posts notifications and lets
 * them be delivered, then reads the fields of the manager and of the statistics object it owns.
 * The installed platform, the console, steamMode and the achievement table are global, so the
 * fixture sets or restores them around each test. Each manager is local to its test and is shut
 * down there, while the platform that the fixture removes later is still in place. Two helpers
 * that split join targets and clean account names are checked without any platform.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/ApplicationState.h"
#include "platform/ScriptedSteamPlatform.h"
#include "support/CapturingConsole.h"
#include "web/SteamAchievements.h"
#include "web/SteamManager.h"
#include "web/SteamUserStats.h"

namespace {

// Expected in three situations: no platform at all, no client running, and a client running
// without a logged-on user.
const char* const kNotLoggedIn = "You are not logged into Steam. Close the game and login if you want to use Steam.";

// A console to read, a scripted platform (or none) and clean achievement flags.
struct SteamFixture : ::testing::Test
{
    orvtest::CapturingConsole console;
    ScriptedSteamPlatform platform;

    void SetUp() override
    {
        setConsole(&console);
        // The table is global and an achievement marked as achieved is not sent again, so flags
        // left by an earlier test would hide calls.
        for (SteamAchievement& achievement : steamAchievements)
            achievement.achieved = false;
        // Both ids are wider than the parts read from them: the ticket line prints the low 32 bits
        // of the Steam id, and the statistics keep the low 24 bits of the app id.
        platform.steamId = 0x1122334455667788ull;
        platform.appId = 0x12345678;
        installScriptedSteamPlatform(&platform);
    }
    void TearDown() override
    {
        installScriptedSteamPlatform(nullptr);
        steamMode = false;
        setConsole(nullptr);
    }
    bool printed(const std::string& text) const
    {
        const auto texts = console.texts();
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }
};

TEST_F(SteamFixture, WithoutTheSteamWordNothingStartsButTheRegistrations)
{
    CSteamManager manager;
    manager.init(false);
    // The three callbacks are registered even without Steam, and shutdown takes them all back.
    EXPECT_EQ(registeredSteamCallbackCount(), 3);
    EXPECT_EQ(platform.initCalls, 0);
    EXPECT_FALSE(manager.initialised);
    EXPECT_TRUE(manager.notLoggedOn);
    EXPECT_FALSE(manager.failed);
    EXPECT_FALSE(manager.userStats);
    EXPECT_TRUE(console.printed.empty());
    manager.shutdown();
    // Shutdown reaches the platform although init was not called on it.
    EXPECT_EQ(platform.shutdownCalls, 1);
    EXPECT_EQ(registeredSteamCallbackCount(), 0);
}

TEST_F(SteamFixture, WithoutAPlatformTheSteamWordReportsTheUserNotLoggedOn)
{
    installScriptedSteamPlatform(nullptr);
    CSteamManager manager;
    manager.init(true);
    EXPECT_FALSE(manager.initialised);
    EXPECT_TRUE(manager.failed);
    EXPECT_TRUE(manager.notLoggedOn);
    EXPECT_FALSE(manager.userStats);
    // Asserted, not just expected, because back() on the next line needs at least one printed
    // line.
    ASSERT_TRUE(printed(kNotLoggedIn));
    EXPECT_EQ(console.printed.back().second, 0xFFF5F52Du);
    EXPECT_EQ(manager.lastErrorText, kNotLoggedIn);
    manager.shutdown();
}

TEST_F(SteamFixture, StartUpOutcomesOfTheScriptedPlatform)
{
    struct Case
    {
        const char* what;
        // The first three values script the platform; the three after them and the line are what
        // the manager must show.
        bool running, initSucceeds, loggedOn;
        bool initialised, failed, stats;
        const char* line;
    };
    const std::vector<Case> cases = {
        {"no client running", false, true, true, false, true, false, kNotLoggedIn},
        {"init fails", true, false, true, false, true, false,
         "SteamAPI_Init() failed; no appID found. Either launch the game from Steam, or put the file "
         "steam_appid.txt containing the correct appID in your game folder."},
        {"not logged on", true, true, false, false, true, false, kNotLoggedIn},
        {"logged on", true, true, true, true, false, true, "STEAMWORKS INITIALIZED"},
    };
    for (const Case& c : cases) {
        // The console lives through all rows, so without this a line printed by an earlier row
        // would satisfy the check below.
        console.printed.clear();
        platform.running = c.running;
        platform.initSucceeds = c.initSucceeds;
        platform.loggedOn = c.loggedOn;
        installScriptedSteamPlatform(&platform);
        CSteamManager manager;
        manager.init(true);
        EXPECT_EQ(manager.initialised, c.initialised) << c.what;
        EXPECT_EQ(manager.failed, c.failed) << c.what;
        // In every row notLoggedOn is the opposite of initialised, even where the cause is a
        // missing client or a failed init.
        EXPECT_EQ(manager.notLoggedOn, !c.initialised) << c.what;
        EXPECT_EQ(bool(manager.userStats), c.stats) << c.what;
        EXPECT_TRUE(printed(c.line)) << c.what;
        if (c.initialised) {
            EXPECT_EQ(manager.steamId, platform.steamId);
            EXPECT_EQ(platform.richPresence["status"], "Launched game");
            // The platform is shared by all rows and its count is not reset, so 1 also shows that
            // the failing rows asked for no statistics.
            EXPECT_EQ(platform.requestStatsCalls, 1);
            EXPECT_TRUE(printed("STEAM: RequestCurrentStats returned 1"));
        }
        manager.shutdown();
        EXPECT_EQ(registeredSteamCallbackCount(), 0) << c.what;
    }
}

TEST_F(SteamFixture, TheTicketIsFetchedOnceAndWrittenAsUppercaseHex)
{
    platform.ticketHandle = 7;
    // The bytes show that each becomes two digits: 0x00 keeps both zeros and 0x7f comes out as 7F.
    platform.ticket = {0x00, 0xAB, 0x7f, 0x10};
    CSteamManager manager;
    manager.init(true);
    manager.ticketWaitSleepMs = 0;
    // A confirmation for handle 8 comes first and must be passed over, since the manager's own
    // ticket has handle 7.
    SteamAuthTicketResponse other;
    other.ticketHandle = 8;
    platform.post(kSteamAuthTicketResponse, other);
    SteamAuthTicketResponse response;
    response.ticketHandle = 7;
    response.result = 1;
    platform.post(kSteamAuthTicketResponse, response);
    // The test runs no callbacks itself, so the posted confirmations have to be taken in during
    // this call.
    ASSERT_TRUE(manager.ensureAuthTicket());
    EXPECT_TRUE(manager.authTicketReceived);
    EXPECT_EQ(manager.authTicketHex, "00AB7F10");
    // The account is the low half of the Steam id: 0x55667788 is 1432778632.
    EXPECT_TRUE(printed("STEAM: Received steam ticket for account=1432778632; Result 1"));
    EXPECT_TRUE(manager.ensureAuthTicket());
    // The second call returned true from the ticket already held and did not ask the platform
    // again.
    EXPECT_EQ(platform.ticketCalls, 1);
    manager.shutdown();
}

TEST_F(SteamFixture, ATicketOfAnotherHandleIsNotTakenAndNoHandleFails)
{
    platform.ticketHandle = 0;
    CSteamManager manager;
    manager.init(true);
    manager.ticketWaitSleepMs = 0;
    SteamAuthTicketResponse other;
    other.ticketHandle = 9;
    platform.post(kSteamAuthTicketResponse, other);
    EXPECT_FALSE(manager.ensureAuthTicket());
    EXPECT_FALSE(manager.authTicketReceived);
    EXPECT_TRUE(manager.authTicketHex.empty());
    // Handle 0 and length 0, as this platform was given no ticket bytes.
    EXPECT_EQ(manager.lastErrorText, "Could not get a valid Steam ticket.\n\nDetails:\n0 0");

    // Never confirmed but with a handle: still a ticket after the waits.
    platform.ticketHandle = 3;
    platform.ticket = {0x01};
    // The failed attempt above is not remembered: once the platform has a handle, the next call
    // fetches the ticket.
    EXPECT_TRUE(manager.ensureAuthTicket());
    EXPECT_EQ(manager.authTicketHex, "01");
    manager.shutdown();
}

TEST_F(SteamFixture, JoinAndServerChangeNotificationsNameTheTarget)
{
    CSteamManager manager;
    manager.init(true);
    SteamRichPresenceJoinRequested join;
    std::snprintf(join.connect, sizeof(join.connect), "%s", "10.0.0.5:50301");
    // A posted join takes effect when the callbacks run, so the host and port are read after that.
    platform.post(kSteamRichPresenceJoinRequested, join);
    SteamAPI_RunCallbacks();
    EXPECT_EQ(manager.requestedHost, "10.0.0.5");
    EXPECT_EQ(manager.requestedPort, 50301);
    EXPECT_TRUE(printed("STEAM: game join requested 10.0.0.5:50301()"));

    SteamGameServerChangeRequested change;
    std::snprintf(change.server, sizeof(change.server), "%s", "host.example.org");
    std::snprintf(change.password, sizeof(change.password), "%s", "pw");
    platform.post(kSteamGameServerChangeRequested, change);
    SteamAPI_RunCallbacks();
    EXPECT_EQ(manager.requestedHost, "host.example.org");
    // This target names no port, and the 50301 of the join before must not stay behind.
    EXPECT_EQ(manager.requestedPort, 0);
    EXPECT_EQ(manager.requestedPassword, "pw");
    manager.shutdown();
}

TEST(SteamTexts, JoinTargetsAndAccountNames)
{
    // A text without a colon is the host and is also read as a number, so "7000" gives both while
    // "name" gives port 0. Reading stops at the first character that is no digit, so "12x" is 12.
    // The port has 16 bits, so 70000 wraps to 4464.
    const std::vector<std::tuple<std::string, std::string, int>> targets = {
        {"1.2.3.4:50301", "1.2.3.4", 50301}, {"name", "name", 0},        {"7000", "7000", 7000},
        {"h:12x", "h", 12},                  {"h:70000", "h", 70000 - 65536}, {"h:", "h", 0},
    };
    for (const auto& [text, host, port] : targets) {
        std::string gotHost;
        // Starts at 1 so that an expected 0 has to be written by the call.
        std::uint16_t gotPort = 1;
        splitJoinTarget(text, gotHost, gotPort);
        EXPECT_EQ(gotHost, host) << text;
        EXPECT_EQ(gotPort, port) << text;
    }
    // The cut to 20 characters comes before the spaces go: "A very long persona " is kept and
    // becomes the 16 letters "Averylongpersona". Three letters are enough for a name, two are not.
    const std::vector<std::pair<std::string, std::string>> names = {
        {"Mr. T-800!", "MrT800"},      {"Jo", "steamplayer"},          {".,-!?", "steamplayer"},
        {"", "steamplayer"},           {"abc", "abc"},                 {"A very long persona name 123", "Averylongpersona"},
    };
    for (const auto& [text, name] : names)
        EXPECT_EQ(accountNameCandidate(text), name) << text;
}

TEST_F(SteamFixture, StatisticsArriveOnlyForThisGameAndWithSuccess)
{
    platform.achievements = {{"ACH_WIN", true}, {"ACH_KILL_50", false}};
    platform.stats = {{"statKills", 12}, {"statWins", 3}};
    CSteamManager manager;
    manager.init(true);
    ASSERT_TRUE(manager.userStats);
    CSteamUserStats& stats = *manager.userStats;
    // The low 24 bits of the app id 0x12345678. Notifications are compared with this value, so the
    // ones below copy it.
    EXPECT_EQ(stats.gameId, 0x345678u);

    // Successful but for another game, so it must neither fill the counters nor set statsValid.
    SteamUserStatsReceived other;
    other.gameId = 1;
    other.result = 1;
    platform.post(kSteamUserStatsReceived, other);
    SteamUserStatsReceived failedOne;
    failedOne.gameId = stats.gameId;
    // For this game but with a result other than 1: the failure is printed and nothing is read.
    failedOne.result = 2;
    platform.post(kSteamUserStatsReceived, failedOne);
    SteamAPI_RunCallbacks();
    EXPECT_FALSE(stats.statsValid);
    EXPECT_TRUE(printed("OnUserStatsReceived - failed, 2\n"));

    SteamUserStatsReceived good;
    good.gameId = stats.gameId;
    good.result = 1;
    platform.post(kSteamUserStatsReceived, good);
    SteamAPI_RunCallbacks();
    EXPECT_TRUE(stats.statsValid);
    // The platform reports ACH_WIN alone as unlocked, so this entry of the table has to be that
    // achievement.
    EXPECT_TRUE(steamAchievements[23].achieved);
    EXPECT_EQ(*stats.counter("statKills"), 12);
    EXPECT_EQ(*stats.counter("statWins"), 3);

    // A store that failed validation reads everything again.
    platform.stats["statKills"] = 40;
    SteamUserStatsStored stored;
    stored.gameId = stats.gameId;
    stored.result = 8;
    platform.post(kSteamUserStatsStored, stored);
    SteamAPI_RunCallbacks();
    // The value 40 was set on the platform alone, so it can have come only from reading everything
    // again.
    EXPECT_EQ(*stats.counter("statKills"), 40);
    EXPECT_TRUE(printed("OnUserStatsStored - some failed to validate\n"));
    manager.shutdown();
}

TEST_F(SteamFixture, AnAchievementIsSetOnceAndAFailedSetIsTriedAgain)
{
    CSteamManager manager;
    manager.init(true);
    // init does not stand in for this flag: achievements are sent only while steamMode is set and,
    // for the princess, once the statistics have arrived.
    steamMode = true;
    CSteamUserStats& stats = *manager.userStats;

    PrincessSaved(true);
    EXPECT_EQ(platform.setAchievementCalls, 0) << "nothing before the statistics arrived";

    stats.statsValid = true;
    // The platform refuses the first set. The achievement stays unachieved, so a later event can
    // try again, and a store is still marked as pending.
    platform.setAchievementSucceeds = false;
    PrincessSaved(true);
    EXPECT_FALSE(steamAchievements[kAchievementSavePrincess].achieved);
    EXPECT_TRUE(stats.storePending);
    platform.setAchievementSucceeds = true;
    PrincessSaved(true);
    PrincessSaved(true);
    EXPECT_TRUE(steamAchievements[kAchievementSavePrincess].achieved);
    // One refused call and one that succeeded. The third PrincessSaved(true) finds the flag set
    // and calls nothing.
    EXPECT_EQ(platform.setAchievementCalls, 2);
    PrincessSaved(false);
    EXPECT_EQ(platform.achievementsSet, (std::vector<std::string>{"ACH_SAVE_PRINCESS", "ACH_KILL_PRINCESS"}));

    steamMode = false;
    // Cleared so that the closed gate alone can stop the call; otherwise the set flag would stop
    // it as well. The count of 3 is the two calls for saving and the one for killing.
    steamAchievements[kAchievementKillPrincess].achieved = false;
    PrincessSaved(false);
    EXPECT_EQ(platform.setAchievementCalls, 3) << "without Steam mode the gate is closed";
    manager.shutdown();
}

} // namespace
