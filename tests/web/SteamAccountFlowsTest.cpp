// The platform account flows against the scripted platform and the loopback
// web service: each flow's success and failure paths, the ticket kept or
// dropped, hostile replies, and no secret on any printed line.
#include <gtest/gtest.h>

#include <json/json.h>

#include <algorithm>
#include <string>
#include <vector>

#include "WebTestSupport.h"
#include "app/ApplicationState.h"
#include "app/GameSettings.h"
#include "net/session/Net.h"
#include "platform/ScriptedSteamPlatform.h"
#include "support/CapturingConsole.h"
#include "support/OrvProcess.h"
#include "support/ScriptedWebService.h"
#include "web/APIClient.h"
#include "web/HTTPHandler.h"
#include "web/SteamAccountFlows.h"
#include "web/SteamManager.h"

namespace steam_account_flows_test {

using namespace orvtest;
using namespace webtest;

namespace {

// What the front end's rebuild hook received. The calls add up over a test, while the two flags
// show the latest call alone, so a test of repeated logins has to check the count as well.
struct Rebuild
{
    int calls = 0;
    bool termsToAccept = false;
    bool linkRequest = false;
};
// The hooks are free functions and cannot reach the fixture, so their records live at file scope.
// SetUp empties them, or one test would read the calls and boxes of another.
Rebuild g_rebuild;
std::vector<std::pair<std::string, std::string>> g_boxes;
int g_driver = 0;

void recordRebuild(bool termsToAccept, bool linkRequest)
{
    ++g_rebuild.calls;
    g_rebuild.termsToAccept = termsToAccept;
    g_rebuild.linkRequest = linkRequest;
}
void recordBox(const std::string& caption, const std::string& text) { g_boxes.emplace_back(caption, text); }
// With 0 a failing flow leaves lastAuthErrorText as it was and asks for no report box; any test
// that expects the report sets g_driver to 1 first.
int testDriver() { return g_driver; }

// Short limits turn a request that hangs into a failed check instead of a stalled run.
HTTPLimits testLimits()
{
    HTTPLimits limits;
    limits.totalTimeoutSeconds = 5;
    limits.connectTimeoutSeconds = 5;
    return limits;
}

// Given as the password and then searched for by expectNoSecretShown, so it has to be a text that
// no ordinary message contains.
const char* const kSecret = "s3cret-Pass!";
// The ticket bytes 0xAB and 0x01 from SetUp, written as hex. A change to platform.ticket there
// needs the same change here, or the scripted paths no longer match the requests.
const char* const kTicketPath = "AB01";

// Member order matters: the service is built from dir.path(), so dir is declared before it and,
// members being destroyed in reverse, outlives it. The client is held by pointer because it needs
// the service's address and is made in SetUp.
struct AccountFlows : ::testing::Test
{
    CapturingConsole console;
    ScriptedSteamPlatform platform;
    TempDir dir;
    ScriptedWebService service{dir.path()};
    HTTPHandler handler{"", 10, testLimits()};
    std::unique_ptr<APIClient> client;
    CGameSettings settings;
    CNet net;
    CSteamManager manager;

    void SetUp() override
    {
        setConsole(&console);
        // Throws away lines that an earlier test left in the queue, which expectNoSecretShown
        // would otherwise take for this test's own.
        takeLines();
        handler.output = collectLine;
        client = std::make_unique<APIClient>(handler, service.baseUrl(), "", 3850);
        client->output = collectLine;
        platform.ticketHandle = 5;
        platform.ticket = {0xAB, 0x01};
        platform.personaName = "Mr. T-800!";
        // The platform goes in before manager.init(true), because starting the manager with no
        // platform installed ends in failed and notLoggedOn.
        installScriptedSteamPlatform(&platform);
        steamMode = true;
        manager.init(true);
        // Keeps the wait for the ticket's confirmation from slowing each test that fetches one.
        manager.ticketWaitSleepMs = 0;
        g_rebuild = Rebuild();
        g_boxes.clear();
        g_driver = 0;
        accountFrontEnd().rebuildAfterAuthentication = recordRebuild;
        accountFrontEnd().showMessageBox = recordBox;
        accountFrontEnd().videoDriver = testDriver;
        // The player info arrives while a test is still running its checks, so each access takes
        // this mutex. The reset clears received, on which ownInfoArrived depends.
        std::lock_guard<std::mutex> lock(ownPlayerInfoMutex);
        ownPlayerInfo = OwnPlayerInfo();
    }
    void TearDown() override
    {
        // The manager shuts down while the scripted platform is still installed, since shutting
        // down calls into it.
        manager.shutdown();
        client.reset();
        // A default front end drops the recording hooks, so later tests in the same process do not
        // write into g_boxes and g_rebuild.
        accountFrontEnd() = AccountFrontEnd();
        installScriptedSteamPlatform(nullptr);
        steamMode = false;
        setConsole(nullptr);
    }

