// Snapshots end to end: our client joins our server over loopback and is
// kept in step by snapshots (compression on and off) for 450 ticks, more
// than the 391 unacknowledged snapshots after which the server drops a
// peer: the client reads the server's snapshots and acknowledges them in
// its own, and neither side reads a bad one.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/OrvProcess.h"
#include "support/ServerWithClient.h"

using namespace orvtest;

namespace {

size_t countLines(const std::vector<std::string>& lines, const std::string& text)
{
    size_t n = 0;
    for (const std::string& line : lines)
        if (line.find(text) != std::string::npos)
            ++n;
    return n;
}

class SnapshotsFlow : public ::testing::TestWithParam<bool>
{
};

TEST_P(SnapshotsFlow, AJoinedClientReadsThreeHundredTicksOfSnapshotsWithoutABadOne)
{
    const bool compression = GetParam();
    ServerWithClient game(compression);
    OrvProcess& server = game.server;
    ASSERT_TRUE(server.waitForLine("Map loaded: ")) << server.output() << server.errorOutput();
    OrvProcess& client = game.startClient();
    ASSERT_TRUE(client.waitForLine("Client: joined the server's game")) << client.output() << server.output();
    // 450 ticks of the game at 30 a second.
    std::this_thread::sleep_for(std::chrono::seconds(15));
    const auto clientLines = client.outputLines();
    const auto serverLines = server.outputLines();
    for (const char* bad : {"Bad snapshot", "Bad delta", "has bad delta", "Disconnecting peer", "STATE NOT FOUND",
                            "Refused once message", "Too much once packets", "DISCONNECTED FROM SERVER"}) {
        EXPECT_EQ(countLines(clientLines, bad), 0u) << bad << "\n" << client.output();
        EXPECT_EQ(countLines(serverLines, bad), 0u) << bad << "\n" << server.output();
    }
    // Still in the game: it leaves with its reason.
    EXPECT_EQ(countLines(serverLines, "Server: Player disconnected"), 0u) << server.output();
    client.interrupt();
    ASSERT_TRUE(client.waitForExit().has_value());
    EXPECT_TRUE(server.waitForLine("reason: Left Game")) << server.output();
    server.interrupt();
    ASSERT_TRUE(server.waitForExit().has_value());
}

INSTANTIATE_TEST_SUITE_P(Compression, SnapshotsFlow, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "On" : "Off"; });

} // namespace
