// The rules' death notice reaches the players over the connection: a death
// the server's rules declare (no blob dies, so nothing else tells the client)
// runs the client's copy of the rules' death hook with the victim and the
// custom data.
#include <gtest/gtest.h>

#include <string>

#include "support/OrvProcess.h"
#include "support/ServerWithClient.h"
#include "support/SidedScript.h"

using namespace orvtest;

namespace {

// The server adds a bot once a human is in game and declares its death as
// soon as it has a character, with the custom data 77.
const std::string kServerSide = R"as(
CPlayer@ bot = null;
bool killed = false;

bool humanInGame()
{
	for (int i = 0; i < getPlayersCount(); i++)
	{
		CPlayer@ p = getPlayer(i);
		if (p !is null && !p.isBot())
			return true;
	}
	return false;
}

void onTick(CRules@ this)
{
	if (killed || !humanInGame())
		return;
	if (bot is null)
	{
		@bot = AddBot("Doomed");
		return;
	}
	CBlob@ blob = bot.getBlob();
	if (blob is null)
		return;
	killed = true;
	print("death notice: the bot dies " + bot.getNetworkID());
	this.server_PlayerDie(bot, null, 77);
}
)as";

// The client prints the death it is told of, with the victim's net id.
const std::string kClientSide = R"as(
void onPlayerDie(CRules@ this, CPlayer@ victim, CPlayer@ attacker, u8 customData)
{
	print("death notice: told of " + (victim is null ? "nobody" : ("" + victim.getNetworkID())) + " data " + customData);
}
)as";

} // namespace

TEST(DeathNoticeE2E, ADeathTheServersRulesDeclareReachesTheClientsRules)
{
    ServerWithClient game(true, [](const TempDir& serverDir) {
        ASSERT_TRUE(addBaseRulesScript(serverDir.path(), "DeathNotice.as", rulesHooksOnlyOnServer(kServerSide)));
        ASSERT_TRUE(addBaseRulesScript(serverDir.path(), "DeathNoticeClient.as", rulesHooksOnlyOnClient(kClientSide)));
    });
    OrvProcess& server = game.server;
    ASSERT_TRUE(server.waitForLine("Map loaded: ")) << server.output() << server.errorOutput();
    OrvProcess& client = game.startClient();
    ASSERT_TRUE(client.waitForLine("Client: joined the server's game")) << client.output() << server.output();
    ASSERT_TRUE(server.waitForLine("death notice: the bot dies ")) << server.output();
    const std::string out = server.output();
    const size_t at = out.find("death notice: the bot dies ");
    const std::string id = out.substr(at + 27, out.find_first_not_of("0123456789", at + 27) - (at + 27));
    ASSERT_FALSE(id.empty()) << out;
    EXPECT_TRUE(client.waitForLine("death notice: told of " + id + " data 77")) << client.output() << server.output();

    client.interrupt();
    ASSERT_TRUE(client.waitForExit().has_value());
    server.interrupt();
    ASSERT_TRUE(server.waitForExit().has_value());
}
