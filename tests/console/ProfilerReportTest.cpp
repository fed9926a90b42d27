/*
 * Checks the report that prints a profiler's collected times to the application console: the
 * warning when there are none, the share and colour of each scope, and no effect without a
 * console. The tests feed the profiler scopes whose start is set back in time, so the shares are
 * known without waiting.
 */
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "app/Profiler.h"
#include "console/Console.h"
#include "console/ConsoleColour.h"
#include "console/ProfilerReport.h"
#include "support/CapturingConsole.h"

namespace {
using orvtest::CapturingConsole;

struct ProfilerReportTest : ::testing::Test
{
    CapturingConsole console;
    CProfiler profiler;
    void SetUp() override { setConsole(&console); }
    void TearDown() override { setConsole(nullptr); }

    // One closed scope path, each scope started `us` microseconds of processor time ago.
    void sample(const std::vector<const char*>& path, uint64_t us)
    {
        // The profiler is handed pointers to these scopes; a deque keeps them valid as more are
        // appended, where a vector could move them.
        std::deque<CProfileScope> scopes;
        for (const char* name : path) {
            CProfileScope& scope = scopes.emplace_back(name); // measuring is off globally: not opened
            scope.name = name;
            scope.startUs = CProfiler::readClock() - us;
            profiler.enterScope(&scope);
        }
        for (size_t i = 0; i < path.size(); ++i)
            profiler.leaveScope();
        for (CProfileScope& scope : scopes)
            scope.startUs = 0;
    }
};
} // namespace

TEST_F(ProfilerReportTest, NothingCollectedIsAWarning)
{
    printProfilerReport(profiler);
    ASSERT_EQ(console.texts(), std::vector<std::string>{"No performance data was collected. See g_measureperformance."});
    EXPECT_EQ(console.printed[0].second, ConsoleColour::WARNING.color);
}

TEST_F(ProfilerReportTest, HeaderEngineAndScriptScopesInTheirColours)
{
    // The amounts are huge so that the real time the test itself takes cannot change the first
    // decimal.
    constexpr uint64_t second = 1000000000;
    sample({"<tick>", "<map>"}, 3 * second);
    sample({"onTick"}, 2 * second);

    printProfilerReport(profiler);
    // The total is 3 + 2 = 5 units: 3 / 5 is 60%, 2 / 5 is 40%. The nested scope filled its
    // parent, yet shows its share of the total, 60%, not 100%.
    ASSERT_EQ(console.texts(), (std::vector<std::string>{"Dumping performance data", " 60.0% <tick>", "  60.0% <map>",
                                                         " 40.0% onTick"}));
    EXPECT_EQ(console.printed[0].second, ConsoleColour::CRAZY.color);
    EXPECT_EQ(console.printed[1].second, ConsoleColour::GENERIC.color);
    EXPECT_EQ(console.printed[2].second, ConsoleColour::GENERIC.color);
    // A name without angle brackets gets the script colour.
    EXPECT_EQ(console.printed[3].second, ConsoleColour::WARNING.color);
}

TEST_F(ProfilerReportTest, WithoutAnApplicationConsoleNothingIsReported)
{
    sample({"<tick>"}, 1000);
    setConsole(nullptr);
    printProfilerReport(profiler);
    EXPECT_TRUE(console.printed.empty());
    // The report was not taken: the root's total is still unset.
    EXPECT_EQ(profiler.getRoot().totalUs, 0u);
}
