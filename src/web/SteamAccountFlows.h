#pragma once
// The account flows of a player who runs the game through the storefront
// platform: the platform's auth ticket proves the user to the web service,
// which creates, links or looks up the web account; after each success the
// account's player info is loaded and the menus are rebuilt. The flows
// themselves are operations of CSteamManager (SteamManager.h); this header
// holds what they share with the rest of the program.
#include <mutex>
#include <string>

#include "web/APIRecords.h"

// What the flows need of the front end above them: the video driver in use,
// the GUI's message box and the main menu's rebuild after a login. The
// start-up root fills what exists; an unset member does nothing (a dedicated
// server has no video driver, no message box and no main menu).
struct AccountFrontEnd
{
    // The video driver in use (v_driver); 0, none, when unset.
    int (*videoDriver)() = nullptr;
    // A message box: not modal, one OK button.
    void (*showMessageBox)(const std::string& caption, const std::string& text) = nullptr;
    // The main menu rebuilds after a login.
    void (*rebuildAfterAuthentication)(bool termsToAccept, bool linkRequest) = nullptr;
};
AccountFrontEnd& accountFrontEnd();

// The player info of this client's own account, filled on the HTTP worker
// thread under ownPlayerInfoMutex when the request of loadAccountPlayerInfo
// is answered.
struct OwnPlayerInfo
{
    std::string statusMessage = "response object not found or missing";
    s32 statusSubCode = 1;
    bool received = false;
    APIPlayerInfo info;
};
extern OwnPlayerInfo ownPlayerInfo;
extern std::mutex ownPlayerInfoMutex;

// Logs the account in once (nothing while it is logged in): keeps its name,
// asks the web service for its player info, clears the last error, asks for
// the login cache to be saved and rebuilds the menus.
void loadAccountPlayerInfo(const APIPlayerInfo& account, bool linkRequest);
// The completion of that request (HTTP worker thread).
void onOwnPlayerInfoReceived(const APIPlayerInfoResponse* response);

// Tells the player why an account request failed (status: a status sub-code
// of the web service, or -1/-2): printed, kept as the session's last error
// and shown, but only where a video driver runs.
void reportAuthStatus(int status, const std::string& detail, const std::string& banReason,
                      const std::string& banExpiration);

// Whether a text may be used as an account name: 1 to 64 bytes of UTF-8
// without control characters. A name the web service hands back goes into
// the account name and web addresses only when it passes.
bool isUsableAccountName(const std::string& name);
