// Deadlines from the environment: a whole number in range, or the fallback.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/EnvironmentSeconds.h"

namespace {
constexpr const char* kName = "ORV_TEST_ENVIRONMENT_SECONDS";

TEST(EnvironmentSeconds, AWholeNumberInRangeIsTakenAndAnythingElseGivesTheFallback)
{
    struct Case
    {
        const char* text; // null: unset
        int expected;
    };
    // The accepted range is 1 to 3600 inclusive: 3600 is kept, while 3601 and 0 give 30. Leading
    // blanks pass but trailing characters do not, and the twenty-digit number is too large for a
    // 64-bit integer.
    const Case cases[] = {
        {nullptr, 30}, {"5", 5},   {"1", 1},     {"3600", 3600}, {"3601", 30}, {"0", 30},
        {"-4", 30},    {"", 30},   {"7s", 30},   {" 7", 7},      {"abc", 30},  {"99999999999999999999", 30},
    };
    for (const Case& c : cases) {
        // A null row must remove the variable, since the previous row's value would otherwise
        // still be set.
        if (c.text)
            ::setenv(kName, c.text, 1);
        else
            ::unsetenv(kName);
        EXPECT_EQ(secondsFromEnvironment(kName, 30, 3600), c.expected) << (c.text ? c.text : "(unset)");
    }
    ::unsetenv(kName);
}
} // namespace
