#include "app/TaskScheduler.h"

#include "app/Interrupt.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/Profiler.h"
#include "app/Task.h"

namespace {
CTaskScheduler* g_scheduler = nullptr;

// Frames needing fewer ticks than this run quietly.
constexpr u64 kLagTicks = 2;
// Frames needing this many ticks or more count as too slow.
constexpr u64 kSlowTicks = 6;
// Slow frames in a row that pass before the warning is printed.
constexpr s32 kSilentSlowFrames = 5;
// At most this many ticks run in one frame; the rest is dropped.
constexpr u64 kMaxTicksPerFrame = 10;
// A gap between two clock steps of this many ms or more counts as none.
constexpr u64 kMaxGapMs = 2001;

double wallMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

CSchedulerEnvironment& defaultEnvironment()
{
    static CSchedulerEnvironment environment;
    return environment;
}
} // namespace

s32 CTaskScheduler::slowFrameCount = 0;

CTaskScheduler* getTaskScheduler() { return g_scheduler; }
u64 getGameTicks() { return g_scheduler ? g_scheduler->tickCount : 0; }

bool tickTimesPrinted()
{
    static const bool wanted = [] {
        const char* text = std::getenv("ORV_TICK_TIMES");
        return text && std::string(text) == "1";
    }();
    return wanted;
}

CTaskScheduler::CTaskScheduler(u64 ticksPerSecond_, CSchedulerEnvironment* environment_)
    : ticksPerSecond(ticksPerSecond_)
    , environment(environment_ ? environment_ : &defaultEnvironment())
{
    g_scheduler = this;
}

CTaskScheduler::~CTaskScheduler()
{
    if (g_scheduler == this)
        g_scheduler = nullptr;
}

void CTaskScheduler::insertByPriority(CTask* task)
{
    auto it = std::find_if(activeTasks.begin(), activeTasks.end(),
                           [task](const CTask* other) { return other->priority > task->priority; });
    activeTasks.insert(it, task);
}

bool CTaskScheduler::AddTask(CTask* task)
{
    if (!task->Start())
        return false;
    insertByPriority(task);
    return true;
}

void CTaskScheduler::PauseTask(CTask* task)
{
    if (std::find(activeTasks.begin(), activeTasks.end(), task) == activeTasks.end())
        return;
    task->OnPause();
    activeTasks.remove(task);
    pausedTasks.push_back(task);
}

void CTaskScheduler::ResumeTask(CTask* task)
{
    if (std::find(pausedTasks.begin(), pausedTasks.end(), task) == pausedTasks.end())
        return;
    task->OnResume();
    pausedTasks.remove(task);
    insertByPriority(task);
}

void CTaskScheduler::RemoveTask(CTask* task)
{
    if (std::find(activeTasks.begin(), activeTasks.end(), task) != activeTasks.end()) {
        task->stopped = true;
        return;
    }
    if (std::find(pausedTasks.begin(), pausedTasks.end(), task) != pausedTasks.end()) {
        task->Stop();
        pausedTasks.remove(task);
    }
}

void CTaskScheduler::StopAllTasks()
{
    for (CTask* task : activeTasks)
        task->stopped = true;
    // Stop may pause or remove other tasks: take the list out first.
    std::list<CTask*> paused;
    paused.swap(pausedTasks);
    for (CTask* task : paused)
        task->Stop();
}

void CTaskScheduler::updateClock()
{
    previousMs = currentMs;
    currentMs = environment->wallClockMicros() / 1000;

    u64 gap = currentMs - previousMs;
    // A long stall (or a clock set back, which wraps to a huge gap) counts as
    // no time at all, so the game does not try to catch up on it.
    if (gap >= kMaxGapMs)
        gap = 0;
    elapsedMs += gap;

    previousTicksDue = ticksDue;
    const u64 tickStepMs = 1000 / ticksPerSecond;
    // The tick at game time 0 falls due too, so the loop's first frame runs
    // a tick at once instead of a whole tick step later; later frames run the
    // same number of ticks as before.
    ticksDue = elapsedMs / tickStepMs + 1;
}

f32 CTaskScheduler::tickFraction() const
{
    const u64 tickStepMs = 1000 / ticksPerSecond;
    if (tickStepMs == 0)
        return 0.0f;
    return f32(elapsedMs % tickStepMs) / f32(tickStepMs);
}

void CTaskScheduler::reportLag(bool paused)
{
    if (ticksThisFrame < kLagTicks || paused) {
        slowFrameCount = 0;
        return;
    }
    if (ticksThisFrame < kSlowTicks) {
        std::printf("LAG %i\n", static_cast<int>(ticksThisFrame));
        std::fflush(stdout);
        return;
    }
    if (slowFrameCount++ >= kSilentSlowFrames) {
        std::printf("GAME IS RUNNING TOO SLOW, IF THIS IS A SERVER SET LESS MAX PLAYERS sv_maxplayers (%i)\n",
                    static_cast<int>(ticksThisFrame));
        std::fflush(stdout);
    }
}

