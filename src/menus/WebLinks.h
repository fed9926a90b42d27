#pragma once
// Opening web pages. A page opens only after the player agreed
// (CMainMenu::ConfirmOpenWebsite asks; OpenWebPage opens), and only an http
// or https address: scripts a server sends may ask, so an address is
// hostile. Control characters are stripped before the question shows it; an
// address that is not http(s), starts with "-", or is longer than 255 bytes
// is refused with a rate-bounded console line, and the opener never sees it.
//
// The opener is the desktop's URL opener `xdg-open`, started as a separate
// process without a shell, the address its only argument, and not waited
// for on the main thread. Tests replace it (webPageOpener).
#include <functional>
#include <string>

// The address without control characters (C0, DEL and C1 code points of
// the UTF-8 text; bytes of broken UTF-8 sequences are dropped too).
std::string stripWebAddressControls(const std::string& address);
// An address that may be opened: http:// or https:// (either case) with a
// host, no leading "-", at most kMaxWebAddressBytes bytes, no control
// characters and no spaces.
bool isOpenableWebAddress(const std::string& address);
constexpr std::size_t kMaxWebAddressBytes = 255;

// Opens a checked address in the desktop's browser. Returns false when the
// opener could not be started. Replaceable for tests.
using WebPageOpener = std::function<bool(const std::string& address)>;
WebPageOpener& webPageOpener();
// The default opener: xdg-open, without a shell, reaped off the main thread.
bool startDesktopOpener(const std::string& address);

// The local manual's address, which the program builds itself (never a
// script): "file://", the working folder and "Manual/manual.htm", every byte
// of the path outside letters, digits and "/-._~" percent-encoded. Empty
// when the path holds a control character or the address would be longer
// than kMaxManualAddressBytes.
std::string localManualAddress(const std::string& workingDir);
constexpr std::size_t kMaxManualAddressBytes = 4096;

// Opens a page the player agreed to: "Opening web browser : <address>" on
// the console, then the opener. Null, empty or refused addresses do nothing
// (a refusal prints its line). With localManual (only the main menu's
// manual button asks so), the one address that passes besides http(s) ones
// is exactly the local manual's address of the working folder.
void OpenWebPage(const char* address, bool localManual = false);

// The script function Engine::OpenWebsite: without a video driver (always
// on the server) one line and nothing else; else the main menu asks.
void scriptOpenWebsite(const std::string& address);
