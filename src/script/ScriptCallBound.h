#pragma once
// The time bound of script calls, apart from the g_timeoutscripts watchdog:
// a thread that aborts an outermost script call once it has run past its
// bound, and any call still running a moment after a Ctrl+C, so that the main
// loop can stop in order. A joined client bounds every call (its server's
// scripts are hostile input to it), a console statement is bounded on every
// side; other calls have no bound but the Ctrl+C one.
//
// The script manager tells it when an outermost call begins and ends (under
// the manager's abort lock); it keeps aborting the executing context every
// poll while the call is over its bound, so that a call which a nested abort
// only returned to is aborted too.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

class CScriptManager;

// Seconds a joined client's script call may run.
inline constexpr double kJoinedClientCallBoundSeconds = 5.0;
// Seconds a statement typed on the script console may run.
inline constexpr double kConsoleStatementBoundSeconds = 5.0;
// Seconds a call may have run when a Ctrl+C is pending before it is aborted.
inline constexpr double kInterruptedCallSeconds = 1.0;

enum class ScriptAbortCause : unsigned char
{
    TimedOut,
    Interrupted,
    // The script memory budget refused a request no exception could be
    // raised for (script/ScriptLibraryMemory.h).
    OutOfMemory,
};

class CScriptCallBound
{
public:
    explicit CScriptCallBound(CScriptManager& manager);
    ~CScriptCallBound();
    CScriptCallBound(const CScriptCallBound&) = delete;
    CScriptCallBound& operator=(const CScriptCallBound&) = delete;

    // An outermost call begins with the bound in seconds (0: none) or ends.
    // The manager calls both under its abort lock.
    void begin(double boundSeconds);
    void end();

    // Whether the call of that serial is the one running now.
    bool isCurrent(unsigned long long callSerial) const { return running.load() && serial.load() == callSerial; }
    // Why this thread last aborted the running call; an abort by someone
    // else (the g_timeoutscripts watchdog) reads as a time-out. Set before
    // the abort, read by the call's owner when the call comes back aborted.
    ScriptAbortCause lastCause() const { return cause.load(); }
    void noteCause(ScriptAbortCause why) { cause.store(why); }

private:
    void loop();

    CScriptManager& manager;
    std::atomic<unsigned long long> serial{0};
    std::atomic<bool> running{false};
    std::atomic<long long> startedNs{0};
    std::atomic<long long> boundNs{0};
    std::atomic<ScriptAbortCause> cause{ScriptAbortCause::TimedOut};

    std::mutex mutex;
    std::condition_variable wake;
    bool stopRequested = false;
    std::thread thread;
};

// The bound an outermost call gets in this process: a console statement its
// own, every call of a joined client (not hosting the server), or of one that
// still runs what a server sent (serverScripts), the client's.
double scriptCallBoundSeconds(bool consoleStatement, bool serverScripts);