    // Compares whole printed texts, not parts of them, so an expected line has to be given
    // complete.
    bool printed(const std::string& text) const
    {
        const auto texts = console.texts();
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }
    // No printed or queued line and no error text holds the secret or the ticket.
    void expectNoSecretShown()
    {
        std::vector<std::string> all = console.texts();
        // Taking the lines also empties the queue, so a second call in one test sees just the
        // lines queued since the first.
        const std::vector<std::string> queued = takeLines();
        all.insert(all.end(), queued.begin(), queued.end());
        // These two hold the latest text alone; earlier errors are covered by what the console
        // printed.
        all.push_back(manager.lastErrorText);
        all.push_back(net.lastAuthErrorText);
        for (const std::string& line : all) {
            EXPECT_EQ(line.find(kSecret), std::string::npos) << line;
            EXPECT_EQ(line.find("AB01"), std::string::npos) << line;
        }
    }
    // Polls instead of reading once, because the login returns before the player info need have
    // come. The lock is taken anew for each look, so the writer is not shut out between them.
    bool ownInfoArrived()
    {
        return eventually([] {
            std::lock_guard<std::mutex> lock(ownPlayerInfoMutex);
            return ownPlayerInfo.received;
        });
    }
};

// For example, "steamchecksteamid" gives "/v1/qel/orv/steamchecksteamid/AB01", with the ticket as
// the last part of the path.
std::string path(const std::string& endpoint) { return "/v1/qel/orv/" + endpoint + "/" + kTicketPath; }

} // namespace

TEST_F(AccountFlows, TheSteamIdCheckLogsInALinkedAccountOnce)
{
    // The first rule answers the check itself and the second the info request that a login sends.
    // The bodies are JSON text inside a JSON string, hence the escaped quotes. With termsAccepted
    // false the rebuild hook must be told that there are terms to accept.
    service.setRules(R"([
        {"path": ")" + path("steamchecksteamid") + R"(",
         "body": "{\"playerInfoPrivate\": {\"username\": \"Ann\", \"termsAccepted\": false, \"role\": 2}}"},
        {"path": "/v1/player/Ann/info", "body": "{\"playerInfo\": {\"username\": \"Ann\", \"active\": true}}"}
    ])");
    // Both start with values that a login must replace, so an untouched field cannot pass for a
    // set one.
    settings.auth_login = "before";
    net.lastAuthErrorText = "old error";
    EXPECT_EQ(manager.getSteamIDCheck(), 0);
    EXPECT_TRUE(net.accountLoggedIn);
    EXPECT_EQ(settings.auth_login, "Ann");
    EXPECT_TRUE(net.lastAuthErrorText.empty());
    EXPECT_TRUE(settings.saveLoginCacheRequest.load());
    EXPECT_EQ(g_rebuild.calls, 1);
    EXPECT_TRUE(g_rebuild.termsToAccept);
    EXPECT_FALSE(g_rebuild.linkRequest);
    EXPECT_EQ(platform.richPresence["status"], "Looking for server...");
    ASSERT_TRUE(ownInfoArrived());
    {
        std::lock_guard<std::mutex> lock(ownPlayerInfoMutex);
        EXPECT_EQ(ownPlayerInfo.info.username, "Ann");
        EXPECT_TRUE(ownPlayerInfo.info.active);
        EXPECT_EQ(ownPlayerInfo.statusSubCode, 0);
    }
    EXPECT_EQ(manager.authTicketHex, "AB01");

    // Logged in already: a second success loads nothing more.
    EXPECT_EQ(manager.getSteamIDCheck(), 0);
    // Still the one request from the first login: the second check returns 0 as well but finds
    // accountLoggedIn set.
    EXPECT_EQ(service.requestsTo("/v1/player/").size(), 1u);
    EXPECT_EQ(g_rebuild.calls, 1);
    expectNoSecretShown();
}

