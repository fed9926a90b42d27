/*
 * Turns a request for a web page into a question to the player and, once agreed, into a started
 * browser. scriptOpenWebsite and OpenManual lead to askToOpenWebPage, which stores the address in
 * pendingWebAddress and puts the question; while that string is not empty, further requests are
 * dropped. OpenWebPage is the second half: it strips and checks the address again for itself, then
 * calls whatever webPageOpener holds, by default startDesktopOpener.
 */
#include "gfx/NoXmlReader.h"
#include "menus/WebLinks.h"

#include <IGUIElement.h>
#include <IGUIEnvironment.h>
#include <IGUIWindow.h>

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <thread>

#include "app/ApplicationState.h"
#include "app/TextUtils.h"
#include "console/Console.h"
#include "gfx/Graphics.h"
#include "gfx/RenderScriptSupport.h"
#include "gfx/render2d/Render2D.h"
#include "menus/MainMenu.h"
#include "menus/MenuSeams.h"
#include "rules/Rules.h"
#include "rules/WorldState.h"

extern char** environ;

namespace {

constexpr s32 kConfirmBoxId = 19500;

// Rate-bounded: scripts a server sends may ask in a loop.
const char kRefusedAddress[] = "web address";
const char kNoDriver[] = "OpenWebsite without a driver";

void refuseAddress()
{
    renderscript::refuse(kRefusedAddress, "Refused to open a web address: only http and https addresses open");
}

bool hasDrawingDriver()
{
    CGraphics* graphics = getGraphics();
    return graphics && graphics->v_driver != 0 && render2d::drawingDriver();
}

bool startsWithNoCase(const std::string& text, const char* prefix)
{
    std::size_t i = 0;
    for (; prefix[i]; ++i) {
        if (i >= text.size())
            return false;
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

} // namespace

std::string stripWebAddressControls(const std::string& address)
{
    const core::stringw wide = fromUtf8(address);
    core::stringw kept;
    for (u32 i = 0; i < wide.size(); ++i) {
        const wchar_t c = wide[i];
        // Judged by code point, not by byte: 0x80 to 0x9F also occur as continuation bytes inside
        // ordinary UTF-8 letters, which a bytewise filter would break. A replacement character
        // (0xFFFD) that was really in the address goes too.
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0xFFFD)
            continue;
        kept.append(c);
    }
    return toUtf8(kept);
}

bool isOpenableWebAddress(const std::string& address)
{
    if (address.empty() || address.size() > kMaxWebAddressBytes || address[0] == '-')
        return false;
    // Unsigned, because bytes from 0x80 up would be negative as a signed char and be refused as if
    // they were control characters.
    for (unsigned char c : address)
        if (c <= 0x20 || c == 0x7F)
            return false;
    std::size_t hostAt = 0;
    if (startsWithNoCase(address, "https://"))
        hostAt = 8;
    else if (startsWithNoCase(address, "http://"))
        hostAt = 7;
    else
        return false;
    return address.size() > hostAt && address[hostAt] != '/';
}

bool startDesktopOpener(const std::string& address)
{
    // No shell: the address is the opener's one argument, whatever it holds.
    char program[] = "xdg-open";
    // argv wants writable characters, so the address is copied; the copy must live until
    // posix_spawnp has returned.
    std::string argument = address;
    char* argv[] = {program, argument.data(), nullptr};
    // The opener gets none of the game's files or sockets (only the standard three).
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return false;
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = 0;
    // Searches PATH for the program and returns an error number instead of setting errno, so zero
    // is the success case.
    const int started = posix_spawnp(&pid, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0)
        return false;
    // The main thread does not wait for the browser: a thread of its own
    // reaps the opener and reports a failure.
    std::thread([pid] {
        int status = 0;
        // A signal can interrupt the wait, which is then repeated; any other error ends the thread
        // without a message. The pid is captured by value because the starting function has
        // returned by then.
        while (waitpid(pid, &status, 0) < 0) {
            if (errno != EINTR)
                return;
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            std::fputs("Failed to open website", stderr);
    }).detach();
    return true;
}

// Returns a reference, so assigning to the result replaces the opener for later calls.
WebPageOpener& webPageOpener()
{
    static WebPageOpener opener = &startDesktopOpener;
    return opener;
}

std::string localManualAddress(const std::string& workingDir)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string address = "file://";
    for (unsigned char c : workingDir + "Manual/manual.htm") {
        if (c < 0x20 || c == 0x7F)
            return std::string();
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '-' ||
            c == '.' || c == '_' || c == '~') {
            address += char(c);
        } else {
            address += '%';
            address += hex[c >> 4];
            address += hex[c & 15];
        }
    }
    // The limit counts the encoded text, in which one byte of the path can take three.
    return address.size() <= kMaxManualAddressBytes ? address : std::string();
}

