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

// The share of a joined client's time its server's scripts may take. A
// tick or frame hook of theirs is aborted past kFrameHookBoundSeconds (the
// other calls keep the joined client's bound); their calls, of every kind,
// take at most kReceivedShareOfSecond of each second in sum: once they
// have, their tick and frame hooks are skipped until the next second (one
// that began within the share runs to its own bound), while the hooks
// their server's messages bring
// (commands and the like) run on as they come. A client whose server's
// scripts passed their share kSecondsOverShareToLeave seconds running
// leaves the server. The calls a leave runs (destructors, hooks) take at
// most kLeaveBoundSeconds in sum; past it they are aborted at once.
inline constexpr double kFrameHookBoundSeconds = 0.25;
// A build with the address sanitizer (the tests' build) runs script code
// and the natives it calls several times slower than a release build, the
// more so on a loaded machine: there a tick or frame hook gets
// kBuildSlowdown times its bound (the joined client's 5 s) until one of the
// server's tick or frame hooks was aborted at that bound, and the bound of
// a release build after; a client leaves after kBuildLeaveSlowdown times
// the seconds over the share. The share of a second is the same in every
// build.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORV_SCRIPT_BOUND_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ORV_SCRIPT_BOUND_SANITIZED 1
#endif
#ifdef ORV_SCRIPT_BOUND_SANITIZED
inline constexpr double kBuildSlowdown = 20.0;
inline constexpr int kBuildLeaveSlowdown = 6;
#else
inline constexpr double kBuildSlowdown = 1.0;
inline constexpr int kBuildLeaveSlowdown = 1;
#endif
inline constexpr double kReceivedShareOfSecond = 1.0 / 3.0;
inline constexpr int kSecondsOverShareToLeave = 10;
inline constexpr double kLeaveBoundSeconds = 3.0;

// What an outermost call is, for the bounds above.
enum class ScriptCallKind : unsigned char
{
    Other,
    // A hook the game calls every tick or every frame.
    TickOrFrameHook,
};

// The received scripts' time: the seconds (steady clock, in nanoseconds)
// and what their calls took in each. Main thread only.
class CReceivedTimeShare
{
public:
    void reset();
    // Counts a received outermost call that ran from startNs to endNs.
    void add(long long startNs, long long endNs);
    // Whether a tick or frame hook may run now (false: the share of this
    // second is taken); the first refusal of a second prints its line.
    bool admitsTickHook(long long nowNs);
    // The seconds running, up to the last one ended, whose share was taken.
    int secondsOverRunning(long long nowNs);

    // A leave begins (the engine is about to be shut down or the game
    // cleared): from now until reset, the calls share kLeaveBoundSeconds.
    void beginLeave();
    bool leaving() const { return inLeave; }
    long long leaveRemainingNs() const;

    // The bound of a tick or frame hook now, and the note that one was
    // aborted at it.
    double tickHookBoundSeconds() const;
    void noteTickHookTimedOut() { hookTimedOut = true; }

private:
    void roll(long long nowNs);
    void closeSecond();

    long long secondStartNs = 0;
    long long usedNs = 0;
    int overRunning = 0;
    bool linePrinted = false;
    bool inLeave = false;
    long long leaveUsedNs = 0;
    bool hookTimedOut = false;
};
CReceivedTimeShare& receivedTimeShare();
long long scriptClockNs();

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
    // The manager calls both under its abort lock. A call of the server's
    // scripts on a joined client (shared) counts against their time share
    // when it ends.
    void begin(double boundSeconds, bool shared = false);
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
    // Main thread only: whether the running outermost call counts against
    // the received scripts' share.
    bool sharedCall = false;
    // Set by begin() for a bound shorter than the thread's idle poll: the
    // thread looks at once instead of at its next idle wake.
    std::atomic<bool> nudged{false};

    std::mutex mutex;
    std::condition_variable wake;
    bool stopRequested = false;
    std::thread thread;
};

// The bound an outermost call gets in this process: a console statement its
// own, every call of a joined client (not hosting the server), or of one that
// still runs what a server sent (serverScripts), the client's.
double scriptCallBoundSeconds(bool consoleStatement, bool serverScripts);
// Whether an outermost call of the server's scripts (received) counts
// against their time share: on a client that does not host the server.
bool receivedCallShared(bool received);
