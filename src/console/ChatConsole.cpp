#include "console/ChatConsole.h"

#include <ctime>

namespace {
CChatConsole* g_chatConsole = nullptr;
} // namespace

CChatConsole::CChatConsole()
{
    maxLines = 200;
    g_chatConsole = this;
}

CChatConsole::~CChatConsole()
{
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
