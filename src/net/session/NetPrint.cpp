/*
 * Prints the session's lines to the console, or to standard output while there is no console, and
 * supplies a clock, a tick rate and the one shared set of notice callbacks.
 */
#include "net/session/NetPrint.h"
#include "net/session/NetNotices.h"

#include <chrono>
#include <cstdio>

#include "app/TaskScheduler.h"
#include "console/Console.h"
#include "console/ConsoleColour.h"

namespace {
void out(const std::string& text, const SColor* colour)
{
    if (CConsole* console = getConsole()) {
        if (colour)
            console->print(text, *colour);
        else
            console->printDefault(text);
        return;
    }
    std::printf("%s\n", text.c_str());
    // Flushed per line, since redirected output is usually buffered and would show up late.
    std::fflush(stdout);
}
} // namespace

void netPrint(const std::string& text) { out(text, nullptr); }
void netPrintError(const std::string& text) { out(text, &ConsoleColour::ERROR); }
void netPrintWarning(const std::string& text) { out(text, &ConsoleColour::WARNING); }

u64 netNowMs()
{
    using namespace std::chrono;
    // A steady clock has no fixed epoch: only differences between two readings mean anything, and
    // wall-clock changes don't disturb them.
    return static_cast<u64>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

u32 netTicksPerSecond()
{
    const CTaskScheduler* scheduler = getTaskScheduler();
    // A missing scheduler or a rate of zero or less gives 30, so the result is never zero and can
    // be divided by.
    return scheduler && scheduler->ticksPerSecond > 0 ? static_cast<u32>(scheduler->ticksPerSecond) : 30u;
}

NetNotices& netNotices()
{
    static NetNotices notices;
    return notices;
}

void showNetNotice(const std::string& text, const std::string& ip)
{
    // Calling an empty std::function throws, so an unset popup is skipped.
    if (netNotices().popup)
        netNotices().popup(text, ip);
}