TEST_F(AccountFlows, SteamIdCheckOutcomesAndHostileReplies)
{
    // The check returns 0 for a login, 1 when no account is linked and 2 for everything else that
    // goes wrong. ticketKept says whether authTicketHex is still filled afterwards: a well-formed
    // reply with an unusable name keeps it, while a server error, a malformed reply or a ban drops
    // it.
    struct Case
    {
        const char* name;
        int status;
        std::string body;
        int result;
        bool ticketKept;
    };
    // Far beyond the 64 characters that UsableNames below shows to be the longest accepted name.
    const std::string huge(200000, 'x');
    const Case cases[] = {
        {"no account linked", 404, "{}", 1, true},
        {"server error", 500, "{}", 2, false},
        {"not JSON", 200, "<html>down</html>", 2, false},
        {"username of the wrong type", 200, "{\"username\": 5}", 2, false},
        {"account with a huge name", 200, "{\"username\": \"" + huge + "\"}", 2, true},
        {"account with a control character", 200, "{\"username\": \"A\\nB\"}", 2, true},
        {"banned", 403, "{\"statusSubCode\": 40302, \"banned\": 1}", 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Json::Value rules(Json::arrayValue);
        Json::Value rule;
        rule["path"] = path("steamchecksteamid");
        rule["status"] = c.status;
        rule["body"] = c.body;
        rules.append(rule);
        // The rules are written by the JSON library, which escapes the quotes and the backslash in
        // the case bodies; pasting them into a raw string would break the rule text.
        service.setRules(Json::writeString(Json::StreamWriterBuilder(), rules));
        // Each case starts without a ticket, so the check below tells what this reply did and not
        // what an earlier one left.
        manager.authTicketHex.clear();
        EXPECT_EQ(manager.getSteamIDCheck(), c.result);
        EXPECT_EQ(!manager.authTicketHex.empty(), c.ticketKept);
        EXPECT_FALSE(net.accountLoggedIn);
        // A refused name must not reach the settings, where it would stand as the login name.
        EXPECT_EQ(settings.auth_login, "");
    }
    EXPECT_TRUE(service.requestsTo("/v1/player/").empty());
    EXPECT_EQ(g_rebuild.calls, 0);
    expectNoSecretShown();
}

TEST_F(AccountFlows, WithoutATicketNothingIsSent)
{
    // A handle of 0 means that the platform gave no ticket. Every flow here carries the ticket in
    // its path, so each one has to stop before its request.
    platform.ticketHandle = 0;
    EXPECT_EQ(manager.getSteamIDCheck(), 2);
    EXPECT_FALSE(manager.postSteamCreatePlayer("ann", "", ""));
    manager.postSteamLinkPlayer();
    manager.postSteamSetCredentials("ann@example.org", kSecret);
    EXPECT_TRUE(service.requests().empty());
    // The handle (none) and the length the platform gave.
    EXPECT_EQ(manager.lastErrorText, "Could not get a valid Steam ticket.\n\nDetails:\n0 2");
    EXPECT_FALSE(net.accountLoggedIn);
}

TEST_F(AccountFlows, FailuresAreToldOnlyWhereAVideoDriverRuns)
{
    service.setRules(R"([{"path": "*", "status": 500, "body": "{}"}])");
    // With g_driver at 0 the failing check must leave this text standing.
    net.lastAuthErrorText = "kept";
    EXPECT_EQ(manager.getSteamIDCheck(), 2);
    EXPECT_EQ(net.lastAuthErrorText, "kept");
    // Counts by caption, because fetching the ticket adds boxes of its own to g_boxes.
    auto reports = [] {
        return std::count_if(g_boxes.begin(), g_boxes.end(),
                             [](const auto& box) { return box.first == "Cannot connect to API"; });
    };
    EXPECT_EQ(reports(), 0);
    // The only box asked for is the ticket's wait.
    ASSERT_FALSE(g_boxes.empty());
    EXPECT_EQ(g_boxes[0].second, "Authenticating with Steam\n           Please wait...");

    // The same failure again, now with a driver, so the one difference in the outcome is the
    // report.
    g_driver = 1;
    EXPECT_EQ(manager.getSteamIDCheck(), 2);
    // The body "{}" carries neither a message nor a sub code, so the text falls back to "no status
    // message received" and status 1 and adds the HTTP code.
    const std::string expected = "Cannot authenticate at this time (status: APICLIENT_REQUESTSTATUS_OTHER_ERROR)."
                                 "\n\n(Additional info - no status message received (getSteamIDCheck) status "
                                 "1\nhttp code: 500)";
    EXPECT_EQ(net.lastAuthErrorText, expected);
    EXPECT_TRUE(printed(expected));
    EXPECT_EQ(reports(), 1);
}

TEST_F(AccountFlows, UniqueAccountNames)
{
    // withCandidate chooses between passing the candidate and passing nullptr, in which case the
    // name is made from the persona.
    struct Case
    {
        const char* name;
        bool withCandidate;
        std::string candidate;
        std::string persona;
        std::string expected;
    };
    // A name is first cut to 20 characters and then stripped of all but ASCII letters and digits;
    // too little left gives "steamplayer". In the last case ten two-byte letters and "abcdefghij"
    // make up the 20 characters. A cut after 20 bytes would leave the two-byte letters alone, and
    // so no usable name.
    const Case cases[] = {
        {"persona keeps letters and digits", false, "", "Mr. T-800!", "MrT800"},
        {"no persona", false, "", "", "steamplayer"},
        {"short persona", false, "", "Jo", "steamplayer"},
        {"punctuation only", false, "", "!?-.", "steamplayer"},
        {"candidate", true, "Zed Zulu", "Mr. T-800!", "ZedZulu"},
        {"long candidate is cut", true, "abcdefghijklmnopqrstuvwxyz", "", "abcdefghijklmnopqrst"},
        {"characters, not bytes, are counted", false, "",
         "\xc3\x84\xc3\x84\xc3\x84\xc3\x84\xc3\x84\xc3\x84\xc3\x84\xc3\x84\xc3\x84\xc3\x84"
         "abcdefghijkl",
         "abcdefghij"},
    };
    // A 404 for a player's info means that the name is free, so the first name asked for is
    // returned without a digit.
    service.setRules(R"([{"path": "*", "status": 404, "body": "{}"}])");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform.personaName = c.persona;
        EXPECT_EQ(manager.getUniqueAccountName(c.withCandidate ? &c.candidate : nullptr), c.expected);
    }
    EXPECT_TRUE(printed("Making unique username for new Qel account"));
}

