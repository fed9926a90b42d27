// A player who leaves and joins again within the rejoin time gets back the
// stats it left with: our client joins our server, a rules script of the
// server gives it a score, the client leaves, a second client of the same
// name joins and the script sees the score it had.
#include <gtest/gtest.h>

#include <string>

#include "support/OrvProcess.h"
#include "support/StopInOrder.h"
#include "support/ServerWithClient.h"

using namespace orvtest;

namespace {

// Reports each player object once, with its score, and gives a player seen
// with score 0 the score 37.
const char* const kScoreKeeper =
    "void onTick(CRules@ this) {\n"
    "  for (int i = 0; i < getPlayerCount(); i++) {\n"
    "    CPlayer@ p = getPlayer(i);\n"
    "    if (p is null || p.isBot() || p.hasTag(\"seen\")) continue;\n"
    "    p.Tag(\"seen\");\n"
    "    print(\"player seen: \" + p.getUsername() + \" score \" + p.getScore());\n"
    "    if (p.getScore() == 0) p.setScore(37);\n"
    "  }\n"
    "}\n";

TEST(NetRejoinE2E, APlayerBackWithinTheRejoinTimeGetsItsScoreBack)
{
    bool added = false;
    ServerWithClient game(true, [&](const TempDir& dir) { added = addBaseRulesScript(dir.path(), "ScoreKeeper.as", kScoreKeeper); });
    ASSERT_TRUE(added);
    OrvProcess& server = game.server;
    ASSERT_TRUE(server.waitForLine("Map loaded: ")) << server.output() << server.errorOutput();

    OrvProcess& first = game.startClient();
    ASSERT_TRUE(first.waitForLine("Client: joined the server's game")) << first.output() << server.output();
    ASSERT_TRUE(server.waitForLine("player seen: ")) << server.output();
    stopInOrder(first);
    ASSERT_TRUE(server.waitForLine("left the game")) << server.output();
    game.client.reset();

    OrvProcess& second = game.startClient();
    ASSERT_TRUE(second.waitForLine("Client: joined the server's game")) << second.output() << server.output();
    ASSERT_TRUE(server.waitForLines("player seen: ", 2)) << server.output();
    std::vector<std::string> seen;
    for (const std::string& line : server.outputLines())
        if (auto at = line.find("player seen: "); at != std::string::npos)
            seen.push_back(line.substr(at, line.find('\x1B', at) - at)); // without the colour's end
    ASSERT_EQ(seen.size(), 2u) << server.output();
    const std::string name = seen[0].substr(0, seen[0].find(" score "));
    EXPECT_EQ(seen[0], name + " score 0");
    // The same name, and the score it left with.
    EXPECT_EQ(seen[1], name + " score 37") << server.output();
    stopInOrder(second);
    stopInOrder(server);
}

} // namespace
