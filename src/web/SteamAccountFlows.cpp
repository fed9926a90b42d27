/*
 * Runs the account requests of a Steam player against the web service and acts on the answers. The
 * flows that need proof of identity start with ensureAuthTicket, send a request, block in
 * waitAndTake until it is answered and then branch on the status or result. A successful check,
 * creation or link ends in loadAccountPlayerInfo, which marks the session as logged in and sends a
 * further request without waiting; its answer reaches onOwnPlayerInfoReceived on a worker thread.
 * Failures are told through reportAuthStatus, showSteamError or both, and clearing authTicketHex
 * makes the next flow fetch a new ticket.
 */
#include "web/SteamAccountFlows.h"

#include <chrono>
#include <thread>

#include "app/ApplicationState.h"
#include "app/GameSettings.h"
#include "app/TextUtils.h"
#include "console/Console.h"
#include "console/ConsoleColour.h"
#include "net/session/Net.h"
#include "rules/Rules.h"
#include "rules/WorldState.h"
#include "web/APIClient.h"
#include "web/AuthStatusText.h"
#include "web/SteamManager.h"

// Keeps its defaults (statusSubCode 1, received false) until the first answer arrives; a later
// answer overwrites all four fields together.
OwnPlayerInfo ownPlayerInfo;
std::mutex ownPlayerInfoMutex;

namespace {

// Bytes of a web service's status message quoted in a detail text: a
// hostile service's huge message is cut, never printed whole.
constexpr size_t kQuotedMessageBytes = 256;
// Names tried by the unique-name search before it gives up asking.
constexpr int kNameSearchTries = 12;
// Upper length of the names the search asks for. The base is plain ASCII by then, so bytes and
// characters are the same count.
constexpr size_t kAccountNameChars = 20;

void printDefault(const std::string& text)
{
    if (CConsole* console = getConsole())
        console->printDefault(text);
}

void printRed(const std::string& text)
{
    if (CConsole* console = getConsole())
        console->print(text, ConsoleColour::ERROR);
}

std::string quoted(const std::string& statusMessage) { return cutUtf8(statusMessage, kQuotedMessageBytes); }

void messageBox(const std::string& caption, const std::string& text)
{
    if (accountFrontEnd().showMessageBox)
        accountFrontEnd().showMessageBox(caption, text);
}

// Empty when there is no application state, so the texts built from it simply lack the address.
std::string siteUrl()
{
    CApplicationState* app = getApplicationState();
    return app ? app->productInfo.siteUrl : std::string();
}

// Sends nothing and yields the defaults for id -1; otherwise waits (bounded)
// for the answer and takes it.
template <typename Record>
Record waitAndTake(APIClient* api, s32 id)
{
    // The callers branch on a default record just as on a real answer, so the defaults of a Record
    // must not read as success.
    if (!api || id < 0)
        return Record();
    // Blocks the calling thread; the response is taken only after the wait.
    api->waitForRequest(id);
    return api->takeResponse<Record>(id);
}

// Gives the note when the request was not sent or no ticket is held, otherwise an empty string.
// Call it before authTicketHex is cleared, or the note would appear for every failure.
std::string noTicketNote(s32 id, const CSteamManager& manager, const char* note)
{
    return id == -1 || manager.authTicketHex.empty() ? std::string(note) : std::string();
}

// The details of a refused password or e-mail change, as the message and
// the status report show them.
std::string setFailureDetail(const char* what, const APIBoolResponse& answer, s32 id, const CSteamManager& manager)
{
    return std::string("An error occured setting ") + what + ":\nHTTP Code: " + std::to_string(answer.httpCode) +
           "\nstatusSubCode: " + std::to_string(answer.statusSubCode) + "\nstatusMessage: " +
           quoted(answer.statusMessage) + noTicketNote(id, manager, "\n(no auth ticket)");
}

void setRichPresence(const char* value)
{
    if (ISteamFriends* friends = SteamFriends())
        SteamAPI_ISteamFriends_SetRichPresence(friends, "status", value);
}

} // namespace

// The instance is built on the first call, so it can be filled from any start-up code regardless
// of the order in which static objects are initialised. Callers get a reference to the one shared
// object.
AccountFrontEnd& accountFrontEnd()
{
    static AccountFrontEnd frontEnd;
    return frontEnd;
}