TEST_F(AccountFlows, ATakenNameGetsADigitAndAnEndlesslyTakenOneEnds)
{
    // A reply with playerInfo means that the name is taken. MrT800 is, while any other name gets
    // the 404 that ends the search.
    service.setRules(R"([
        {"path": "/v1/player/MrT800/info", "body": "{\"playerInfo\": {\"username\": \"MrT800\"}}"},
        {"path": "*", "status": 404, "body": "{}"}
    ])");
    const std::string name = manager.getUniqueAccountName();
    // Six characters of "MrT800" and one digit. The size is asserted because name[6] is read
    // below.
    ASSERT_EQ(name.size(), 7u);
    EXPECT_EQ(name.substr(0, 6), "MrT800");
    EXPECT_TRUE(name[6] >= '0' && name[6] <= '9');

    // A service that calls every name taken: the search asks a bounded number
    // of times, every name within 20 characters.
    service.setRules(R"([{"path": "*", "body": "{\"playerInfo\": {\"username\": \"x\"}}"}])");
    // The service keeps the requests of the first search, so the second one is counted from here.
    const size_t before = service.requests().size();
    const std::string candidate = "abcdefghijklmnopqrstuvwxyz";
    const std::string last = manager.getUniqueAccountName(&candidate);
    const auto asked = service.requests();
    EXPECT_GT(asked.size() - before, 1u);
    EXPECT_LE(asked.size() - before, 12u);
    // The fixed part "/v1/player//info" has 16 characters, so no path may exceed 36. The candidate
    // is already cut to 20, so an added digit has to take a place within the name and not lengthen
    // it.
    for (size_t i = before; i < asked.size(); ++i)
        EXPECT_LE(asked[i].path.size(), std::string("/v1/player//info").size() + 20) << asked[i].path;
    EXPECT_FALSE(last.empty());
}

TEST_F(AccountFlows, ANameSearchThatFailsReportsAndGuesses)
{
    // Neither free nor taken: a 500 leaves the question open, so the search reports the error and
    // still returns a name made from the persona with at most two characters added.
    service.setRules(R"([{"path": "*", "status": 500, "body": "{\"statusMessage\": \"boom\"}"}])");
    const std::string name = manager.getUniqueAccountName();
    EXPECT_EQ(name.substr(0, 6), "MrT800");
    EXPECT_LE(name.size(), 8u);
    EXPECT_EQ(manager.lastErrorText,
              "Could not create Qel account.\n\nDetails:\nboom (getUniqueAccountName) status 1");
    // The name search needs no ticket.
    EXPECT_EQ(manager.authTicketHex, "");
    EXPECT_EQ(platform.ticketCalls, 0);
}

