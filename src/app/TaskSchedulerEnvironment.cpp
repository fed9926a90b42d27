// The engine's side of the main loop: the real clocks and sleep, and the
// objects the loop consults each frame.
#include <cerrno>
#include <chrono>
#include <ctime>
#include <sys/time.h>

#include "app/TaskScheduler.h"

// Present-day counts, near 1.7e15 microseconds, lie below 2^53, so the double holds them exactly.
u64 CSchedulerEnvironment::wallClockMicros()
{
    timeval now{};
    gettimeofday(&now, nullptr);
    const double micros = static_cast<double>(now.tv_sec) * 1000000.0 + static_cast<double>(now.tv_usec);
    return static_cast<u64>(micros);
}

// The steady clock never runs backwards, so the difference of two readings stays a valid length
// when the system time is changed. A single reading means nothing by itself.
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
    // nanosleep wants whole seconds and fewer than 1e9 nanoseconds: 1500000 becomes 1 s and
    // 500000000 ns.
    timespec wanted{static_cast<time_t>(micros / 1000000), static_cast<long>(micros % 1000000) * 1000};
    timespec remaining{};
    while (nanosleep(&wanted, &remaining) == -1 && errno == EINTR)
        wanted = remaining;
}

bool CSchedulerEnvironment::takeInterruptRequest() { return false; }
void CSchedulerEnvironment::shutdownGame() {}
bool CSchedulerEnvironment::networkExists() { return false; }
bool CSchedulerEnvironment::serverHostOpen() { return false; }
bool CSchedulerEnvironment::worldPaused() { return false; }
// A limit of 0 together with no frame cap makes the scheduler's framePadding return 0.
float CSchedulerEnvironment::fpsLimit() { return 0.0f; }
void CSchedulerEnvironment::setFpsLimit(float) {}
bool CSchedulerEnvironment::frameCapped() { return false; }
bool CSchedulerEnvironment::profiling() { return false; }
void CSchedulerEnvironment::beginIdleScope() {}
void CSchedulerEnvironment::endIdleScope() {}
