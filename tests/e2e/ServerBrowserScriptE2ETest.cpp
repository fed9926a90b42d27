// The scripted server browser on the real server, with the loopback web
// service as the installation's web service: a mod's rules script calls every
// CScriptedBrowser, APIServer and APIPlayer declaration, its request reaches
// the service with the script's filter percent-encoded, the rules hook runs
// on the main thread with the new list, the script reads owned copies of the
// entries, closing and reopening the browser starts clean, and the server
// keeps ticking.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "support/FreePort.h"
#include "support/ModProbe.h"
#include "support/OrvProcess.h"
#include "support/OutputLines.h"
#include "support/ScriptedWebService.h"

namespace server_browser_script_e2e_test {

using namespace orvtest;

namespace {

// The checks run in two parts that share state through the browser. onInit leaves ping false and
// the filter set, and both must last until tick 10, when onTick sends the one request.
// OnRequestList then tests the answer and stores its tick in hookTick, which starts at -1 so that
// the last line cannot print before the hook has run. That line comes 30 ticks after the hook, for
// instance at tick 55 for a hook at tick 25, which shows that the game loop went on.
const std::string kProbe = probeChecks("browsercalls") + R"as(
int hookTick = -1;
int hooks = 0;

void onInit(CRules@ this)
{
    CScriptedBrowser@ b = getBrowser();
    check("getBrowser", b !is null);
    if (b is null)
        return;
    check("the same browser", getBrowser() is b);
    check("ping at creation", b.ping);
    check("filter at creation", b.filter == "");
    APIServer@[] none;
    check("getServersList on an empty list", !b.getServersList(none) && none.length == 0);
    check("getServersList null", !b.getServersList(null));
    APIPlayer@[] players;
    check("getServerPlayers null server", !b.getServerPlayers(null, players) && players.length == 0);
    check("getServerPlayers null array", !b.getServerPlayers(null, null));
    b.ping = false;
    b.filter = "/a b/../?x#";
    check("ping kept", !b.ping);
}

void OnRequestList(CRules@ this)
{
    hooks++;
    CScriptedBrowser@ b = getBrowser();
    APIServer@[] servers;
    check("getServersList", b.getServersList(servers));
    check("one server", servers.length == 1);
    if (servers.length == 1)
    {
        APIServer@ s = servers[0];
        check("password", s.password);
        check("DNCycle", s.DNCycle);
        check("connectable", s.connectable);
        check("usingMods", s.usingMods);
        check("modsVerified", !s.modsVerified);
        check("serverName", s.serverName == "Meadow");
        check("description", s.description == "Green fields");
        check("lastUpdate", s.lastUpdate == "lu");
        check("firstSeen", s.firstSeen == "fs");
        check("maxPlayers", s.maxPlayers == 16);
        check("currentPlayers", s.currentPlayers == 3);
        check("ping not yet timed", s.ping == -2 || s.ping == 10000);
        check("gameMode", s.gameMode == "CTF");
        check("build", s.build == 3850);
        check("serverPort", s.serverPort > 0);
        check("serverAddress", s.serverAddress.length >= 0);
        check("serverIPv4Address", s.serverIPv4Address == "127.0.0.1");
        check("reservedPlayers", s.reservedPlayers == 2);
        check("spectatorPlayers", s.spectatorPlayers == 1);
        check("maxSpectatorPlayers", s.maxSpectatorPlayers == 4);
        check("mapW", s.mapW == 300);
        check("mapH", s.mapH == 100);
        check("gameState", s.gameState == 2);
        check("DNState", s.DNState == 1);
        s.loadMinimap();
        s.drawMinimap(Vec2f(0, 0), Vec2f(0, 0), Vec2f(8, 8), 1.0f);
        Vec2f dim = s.getMinimapDim();
        check("no minimap without a video driver", dim.x == 0 && dim.y == 0);
        // The script's copy is its own.
        s.serverName = "changed";
        APIServer@[] again;
        b.getServersList(again);
        check("the list keeps its entry", again.length == 1 && again[0].serverName == "Meadow");

        APIPlayer@[] players;
        check("getServerPlayers", b.getServerPlayers(s, players));
        check("one player", players.length == 1);
        if (players.length == 1)
        {
            APIPlayer@ p = players[0];
            check("username", p.username == "Juniper");
            check("banned", !p.banned);
            check("active", !p.active);
            check("termsAccepted", !p.termsAccepted);
            check("registrationTime", p.registrationTime == 0);
            check("banReason", p.banReason == "");
            check("banExpiration", p.banExpiration == "");
            check("role", p.role == 0);
        }
        APIServer@[] two = {s, s};
        check("appends after what the array holds", b.getServersList(two) && two.length == 3);
    }
    b.Close();
    b.Close();
    CScriptedBrowser@ fresh = getBrowser();
    check("a new browser starts clean", fresh.ping && fresh.filter == "");
    fresh.Close();
    print("browsercalls: checks " + checks + " failures " + failures);
    hookTick = getGameTime();
}

void onTick(CRules@ this)
{
    // Once the server runs (its web services start after the rules).
    if (getGameTime() == 10)
        getBrowser().RequestList();
    if (hookTick >= 0 && getGameTime() == hookTick + 30)
        print("browsercalls: still ticking, hooks " + hooks);
}
)as";

// The values here are the ones OnRequestList compares with, so the two change together. The player
// list holds a bare name, which is why the probe expects the other APIPlayer fields to be false,
// zero or empty.
std::string listReply(int port)
{
    // The reply is pasted into a JSON string, the "body" of a service rule, so each of its quotes
    // needs a backslash that survives the C++ literal: three backslashes and a quote in the source
    // give one backslash and a quote in the rule, and a plain quote once the rule is parsed.
    return "{\\\"serverList\\\":[{\\\"serverName\\\":\\\"Meadow\\\",\\\"serverPort\\\":" + std::to_string(port) +
           ",\\\"serverIPv4Address\\\":\\\"127.0.0.1\\\",\\\"description\\\":\\\"Green fields\\\","
           "\\\"gameMode\\\":\\\"CTF\\\",\\\"maxPlayers\\\":16,\\\"currentPlayers\\\":3,\\\"password\\\":true,"
           "\\\"usingMods\\\":true,\\\"modsVerified\\\":false,\\\"DNCycle\\\":true,\\\"connectable\\\":true,"
           "\\\"lastUpdate\\\":\\\"lu\\\",\\\"firstSeen\\\":\\\"fs\\\",\\\"build\\\":3850,\\\"mapW\\\":300,"
           "\\\"mapH\\\":100,\\\"gameState\\\":2,\\\"DNState\\\":1,\\\"reservedPlayers\\\":2,"
           "\\\"spectatorPlayers\\\":1,\\\"maxSpectatorPlayers\\\":4,\\\"playerList\\\":[\\\"Juniper\\\"]}]}";
}

} // namespace