s64 CTaskScheduler::framePadding(s64 frameStartNanos)
{
    const s64 elapsedMicros = (environment->frameClockNanos() - frameStartNanos) / 1000;

    float limit = environment->fpsLimit();
    // Anything below 30 is raised to 30; so is a value that is no number at
    // all (a script can store one), which would give no sleep length.
    if (limit != 0.0f && !(limit >= 30.0f)) {
        limit = 30.0f;
        environment->setFpsLimit(limit);
    }

    float target;
    if (environment->frameCapped())
        target = 33333.33203125f - static_cast<float>(elapsedMicros) - 5000.0f;
    else if (limit != 0.0f)
        target = 1000000.0f / limit - static_cast<float>(elapsedMicros);
    else
        return 0;

    const s64 micros = static_cast<s64>(target);
    return micros > 0 ? micros : 0;
}

void CTaskScheduler::padAndNap(s64 paddingMicros, bool paused)
{
    // A server's frame sleeps twice (padded to 5 ms, then the 1 ms nap of a
    // frame without a tick): each wake costs the process a thread switch,
    // on a virtual machine tens of microseconds of its processor time. With
    // no profiler scope to open between them the two are slept as one, and
    // the frame ends when the second would have ended.
    s64 napMicros = 0;
    const bool napping = environment->networkExists();
    if (napping && environment->serverHostOpen()) {
        if (paused)
            napMicros = 400 * 1000;
        else if (ticksThisFrame == 0)
            napMicros = 1000;
    }
    const bool scoped = napping && environment->profiling();
    if (!scoped) {
        if (paddingMicros + napMicros > 0)
            environment->sleepMicros(paddingMicros + napMicros);
        return;
    }
    if (paddingMicros > 0)
        environment->sleepMicros(paddingMicros);
    environment->beginIdleScope();
    if (napMicros > 0)
        environment->sleepMicros(napMicros);
    environment->endIdleScope();
}

void CTaskScheduler::runFrame()
{
    if (environment->takeInterruptRequest())
        environment->shutdownGame();

    const s64 frameStart = environment->frameClockNanos();
    const bool paused = environment->serverHostOpen() && environment->worldPaused();

    updateClock();
    ticksThisFrame = std::min<u64>(ticksDue - previousTicksDue, kMaxTicksPerFrame);
    // The tick owed at loop entry is not run when the game shut down before
    // the loop's first frame (every task stopped): such a loop ends after 0 ticks.
    if (tickCount == 0 && previousTicksDue == 0 && ticksDue == 1 &&
        std::none_of(activeTasks.begin(), activeTasks.end(), [](const CTask* task) { return !task->stopped; }))
        ticksThisFrame = 0;
    // A recording of input is written or played a tick per frame.
    if (environment->inputStreamsActive())
        ticksThisFrame = std::min<u64>(ticksThisFrame, 1);
    reportLag(paused);

    // The next entry is taken before each call, so a task may stop itself or
    // add tasks during its Update.
    for (u64 tick = 0; tick < ticksThisFrame; ++tick) {
        // A Ctrl+C is taken between ticks too: while ticks are long, a frame's
        // catch-up ticks would keep it waiting for seconds.
        if (tick > 0 && environment->takeInterruptRequest()) {
            environment->shutdownGame();
            break;
        }
        ++tickCount;
        const bool timed = tickTimesPrinted();
        // The profiler's clock: the thread's processor time in microseconds.
        const u64 cpuFrom = timed ? CProfiler::readClock() : 0;
        const double wallFrom = timed ? wallMs() : 0.0;
        for (auto it = activeTasks.begin(); it != activeTasks.end();) {
            CTask* task = *it++;
            if (!task->stopped && task->perTick)
                task->Update();
        }
        if (timed) {
            std::printf("tick %llu: cpu %.3f ms, wall %.3f ms\n", static_cast<unsigned long long>(tickCount),
                        double(CProfiler::readClock() - cpuFrom) / 1000.0, wallMs() - wallFrom);
            std::fflush(stdout);
        }
        noteTickDone();
    }

    for (auto it = activeTasks.begin(); it != activeTasks.end();) {
        CTask* task = *it++;
        if (!task->stopped && !task->perTick)
            task->Update();
    }

    for (auto it = activeTasks.begin(); it != activeTasks.end();) {
        CTask* task = *it;
        if (task->stopped) {
            task->Stop();
            it = activeTasks.erase(it);
        } else {
            ++it;
        }
    }

    padAndNap(framePadding(frameStart), paused);
}

int CTaskScheduler::Run()
{
    ticksThisFrame = 0;
    tickCount = 0;
    currentMs = 0;
    previousMs = 0;
    elapsedMs = 0;
    ticksDue = 0;
    previousTicksDue = 0;

    while (!activeTasks.empty())
        runFrame();
    return 0;
}
