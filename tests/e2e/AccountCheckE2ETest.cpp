// The account check at the join through the real server, its local-address
// shortcut switched off, against a scripted loopback web service: the token,
// account and ban-flag requests are made; a confirmed account whose ban flags
// come back 404 joins under the service's name; an account with a flag of
// the server's list, an unknown account, a refused login and a rules script's
// refusal are turned away with their reasons; an unconfirmed token waits.
// Without a web service no remote account can be checked.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>
#include <string>

#include "data/BitStream.h"
#include "support/ClientEnd.h"
#include "support/FreePort.h"
#include "support/OrvProcess.h"
#include "support/OutputLines.h"
#include "support/ProtocolClient.h"
#include "support/ScriptedWebService.h"
#include "support/StopInOrder.h"

using namespace orvtest;

namespace {

// Rules whose join hooks print the account they are given and refuse
// "Blocked"; the unused function shows the server-list entry type too.
const char* const kJoinHooks = R"as(
int onProcessPreJoin(CRules@ this, APIPlayer@ user)
{
	print("pre join " + user.username + " role " + user.role + " banned " + user.banned);
	return -1;
}
int onProcessJoin(CRules@ this, APIPlayer@ user)
{
	print("join hook " + user.username);
	return user.username == "Blocked" ? 0 : -1;
}
string describeServer(APIServer@ server)
{
	return server.serverName + ":" + server.serverPort + " " + server.currentPlayers + "/" + server.maxPlayers;
}
void onTick(CRules@ this)
{
	if (getGameTime() == 30)
		print("account test: ticking");
	if (getGameTime() % 30 == 0)
		print("account test: tick " + getGameTime());
	if (getGameTime() % 10 == 0 && getPlayersCount() > 0)
		print("first player is " + getPlayer(0).getUsername());
}
)as";

const char* const kServiceRules = R"([
    {"path": "/v1/player/tester/token/good", "body": "{\"playerTokenStatus\": true, \"statusMessage\": \"Token found\"}"},
    {"path": "/v1/player/tester/info", "body": "{\"playerInfo\": {\"username\": \"Tester\", \"role\": 2, \"banned\": true, \"banReason\": \"x\"}}"},
    {"path": "/v1/player/Flagged/token/good", "body": "{\"playerTokenStatus\": true, \"statusMessage\": \"Token found\"}"},
    {"path": "/v1/player/Flagged/info", "body": "{\"playerInfo\": {\"username\": \"Flagged\"}}"},
    {"path": "/v1/player/Flagged/banflags", "body": "{\"playerBanFlags\": {\"current\": [\"griefer\"], \"all\": [\"griefer\"]}}"},
    {"path": "/v1/player/Blocked/token/good", "body": "{\"playerTokenStatus\": true, \"statusMessage\": \"Token found\"}"},
    {"path": "/v1/player/Blocked/info", "body": "{\"playerInfo\": {\"username\": \"Blocked\"}}"},
    {"path": "/v1/player/Locked/token/good", "body": "{\"playerTokenStatus\": true, \"statusMessage\": \"Token found\"}"},
    {"path": "/v1/player/Locked/info", "status": 401, "body": "{\"statusCode\": 401, \"statusMessage\": \"locked\"}"},
    {"path": "/v1/player/Ghost/token/good", "body": "{\"playerTokenStatus\": true, \"statusMessage\": \"Token found\"}"},
    {"path": "/v1/player/Stranger/token/bad", "body": "{\"playerTokenStatus\": false, \"statusMessage\": \"Token expired TAIL\"}"},
    {"path": "/v1/player/Vip/token/good", "body": "{\"playerTokenStatus\": true, \"statusMessage\": \"Token found\"}"},
    {"path": "/v1/player/Vip/info", "body": "{\"playerInfo\": {\"username\": \"Vip\"}}"},
    {"path": "/v1/player/Crowd/token/good", "body": "{\"playerTokenStatus\": true, \"statusMessage\": \"Token found\"}"},
    {"path": "/v1/player/Crowd/info", "body": "{\"playerInfo\": {\"username\": \"Crowd\"}}"},
    {"path": "/v1/player/Cut/token/good", "body": "{\"playerTokenStatus\": true, \"statusMessage\": \"Token found\"}"},
    {"path": "/v1/player/Cut/info", "close": true},
    {"path": "/v1/player/Patron/token/good", "body": "{\"playerTokenStatus\": true, \"statusMessage\": \"Token found\"}"},
    {"path": "/v1/player/Patron/info", "body": "{\"playerInfo\": {\"username\": \"Patron\", \"gold\": true, \"supportTier\": 3, \"old_gold\": true}}"},
    {"path": "/v1/player/Liar/token/good", "body": "{\"playerTokenStatus\": true, \"statusMessage\": \"Token found\"}"},
    {"path": "/v1/player/Liar/info", "body": "{\"playerInfo\": {\"username\": \"Liar\", \"gold\": \"yes\", \"supportTier\": 70000, \"old_gold\": \"true\"}}"}
])";

