// The server loads the Base game's map at start-up and ticks it; a map that
// cannot be found leaves the server running without a map.
#include <gtest/gtest.h>

#include "support/FreePort.h"
#include "support/OrvProcess.h"

using namespace orvtest;

// Start-up is followed through the server's printed lines: the load line with the map's name and
// size, then the autostart line. Only then is the server interrupted, so the exit code covers a
// run that had its map.
TEST(MapE2E, ServerLoadsTheBaseMapAndTicksIt)
{
    TempDir dir;
    prepareServerDir(dir.path());
    // The cycle in its written order: Meadow first.
    writeFile(dir.file("autoconfig.cfg"), "sv_mapcycle_shuffle = 0\n");
    OrvProcess orv(dir.path(), withOwnPort());
    ASSERT_TRUE(orv.waitForLine("Map loaded: Maps/Meadow.orv (64x32 tiles)")) << orv.output() << orv.errorOutput();
    ASSERT_TRUE(orv.waitForLine("Orv autostart: InitializeGame()")) << orv.output();
    orv.interrupt();
    auto status = orv.waitForExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->exitedWith(0)) << orv.output() << orv.errorOutput();
    // Searched after the exit, so shutdown output counts too.
    EXPECT_EQ(orv.output().find("MAP WAS NEVER LOADED"), std::string::npos);
}

TEST(MapE2E, AMissingMapIsReportedAndNothingIsTicked)
{
    TempDir dir;
    prepareServerDir(dir.path());
    // This replaces the autostart script, so no other map is asked for here. "after load" is
    // printed last: seeing it means both LoadMap calls returned and the script ran on past the
    // failures.
    writeFile(dir.file("Base/Scripts/server_autostart.as"),
              "void Configure() {}\nvoid InitializeGame() { print(\"loading\"); LoadMap(\"Maps/Nowhere.orv\"); "
              "LoadMap(\"../../etc/passwd.orv\"); print(\"after load\"); }\n");
    OrvProcess orv(dir.path(), withOwnPort());
    ASSERT_TRUE(orv.waitForLine("after load")) << orv.output() << orv.errorOutput();
    // Each message repeats the name as the script gave it, so the two failed loads are told apart.
    EXPECT_NE(orv.output().find("Could not load map file Maps/Nowhere.orv"), std::string::npos) << orv.output();
    EXPECT_NE(orv.output().find("Could not load map file ../../etc/passwd.orv"), std::string::npos);
    orv.interrupt();
    auto status = orv.waitForExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->exitedWith(0));
    // The absence is checked once the process has ended; checked earlier, it would miss a map
    // loaded afterwards.
    EXPECT_EQ(orv.output().find("Map loaded"), std::string::npos);
}
