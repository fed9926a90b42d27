#pragma once
// A client started with "join" has no menu to return to: when its game ends
// (kicked, turned away, its server gone) it ends on its own, in order.
#include <gtest/gtest.h>

#include "support/OrvProcess.h"

namespace orvtest {

// Waits for the client to end by itself with the status given (1 for a game
// that ended failed) and its last line.
inline void expectClientEndsOnItsOwn(OrvProcess& client, int expectedStatus = 1)
{
    const auto status = client.waitForExit();
    ASSERT_TRUE(status.has_value()) << client.output();
    EXPECT_TRUE(status->exitedWith(expectedStatus)) << client.output() << client.errorOutput();
    EXPECT_NE(client.output().find("THE END"), std::string::npos) << client.output();
}

} // namespace orvtest
