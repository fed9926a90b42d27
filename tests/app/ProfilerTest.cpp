#include <gtest/gtest.h>

#include <deque>

#include "app/Profiler.h"
#include "console/Console.h"
#include "support/CapturingConsole.h"

namespace {
using orvtest::CapturingConsole;

struct ProfilerTest : ::testing::Test
{
    CapturingConsole console;
    CProfiler profiler;
    void SetUp() override { setConsole(&console); }
    void TearDown() override { setConsole(nullptr); }

    // Opens the scopes of the path (outermost first), each started `us`
    // microseconds of processor time ago, and closes them again.
    void sample(const std::vector<const char*>& path, uint64_t us)
    {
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

    std::vector<std::string> texts() const { return console.texts(); }
};
} // namespace

TEST_F(ProfilerTest, NothingMeasured)
{
    profiler.dump();
    ASSERT_EQ(texts(), std::vector<std::string>{"No performance data was collected. See g_measureperformance."});
    EXPECT_EQ(console.printed[0].second, ConsoleColour::WARNING.color);
}

TEST_F(ProfilerTest, TreeOfSharesAgainstTheRootLargestFirst)
{
    constexpr uint64_t second = 1000000000; // large against the clock's own cost
    sample({"<tick>", "<map>"}, 3 * second);
    sample({"<tick>"}, 3 * second); // the same name again accumulates
    sample({"onTick"}, 4 * second);
    sample({"<idle>"}, 10000);      // 0.1 %: below the threshold
    sample({"<idle>", "<deep>"}, 1);

    profiler.dump();
    EXPECT_EQ(texts(), (std::vector<std::string>{"Dumping performance data", " 60.0% <tick>", "  30.0% <map>",
                                                 " 40.0% onTick"}));
    EXPECT_EQ(console.printed[0].second, ConsoleColour::CRAZY.color);
    EXPECT_EQ(console.printed[1].second, ConsoleColour::GENERIC.color);
    EXPECT_EQ(console.printed[3].second, ConsoleColour::WARNING.color);

    profiler.reset();
    console.printed.clear();
    profiler.dump();
    EXPECT_EQ(texts(), std::vector<std::string>{"No performance data was collected. See g_measureperformance."});
}

TEST_F(ProfilerTest, LeavingWithAnEmptyStackDoesNothing)
{
    profiler.leaveScope();
    EXPECT_TRUE(profiler.getRoot().children.empty());
}

TEST(ProfileScope, OpensOnlyWhileMeasuringAndClosesAfterSwitchingOff)
{
    CProfiler& global = getProfiler();
    global.reset();
    global.enabled = false;
    {
        CProfileScope scope("<off>");
        EXPECT_EQ(scope.startUs, 0u);
        global.enabled = true; // too late for this scope
    }
    EXPECT_TRUE(global.getRoot().children.empty());
    {
        CProfileScope scope("<on>");
        global.enabled = false; // the open scope still closes into the tree
    }
    EXPECT_EQ(global.getRoot().children.count("<on>"), 1u);
    EXPECT_EQ(global.getRoot().children.size(), 1u);
    global.reset();
}
