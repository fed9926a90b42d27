#pragma once

// Ends a running Orv as an operator does (Ctrl+C) and expects it to stop in
// order, with status 0.

#include <gtest/gtest.h>

#include "support/OrvProcess.h"

namespace orvtest {

inline void stopInOrder(OrvProcess& orv)
{
    orv.interrupt();
    const auto status = orv.waitForExit();
    ASSERT_TRUE(status.has_value()) << orv.output();
    EXPECT_TRUE(status->exitedWith(0)) << orv.output() << orv.errorOutput();
}

} // namespace orvtest
