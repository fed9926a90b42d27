// The fraction of a tick on the running server: the graphics object's
// interpolation factor, which scripts read with getInterpolationFactor, is
// written every frame from the scheduler's clock and always lies in [0, 1).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "support/BlobConfigText.h"
#include "support/FreePort.h"
#include "support/OrvProcess.h"
#include "support/OutputLines.h"

namespace frame_interpolation_e2e_test {

using namespace orvtest;

namespace {

// A server in a temporary directory runs this autostart script, which loads a map and spawns one
// probe blob; the blob's script samples the factor every tick and prints one summary line, which
// the test checks.
const char* const kAutostart = R"as(
void Configure() {}
void InitializeGame()
{
	LoadMap("Maps/Meadow.orv");
	server_CreateBlob("Entities/Probe/probe.cfg", 0, Vec2f(80, 40));
}
)as";

// The summary comes once, when the counter reaches 90. The nonzero count depends on frame timing,
// so it is printed only as some or none; it shows that the factor is not stuck at 0, which by
// itself would count as in range. A value of exactly 1 counts as outside.
const char* const kProbe = R"as(
int ticks = 0;
int nonzero = 0;
int outside = 0;
void onInit(CBlob@ this)
{
	this.doTickScripts = true;
}
void onTick(CBlob@ this)
{
	const f32 f = getInterpolationFactor();
	if (f != 0)
		nonzero++;
	if (f < 0 || f >= 1)
		outside++;
	if (++ticks == 90)
		print("interpolation test: nonzero " + (nonzero > 0 ? "some" : "none") + " outside " + outside);
}
)as";

TEST(FrameInterpolationE2E, ScriptsReadTheFractionOfATickOfTheFrame)
{
    TempDir dir;
    prepareServerDir(dir.path());
    writeFile(dir.file("Base/Scripts/server_autostart.as"), kAutostart);
    std::filesystem::create_directories(dir.file("Base/Entities/Probe"));
    writeFile(dir.file("Base/Entities/Probe/probe.cfg"), roundBlobConfig({.name = "probe", .scripts = "probe.as"}));
    writeFile(dir.file("Base/Entities/Probe/probe.as"), kProbe);
    OrvProcess orv(dir.path(), withOwnPort());
    const bool done = orv.waitForLine("interpolation test: ", std::chrono::seconds(90));
    // The server is stopped before anything is asserted, so the checks read its finished output
    // even when the summary never came.
    orv.interrupt();
    const auto status = orv.waitForExit();
    ASSERT_TRUE(status.has_value()) << orv.output();
    EXPECT_TRUE(status->exitedWith(0)) << orv.output() << orv.errorOutput();
    ASSERT_TRUE(done) << orv.output() << orv.errorOutput();
    EXPECT_EQ(countLines(orv.outputLines(), "interpolation test: nonzero some outside 0"), 1) << orv.output();
}

} // namespace

} // namespace frame_interpolation_e2e_test