// Asked after the hooks above (which pass): lets "Vip" past a full server.
const char* const kVipHook = R"as(
int onProcessPreJoin(CRules@ this, APIPlayer@ user)
{
	print("later pre join " + user.username);
	return user.username == "Vip" ? 1 : -1;
}
)as";

const std::string kLongTail(5000, 'x');

struct AccountServer
{
    TempDir dir;
    TempDir serviceDir;
    ScriptedWebService service{serviceDir.path()};
    std::unique_ptr<OrvProcess> orv;
    int port = 0;
    uint32_t build = 0;

    // `laterScript`: a rules script run after the join hooks above.
    void start(bool withService, const std::string& autoconfig = "", const std::string& laterScript = "")
    {
        prepareServerDir(dir.path());
        std::filesystem::create_directories(dir.file("App"));
        writeFile(dir.file("autoconfig.cfg"), "sv_canpause = 0\n" + autoconfig);
        if (!laterScript.empty())
            ASSERT_TRUE(addBaseRulesScript(dir.path(), "LaterHooks.as", laterScript));
        std::string settings = "local_join_shortcut = 0\n";
        if (withService)
            settings += "api_base = " + service.baseUrl() + "\n";
        writeFile(dir.file("App/services.cfg"), settings);
        ASSERT_TRUE(addBaseRulesScript(dir.path(), "JoinHooks.as", kJoinHooks));
        // A service message far longer than a console line.
        std::string rules = kServiceRules;
        rules.replace(rules.find("TAIL"), 4, kLongTail);
        service.setRules(rules);
        port = freePort();
        orv = std::make_unique<OrvProcess>(dir.path(), std::vector<std::string>{"port", std::to_string(port)});
        ASSERT_TRUE(orv->waitForLine("account test: ticking")) << orv->output() << orv->errorOutput();
        build = static_cast<uint32_t>(buildFromServerOutput(orv->output()));
    }

    void stop()
    {
        orv->interrupt();
        const auto status = orv->waitForExit();
        ASSERT_TRUE(status.has_value());
        EXPECT_TRUE(status->exitedWith(0)) << orv->output() << orv->errorOutput();
    }
};

} // namespace

