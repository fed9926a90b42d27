#include <gtest/gtest.h>

#include <csignal>

#include "app/Interrupt.h"

TEST(Interrupt, HandlerRecordsTheRequestAndStaysInstalledForTheSecond)
{
    EXPECT_FALSE(takeInterruptRequest());
    installInterruptHandler();
    testing::internal::CaptureStdout();
    std::raise(SIGINT);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Ctrl+C detected\n");

    // The handler stays: the second Ctrl+C is its to end the process with a line.
    struct sigaction current {};
    sigaction(SIGINT, nullptr, &current);
    EXPECT_EQ(current.sa_handler, &onSigInt);

    EXPECT_TRUE(takeInterruptRequest());
    EXPECT_FALSE(takeInterruptRequest()); // cleared by taking it
}

TEST(Interrupt, SecondCtrlCEndsTheProcessWithALine)
{
    EXPECT_EXIT(
        {
            installInterruptHandler();
            std::raise(SIGINT);
            std::raise(SIGINT);
            std::_Exit(0);
        },
        testing::KilledBySignal(SIGINT), "");
}
