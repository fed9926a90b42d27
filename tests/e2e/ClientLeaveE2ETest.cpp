// A client that leaves its server drops everything the server brought: our
// client, kicked after the server changed its map (its world full of the
// server's game objects), or turned away in the middle of its join, flushes
// its game objects, players and scripts, starts its script engine afresh and
// ends in order with every counted instance destroyed.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/ClientEnd.h"
#include "support/FreePort.h"
#include "support/OrvProcess.h"
#include "support/StopInOrder.h"
#include "support/ServerWithClient.h"
#include "support/SidedScript.h"

using namespace orvtest;

namespace {

// Changes the map a second after a player came, kicks it two seconds later.
const char* const kChangeMapThenKick =
    "int seenAt = -1;\n"
    "int ticks = 0;\n"
    "void onTick(CRules@ this) {\n"
    "  ticks++;\n"
    "  CPlayer@ player = null;\n"
    "  for (int i = 0; i < getPlayerCount(); i++)\n"
    "    if (getPlayer(i) !is null && !getPlayer(i).isBot()) @player = getPlayer(i);\n"
    "  if (player is null) return;\n"
    "  if (seenAt < 0) seenAt = ticks;\n"
    "  if (ticks == seenAt + 30) { print(\"leave test: next map\"); LoadNextMap(); }\n"
    "  if (ticks == seenAt + 90) { print(\"leave test: kick\"); getNet().DisconnectPlayer(player); }\n"
    "}\n";

struct FlushCounts
{
    int entities = -1;
    int blobs = -1;
};

std::vector<FlushCounts> flushLines(const std::vector<std::string>& lines)
{
    std::vector<FlushCounts> counts;
    const std::string text = "Flushing game objects and scripts: (ents ";
    for (const std::string& line : lines)
        if (const auto at = line.find(text); at != std::string::npos) {
            FlushCounts c;
            if (std::sscanf(line.c_str() + at + text.size(), "%d blobs %d", &c.entities, &c.blobs) == 2)
                counts.push_back(c);
        }
    return counts;
}

size_t countContaining(const std::vector<std::string>& lines, const std::string& text)
{
    size_t count = 0;
    for (const std::string& line : lines)
        count += line.find(text) != std::string::npos ? 1 : 0;
    return count;
}

void expectBalancedReport(const TempDir& dir)
{
    const auto report = readFile(dir.file("Logs/memoryleaks.txt"));
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->find("were not destroyed"), std::string::npos) << *report;
}

TEST(ClientLeaveE2E, KickedAfterAMapChangeTheClientFlushesTheServersWorldAndEndsBalanced)
{
    bool added = false;
    ServerWithClient game(true, [&](const TempDir& dir) { added = addBaseRulesScript(dir.path(), "LeaveTest.as", rulesHooksOnlyOnServer(kChangeMapThenKick)); });
    ASSERT_TRUE(added);
    OrvProcess& server = game.server;
    ASSERT_TRUE(server.waitForLine("Map loaded: ")) << server.output() << server.errorOutput();
    OrvProcess& client = game.startClient();
    ASSERT_TRUE(server.waitForLine("leave test: next map")) << server.output();
    ASSERT_TRUE(server.waitForLines("Map loaded: ", 2)) << server.output();
    ASSERT_TRUE(client.waitForLine("You have been kicked from this server.")) << client.output() << server.output();
    ASSERT_TRUE(client.waitForLines("Flushing game objects and scripts: (ents ", 2)) << client.output();
    const auto lines = client.outputLines();
    EXPECT_EQ(countContaining(lines, "Clearing scripts on client disconnect"), 1u) << client.output();
    const std::vector<FlushCounts> flushes = flushLines(lines);
    ASSERT_EQ(flushes.size(), 2u) << client.output();
    // The server's new map had game objects, and the client had them all.
    EXPECT_GT(flushes[0].entities, 0) << client.output();
    EXPECT_GT(flushes[0].blobs, 0) << client.output();
    EXPECT_EQ(flushes[1].entities, 0) << client.output();
    // The script engine starts again after the flush.
    EXPECT_TRUE(client.waitForLines("INITIALIZING ANGELSCRIPT", 2)) << client.output();
    expectClientEndsOnItsOwn(client);
    expectBalancedReport(game.clientDir);
    stopInOrder(server);
}

TEST(ClientLeaveE2E, TurnedAwayMidJoinTheClientClearsWhatItHadAndEndsBalanced)
{
    ServerWithClient game(true, [](const TempDir& dir) {
        writeFile(dir.file("autoconfig.cfg"), "sv_compression = 1\nsv_password = not-the-clients\n");
    });
    OrvProcess& server = game.server;
    ASSERT_TRUE(server.waitForLine("Map loaded: ")) << server.output() << server.errorOutput();
    OrvProcess& client = game.startClient();
    ASSERT_TRUE(client.waitForLines("Flushing game objects and scripts: (ents ", 2)) << client.output() << server.output();
    const auto lines = client.outputLines();
    // It never joined: no map, no game.
    EXPECT_EQ(countContaining(lines, "Client: joined the server's game"), 0u) << client.output();
    const std::vector<FlushCounts> flushes = flushLines(lines);
    ASSERT_EQ(flushes.size(), 2u) << client.output();
    EXPECT_EQ(flushes[1].entities, 0) << client.output();
    expectClientEndsOnItsOwn(client);
    expectBalancedReport(game.clientDir);
    stopInOrder(server);
}

