/*
 * A worker thread samples the script manager's call counter, sleeps one period and samples again;
 * an unmoved counter while a script runs gets that script aborted. Destruction sets a flag under
 * the mutex, wakes the sleeper and joins the thread, so it does not wait out the period.
 */
#include "gfx/HangWatchdog.h"

#include <chrono>

#include "script/ScriptManager.h"
#include "script/ScriptSystem.h"

CHangWatchdog::CHangWatchdog(float periodSeconds) : periodSeconds(periodSeconds)
{
    if (periodSeconds > 0)
        thread = std::thread(&CHangWatchdog::loop, this);
}

CHangWatchdog::~CHangWatchdog()
{
    {
        // Without the lock, the flag could change between the sleeper's test and its blocking, and
        // the notification would be lost.
        std::lock_guard<std::mutex> lock(mutex);
        stopRequested = true;
    }
    wake.notify_all();
    if (thread.joinable())
        thread.join();
}

bool CHangWatchdog::sleepOnePeriod()
{
    const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(periodSeconds));
    const auto until = std::chrono::steady_clock::now() + period;
    std::unique_lock<std::mutex> lock(mutex);
    return !wake.wait_until(lock, until, [this] { return stopRequested; });
}

void CHangWatchdog::loop()
{
    for (;;) {
        // The script manager exists from before the graphics object until after it.
        CScriptManager* manager = getScriptManager();
        const unsigned long long before = manager ? manager->callCounter.load() : 0;
        if (!sleepOnePeriod())
            return;
        manager = getScriptManager();
        if (!manager)
            continue;
        const unsigned long long after = manager->callCounter.load();
        if (before == after && manager->scriptRunning.load())
            manager->AbortRunningScript();
    }
}
