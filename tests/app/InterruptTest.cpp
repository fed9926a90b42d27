#include <gtest/gtest.h>

#include <csignal>

#include "app/Interrupt.h"

TEST(Interrupt, HandlerRecordsTheRequestAndRestoresTheDefaultAction)
{
    EXPECT_FALSE(takeInterruptRequest());
    installInterruptHandler();
    testing::internal::CaptureStdout();
    std::raise(SIGINT);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Ctrl+C detected\n");

    struct sigaction current {};
    sigaction(SIGINT, nullptr, &current);
    EXPECT_EQ(current.sa_handler, SIG_DFL);

    EXPECT_TRUE(takeInterruptRequest());
    EXPECT_FALSE(takeInterruptRequest()); // cleared by taking it
}