// Walks the name one UTF-8 sequence at a time: the lead byte gives the length, then the bytes
// after it are checked as continuation bytes.
bool isUsableAccountName(const std::string& name)
{
    // The limit counts bytes, not characters: 16 four-byte characters already fill it.
    if (name.empty() || name.size() > 64)
        return false;
    size_t i = 0;
    while (i < name.size()) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || c == 0x7F)
            return false;
        // The high bits of the lead byte give the length: 0xC3 >> 5 is 6, so two bytes; 0xE2 >> 4
        // is 14, so three; 0xF0 >> 3 is 30, so four. A stray continuation byte such as 0x80
        // matches none and gets 0.
        size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        // Must come before the loop below, which reads up to length - 1 bytes ahead. A name that
        // ends in the middle of a sequence is refused here.
        if (length == 0 || i + length > name.size())
            return false;
        for (size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(name[i + k]) & 0xC0) != 0x80)
                return false;
        // C1 controls (U+0080 to U+009F).
        if (c == 0xC2 && static_cast<unsigned char>(name[i + 1]) < 0xA0)
            return false;
        i += length;
    }
    return true;
}

// Works through the outlets in order: console, the session's last error, the rules' hook, and last
// the message box.
void reportAuthStatus(int status, const std::string& detail, const std::string& banReason,
                      const std::string& banExpiration)
{
    const AuthStatusText text = authStatusText(status, detail, banReason, banExpiration, siteUrl());
    // An unset videoDriver member counts as driver 0.
    const int driver = accountFrontEnd().videoDriver ? accountFrontEnd().videoDriver() : 0;
    // A dedicated server (no video driver) neither prints, keeps nor shows it.
    if (!authStatusIsShown(driver, text))
        return;
    printDefault(text.message);
    // Stored before the hook runs, so the text is kept even when the rules take the message over.
    if (CNet* net = getNet())
        net->lastAuthErrorText = text.message;
    // A true result from OnDisconnectMessage means the rules have dealt with the message, and no
    // box is opened.
    CWorldState* world = getWorldState();
    if (world && world->rules && world->rules->OnDisconnectMessage(text.message))
        return;
    messageBox(text.caption, text.message);
}

// Does nothing without a session or when accountLoggedIn is already set, so a second success in
// the same session neither sends a request nor rebuilds the menu.
void loadAccountPlayerInfo(const APIPlayerInfo& account, bool linkRequest)
{
    CNet* net = getNet();
    if (!net || net->accountLoggedIn)
        return;
    // Checked before accountLoggedIn is set: a refused name leaves the session logged out, and a
    // later attempt can still go through.
    if (!isUsableAccountName(account.username)) {
        printDefault("The account name cannot be used; the login is not completed");
        reportAuthStatus(1, "unusable account name", "", "");
        return;
    }
    // Set before the request below is sent. The login does not depend on its answer; a request
    // that cannot be sent is reported, but the flag stays.
    net->accountLoggedIn = true;
    CGameSettings* settings = getGameSettings();
    if (settings)
        settings->auth_login = account.username;
    APIClient* api = getAPIClient();
    // The completion captures nothing, so it can run after this function has returned and its
    // locals are gone.
    const s32 id = api ? api->getPlayerInfo(account.username, 0,
                                            [](const APIPlayerInfoResponse* response) {
                                                onOwnPlayerInfoReceived(response);
                                            })
                       : -1;
    if (id == -1)
        reportAuthStatus(-1,
                         std::string("An error occured retreiving your player info\n") +
                             "There may be an issue with your internet connection or the api servers\n",
                         "", "");
    // A login ends the life of errors left by earlier attempts.
    net->lastAuthErrorText.clear();
    if (settings)
        settings->saveLoginCacheRequest = true;
    // The first argument is the inverse of termsAccepted: an account just created arrives with
    // false and makes the menu ask for the terms.
    if (accountFrontEnd().rebuildAfterAuthentication)
        accountFrontEnd().rebuildAfterAuthentication(!account.termsAccepted, linkRequest);
    setRichPresence("Looking for server...");
}

// A null response is ignored, which leaves the earlier contents of ownPlayerInfo in place.
void onOwnPlayerInfoReceived(const APIPlayerInfoResponse* response)
{
    if (!response)
        return;
    {
        // Held only while the fields are copied, so a reader that takes the same mutex sees one
        // whole answer, and the settings are touched outside it.
        std::lock_guard<std::mutex> lock(ownPlayerInfoMutex);
        ownPlayerInfo.info = APIPlayerInfo(*response);
        ownPlayerInfo.statusSubCode = response->statusSubCode;
        ownPlayerInfo.statusMessage = response->statusMessage;
        ownPlayerInfo.received = true;
    }
    // Asked for again, since a save requested at login may have run before this answer came.
    if (CGameSettings* settings = getGameSettings())
        settings->saveLoginCacheRequest = true;
}

