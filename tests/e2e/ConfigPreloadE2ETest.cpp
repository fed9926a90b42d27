// A client reads every config stream its server sends in the join's caches
// packet once, with a throw-away blob, before any blob of it comes: a stream
// that does not fit its own data is refused there with one line, and the
// throw-away blobs are all gone when the client ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/FreePort.h"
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
        // A blob name of its own: Meadow's crates keep the real config's.
        const size_t named = config.find("$name = crate");
        ASSERT_NE(named, std::string::npos) << config;
        config.replace(named, std::string("$name = crate").size(), "$name = testcrate");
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

namespace {

// Makes a blob by its name alone once the game runs.
const char* const kByName = R"as(
void onTick(CRules@ this)
{
	if (getGameTime() != 30)
		return;
	CBlob@ wood = server_CreateBlob("mat_wood", -1, Vec2f(100, 40));
	print("preload: made by name from " + (wood is null ? "nothing" : wood.getConfig()));
}
)as";

// The text after the prefix, up to the line's colour reset.
std::string afterPrefix(const std::string& line, const std::string& prefix)
{
    const size_t at = line.find(prefix);
    if (at == std::string::npos)
        return std::string();
    std::string rest = line.substr(at + prefix.size());
    const size_t escape = rest.find('\x1b');
    return escape == std::string::npos ? rest : rest.substr(0, escape);
}

} // namespace

// The starting server builds every blob config once with a throw-away blob:
// the scripts it names are compiled but never run, a second config of a
// name already taken is refused with a line, and a blob made by its name
// alone is built from the config that took the name.
TEST(ConfigPreloadE2E, TheServerBuildsEachBlobConfigAtStartAndRefusesASecondOfTheSameName)
{
    TempDir dir;
    prepareServerDir(dir.path());
    std::string wood = readFile(dir.file("Base/Entities/Wood.cfg")).value_or("");
    const size_t at = wood.find("@$scripts =");
    ASSERT_NE(at, std::string::npos) << wood;
    wood.replace(at, std::string("@$scripts =").size(), "@$scripts = CopyProbe.as");
    std::filesystem::create_directories(dir.file("Base/Entities/Copies"));
    writeFile(dir.file("Base/Entities/Copies/WoodAgain.cfg"), wood);
    writeFile(dir.file("Base/Entities/Copies/CopyProbe.as"),
              "void onInit(CBlob@ this) { print(\"preload: copy init ran at \" + getGameTime()); }\n");
    ASSERT_TRUE(addBaseRulesScript(dir.path(), "ByName.as", kByName));
    OrvProcess server(dir.path(), {"port", std::to_string(freePort())});
    ASSERT_TRUE(server.waitForLine("preload: made by name from")) << server.output() << server.errorOutput();
    server.interrupt();
    const auto status = server.waitForExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->exitedWith(0)) << server.output();

    const std::vector<std::string> lines = server.outputLines();
    const std::string ignoredPrefix = "Blob already loaded 'mat_wood'. Ignoring this one - ";
    std::string ignored, madeFrom;
    int ignoredLines = 0, initsBeforeTick30 = 0, initsAt30 = 0;
    for (const std::string& line : lines) {
        if (line.find(ignoredPrefix) != std::string::npos) {
            ++ignoredLines;
            ignored = afterPrefix(line, ignoredPrefix);
        }
        if (line.find("preload: made by name from ") != std::string::npos)
            madeFrom = afterPrefix(line, "preload: made by name from ");
        if (line.find("preload: copy init ran at ") != std::string::npos)
            (afterPrefix(line, "preload: copy init ran at ") == "30" ? initsAt30 : initsBeforeTick30)++;
    }
    ASSERT_EQ(ignoredLines, 1) << server.output();
    // The listing order of a folder decides which of the two takes the name.
    const std::vector<std::string> both = {"Entities/Wood.cfg", "Entities/Copies/WoodAgain.cfg"};
    ASSERT_NE(std::find(both.begin(), both.end(), ignored), both.end()) << ignored;
    ASSERT_NE(std::find(both.begin(), both.end(), madeFrom), both.end()) << madeFrom;
    EXPECT_NE(ignored, madeFrom);
    // The copy's script never ran at the preload; it runs for a blob of it.
    EXPECT_EQ(initsBeforeTick30, 0) << server.output();
    EXPECT_EQ(initsAt30, madeFrom == both[1] ? 1 : 0) << server.output();
    EXPECT_EQ(countLines(lines, "Refused blob config"), 0) << server.output();
}
