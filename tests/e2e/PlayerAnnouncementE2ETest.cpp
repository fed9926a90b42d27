// The chat tells who came, who changed team and who left: the server's chat
// console (and so its chat log) holds the lines of a joining player and of
// its team change, and the client's chat log holds them too, with the line
// of another player that left.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/ChatLog.h"
#include "support/OrvProcess.h"
#include "support/StopInOrder.h"
#include "support/OutputLines.h"
#include "support/ProtocolClient.h"
#include "support/ServerWithClient.h"

namespace player_announcement_e2e_test {

using namespace orvtest;

namespace {

// On the server: the first human goes to team 1 (Blue).
const char* const kAnnounceScript = R"as(
bool moved = false;
void onTick(CRules@ this)
{
	if (!isServer() || moved)
		return;
	for (int i = 0; i < getPlayersCount(); i++)
	{
		CPlayer@ p = getPlayer(i);
		if (p is null || p.isBot())
			continue;
		p.server_setTeamNum(1);
		print("announce: moved " + p.getUsername() + " as " + p.getCharacterName());
		moved = true;
		return;
	}
}
)as";

TEST(PlayerAnnouncementE2E, JoinsTeamChangesAndLeavesAreToldInTheChatLogs)
{
    bool added = false;
    ServerWithClient game(true, [&](const TempDir& dir) {
        added = addBaseRulesScript(dir.path(), "Announce.as", kAnnounceScript);
    });
    ASSERT_TRUE(added);
    OrvProcess& server = game.server;
    ASSERT_TRUE(server.waitForLine("Map loaded: ")) << server.output() << server.errorOutput();
    const uint32_t build = static_cast<uint32_t>(buildFromServerOutput(server.output()));
    OrvProcess& client = game.startClient();
    ASSERT_TRUE(client.waitForLine("Client: joined the server's game")) << client.output() << server.output();
    ASSERT_TRUE(server.waitForLine("announce: moved ")) << server.output();
    const std::vector<std::string> lines = server.outputLines();
    const long at = findLine(lines, "announce: moved ");
    ASSERT_GE(at, 0) << server.output();
    std::string moved = lines[size_t(at)];
    moved = moved.substr(0, moved.find('\x1b', moved.find("announce: "))); // the console's colour codes
    const size_t as = moved.find(" as ");
    ASSERT_NE(as, std::string::npos) << moved;
    const size_t from = moved.find("announce: moved ") + std::string("announce: moved ").size();
    const std::string username = moved.substr(from, as - from);
    const std::string character = moved.substr(as + 4);
    ASSERT_FALSE(character.empty()) << moved;
    const std::string connected =
        username == character ? character + " connected" : username + " connected as " + character;
    const std::string joined =
        username == character ? character + " has joined Blue" : character + " (" + username + ") has joined Blue";

    // A second player comes and goes: the client tells its chat who left.
    {
        ProtocolClient leaver;
        ASSERT_TRUE(leaver.connect(game.port));
        ASSERT_TRUE(leaver.joinUntil(JoinStep::InGame, build, "Leaver")) << server.output();
        ASSERT_TRUE(client.waitForLine("Leaver")) << client.output();
    }
    ASSERT_TRUE(server.waitForLine("Player Leaver left the game")) << server.output();
    for (const std::string& line : {connected, joined, std::string("Leaver connected")})
        EXPECT_TRUE(chatLogHas(game.serverDir, line)) << line << "\n" << chatLog(game.serverDir);
    for (const std::string& line : {joined, std::string("Leaver left the game")})
        EXPECT_TRUE(chatLogHas(game.clientDir, line)) << line << "\n" << chatLog(game.clientDir) << client.output();
    // The server prints its own line of a leave, not the client's.
    EXPECT_EQ(chatLog(game.serverDir).find("left the game"), std::string::npos) << chatLog(game.serverDir);

    stopInOrder(client);
    stopInOrder(server);
}

} // namespace

} // namespace player_announcement_e2e_test
