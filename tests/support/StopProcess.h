#pragma once
// Ends a process under test as an operator does (Ctrl+C) and expects it to
// go cleanly, with status 0.
#include <gtest/gtest.h>

#include "support/OrvProcess.h"

namespace orvtest {

inline void interruptAndExpectCleanExit(OrvProcess& process)
{
    process.interrupt();
    const auto status = process.waitForExit();
    ASSERT_TRUE(status.has_value()) << process.output() << process.errorOutput();
    EXPECT_TRUE(status->exitedWith(0)) << process.output() << process.errorOutput();
}

} // namespace orvtest
