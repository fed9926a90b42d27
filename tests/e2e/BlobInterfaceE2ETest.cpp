// The blob's script interface on the running server: a blob whose script is
// the interface fixture (every declaration used once) is built and run at
// start-up, and the interface description written at shutdown lists the
// blob's members, enums and global functions.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/FreePort.h"
#include "support/OrvProcess.h"
#include "support/OutputLines.h"
#include "support/TestPaths.h"

using namespace orvtest;

namespace {

// The outcome is printed either way: a null handle gives "no blob" instead of being dereferenced,
// so a failed creation shows up in the test as a missing "made fixture" line.
const char* const kAutostart = R"as(
void Configure()
{
	print("Orv autostart: Configure()");
}

void InitializeGame()
{
	LoadMap("Maps/Meadow.orv");
	CBlob@ fixture = server_CreateBlob("Entities/Fixture/fixture.cfg", 0, Vec2f(16, 8));
	print("Orv blob interface test: " + (fixture is null ? "no blob" : "made " + fixture.getName()));
}
)as";


// Runs the server once and judges it in two steps: first by what the scripts printed, then by the
// text files under Manual/interface. Those files are written at shutdown, so they can only be read
// after waitForExit.
TEST(BlobInterfaceE2E, TheFixtureBuildsAndRunsAtStartUpAndTheDescriptionListsTheInterface)
{
    TempDir dir;
    const std::string server = dir.path();
    prepareServerDir(server);
    // The interface description goes beside the data folder ("Base").
    std::filesystem::create_directories(dir.file("Manual"));
    writeFile(server + "/Base/Scripts/server_autostart.as", kAutostart);
    std::filesystem::create_directories(server + "/Base/Entities/Fixture");
    const auto config = readFile(dataFile("scripts/fixture.cfg"));
    // Must come before the dereference, because reading an empty optional is undefined; the
    // fixture script below is guarded the same way.
    ASSERT_TRUE(config.has_value());
    writeFile(server + "/Base/Entities/Fixture/fixture.cfg", *config);
    const auto fixture = readFile(dataFile("scripts/BlobInterfaceFixture.as"));
    ASSERT_TRUE(fixture.has_value());
    writeFile(server + "/Base/Entities/Fixture/BlobInterfaceFixture.as", *fixture);

    OrvProcess orv(server, withOwnPort());
    // The summary and a failure line share this prefix, so the wait ends at whichever comes first
    // and the counts below decide. The result is kept rather than asserted at once, so that the
    // server is stopped and its exit checked first.
    const bool ran = orv.waitForLine("Blob interface fixture: ", defaultTimeout);
    orv.interrupt();
    const auto status = orv.waitForExit();
    ASSERT_TRUE(status.has_value()) << orv.output();
    EXPECT_TRUE(status->exitedWith(0)) << orv.output() << orv.errorOutput();
    ASSERT_TRUE(ran) << orv.output() << orv.errorOutput();

    const std::vector<std::string> lines = orv.outputLines();
    const std::string all = orv.output();
    EXPECT_EQ(countLines(lines, "Orv blob interface test: made fixture"), 1) << all;
    EXPECT_EQ(countLines(lines, "Blob interface fixture: 0 failed"), 1) << all;
    EXPECT_EQ(countLines(lines, "Blob interface fixture: failed"), 0) << all;

    const std::string interface = dir.file("Manual/interface/");
    const auto blob = readFile(interface + "Objects/CBlob.txt");
    ASSERT_TRUE(blob.has_value()) << all;
    for (const char* member : {"server_SetQuantity(", "getOverlapping(", "getAttachmentPoints(", "CreateGenericButton(",
                               "ClickGridMenu(", "getTimesOfDamage(", "set_TileType(", "SyncToPlayer(",
                               "isMyPlayerInControl(", "chatBubbleOffset", "throttleInterval"})
        EXPECT_NE(blob->find(member), std::string::npos) << member << "\n" << *blob;
    const auto functions = readFile(interface + "Functions.txt");
    ASSERT_TRUE(functions.has_value());
    // The opening bracket closes off the name, so a longer name cannot stand in for a shorter one:
    // "server_CreateBlob(" is not found inside "server_CreateBlobNoInit(".
    for (const char* global : {"server_CreateBlob(", "server_CreateBlobNoInit(", "getBlobByNetworkID(", "getBlobs(",
                               "getBlobByName(", "getBlobsByName(", "getBlobsByTag(", "getRespawnBlobs("})
        EXPECT_NE(functions->find(global), std::string::npos) << global;
    const auto enums = readFile(interface + "Enums.txt");
    ASSERT_TRUE(enums.has_value());
    for (const char* name : {"RenderStyle::Style", "CBlob::MinimapEnum", "CBlob::EdgeEnum"})
        EXPECT_NE(enums->find(name), std::string::npos) << name << "\n" << *enums;
    // Only the file's presence is asked for; readFile gives a value for an empty file too.
    EXPECT_TRUE(readFile(interface + "Objects/ScriptData.txt").has_value());
}

} // namespace
