#pragma once
// Checks that a refusal a script or a peer can repeat every tick is said at
// once with its exact text and then held back: the same bad call made many
// times prints at most a couple of lines of it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "console/RateBoundedLine.h"

namespace orvtest {

struct RepeatedRefusal
{
    const char* what;
    // The line said the first time, whole.
    std::string firstLine;
    std::function<void()> call;
};

// printedSoFar answers every line the test's console has printed.
inline void expectRateBounded(const std::function<std::vector<std::string>()>& printedSoFar,
                              const RepeatedRefusal& refusal, int times = 10000)
{
    resetRefusalLines();
    const size_t before = printedSoFar().size();
    for (int i = 0; i < times; ++i)
        refusal.call();
    const std::vector<std::string> all = printedSoFar();
    size_t said = 0;
    std::string first, shown;
    for (size_t i = before; i < all.size(); ++i) {
        if (shown.size() < 600)
            shown += all[i] + "\n";
        if (all[i].rfind(refusal.firstLine, 0) != 0)
            continue;
        if (said++ == 0)
            first = all[i];
    }
    EXPECT_EQ(first, refusal.firstLine) << refusal.what << ": the first is said at once";
    // One more may go out when the repeats outlast the interval.
    EXPECT_LE(said, 2u) << refusal.what << "\n" << shown;
    // What goes with the line (a call stack) is held back with it.
    EXPECT_LE(all.size() - before, 2u * 40u) << refusal.what << "\n" << shown;
}

} // namespace orvtest