// Asks the web service which account belongs to this Steam user. Returns 0 when an account was
// found and handed to loadAccountPlayerInfo, 1 when the service answers 11001, and 2 when the
// ticket, the request or the account name fails.
int CSteamManager::getSteamIDCheck()
{
    if (!ensureAuthTicket())
        return 2;
    CGameSettings* settings = getGameSettings();
    APIPlayerInfo account;
    account.username = settings ? settings->auth_login : std::string();
    account.termsAccepted = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    APIClient* api = getAPIClient();
    const s32 id = api ? api->steamCheckSteamID() : -1;
    // A request that was not sent is told apart from a refusal by its own status, -2, before any
    // answer is waited for.
    if (id == -1) {
        reportAuthStatus(-2,
                         std::string("An error occured retreiving steam auth ticket\n") +
                             "There may be an issue with your internet connection or the steam servers\n" +
                             "Try again later or try the standalone version available at " + siteUrl(),
                         "", "");
        authTicketHex.clear();
        return 2;
    }
    const APIPlayerInfoResponse answer = waitAndTake<APIPlayerInfoResponse>(api, id);
    account = APIPlayerInfo(answer);
    const s32 status = answer.statusSubCode;
    // Nothing is reported and the ticket is kept, so a flow started next can use it without
    // fetching another.
    if (status == 11001)
        return 1;
    // The ban fields come from the answer itself, which was copied into account above.
    if (status != 0) {
        reportAuthStatus(status,
                         quoted(answer.statusMessage) + " (getSteamIDCheck) status " + std::to_string(status) +
                             "\nhttp code: " + std::to_string(answer.httpCode),
                         account.banReason, account.banExpiration);
        authTicketHex.clear();
        return 2;
    }
    if (!isUsableAccountName(account.username)) {
        // A success that names no usable account is no login.
        reportAuthStatus(1, "the web service named an account that cannot be used (getSteamIDCheck)", "", "");
        return 2;
    }
    loadAccountPlayerInfo(account, false);
    return 0;
}

// Asks for the player info of one name after another until the service answers 10404, which is
// taken as a free name; 0 means the name exists. Each try blocks until it is answered, and a
// string is returned in every case.
std::string CSteamManager::getUniqueAccountName(const std::string* candidate)
{
    printDefault("Making unique username for new Qel account");
    std::string source = "steamplayer";
    // A given candidate wins over the Steam persona name; the fixed name remains when neither
    // yields a text.
    if (candidate) {
        source = *candidate;
    } else if (ISteamFriends* friends = SteamFriends()) {
        const char* persona = SteamAPI_ISteamFriends_GetPersonaName(friends);
        if (persona && *persona)
            source = persona;
    }
    const std::string base = accountNameCandidate(source);
    // Digits appended after taken names keep the name within 20 characters
    // (the base gives way to them); the search asks a bounded number of times.
    std::string digits;
    std::string name = base;
    APIClient* api = getAPIClient();
    for (int tries = 0; tries < kNameSearchTries; ++tries) {
        // With a 20-character base and the digits "47", the first 18 characters are kept and the
        // result is again 20 long; "alice" simply becomes "alice47". The digits number at most 11
        // here, so the subtraction stays at 9 or more; raising kNameSearchTries above 21 would
        // make it wrap.
        name = base.substr(0, kAccountNameChars - digits.size()) + digits;
        const s32 id = api ? api->getPlayerInfo(name, 0, nullptr) : -1;
        const APIPlayerInfoResponse answer = waitAndTake<APIPlayerInfoResponse>(api, id);
        const s32 status = answer.statusSubCode;
        if (status == 0) {
            // Each taken name adds one random digit to those already there, so the names asked for
            // differ more and more from the base.
            digits += static_cast<char>('0' + randomInt(10));
            continue;
        }
        if (status == 10404)
            return name;
        const std::string detail =
            quoted(answer.statusMessage) + " (getUniqueAccountName) status " + std::to_string(status);
        // Any other status ends the search, as it does not tell whether the name is free. The
        // caller still gets a name, with a random number added and not looked up.
        reportAuthStatus(status, detail, "", "");
        showSteamError("Could not create Qel account.\n\nDetails:\n" + detail);
        return name + std::to_string(randomInt(100));
    }
    // Every name asked for was taken: the last one with a number, unchecked.
    printDefault("Making unique username: every name tried is taken");
    return name + std::to_string(randomInt(100));
}