TEST(AccountCheckE2E, AConfirmedAccountJoinsAndRefusalsCarryTheirReasons)
{
    AccountServer server;
    ASSERT_NO_FATAL_FAILURE(server.start(true));

    // The name is sent in lower case; the service's own spelling is kept.
    // Its ban flags answer 404: no flag, so it joins.
    ProtocolClient tester;
    tester.token = "good";
    ASSERT_TRUE(tester.connect(server.port));
    ASSERT_TRUE(tester.joinUntil(JoinStep::InGame, server.build, "tester")) << server.orv->output();
    EXPECT_FALSE(tester.disconnectReason.has_value());
    // Without sv_global_bans the hooks see the account as not banned.
    EXPECT_TRUE(server.orv->waitForLine("pre join Tester role 2 banned false")) << server.orv->output();
    EXPECT_TRUE(server.orv->waitForLine("join hook Tester"));
    EXPECT_TRUE(server.orv->waitForLine("* Tester connected (admin: 0 guard 1 gold 0 tester 0)"));
    EXPECT_TRUE(server.orv->waitForLine("first player is Tester")) << server.orv->output();
    EXPECT_EQ(server.service.requestsTo("/v1/player/tester/token/good").size(), 1u);
    EXPECT_EQ(server.service.requestsTo("/v1/player/tester/info").size(), 1u);
    EXPECT_EQ(server.service.requestsTo("/v1/player/Tester/banflags").size(), 1u);

    struct Refusal
    {
        const char* name;
        int reason;
        const char* text;
    };
    const Refusal refusals[] = {
        {"Flagged", 7, "Global ban"}, // a current flag of security_banflags
        {"Blocked", 17, ""},          // the rules' onProcessJoin answers 0
        {"Locked", 16, ""},           // the account service answers 401
        {"Ghost", 14, ""},            // the account service does not know it (404)
        {"Cut", 9, ""},               // the account's information cannot be fetched
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        ProtocolClient client;
        client.token = "good";
        ASSERT_TRUE(client.connect(server.port));
        EXPECT_FALSE(client.joinUntil(JoinStep::InGame, server.build, r.name));
        EXPECT_TRUE(client.waitForDisconnect());
        ASSERT_TRUE(client.disconnectReason.has_value()) << server.orv->output();
        EXPECT_EQ(*client.disconnectReason, r.reason);
        EXPECT_EQ(client.disconnectText, r.text);
        for (uint8_t type : client.receivedTypes)
            EXPECT_NE(type, 3) << "the resources were sent to a refused account";
    }
    EXPECT_EQ(server.service.requestsTo("/v1/player/Flagged/banflags").size(), 1u);
    EXPECT_TRUE(server.orv->waitForLine("User Locked token not verified (status 10401)")) << server.orv->output();
    EXPECT_TRUE(server.orv->waitForLine("token not verified (status -1)")) << server.orv->output();
    // (The transfer library tries a request once more when a reused
    // connection closes without an answer.)
    EXPECT_FALSE(server.service.requestsTo("/v1/player/Cut/info").empty());
    EXPECT_TRUE(server.service.requestsTo("/v1/player/Cut/banflags").empty());

    // A token the service does not confirm: no account request, the join waits.
    ProtocolClient stranger;
    stranger.token = "bad";
    ASSERT_TRUE(stranger.connect(server.port));
    for (int i = 0; i < 600 && server.orv->output().find("Token validation status") == std::string::npos; ++i) {
        stranger.service(std::chrono::milliseconds(100));
        stranger.advance(JoinStep::ResourcesSent, server.build, "Stranger");
    }
    EXPECT_TRUE(server.orv->waitForLine("Token validation status: Token expired")) << server.orv->output();
    // The line shows the message cut short.
    EXPECT_EQ(server.orv->output().find(std::string(300, 'x')), std::string::npos);
    stranger.service(std::chrono::milliseconds(300));
    EXPECT_FALSE(stranger.disconnectReason.has_value());
    EXPECT_TRUE(server.service.requestsTo("/v1/player/Stranger/info").empty());
    server.stop();
}

TEST(AccountCheckE2E, WithoutAWebServiceARemoteAccountCannotBeChecked)
{
    AccountServer server;
    ASSERT_NO_FATAL_FAILURE(server.start(false));
    ProtocolClient client;
    client.token = "good";
    ASSERT_TRUE(client.connect(server.port));
    EXPECT_FALSE(client.joinUntil(JoinStep::InGame, server.build, "Tester"));
    EXPECT_TRUE(client.waitForDisconnect());
    ASSERT_TRUE(client.disconnectReason.has_value()) << server.orv->output();
    EXPECT_EQ(*client.disconnectReason, 9);
    EXPECT_TRUE(server.service.requests().empty());
    server.stop();
}

