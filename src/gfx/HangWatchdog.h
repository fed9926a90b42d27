#pragma once
// The script time-out watchdog: a thread that aborts an outermost script call
// which has run through one whole period without another outermost call
// starting, so that a script stuck in a loop cannot freeze the game.
//
// Each period it compares the script manager's call counter with its value at
// the start of the period; when the counter has not moved and a call is
// running, it aborts the executing script. The period is fixed when the
// watchdog starts. The graphics object owns it and stops it before the script
// manager goes.
#include <condition_variable>
#include <mutex>
#include <thread>

class CHangWatchdog
{
public:
    // Starts the thread; a period of 0 or less starts none.
    explicit CHangWatchdog(float periodSeconds);
    // Stops the thread and waits for it.
    ~CHangWatchdog();
    CHangWatchdog(const CHangWatchdog&) = delete;
    CHangWatchdog& operator=(const CHangWatchdog&) = delete;

    bool running() const { return thread.joinable(); }
    float period() const { return periodSeconds; }

private:
    void loop();
    // Sleeps one whole period (resuming after early wake-ups); false when stopped.
    bool sleepOnePeriod();

    const float periodSeconds;
    std::mutex mutex;
    std::condition_variable wake;
    bool stopRequested = false;
    std::thread thread;
};
