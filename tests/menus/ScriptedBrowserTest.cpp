// The scripted browser's requests against the loopback web service: one
// browser at a time, pings kept for servers listed before, the outcome of a
// failed request, a browser closed while its worker runs (the worker stores
// nothing and the next browser starts clean), and the filter's encoding.
#include <gtest/gtest.h>

#include "console/PrintQueue.h"
#include "menus/ScriptedBrowser.h"
#include "rules/Rules.h"
#include "rules/WorldState.h"
#include "script/ScriptFile.h"
#include "script/ScriptTestHost.h"
#include "support/ScriptedWebService.h"
#include "web/LegacyAPIClient.h"
#include "web/ServerBrowserSupport.h"
#include "web/WebServices.h"
#include "../web/WebTestSupport.h"

namespace scripted_browser_test {

using namespace orvtest;
using namespace webtest;

namespace {

// The reply goes inside a JSON string of a service rule, so each quote is written as backslash and
// quote and becomes a plain quote when the rule is read. Names are not escaped, so they must hold
// no quote or backslash.
std::string legacyList(const std::vector<std::pair<std::string, int>>& servers)
{
    std::string out = "{\\\"serverList\\\":[";
    for (size_t i = 0; i < servers.size(); ++i)
        out += std::string(i ? "," : "") + "{\\\"serverName\\\":\\\"" + servers[i].first +
               "\\\",\\\"serverIPv4Address\\\":\\\"127.0.0.1\\\",\\\"serverPort\\\":" +
               std::to_string(servers[i].second) + "}";
    return out + "]}";
}

class ScriptedBrowserRequests : public scripttest::ScriptHostTest
{
protected:
    void SetUp() override
    {
        ScriptHostTest::SetUp();
        WebServiceSettings settings;
        settings.apiBase = service.baseUrl();
        settings.limits.totalTimeoutSeconds = 10;
        settings.limits.connectTimeoutSeconds = 5;
        services = std::make_unique<CWebServices>(settings);
        support = std::make_unique<ServerBrowserSupport>();
        support->output = collectLine;
    }
    void TearDown() override
    {
        // The workers go first, since they store into the shared server list that support owns.
        // What they queued is discarded after that, so it cannot turn up on the next test's
        // console.
        finishScriptedBrowserWorkers();
        services.reset();
        support.reset();
        discardQueuedConsolePrints();
        ScriptHostTest::TearDown();
    }
    // The lines the workers queued, printed on the console.
    bool printed(const std::string& text)
    {
        // linesWith sees only what has reached the console, so the queue is flushed first. It
        // counts lines since the test began, not just the newly flushed ones.
        flushQueuedConsolePrints();
        return linesWith(text) > 0;
    }

    struct Outcome
    {
        bool ready;
        s32 status;
        std::string message;
    };
    // Copies the three fields under one lock, so they belong to the same moment even while a
    // worker is finishing.
    static Outcome outcome(CScriptedBrowser* browser)
    {
        std::lock_guard<std::mutex> lock(browser->state->mutex);
        return {browser->state->ready, browser->state->status, browser->state->message};
    }

