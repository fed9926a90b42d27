// A client started with the storefront word but without the platform (as
// every machine here is) answers that the user is not logged on, skips the
// platform's account check and joins its server all the same.
#include <gtest/gtest.h>

#include "support/OrvProcess.h"
#include "support/ServerWithClient.h"

using namespace orvtest;

TEST(AccountE2E, AClientWithTheSteamWordButNoPlatformJoinsWithoutThePlatformLogin)
{
    ServerWithClient game(false);
    ASSERT_TRUE(game.server.waitForLine("Map loaded: ")) << game.server.output() << game.server.errorOutput();
    OrvProcess& client = game.startClient({"steam"});
    ASSERT_TRUE(client.waitForLine(
        "You are not logged into Steam. Close the game and login if you want to use Steam."))
        << client.output() << client.errorOutput();
    ASSERT_TRUE(client.waitForLine("Client: joined the server's game")) << client.output() << client.errorOutput();
    const std::string output = client.output();
    EXPECT_EQ(output.find("Steam: grabbing auth ticket..."), std::string::npos);
    EXPECT_EQ(output.find("Autojoin: Can't login through Steam"), std::string::npos);
    client.interrupt();
    const auto status = client.waitForExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->exitedWith(0));
}
