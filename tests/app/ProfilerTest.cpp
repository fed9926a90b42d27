#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "app/Profiler.h"

namespace {
using Line = CProfiler::ReportLine;

struct ProfilerTest : ::testing::Test
{
    CProfiler profiler;
    // The lines of the last report, with what each says.
    std::vector<std::pair<Line, std::string>> lines;

    void report()
    {
        lines.clear();
        profiler.report([this](Line kind, const std::string& text) { lines.emplace_back(kind, text); });
    }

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

    std::vector<std::string> texts() const
    {
        std::vector<std::string> out;
        for (const auto& line : lines)
            out.push_back(line.second);
        return out;
    }
};
} // namespace

TEST_F(ProfilerTest, NothingMeasured)
{
    report();
    ASSERT_EQ(texts(), std::vector<std::string>{"No performance data was collected. See g_measureperformance."});
    EXPECT_EQ(lines[0].first, Line::NothingCollected);
}

TEST_F(ProfilerTest, TreeOfSharesAgainstTheRootLargestFirst)
{
    constexpr uint64_t second = 1000000000; // large against the clock's own cost
    sample({"<tick>", "<map>"}, 3 * second);
    sample({"<tick>"}, 3 * second); // the same name again accumulates
    sample({"onTick"}, 4 * second);
    sample({"<idle>"}, 10000);      // 0.1 %: below the threshold
    sample({"<idle>", "<deep>"}, 1);

    report();
    EXPECT_EQ(texts(), (std::vector<std::string>{"Dumping performance data", " 60.0% <tick>", "  30.0% <map>",
                                                 " 40.0% onTick"}));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].first, Line::Header);
    EXPECT_EQ(lines[1].first, Line::EngineScope);
    EXPECT_EQ(lines[2].first, Line::EngineScope);
    EXPECT_EQ(lines[3].first, Line::ScriptScope);

    profiler.reset();
    report();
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
