// A blob's tick hook that never returns, on a server with script time-outs
// on: the watchdog aborts it with the time-out report, and the server keeps
// ticking its other blobs. Tick hooks that each take a short while, enough of
// them that the server is always busy in one, are never aborted.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "support/FreePort.h"
#include "support/OrvProcess.h"
#include "support/OutputLines.h"

namespace tick_timeout_e2e_test {

using namespace orvtest;

namespace {

const char* const kAutostart = R"as(
void Configure() {}

void InitializeGame()
{
	LoadMap("Maps/Meadow.orv");
	server_CreateBlob("Entities/Loop/looper.cfg");
	server_CreateBlob("Entities/Loop/steady.cfg");
	for (int i = 0; i < 60; i++)
		server_CreateBlob("Entities/Loop/busy.cfg");
	print("Orv tick test: started");
}
)as";

std::string config(const std::string& name)
{
    return "$sprite_factory =\n$shape_factory =\n$movement_factory =\n$brain_factory =\n"
           "$attachment_factory =\n$inventory_factory =\n$name = " +
           name + "\n@$scripts = " + name + ".as\nf32 health = 1.0\n";
}

const char* const kLooper = R"as(
void onTick(CBlob@ this)
{
	if (this.getTickSinceCreated() == 3)
	{
		print("Orv tick test: looping");
		int i = 0;
		while (true) { i++; }
	}
}
)as";

const char* const kSteady = R"as(
int firstTime = 0;
bool told = false;
void onTick(CBlob@ this)
{
	const int ticks = this.getTickSinceCreated();
	if (ticks == 3 || ticks == 90)
		print("Orv tick test: steady at " + ticks);
	// Five whole seconds of busy ticks after the looping hook was aborted.
	if (ticks <= 3)
		return;
	if (firstTime == 0)
		firstTime = Time();
	if (!told && Time() >= firstTime + 6)
	{
		told = true;
		print("Orv tick test: steady for five seconds more");
	}
}
)as";

// A short while of work in every tick: the 60 busy blobs keep the server
// busy for longer than a tick lasts, so that a script is running whenever a
// period of the watchdog ends.
const char* const kBusy = R"as(
void onTick(CBlob@ this)
{
	int i = 0;
	while (i < 50000) { i++; }
}
)as";

TEST(TickTimeoutE2E, AnEndlessTickHookIsAbortedAndTheServerKeepsTicking)
{
    TempDir dir;
    prepareServerDir(dir.path());
    writeFile(dir.file("Base/Scripts/server_autostart.as"), kAutostart);
    std::filesystem::create_directories(dir.file("Base/Entities/Loop"));
    writeFile(dir.file("Base/Entities/Loop/looper.cfg"), config("looper"));
    writeFile(dir.file("Base/Entities/Loop/looper.as"), kLooper);
    writeFile(dir.file("Base/Entities/Loop/steady.cfg"), config("steady"));
    writeFile(dir.file("Base/Entities/Loop/steady.as"), kSteady);
    writeFile(dir.file("Base/Entities/Loop/busy.cfg"), config("busy"));
    writeFile(dir.file("Base/Entities/Loop/busy.as"), kBusy);
    writeFile(dir.file("autoconfig.cfg"), "g_timeoutscripts = 1\n");

    OrvProcess orv(dir.path(), withOwnPort());
    const bool aborted = orv.waitForLine("Timeout occurred while in function", defaultTimeout);
    const bool kept = aborted && orv.waitForLine("Orv tick test: steady at 90", defaultTimeout) &&
                      orv.waitForLine("Orv tick test: steady for five seconds more", defaultTimeout);
    orv.interrupt();
    const auto status = orv.waitForExit(defaultTimeout);
    ASSERT_TRUE(aborted) << orv.output() << orv.errorOutput();
    ASSERT_TRUE(kept) << orv.output() << orv.errorOutput();
    ASSERT_TRUE(status.has_value()) << orv.output();
    EXPECT_TRUE(status->exitedWith(0)) << orv.output() << orv.errorOutput();

    const auto lines = orv.outputLines();
    const std::string all = orv.output();
    const long report = findLine(lines, "Timeout occurred while in function");
    EXPECT_NE(lines[report].find("looper.as"), std::string::npos) << lines[report];
    EXPECT_NE(lines[report].find("onTick"), std::string::npos) << lines[report];
    EXPECT_GT(report, findLine(lines, "Orv tick test: looping")) << all;
    // The looping file runs no more: it never reports looping again.
    EXPECT_EQ(countLines(lines, "Orv tick test: looping"), 1) << all;
    // Only the looping hook was aborted, none of the short ones.
    EXPECT_EQ(countLines(lines, "Timeout occurred"), 1) << all;
    EXPECT_GT(findLine(lines, "Orv tick test: steady at 90"), report) << all;
    EXPECT_EQ(lines.back(), "THE END");
}

} // namespace

} // namespace tick_timeout_e2e_test
