#pragma once
// The words a player is told when an account request fails: a caption and a
// message for the status sub-code of a web answer (or the local codes -1, a
// request not sent or a failed transfer, and -2, no platform ticket), with
// the caller's technical detail added.
#include <string>

struct AuthStatusText
{
    std::string caption;
    std::string message;
};

// shortLink is the installation's short web link (a setting).
AuthStatusText authStatusText(int status, const std::string& detail, const std::string& banReason,
                              const std::string& banExpiration, const std::string& shortLink);

// Whether a report is shown at all: only where a video driver runs (never on
// a dedicated server, which prints, keeps and shows nothing).
inline bool authStatusIsShown(int videoDriver, const AuthStatusText& text)
{
    return videoDriver > 0 && !text.message.empty();
}
