/*
 * Connects the game to the Steam client: it starts and stops the API, receives its callbacks and
 * obtains the auth ticket that the account flows send. init registers the callbacks and settles
 * the state flags; later SteamAPI_RunCallbacks delivers ticket confirmations and join requests to
 * the on... methods, which store what they receive in members. ensureAuthTicket must succeed
 * before a flow uses authTicketHex. Errors go through showSteamError, which shows them at once or
 * leaves them pending for the main menu.
 */
#include "web/SteamManager.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include "app/ApplicationState.h"
#include "console/Console.h"
#include "console/ConsoleColour.h"
#include "net/session/Net.h"
#include "rules/Rules.h"
#include "rules/WorldState.h"
#include "web/SteamAccountFlows.h"
#include "web/SteamUserStats.h"

namespace {
// Does not own the object. init sets it; shutdown and the destructor clear it, but only when it
// still points to the object concerned.
CSteamManager* g_steamManager = nullptr;

const SColor kErrorColour(0xFFF52D2D);
const SColor kWarningColour(0xFFF5F52D);

void printLine(const std::string& text, SColor colour)
{
    if (CConsole* console = getConsole())
        console->print(text, colour);
}

void printDefaultLine(const std::string& text)
{
    if (CConsole* console = getConsole())
        console->printDefault(text);
}

const char kHex[] = "0123456789ABCDEF";
} // namespace

CSteamManager* getSteamManager() { return g_steamManager; }

// Splits at the first colon: "host:50301" gives "host" and 50301. Reading the number stops at the
// first character that is not a digit, and no digits give port 0.
void splitJoinTarget(const std::string& text, std::string& host, std::uint16_t& port)
{
    const size_t colon = text.find(':');
    host = colon == std::string::npos ? text : text.substr(0, colon);
    const std::string rest = colon == std::string::npos ? text : text.substr(colon + 1);
    unsigned long number = 0;
    for (char c : rest) {
        if (c < '0' || c > '9')
            break;
        // The mask makes the sum wrap at 32 bits whatever the width of unsigned long, so a long
        // run of digits has the same result on each platform.
        number = (number * 10 + static_cast<unsigned long>(c - '0')) & 0xFFFFFFFFul;
    }
    port = static_cast<std::uint16_t>(number);
}

// Keeps only ASCII letters and digits, so "Jo hn_99" becomes "John99". Fewer than three remaining
// characters give the fixed name instead.
std::string accountNameCandidate(const std::string& text)
{
    // The first 20 characters, counted as UTF-8 code points (a continuation
    // byte starts none), not bytes.
    std::string name;
    int characters = 0;
    for (char c : text) {
        // Counted before the filter below, so characters that are dropped use up the limit of 20
        // too.
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80 && ++characters > 20)
            break;
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            name += c;
    }
    return name.size() > 2 ? name : std::string("steamplayer");
}

// Only binds the callbacks to this object; they receive nothing until init registers them.
CSteamManager::CSteamManager()
    : ticketCallback(this, &CSteamManager::onAuthTicketResponse),
      joinCallback(this, &CSteamManager::onJoinRequested),
      serverChangeCallback(this, &CSteamManager::onServerChangeRequested)
{
}

// The callbacks point back to this object, so they must be unregistered before it goes away.
CSteamManager::~CSteamManager()
{
    SteamAPI_UnregisterCallback(&serverChangeCallback);
    SteamAPI_UnregisterCallback(&joinCallback);
    SteamAPI_UnregisterCallback(&ticketCallback);
    if (g_steamManager == this)
        g_steamManager = nullptr;
}

// Resets all state, then tries to reach a logged-on Steam user. Success leaves initialised true
// and notLoggedOn false; without useSteam it stops after the reset, with failed still false; any
// other end sets failed.
void CSteamManager::init(bool useSteam)
{
    g_steamManager = this;
    SteamAPI_RegisterCallback(&ticketCallback, kSteamAuthTicketResponse);
    authTicketHex.clear();
    SteamAPI_RegisterCallback(&joinCallback, kSteamRichPresenceJoinRequested);
    SteamAPI_RegisterCallback(&serverChangeCallback, kSteamGameServerChangeRequested);

    initialised = false;
    notLoggedOn = true;
    failed = false;
    authTicketReceived = false;
    authTicketHandle = 0;
    userStats.reset();
    steamId = 0;
    if (!useSteam)
        return;

    if (SteamAPI_IsSteamRunning()) {
        if (!SteamAPI_Init()) {
            printLine("SteamAPI_Init() failed; no appID found. Either launch the game from Steam, or put the file "
                      "steam_appid.txt containing the correct appID in your game folder.",
                      kErrorColour);
            failed = true;
            return;
        }
        initialised = true;
        printDefaultLine("STEAMWORKS INITIALIZED");
    }
    // When Steam is not running, user stays null and control falls through to the error at the
    // end.
    ISteamUser* user = initialised ? SteamUser() : nullptr;
    if (user && SteamAPI_ISteamUser_BLoggedOn(user)) {
        steamId = SteamAPI_ISteamUser_GetSteamID(user);
        if (ISteamFriends* friends = SteamFriends())
            SteamAPI_ISteamFriends_SetRichPresence(friends, "status", "Launched game");
        CApplicationState* app = getApplicationState();
        // The statistics object exists only for gameId 1 or when no application state is there;
        // otherwise userStats stays null.
        if (!app || app->productInfo.gameId == 1)
            userStats = std::make_unique<CSteamUserStats>();
        notLoggedOn = false;
        return;
    }
    initialised = false;
    failed = true;
    showSteamError("You are not logged into Steam. Close the game and login if you want to use Steam.");
}