namespace {
std::string currentManualAddress()
{
    CApplicationState* app = getApplicationState();
    return localManualAddress(app ? std::string(app->workingDir.c_str()) : std::string());
}
} // namespace

void OpenWebPage(const char* address, bool localManual)
{
    if (!address || !*address)
        return;
    // Line feeds (every control character) go before the check.
    const std::string cleaned = stripWebAddressControls(address);
    const bool manual = localManual && !cleaned.empty() && cleaned == currentManualAddress();
    if (!manual && !isOpenableWebAddress(cleaned)) {
        refuseAddress();
        return;
    }
    if (CConsole* console = getConsole())
        console->printfDefault("Opening web browser : %s", cleaned.c_str());
    const WebPageOpener& opener = webPageOpener();
    // Calling an empty std::function would throw, so it is tested first and reported like a failed
    // start.
    if (!opener || !opener(cleaned))
        std::fputs("Failed to open website", stderr);
}

void CMainMenu::ConfirmOpenWebsite(const char* address)
{
    if (!pendingWebAddress.empty())
        return;
    // Null becomes an empty string, which is not refused here and still reaches the question.
    const std::string cleaned = stripWebAddressControls(address ? address : "");
    if (!cleaned.empty() && !isOpenableWebAddress(cleaned)) {
        refuseAddress();
        return;
    }
    askToOpenWebPage(cleaned, false);
}

bool CMainMenu::OpenManual()
{
    if (!pendingWebAddress.empty())
        return true;
    const std::string address = currentManualAddress();
    if (address.empty()) {
        refuseAddress();
        return true;
    }
    askToOpenWebPage(address, true);
    return true;
}

void CMainMenu::askToOpenWebPage(const std::string& cleaned, bool localManual)
{
    // Stored before OnURLAsk runs, so that the address is already in place when the rules take
    // over the question by returning true.
    pendingWebAddress = cleaned;
    pendingIsLocalManual = localManual && !cleaned.empty();
    CWorldState* world = getWorldState();
    if (world && world->rules && world->rules->OnURLAsk())
        return;
    CGraphics* graphics = getGraphics();
    irr::gui::IGUIEnvironment* environment = graphics ? graphics->getGUIEnvironment() : nullptr;
    if (!environment || !hasDrawingDriver())
        return;
    const core::stringw caption = fromUtf8(menuText("Open external web browser?"));
    const core::stringw text = fromUtf8(cleaned);
    irr::gui::IGUIWindow* box = environment->addMessageBox(
        caption.c_str(), text.c_str(), false, irr::gui::EMBF_YES | irr::gui::EMBF_NO, nullptr, kConfirmBoxId, nullptr);
    if (!box)
        return;
    // The box's size is known once it exists, so it is centred afterwards: on a screen 1280 wide,
    // a box of 400 goes to x = 640 - 200 = 440.
    const core::rect<s32> r = box->getRelativePosition();
    const s32 x = graphics->getScreenWidth() / 2 - r.getWidth() / 2;
    const s32 y = graphics->getScreenHeight() / 2 - r.getHeight() / 2;
    box->setRelativePosition(core::position2di(x, y));
}

void scriptOpenWebsite(const std::string& address)
{
    if (!hasDrawingDriver()) {
        renderscript::refuse(kNoDriver, "OpenWebsite: no web browser without a video driver; nothing opened");
        return;
    }
    if (CMainMenu* menu = activeMainMenu())
        menu->ConfirmOpenWebsite(address.c_str());
}
