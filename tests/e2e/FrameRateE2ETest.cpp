// The frame-rate settings through the real server: v_capped and v_fpslimit
// are read from the autoconfig file, kept in the file written at exit (a
// limit below 30 raised to 30), and they pad the main loop's frames, so that
// an idle unpaused server wakes about once a tick instead of several times.
//
// The loop's wake-ups are counted as the main thread's voluntary context
// switches (every frame pad and every nap is one sleep); a rules script
// prints the game time, so the count is taken against ticks, not against a
// clock.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <sys/types.h>

#include "support/FreePort.h"
#include "support/OrvProcess.h"
#include "support/OutputLines.h"

namespace frame_rate_e2e_test {

using namespace orvtest;

namespace {

const char* const kRules = R"as(
void onTick(CRules@ this)
{
	const u32 t = getGameTime();
	if (t % 30 == 0)
		print("framepace: tick " + t);
}
)as";

// The main thread's voluntary context switches so far, or nullopt.
std::optional<long> wakeUps(pid_t pid)
{
    const std::string path = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/status";
    std::ifstream in(path);
    std::string line;
    const std::string key = "voluntary_ctxt_switches:";
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0)
            return std::stol(line.substr(key.size()));
    return std::nullopt;
}

struct FrameCase {
    const char* name;
    const char* settings;  // autoconfig lines written before the start
    const char* keptLine;  // the start of a line of the autoconfig file written at exit
};

class FrameRate : public ::testing::TestWithParam<FrameCase> {};

TEST_P(FrameRate, SettingsAreKeptAndPadFramesToAboutOneATick)
{
    const FrameCase& param = GetParam();
    TempDir dir;
    prepareServerDir(dir.path());
    writeFile(dir.file("autoconfig.cfg"), std::string("sv_canpause = 0\n") + param.settings);
    ASSERT_TRUE(addBaseRulesScript(dir.path(), "FramePace.as", kRules));
    OrvProcess orv(dir.path(), withOwnPort());

    // Counted from the second second on, over three seconds of ticks.
    const bool startSeen = orv.waitForLine("framepace: tick 60");
    const std::optional<long> atStart = wakeUps(orv.pid());
    const bool endSeen = orv.waitForLine("framepace: tick 150");
    const std::optional<long> atEnd = wakeUps(orv.pid());
    orv.interrupt();
    const auto status = orv.waitForExit();
    ASSERT_TRUE(startSeen && endSeen) << orv.output() << orv.errorOutput();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->exitedWith(0)) << orv.output() << orv.errorOutput();

    ASSERT_TRUE(atStart && atEnd);
    const double perTick = static_cast<double>(*atEnd - *atStart) / 90.0;
    // A frame padded to about 28 to 33 ms leaves about one frame a tick: a
    // pad each, and a 1 ms nap in the few frames without a tick. Unpadded
    // (the 200 a second of the default limit) it is about ten a tick. A loop
    // that never sleeps would show next to none.
    EXPECT_LE(perTick, 2.5) << param.name;
    EXPECT_GE(perTick, 0.3) << param.name;

    const std::string written = readFile(dir.file("autoconfig.cfg")).value_or("");
    EXPECT_EQ(countLines(splitLines(written), param.keptLine), 1) << written;
}

INSTANTIATE_TEST_SUITE_P(
    Settings, FrameRate,
    ::testing::Values(FrameCase{"Capped", "v_capped = 1\n", "v_capped = true "},
                      FrameCase{"LimitBelowThirty", "v_fpslimit = 10\n", "v_fpslimit = 30 "}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

} // namespace frame_rate_e2e_test