TEST(AccountCheckE2E, AFullServerRefusesWithItsReasonUnlessARulesScriptAdmits)
{
    AccountServer server;
    ASSERT_NO_FATAL_FAILURE(server.start(
        true, "sv_maxplayers = 1\nsv_spectatorslots = 0\nsv_reservedslots = 0\nsv_enable_joinful = 0\n", kVipHook));
    ProtocolClient first;
    first.token = "good";
    ASSERT_TRUE(first.connect(server.port));
    ASSERT_TRUE(first.joinUntil(JoinStep::InGame, server.build, "tester")) << server.orv->output();

    // One player of one slot: the next is refused as the server is full ...
    ProtocolClient crowd;
    crowd.token = "good";
    ASSERT_TRUE(crowd.connect(server.port));
    EXPECT_FALSE(crowd.joinUntil(JoinStep::InGame, server.build, "Crowd"));
    EXPECT_TRUE(crowd.waitForDisconnect());
    ASSERT_TRUE(crowd.disconnectReason.has_value()) << server.orv->output();
    EXPECT_EQ(*crowd.disconnectReason, 11);
    // ... after the first script passed the question on to the next one.
    EXPECT_TRUE(server.orv->waitForLine("later pre join Crowd")) << server.orv->output();

    // ... unless a rules script admits the account.
    ProtocolClient vip;
    vip.token = "good";
    ASSERT_TRUE(vip.connect(server.port));
    ASSERT_TRUE(vip.joinUntil(JoinStep::InGame, server.build, "Vip")) << server.orv->output();
    EXPECT_FALSE(vip.disconnectReason.has_value());
    server.stop();
}

// Rules that show what the join hooks and the admitted player hold of the
// account's gold flag, support tier and old-gold flag.
const char* const kTierHooks = R"as(
int onProcessJoin(CRules@ this, APIPlayer@ user)
{
	print("account " + user.username + " gold " + user.gold + " tier " + user.supportTier + " old gold " + user.old_gold);
	return -1;
}
void onTick(CRules@ this)
{
	if (getGameTime() % 10 != 0)
		return;
	for (int i = 0; i < getPlayersCount(); ++i) {
		CPlayer@ p = getPlayer(i);
		print("player " + p.getUsername() + " tier " + p.getSupportTier() + " royal guard "
		      + (p.getSupportTier() == SUPPORT_TIER_ROYALGUARD) + " old gold " + p.getOldGold());
	}
}
)as";

// The account's gold flag, support tier and old-gold flag come from the
// service's reply to the hooks and the player; a reply that lies about them
// (a text for a flag, a tier past any the player can hold) gives none.
TEST(AccountCheckE2E, TheAccountsGoldTierAndOldGoldReachTheHooksAndThePlayer)
{
    AccountServer server;
    ASSERT_NO_FATAL_FAILURE(server.start(true, "", kTierHooks));
    struct Account
    {
        const char* name;
        const char* connected;
        const char* hook;
        const char* player;
    };
    const Account accounts[] = {
        {"Patron", "* Patron connected (admin: 0 guard 0 gold 1 tester 0)", "account Patron gold true tier 3 old gold true",
         "player Patron tier 3 royal guard true old gold true"},
        {"Liar", "* Liar connected (admin: 0 guard 0 gold 0 tester 0)", "account Liar gold false tier 0 old gold false",
         "player Liar tier 0 royal guard false old gold false"},
    };
    std::vector<std::unique_ptr<ProtocolClient>> clients;
    for (const Account& account : accounts) {
        SCOPED_TRACE(account.name);
        clients.push_back(std::make_unique<ProtocolClient>());
        ProtocolClient& client = *clients.back();
        client.token = "good";
        ASSERT_TRUE(client.connect(server.port));
        ASSERT_TRUE(client.joinUntil(JoinStep::InGame, server.build, account.name)) << server.orv->output();
        EXPECT_TRUE(server.orv->waitForLine(account.connected)) << server.orv->output();
        EXPECT_TRUE(server.orv->waitForLine(account.hook)) << server.orv->output();
        EXPECT_TRUE(server.orv->waitForLine(account.player)) << server.orv->output();
    }
    EXPECT_TRUE(server.orv->waitForLine("player tier: 3")) << server.orv->output();
    server.stop();
}

