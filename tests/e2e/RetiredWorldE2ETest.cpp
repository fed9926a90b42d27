// Map changes from the remote console while the rules make and kill crates
// every tick: the bodies of blobs that die as their map is replaced go with
// the world they lie in, never with the current map's, so no contact of the
// retired world reaches a freed shape. Run under the sanitizers (halting on
// the first report), the server goes through each kind of change, answers
// the console afterwards and ends in order.
#include <gtest/gtest.h>

#include <string>

#include "support/FreePort.h"
#include "support/OrvProcess.h"
#include "support/OutputLines.h"
#include "support/TcpLineClient.h"

using namespace orvtest;

namespace {

const std::string kSecret = "crates-Basalt-4";

// A crate near (120 + XORRandom(40), 20) every tick; once there are more
// than 40, a random one dies. The heap keeps bodies touching and dying.
const char* const kCrates = R"as(
CBlob@[] crates;

void onTick(CRules@ this)
{
	CBlob@ made = server_CreateBlob("Entities/Crate.cfg", -1, Vec2f(120 + XORRandom(40), 20));
	if (made !is null)
		crates.push_back(made);
	if (crates.length > 40)
	{
		const uint at = XORRandom(crates.length);
		CBlob@ going = crates[at];
		crates.removeAt(at);
		if (going !is null)
			going.server_Die();
	}
	if (getGameTime() % 30 == 0)
		print("crates: tick " + getGameTime() + " holding " + crates.length);
}
)as";

TEST(RetiredWorldE2E, CratesDyingAcrossConsoleMapChangesLeaveNoBodyInTheOldWorld)
{
    TempDir dir;
    prepareServerDir(dir.path());
    writeFile(dir.file("autoconfig.cfg"), "sv_tcpr = 1\nsv_rconpassword = " + kSecret +
                                              "\nsv_bots = 0\nsv_canpause = 0\nsv_mapcycle_shuffle = 0\n");
    ASSERT_TRUE(addBaseRulesScript(dir.path(), "Crates.as", kCrates));
    const int port = freePort();
    OrvProcess orv(dir.path(), {"port", std::to_string(port)});
    ASSERT_TRUE(orv.waitForLine("TCPR started successfully")) << orv.output() << orv.errorOutput();
    ASSERT_TRUE(orv.waitForLine("Map loaded: ")) << orv.output();
    ASSERT_TRUE(orv.waitForLine("holding 40")) << orv.output() << orv.errorOutput();

    TcpLineClient rcon(port);
    ASSERT_TRUE(rcon.connected);
    rcon.send(kSecret + "\r\n");
    ASSERT_TRUE(orv.waitForLine("is now authenticated.")) << orv.output();

    // Each change, then a few ticks of the heap in the new map.
    auto change = [&](const std::string& lines, const char* waitFor, size_t count) {
        const size_t ticksBefore = size_t(countLines(orv.outputLines(), "crates: tick "));
        rcon.send(lines);
        EXPECT_TRUE(orv.waitForLines(waitFor, count)) << lines << orv.output() << orv.errorOutput();
        EXPECT_TRUE(orv.waitForLines("crates: tick ", ticksBefore + 3)) << lines << orv.output() << orv.errorOutput();
    };
    change("/nextmap\r\n", "Map loaded: ", 2);
    change("/savemap r1\r\n", "World saved to Saves/r1.orv", 1);
    change("/loadmap r1\r\n", "Map loaded: ", 3);
    change("reloadall\r\n", "Map loaded: ", 4);
    // A tile's edges queued for removal in the same tick the map goes.
    change("getMap().server_SetTile(Vec2f(132, 60), 0); print(\"crates: tile \" + \"set\");\r\n/nextmap\r\n", "Map loaded: ",
           5);
    EXPECT_EQ(countLines(orv.outputLines(), "crates: tile set"), 1) << orv.output();

    rcon.send("/players\r\n");
    EXPECT_TRUE(rcon.waitFor("List of Players", defaultTimeout)) << rcon.received << orv.output();

    orv.interrupt();
    const auto status = orv.waitForExit();
    ASSERT_TRUE(status.has_value()) << orv.output();
    EXPECT_TRUE(status->exitedWith(0)) << orv.output() << orv.errorOutput();
    EXPECT_GE(findLine(orv.outputLines(), "THE END"), 0) << orv.output();
    EXPECT_EQ(orv.errorOutput().find("runtime error"), std::string::npos) << orv.errorOutput();
    EXPECT_EQ(orv.errorOutput().find("AddressSanitizer"), std::string::npos) << orv.errorOutput();
}

} // namespace