TEST(ServerBrowserScriptE2E, EveryScriptedBrowserDeclarationAnswersAndTheServerKeepsTicking)
{
    TempDir serviceDir;
    ScriptedWebService service(serviceDir.path());
    // The star lets the rule match whatever path the filter adds after /servers/. The probe asks
    // of the port only that it is above 0.
    service.setRules("[{\"path\": \"/servers/*\", \"body\": \"" + listReply(freePort()) + "\"}]");
    TempDir dir;
    ASSERT_TRUE(prepareModProbeServer(dir, "BrowserCalls", kProbe));
    std::filesystem::create_directories(dir.file("App"));
    // Written before the server starts, so that its list request goes to the loopback service.
    writeFile(dir.file("App/services.cfg"), "api_base = " + service.baseUrl() + "\n");
    const ProbeRun orv = runServerUntilLine(dir, "browsercalls: still ticking");
    ASSERT_TRUE(orv.sawLine) << orv.output << orv.errorOutput;
    EXPECT_TRUE(orv.exitedCleanly) << orv.output << orv.errorOutput;
    const auto& lines = orv.lines;
    EXPECT_EQ(countLines(lines, "browsercalls: FAIL"), 0) << orv.output;
    // Nine checks in onInit and 40 in the hook make 49. The exact total matters because the checks
    // on the entry are nested: with an empty list only 12 would run, and a count of failures alone
    // would not show the 37 skipped.
    EXPECT_GE(findLine(lines, "browsercalls: checks 49 failures 0"), 0) << orv.output;
    EXPECT_GE(findLine(lines, "browsercalls: still ticking, hooks 1"), 0) << orv.output;
    // One browser comes from onInit and is still the one used at tick 10 and in the hook; the
    // second is made by the getBrowser call after Close.
    EXPECT_EQ(countLines(lines, "Browser: Create"), 2) << orv.output;
    // Two calls on the first browser and one on the fresh one: closing a browser again still
    // writes its line.
    EXPECT_EQ(countLines(lines, "Browser: Close"), 3) << orv.output;
    EXPECT_GE(findLine(lines, "Servers receieved 1"), 0) << orv.output;
    // The script's filter travels percent-encoded, one path segment at a time.
    const std::vector<WebRequest> requests = service.requestsTo("/servers/");
    ASSERT_EQ(requests.size(), 1u);
    const std::string& path = requests[0].path;
    // From the filter "/a b/../?x#": the slashes stay as separators, the space becomes %20, the
    // two dots %2E%2E, the question mark %3F and the hash %23, while the letters stay as they are.
    const std::string suffix = "/a%20b/%2E%2E/%3Fx%23";
    // A shorter path would make the unsigned subtraction below wrap round, and substr would throw
    // instead of the test failing with a message.
    ASSERT_GE(path.size(), suffix.size());
    EXPECT_EQ(path.substr(path.size() - suffix.size()), suffix) << path;
}