// A service that never answers the token check: the join waits without
// holding up the ticks until the request is given up, and the client is told
// the server could not authenticate it.
TEST(AccountCheckE2E, AJoinWithoutAnAnswerWaitsThenIsToldItCouldNotBeAuthenticated)
{
    // The server gives a request 8 seconds instead of 30 (the join's own
    // deadline stays 30 s): the same wait, shorter.
    constexpr int kWebSeconds = 8;
    AccountServer server;
    ::setenv("ORV_WEB_TIMEOUT_SECONDS", std::to_string(kWebSeconds).c_str(), 1);
    server.start(true);
    ::unsetenv("ORV_WEB_TIMEOUT_SECONDS");
    ASSERT_FALSE(HasFatalFailure());
    server.service.setRules(R"([{"path": "*", "hang": true}])");
    ProtocolClient client;
    client.token = "good";
    ASSERT_TRUE(client.connect(server.port));
    for (int i = 0; i < 50 && client.reached != JoinStep::SecuritySent; ++i) {
        client.service(std::chrono::milliseconds(100));
        client.advance(JoinStep::SecuritySent, server.build, "tester");
    }
    ASSERT_EQ(client.reached, JoinStep::SecuritySent);
    const long ticksBefore = countLines(server.orv->outputLines(), "account test: tick ");
    EXPECT_TRUE(client.waitForDisconnect(std::chrono::seconds(90))) << server.orv->output();
    EXPECT_TRUE(server.orv->waitForLine("Server: the account service failed (HTTP 0)")) << server.orv->output();
    // The client is told the server could not authenticate it.
    ASSERT_TRUE(client.disconnectReason.has_value()) << server.orv->output();
    EXPECT_EQ(*client.disconnectReason, 9);
    for (uint8_t type : client.receivedTypes)
        EXPECT_NE(type, 3) << "the resources were sent without an account check";
    EXPECT_FALSE(server.service.requestsTo("/v1/player/tester/token/good").empty());
    // The ticks went on all the while: one line a second of ticks came
    // before the service was given up (a tick loop held up by the request
    // would show none until then).
    const auto lines = server.orv->outputLines();
    const long failed = findLine(lines, "Server: the account service failed (HTTP 0)");
    ASSERT_GE(failed, 0);
    const long ticksWhileWaiting =
        countLines(std::vector<std::string>(lines.begin(), lines.begin() + failed), "account test: tick ") -
        ticksBefore;
    EXPECT_GE(ticksWhileWaiting, kWebSeconds / 2) << server.orv->output();
    server.stop();
}

// A token check that fails outright (the service closes the connection): the
// client is told at once that the server could not authenticate it.
TEST(AccountCheckE2E, AFailedTokenCheckIsRefusedAtOnceWithItsReason)
{
    AccountServer server;
    ASSERT_NO_FATAL_FAILURE(server.start(true));
    server.service.setRules(R"([{"path": "*", "close": true}])");
    ProtocolClient client;
    client.token = "good";
    ASSERT_TRUE(client.connect(server.port));
    EXPECT_FALSE(client.joinUntil(JoinStep::InGame, server.build, "tester"));
    EXPECT_TRUE(client.waitForDisconnect(std::chrono::seconds(25))) << server.orv->output();
    ASSERT_TRUE(client.disconnectReason.has_value()) << server.orv->output();
    EXPECT_EQ(*client.disconnectReason, 9);
    EXPECT_TRUE(server.orv->waitForLine("Server: the account service failed (HTTP 0)")) << server.orv->output();
    EXPECT_EQ(server.orv->output().find("timed out"), std::string::npos) << server.orv->output();
    server.stop();
}

