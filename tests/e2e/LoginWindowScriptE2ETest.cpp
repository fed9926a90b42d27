// A server script asks for the login window once a player is in: on the
// dedicated server (no video driver) the call prints one line and changes
// nothing; the login-window question answers false; the player stays.
#include <gtest/gtest.h>

#include <string>

#include "support/OrvProcess.h"
#include "support/ServerWithClient.h"

namespace login_window_script_e2e_test {

using namespace orvtest;

namespace {

// askedAt is -1 until the first tick with a player, then holds that tick, so the window is asked
// for once. The player count follows 60 ticks later: asked at tick 100, it prints at tick 160. The
// prints before and after the call let the test check where the call's own line falls.
const char* const kProbe = R"as(
int askedAt = -1;
void onTick(CRules@ this)
{
	if (askedAt < 0 && getPlayersCount() > 0)
	{
		askedAt = getGameTime();
		print("login probe: asking");
		Engine::ShowLoginWindow();
		print("login probe: isLoginWindow " + (Engine::isLoginWindow() ? "true" : "false"));
		print("login probe: asked");
	}
	if (askedAt >= 0 && getGameTime() == askedAt + 60)
		print("login probe: players " + getPlayersCount());
}
)as";

size_t countLines(const std::vector<std::string>& lines, const std::string& text)
{
	size_t n = 0;
	for (const std::string& line : lines)
		n += line.find(text) != std::string::npos;
	return n;
}

TEST(LoginWindowScript, OnTheServerItPrintsOneLineAndThePlayerStays)
{
	ServerWithClient game(true, [](const TempDir& dir) {
		// ASSERT_TRUE returns without a value when it fails, so it needs a lambda that returns
		// void, as this one does.
		ASSERT_TRUE(addBaseRulesScript(dir.path(), "LoginProbe.as", kProbe));
	});
	OrvProcess& server = game.server;
	ASSERT_TRUE(server.waitForLine("Map loaded: ")) << server.output() << server.errorOutput();
	OrvProcess& client = game.startClient();
	ASSERT_TRUE(client.waitForLine("Client: joined the server's game")) << client.output() << server.output();
	// This line comes 60 ticks after the asking, so the output read next holds everything the
	// probe printed before it.
	ASSERT_TRUE(server.waitForLine("login probe: players ")) << server.output() << server.errorOutput();

	const std::vector<std::string> lines = server.outputLines();
	EXPECT_EQ(countLines(lines, "login probe: isLoginWindow false"), 1u) << server.output();
	EXPECT_EQ(countLines(lines, "login probe: players 1"), 1u) << server.output();
	// One line, printed by the call itself.
	const std::string refusal = "ShowLoginWindow: no login window without a video driver";
	EXPECT_EQ(countLines(lines, refusal), 1u) << server.output();
	// Each index starts one past the end, meaning not found. Were the asking or the refusal line
	// absent, its index would stay at the size and a comparison below would fail. The third index
	// marks the isLoginWindow line, which the count above already requires. Lines at 10, 11 and 12
	// would pass.
	size_t asking = lines.size(), refused = lines.size(), asked = lines.size();
	for (size_t i = 0; i < lines.size(); ++i) {
		if (lines[i].find("login probe: asking") != std::string::npos)
			asking = i;
		if (lines[i].find(refusal) != std::string::npos)
			refused = i;
		if (lines[i].find("login probe: isLoginWindow") != std::string::npos)
			asked = i;
	}
	EXPECT_LT(asking, refused);
	EXPECT_LT(refused, asked);
	EXPECT_EQ(countLines(lines, "Player disconnected"), 0u) << server.output();
	// The first letter is left out so that both "Disconnected" and "disconnected" match.
	EXPECT_EQ(countLines(client.outputLines(), "isconnected"), 0u) << client.output();
}

} // namespace

} // namespace login_window_script_e2e_test