// A server that joins itself as a client and leaves again.
const char* const kJoinSelfThenLeave =
    "int ticks = 0;\n"
    "void onTick(CRules@ this) {\n"
    "  ticks++;\n"
    "  if (ticks == 10) { print(\"self test: connect\"); getNet().Connect(\"127.0.0.1\", u16(sv_port)); }\n"
    "  if (ticks == 100) { print(\"self test: leave\"); getNet().DisconnectClient(); }\n"
    "}\n";

TEST(ClientLeaveE2E, AServerWhoseOwnClientLeavesKeepsRunningAndEndsInOrder)
{
    TempDir dir;
    prepareServerDir(dir.path());
    writeFile(dir.file("autoconfig.cfg"), "sv_canpause = 0\n");
    ASSERT_TRUE(addBaseRulesScript(dir.path(), "JoinSelf.as", kJoinSelfThenLeave));
    const int port = freePort();
    OrvProcess server(dir.path(), {"port", std::to_string(port)});
    ASSERT_TRUE(server.waitForLine("self test: leave")) << server.output() << server.errorOutput();
    ASSERT_TRUE(server.waitForLines("Flushing game objects and scripts: (ents ", 2)) << server.output();
    ASSERT_TRUE(server.waitForLines("INITIALIZING ANGELSCRIPT", 2)) << server.output();
    // Hosting, it keeps its map: only a pure client restarts it and says so.
    EXPECT_EQ(countContaining(server.outputLines(), "Clearing scripts on client disconnect"), 0u) << server.output();
    // It goes on hosting: a client of ours still joins it.
    TempDir clientDir;
    prepareServerDir(clientDir.path());
    // Our client runs the null driver whatever its file says, and writes it back so.
    writeFile(clientDir.file("autoconfig.cfg"), "v_driver = 5\ng_debugdialogs = 1\n");
    OrvProcess client(clientDir.path(), withOwnPort({"join", "127.0.0.1:" + std::to_string(port)}));
    ASSERT_TRUE(client.waitForLine("Client: joined the server's game")) << client.output() << server.output();
    stopInOrder(client);
    const std::string clientConfig = readFile(clientDir.file("autoconfig.cfg")).value_or("");
    EXPECT_NE(clientConfig.find("\nv_driver = 0 "), std::string::npos) << clientConfig;
    EXPECT_NE(clientConfig.find("\ng_debugdialogs = false "), std::string::npos) << clientConfig;
    stopInOrder(server);
    expectBalancedReport(dir);
}

} // namespace

// The server kicks the first player a second after it came; the rules'
// disconnect-message hook (the same script on the client) prints the text
// the client was given.
const char* const kKickAndTell =
    "int seenAt = -1;\n"
    "int ticks = 0;\n"
    "void onTick(CRules@ this) {\n"
    "  if (!isServer()) return;\n"
    "  ticks++;\n"
    "  CPlayer@ player = null;\n"
    "  for (int i = 0; i < getPlayerCount(); i++)\n"
    "    if (getPlayer(i) !is null && !getPlayer(i).isBot()) @player = getPlayer(i);\n"
    "  if (player is null) return;\n"
    "  if (seenAt < 0) seenAt = ticks;\n"
    "  if (ticks == seenAt + 30) { print(\"tell test: kick\"); getNet().DisconnectPlayer(player); }\n"
    "}\n"
    "void OnDisconnectMessage(CRules@ this, const string &in msg) {\n"
    "  print(\"disconnect message hook: \" + msg);\n"
    "}\n";

namespace {
TEST(ClientLeaveE2E, TheDisconnectReasonReachesTheRulesDisconnectMessageHookOnTheClient)
{
    bool added = false;
    ServerWithClient game(true, [&](const TempDir& dir) { added = addBaseRulesScript(dir.path(), "TellTest.as", kKickAndTell); });
    ASSERT_TRUE(added);
    // Our client runs its own copy of the rules' scripts.
    ASSERT_TRUE(addBaseRulesScript(game.clientDir.path(), "TellTest.as", kKickAndTell));
    ASSERT_TRUE(game.server.waitForLine("Map loaded: ")) << game.server.output() << game.server.errorOutput();
    OrvProcess& client = game.startClient();
    ASSERT_TRUE(game.server.waitForLine("tell test: kick")) << game.server.output();
    ASSERT_TRUE(client.waitForLine("disconnect message hook: You have been kicked from this server."))
        << client.output() << game.server.output();
    expectClientEndsOnItsOwn(client);
    EXPECT_EQ(countContaining(client.outputLines(), "disconnect message hook: "), 1u) << client.output();
    stopInOrder(game.server);
}
} // namespace
