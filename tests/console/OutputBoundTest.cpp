// What a joined server's code, messages and notices may write a second, as
// the console's print checks it: each source's bound, shared by the console
// and the chat, the notices' own, the cut of a long line and the line that
// tells what was held back.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "app/ScriptOrigin.h"
#include "console/Console.h"
#include "console/OutputBound.h"
#include "console/RateBoundedLine.h"
#include "support/CapturingConsole.h"

namespace {

uint64_t g_now = 0;
uint64_t testClock() { return g_now; }

class OutputBoundTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        previous = getConsole();
        setConsole(&console);
        g_now = 1000000;
        setOutputClock(testClock);
        receivedOutputBound() = OutputBound{};
        serverNoticeBound() = OutputBound{serverNoticeBound().heldFormat};
    }
    void TearDown() override
    {
        setOutputClock(nullptr);
        receivedOutputBound() = OutputBound{};
        serverNoticeBound() = OutputBound{serverNoticeBound().heldFormat};
        setConsole(previous);
    }
    size_t count(const orvtest::CapturingConsole& on, const std::string& text) const
    {
        return size_t(std::count_if(on.printed.begin(), on.printed.end(),
                                    [&](const auto& line) { return line.first == text; }));
    }

    CConsole* previous = nullptr;
    orvtest::CapturingConsole console;
    orvtest::CapturingConsole chat;
};

// Within one second: the process's own lines all go out; a received call's
// lines and the server's messages, on the console or the chat, share one
// bound of 200 lines; the server's notices and relayed chat have their own.
TEST_F(OutputBoundTest, EachSourceHasItsBoundAndTheConsoleAndChatShareIt)
{
    struct Case
    {
        const char* what;
        std::function<void(const std::function<void()>&)> as;
        size_t printed;
    };
    const Case cases[] = {
        {"own", [](const auto& print) { print(); }, 1000},
        {"received code",
         [](const auto& print) {
             ReceivedCodeScope received;
             print();
         },
         OutputBound::kLinesPerSecond},
        {"the server's message",
         [](const auto& print) {
             OutputSourceScope message(OutputSource::Received);
             print();
         },
         OutputBound::kLinesPerSecond},
        {"a notice",
         [](const auto& print) {
             OutputSourceScope notice(OutputSource::ServerNotice);
             print();
         },
         OutputBound::kLinesPerSecond},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        console.printed.clear();
        chat.printed.clear();
        c.as([&] {
            for (int i = 0; i < 500; ++i) {
                console.print("line", ConsoleColour::SCRIPT);
                chat.print("chat", ConsoleColour::INFO);
            }
        });
        EXPECT_EQ(console.printed.size() + chat.printed.size(), c.printed);
        EXPECT_GE(chat.printed.size(), c.printed / 2 - 1);
    }

    // With the code's bound spent, a notice and a refusal of the code still go out.
    SetUp();
    {
        ReceivedCodeScope received;
        for (int i = 0; i < 1000; ++i)
            console.print("flood", ConsoleColour::SCRIPT);
        console.printed.clear();
        console.print("one more", ConsoleColour::SCRIPT);
        EXPECT_TRUE(console.printed.empty());
        resetRefusalLines();
        EXPECT_TRUE(printRefusalLine("output bound test", ConsoleColour::WARNING, "refused: a test"));
        OutputSourceScope notice(OutputSource::ServerNotice);
        console.print("You have been kicked from this server.", ConsoleColour::GENERIC);
    }
    EXPECT_EQ(console.texts(), (std::vector<std::string>{"refused: a test", "You have been kicked from this server."}));
}

// The next second's first line comes after the one that tells how many were
// held back; a received line longer than 16 KiB goes out cut, with a marker,
// and counts by what went out; the process's own long line is whole.
TEST_F(OutputBoundTest, HeldLinesAreToldAndALongLineIsCut)
{
    {
        ReceivedCodeScope received;
        for (int i = 0; i < 250; ++i)
            console.print("flood", ConsoleColour::SCRIPT);
        g_now += 1000;
        console.printed.clear();
        console.print("next", ConsoleColour::SCRIPT);
    }
    EXPECT_EQ(console.texts(),
              (std::vector<std::string>{"50 lines of the server's scripts were not printed", "next"}));
    EXPECT_EQ(console.printed[0].second, ConsoleColour::WARNING.color);

    const std::string longText(64 << 10, 'x');
    g_now += 1000;
    console.printed.clear();
    {
        ReceivedCodeScope received;
        console.print(longText, ConsoleColour::SCRIPT);
    }
    ASSERT_EQ(console.printed.size(), 1u);
    EXPECT_EQ(console.printed[0].first, std::string(OutputBound::kLineBytes, 'x') + "...");
    EXPECT_EQ(receivedOutputBound().textBytes, OutputBound::kLineBytes + 3);
    console.print(longText, ConsoleColour::SCRIPT);
    EXPECT_EQ(console.printed.back().first, longText);

    // Standard output's writes are judged alike: a line end after a cut stays.
    std::string cut;
    ReceivedCodeScope received;
    EXPECT_EQ(judgeOutput(longText + "\n", cut), OutputVerdict::WriteCut);
    EXPECT_EQ(cut, std::string(OutputBound::kLineBytes, 'x') + "...\n");
    {
        OutputCountedScope counted;
        EXPECT_EQ(judgeOutput(longText, cut), OutputVerdict::Write);
    }
}

} // namespace
