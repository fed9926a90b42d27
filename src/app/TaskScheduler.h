#pragma once
// The main loop: ticks the per-tick tasks at a fixed rate (at most 10 ticks a
// frame), updates the per-frame tasks, drops stopped tasks and pads the frame.
#include <list>

#include "app/CoreTypes.h"

class CTask;

// What the loop asks of the world outside it each frame. The default
// implementation (SchedulerEnvironment.cpp) reads the real clock and knows no
// engine objects; the start-up root hands in one that does
// (game/TaskSchedulerEnvironment), and tests hand in their own.
class CSchedulerEnvironment
{
public:
    virtual ~CSchedulerEnvironment() = default;

    // Wall clock in microseconds since the epoch.
    virtual u64 wallClockMicros();
    // A clock for measuring the frame's own length, in nanoseconds.
    virtual s64 frameClockNanos();
    // Sleeps this long, resuming after signals until the time is used up.
    virtual void sleepMicros(s64 micros);

    // Tests and clears the process-wide interrupt request.
    virtual bool takeInterruptRequest();
    // Orderly shutdown of the game (writes settings back, stops every task).
    virtual void shutdownGame();

    // The network object exists / its server host is open.
    virtual bool networkExists();
    virtual bool serverHostOpen();
    // The world task exists and its world is paused.
    virtual bool worldPaused();

    // The frame-limit settings; the loop writes a raised fps limit back.
    virtual float fpsLimit();
    virtual void setFpsLimit(float limit);
    virtual bool frameCapped();

    // A recording of local input is being written or played: the loop then
    // runs at most one tick a frame.
    virtual bool inputStreamsActive();

    // Profiler scope around the idle nap.
    virtual bool profiling();
    virtual void beginIdleScope();
    virtual void endIdleScope();
};

class CTaskScheduler
{
public:
    // ticksPerSecond must lie between 1 and 1000. The environment is not owned;
    // null selects the engine's own.
    explicit CTaskScheduler(u64 ticksPerSecond, CSchedulerEnvironment* environment = nullptr);
    ~CTaskScheduler();
    CTaskScheduler(const CTaskScheduler&) = delete;
    CTaskScheduler& operator=(const CTaskScheduler&) = delete;

    // The main loop; returns 0 once no active task is left.
    int Run();

    bool AddTask(CTask* task);
    void PauseTask(CTask* task);
    void ResumeTask(CTask* task);
    void RemoveTask(CTask* task);
    void StopAllTasks();

    // One clock step: advances elapsedMs and ticksDue.
    void updateClock();

    // Runs one frame of the loop (steps 2 to 10); Run calls it until no task is left.
    void runFrame();

    // How far the clock of this frame is into the tick after the last one
    // due: from 0 up to (not including) 1. What is drawn between two ticks
    // is placed by it.
    f32 tickFraction() const;

    const std::list<CTask*>& getActiveTasks() const { return activeTasks; }
    const std::list<CTask*>& getPausedTasks() const { return pausedTasks; }

    u64 ticksPerSecond = 30;
    // Ticks run since Run began: the game time in ticks.
    u64 tickCount = 0;
    u64 ticksThisFrame = 0;
    u64 currentMs = 0;
    u64 previousMs = 0;
    u64 elapsedMs = 0;
    u64 ticksDue = 0;
    u64 previousTicksDue = 0;

    // Frames in a row that needed 6 or more ticks (process-wide).
    static s32 slowFrameCount;

private:
    void insertByPriority(CTask* task);
    void reportLag(bool paused);
    // The frame's padding in microseconds (0: none); the limit is raised
    // and written back as the padding reads it.
    s64 framePadding(s64 frameStartNanos);
    // The padding, then the nap; one sleep for both where nothing (no
    // profiler scope) comes between them.
    void padAndNap(s64 paddingMicros, bool paused);

    std::list<CTask*> activeTasks;
    std::list<CTask*> pausedTasks;
    CSchedulerEnvironment* environment;
};

// The one scheduler (null before it is created and after it is destroyed).
CTaskScheduler* getTaskScheduler();
// The scheduler's tick count, 0 without a scheduler.
u64 getGameTicks();
// For benchmarks only: with ORV_TICK_TIMES=1 every tick prints the main
// thread's processor time and the wall time it took, in ms ("tick N: cpu
// ..."), and the world its stretches' processor times ("tick phases: ...").
bool tickTimesPrinted();
