#include "script/ScriptCallBound.h"

#include <algorithm>
#include <chrono>
#include <string>

#include "app/Interrupt.h"
#include "app/ProcessRole.h"
#include "console/Console.h"
#include "console/RateBoundedLine.h"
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

long long scriptClockNs() { return nowNs(); }

namespace {
constexpr long long kSecondNs = 1000000000LL;
const long long kShareNs = (long long)(kReceivedShareOfSecond * 1e9);
CReceivedTimeShare g_receivedTime;
} // namespace

CReceivedTimeShare& receivedTimeShare() { return g_receivedTime; }

void CReceivedTimeShare::reset() { *this = CReceivedTimeShare(); }

void CReceivedTimeShare::closeSecond()
{
    overRunning = usedNs >= kShareNs ? overRunning + 1 : 0;
    secondStartNs += kSecondNs;
    usedNs = 0;
    linePrinted = false;
}

void CReceivedTimeShare::roll(long long now)
{
    if (secondStartNs == 0) {
        secondStartNs = now;
        return;
    }
    if (now < secondStartNs + kSecondNs)
        return;
    closeSecond();
    // A whole second with no call at all ends the run.
    if (now >= secondStartNs + kSecondNs) {
        overRunning = 0;
        secondStartNs += (now - secondStartNs) / kSecondNs * kSecondNs;
    }
}

void CReceivedTimeShare::add(long long startNs, long long endNs)
{
    if (endNs <= startNs)
        return;
    if (inLeave)
        leaveUsedNs += endNs - startNs;
    roll(startNs);
    // A call that ran into the seconds after the one it began in counts in
    // each of them for the part it ran there.
    long long from = std::max(startNs, secondStartNs);
    while (endNs >= secondStartNs + kSecondNs) {
        usedNs += secondStartNs + kSecondNs - from;
        from = secondStartNs + kSecondNs;
        closeSecond();
    }
    usedNs += endNs - from;
}

bool CReceivedTimeShare::admitsTickHook(long long now)
{
    roll(now);
    if (usedNs < kShareNs)
        return true;
    if (!linePrinted) {
        linePrinted = true;
        printRefusalLine("received scripts' time", ConsoleColour::WARNING,
                         "Client: the server's scripts took their third of this second; their tick and frame hooks "
                         "wait for the next second");
    }
    return false;
}

int CReceivedTimeShare::secondsOverRunning(long long now)
{
    roll(now);
    return overRunning;
}

void CReceivedTimeShare::beginLeave() { inLeave = true; }

double CReceivedTimeShare::tickHookBoundSeconds() const
{
    return kFrameHookBoundSeconds * (hookTimedOut ? 1.0 : kBuildSlowdown);
}

long long CReceivedTimeShare::leaveRemainingNs() const
{
    return std::max(0LL, (long long)(kLeaveBoundSeconds * 1e9) - leaveUsedNs);
}

bool receivedCallShared(bool received) { return received && !processHostsServer(); }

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

void CScriptCallBound::begin(double boundSeconds, bool shared)
{
    cause.store(ScriptAbortCause::TimedOut);
    // A call without a bound (a server's, the process's own) is timed only
    // for a Ctrl+C, whose second the thread counts from when it first sees
    // the call: the call does without a clock read of its own.
    startedNs.store(boundSeconds > 0 || shared ? nowNs() : 0);
    boundNs.store(secondsToNs(boundSeconds));
    sharedCall = shared;
    serial.fetch_add(1);
    running.store(true);
    // A bound shorter than an idle poll is looked at from its start.
    if (boundSeconds > 0 && secondsToNs(boundSeconds) < std::chrono::duration_cast<std::chrono::nanoseconds>(kIdlePoll).count()) {
        nudged.store(true);
        wake.notify_one();
    }
}

void CScriptCallBound::end()
{
    running.store(false);
    serial.fetch_add(1);
    if (sharedCall) {
        sharedCall = false;
        receivedTimeShare().add(startedNs.load(), nowNs());
    }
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
    for (;;) {
        wake.wait_for(lock, poll, [this] { return stopRequested || nudged.exchange(false); });
        if (stopRequested)
            break;
        const bool interrupted = interruptPending();
        if (!interrupted)
            abortedForInterrupt = false;
        const bool callRunning = running.load();
        const unsigned long long seen = serial.load();
        const long long now = nowNs();
        long long started = startedNs.load();
        // A call begun without a time is timed from here (a call begun
        // since keeps the time its own begin stored).
        if (callRunning && started == 0 && startedNs.compare_exchange_strong(started, now))
            started = now;
        const long long ran = now - started;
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