// Names the account service gives an account that the player-name rules
// would change are refused with the join: the name never reaches a request,
// a hook, the player list or a console line.
TEST(AccountCheckE2E, AnAccountNameThatBreaksTheNameRulesRefusesTheJoin)
{
    AccountServer server;
    ASSERT_NO_FATAL_FAILURE(server.start(true));
    const std::string longName(5000, 'L');
    struct Hostile
    {
        const char* login;
        std::string jsonName; // as it stands in the reply's JSON
        std::string marker;   // a part of it that must show nowhere
    };
    const Hostile hostiles[] = {
        {"Newline", "Forged\\nServer: admin logged in", "admin logged in"},
        {"Control", "Bell\\u0007\\u001b[31mRed", "[31mRed"},
        {"Huge", longName, std::string(100, 'L')},
        {"Blank", " Padded", " Padded"},
    };
    std::string rules = "[";
    for (const Hostile& h : hostiles) {
        rules += std::string(R"({"path": "/v1/player/)") + h.login +
                 R"(/token/good", "body": "{\"playerTokenStatus\": true, \"statusMessage\": \"Token found\"}"},)";
        std::string escaped;
        for (char c : h.jsonName)
            escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
        rules += std::string(R"({"path": "/v1/player/)") + h.login + R"(/info", "body": "{\"playerInfo\": {\"username\": \")" +
                 escaped + R"(\"}}"},)";
    }
    rules += R"({"path": "/v1/player/tester/token/good", "body": "{\"playerTokenStatus\": true, \"statusMessage\": \"Token found\"}"},
        {"path": "/v1/player/tester/info", "body": "{\"playerInfo\": {\"username\": \"Tester\"}}"}])";
    server.service.setRules(rules);
    for (const Hostile& h : hostiles) {
        SCOPED_TRACE(h.login);
        ProtocolClient client;
        client.token = "good";
        ASSERT_TRUE(client.connect(server.port));
        EXPECT_FALSE(client.joinUntil(JoinStep::InGame, server.build, h.login));
        EXPECT_TRUE(client.waitForDisconnect());
        ASSERT_TRUE(client.disconnectReason.has_value()) << server.orv->output();
        EXPECT_EQ(*client.disconnectReason, 9);
        for (uint8_t type : client.receivedTypes)
            EXPECT_NE(type, 3) << "the resources were sent to an account with a refused name";
        EXPECT_TRUE(server.orv->waitForLine(std::string("the account service's name for the join of ") + h.login))
            << server.orv->output();
    }
    // A good account still joins, and none of the refused names showed anywhere.
    ProtocolClient tester;
    tester.token = "good";
    ASSERT_TRUE(tester.connect(server.port));
    ASSERT_TRUE(tester.joinUntil(JoinStep::InGame, server.build, "tester")) << server.orv->output();
    EXPECT_TRUE(server.orv->waitForLine("first player is Tester")) << server.orv->output();
    for (const Hostile& h : hostiles)
        EXPECT_EQ(server.orv->output().find(h.marker), std::string::npos) << h.login;
    // Only the good account's ban flags were asked for.
    for (const WebRequest& request : server.service.requests())
        if (request.path.find("/banflags") != std::string::npos)
            EXPECT_EQ(request.path, "/v1/player/Tester/banflags");
    EXPECT_EQ(server.orv->output().find("join hook"), server.orv->output().find("join hook Tester"));
    server.stop();
}

