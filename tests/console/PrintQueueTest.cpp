/*
 * Checks the queue that holds console texts until a flush prints them: their order, their colour,
 * several producers, and dropping without printing. The fixture makes its capturing console the
 * application's, so whatever a flush prints ends up in the list of text and colour pairs that the
 * tests read. The queue is shared by the whole process, so the fixture empties it before and after
 * each test.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "console/Console.h"
#include "support/CapturingConsole.h"
#include "console/PrintQueue.h"

namespace {
using orvtest::CapturingConsole;

struct PrintQueueTest : ::testing::Test
{
    CapturingConsole console;
    void SetUp() override
    {
        discardQueuedConsolePrints();
        setConsole(&console);
    }
    void TearDown() override
    {
        setConsole(nullptr);
        discardQueuedConsolePrints();
    }
};
} // namespace

TEST_F(PrintQueueTest, EmptyQueuePrintsNothing)
{
    flushQueuedConsolePrints();
    EXPECT_TRUE(console.printed.empty());
}

TEST_F(PrintQueueTest, FlushPrintsInOrderInTheCurrentDefaultColourAndEmpties)
{
    queueConsolePrint("first");
    queueConsolePrint("");
    // Set after both texts were queued: a flush prints in the colour that is the default then, not
    // the one at queueing.
    console.defaultColour = SColor(0xff112233);
    flushQueuedConsolePrints();
    ASSERT_EQ(console.printed.size(), 2u);
    EXPECT_EQ(console.printed[0].first, "first");
    EXPECT_EQ(console.printed[1].first, "");
    EXPECT_EQ(console.printed[0].second, 0xff112233u);

    console.defaultColour = SColor(0xff445566);
    queueConsolePrint("later");
    flushQueuedConsolePrints();
    ASSERT_EQ(console.printed.size(), 3u);
    EXPECT_EQ(console.printed[2].second, 0xff445566u);

    flushQueuedConsolePrints();
    EXPECT_EQ(console.printed.size(), 3u);
}

TEST_F(PrintQueueTest, TextsFromSeveralThreadsKeepEachThreadsOrder)
{
    constexpr int perThread = 200;
    auto producer = [](char tag) {
        for (int i = 0; i < perThread; ++i)
            queueConsolePrint((std::string(1, tag) + std::to_string(i)).c_str());
    };
    std::thread a(producer, 'a'), b(producer, 'b');
    a.join();
    b.join();
    flushQueuedConsolePrints();
    ASSERT_EQ(console.printed.size(), 2u * perThread);
    // The threads may interleave freely, so each tag has its own counter: a0 b0 a1 passes, a1
    // before a0 fails.
    int nextA = 0, nextB = 0;
    for (const auto& [text, colour] : console.printed) {
        int& next = text[0] == 'a' ? nextA : nextB;
        EXPECT_EQ(text.substr(1), std::to_string(next));
        ++next;
    }
}

TEST_F(PrintQueueTest, DiscardDropsWithoutPrinting)
{
    queueConsolePrint("never shown");
    discardQueuedConsolePrints();
    flushQueuedConsolePrints();
    EXPECT_TRUE(console.printed.empty());
}
