// Blobs at rest on the running server: a blob whose script ticks only while
// its body is awake stops ticking once it lies still on Meadow's ground, and
// ticks again when another blob falls on it; a script added to a resting
// blob starts and ticks; a blob that rests ends its days with the others
// when the server stops.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/BlobConfigText.h"
#include "support/DryMeadow.h"
#include "support/FreePort.h"
#include "support/OrvProcess.h"
#include "support/OutputLines.h"

using namespace orvtest;

namespace {
// A round blob with no components and no inventory icon.
std::string blobConfig(const std::string& name, const std::string& scripts)
{
    return roundBlobConfig({.name = name, .scripts = scripts, .iconFrameSize = 0, .usedCells = 0, .maxStacks = 0});
}

// Counts its ticks while the body is awake.
const char* const kAwake = R"as(
void onInit(CBlob@ this) { this.getCurrentScript().runFlags |= Script::tick_not_sleeping; }
void onTick(CBlob@ this) { this.add_u32("awake ticks", 1); }
)as";

// Added late to a resting blob: says so once, then counts.
const char* const kLate = R"as(
void onInit(CBlob@ this) { print("rest e2e: late script started"); }
void onTick(CBlob@ this) { this.add_u32("late ticks", 1); }
)as";

// The clock: a blob of its own that ticks every tick and drives the test.
// It takes hold of the others only on the ticks it needs them: a script
// that holds a blob gives it work.
const char* const kClock = R"as(
void onTick(CBlob@ this)
{
	const int t = this.get_s32("t") + 1;
	this.set_s32("t", t);
	if (t != 200 && t != 230 && t != 300)
		return;
	CBlob@ sleeper = getBlobByName("sleeper");
	CBlob@ idle = getBlobByName("idle");
	if (sleeper is null || idle is null)
		return;
	if (t == 200)
		print("rest e2e: at rest " + sleeper.get_u32("awake ticks") + " " + sleeper.isOnGround());
	if (t == 230)
	{
		print("rest e2e: still " + sleeper.get_u32("awake ticks"));
		server_CreateBlob("Entities/Rest/dropper.cfg", 0, sleeper.getPosition() + Vec2f(1, -40));
		idle.AddScript("Late.as");
	}
	if (t == 300)
		print("rest e2e: after the fall " + sleeper.get_u32("awake ticks") + " late count " + idle.get_u32("late ticks"));
}
)as";
} // namespace

TEST(RestingBlobsE2E, ARestingBlobWakesForAFallAndTakesANewScript)
{
    TempDir dir;
    prepareServerDir(dir.path());
    std::filesystem::create_directories(dir.file("Base/Entities/Rest"));
    writeFile(dir.file("Base/Entities/Rest/Awake.as"), kAwake);
    writeFile(dir.file("Base/Entities/Rest/Late.as"), kLate);
    writeFile(dir.file("Base/Entities/Rest/Clock.as"), kClock);
    writeFile(dir.file("Base/Entities/Rest/sleeper.cfg"), blobConfig("sleeper", "Awake.as"));
    writeFile(dir.file("Base/Entities/Rest/idle.cfg"), blobConfig("idle", ""));
    writeFile(dir.file("Base/Entities/Rest/dropper.cfg"), blobConfig("dropper", ""));
    writeFile(dir.file("Base/Entities/Rest/clock.cfg"), blobConfig("clock", "Clock.as"));
    writeFile(dir.file("Base/Scripts/server_autostart.as"),
              dryMeadowAutostart(
                  // On open ground between the ladder and the wood tile.
                  "\tserver_CreateBlob(\"Entities/Rest/sleeper.cfg\", 0, Vec2f(280, 40));\n"
                  "\tserver_CreateBlob(\"Entities/Rest/idle.cfg\", 0, Vec2f(300, 40));\n"
                  "\tserver_CreateBlob(\"Entities/Rest/clock.cfg\", 0, Vec2f(320, 40));\n"));
    OrvProcess orv(dir.path(), withOwnPort({"sv_canpause", "0"}));
    const bool done = orv.waitForLine("rest e2e: after the fall");
    orv.interrupt();
    const auto status = orv.waitForExit();
    const std::string out = orv.output();
    ASSERT_TRUE(done) << out << orv.errorOutput();
    ASSERT_TRUE(status.has_value() && status->exitedWith(0)) << out << orv.errorOutput();

    auto numberAfter = [&](const std::string& prefix) -> long {
        const size_t at = out.find(prefix);
        if (at == std::string::npos)
            return -1;
        return std::stol(out.substr(at + prefix.size()));
    };
    // It fell, ticking while awake, and lies asleep on the ground: the count
    // stands still.
    const long atRest = numberAfter("rest e2e: at rest ");
    EXPECT_GT(atRest, 0) << out;
    EXPECT_NE(out.find("rest e2e: at rest " + std::to_string(atRest) + " true"), std::string::npos) << out;
    EXPECT_EQ(numberAfter("rest e2e: still "), atRest) << out;
    // The fall woke it: it ticked again.
    EXPECT_GT(numberAfter("rest e2e: after the fall "), atRest) << out;
    // The new script started once and ticked every tick since (70 ticks,
    // less the one in which it was queued).
    EXPECT_EQ(countLines(orv.outputLines(), "rest e2e: late script started"), 1) << out;
    EXPECT_GE(numberAfter(" late count "), 60) << out;
}