// Releases the statistics while the API is still up, then ends the API. The registered tests let
// this run when init never registered the callbacks.
void CSteamManager::shutdown()
{
    userStats.reset();
    SteamAPI_Shutdown();
    if (serverChangeCallback.registered)
        SteamAPI_UnregisterCallback(&serverChangeCallback);
    if (joinCallback.registered)
        SteamAPI_UnregisterCallback(&joinCallback);
    if (ticketCallback.registered)
        SteamAPI_UnregisterCallback(&ticketCallback);
    authTicketHex.clear();
    initialised = false;
    if (g_steamManager == this)
        g_steamManager = nullptr;
}

void CSteamManager::onAuthTicketResponse(const SteamAuthTicketResponse& response)
{
    if (CConsole* console = getConsole())
        console->printfDefault("STEAM: Received steam ticket for account=%d; Result %d",
                               static_cast<int>(static_cast<std::uint32_t>(steamId)), response.result);
    // Only the confirmation of the ticket asked for last ends the wait in ensureAuthTicket; one
    // for another handle is just logged.
    if (response.ticketHandle == authTicketHandle)
        authTicketReceived = true;
}

void CSteamManager::onJoinRequested(const SteamRichPresenceJoinRequested& request)
{
    // strnlen stops at the size of the field, so a text that fills it without a terminator is not
    // read past its end.
    const std::string connect(request.connect, strnlen(request.connect, sizeof(request.connect)));
    if (CConsole* console = getConsole())
        console->printfDefault("STEAM: game join requested %s()", connect.c_str());
    splitJoinTarget(connect, requestedHost, requestedPort);
}

void CSteamManager::onServerChangeRequested(const SteamGameServerChangeRequested& request)
{
    const std::string server(request.server, strnlen(request.server, sizeof(request.server)));
    if (CConsole* console = getConsole())
        console->printfDefault("STEAM: game server change requested %s()", server.c_str());
    splitJoinTarget(server, requestedHost, requestedPort);
    requestedPassword.assign(request.password, strnlen(request.password, sizeof(request.password)));
}

// Records the text in lastErrorText and the session's last error, then chooses where to show it.
// Only a connected game with rules uses the hook or the box; if the hook takes the text, it is
// also left pending for the menu.
void CSteamManager::showSteamError(const std::string& text)
{
    printLine(text, kWarningColour);
    lastErrorText = text;
    CNet* net = getNet();
    if (net)
        net->lastAuthErrorText = text;
    // In a game joined on a server the rules' hooks may take it, else a box
    // shows it; otherwise the main menu shows it when it rebuilds.
    CWorldState* world = getWorldState();
    if (world && world->rules && net && net->isConnectedToServer()) {
        if (!world->rules->OnDisconnectMessage(text)) {
            if (accountFrontEnd().showMessageBox)
                accountFrontEnd().showMessageBox("Steam Error", text);
            return;
        }
    }
    pendingErrorCaption = "Steam Error";
    pendingErrorText = text;
}

// Returns at once while a ticket is held, so several flows can share one. Otherwise it requests a
// ticket, waits for its confirmation on the calling thread and stores it as hex text.
bool CSteamManager::ensureAuthTicket()
{
    if (!authTicketHex.empty())
        return true;
    if (accountFrontEnd().showMessageBox)
        accountFrontEnd().showMessageBox("", "Authenticating with Steam\n           Please wait...");
    printDefaultLine("Steam: grabbing auth ticket...");
    // A confirmation of an earlier ticket says nothing of the new one.
    authTicketReceived = false;
    unsigned char buffer[2048] = {};
    std::uint32_t length = 0;
    authTicketHandle = SteamAPI_ISteamUser_GetAuthSessionTicket(SteamUser(), buffer, sizeof(buffer), &length);
    if (length > sizeof(buffer))
        length = sizeof(buffer);
    // The callbacks have to be run here, since authTicketReceived is set from within them and this
    // loop blocks its thread. The wait is bounded by 300 rounds: a sleep of 10 ms would make that
    // about 3 seconds.
    for (int wait = 0; wait < 300 && !authTicketReceived; ++wait) {
        if (ticketWaitSleepMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(ticketWaitSleepMs));
        SteamAPI_RunCallbacks();
    }
    // A non-zero handle decides success, whether or not the loop above saw the confirmation.
    if (authTicketHandle != 0) {
        printDefaultLine("Steam: got ticket");
        authTicketHex.clear();
        // Each byte becomes two digits, high half first: 0x4F is written as "4F", so the text is
        // twice as long as the ticket.
        for (std::uint32_t i = 0; i < length; ++i) {
            authTicketHex += kHex[buffer[i] >> 4];
            authTicketHex += kHex[buffer[i] & 15];
        }
        return true;
    }
    showSteamError("Could not get a valid Steam ticket.\n\nDetails:\n" + std::to_string(authTicketHandle) + " " +
                   std::to_string(length));
    return false;
}
