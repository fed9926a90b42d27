// A map change on a server with our client in game: the server tells its
// players a map loads, then sends them the new map; the client leaves its
// old world, takes the new map and reads the snapshots that follow without a
// bad one, through two changes.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/OrvProcess.h"
#include "support/OutputLines.h"
#include "support/ServerWithClient.h"
#include "support/SidedScript.h"

namespace map_follow_e2e_test {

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

// Each side prints its map whenever it changes (the client runs its own copy
// of the rules' scripts).
const std::string kShowMap = R"as(
string shown = "";

void showMap()
{
	CMap@ map = getMap();
	if (map is null)
		return;
	const string now = map.getMapName() + " " + map.tilemapwidth + "x" + map.tilemapheight;
	if (now != shown)
	{
		shown = now;
		print("map follow: " + now);
	}
}
)as";

// The client's copy only shows its map.
const std::string kClientSide = kShowMap + R"as(
void onTick(CRules@ this)
{
	showMap();
}
)as";

// The server's changes the map twice, a while after a player came: first to
// the other map of the cycle, then back to the one it started on.
const std::string kServerSide = kShowMap + R"as(
int changes = 0;
u32 playerSince = 0;
string first = "";

void onTick(CRules@ this)
{
	showMap();
	if (first == "" && getMap() !is null)
		first = getMap().getMapName();
	if (getPlayerCount() == 0)
		return;
	if (playerSince == 0)
		playerSince = getGameTime();
	if (changes < 2 && getGameTime() == playerSince + 90 + 150 * changes)
	{
		changes++;
		const bool toOther = changes == 1;
		const bool meadow = (first == "Meadow") != toOther;
		print("map follow: change " + changes);
		LoadMap(meadow ? "Maps/Meadow.orv" : "Maps/Ridge.orv");
	}
	else if (changes == 2 && getGameTime() == playerSince + 90 + 150 * 2)
		print("map follow: done");
}
)as";

class MapFollow : public ::testing::TestWithParam<bool>
{
};

TEST_P(MapFollow, TheClientTakesEachNewMapOfTheServerAndReadsItsSnapshots)
{
    ServerWithClient game(GetParam(), [](const TempDir& serverDir) {
        const std::string dir = serverDir.path();
        ASSERT_TRUE(addBaseRulesScript(dir, "MapFollow.as", rulesHooksOnlyOnServer(kServerSide)));
        ASSERT_TRUE(addBaseRulesScript(dir, "MapFollowClient.as", rulesHooksOnlyOnClient(kClientSide)));
    });
    OrvProcess& server = game.server;
    ASSERT_TRUE(server.waitForLine("map follow: ")) << server.output() << server.errorOutput();
    OrvProcess& client = game.startClient();
    ASSERT_TRUE(client.waitForLine("Client: joined the server's game")) << client.output() << server.output();
    ASSERT_TRUE(server.waitForLine("map follow: done")) << server.output();

    // What a side showed as its map, in order.
    auto mapsOf = [](const std::vector<std::string>& lines) {
        std::vector<std::string> maps;
        for (const std::string& line : lines) {
            const size_t at = line.find("map follow: ");
            if (at == std::string::npos || line.find(" change ") != std::string::npos ||
                line.find(": done") != std::string::npos)
                continue;
            const size_t from = at + 12;
            const size_t end = line.find('\x1b', from);
            maps.push_back(line.substr(from, end == std::string::npos ? std::string::npos : end - from));
        }
        return maps;
    };
    const auto serverMaps = mapsOf(server.outputLines());
    ASSERT_EQ(serverMaps.size(), 3u) << server.output();
    const std::string first = serverMaps[0];
    const std::string other = serverMaps[1];
    EXPECT_NE(first, other);
    EXPECT_EQ(serverMaps[2], first);
    EXPECT_TRUE(first == "Meadow 64x32" || first == "Ridge 48x24") << first;
    EXPECT_TRUE(other == "Meadow 64x32" || other == "Ridge 48x24") << other;

    // The client took the server's three maps in order (before them it may
    // have shown the map it started on); it gets the last one within the
    // server's next ticks, and a little more for its snapshots.
    EXPECT_TRUE(client.waitForLine("New map - tick:") && client.waitForLines("New map - tick:", 3)) << client.output();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const auto clientLines = client.outputLines();
    const auto serverLines = server.outputLines();
    auto clientMaps = mapsOf(clientLines);
    if (clientMaps.size() > 3)
        clientMaps.erase(clientMaps.begin(), clientMaps.end() - 3);
    EXPECT_EQ(clientMaps, serverMaps) << client.output();
    EXPECT_EQ(countLines(clientLines, "New map - tick:"), 3u) << client.output();
    for (const char* bad : {"Bad snapshot", "Bad delta", "has bad delta", "Water Sync: error", "Disconnecting peer",
                            "Too much once packets", "CLIENT: Error on receiving map", "DISCONNECTED FROM SERVER"}) {
        EXPECT_EQ(countLines(clientLines, bad), 0u) << bad << "\n" << client.output();
        EXPECT_EQ(countLines(serverLines, bad), 0u) << bad << "\n" << server.output();
    }
    EXPECT_EQ(countLines(serverLines, "Server: Player disconnected"), 0u) << server.output();

    client.interrupt();
    ASSERT_TRUE(client.waitForExit().has_value());
    EXPECT_TRUE(server.waitForLine("reason: Left Game")) << server.output();
    server.interrupt();
    const auto status = server.waitForExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->exitedWith(0)) << server.output();
}

INSTANTIATE_TEST_SUITE_P(Compression, MapFollow, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "On" : "Off"; });

} // namespace

} // namespace map_follow_e2e_test
