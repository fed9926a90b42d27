/*
 * Turns the status code of a failed account request into the caption and message shown to the
 * player. A general connection failure text is filled in first, and the switch then replaces the
 * parts a known code can describe better. Control normally falls through to the end, where the
 * technical detail is appended; the maintenance code alone returns earlier.
 */
#include "web/AuthStatusText.h"

AuthStatusText authStatusText(int status, const std::string& detail, const std::string& banReason,
                              const std::string& banExpiration, const std::string& shortLink)
{
    // This is also the answer for a code the switch does not list: 10500, for example, keeps both
    // strings. Cases that set only the message keep this caption.
    AuthStatusText text{"Cannot connect to API",
                        "Cannot authenticate at this time. The devs are working on fixing this problem"};
    switch (status) {
    case -2:
        text.message = "Steam session ticket has not yet been generated (status: "
                       "APICLIENT_REQUESTSTATUS_STEAM_TICKET_EMPTY).";
        break;
    case -1:
        text.message = "Could not connect to authentication server. Check your internet connection and try again.";
        break;
    case 1:
        text.message = "Cannot authenticate at this time (status: APICLIENT_REQUESTSTATUS_OTHER_ERROR).";
        break;
    case 10200:
        text.message = "Cannot authenticate at this time (status: APICLIENT_REQUESTSTATUS_HTTPOK_OTHER_ERROR).";
        break;
    case 10401:
        text.message = "Check if your username and password is correct and try again.";
        break;
    case 10403:
        text.message = "Cannot authenticate (status: APICLIENT_REQUESTSTATUS_FORBIDDEN).";
        break;
    case 10404:
        text.message = "Your account doesn't exist.";
        break;
    case 10503:
        text.caption = "Authentication Server Down For Maintenance";
        text.message = "Server joins are unavailable at this time because authentication tokens cannot be "
                       "obtained.\n" +
                       detail;
        // Returns before the common ending because the detail is already part of this message and
        // would otherwise appear twice.
        return text;
    case 11001:
        text.message = "Steam ID not linked to any game account.";
        break;
    case 40301:
        text.caption = "You have not activated your account yet";
        text.message = "Please check your e-mail (with spam folder) for the activation e-mail.\nAsk for help on the "
                       "forum if the problems persists.";
        break;
    case 40302:
        text.caption = "You are banned";
        text.message = "Banned until: " + banExpiration + "\nReason: " + banReason + "\n\nBan appeals can be sent " +
                       "\nhere: " + shortLink;
        break;
    default:
        break;
    }
    // An empty detail adds nothing, so the player never sees an empty pair of brackets.
    if (!detail.empty())
        text.message += "\n\n(Additional info - " + detail + ")";
    return text;
}
