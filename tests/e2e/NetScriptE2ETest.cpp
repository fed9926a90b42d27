// The network session as scripts see it, on the real server: a rules script
// calls getNet() and its methods and properties, the globals isServer,
// isClient and getChatChannel and the SupportTier values; it kicks our
// client with DisconnectPlayer, and the client is told why and clears what
// the server brought it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/FreePort.h"
#include "support/ClientEnd.h"
#include "support/OrvProcess.h"
#include "support/StopInOrder.h"
#include "support/ServerWithClient.h"

using namespace orvtest;

namespace {

const char* const kNetScript =
    "bool reported = false;\n"
    "void onTick(CRules@ this) {\n"
    "  CNet@ net = getNet();\n"
    "  if (!reported) {\n"
    "    reported = true;\n"
    "    print(\"net: server \" + (net.isServer() ? \"yes\" : \"no\") + \" client \" + (net.isClient() ? \"yes\" : \"no\")\n"
    "          + \" global \" + (isServer() ? \"yes\" : \"no\") + \" \" + (isClient() ? \"yes\" : \"no\"));\n"
    "    print(\"net: tiers \" + SUPPORT_TIER_NONE + \" \" + SUPPORT_TIER_SQUIRE + \" \" + SUPPORT_TIER_KNIGHT + \" \"\n"
    "          + SUPPORT_TIER_ROYALGUARD + \" \" + SUPPORT_TIER_ROUNDTABLE + \" channel \" + getChatChannel());\n"
    "    print(\"net: joined [\" + net.joined_ip + \"] [\" + net.joined_servername + \"] \" + net.joined_maxplayers\n"
    "          + \" \" + net.joined_spectatorslots + \" \" + net.joined_reservedslots + \" [\" + net.lastErrorMsg + \"]\");\n"
    "    print(\"net: no command player \" + (net.getActiveCommandPlayer() is null ? \"yes\" : \"no\"));\n"
    "    net.DisconnectPlayer(null);\n"
    "    net.server_KeepConnectionsAlive();\n"
    "    print(\"net: calls done\");\n"
    "  }\n"
    "  for (int i = 0; i < getPlayerCount(); i++) {\n"
    "    CPlayer@ p = getPlayer(i);\n"
    "    if (p is null || p.isBot() || p.hasTag(\"kicked\")) continue;\n"
    "    p.Tag(\"kicked\");\n"
    "    net.server_SendMsg(\"bye \\xC3\\xA9\");\n"
    "    print(\"net: kicking \" + p.getUsername());\n"
    "    net.DisconnectPlayer(p);\n"
    "  }\n"
    "}\n";

std::string withoutColour(const std::string& line)
{
    std::string out;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\x1B') {
            while (i < line.size() && line[i] != 'm')
                ++i;
            continue;
        }
        out += line[i];
    }
    return out;
}

std::string lineWith(const std::vector<std::string>& lines, const std::string& text)
{
    for (const std::string& line : lines)
        if (const auto at = line.find(text); at != std::string::npos)
            return withoutColour(line.substr(at));
    return {};
}

TEST(NetScriptE2E, ARulesScriptReachesTheSessionThroughGetNetAndKicksAPlayer)
{
    bool added = false;
    ServerWithClient game(true, [&](const TempDir& dir) { added = addBaseRulesScript(dir.path(), "NetScript.as", kNetScript); });
    ASSERT_TRUE(added);
    OrvProcess& server = game.server;
    ASSERT_TRUE(server.waitForLine("net: calls done")) << server.output() << server.errorOutput();
    const auto lines = server.outputLines();
    // A hosting server: isClient answers false whatever the hosts.
    EXPECT_EQ(lineWith(lines, "net: server"), "net: server yes client no global yes no");
    EXPECT_EQ(lineWith(lines, "net: tiers"), "net: tiers 0 1 2 3 4 channel 0");
    // The server joined nothing.
    EXPECT_EQ(lineWith(lines, "net: joined"), "net: joined [] [] 0 0 0 []");
    EXPECT_EQ(lineWith(lines, "net: no command player"), "net: no command player yes");
    // Asked outside the handling of a client's packet: a warning and the
    // trace of the script that asked.
    EXPECT_NE(lineWith(lines, "getCommandSender returns null; make sure you are calling in a command handler"), "");
    EXPECT_NE(lineWith(lines, "PRINTING SCRIPT EXECUTION TRACE"), "");
    const std::string frame = lineWith(lines, "#1: ");
    EXPECT_NE(frame.find("NetScript.as:"), std::string::npos) << frame;
    EXPECT_NE(frame.find("onTick"), std::string::npos) << frame;

    OrvProcess& client = game.startClient();
    ASSERT_TRUE(server.waitForLine("net: kicking ")) << server.output();
    // The client is told it was kicked, leaves, and drops what the server
    // brought it: its game objects and the scripts.
    ASSERT_TRUE(client.waitForLine("You have been kicked from this server.")) << client.output() << server.output();
    ASSERT_TRUE(client.waitForLines("Flushing game objects and scripts: (ents ", 2)) << client.output();
    EXPECT_NE(lineWith(client.outputLines(), "Clearing scripts on client disconnect"), "") << client.output();
    expectClientEndsOnItsOwn(client);
    stopInOrder(server);
}

