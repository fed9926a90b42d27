// Joining a server by a typed address ("host:port", cl_joinaddress).
#include "menus/JoinAddress.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "app/TextUtils.h"
#include "console/Console.h"
#include "console/ConsoleColour.h"
#include "menus/MainMenu.h"
#include "menus/MainMenuGui.h"
#include "net/session/Net.h"

namespace {
constexpr u16 kDefaultJoinPort = 50301;
// Longest address text echoed in a line.
constexpr size_t kEchoBytes = 200;

// Cuts by bytes first and strips control characters afterwards, while the dots depend on the typed
// length: a 201-byte text shows its first 200 bytes and "...", a 200-byte text gets no dots.
std::string echoed(const std::string& text)
{
    std::string shown = stripControlCharacters(text.substr(0, kEchoBytes));
    if (text.size() > kEchoBytes)
        shown += "...";
    return shown;
}

void refuse(const std::string& address, const char* why)
{
    const std::string line = "Cannot join " + echoed(address) + ": " + why;
    if (CConsole* console = getConsole())
        console->printf(ConsoleColour::ERROR, "%s", line.c_str());
    menugui::messageBox(L"Cannot join", menugui::fromUtf8(line), true, nullptr, menugui::find(15000));
}
} // namespace

void SplitHostPort(const std::string& text, std::string& host, s32& port)
{
    const size_t colon = text.find(':');
    // Without a colon this is substr(0, npos), which is the whole text, so that case needs no
    // branch of its own.
    host = text.substr(0, colon);
    const std::string portText = colon == std::string::npos ? text : text.substr(colon + 1);
    // strtol sets errno on overflow but never clears it, so a stale ERANGE from an earlier call
    // would saturate a good port.
    errno = 0;
    const long value = std::strtol(portText.c_str(), nullptr, 10);
    // Both tests are needed: where long has 64 bits, 5000000000 raises no ERANGE but exceeds
    // INT_MAX, and where it has 32 bits only ERANGE reveals the overflow.
    if (errno == ERANGE || value > INT_MAX || value < INT_MIN)
        port = value < 0 ? INT_MIN : INT_MAX;
    else
        port = s32(value);
}

JoinTarget ParseJoinAddress(const std::string& text)
{
    JoinTarget target;
    const size_t colon = text.find(':');
    if (colon == std::string::npos) {
        target.host = text;
        target.port = kDefaultJoinPort;
    } else {
        s32 port = 0;
        SplitHostPort(text, target.host, port);
        // A port keeps all of its digits: one outside 1..65535 is refused,
        // never cut to its low 16 bits.
        const std::string digits = text.substr(colon + 1);
        // The first non-blank character must be a digit: "host: 80" passes and "host:+80" is
        // refused although strtol reads 80. Text after the digits is ignored, so "host:80abc"
        // gives 80.
        const size_t first = digits.find_first_not_of(" \t");
        const bool hasDigits = first != std::string::npos && digits[first] >= '0' && digits[first] <= '9';
        if (!hasDigits || port < 1 || port > 65535) {
            target.error = "the port must be a number from 1 to 65535";
            return target;
        }
        target.port = u16(port);
    }
    if (target.host.empty()) {
        target.error = "no host given";
        return target;
    }
    u32 address = 0;
    // Comes last because it may have to resolve a name; a bad port or an empty host is refused
    // without that lookup.
    if (!CNet::StringToAddress(target.host, address)) {
        target.error = "the host is not known";
        return target;
    }
    target.address = address;
    target.ok = true;
    return target;
}

// Returns true on every path, so the result does not tell whether a connection was started.
bool CMainMenu::JoinAddress()
{
    CNet* net = getNet();
    if (!net)
        return true;
    // Runs before the address is parsed, so the current connection ends even when the new address
    // is then refused.
    if (net->clientHost)
        net->DisconnectClient();
    const std::string text = net->cl_joinaddress;
    const JoinTarget target = ParseJoinAddress(text);
    if (!target.ok) {
        refuse(text, target.error.c_str());
        return true;
    }
    if (CConsole* console = getConsole())
        console->printfDefault("Joining address: %s:%i", echoed(target.host).c_str(), int(target.port));
    net->client_Connect(target.address, target.port);
    return true;
}
