#pragma once
// What the session and the join show the player besides their console lines:
// short notices as popup messages, and the failed connection's question.
// The start-up root installs them for a client with a drawing driver;
// unset, or on a dedicated server, only the console lines remain.
#include <cstddef>
#include <functional>
#include <string>

struct NetNotices
{
    // Shows the (untranslated) notice as a popup message; "{IP}" in the
    // translation is replaced by ip.
    std::function<void(const std::string& text, const std::string& ip)> popup;
    // The connection attempt ran out: the rules' "void onConnectFail()"
    // hooks, or the "Connection failed" message box when no script has one;
    // the front end's pending join address is forgotten.
    std::function<void()> connectFailed;
    // The server's mods need downloads: asks the player first (box 16000)
    // and answers true when it asked (the join's answer then waits for the
    // player); false: the downloads start at once.
    std::function<bool(size_t downloads)> askToDownload;
    // A client with no menu to return to (the join word without a window)
    // ends with its game: the process stops, failed unless the game simply
    // came to its end (a recording played to its end record). Unset, the
    // client stays and may join again.
    std::function<void(bool failed)> gameEnded;
};
NetNotices& netNotices();

// The popup of a notice, when one is installed.
void showNetNotice(const std::string& text, const std::string& ip = std::string());
