// The joined client's heap line: the first measure (the map has just
// arrived) is its base; the line is that base, the most the world has grown
// by since (what the heap grew by outside received code), twice the
// scripts' budget and a margin, or the operator's own line.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/ScriptOrigin.h"
#include "script/HeapBackstop.h"

namespace heap_backstop_test {

constexpr std::size_t MiB = std::size_t(1) << 20;

struct Measure
{
    std::size_t heap;
    // What received code grew the heap by, in sum.
    long long received;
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
const long long kTaken = static_cast<long long>(kAllowed);

const BackstopCase kCases[] = {
    {"under the line", kBudget, 0, {{300 * MiB, 0, false}, {300 * MiB + kAllowed, kTaken, false}}},
    {"past the line", kBudget, 0, {{300 * MiB, 0, false}, {300 * MiB + kAllowed + 1, kTaken + 1, true}}},
    // The received scripts' growth before the base is not theirs to answer for.
    {"taken before the base", kBudget, 0,
     {{300 * MiB, 5 * kTaken, false}, {300 * MiB + kAllowed, 6 * kTaken, false},
      {300 * MiB + kAllowed + 1, 6 * kTaken + 1, true}}},
    // The world grew outside received code (the snapshot stream's blobs):
    // the line rises by as much, and received code still has its share only.
    {"the world grew", kBudget, 0,
     {{300 * MiB, 0, false}, {500 * MiB, 0, false}, {500 * MiB + kAllowed, kTaken, false},
      {500 * MiB + kAllowed + 1, kTaken + 1, true}}},
    // A world that shrank leaves the line at the most it grew by.
    {"the world grew and shrank", kBudget, 0,
     {{300 * MiB, 0, false}, {500 * MiB, 0, false}, {300 * MiB, 0, false}, {300 * MiB + kAllowed, kTaken, false},
      {500 * MiB + kAllowed, kTaken, false}, {500 * MiB + kAllowed + 1, kTaken + 1, true}}},
    // What received code made and the world let go of (particles that end,
    // blobs that die) is made again and again: the line follows.
    {"received code's churn", kBudget, 0,
     {{300 * MiB, 0, false}, {300 * MiB + kAllowed, kTaken, false}, {300 * MiB, kTaken, false},
      {300 * MiB + kAllowed, 2 * kTaken, false}, {300 * MiB, 2 * kTaken, false},
      {300 * MiB + kAllowed, 3 * kTaken, false}, {300 * MiB + kAllowed + 1, 3 * kTaken + 1, true}}},
    {"the operator's line", kBudget, 400 * MiB, {{300 * MiB, 0, false}, {400 * MiB, 0, false}, {401 * MiB, 0, true}}},
    // No measure (0) neither takes the base nor passes.
    {"nothing measured", 0, 0, {{0, 0, false}, {1, 0, false}, {kMargin + 2, static_cast<long long>(kMargin) + 1, true}}},
};

TEST(HeapBackstop, TheLineIsTheBasePlusTheWorldsGrowthTheBudgetAndAMargin)
{
    for (const BackstopCase& c : kCases) {
        SCOPED_TRACE(c.name);
        HeapBackstop backstop;
        EXPECT_FALSE(backstop.armed());
        for (std::size_t i = 0; i < c.measures.size(); ++i) {
            const Measure& m = c.measures[i];
            std::string why;
            EXPECT_EQ(backstop.passed(m.heap, m.received, c.budget, c.fixedLine, why), m.passed) << i;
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
    // 64 MiB held: the measure follows, and goes back down when it goes.
    auto held = std::make_unique<std::vector<char>>(64 * MiB, 1);
    EXPECT_GE(measuredHeapBytes(), before + 64 * MiB);
    EXPECT_EQ((*held)[12345], 1);
    held.reset();
    EXPECT_LT(measuredHeapBytes(), before + 16 * MiB);
}

// What received code allocates counts against it, whichever native does it;
// what the process's own code allocates meanwhile (a call of its own nested
// in a received one, or the world between calls) does not, nor does what
// another part frees later.
TEST(HeapBackstop, WhatReceivedCodeAllocatesCountsAgainstIt)
{
    const long long before = receivedCodeHeapGrowth();
    std::unique_ptr<std::vector<char>> taken;
    std::unique_ptr<std::vector<char>> own;
    std::unique_ptr<std::vector<char>> world = std::make_unique<std::vector<char>>(32 * MiB, 1);
    {
        ReceivedCodeScope received;
        taken = std::make_unique<std::vector<char>>(64 * MiB, 1);
        {
            ReceivedCodeScope ownCall(false);
            own = std::make_unique<std::vector<char>>(16 * MiB, 1);
        }
        // Inside the call, its growth so far.
        EXPECT_GE(receivedCodeHeapGrowth() - before, static_cast<long long>(64 * MiB));
    }
    const long long grown = receivedCodeHeapGrowth() - before;
    EXPECT_GE(grown, static_cast<long long>(64 * MiB));
    EXPECT_LT(grown, static_cast<long long>(72 * MiB));
    // Freed by the world: still the growth received code made.
    taken.reset();
    own.reset();
    world.reset();
    EXPECT_EQ(receivedCodeHeapGrowth() - before, grown);
}

} // namespace heap_backstop_test