// A player whose name the account service confirmed and whose client reports
// itself for speed hacking is banned by that name; the ban line shows its
// address, though the list keeps a local address as no address.
TEST(AccountCheckE2E, ASpeedWarningBansAVerifiedNameAndTheLineShowsTheAddress)
{
    AccountServer server;
    ASSERT_NO_FATAL_FAILURE(server.start(true));
    ProtocolClient tester;
    tester.token = "good";
    ASSERT_TRUE(tester.connect(server.port));
    ASSERT_TRUE(tester.joinUntil(JoinStep::InGame, server.build, "tester")) << server.orv->output();
    CBitStream warning;
    warning.write_u8(27);
    warning.write_u8(0);
    tester.send(warning);
    ASSERT_TRUE(server.orv->waitForLine("Player Tester (IP: 127.0.0.1) banned for 30 minutes - reason: Hacking"))
        << server.orv->output();
    EXPECT_TRUE(tester.waitForDisconnect());
    EXPECT_EQ(tester.disconnectReason.value_or(0), 8);
    const auto blacklist = readFile(server.dir.file("Security/blacklist.cfg"));
    ASSERT_TRUE(blacklist.has_value());
    EXPECT_NE(blacklist->find("Tester; 0.0.0.0; "), std::string::npos) << *blacklist;
    // The banned name does not get back in.
    ProtocolClient again;
    again.token = "good";
    ASSERT_TRUE(again.connect(server.port));
    EXPECT_FALSE(again.joinUntil(JoinStep::InGame, server.build, "Tester"));
    EXPECT_TRUE(again.waitForDisconnect());
    EXPECT_EQ(again.disconnectReason.value_or(0), 7);
    server.stop();
}

// Our client, with a web service set, asks it for a join token before it
// connects (here to a local address, the installation's local-address
// shortcut being off as it is on the server) and so passes the server's
// account check; a refused token request connects nowhere.
TEST(AccountCheckE2E, OurClientFetchesAJoinTokenAndPassesTheAccountCheck)
{
    AccountServer server;
    ASSERT_NO_FATAL_FAILURE(server.start(true));
    server.service.setRules(std::string(kServiceRules).insert(1, R"(
        {"path": "/v1/player/tester/token/new", "body": "{\"playerToken\": \"good\"}"},
        {"path": "/v1/player/Locked/token/new", "status": 401, "body": "{\"statusCode\": 401, \"statusMessage\": \"wrong password\"}"},
        {"path": "/v1/player/Spewer/token/new", "body": "{\"playerToken\": \"a b\\nc\"}"},)"));

    struct Client
    {
        const char* login;
        bool joins;
        const char* line; // the client prints it
    };
    const Client clients[] = {
        {"tester", true, "Client: joined the server's game"},
        {"Locked", false, "HTTPCode: 401"},
        {"Spewer", false, "The token the web service sent (5 bytes) is not usable"},
    };
    for (const Client& c : clients) {
        SCOPED_TRACE(c.login);
        TempDir clientDir;
        prepareServerDir(clientDir.path());
        std::filesystem::create_directories(clientDir.file("App"));
        writeFile(clientDir.file("App/services.cfg"),
                  "local_join_shortcut = 0\napi_base = " + server.service.baseUrl() + "\n");
        writeFile(clientDir.file("autoconfig.cfg"), std::string("auth_login = ") + c.login + "\n");
        OrvProcess client(clientDir.path(), withOwnPort({"join", "127.0.0.1:" + std::to_string(server.port)}));
        ASSERT_TRUE(client.waitForLine(c.line)) << client.output() << client.errorOutput();
        if (c.joins) {
            EXPECT_TRUE(server.orv->waitForLine("* Tester connected")) << server.orv->output();
            stopInOrder(client);
        } else {
            // A join that cannot begin is over: the client ends on its own.
            expectClientEndsOnItsOwn(client);
            EXPECT_TRUE(client.waitForLine("Error requesting auth token.")) << client.output();
            EXPECT_NE(client.output().find("An error occured retrieving client token"), std::string::npos);
            EXPECT_EQ(client.output().find("Connecting to"), std::string::npos) << client.output();
        }
        EXPECT_EQ(server.service.requestsTo(std::string("/v1/player/") + c.login + "/token/new").size(), 1u);
    }
    EXPECT_TRUE(server.service.requestsTo("/v1/player/Locked/token/good").empty());
    EXPECT_EQ(server.service.requestsTo("/v1/player/tester/token/good").size(), 1u);
    server.stop();
}
