// Snapshots end to end: our client joins our server over loopback and is
// kept in step by snapshots (compression on and off) for 450 ticks, more
// than the 391 unacknowledged snapshots after which the server drops a
// peer: the client reads the server's snapshots and acknowledges them in
// its own, and neither side reads a bad one.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <utility>
#include <string>
#include <thread>
#include <vector>

#include "support/OrvProcess.h"
#include "support/ServerWithClient.h"

namespace snapshot_e2e_test {

using namespace orvtest;

namespace {

size_t countLines(const std::vector<std::string>& lines, const std::string& text)
{
    size_t n = 0;
    for (const std::string& line : lines)
        if (line.find(text) != std::string::npos)
            ++n;
    return n;
}

class SnapshotsFlow : public ::testing::TestWithParam<bool>
{
};

// The server's rules count the ticks it runs with a player in the game.
const char* const kTickCounterScript = R"as(
int ticksWithAPlayer = 0;
void onTick(CRules@ this)
{
	if (!isServer() || getPlayersCount() == 0)
		return;
	ticksWithAPlayer++;
	if (ticksWithAPlayer == 450)
		print("snapshots test: 450 ticks with a player");
}
)as";

TEST_P(SnapshotsFlow, AJoinedClientReadsThreeHundredTicksOfSnapshotsWithoutABadOne)
{
    const bool compression = GetParam();
    bool added = false;
    ServerWithClient game(compression,
                          [&](const TempDir& dir) { added = addBaseRulesScript(dir.path(), "TickCounter.as", kTickCounterScript); });
    ASSERT_TRUE(added);
    OrvProcess& server = game.server;
    ASSERT_TRUE(server.waitForLine("Map loaded: ")) << server.output() << server.errorOutput();
    OrvProcess& client = game.startClient();
    ASSERT_TRUE(client.waitForLine("Client: joined the server's game")) << client.output() << server.output();
    // 450 ticks of the game with the player in it, however long a loaded
    // machine takes for them.
    ASSERT_TRUE(server.waitForLine("snapshots test: 450 ticks with a player", std::chrono::seconds(120)))
        << server.output();
    const auto clientLines = client.outputLines();
    const auto serverLines = server.outputLines();
    for (const char* bad : {"Bad snapshot", "Bad delta", "has bad delta", "Disconnecting peer", "STATE NOT FOUND",
                            "Refused once message", "Too much once packets", "DISCONNECTED FROM SERVER"}) {
        EXPECT_EQ(countLines(clientLines, bad), 0u) << bad << "\n" << client.output();
        EXPECT_EQ(countLines(serverLines, bad), 0u) << bad << "\n" << server.output();
    }
    // Still in the game: it leaves with its reason.
    EXPECT_EQ(countLines(serverLines, "Server: Player disconnected"), 0u) << server.output();
    client.interrupt();
    ASSERT_TRUE(client.waitForExit().has_value());
    EXPECT_TRUE(server.waitForLine("reason: Left Game")) << server.output();
    server.interrupt();
    ASSERT_TRUE(server.waitForExit().has_value());
}

INSTANTIATE_TEST_SUITE_P(Compression, SnapshotsFlow, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "On" : "Off"; });

// A blob script's create-data hook runs while the server writes the world
// for a joining client, and may make blobs then: the step goes on over the
// objects it had, and the ones made are sent in the next snapshots.
const char* const kSpawnerScript = R"as(
int made = 0;
void onSendCreateData(CBlob@ this, CBitStream@ stream)
{
	for (int i = 0; i < 15 && made < 300; i++)
	{
		server_CreateBlob("Entities/Wood.cfg", -1, Vec2f(24 + (made % 60) * 7, 24 + (made / 60) * 7));
		made++;
	}
	if (made == 300)
	{
		print("spawner: made 300 while create data was written");
		made++;
	}
}
)as";

const char* const kSpawnerRules = R"as(
void onTick(CRules@ this)
{
	if (getGameTime() != 30)
		return;
	for (int i = 0; i < 25; i++)
		server_CreateBlob("Entities/Spawner/spawner.cfg", -1, Vec2f(40 + i * 12, 40));
	print("spawner: ready");
}
)as";

TEST(SnapshotCreateData, BlobsMadeByACreateDataHookWhileTheWorldIsWrittenComeInLaterSnapshots)
{
    ServerWithClient game(true, [](const TempDir& dir) {
        std::string config = readFile(dir.file("Base/Entities/Wood.cfg")).value_or("");
        for (const auto& [from, to] : {std::pair<std::string, std::string>{"$name = mat_wood", "$name = spawner"},
                                       {"@$scripts =", "@$scripts = Spawner.as"}}) {
            const size_t at = config.find(from);
            ASSERT_NE(at, std::string::npos) << from;
            config.replace(at, from.size(), to);
        }
        std::filesystem::create_directories(dir.file("Base/Entities/Spawner"));
        writeFile(dir.file("Base/Entities/Spawner/spawner.cfg"), config);
        writeFile(dir.file("Base/Entities/Spawner/Spawner.as"), kSpawnerScript);
        ASSERT_TRUE(addBaseRulesScript(dir.path(), "SpawnerRules.as", kSpawnerRules));
    });
    OrvProcess& server = game.server;
    ASSERT_TRUE(server.waitForLine("spawner: ready")) << server.output() << server.errorOutput();
    OrvProcess& client = game.startClient();
    ASSERT_TRUE(client.waitForLine("Client: joined the server's game")) << client.output() << server.output();
    ASSERT_TRUE(server.waitForLine("spawner: made 300 while create data was written"))
        << server.output() << server.errorOutput();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const auto clientLines = client.outputLines();
    for (const char* bad : {"Bad snapshot", "Bad delta", "has bad delta", "Net object not found",
                            "DISCONNECTED FROM SERVER"})
        EXPECT_EQ(countLines(clientLines, bad), 0u) << bad << "\n" << client.output();
    client.interrupt();
    const auto clientStatus = client.waitForExit();
    ASSERT_TRUE(clientStatus.has_value());
    EXPECT_TRUE(clientStatus->exitedWith(0)) << client.output() << client.errorOutput();
    server.interrupt();
    const auto status = server.waitForExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->exitedWith(0)) << server.output() << server.errorOutput();
    EXPECT_EQ(server.errorOutput().find("AddressSanitizer"), std::string::npos) << server.errorOutput();
}

} // namespace

} // namespace snapshot_e2e_test
