// The end-to-end harness itself: waiting for lines of a child's output
// counts the lines as they come, a line still being written among them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "support/OrvProcess.h"

using namespace orvtest;

namespace {

TEST(OrvProcessHarness, WaitingForLinesCountsEachLineOnceAsItComes)
{
    TempDir dir;
    OrvProcess child(dir.path(), [] {
        std::printf("one mark\n");
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // Two lines in one write, the second cut in the middle of its text.
        std::printf("two mark\nthree ma");
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::printf("rk\nno\n\nfour mark mark\nlast mark");
        std::fflush(stdout);
        return 0;
    });
    ASSERT_TRUE(child.waitForLine("one mark"));
    EXPECT_TRUE(child.waitForLines("mark", 3));
    EXPECT_TRUE(child.waitForLines("mark", 4));
    // The line without its line end counts too, as splitLines gives it.
    EXPECT_TRUE(child.waitForLines("mark", 5));
    EXPECT_TRUE(child.waitForLine("last mark"));
    const auto status = child.waitForExit();
    ASSERT_TRUE(status && status->exitedWith(0));
    // A line holding the text twice is one line; nothing else holds it.
    EXPECT_FALSE(child.waitForLines("mark", 6, std::chrono::milliseconds(50)));
    EXPECT_TRUE(child.waitForLines("three mark", 1, std::chrono::milliseconds(50)));
    EXPECT_FALSE(child.waitForLines("three mark", 2, std::chrono::milliseconds(50)));
    EXPECT_FALSE(child.waitForLine("mark\nno", std::chrono::milliseconds(50)));
    // The empty text is in every line, the empty one among them.
    EXPECT_TRUE(child.waitForLines("", 7, std::chrono::milliseconds(50)));
    EXPECT_FALSE(child.waitForLines("", 8, std::chrono::milliseconds(50)));
    EXPECT_EQ(child.outputLines().size(), 7u);
}

} // namespace
