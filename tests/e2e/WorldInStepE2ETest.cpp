// Our client in game for 300 ticks holds the server's world: each side's
// rules script writes out its blobs (net id, config, position) after 300
// ticks with a player, and the two lists have the same net ids and configs,
// with positions within a tile, compression on and off.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/OrvProcess.h"
#include "support/ServerWithClient.h"
#include "support/SidedScript.h"

using namespace orvtest;

namespace {

// Both sides: after 300 ticks with a player, the blobs, one line each.
const std::string kDump = R"as(
int withPlayer = 0;

void dumpWorld()
{
	CBlob@[] blobs;
	getBlobs(@blobs);
	print("world dump: count " + blobs.length);
	for (uint i = 0; i < blobs.length; i++)
	{
		CBlob@ b = blobs[i];
		const Vec2f p = b.getPosition();
		print("world dump: blob " + b.getNetworkID() + " " + b.getConfig() + " " + int(p.x) + " " + int(p.y));
	}
	print("world dump: end");
}

void countAndDump()
{
	if (getPlayerCount() == 0)
		return;
	withPlayer++;
	if (withPlayer == 300)
		dumpWorld();
}
)as";

// The server makes a few blobs of each kind first; the client's copy only
// counts and writes.
const std::string kServerSide = kDump + R"as(
void onTick(CRules@ this)
{
	if (getGameTime() == 30)
	{
		for (int i = 0; i < 4; i++)
		{
			server_CreateBlob("Entities/Crate.cfg", -1, Vec2f(60 + i * 40, 30));
			server_CreateBlob("Entities/Wood.cfg", -1, Vec2f(80 + i * 40, 30));
			server_CreateBlob("Entities/WoodBlock.cfg", -1, Vec2f(70 + i * 40, 20));
		}
		server_CreateBlob("Entities/Character.cfg", 0, Vec2f(200, 30));
	}
	countAndDump();
}
)as";

const std::string kClientSide = kDump + R"as(
void onTick(CRules@ this)
{
	countAndDump();
}
)as";

struct Seen {
    std::string config;
    int x = 0;
    int y = 0;
};

// The blobs of a side's dump by net id; false when the dump is not whole.
bool readDump(const std::vector<std::string>& lines, std::map<int, Seen>& blobs)
{
    long count = -1;
    bool ended = false;
    for (const std::string& line : lines) {
        const size_t at = line.find("world dump: ");
        if (at == std::string::npos)
            continue;
        // The console's colour codes end the line.
        const size_t colour = line.find('\x1b', at);
        std::istringstream in(line.substr(at + 12, colour == std::string::npos ? std::string::npos : colour - at - 12));
        std::string word;
        in >> word;
        if (word == "count") {
            in >> count;
        } else if (word == "blob") {
            int id = 0;
            Seen seen;
            if (!(in >> id >> seen.config >> seen.x >> seen.y))
                return false;
            blobs[id] = seen;
        } else if (word == "end") {
            ended = true;
            break;
        }
    }
    return ended && count >= 0 && static_cast<long>(blobs.size()) == count;
}

class WorldInStep : public ::testing::TestWithParam<bool>
{
};

TEST_P(WorldInStep, AfterThreeHundredTicksTheClientHoldsTheServersNetIdsConfigsAndPositions)
{
    ServerWithClient game(GetParam(), [](const TempDir& serverDir) {
        const std::string dir = serverDir.path();
        ASSERT_TRUE(addBaseRulesScript(dir, "WorldDump.as", rulesHooksOnlyOnServer(kServerSide)));
        ASSERT_TRUE(addBaseRulesScript(dir, "WorldDumpClient.as", rulesHooksOnlyOnClient(kClientSide)));
    });
    OrvProcess& server = game.server;
    ASSERT_TRUE(server.waitForLine("Map loaded: ")) << server.output() << server.errorOutput();
    OrvProcess& client = game.startClient();
    ASSERT_TRUE(client.waitForLine("Client: joined the server's game")) << client.output() << server.output();
    ASSERT_TRUE(server.waitForLine("world dump: end")) << server.output();
    ASSERT_TRUE(client.waitForLine("world dump: end")) << client.output();

    std::map<int, Seen> onServer, onClient;
    ASSERT_TRUE(readDump(server.outputLines(), onServer)) << server.output();
    ASSERT_TRUE(readDump(client.outputLines(), onClient)) << client.output();
    // The server's 13 blobs and whatever its start-up made.
    EXPECT_GE(onServer.size(), 13u);
    ASSERT_EQ(onClient.size(), onServer.size()) << client.output() << server.output();
    for (const auto& [id, seen] : onServer) {
        const auto found = onClient.find(id);
        ASSERT_NE(found, onClient.end()) << "net id " << id << " (" << seen.config << ") is missing on the client";
        EXPECT_EQ(found->second.config, seen.config) << "net id " << id;
        EXPECT_LE(std::abs(found->second.x - seen.x), 8) << "net id " << id << " " << seen.config;
        EXPECT_LE(std::abs(found->second.y - seen.y), 8) << "net id " << id << " " << seen.config;
    }

    client.interrupt();
    ASSERT_TRUE(client.waitForExit().has_value());
    server.interrupt();
    ASSERT_TRUE(server.waitForExit().has_value());
}

INSTANTIATE_TEST_SUITE_P(Compression, WorldInStep, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "On" : "Off"; });

} // namespace
