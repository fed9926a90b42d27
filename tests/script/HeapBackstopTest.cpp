// The joined client's heap line: the first measure (the map has just
// arrived) is its base; the line is that base, twice the scripts' budget,
// the world's growth since and a margin, or the operator's own line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/HeapBackstop.h"

namespace heap_backstop_test {

constexpr std::size_t MiB = std::size_t(1) << 20;

struct Measure
{
    std::size_t heap;
    std::size_t world;
    bool passed;
};

struct BackstopCase
{
    const char* name;
    std::size_t budget;
    std::size_t fixedLine;
    std::vector<Measure> measures; // the first takes the base
};

const std::size_t kMargin = HeapBackstop::kMarginBytes;
// What a budget of 256 MiB allows above the base: the allocator's room
// around the blocks on top of what the scripts asked for.
const std::size_t kBudget = 256 * MiB;
const std::size_t kAllowed = HeapBackstop::kBudgetShare * kBudget + kMargin;

const BackstopCase kCases[] = {
    {"under the line", kBudget, 0, {{300 * MiB, 0, false}, {300 * MiB + kAllowed, 0, false}}},
    {"past the line", kBudget, 0, {{300 * MiB, 0, false}, {300 * MiB + kAllowed + 1, 0, true}}},
    // A world that grew (a new map, more blobs) raises the line by as much.
    {"the world grew", kBudget, 0,
     {{300 * MiB, 10 * MiB, false}, {500 * MiB + kAllowed, 10 * MiB + 200 * MiB, false},
      {500 * MiB + kAllowed + 1, 10 * MiB + 200 * MiB, true}}},
    // One that shrank does not lower it below the base's, nor below the
    // largest it had (what the client held for it may stay held).
    {"the world shrank", kBudget, 0, {{300 * MiB, 100 * MiB, false}, {300 * MiB + kAllowed, 0, false}}},
    {"the world grew and shrank", kBudget, 0,
     {{300 * MiB, 0, false}, {300 * MiB, 200 * MiB, false}, {500 * MiB + kAllowed, 0, false},
      {500 * MiB + kAllowed + 1, 0, true}}},
    {"the operator's line", kBudget, 400 * MiB, {{300 * MiB, 0, false}, {400 * MiB, 0, false}, {401 * MiB, 0, true}}},
    // No measure (0) neither takes the base nor passes.
    {"nothing measured", 0, 0, {{0, 0, false}, {1, 0, false}, {kMargin + 2, 0, true}}},
};

TEST(HeapBackstop, TheLineIsTheBasePlusTheBudgetTheWorldsGrowthAndAMargin)
{
    for (const BackstopCase& c : kCases) {
        SCOPED_TRACE(c.name);
        HeapBackstop backstop;
        EXPECT_FALSE(backstop.armed());
        for (std::size_t i = 0; i < c.measures.size(); ++i) {
            const Measure& m = c.measures[i];
            std::string why;
            EXPECT_EQ(backstop.passed(m.heap, m.world, c.budget, c.fixedLine, why), m.passed) << i;
            EXPECT_EQ(why.empty(), !m.passed) << i;
            if (m.passed) {
                EXPECT_EQ(why.rfind("Out of script memory: the client holds ", 0), 0u) << why;
            }
        }
        backstop.reset();
        EXPECT_FALSE(backstop.armed());
    }
}

TEST(HeapBackstop, TheProcessMeasuresWhatItHolds)
{
    const std::size_t before = measuredHeapBytes();
    EXPECT_GT(before, 0u);
    // 64 MiB made present: the measure follows.
    std::vector<char> held(64 * MiB, 1);
    EXPECT_GE(measuredHeapBytes(), before + 48 * MiB);
    EXPECT_EQ(held[12345], 1);
    // What is still held stays counted after the allocator's trim.
    EXPECT_GE(measuredHeapBytesAfterTrim(), before + 48 * MiB);
}

} // namespace heap_backstop_test
