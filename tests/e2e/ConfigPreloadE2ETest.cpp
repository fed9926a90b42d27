// A client reads every config stream its server sends in the join's caches
// packet once, with a throw-away blob, before any blob of it comes: a stream
// that does not fit its own data is refused there with one line, and the
// throw-away blobs are all gone when the client ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/OrvProcess.h"
#include "support/OutputLines.h"
#include "support/ServerWithClient.h"

using namespace orvtest;

namespace {

// The server tries a blob of the misfit config once: its stream is cached.
const char* const kRules = R"as(
void onTick(CRules@ this)
{
	if (getGameTime() != 30)
		return;
	CBlob@ crate = server_CreateBlob("Entities/TestCrate.cfg", -1, Vec2f(100, 40));
	print("preload: misfit tried, " + (crate is null ? "refused" : "made"));
}
)as";

} // namespace

TEST(ConfigPreloadE2E, TheClientReadsEachConfigStreamOnceAtItsJoinAndRefusesAMisfit)
{
    ServerWithClient game(true, [](const TempDir& serverDir) {
        std::string config = readFile(serverDir.file("Base/Entities/Crate.cfg")).value_or("");
        const std::string good = "@f32 verticesXY = 0; 0; 8; 0; 8; 8; 0; 8";
        const size_t at = config.find(good);
        ASSERT_NE(at, std::string::npos) << config;
        config.replace(at, good.size(), "@f32 verticesXY = 0; 0; 8; 0; 8; 8; 0");
        writeFile(serverDir.file("Base/Entities/TestCrate.cfg"), config);
        ASSERT_TRUE(addBaseRulesScript(serverDir.path(), "Preload.as", kRules));
    });
    OrvProcess& server = game.server;
    ASSERT_TRUE(server.waitForLine("preload: misfit tried, refused")) << server.output() << server.errorOutput();
    OrvProcess& client = game.startClient();
    ASSERT_TRUE(client.waitForLine("Client: joined the server's game")) << client.output() << server.output();
    client.interrupt();
    const auto status = client.waitForExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->exitedWith(0)) << client.output() << client.errorOutput();

    const std::vector<std::string> lines = client.outputLines();
    const std::string all = client.output();
    // The client has no TestCrate.cfg: it knows the config only as a stream.
    EXPECT_EQ(countLines(lines, "Refused config stream "), 1) << all;
    EXPECT_EQ(countLines(lines, "an odd count of 7 in verticesXY"), 1) << all;
    EXPECT_EQ(countLines(lines, "Bad CBitStream read"), 0) << all;
    EXPECT_EQ(countLines(lines, "Refused blob config"), 0) << all;
    const auto report = readFile(game.clientDir.file("Logs/memoryleaks.txt"));
    ASSERT_TRUE(report.has_value());
    EXPECT_NE(report->find("all instances of CActor destroyed. Good job! :)"), std::string::npos) << *report;

    server.interrupt();
    ASSERT_TRUE(server.waitForExit().has_value());
}
