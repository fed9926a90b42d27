// Texts for players on the real server with our client joined: the rules'
// game-mode description names controls by action ("$KEY1$") and breaks its
// line with a backslash-n; the server reads it with the keys bound to the
// actions and sends that text to the client. In the same run a rules script
// calls every banner-token declaration and checks the answers a dedicated
// server gives (no textures: the icon tokens have no texture file).
#include <gtest/gtest.h>

#include <string>

#include "support/OrvProcess.h"
#include "support/ServerWithClient.h"
#include "support/SidedScript.h"

using namespace orvtest;

namespace {

const std::string kServerProbe = R"as(
int checks = 0;
int failures = 0;
void check(const string &in what, bool ok)
{
	checks++;
	if (!ok) { failures++; print("tokens: FAIL " + what); }
}
void onInit(CRules@ this)
{
	print("tokens: server reads <" + this.gamemode_info + ">");
	AddIconToken("$probe_icon$", "GUI/NoSuchIcons.png", Vec2f(16, 8), 3, 1);
	AddIconToken("$probe_tint$", "GUI/NoSuchIcons.png", Vec2f(16.9f, 8.2f), 3, SColor(255, 1, 2, 3));
	AddIconToken("$probe_white$", "GUI/NoSuchIcons.png", Vec2f(-4, 1e30f), 0);
	AddColorToken("$probe_red$", SColor(255, 255, 0, 0));
	AddColorToken("$probe_red$", SColor(255, 200, 0, 0));
	check("unknown token", getIconTokenFilename("$never$") == "");
	check("icon without texture", getIconTokenFilename("$probe_icon$") == "");
	check("colour token", getIconTokenFilename("$probe_red$") == "");
	check("hasIconName", GUI::hasIconName("$probe_icon$") && !GUI::hasIconName("$never$"));
	Vec2f dim;
	GUI::GetIconDimensions("$probe_tint$", dim);
	check("frame size truncated", dim == Vec2f(16, 8));
	GUI::GetIconDimensions("$probe_white$", dim);
	check("frame size bounded", dim.x == 0 && dim.y > 0 && dim.y <= 4096);
	GUI::DrawText("a $probe_red$red$probe_red$ and $probe_icon$ icon", Vec2f(1, 1), Vec2f(80, 40), color_white, false, false);
	print("tokens: checks " + checks + " failures " + failures);
}
)as";

// The client prints the description whenever it changes.
const std::string kClientProbe = R"as(
string last = "";
void onTick(CRules@ this)
{
	if (this.gamemode_info == last)
		return;
	last = this.gamemode_info;
	print("tokens: client reads <" + last + ">");
}
)as";

const std::string kDescription = "Press $KEY1$ to go right,\\n$KEY0$ to go left$NOTAKEY$ or $KEY 99$, pay 5$";

} // namespace

TEST(ActionKeyTokensE2E, TheGameModeDescriptionShowsTheBoundKeysOnTheServerAndTheJoinedClient)
{
    ServerWithClient game(true, [](const TempDir& serverDir) {
        ASSERT_TRUE(addBaseRulesScript(serverDir.path(), "TokenProbe.as", rulesHooksOnlyOnServer(kServerProbe)));
        ASSERT_TRUE(addBaseRulesScript(serverDir.path(), "TokenClientProbe.as", rulesHooksOnlyOnClient(kClientProbe)));
        const std::string mode = serverDir.path() + "/Base/Rules/Base/gamemode.cfg";
        std::string config = readFile(mode).value_or("");
        const std::string info = "gamemode_info = Two teams";
        const size_t at = config.find(info);
        ASSERT_NE(at, std::string::npos);
        config.replace(at, info.size(), "gamemode_info = " + kDescription);
        writeFile(mode, config);
    });
    OrvProcess& server = game.server;
    ASSERT_TRUE(server.waitForLine("Map loaded: ")) << server.output() << server.errorOutput();
    // Default bindings: move right is D, move left is A.
    ASSERT_TRUE(server.waitForLine("tokens: server reads <Press [D] to go right,")) << server.output();
    EXPECT_TRUE(server.waitForLine("tokens: checks 6 failures 0")) << server.output();
    OrvProcess& client = game.startClient();
    ASSERT_TRUE(client.waitForLine("Client: joined the server's game")) << client.output() << server.output();
    ASSERT_TRUE(client.waitForLine("tokens: client reads <Press [D] to go right,")) << client.output();
    // The line break came across as a line feed: the rest is a line of its own.
    EXPECT_TRUE(client.waitForLine("[A] to go left or , pay 5$>")) << client.output();
    EXPECT_EQ(client.output().find("$KEY"), std::string::npos) << client.output();
    EXPECT_EQ(client.output().find("\\n"), std::string::npos) << client.output();
    EXPECT_EQ(server.output().find("tokens: FAIL"), std::string::npos) << server.output();

    client.interrupt();
    ASSERT_TRUE(client.waitForExit().has_value());
    server.interrupt();
    const auto status = server.waitForExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->exitedWith(0)) << server.output() << server.errorOutput();
    EXPECT_EQ(server.errorOutput().find("AddressSanitizer"), std::string::npos) << server.errorOutput();
}
