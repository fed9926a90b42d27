/*
 * Pins the exact wording shown for an authentication status. Codes go through authStatusText in a
 * table and are compared by caption and message; a ban has its own test because its message is
 * built from the reason, end and link arguments too. authStatusIsShown is then asked whether a
 * text made this way would appear. The tests share only the two default strings.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "web/AuthStatusText.h"

namespace {

const std::string kDefaultCaption = "Cannot connect to API";
const std::string kDefaultMessage = "Cannot authenticate at this time. The devs are working on fixing this problem";

TEST(AuthStatusText, EachStatusGetsItsWordsAndTheDetailIsAdded)
{
    struct Case
    {
        int status;
        std::string detail, caption, message;
    };
    // A detail normally follows after a blank line in brackets, so 10404 with "x" ends in
    // "(Additional info - x)", and an empty detail adds nothing. 10503 differs: its detail is put
    // bare on the next line. 12345 has no words of its own and gets the defaults.
    const std::vector<Case> cases = {
        {0, "d", kDefaultCaption, kDefaultMessage + "\n\n(Additional info - d)"},
        {12345, "", kDefaultCaption, kDefaultMessage},
        {-1, "", kDefaultCaption,
         "Could not connect to authentication server. Check your internet connection and try again."},
        {10404, "x", kDefaultCaption, "Your account doesn't exist.\n\n(Additional info - x)"},
        {11001, "", kDefaultCaption, "Steam ID not linked to any game account."},
        {10503, "back at noon", "Authentication Server Down For Maintenance",
         "Server joins are unavailable at this time because authentication tokens cannot be obtained.\nback at noon"},
        {40301, "", "You have not activated your account yet",
         "Please check your e-mail (with spam folder) for the activation e-mail.\nAsk for help on the forum if the "
         "problems persists."},
    };
    for (const Case& c : cases) {
        // Every row passes a link, yet no expected message holds it: outside a ban it must not
        // leak into the text.
        const AuthStatusText text = authStatusText(c.status, c.detail, "", "", "https://example.org/s");
        EXPECT_EQ(text.caption, c.caption) << c.status;
        EXPECT_EQ(text.message, c.message) << c.status;
    }
}

TEST(AuthStatusText, ABanNamesItsEndReasonAndLinkEvenWhenEmpty)
{
    // With empty reason and end the labels still stand, so the layout does not depend on what the
    // server filled in.
    EXPECT_EQ(authStatusText(40302, "", "", "", "L").message,
              "Banned until: \nReason: \n\nBan appeals can be sent \nhere: L");
    const AuthStatusText text = authStatusText(40302, "", "griefing", "2030-01-01", "https://example.org/s");
    EXPECT_EQ(text.caption, "You are banned");
    EXPECT_EQ(text.message,
              "Banned until: 2030-01-01\nReason: griefing\n\nBan appeals can be sent \nhere: https://example.org/s");
}

TEST(AuthStatusText, NothingIsShownWithoutAVideoDriver)
{
    const AuthStatusText text = authStatusText(1, "", "", "", "");
    EXPECT_FALSE(authStatusIsShown(0, text));
    EXPECT_TRUE(authStatusIsShown(1, text));
    // With a driver present the message decides: a caption alone shows nothing.
    EXPECT_FALSE(authStatusIsShown(1, AuthStatusText{"c", ""}));
}

} // namespace
