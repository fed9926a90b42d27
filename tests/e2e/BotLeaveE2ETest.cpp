// A bot that leaves the server leaves every joined client's player list too:
// a bot the rules kick is removed on the clients as it is on the server.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/OrvProcess.h"
#include "support/OutputLines.h"
#include "support/ServerWithClient.h"
#include "support/StopInOrder.h"

using namespace orvtest;

namespace {

// Both sides print the players they know every 15 ticks; the server adds
// two bots and, once the joined player is in too, kicks one of them, then
// the other.
const char* const kCounter = R"as(
bool added = false;
int full = -1;
void onTick(CRules@ this)
{
	if (isServer() && !added && getGameTime() > 20)
	{
		added = true;
		AddBot("Ayla");
		AddBot("Boris");
	}
	if (isServer() && full < 0 && getPlayersCount() == 3)
		full = getGameTime();
	if (isServer() && full >= 0 && (getGameTime() == full + 90 || getGameTime() == full + 240))
	{
		CPlayer@ bot = getPlayerByUsername(getGameTime() == full + 90 ? "Boris" : "Ayla");
		if (bot !is null)
			KickPlayer(bot);
	}
	if (getGameTime() % 15 != 0)
		return;
	string names;
	for (int i = 0; i < getPlayersCount(); i++)
		names += " " + getPlayer(i).getUsername();
	print((isServer() ? "server" : "client") + " players " + getPlayersCount() + ":" + names);
}
)as";

// The first line at or after `from` holding `text`, or -1.
long lineFrom(const std::vector<std::string>& lines, long from, const std::string& text)
{
    for (long i = std::max(from, 0L); i < long(lines.size()); ++i)
        if (lines[size_t(i)].find(text) != std::string::npos)
            return i;
    return -1;
}

TEST(BotLeaveE2E, KickedBotsLeaveTheJoinedClientsPlayerList)
{
    bool added = false;
    ServerWithClient game(true, [&](const TempDir& dir) {
        added = addBaseRulesScript(dir.path(), "Counter.as", kCounter);
        writeFile(dir.file("autoconfig.cfg"), "sv_canpause = 0\n");
    });
    ASSERT_TRUE(added);
    OrvProcess& server = game.server;
    ASSERT_TRUE(server.waitForLine("Map loaded: ")) << server.output();
    OrvProcess& client = game.startClient();
    ASSERT_TRUE(client.waitForLine("Client: joined the server's game")) << client.output() << server.output();
    ASSERT_TRUE(client.waitForLine("client players 3:")) << client.output();
    // The client may have listed itself alone before the bots came.
    const size_t aloneBefore = size_t(countLines(client.outputLines(), "client players 1:"));
    ASSERT_TRUE(server.waitForLine("Removing Bot Boris")) << server.output();
    ASSERT_TRUE(server.waitForLine("Removing Bot Ayla")) << server.output();
    // After each kick the client's list goes down by one: the kicked bot
    // leaves it, the other stays until its own kick.
    ASSERT_TRUE(client.waitForLines("client players 1:", aloneBefore + 1)) << client.output();
    const std::vector<std::string> lines = client.outputLines();
    const long three = lineFrom(lines, 0, "client players 3:");
    const long two = lineFrom(lines, three, "client players 2:");
    const long one = lineFrom(lines, two, "client players 1:");
    ASSERT_GE(two, 0) << client.output();
    ASSERT_GE(one, 0) << client.output();
    EXPECT_NE(lines[size_t(two)].find("Ayla"), std::string::npos) << lines[size_t(two)];
    EXPECT_EQ(lines[size_t(two)].find("Boris"), std::string::npos) << lines[size_t(two)];
    EXPECT_EQ(lines[size_t(one)].find("Ayla"), std::string::npos) << lines[size_t(one)];
    EXPECT_EQ(lineFrom(lines, one, "client players 3:"), -1) << client.output();

    stopInOrder(client);
    stopInOrder(server);
}

} // namespace
