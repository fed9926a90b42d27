// The rules over the connection, between our server and our client:
//  - rules the server's script loads replace the client's rules (packet 22),
//    whose scripts then run on the client;
//  - a command the server's rules send to one player reaches that client's
//    rules hook, the client's answer reaches the server's hook, and the
//    server relays it to its clients;
//  - a command id the rules never added is refused from a client.
#include <gtest/gtest.h>

#include <string>

#include "support/OrvProcess.h"
#include "support/ServerWithClient.h"
#include "support/SidedScript.h"

using namespace orvtest;

namespace {

// The server swaps its rules for the second rules a while after a human is in.
const std::string kSwap = kHumanInGame + R"as(
int seen = 0;
void onTick(CRules@ this)
{
	if (human() is null || ++seen != 60)
		return;
	print("rules swap: loading the second rules");
	LoadRules("Rules/Base/Second.cfg");
}
)as";

const std::string kSecondConfig = "gamemode_name = Second\n"
                                  "gamemode_info = Loaded by the server's script\n"
                                  "teams = Red.cfg; Blue.cfg\n"
                                  "scripts = SecondRules.as\n"
                                  "playerrespawn_seconds = 7.25\n"
                                  "EndConfigFile\n";

const std::string kSecondScript = R"as(
void onInit(CRules@ this)
{
	print("second rules: " + this.gamemode_name + " / " + this.gamemode_info + " / " + this.playerrespawn_seconds
	      + " on the " + (isServer() ? "server" : "client"));
}
)as";

// The same script on both sides: the server asks its human player "hello"
// until the client answers "reply"; the server's relay of the answer comes
// back to the client too.
const std::string kCommands = kHumanInGame + R"as(
bool answered = false;
int ticks = 0;
void onInit(CRules@ this)
{
	this.addCommandID("hello");
	this.addCommandID("reply");
}
void onTick(CRules@ this)
{
	if (!isServer() || answered || ++ticks % 15 != 0)
		return;
	CPlayer@ p = human();
	if (p is null)
		return;
	CBitStream params;
	params.write_u32(4242);
	this.SendCommand(this.getCommandID("hello"), params, p);
}
void onCommand(CRules@ this, u8 cmd, CBitStream @params)
{
	if (cmd == this.getCommandID("hello"))
	{
		print("command hello " + params.read_u32() + " on the " + (isServer() ? "server" : "client"));
		if (isServer() || answered)
			return;
		answered = true;
		CBitStream back;
		back.write_u16(777);
		this.SendCommand(this.getCommandID("reply"), back);
	}
	else if (cmd == this.getCommandID("reply"))
	{
		print("command reply " + params.read_u16() + " on the " + (isServer() ? "server" : "client"));
		if (isServer())
			answered = true;
	}
}
)as";

} // namespace

class RulesNetE2E : public ::testing::TestWithParam<bool>
{
};

TEST_P(RulesNetE2E, RulesTheServersScriptLoadsReplaceTheClientsRules)
{
    ServerWithClient game(GetParam(), [](const TempDir& serverDir) {
        ASSERT_TRUE(addBaseRulesScript(serverDir.path(), "Swap.as", kSwap));
        writeFile(serverDir.path() + "/Base/Rules/Base/Second.cfg", kSecondConfig);
        writeFile(serverDir.path() + "/Base/Rules/Base/SecondRules.as", kSecondScript);
    });
    writeFile(game.clientDir.path() + "/Base/Rules/Base/SecondRules.as", kSecondScript);
    OrvProcess& server = game.server;
    ASSERT_TRUE(server.waitForLine("Map loaded: ")) << server.output() << server.errorOutput();
    OrvProcess& client = game.startClient();
    ASSERT_TRUE(client.waitForLine("Client: joined the server's game")) << client.output() << server.output();
    ASSERT_TRUE(server.waitForLine("second rules: Second / Loaded by the server's script / 7.25 on the server"))
        << server.output();
    // Only the state came over: the client has no Second.cfg.
    EXPECT_TRUE(client.waitForLine("second rules: Second / Loaded by the server's script / 7.25 on the client"))
        << client.output() << server.output();
    EXPECT_EQ(client.output().find("client_RecdRules"), std::string::npos) << client.output();

    client.interrupt();
    ASSERT_TRUE(client.waitForExit().has_value());
    server.interrupt();
    ASSERT_TRUE(server.waitForExit().has_value());
}

TEST_P(RulesNetE2E, CommandsGoFromTheServerToOnePlayerAndBackAndAreRelayed)
{
    ServerWithClient game(GetParam(), [](const TempDir& serverDir) {
        ASSERT_TRUE(addBaseRulesScript(serverDir.path(), "Commands.as", kCommands));
    });
    ASSERT_TRUE(addBaseRulesScript(game.clientDir.path(), "Commands.as", kCommands));
    OrvProcess& server = game.server;
    ASSERT_TRUE(server.waitForLine("Map loaded: ")) << server.output() << server.errorOutput();
    OrvProcess& client = game.startClient();
    ASSERT_TRUE(client.waitForLine("Client: joined the server's game")) << client.output() << server.output();
    EXPECT_TRUE(client.waitForLine("command hello 4242 on the client")) << client.output() << server.output();
    EXPECT_TRUE(server.waitForLine("command reply 777 on the server")) << server.output() << client.output();
    EXPECT_TRUE(client.waitForLine("command reply 777 on the client")) << client.output() << server.output();
    // The server sent "hello" to the player only: it never ran it itself.
    EXPECT_EQ(server.output().find("command hello"), std::string::npos) << server.output();

    client.interrupt();
    ASSERT_TRUE(client.waitForExit().has_value());
    server.interrupt();
    ASSERT_TRUE(server.waitForExit().has_value());
}

INSTANTIATE_TEST_SUITE_P(Compression, RulesNetE2E, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "On" : "Off"; });
