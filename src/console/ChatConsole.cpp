/*
 * Turns the general console into the player's chat line: it sends typed text to the session,
 * completes player names and draws a key hint. What it needs from the game is asked through one
 * shared table of callbacks, where an unset callback falls back to a neutral answer. Showing,
 * opening and running a line all act on the same open flag, and setOpen is where a change of it
 * reaches the script hook.
 */
#include "console/ChatConsole.h"

#include <cstdio>
#include <ctime>

#include <IGUIFont.h>
#include <IVideoDriver.h>

#include "app/Profiler.h"
#include "app/TextUtils.h"

namespace {
CChatConsole* g_chatConsole = nullptr;
} // namespace

CChatConsole::CChatConsole()
{
    maxLines = 200;
    promptLabel = "ALL";
    g_chatConsole = this;
}

CChatConsole::~CChatConsole()
{
    // A newer chat console may have taken the pointer, so only its current holder clears it.
    if (g_chatConsole == this)
        g_chatConsole = nullptr;
}

CChatConsole* getChatConsole() { return g_chatConsole; }

std::string chatLogName()
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    char stamp[41];
    if (now == static_cast<std::time_t>(-1) || !localtime_r(&now, &local)
        || std::strftime(stamp, sizeof(stamp), "%y-%m-%d-%H-%M-%S", &local) == 0)
        return std::string();
    return std::string("../Logs/chat-") + stamp + ".txt";
}

ChatConsoleServices& chatConsoleServices()
{
    static ChatConsoleServices services;
    return services;
}

namespace {
bool forbidden(bool onlyWhenReady)
{
    const ChatConsoleServices& s = chatConsoleServices();
    return s.rulesForbidChat && s.rulesForbidChat(onlyWhenReady);
}

// ASCII letters lower-cased; everything else as it is.
std::string lowerAscii(std::string text)
{
    // Changes bytes one for one, so lengths stay equal and multi-byte UTF-8 characters pass
    // through intact; completeCommand's prefix comparison relies on this.
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return text;
}
} // namespace

void CChatConsole::setVisible(bool show)
{
    // Refusal writes both flags directly, so the exit hook does not run here; an ordinary hide of
    // an open console goes through setOpen and does run it.
    if (forbidden(true) || hideChat) {
        open = false;
        visible = false;
        return;
    }
    visible = show;
    if (open && !show)
        setOpen(false);
}

void CChatConsole::setOpen(bool expand)
{
    if ((expand && forbidden(false)) || hideChat) {
        open = false;
        return;
    }
    // The base call decides the final state, so the hook compares before and after: opening an
    // already open console runs nothing.
    const bool was = open;
    CConsole::setOpen(expand);
    if (was != open && chatConsoleServices().runChatHook)
        chatConsoleServices().runChatHook(open);
}

void CChatConsole::Execute(const core::stringw& line)
{
    const ChatConsoleServices& s = chatConsoleServices();
    if (s.connectedClient && s.connectedClient()) {
        const int player = s.localPlayer ? s.localPlayer() : 0;
        if (player != 0) {
            auto voteName = [&](const wchar_t* word, size_t length, const char* format) {
                const s32 at = line.find(word);
                if (at != 0 && at != 1)
                    return false;
                const core::stringw name = line.subString(u32(length), 32);
                if (player == 2)
                    std::printf(format, toUtf8(name).c_str());
                return true;
            };
            if (!voteName(L"!up ", 4, "TODO: upvoting %s\n"))
                voteName(L"!down ", 6, "TODO: downvoting %s\n");
        }
        // The channel is narrowed to eight bits, so chatChannel must stay within 0 to 255; 256
        // would go out as 0, everybody.
        if (s.sendChat)
            s.sendChat(line, u8(chatChannel));
    }
    setOpen(false);
}

void CChatConsole::completeCommand()
{
    if (inputLine.empty())
        return;
    const std::string text = toUtf8(inputLine);
    const size_t blank = text.rfind(' ');
    const size_t start = blank == std::string::npos ? 0 : blank + 1;
    const std::string word = lowerAscii(text.substr(start));
    if (word.empty())
        return;
    const ChatConsoleServices& s = chatConsoleServices();
    const std::vector<std::string> names = s.characterNames ? s.characterNames() : std::vector<std::string>();
    // The first listed name that fits wins. With "Bobby" known, "hi bo" has start 3 and becomes
    // "hi Bobby", while "bo" alone becomes "Bobby: " as an address.
    for (const std::string& name : names) {
        const std::string lower = lowerAscii(name);
        if (lower == word)
            return;
        if (lower.size() <= word.size() || lower.compare(0, word.size(), word) != 0)
            continue;
        std::string completed = text.substr(0, start) + name;
        if (start == 0)
            completed += ": ";
        inputLine = fromUtf8(completed);
        // Counted after decoding, as the cursor counts wide characters and not UTF-8 bytes.
        cursor = s32(inputLine.size());
        return;
    }
}

void CChatConsole::draw(irr::video::IVideoDriver* driver)
{
    CProfileScope scope("<chatconsole>");
    const ChatConsoleServices& s = chatConsoleServices();
    if ((s.videoRecording && s.videoRecording()) || hideChat)
        return;
    // Kept from before the team colour replaces defaultColour below, since the alpha test and the
    // hint use the earlier value.
    const SColor remembered = defaultColour;
    CConsole::draw(driver);
    if (chatChannel == 0) {
        SColor team;
        defaultColour = s.localTeamColour && s.localTeamColour(team) ? team : ConsoleColour::INFO;
    }
    if (remembered.getAlpha() < 100 || !(s.inGame && s.inGame()) || !visible || !ready || !driver || !font)
        return;
    if (open) {
        if (inputLine.size() <= 15)
            driver->draw2DRectangle(backgroundColour,
                                    core::rect<s32>(windowLeft + 70, windowBottom - 14, windowRight, windowBottom - 3),
                                    nullptr);
        return;
    }
    auto name = [&](s32 code) { return s.keyName ? s.keyName(code) : std::string(); };
    const std::string hint = "chat [" + name(key) + "]" + " team " + "[" + name(teamKey) + "]";
    const s32 middle = (windowLeft + windowRight) / 2;
    font->draw(fromUtf8(hint),
               core::rect<s32>(middle + 75, windowTop + 5, windowRight, windowTop + textOffsetY / 2),
               SColor(remembered.getAlpha(), 0x24, 0x24, 0x24), true, true, nullptr);
}
