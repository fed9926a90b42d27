// Password guessing per address: after two mistakes a doubling wait up to a
// cap; guesses during the wait are refused unread and counted; other
// addresses are never held up; a right password starts afresh. Addresses
// with mistakes on record share a few comparisons a second.
#include <gtest/gtest.h>

#include "security/LoginThrottle.h"

using namespace std::chrono_literals;

namespace {
LoginThrottle::Clock::time_point start() { return LoginThrottle::Clock::time_point{} + 1h; }
} // namespace

TEST(LoginThrottle, TheWaitDoublesFromTheSecondMistakeUpToItsCap)
{
    LoginThrottle throttle;
    auto now = start();
    // failures so far -> the wait before the next guess is looked at
    const struct { u32 failures; std::chrono::seconds wait; } table[] = {
        {1, 0s}, {2, 1s}, {3, 2s}, {4, 4s}, {5, 8s}, {6, 16s}, {7, 32s}, {8, 32s}, {9, 32s}, {10, 32s},
    };
    u32 failures = 0;
    for (const auto& row : table) {
        while (failures < row.failures) {
            ASSERT_TRUE(throttle.mayTry("10.0.0.1", now)) << failures;
            throttle.failed("10.0.0.1", now);
            ++failures;
        }
        if (row.wait > 0s) {
            EXPECT_FALSE(throttle.mayTry("10.0.0.1", now + row.wait - 1ms)) << row.failures;
        }
        EXPECT_TRUE(throttle.mayTry("10.0.0.1", now + row.wait)) << row.failures;
        now += row.wait;
    }
    EXPECT_EQ(throttle.failures("10.0.0.1"), 10u);
}

TEST(LoginThrottle, AThousandGuessesDuringTheWaitAreRefusedUnreadAndHoldNobodyElse)
{
    LoginThrottle throttle;
    const auto now = start();
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(throttle.mayTry("a", now));
        throttle.failed("a", now);
    }
    // The third guess is not compared.
    for (int i = 0; i < 1000; ++i)
        EXPECT_FALSE(throttle.mayTry("a", now + 10ms));
    EXPECT_EQ(throttle.refused(), 1000u);
    // Refusals do not lengthen the wait: one second after the second mistake it is over.
    EXPECT_TRUE(throttle.mayTry("a", now + 1s));
    EXPECT_EQ(throttle.failures("a"), 2u);
    EXPECT_TRUE(throttle.mayTry("b", now));
    throttle.succeeded("b");
    throttle.succeeded("a");
    EXPECT_EQ(throttle.failures("a"), 0u);
    EXPECT_TRUE(throttle.mayTry("a", now));
}

TEST(LoginThrottle, QuietAddressesAreForgottenAndTheTableIsBounded)
{
    LoginThrottle throttle;
    const auto now = start();
    for (int i = 0; i < 5; ++i)
        throttle.failed("a", now);
    EXPECT_FALSE(throttle.mayTry("a", now + 1s));
    EXPECT_TRUE(throttle.mayTry("a", now + LoginThrottle::kForgetAfter));
    EXPECT_EQ(throttle.failures("a"), 0u);

    for (size_t i = 0; i < LoginThrottle::kMaxAddresses + 50; ++i)
        throttle.failed("host" + std::to_string(i), now + std::chrono::milliseconds(i));
    EXPECT_EQ(throttle.addressCount(), LoginThrottle::kMaxAddresses);
    // The quietest went first; the latest is kept.
    EXPECT_EQ(throttle.failures("host0"), 0u);
    EXPECT_EQ(throttle.failures("host" + std::to_string(LoginThrottle::kMaxAddresses + 49)), 1u);
    throttle.forgetQuiet(now + LoginThrottle::kForgetAfter + 1h);
    EXPECT_EQ(throttle.addressCount(), 0u);
}

TEST(LoginThrottle, ManyAddressesWithMistakesShareAFewComparisonsASecondAndACleanAddressIsComparedAtOnce)
{
    LoginThrottle throttle;
    auto now = start();
    // 250 addresses guess wrong once each: each first guess is compared.
    for (int i = 0; i < 250; ++i) {
        const std::string address = "10.0.1." + std::to_string(i);
        ASSERT_TRUE(throttle.mayTry(address, now)) << i;
        throttle.failed(address, now);
    }
    // For a minute they guess again, every address every 10 ms: together
    // they are compared a few times a second, never more.
    u64 compared = 0;
    for (int step = 0; step < 6000; ++step) {
        now += 10ms;
        const std::string address = "10.0.1." + std::to_string(step % 250);
        if (throttle.mayTry(address, now)) {
            ++compared;
            throttle.failed(address, now);
        }
        // An address with no mistakes is compared whenever it comes.
        if (step % 500 == 250) {
            EXPECT_TRUE(throttle.mayTry("10.0.2.1", now)) << step;
            throttle.succeeded("10.0.2.1");
        }
    }
    EXPECT_GT(compared, 0u);
    EXPECT_LE(compared, u64(LoginThrottle::kSharedPerSecond) * 61);
}
