// The end-to-end harness itself: waiting for lines of a child's output
// counts the lines as they come, a line still being written among them; a
// port one test process chose is chosen by no other.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "support/FreePort.h"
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

TEST(FreePortHarness, AClaimedPortIsRefusedToEveryOtherClaimantUntilItsClaimGoes)
{
    TempDir dir;
    const std::string file = dir.file("claims");
    {
        PortClaims first(file), second(file);
        EXPECT_TRUE(first.claim(20000));
        EXPECT_FALSE(first.claim(20000));
        EXPECT_FALSE(second.claim(20000));
        EXPECT_TRUE(second.claim(20001));
        EXPECT_FALSE(first.claim(20001));
        first.release(20000);
        EXPECT_TRUE(second.claim(20000));
        EXPECT_TRUE(first.claim(20002));
    }
    // Claims go with their claimant.
    PortClaims later(file);
    EXPECT_TRUE(later.claim(20000));
    EXPECT_TRUE(later.claim(20002));
    // Another process sees them, and may take the others.
    OrvProcess child(dir.path(), [file] {
        PortClaims own(file);
        return (own.claim(20000) ? 1 : 0) + (own.claim(20002) ? 2 : 0) + (own.claim(20003) ? 0 : 4);
    });
    const auto status = child.waitForExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->exitedWith(0)) << status->code;
}

// Two test processes side by side (ctest -j, or other checkouts on the same
// machine) never get the same port: the one a test chose stays its own
// while the test runs, though nothing is bound to it yet.
TEST(FreePortHarness, AChosenPortIsRefusedToOtherProcessesWhileTheTestRuns)
{
    const int port = freePort();
    const int another = freePort();
    EXPECT_NE(port, another);
    TempDir dir;
    const std::string file = detail::portClaimsPath();
    OrvProcess child(dir.path(), [file, port, another] {
        PortClaims own(file);
        return (own.claim(port) ? 1 : 0) + (own.claim(another) ? 2 : 0);
    });
    const auto status = child.waitForExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->exitedWith(0)) << "claimed again by another process (1: the first port, 2: the second): "
                                       << status->code;
}

} // namespace
