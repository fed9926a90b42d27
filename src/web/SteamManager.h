#pragma once
// The platform manager: the game's one link to a running storefront client.
// It starts the platform in Steam mode, learns whether the user is logged on,
// owns the statistics object, keeps the auth session ticket's state and
// answers three notifications. Without the platform (always so here unless a
// test installs a scripted one) it reports the user not logged on and the
// game goes on without it.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/SteamPlatform.h"

class CSteamUserStats;

class CSteamManager
{
public:
    CSteamManager();
    ~CSteamManager();
    CSteamManager(const CSteamManager&) = delete;
    CSteamManager& operator=(const CSteamManager&) = delete;

    // Construction and start-up; useSteam is the application's switch.
    void init(bool useSteam);
    void shutdown();

    void onAuthTicketResponse(const SteamAuthTicketResponse& response);
    void onJoinRequested(const SteamRichPresenceJoinRequested& request);
    void onServerChangeRequested(const SteamGameServerChangeRequested& request);

    // Shows a platform problem: a console line in the warning colour, kept as
    // the last error text.
    void showSteamError(const std::string& text);

    // Obtains the auth session ticket once; true when one is available.
    bool ensureAuthTicket();

    // The account flows (SteamAccountFlows.cpp). Each blocks the main thread
    // until its web requests are answered (each wait is bounded).
    // 0: logged in with the account linked to this user; 1: no account
    // linked; 2: failure (reported).
    int getSteamIDCheck();
    // A free account name, from the candidate (null: the persona name, or
    // "steamplayer").
    std::string getUniqueAccountName(const std::string* candidate = nullptr);
    bool postSteamCreatePlayer(const std::string& userName, const std::string& email, const std::string& password);
    void postSteamLinkPlayer();
    void postSteamSetCredentials(const std::string& email, const std::string& password);

    std::unique_ptr<CSteamUserStats> userStats;
    bool initialised = false;
    bool notLoggedOn = true;
    bool failed = false;
    std::uint64_t steamId = 0;
    std::string authTicketHex;
    bool authTicketReceived = false;
    std::uint32_t authTicketHandle = 0;

    // The error the main menu shows when it rebuilds after an authentication.
    std::string pendingErrorCaption;
    std::string pendingErrorText;

    // The last error shown, and the join target a notification asked for
    // (host and port): what the network session and the menus take over.
    std::string lastErrorText;
    std::string requestedHost;
    std::uint16_t requestedPort = 0;
    std::string requestedPassword;

    // Milliseconds slept between the ticket's waits (tests set 0).
    int ticketWaitSleepMs = 10;

private:
    SteamCallback<CSteamManager, SteamAuthTicketResponse> ticketCallback;
    SteamCallback<CSteamManager, SteamRichPresenceJoinRequested> joinCallback;
    SteamCallback<CSteamManager, SteamGameServerChangeRequested> serverChangeCallback;
};

// The manager while it is started (between init and shutdown), else null.
CSteamManager* getSteamManager();

// Splits "host:port" as the join notifications do: the port is the number at
// the start of the text after the first ':' (the whole text's number without
// one; 0 without a number), cut to 16 bits.
void splitJoinTarget(const std::string& text, std::string& host, std::uint16_t& port);

// A candidate account name from a text: its first 20 characters (UTF-8), only ASCII
// letters and digits kept; "steamplayer" when 2 characters or fewer remain.
std::string accountNameCandidate(const std::string& text);