TEST_F(AccountFlows, CreatingAnAccount)
{
    // The two "taken" sub codes have messages of their own and keep the ticket, so another name or
    // address can be tried at once. Any other refusal gives the general text and drops the ticket.
    struct Case
    {
        const char* name;
        std::string reply;
        int status;
        bool created;
        std::string error;
        bool ticketKept;
    };
    // An empty error in the last case means that the text is not compared. What counts there is
    // that 100000 characters from the service end up as a message shorter than 1000.
    const std::string hugeMessage(100000, 'm');
    const Case cases[] = {
        {"name taken", "{\"statusSubCode\": 10913}", 409, false, "Username is taken. Please use a different one.", true},
        {"e-mail taken", "{\"statusSubCode\": 10914}", 409, false, "E-mail is taken. Please use a different one.", true},
        {"refused", "{\"statusMessage\": \"nope\"}", 400, false,
         "Could not create Qel account.\n\nDetails:\nnope (postSteamCreatePlayer) status code 1\nthe chosen "
         "Username or E-mail may already be taken",
         false},
        {"huge message", "{\"statusMessage\": \"" + hugeMessage + "\"}", 400, false, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Json::Value rules(Json::arrayValue);
        Json::Value rule;
        rule["path"] = path("steamcreateplayer");
        rule["status"] = c.status;
        rule["body"] = c.reply;
        rules.append(rule);
        service.setRules(Json::writeString(Json::StreamWriterBuilder(), rules));
        // Cleared so that the text checked below comes from this case.
        manager.lastErrorText.clear();
        EXPECT_FALSE(manager.postSteamCreatePlayer("Ann", "ann@example.org", kSecret));
        if (!c.error.empty()) {
            EXPECT_EQ(manager.lastErrorText, c.error);
        }
        EXPECT_LT(manager.lastErrorText.size(), 1000u);
        EXPECT_EQ(!manager.authTicketHex.empty(), c.ticketKept);
        EXPECT_FALSE(net.accountLoggedIn);
    }

    service.setRules(R"([{"path": "*", "body": "{}"}])");
    EXPECT_TRUE(manager.postSteamCreatePlayer("Ann", "", ""));
    EXPECT_TRUE(net.accountLoggedIn);
    EXPECT_EQ(settings.auth_login, "Ann");
    EXPECT_TRUE(g_rebuild.termsToAccept);
    // The refused attempts are in this list too, so the successful request is the last one.
    const auto created = service.requestsTo(path("steamcreateplayer"));
    ASSERT_FALSE(created.empty());
    // Compared as exact text: the keys stand in alphabetical order and a newline ends the body.
    EXPECT_EQ(created.back().body, "{\"player\":{\"email\":\"\",\"password\":\"\",\"username\":\"Ann\"}}\n");
    // The login sends its info request without waiting for the answer, so its arrival is polled
    // for.
    EXPECT_TRUE(eventually([&] { return service.requestsTo("/v1/player/Ann/info").size() == 1; }));
    expectNoSecretShown();
}

TEST_F(AccountFlows, LinkingAnAccount)
{
    settings.auth_login = "Ann";
    // The remembered password is set so that the checks on the body, the credentials and the
    // printed lines have something to find if it slips out.
    settings.rememberedPassword = kSecret;

    // Name and password refused: not logged on through Steam, ticket kept.
    service.setRules(R"([{"path": "*", "status": 401, "body": "{}"}])");
    manager.postSteamLinkPlayer();
    EXPECT_TRUE(printed("postSteamLinkPlayer"));
    // A bare 401 without a sub code shows up as status 10401, the value that marks refused
    // credentials.
    EXPECT_TRUE(printed("postSteamLinkPlayer status: 10401"));
    EXPECT_TRUE(manager.notLoggedOn);
    EXPECT_FALSE(manager.failed);
    EXPECT_EQ(manager.authTicketHex, "AB01");

    // Another failure: reported, ticket dropped, Steam failed.
    service.setRules(R"([{"path": "*", "status": 500, "body": "{\"statusSubCode\": 10500}"}])");
    manager.postSteamLinkPlayer();
    EXPECT_EQ(manager.lastErrorText,
              "Could not link/auth account to Steam.\n\nDetails:\nno status message received (postSteamLinkPlayer) "
              "status 10500");
    EXPECT_TRUE(manager.failed);
    EXPECT_TRUE(manager.authTicketHex.empty());
    EXPECT_FALSE(net.accountLoggedIn);

    // Linked: logged in, back on the Steam road.
    manager.failed = false;
    service.setRules(R"([{"path": "*", "body": "{}"}])");
    manager.postSteamLinkPlayer();
    EXPECT_FALSE(manager.notLoggedOn);
    EXPECT_TRUE(net.accountLoggedIn);
    EXPECT_TRUE(g_rebuild.linkRequest);
    const auto linked = service.requestsTo(path("steamlinkplayer"));
    // One request from each of the three attempts: the 401, the 500 and the success.
    ASSERT_EQ(linked.size(), 3u);
    EXPECT_EQ(linked.back().body, "{\"player\":{\"username\":\"Ann\"}}\n");
    // The password travels only as credentials, and only over https: never
    // in the body, never to this plain-http service.
    EXPECT_FALSE(linked.back().authorization);
    expectNoSecretShown();
}

