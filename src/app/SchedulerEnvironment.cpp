// The main loop's environment as the base layer knows it: the real clocks,
// sleep, the interrupt request and the profiler's idle scope. What the loop
// asks of the engine's objects (the network, the world, the frame settings)
// answers "none" here; the start-up root hands the loop an environment that
// knows them.
#include <cerrno>
#include <chrono>
#include <ctime>
#include <memory>
#include <sys/time.h>

#include "app/Interrupt.h"
#include "app/Profiler.h"
#include "app/TaskScheduler.h"

namespace {
std::unique_ptr<CProfileScope> g_idleScope;
} // namespace

u64 CSchedulerEnvironment::wallClockMicros()
{
    timeval now{};
    gettimeofday(&now, nullptr);
    const double micros = static_cast<double>(now.tv_sec) * 1000000.0 + static_cast<double>(now.tv_usec);
    return static_cast<u64>(micros);
}

s64 CSchedulerEnvironment::frameClockNanos()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void CSchedulerEnvironment::sleepMicros(s64 micros)
{
    if (micros <= 0)
        return;
    timespec wanted{static_cast<time_t>(micros / 1000000), static_cast<long>(micros % 1000000) * 1000};
    timespec remaining{};
    while (nanosleep(&wanted, &remaining) == -1 && errno == EINTR)
        wanted = remaining;
}

bool CSchedulerEnvironment::takeInterruptRequest() { return ::takeInterruptRequest(); }

void CSchedulerEnvironment::shutdownGame() {}

bool CSchedulerEnvironment::networkExists() { return false; }

bool CSchedulerEnvironment::serverHostOpen() { return false; }

bool CSchedulerEnvironment::worldPaused() { return false; }

float CSchedulerEnvironment::fpsLimit() { return 0.0f; }

void CSchedulerEnvironment::setFpsLimit(float) {}

bool CSchedulerEnvironment::frameCapped() { return false; }

bool CSchedulerEnvironment::inputStreamsActive() { return false; }

bool CSchedulerEnvironment::profiling() { return getProfiler().enabled; }

void CSchedulerEnvironment::beginIdleScope() { g_idleScope = std::make_unique<CProfileScope>("<idle>"); }

void CSchedulerEnvironment::endIdleScope() { g_idleScope.reset(); }
