// A rules script closes the server while our client plays and hosts again:
// the player of the closed server's peer left with it, and the server goes
// on with no player pointing at a peer that is gone.
#include <gtest/gtest.h>

#include <string>

#include "support/ClientEnd.h"
#include "support/OrvProcess.h"
#include "support/StopInOrder.h"
#include "support/ServerWithClient.h"

using namespace orvtest;

namespace {

const char* const kCloseScript =
    "int phase = 0;\n"
    "void onTick(CRules@ this) {\n"
    "  CNet@ net = getNet();\n"
    "  if (phase == 0) {\n"
    "    for (int i = 0; i < getPlayerCount(); i++) {\n"
    "      CPlayer@ p = getPlayer(i);\n"
    "      if (p is null || p.isBot()) continue;\n"
    "      phase = 1;\n"
    "      print(\"close: closing with \" + getPlayerCount() + \" players\");\n"
    "      net.DisconnectServer();\n"
    "      print(\"close: closed, players \" + getPlayerCount());\n"
    "      return;\n"
    "    }\n"
    "  } else if (phase == 1) {\n"
    "    phase = 2;\n"
    "    print(\"close: hosting again \" + (net.CreateServer() ? \"yes\" : \"no\"));\n"
    "    string addresses;\n"
    "    for (int i = 0; i < getPlayerCount(); i++) {\n"
    "      CPlayer@ p = getPlayer(i);\n"
    "      if (p !is null) addresses += \" [\" + p.server_getIP() + \"]\";\n"
    "    }\n"
    "    print(\"close: players after hosting again \" + getPlayerCount() + addresses);\n"
    "  }\n"
    "}\n";

TEST(ServerCloseE2E, AScriptClosingTheServerWithAPlayerInTakesThePlayerAndHostsAgainCleanly)
{
    bool added = false;
    ServerWithClient game(true, [&](const TempDir& dir) { added = addBaseRulesScript(dir.path(), "Close.as", kCloseScript); });
    ASSERT_TRUE(added);
    OrvProcess& server = game.server;
    ASSERT_TRUE(server.waitForLine("Map loaded: ")) << server.output() << server.errorOutput();
    OrvProcess& client = game.startClient();
    ASSERT_TRUE(server.waitForLine("close: closing with 1 players")) << server.output() << server.errorOutput();
    ASSERT_TRUE(server.waitForLine("close: closed, players 0")) << server.output() << server.errorOutput();
    EXPECT_TRUE(server.waitForLine(" left the game")) << server.output();
    ASSERT_TRUE(server.waitForLine("close: hosting again yes")) << server.output() << server.errorOutput();
    ASSERT_TRUE(server.waitForLine("close: players after hosting again 0")) << server.output() << server.errorOutput();
    // The client lost its server: its game is over.
    expectClientEndsOnItsOwn(client);
    stopInOrder(server);
}

// Ctrl+C on the server while our client plays: the server closes with the
// player still in, the player leaves with it, and the server ends in order.
TEST(ServerCloseE2E, AServerStoppedWithAPlayerInEndsInOrder)
{
    ServerWithClient game(false);
    OrvProcess& server = game.server;
    ASSERT_TRUE(server.waitForLine("Map loaded: ")) << server.output() << server.errorOutput();
    OrvProcess& client = game.startClient();
    ASSERT_TRUE(client.waitForLine("Client: joined the server's game")) << client.output() << server.output();
    stopInOrder(server);
    // The player left with the server, before the game loop ended.
    EXPECT_TRUE(server.waitForLine(" left the game (players left 0)")) << server.output();
    // The client lost its server: its game is over.
    expectClientEndsOnItsOwn(client);
}

} // namespace