    TempDir serviceDir;
    // The service is built from the directory's path, so the directory is declared before it and
    // destroyed after it.
    ScriptedWebService service{serviceDir.path()};
    std::unique_ptr<CWebServices> services;
    std::unique_ptr<ServerBrowserSupport> support;
};

} // namespace

TEST(ScriptedBrowserFilter, EachSegmentIsPercentEncoded)
{
    EXPECT_EQ(encodeBrowserFilter(""), "");
    EXPECT_EQ(encodeBrowserFilter("/gamemode/CTF"), "/gamemode/CTF");
    // The slashes stay as separators. The dots of ".." are encoded too, so that segment cannot
    // climb the path, and a question mark, hash or line break cannot end it early.
    EXPECT_EQ(encodeBrowserFilter("/a b/../?x#\r\n"), "/a%20b/%2E%2E/%3Fx%23%0D%0A");
}

TEST_F(ScriptedBrowserRequests, OneBrowserKeptPingsFailuresAndAnEarlyClose)
{
    CScriptedBrowser* browser = getBrowser();
    EXPECT_EQ(getBrowser(), browser);
    EXPECT_EQ(linesWith("Browser: Create"), 1u);
    EXPECT_TRUE(browser->ping);
    // A browser that has asked nothing has status 1, the same as after a failure; 0 means success.
    // Only ready tells the two apart.
    EXPECT_EQ(outcome(browser).status, 1);

    // A server listed before keeps its ping; a new one waits for its own.
    {
        std::lock_guard<std::mutex> lock(support->listMutex);
        APIServer known;
        known.serverName = "known";
        known.serverIPv4Address = "127.0.0.1";
        known.serverPort = 40101;
        known.ping = 77;
        support->servers = {known};
    }
    service.setRules("[{\"path\": \"/servers/*\", \"body\": \"" +
                     legacyList({{"known", 40101}, {"new", 40102}}) + "\"}]");
    // Pinging is off because the new server is expected to still hold -2, the value of a server
    // not yet pinged, when the list is checked.
    browser->ping = false;
    browser->filter = "/mode/Team Deathmatch";
    browser->RequestList();
    // The list is read right after this wait, so a worker must have stored it before it sets
    // ready.
    ASSERT_TRUE(eventually([&] { return outcome(browser).ready; }));
    EXPECT_EQ(outcome(browser).status, 0);
    EXPECT_EQ(outcome(browser).message, "");
    {
        std::lock_guard<std::mutex> lock(support->listMutex);
        ASSERT_EQ(support->servers.size(), 2u);
        EXPECT_EQ(support->servers[0].ping, 77);
        EXPECT_EQ(support->servers[1].ping, -2);
    }
    EXPECT_TRUE(printed("Servers receieved 2"));
    const std::vector<WebRequest> requests = service.requestsTo("/servers/");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].path.find("/mode/Team%20Deathmatch"), std::string::npos) << requests[0].path;

    // A failed request empties the list and says why.
    service.setRules("[{\"path\": \"/servers/*\", \"status\": 503, \"body\": \"{}\"}]");
    // ready is still true from the first request, so the wait below only works because RequestList
    // clears it before it returns.
    browser->RequestList();
    ASSERT_TRUE(eventually([&] { return outcome(browser).ready; }));
    EXPECT_EQ(outcome(browser).status, 1);
    EXPECT_EQ(outcome(browser).message, "Unexpected HTTP Status in getServerList() (expected 200): 503");
    {
        std::lock_guard<std::mutex> lock(support->listMutex);
        EXPECT_TRUE(support->servers.empty());
    }

    // Closed while its worker waits for the answer: nothing is stored.
    service.setRules("[{\"path\": \"/servers/*\", \"drip\": 0.01, \"body\": \"" + legacyList({{"late", 40103}}) +
                     "\"}]");
    // The third request to the service; its reply drips slowly, which leaves time to close the
    // browser before the answer is complete.
    browser->RequestList();
    // A reference of its own keeps the state readable after Close, when the browser pointer must
    // no longer be used.
    std::shared_ptr<ScriptedBrowserState> old = browser->state;
    // The worker waits for the answer.
    ASSERT_TRUE(eventually([&] { return service.requestsTo("/servers/").size() == 3; }));
    browser->Close();
    EXPECT_EQ(currentScriptedBrowser(), nullptr);
    ASSERT_TRUE(eventually([&] { return printed("Browser was destroyed early"); }));
    {
        std::lock_guard<std::mutex> lock(old->mutex);
        EXPECT_FALSE(old->ready);
        // No hook stays due for the closed browser, not even from the two requests that finished
        // earlier without an update.
        EXPECT_EQ(old->hooksDue, 0u);
    }
    // The closed browser had pinging off and a filter set, so the default values below show that
    // nothing was carried over.
    CScriptedBrowser* fresh = getBrowser();
    EXPECT_EQ(linesWith("Browser: Create"), 2u);
    EXPECT_TRUE(fresh->ping);
    EXPECT_EQ(fresh->filter, "");
    EXPECT_FALSE(outcome(fresh).ready);

    // A script asking again and again: a few requests run, the rest are
    // dropped with one line. (The workers wait for the web client meanwhile.)
    service.setRules("[{\"path\": \"/servers/*\", \"body\": \"" + legacyList({{"one", 40104}}) + "\"}]");
    {
        // With this mutex held no worker can finish, so ten quick calls must reach the limit on
        // running requests. RequestList must not take the mutex on the calling thread, or this
        // loop would deadlock.
        std::lock_guard<std::mutex> hold(legacyAPIClientMutex());
        for (int i = 0; i < 10; ++i)
            fresh->RequestList();
    }
    EXPECT_EQ(linesWith("request dropped"), 1u);
    ASSERT_TRUE(eventually([&] { return outcome(fresh).ready; }));
    fresh->Close();
    finishScriptedBrowserWorkers();
    // Three requests came before and at most four of the ten may run, which makes seven. The
    // workers are finished first so that the count is final.
    EXPECT_LE(service.requestsTo("/servers/").size(), 3u + 4u);
}