TEST(NetScriptE2E, SafeConnectAnswersAtOnceAndTheNextUpdatesJoinTheOtherServer)
{
    ServerWithClient game(true);
    OrvProcess& target = game.server;
    ASSERT_TRUE(target.waitForLine("Map loaded: ")) << target.output() << target.errorOutput();

    // A second server whose rules script asks, once, to join the first one.
    TempDir dir;
    prepareServerDir(dir.path());
    const std::string script = "bool asked = false;\n"
                               "void onTick(CRules@ this) {\n"
                               "  if (asked) return;\n"
                               "  asked = true;\n"
                               "  bool answer = getNet().SafeConnect(\"127.0.0.1:" +
                               std::to_string(game.port) +
                               "\");\n"
                               "  print(\"safe connect answered \" + (answer ? \"true\" : \"false\"));\n"
                               "}\n";
    ASSERT_TRUE(addBaseRulesScript(dir.path(), "SafeConnect.as", script));
    OrvProcess joiner(dir.path(), withOwnPort());
    ASSERT_TRUE(joiner.waitForLine("safe connect answered true")) << joiner.output() << joiner.errorOutput();
    ASSERT_TRUE(joiner.waitForLine("Client: joined the server's game")) << joiner.output() << target.output();
    EXPECT_TRUE(target.waitForLine("server_SendGameResources_Scripts")) << target.output();
    stopInOrder(joiner);
    stopInOrder(target);
}

TEST(NetScriptE2E, SafeConnectWithRulesHostsThoseRulesFirstThenJoinsWhileHosting)
{
    // A server whose rules script asks, once, to host other rules and then
    // join the address given: its own, as a player hosting a game does.
    TempDir dir;
    prepareServerDir(dir.path());
    std::filesystem::create_directories(dir.file("Base/Rules/Other"));
    writeFile(dir.file("Base/Rules/Other/gamemode.cfg"),
              "gamemode_name = Other\nteams = Red.cfg; Blue.cfg\nscripts = Other.as\nEndConfigFile\n");
    writeFile(dir.file("Base/Rules/Other/Other.as"),
              "void onInit(CRules@ this) { print(\"other rules running: \" + this.gamemode_name); }\n");
    const int port = freePort();
    const std::string script = "bool asked = false;\n"
                               "void onTick(CRules@ this) {\n"
                               "  if (asked) return;\n"
                               "  asked = true;\n"
                               "  bool answer = getNet().SafeConnect(\"127.0.0.1:" +
                               std::to_string(port) +
                               "\", \"Rules/Other/gamemode.cfg\");\n"
                               "  print(\"safe connect with rules answered \" + (answer ? \"true\" : \"false\"));\n"
                               "}\n";
    ASSERT_TRUE(addBaseRulesScript(dir.path(), "SafeConnectRules.as", script));
    OrvProcess host(dir.path(), {"port", std::to_string(port)});
    ASSERT_TRUE(host.waitForLine("safe connect with rules answered true")) << host.output() << host.errorOutput();
    // It hosts again, now with the other rules, whose scripts start; only
    // then does it connect, and it joins its own game while it hosts.
    ASSERT_TRUE(host.waitForLine("other rules running: Other")) << host.output();
    ASSERT_TRUE(host.waitForLine("Client: joined the server's game")) << host.output();
    const auto lines = host.outputLines();
    size_t hosted = 0;
    size_t rulesAt = 0, connectAt = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        hosted += lines[i].find("Server created on " + std::to_string(port)) != std::string::npos;
        if (lines[i].find("other rules running: Other") != std::string::npos)
            rulesAt = i;
        if (lines[i].find("Connecting to 127.0.0.1:" + std::to_string(port)) != std::string::npos)
            connectAt = i;
    }
    EXPECT_EQ(hosted, 2u) << host.output();
    EXPECT_GT(connectAt, rulesAt) << host.output();
    EXPECT_EQ(lineWith(lines, "Bad snapshot"), "") << host.output();
    stopInOrder(host);
}

} // namespace
