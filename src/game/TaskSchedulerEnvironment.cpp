// The engine's side of the main loop: the real clocks and sleep, and the
// objects the loop consults each frame.
#include <cerrno>
#include <chrono>
#include <ctime>
#include <memory>
#include <sys/time.h>

#include "game/GameModule.h"
#include "app/Interrupt.h"
#include "app/Profiler.h"
#include "app/TaskScheduler.h"
#include "game/WorldTask.h"
#include "gfx/Graphics.h"
#include "net/session/Net.h"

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

void CSchedulerEnvironment::shutdownGame()
{
    if (CGameModule* game = getGameModule())
        game->Shutdown();
}

bool CSchedulerEnvironment::networkExists() { return getNet() != nullptr; }

bool CSchedulerEnvironment::serverHostOpen()
{
    CNet* net = getNet();
    return net && net->isServer();
}

bool CSchedulerEnvironment::worldPaused()
{
    CWorldTask* world = getWorldTask();
    return world && world->paused;
}

float CSchedulerEnvironment::fpsLimit()
{
    CGraphics* graphics = getGraphics();
    return graphics ? graphics->v_fpslimit : 0.0f;
}

void CSchedulerEnvironment::setFpsLimit(float limit)
{
    if (CGraphics* graphics = getGraphics())
        graphics->v_fpslimit = limit;
}

bool CSchedulerEnvironment::frameCapped()
{
    CGraphics* graphics = getGraphics();
    return graphics && graphics->v_capped;
}

bool CSchedulerEnvironment::profiling() { return getProfiler().enabled; }

void CSchedulerEnvironment::beginIdleScope() { g_idleScope = std::make_unique<CProfileScope>("<idle>"); }

void CSchedulerEnvironment::endIdleScope() { g_idleScope.reset(); }
