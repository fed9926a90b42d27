#include "script/ScriptCallBound.h"

#include <chrono>

#include "app/Interrupt.h"
#include "app/ProcessRole.h"
#include "script/ScriptManager.h"

namespace {
long long nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

long long secondsToNs(double seconds) { return seconds > 0 ? (long long)(seconds * 1e9) : 0; }

constexpr auto kPoll = std::chrono::milliseconds(20);
// While no call is near its bound and no Ctrl+C waits, the thread wakes this
// seldom (every bound is a second or more): a wake costs the process a
// context switch, 50 a second at kPoll.
constexpr auto kIdlePoll = std::chrono::milliseconds(200);
} // namespace

double scriptCallBoundSeconds(bool consoleStatement, bool serverScripts)
{
    if (consoleStatement)
        return kConsoleStatementBoundSeconds;
    if ((processIsClient() || serverScripts) && !processHostsServer())
        return kJoinedClientCallBoundSeconds;
    return 0;
}

CScriptCallBound::CScriptCallBound(CScriptManager& manager) : manager(manager)
{
    thread = std::thread(&CScriptCallBound::loop, this);
}

CScriptCallBound::~CScriptCallBound()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopRequested = true;
    }
    wake.notify_all();
    if (thread.joinable())
        thread.join();
}

void CScriptCallBound::begin(double boundSeconds)
{
    cause.store(ScriptAbortCause::TimedOut);
    startedNs.store(nowNs());
    boundNs.store(secondsToNs(boundSeconds));
    serial.fetch_add(1);
    running.store(true);
}

void CScriptCallBound::end()
{
    running.store(false);
    serial.fetch_add(1);
}

void CScriptCallBound::loop()
{
    const long long interruptedNs = secondsToNs(kInterruptedCallSeconds);
    // Once a call was aborted for a Ctrl+C, the calls after it until the
    // main loop takes the request are aborted at once: a tick of many
    // scripts that do not return ends in moments, not a second each.
    bool abortedForInterrupt = false;
    const long long idlePollNs = std::chrono::duration_cast<std::chrono::nanoseconds>(kIdlePoll).count();
    auto poll = kPoll;
    std::unique_lock<std::mutex> lock(mutex);
    while (!wake.wait_for(lock, poll, [this] { return stopRequested; })) {
        const bool interrupted = interruptPending();
        if (!interrupted)
            abortedForInterrupt = false;
        const bool callRunning = running.load();
        const unsigned long long seen = serial.load();
        const long long ran = nowNs() - startedNs.load();
        const long long bound = boundNs.load();
        // The next look comes a poll after this one while a Ctrl+C waits or
        // the running call is within an idle poll of its bound (or past it).
        const bool near = interrupted || abortedForInterrupt || (callRunning && bound > 0 && ran >= bound - idlePollNs);
        poll = near ? kPoll : kIdlePoll;
        if (!callRunning)
            continue;
        ScriptAbortCause why;
        if (interrupted && (abortedForInterrupt || ran >= interruptedNs)) {
            why = ScriptAbortCause::Interrupted;
            abortedForInterrupt = true;
        }
        else if (bound > 0 && ran >= bound)
            why = ScriptAbortCause::TimedOut;
        else
            continue;
        // Only the call measured: the manager checks the serial under its
        // lock, which begin and end are called under.
        manager.AbortBoundedCall(seen, why);
    }
}
