// The server compiles a script that uses the whole map interface and runs it
// on the map it loaded at start-up.
#include <gtest/gtest.h>

#include "support/FreePort.h"
#include "support/OrvProcess.h"
#include "support/TestPaths.h"

using namespace orvtest;

// The fixture script is copied beside an autostart script that includes it, so both compile
// together, and one call passes it the loaded map. Its answer comes back as text on a single
// printed line, in which the test looks for separate parts.
TEST(MapScriptInterfaceE2E, TheServerCompilesAndRunsTheMapInterfaceFixture)
{
    TempDir dir;
    prepareServerDir(dir.path());
    const auto fixture = readFile(dataFile("scripts/MapInterfaceFixture.as"));
    // Stops the test before the optional is dereferenced below, should the fixture file be
    // unreadable.
    ASSERT_TRUE(fixture.has_value());
    writeFile(dir.file("Base/Scripts/MapInterfaceFixture.as"), *fixture);
    writeFile(dir.file("Base/Scripts/server_autostart.as"),
              "#include \"MapInterfaceFixture.as\"\n"
              "void Configure() {}\n"
              "void InitializeGame()\n"
              "{\n"
              "\tCMap@ map = LoadMap(\"Maps/Meadow.orv\");\n"
              "\tif (map is null) { print(\"no map\"); return; }\n"
              "\tprint(\"map interface: \" + MapInterfaceFixture(map));\n"
              "}\n");
    OrvProcess orv(dir.path(), withOwnPort());
    // A failed load prints "no map" instead, so this wait then fails and shows the output.
    ASSERT_TRUE(orv.waitForLine("map interface: ")) << orv.output() << orv.errorOutput();
    const std::string out = orv.output();
    // 64x32 is Meadow's size in tiles, so the fixture was handed the map just loaded.
    EXPECT_NE(out.find("size 64x32@"), std::string::npos) << out;
    EXPECT_NE(out.find("materials true;"), std::string::npos) << out;
    EXPECT_NE(out.find("kept fixture;"), std::string::npos) << out;
    EXPECT_NE(out.find("recreated 8;"), std::string::npos) << out;
    orv.interrupt();
    auto status = orv.waitForExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->exitedWith(0)) << orv.output() << orv.errorOutput();
}
