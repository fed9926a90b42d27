#include "console/Console.h"

#include <ctime>
#include <cstdio>

namespace {
CConsole* g_console = nullptr;
bool g_consoleCreated = false;
} // namespace

CConsole* getConsole() { return g_console; }
void setConsole(CConsole* console)
{
    g_console = console;
    if (console)
        g_consoleCreated = true;
}
bool isConsoleCreated() { return g_consoleCreated; }

CConsole::CConsole() { resetConsoleColours(); }

CConsole::~CConsole()
{
    if (g_console == this)
        g_console = nullptr;
}

void CConsole::printDefault(std::string_view text) { print(text, defaultColour); }

void CConsole::print(std::string_view text, SColor colour)
{
    if (colour == ConsoleColour::SILENT)
        return;
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    fmt::print("[{:02}:{:02}:{:02}] {}\n", local.tm_hour, local.tm_min, local.tm_sec, text);
}

std::string CConsole::formatPrintf(const char* format, fmt::printf_args args)
{
    try {
        return fmt::vsprintf(fmt::string_view(format), args);
    } catch (const fmt::format_error&) {
        // A format that does not match its arguments prints as it stands.
        return std::string("(bad format) ") + format;
    }
}