// Creates an account tied to the Steam user and logs it in. Returns true only for status 0.
bool CSteamManager::postSteamCreatePlayer(const std::string& userName, const std::string& email,
                                          const std::string& password)
{
    if (!ensureAuthTicket())
        return false;
    APIClient* api = getAPIClient();
    const s32 id = api ? api->steamCreatePlayer(userName, email, password) : -1;
    const APIBoolResponse answer = waitAndTake<APIBoolResponse>(api, id);
    const s32 status = answer.statusSubCode;
    // A taken e-mail or user name keeps the ticket, so the player can try again with other values
    // at once; the general failure below clears it.
    if (status == 10914) {
        showSteamError("E-mail is taken. Please use a different one.");
        return false;
    }
    if (status == 10913) {
        showSteamError("Username is taken. Please use a different one.");
        return false;
    }
    if (status != 0) {
        const std::string detail = quoted(answer.statusMessage) + " (postSteamCreatePlayer) status code " +
                                   std::to_string(status) + "\nthe chosen Username or E-mail may already be taken" +
                                   noTicketNote(id, *this, "\n(no auth ticket)");
        showSteamError("Could not create Qel account.\n\nDetails:\n" + detail);
        authTicketHex.clear();
        return false;
    }
    // The terms count as not yet accepted for a new account, which reaches the menu rebuild as a
    // request to show them.
    APIPlayerInfo account;
    account.username = userName;
    account.termsAccepted = false;
    loadAccountPlayerInfo(account, false);
    return true;
}

// Links the Steam user to the account whose name and password are held in the settings, so both
// must be stored there before the call. The outcome is left in notLoggedOn and failed instead of a
// return value.
void CSteamManager::postSteamLinkPlayer()
{
    if (!ensureAuthTicket())
        return;
    CGameSettings* settings = getGameSettings();
    const std::string name = settings ? settings->auth_login : std::string();
    const std::string password = settings ? settings->rememberedPassword : std::string();
    APIPlayerInfo account;
    account.username = name;
    // The player typed a name and password: the terms are asked for by the
    // rebuilt menu only when the account has not accepted them, which this
    // answer does not tell; the login menu has shown them already.
    account.termsAccepted = true;
    printDefault("postSteamLinkPlayer");
    APIClient* api = getAPIClient();
    const s32 id = api ? api->steamLinkPlayer(name, password) : -1;
    const APIBoolResponse answer = waitAndTake<APIBoolResponse>(api, id);
    const s32 status = answer.statusSubCode;
    if (CConsole* console = getConsole())
        console->printfDefault("postSteamLinkPlayer status: %i", status);
    // Set before the status is looked at, so every way out except success leaves it true.
    notLoggedOn = true;
    // Leaves without a message and with the ticket and the failed flag untouched.
    if (status == 10401)
        return;
    if (status == 0) {
        loadAccountPlayerInfo(account, true);
        notLoggedOn = false;
        return;
    }
    const std::string detail = quoted(answer.statusMessage) + " (postSteamLinkPlayer) status " +
                               std::to_string(status) + noTicketNote(id, *this, " (no auth ticket)");
    showSteamError("Could not link/auth account to Steam.\n\nDetails:\n" + detail);
    // showSteamError has already told the player; status 1 gets no second report.
    if (status != 1)
        reportAuthStatus(status, detail, "", "");
    authTicketHex.clear();
    failed = true;
}

// Changes the password and then the e-mail, each only when its text passes a length check. A
// password that is refused ends the call before the e-mail is tried.
void CSteamManager::postSteamSetCredentials(const std::string& email, const std::string& password)
{
    if (!ensureAuthTicket())
        return;
    APIClient* api = getAPIClient();
    // A shorter text, the empty one included, means that no password change is sent.
    if (password.size() >= 4) {
        const s32 id = api ? api->steamSetPassword(password) : -1;
        const APIBoolResponse answer = waitAndTake<APIBoolResponse>(api, id);
        if (answer.result) {
            messageBox("Success", "Password changed");
            printRed("Password changed");
        } else {
            // Built before authTicketHex is cleared below, because the detail notes whether a
            // ticket was held.
            const std::string detail = setFailureDetail("password", answer, id, *this);
            reportAuthStatus(answer.statusSubCode, detail, "", "");
            showSteamError("Could not change password.\n\nDetails:\n" + detail);
            authTicketHex.clear();
            return;
        }
    }
    if (email.size() < 6 || email.find('@') == std::string::npos || email.find('.') == std::string::npos)
        return;
    const s32 id = api ? api->steamSetEmail(email) : -1;
    const APIBoolResponse answer = waitAndTake<APIBoolResponse>(api, id);
    // Tested ahead of the result so that a taken address gets its own plain message and keeps the
    // ticket.
    if (answer.statusSubCode == 10914) {
        messageBox("Error", "E-mail is already taken, try a different one");
        printRed("E-mail is already taken, try a different one");
    } else if (answer.result) {
        messageBox("Success", "E-mail changed");
        printRed("E-mail changed");
    } else {
        const std::string detail = setFailureDetail("email", answer, id, *this);
        reportAuthStatus(answer.statusSubCode, detail, "", "");
        showSteamError("Could not change e-mail.\n\nDetails:\n" + detail);
        authTicketHex.clear();
    }
}
