#pragma once
// Checks that a refusal a script or a peer can repeat every tick is said at
// once with its exact text and then held back: the same bad call made many
// times prints at most a couple of lines of it.
#include <gtest/gtest.h>

#include <chrono>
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

// The texts of a capturing console's lines, asked again at each call: what
// the checks below take as printedSoFar.
template <typename Lines>
std::function<std::vector<std::string>()> lineTexts(const Lines& lines)
{
    return [&lines] {
        std::vector<std::string> texts;
        for (const auto& line : lines)
            texts.push_back(line.text);
        return texts;
    };
}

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

// The same for lines said a few times a second: the first at once, whole, and
// at most `perSecond` lines in all (what goes with them included) for each
// second the calls took, counting the one they began in and the one after.
inline void expectFewASecond(const std::function<std::vector<std::string>()>& printedSoFar,
                             const RepeatedRefusal& refusal, int times = 10000,
                             size_t perSecond = 2 * LinesASecond::kLinesPerSecond)
{
    resetRefusalLines();
    const size_t before = printedSoFar().size();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < times; ++i)
        refusal.call();
    const size_t seconds =
        size_t(std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count()) + 2;
    const std::vector<std::string> all = printedSoFar();
    std::string shown;
    for (size_t i = before; i < all.size() && shown.size() < 600; ++i)
        shown += all[i] + "\n";
    ASSERT_GT(all.size(), before) << refusal.what << ": nothing was said";
    EXPECT_EQ(all[before], refusal.firstLine) << refusal.what << ": the first is said at once";
    EXPECT_LE(all.size() - before, seconds * perSecond) << refusal.what << "\n" << shown;
}

} // namespace orvtest