// Two runs of one server folder against one service: the first shows that the huge answer is read
// and cut to its bound, the second interrupts the server while the same answer is on its way.
TEST(ServerBrowserScriptE2E, CtrlCWhileTheWorkerReadsAHugeListEndsTheServer)
{
    // 1.39 million empty entries, some 4 MB: within the reply cap.
    std::string reply = "{\\\"serverList\\\":[";
    // The first entry takes 2 bytes and each later one 3 with its comma, so the entries come to
    // 4,169,999 bytes and the whole reply to 4,170,016. Empty objects hold no quotes, so nothing
    // in them needs escaping.
    for (int i = 0; i < 1390000; ++i)
        reply += i ? ",{}" : "{}";
    reply += "]}";
    TempDir serviceDir;
    ScriptedWebService service(serviceDir.path());
    service.setRules("[{\"path\": \"/servers/*\", \"body\": \"" + reply + "\"}]");
    TempDir dir;
    ASSERT_TRUE(prepareModProbeServer(dir, "HugeList", R"as(
void onTick(CRules@ this)
{
    if (getGameTime() == 10)
    {
        getBrowser().RequestList();
        print("hugelist: asked");
    }
}
void OnRequestList(CRules@ this)
{
    APIServer@[] servers;
    getBrowser().getServersList(servers);
    print("hugelist: listed " + servers.length);
}
)as"));
    std::filesystem::create_directories(dir.file("App"));
    writeFile(dir.file("App/services.cfg"), "api_base = " + service.baseUrl() + "\n");

    // First the whole answer: the list holds the bound, said in one line.
    {
        // The block ends this process object before the second run starts in the same folder.
        OrvProcess orv(dir.path(), withOwnPort());
        ASSERT_TRUE(orv.waitForLine("hugelist: listed ")) << orv.output() << orv.errorOutput();
        // The worker's line reaches the console at a later frame than the hook's.
        EXPECT_TRUE(orv.waitForLine("only the first 10000 are kept")) << orv.output();
        orv.interrupt();
        const auto status = orv.waitForExit();
        ASSERT_TRUE(status.has_value());
        EXPECT_TRUE(status->exitedWith(0));
        // Taken after the exit, so the count below covers all that the run printed.
        const auto lines = orv.outputLines();
        EXPECT_GE(findLine(lines, "hugelist: listed 10000"), 0) << orv.output();
        // One line for the whole list, not one for each of the 1,380,000 entries dropped.
        EXPECT_EQ(countLines(lines, "only the first 10000 are kept"), 1) << orv.output();
    }
    // Then Ctrl+C as soon as the answer is on its way: the server ends.
    OrvProcess orv(dir.path(), withOwnPort());
    // This line shows only that RequestList returned; the request may not have reached the service
    // yet, hence the wait below.
    ASSERT_TRUE(orv.waitForLine("hugelist: asked")) << orv.output() << orv.errorOutput();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // The service still counts the first run's request, so the second run's is number 2. The short
    // sleep keeps the interrupt close to the moment the request arrives.
    while (service.requestsTo("/servers/").size() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Tells a request that came from a loop that ran out of time, which would leave the count at
    // 1.
    ASSERT_EQ(service.requestsTo("/servers/").size(), 2u);
    orv.interrupt();
    const auto status = orv.waitForExit();
    // An empty status means the server had not ended when the wait gave up, as when a worker still
    // busy with the list holds up the shutdown.
    ASSERT_TRUE(status.has_value()) << orv.output();
    EXPECT_TRUE(status->exitedWith(0)) << orv.output() << orv.errorOutput();
}

} // namespace server_browser_script_e2e_test
