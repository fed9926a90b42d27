// A map change on the running server while one Base character carries a
// Base crate: the old world goes with everything in it, and the server runs
// on in the new map and exits cleanly, whether the change comes from the
// map cycle or from a map loader script.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/FreePort.h"
#include "support/OrvProcess.h"
#include "support/OutputLines.h"

using namespace orvtest;

namespace {

// The rules make a character and a crate, pick the crate up and load another
// map in the same tick; then they count ticks in the new map.
std::string carryThenChange(const std::string& change)
{
    return R"as(
bool changed = false;
int after = 0;
CBlob@ character;
CBlob@ crate;

void onTick(CRules@ this)
{
	if (changed)
	{
		after++;
		if (after == 20)
			print("map change: ran on in the new map");
		return;
	}
	const u32 t = getGameTime();
	if (t == 30)
	{
		@character = server_CreateBlob("Entities/Character.cfg", 0, Vec2f(100, 40));
		@crate = server_CreateBlob("Entities/Crate.cfg", -1, Vec2f(116, 40));
	}
	// A few ticks later both have bodies in the map's physics world.
	if (t == 35)
	{
		if (character is null || crate is null)
		{
			print("map change: no blobs");
			return;
		}
		print("map change: pickup " + character.server_Pickup(crate));
		changed = true;
		)as" + change + R"as(;
		print("map change: asked");
	}
}
)as";
}

struct MapChangeCase {
    const char* name;
    const char* change;
    const char* port;
};

class MapChangeWhileCarrying : public ::testing::TestWithParam<MapChangeCase> {};

TEST_P(MapChangeWhileCarrying, LeavesNothingOfTheOldWorldAndRunsOn)
{
    const MapChangeCase& param = GetParam();
    TempDir dir;
    prepareServerDir(dir.path());
    writeFile(dir.file("autoconfig.cfg"), "sv_canpause = 0\nsv_mapcycle_shuffle = 0\n");
    // A map loader script that builds its map from a map file.
    writeFile(dir.file("Base/Maps/Loader.as"), "void LoadMap() { LoadMap(\"Maps/Ridge.orv\"); }\n");
    ASSERT_TRUE(addBaseRulesScript(dir.path(), "MapChange.as", carryThenChange(param.change)));
    OrvProcess orv(dir.path(), withOwnPort());
    const bool ran = orv.waitForLine("map change: ran on in the new map");
    orv.interrupt();
    const auto status = orv.waitForExit();
    ASSERT_TRUE(status.has_value()) << orv.output();
    EXPECT_TRUE(status->exitedWith(0)) << orv.output() << orv.errorOutput();
    ASSERT_TRUE(ran) << orv.output() << orv.errorOutput();

    const std::vector<std::string> lines = orv.outputLines();
    EXPECT_EQ(countLines(lines, "map change: pickup true"), 1) << orv.output();
    EXPECT_EQ(countLines(lines, "map change: asked"), 1) << orv.output();
    const auto report = readFile(dir.file("Logs/memoryleaks.txt"));
    ASSERT_TRUE(report.has_value());
    EXPECT_NE(report->find("all instances of CActor destroyed. Good job! :)"), std::string::npos) << *report;
}

INSTANTIATE_TEST_SUITE_P(Changes, MapChangeWhileCarrying,
                         ::testing::Values(MapChangeCase{"NextInCycle", "LoadNextMap()", "50891"},
                                           MapChangeCase{"LoaderScript", "LoadMap(\"Maps/Loader.as\")", "50892"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
