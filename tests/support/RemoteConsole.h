#pragma once
// A server an operator drives over its remote console:
//
//   writeFile(dir.file("autoconfig.cfg"), remoteConsoleSettings(kSecret));
//   ...the server starts and loads its map...
//   TcpLineClient rcon(port);
//   ASSERT_TRUE(authenticateRemoteConsole(rcon, server, kSecret));
#include <gtest/gtest.h>

#include <string>

#include "support/OrvProcess.h"
#include "support/TcpLineClient.h"

namespace orvtest {

// The server's settings: the remote console on with the secret as its
// password, no pause, the map cycle in its order.
inline std::string remoteConsoleSettings(const std::string& secret)
{
    return "sv_tcpr = 1\nsv_rconpassword = " + secret + "\nsv_canpause = 0\nsv_mapcycle_shuffle = 0\n";
}

// Gives the secret over the connected console and waits until the server
// says the console is authenticated.
inline ::testing::AssertionResult authenticateRemoteConsole(const TcpLineClient& rcon, OrvProcess& server,
                                                            const std::string& secret)
{
    if (!rcon.connected)
        return ::testing::AssertionFailure() << "the remote console did not connect";
    rcon.send(secret + "\n");
    if (!server.waitForLine("TCPR: client " + rcon.name() + " is now authenticated."))
        return ::testing::AssertionFailure() << server.output();
    return ::testing::AssertionSuccess();
}

} // namespace orvtest