// Requests that finish before the main thread's next update each run the
// rules hook once there.
TEST_F(ScriptedBrowserRequests, EveryFinishedRequestRunsTheRulesHookOnce)
{
    // Each run of the hook records one value, so the number of recorded values is the number of
    // runs.
    write("Scripts/browserhook.as", "void OnRequestList(CRules@ this) { record(1); }\n");
    start();
    CScriptFile* file = manager().FindOrCreateScript("browserhook");
    ASSERT_TRUE(file && !file->broken) << console->joined();
    CWorldState world;
    CRules rules;
    rules.scripts.push_back(file);
    world.rules = &rules;

    service.setRules("[{\"path\": \"/servers/*\", \"body\": \"" + legacyList({{"one", 40105}}) + "\"}]");
    CScriptedBrowser* browser = getBrowser();
    auto due = [&] {
        std::lock_guard<std::mutex> lock(browser->state->mutex);
        return browser->state->hooksDue;
    };
    for (u32 i = 1; i <= 5; ++i) {
        browser->RequestList();
        // Each request is finished before the next starts, so none is dropped at the limit and the
        // count grows by exactly one.
        ASSERT_TRUE(eventually([&] { return due() == i; })) << i;
    }
    scripttest::recorded().clear();
    updateScriptedBrowser();
    EXPECT_EQ(scripttest::recorded().size(), 5u);
    EXPECT_EQ(due(), 0u);
    // The first update brought the count down to zero, so a second one has nothing left to run.
    updateScriptedBrowser();
    EXPECT_EQ(scripttest::recorded().size(), 5u);
    browser->Close();
    // The rules object is declared after the world and so is destroyed before it; the world's
    // pointer is cleared first. The script file comes from the script manager, so the list lets go
    // of it as well.
    world.rules = nullptr;
    rules.scripts.clear();
}

TEST_F(ScriptedBrowserRequests, AnAnswerOfMillionsOfEntriesKeepsTheBoundAndALongFilterIsRefused)
{
    CScriptedBrowser* browser = getBrowser();
    std::string reply = "{\\\"serverList\\\":[";
    for (size_t i = 0; i < 1390000; ++i)
        reply += i ? ",{}" : "{}";
    reply += "]}";
    service.setRules("[{\"path\": \"/servers/*\", \"body\": \"" + reply + "\"}]");
    browser->ping = false;
    browser->RequestList();
    ASSERT_TRUE(eventually([&] { return outcome(browser).ready; }));
    EXPECT_EQ(outcome(browser).status, 0);
    {
        std::lock_guard<std::mutex> lock(support->listMutex);
        EXPECT_EQ(support->servers.size(), kMaxListedServers);
    }
    EXPECT_TRUE(printed("Servers receieved 10000"));
    EXPECT_EQ(linesWith("only the first 10000 are kept"), 1u);

    // A filter of 100,000 characters is refused at once, with one line
    // however often it is asked for; the service sees nothing of it.
    const size_t before = service.requestsTo("/servers/").size();
    // This makes 100,001 bytes against a limit of 1024, even before each percent sign would grow
    // to three characters.
    browser->filter = "/" + std::string(100000, '%');
    for (int i = 0; i < 3; ++i)
        browser->RequestList();
    EXPECT_EQ(linesWith("the list filter is longer than 1024 bytes; request dropped"), 1u);
    browser->filter = "/mode/CTF";
    browser->RequestList();
    // Exactly one more request than before: the valid filter got through and the three refused
    // calls sent nothing.
    ASSERT_TRUE(eventually([&] { return service.requestsTo("/servers/").size() == before + 1; }));
    EXPECT_NE(service.requestsTo("/servers/").back().path.find("/mode/CTF"), std::string::npos);
    finishScriptedBrowserWorkers();
}

} // namespace scripted_browser_test
