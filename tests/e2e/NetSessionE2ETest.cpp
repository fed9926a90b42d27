// The game connection end to end: our client binary joins our server over
// loopback (compression on and off) and leaves with a reason the server
// prints (having loaded no map of its own first); a second server on a
// taken port says so and ends failed.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "support/FreePort.h"
#include "support/OrvProcess.h"
#include "support/ServerWithClient.h"
#include "support/ProtocolClient.h"

using namespace orvtest;

namespace {

size_t indexOfLine(const std::vector<std::string>& lines, const std::string& text)
{
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].find(text) != std::string::npos)
            return i;
    return std::string::npos;
}

class OurClientJoins : public ::testing::TestWithParam<bool>
{
};

TEST_P(OurClientJoins, ReceivesTheRulesAndMapAndTheServerPrintsItsLeavingWithTheReason)
{
    const bool compression = GetParam();
    ServerWithClient game(compression);
    const int port = game.port;
    OrvProcess& server = game.server;
    ASSERT_TRUE(server.waitForLine("Map loaded: ")) << server.output() << server.errorOutput();

    OrvProcess& client = game.startClient();
    ASSERT_TRUE(client.waitForLine("Client: joined the server's game")) << client.output() << client.errorOutput()
                                                                         << server.output();
    // It did not host: it connected, and read the server's map.
    const auto clientLines = client.outputLines();
    EXPECT_EQ(indexOfLine(clientLines, "Server created on"), std::string::npos);
    EXPECT_NE(indexOfLine(clientLines, "Connecting to 127.0.0.1:" + std::to_string(port)), std::string::npos);
    EXPECT_NE(indexOfLine(clientLines, "New map - tick:"), std::string::npos);
    EXPECT_EQ(indexOfLine(clientLines, "CLIENT: Error on receiving map"), std::string::npos);
    EXPECT_EQ(indexOfLine(clientLines, "client_RecdRules: error"), std::string::npos);
    // It read the security levels the server sent it.
    EXPECT_EQ(indexOfLine(clientLines, "client_RecdSeclev: error"), std::string::npos);
    // Base's autostart loads no map of its own on a joining client: no map
    // before the connection, and no blob a client cannot make.
    const size_t connecting = indexOfLine(clientLines, "Connecting to 127.0.0.1:");
    const size_t ownMap = indexOfLine(clientLines, "Map loaded: ");
    EXPECT_TRUE(ownMap == std::string::npos || ownMap > connecting) << client.output();
    EXPECT_EQ(indexOfLine(clientLines, "Cannot create blob"), std::string::npos) << client.output();
    EXPECT_EQ(indexOfLine(clientLines, " not restored: "), std::string::npos) << client.output();
    const auto serverLines = server.outputLines();
    const size_t resources = indexOfLine(serverLines, "server_SendGameResources");
    const size_t scripts = indexOfLine(serverLines, "server_SendGameResources_Scripts");
    ASSERT_NE(resources, std::string::npos) << server.output();
    ASSERT_NE(scripts, std::string::npos) << server.output();
    EXPECT_LT(resources, scripts);

    client.interrupt();
    const auto status = client.waitForExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->exitedWith(0)) << client.output();
    ASSERT_TRUE(server.waitForLine("Server: Player disconnected ( User: ")) << server.output();
    EXPECT_TRUE(server.waitForLine("reason: Left Game")) << server.output();
    EXPECT_TRUE(server.waitForLine("left the game")) << server.output();
    server.interrupt();
    const auto serverStatus = server.waitForExit();
    ASSERT_TRUE(serverStatus.has_value());
    EXPECT_TRUE(serverStatus->exitedWith(0)) << server.output();
}

INSTANTIATE_TEST_SUITE_P(Compression, OurClientJoins, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "On" : "Off"; });

TEST(NetSessionE2E, ASecondServerOnATakenPortSaysSoAndEndsFailedInOrder)
{
    TempDir firstDir, secondDir;
    prepareServerDir(firstDir.path());
    prepareServerDir(secondDir.path());
    const std::string port = std::to_string(freePort());
    OrvProcess first(firstDir.path(), {"port", port});
    ASSERT_TRUE(first.waitForLine("Server created on " + port)) << first.output() << first.errorOutput();

    OrvProcess second(secondDir.path(), {"port", port});
    const auto status = second.waitForExit();
    ASSERT_TRUE(status.has_value()) << second.output();
    EXPECT_TRUE(status->exitedWith(1)) << second.output();
    const auto lines = second.outputLines();
    const size_t error = indexOfLine(
        lines, "An error occurred while trying to create an ENet server host on port " + port + " (port taken?)");
    const size_t loopEnd = indexOfLine(lines, "Game loop ended after 0 ticks");
    const size_t end = indexOfLine(lines, "THE END");
    ASSERT_NE(error, std::string::npos) << second.output();
    ASSERT_NE(loopEnd, std::string::npos) << second.output();
    ASSERT_NE(end, std::string::npos) << second.output();
    EXPECT_LT(error, loopEnd);
    EXPECT_LT(loopEnd, end);
    EXPECT_EQ(indexOfLine(lines, "Server created on"), std::string::npos);
    // The game did not start: no rules, no map.
    EXPECT_EQ(indexOfLine(lines, "Map loaded"), std::string::npos) << second.output();

    // The first server is untouched and still takes players.
    ProtocolClient client;
    ASSERT_TRUE(client.connect(std::stoi(port)));
    EXPECT_TRUE(client.joinUntil(JoinStep::InGame, static_cast<uint32_t>(buildFromServerOutput(first.output()))))
        << first.output();
    first.interrupt();
    ASSERT_TRUE(first.waitForExit().has_value());
}

} // namespace
