// Login results: the account-info request's completion on the web worker,
// the main thread's hand-over, and the menus rebuilt after a login.
#include "gfx/NoXmlReader.h"

#include <IGUIElement.h>

#include "app/ApplicationState.h"
#include "app/GameSettings.h"
#include "app/TextUtils.h"
#include "gfx/Graphics.h"
#include "gfx/GraphicsOverlays.h"
#include "menus/LoginResult.h"
#include "menus/MainMenu.h"
#include "menus/MainMenuGui.h"
#include "net/session/Net.h"
#include "rules/Rules.h"
#include "rules/WorldState.h"
#include "web/APIClient.h"
#include "web/CurlLibrary.h"
#include "web/SteamAccountFlows.h"
#include "web/SteamManager.h"

namespace {
// Stored for each way a login can end without an answer: nothing was sent, the completion got a
// null response, or the client was replaced.
const char* const kUnreachable = "The account service could not be asked";
constexpr size_t kMaxResponseMessageBytes = 1024;

// A result that did not come from the service (main thread, lock held).
void failLocked(LoginResult& result, const char* message)
{
    // Any status but 0 is a failure, so -1 with transfer status 0 reaches the general text of
    // loginFailureText, which quotes this message in its details.
    result.responseStatus = -1;
    result.transferStatus = 0;
    result.responseMessage = message;
    result.requestId = -1;
    result.requestClient = nullptr;
    // requestPending is left up: loginResultTick delivers this failure like a real answer and
    // lowers the flag afterwards.
    result.resultReady = 1;
}
} // namespace

// One object shared by both threads and built on the first call; callers hold loginResultLock
// while they touch its fields.
LoginResult& loginResult()
{
    static LoginResult result;
    return result;
}

std::mutex& loginResultLock()
{
    static std::mutex lock;
    return lock;
}

void startLoginRequest(const std::string& name, const std::string& password)
{
    // Held across the send, so a completion that comes at once has to wait until the id and client
    // below are stored and its own reset of them comes last.
    std::lock_guard<std::mutex> lock(loginResultLock());
    LoginResult& result = loginResult();
    // A second login while one is open is dropped without a message, and its name and password are
    // not kept. The flag falls in loginResultTick, not when the answer arrives.
    if (result.requestPending)
        return;
    result.requestPending = 1;
    result.loginName = name;
    result.password = password;
    APIClient* api = getAPIClient();
    // The completion takes the lock itself: it runs on the worker thread,
    // never inside this call.
    const s32 id = api ? api->getPlayerMyInfo(name, password, 0, &OnAccountInfoReceived) : -1;
    if (id < 0) {
        // Nothing was sent: no completion will come to lower the flag.
        failLocked(result, kUnreachable);
        return;
    }
    if (result.requestPending) {
        result.requestId = id;
        // Remembered so that loginResultTick can tell when the client that owes the completion is
        // no longer the current one.
        result.requestClient = api;
    }
}

// Fills the shared result and nothing else; windows, settings and rules are left to the main
// thread, which picks the result up in loginResultTick.
void OnAccountInfoReceived(const APIPlayerInfoResponse* response)
{
    std::lock_guard<std::mutex> lock(loginResultLock());
    LoginResult& result = loginResult();
    if (!response) {
        failLocked(result, kUnreachable);
        return;
    }
    result.account = APIPlayerInfo(*response);
    result.responseStatus = response->statusSubCode;
    // The service's words go into a message box and the rules' hooks: a
    // bounded text without control characters.
    result.responseMessage = stripControlCharacters(cutUtf8(response->statusMessage, kMaxResponseMessageBytes));
    result.transferStatus = response->curlCode;
    result.requestId = -1;
    result.requestClient = nullptr;
    // Raised for refusals too: a wrong password is also an answer, and responseStatus tells the
    // cases apart.
    result.resultReady = 1;
    result.accountInfoReceived = 1;
}

// Meant to be called again and again on the main thread. The early returns leave resultReady as it
// is, so an answer that cannot be shown yet is tried again on the next call.
void loginResultTick()
{
    {
        // This scope ends before OnLoginResult runs, because that method locks the same mutex and
        // a std::mutex must not be locked twice by one thread.
        std::lock_guard<std::mutex> lock(loginResultLock());
        LoginResult& result = loginResult();
        // A request whose client went (the web services stopped) dies
        // without its completion.
        if (result.requestPending && !result.resultReady && result.requestClient &&
            result.requestClient != getAPIClient())
            failLocked(result, kUnreachable);
        if (!result.resultReady)
            return;
    }
    CGraphics* graphics = getGraphics();
    if (!graphics || graphics->v_driver == 0)
        return;
    // While gameState is not 0, an answer waits until the login window exists.
    if (!menugui::exists(10500) && graphics->gameState != 0)
        return;
    if (CMainMenu* menu = getMainMenu())
        menu->OnLoginResult();
    // The flags fall only after the handler is done with the result; until then startLoginRequest
    // turns new logins away. Without a main menu the answer is dropped here.
    std::lock_guard<std::mutex> lock(loginResultLock());
    loginResult().resultReady = 0;
    loginResult().requestPending = 0;
}