TEST_F(AccountFlows, ChangingPasswordAndEmail)
{
    // Too short a password and an e-mail that is none: nothing is sent.
    manager.postSteamSetCredentials("a@b.c", "abc");
    manager.postSteamSetCredentials("ab.cdef", "");
    EXPECT_TRUE(service.requests().empty());

    // The password change fails: the e-mail is not sent.
    service.setRules(R"([{"path": "*", "status": 500, "body": "{}"}])");
    manager.postSteamSetCredentials("ann@example.org", kSecret);
    EXPECT_EQ(service.requestsTo(path("steamsetpassword")).size(), 1u);
    EXPECT_TRUE(service.requestsTo(path("steamsetemail")).empty());
    // rfind with position 0 finds the text at the very start or not at all, so this checks a
    // prefix and lets more details follow.
    EXPECT_EQ(manager.lastErrorText.rfind("Could not change password.\n\nDetails:\nAn error occured setting password:"
                                          "\nHTTP Code: 500\nstatusSubCode: 1",
                                          0),
              0u);
    EXPECT_TRUE(manager.authTicketHex.empty());

    // Both change.
    service.setRules(R"([{"path": "*", "body": "{}"}])");
    manager.postSteamSetCredentials("ann@example.org", kSecret);
    EXPECT_TRUE(printed("Password changed"));
    EXPECT_TRUE(printed("E-mail changed"));
    // Guards the index size() - 2 below. The password is changed before the e-mail, so its box is
    // the second to last.
    ASSERT_GE(g_boxes.size(), 2u);
    EXPECT_EQ(g_boxes[g_boxes.size() - 2], std::make_pair(std::string("Success"), std::string("Password changed")));
    EXPECT_EQ(g_boxes.back(), std::make_pair(std::string("Success"), std::string("E-mail changed")));

    // The e-mail is taken.
    service.setRules(R"([{"path": "*", "status": 409, "body": "{\"statusSubCode\": 10914}"}])");
    // An empty password leaves the password alone, and the e-mail is sent by itself.
    manager.postSteamSetCredentials("ann@example.org", "");
    EXPECT_TRUE(printed("E-mail is already taken, try a different one"));
    EXPECT_EQ(g_boxes.back().first, "Error");
    // A taken address keeps the ticket here as it does when creating an account.
    EXPECT_EQ(manager.authTicketHex, "AB01");
    expectNoSecretShown();
}

TEST(AccountNames, UsableNames)
{
    struct Case
    {
        std::string name;
        bool usable;
    };
    // Accepted names have 1 to 64 characters. Control characters are refused, including 0x7f and
    // U+0085, which is the two bytes c2 85. So are broken UTF-8, such as a lone ff or a c3 without
    // its second byte, and an embedded zero, for which the length 3 is given so that the string
    // does not end at it.
    const Case cases[] = {
        {"Ann", true},           {"steamplayer7", true}, {"Zoë", true},
        {"", false},             {std::string(64, 'a'), true}, {std::string(65, 'a'), false},
        {"a\nb", false},         {"a\x7f", false},        {"a\xc2\x85", false},
        {"a\xff", false},        {"\xc3", false},         {std::string("a\0b", 3), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isUsableAccountName(c.name), c.usable) << c.name;
}

} // namespace steam_account_flows_test