// Status 0 gives false and two empty strings. The status is judged before the transfer code, so
// 10401 gives the password hint even if transferStatus is 77.
bool loginFailureText(s32 status, s32 transferStatus, const std::string& message, std::wstring& caption,
                      std::wstring& text)
{
    caption.clear();
    text.clear();
    if (status == 0)
        return false;
    // Here the service's own words are the whole text, without the contact lines that the later
    // cases get.
    if (status == 10503) {
        caption = L"Authentication Server Maintenance";
        text = menugui::fromUtf8(message);
        return true;
    }
    if (status == 40301) {
        caption = L"You have not activated your account yet";
        text = L"Please check your e-mail (with spam folder)\n for the activation e-mail.\nAsk for help on the forum "
               L"if the problems persists.";
        return true;
    }
    caption = L"Login Failed";
    if (status == 10401) {
        text = L"Please check your username and password and try again";
    } else if (transferStatus == 77) {
        text = L"The \"cacert.pem\" file is missing or corrupt.\n"
               L"Try reinstalling the game or, if using Steam, try verifying file integrity.\n";
    } else {
        text = L"An authentication error occurred.\n"
               L"- Make sure that your internet connection is working.\n"
               L"- If you are connected on a public network requiring authentication through a captive portal, "
               L"please authenticate there first.\n"
               L"This may also be due to a server-side issue.\n";
        // These raw values appear in the general case only. For a request that was never sent they
        // are libcurl's text for code 0, then -1 and kUnreachable.
        std::string details = "- curl status: ";
        details += curlLibrary().easy_strerror(CURLcode(transferStatus));
        details += "\n- response status: " + std::to_string(status) + "\n- response message: " + message + "\n";
        text += menugui::fromUtf8(details);
    }
    text += L"\n\nPlease go to " + menugui::fromUtf8(MenuPages::forum()) + L" or e-mail " +
            menugui::fromUtf8(MenuPages::supportMail()) +
            L" if the problem persists. Please include the details above.\n";
    return true;
}

void CMainMenu::OnLoginResult()
{
    std::wstring caption, message;
    bool termsAccepted = false;
    {
        // A unique_lock, since the success path must let go before it rebuilds the menus. The
        // failure path keeps it just until the texts are in local strings.
        std::unique_lock<std::mutex> lock(loginResultLock());
        LoginResult& result = loginResult();
        if (result.responseStatus == 0) {
            CGameSettings* game = getGameSettings();
            // A name the service hands back replaces the typed one only when
            // it is a usable account name.
            if (game && isUsableAccountName(result.account.username))
                game->auth_login = result.account.username;
            if (game)
                game->g_registrationtime = result.account.registrationTime;
            if (CNet* net = getNet())
                net->accountLoggedIn = true;
            result.accountInfoReceived = 1;
            // Copied out while the lock is held, as the result is not read again after the unlock.
            termsAccepted = result.account.termsAccepted;
            lock.unlock();
            RebuildAfterAuthentication(!termsAccepted, true);
            return;
        }
        loginFailureText(result.responseStatus, result.transferStatus, result.responseMessage, caption, message);
    }
    if (message.empty())
        return;
    // Without a login window there is no box, but the steps below still run.
    if (irr::gui::IGUIElement* window = menugui::find(10500))
        menugui::messageBox(caption, message, false, nullptr, window);
    // The stored join is given up together with the login, so a later success does not start it.
    if (CGameSettings* game = getGameSettings())
        game->joinAddress.clear();
    if (CNet* net = getNet())
        net->accountLoggedIn = false;
    if (CWorldState* world = getWorldState(); world && world->rules)
        world->rules->OnAuthenticationFail(menugui::toUtf8(caption.c_str()), menugui::toUtf8(message.c_str()));
}

// Returns false when the platform link failed. The old windows are gone by then, but the stored
// join and the success hook are skipped.
bool CMainMenu::RebuildAfterAuthentication(bool termsNeeded, bool linkSteam)
{
    menugui::clearAll();
    menuState = 0;
    CGraphics* graphics = getGraphics();
    CWindowListOverlay* overlay = graphics ? graphics->getWindowListOverlay() : nullptr;
    // State 3 needs just one of the two reasons: u_agreedterms is not set, or the caller says the
    // terms are still open.
    if (overlay && (!overlay->u_agreedterms || termsNeeded))
        menuState = 3;
    CSteamManager* steam = getSteamManager();
    if (steamMode && linkSteam && steam && !steam->notLoggedOn && steam->initialised) {
        steam->postSteamLinkPlayer();
        // The link leaves the platform signed on only when it succeeded.
        if (steam->notLoggedOn) {
            // A caption that is already set is kept together with its text; this general one only
            // fills the gap.
            if (accountMessageCaption.empty()) {
                accountMessageCaption = L"Could not link the account";
                accountMessageText = menugui::fromUtf8(steam->lastErrorText);
            }
            if (CWorldState* world = getWorldState(); world && world->rules)
                world->rules->OnAuthenticationFail(menugui::toUtf8(accountMessageCaption.c_str()),
                                                   menugui::toUtf8(accountMessageText.c_str()));
            return false;
        }
    }
    if (CGameSettings* game = getGameSettings(); game && !game->joinAddress.empty()) {
        if (CNet* net = getNet())
            net->cl_joinaddress = game->joinAddress;
        JoinAddress();
        // A stored address serves one login; left in place, it would be joined again after the
        // next one.
        game->joinAddress.clear();
    }
    if (CWorldState* world = getWorldState(); world && world->rules)
        world->rules->OnAuthenticationSuccess();
    return true;
}
