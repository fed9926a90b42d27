#include <algorithm>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <fmt/printf.h>
#include <gtest/gtest.h>

#include "app/Task.h"
#include "app/TaskScheduler.h"

namespace {

// A clock the test moves by hand, and a record of what the loop asked for.
class FakeEnvironment : public CSchedulerEnvironment
{
public:
    u64 wallClockMicros() override { return nowMs * 1000; }
    s64 frameClockNanos() override { return frameNanos; }
    void sleepMicros(s64 micros) override { sleeps.push_back(micros); }
    bool takeInterruptRequest() override
    {
        const bool was = interrupt;
        interrupt = false;
        return was;
    }
    void shutdownGame() override
    {
        ++shutdowns;
        if (scheduler)
            scheduler->StopAllTasks();
    }
    bool networkExists() override { return network; }
    bool serverHostOpen() override { return hostOpen; }
    bool worldPaused() override { return paused; }
    float fpsLimit() override { return limit; }
    void setFpsLimit(float value) override { limit = value; }
    bool frameCapped() override { return capped; }
    bool inputStreamsActive() override { return inputStreams; }
    bool profiling() override { return profilingOn; }
    void beginIdleScope() override { sleeps.push_back(-1); }
    void endIdleScope() override { sleeps.push_back(-2); }

    CTaskScheduler* scheduler = nullptr;
    u64 nowMs = 1'000'000;
    s64 frameNanos = 0;
    std::vector<s64> sleeps;
    bool interrupt = false;
    int shutdowns = 0;
    bool network = false;
    bool hostOpen = false;
    bool paused = false;
    float limit = 0.0f;
    bool capped = false;
    bool inputStreams = false;
    // Under the profiler, the idle scope's start and end are noted among
    // the sleeps as -1 and -2.
    bool profilingOn = false;
};

// A task that logs its calls into a shared journal.
class RecordingTask : public CTask
{
public:
    RecordingTask(std::string name_, std::vector<std::string>& journal_, s64 priority_, bool perTick_ = true)
        : name(std::move(name_)), journal(journal_)
    {
        priority = priority_;
        perTick = perTick_;
    }
    bool Start() override
    {
        journal.push_back(name + ".Start");
        return startResult;
    }
    void Update() override
    {
        ++updates;
        journal.push_back(name);
        if (onUpdate)
            onUpdate(*this);
    }
    void OnPause() override { journal.push_back(name + ".Pause"); }
    void OnResume() override { journal.push_back(name + ".Resume"); }
    void Stop() override
    {
        ++stops;
        journal.push_back(name + ".Stop");
    }

    std::string name;
    std::vector<std::string>& journal;
    bool startResult = true;
    int updates = 0;
    int stops = 0;
    std::function<void(RecordingTask&)> onUpdate;
};

class TaskSchedulerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        env.scheduler = &scheduler;
        CTaskScheduler::slowFrameCount = 0;
        // The first clock step after construction sees a huge gap (counted as none).
        scheduler.updateClock();
    }

    // Moves the clock on and runs one frame.
    void frameAfter(u64 ms)
    {
        env.nowMs += ms;
        scheduler.runFrame();
    }

    std::vector<std::string> journal;
    FakeEnvironment env;
    CTaskScheduler scheduler{30, &env};
};

TEST_F(TaskSchedulerTest, EqualPrioritiesKeepTheirOrderOfAddition)
{
    RecordingTask a("a", journal, 10), b("b", journal, 10), c("c", journal, 5), d("d", journal, 10);
    RecordingTask frame("frame", journal, 1, false);
    for (CTask* task : std::vector<CTask*>{&a, &b, &frame, &c, &d})
        ASSERT_TRUE(scheduler.AddTask(task));
    journal.clear();

    frameAfter(33);
    EXPECT_EQ(journal, (std::vector<std::string>{"c", "a", "b", "d", "frame"}));
}

TEST_F(TaskSchedulerTest, ClockGapsDecideHowManyTicksRun)
{
    struct Step
    {
        s64 deltaMs; // negative: the clock is set back
        u64 ticks;
    };
    // Each row continues from the previous one.
    const std::vector<Step> steps = {
        {33, 1},    {32, 0},   {1, 1},      // one tick every whole 33 ms of game time
        {2000, 10},                          // 2000 ms still counts: 60 due, 10 run, the rest dropped
        {2001, 0},                          // 2001 ms counts as none
        {-5000, 0},                         // a clock set back counts as none
        {66, 2},
    };
    for (const Step& step : steps) {
        env.nowMs += step.deltaMs;
        scheduler.runFrame();
        EXPECT_EQ(scheduler.ticksThisFrame, step.ticks) << "after a step of " << step.deltaMs << " ms";
    }
}

TEST_F(TaskSchedulerTest, OneSecondOfFramesRunsThirtyTicks)
{
    RecordingTask task("t", journal, 1);
    scheduler.AddTask(&task);
    for (int i = 0; i < 100; ++i)
        frameAfter(10);
    EXPECT_EQ(task.updates, 30);
    EXPECT_EQ(scheduler.tickCount, 30u);
    for (int i = 0; i < 100; ++i)
        frameAfter(10);
    EXPECT_EQ(task.updates, 60); // 2000 ms / 33 ms = 60.6
}

TEST_F(TaskSchedulerTest, TheTickFractionIsHowFarTheFrameIsIntoTheNextTick)
{
    // Each row continues from the previous one (ticks of 33 ms).
    const std::pair<u64, f32> steps[] = {
        {0, 0.0f}, {11, 1.0f / 3}, {22, 0.0f}, {16, 16.0f / 33}, {100, 17.0f / 33}, {15, 32.0f / 33}, {1, 0.0f},
    };
    for (const auto& [ms, fraction] : steps) {
        frameAfter(ms);
        EXPECT_NEAR(scheduler.tickFraction(), fraction, 1e-6f) << "at " << scheduler.elapsedMs << " ms";
    }
}

TEST_F(TaskSchedulerTest, LagLinesAndTheSlowGameWarning)
{
    const std::string slow = "GAME IS RUNNING TOO SLOW, IF THIS IS A SERVER SET LESS MAX PLAYERS sv_maxplayers (%i)\n";
    auto slowLine = [&](int ticks) { return fmt::sprintf(slow, ticks); };
    struct Frame
    {
        u64 ms;
        std::string printed;
    };
    std::vector<Frame> frames = {
        {33, ""}, {66, "LAG 2\n"}, {165, "LAG 5\n"},
        // The first five frames needing 6 or more ticks print nothing ...
        {198, ""}, {330, ""}, {330, ""}, {330, ""}, {330, ""},
        // ... the sixth and later ones print the warning with their tick count.
        {330, slowLine(10)}, {198, slowLine(6)},
        // A frame needing 2 to 5 keeps the count; one needing fewer than 2 resets it.
        {66, "LAG 2\n"}, {330, slowLine(10)}, {33, ""}, {330, ""},
    };
    for (size_t i = 0; i < frames.size(); ++i) {
        testing::internal::CaptureStdout();
        frameAfter(frames[i].ms);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), frames[i].printed) << "frame " << i;
    }
}

TEST_F(TaskSchedulerTest, PausedServerPrintsNoLagAndResetsTheSlowCount)
{
    env.network = env.hostOpen = env.paused = true;
    for (int i = 0; i < 7; ++i) {
        testing::internal::CaptureStdout();
        frameAfter(330);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    }
    EXPECT_EQ(CTaskScheduler::slowFrameCount, 0);
    // Paused: every frame naps 400 ms.
    EXPECT_EQ(env.sleeps.back(), 400000);
}

TEST_F(TaskSchedulerTest, TaskWhoseStartFailsIsNeverRun)
{
    RecordingTask good("good", journal, 10), bad("bad", journal, 5);
    bad.startResult = false;
    EXPECT_TRUE(scheduler.AddTask(&good));
    EXPECT_FALSE(scheduler.AddTask(&bad));
    EXPECT_EQ(scheduler.getActiveTasks().size(), 1u);

    frameAfter(33);
    scheduler.StopAllTasks();
    frameAfter(33);
    EXPECT_EQ(bad.updates, 0);
    EXPECT_EQ(bad.stops, 0);
    EXPECT_EQ(good.stops, 1);
    EXPECT_TRUE(scheduler.getActiveTasks().empty());
}

TEST_F(TaskSchedulerTest, StopAllTasksInsideATickEndsTheRun)
{
    RecordingTask first("first", journal, 1), second("second", journal, 2);
    RecordingTask frame("frame", journal, 0, false);
    scheduler.AddTask(&first);
    scheduler.AddTask(&second);
    scheduler.AddTask(&frame);
    RecordingTask paused("paused", journal, 3);
    scheduler.AddTask(&paused);
    scheduler.PauseTask(&paused);
    first.onUpdate = [&](RecordingTask& self) {
        if (self.updates == 2)
            scheduler.StopAllTasks();
    };
    journal.clear();

    // Three ticks fall due in this frame; the stop comes in the second.
    frameAfter(99);
    EXPECT_EQ(journal, (std::vector<std::string>{"first", "second", "first", "paused.Stop", "frame.Stop",
                                                 "first.Stop", "second.Stop"}));
    EXPECT_TRUE(scheduler.getActiveTasks().empty());
    EXPECT_TRUE(scheduler.getPausedTasks().empty());
    EXPECT_EQ(scheduler.Run(), 0);
}

TEST_F(TaskSchedulerTest, TheLoopsFirstFrameRunsATickAtOnce)
{
    RecordingTask tick("tick", journal, 1), frame("frame", journal, 100, false);
    scheduler.AddTask(&tick);
    scheduler.AddTask(&frame);
    // The clock stands still: the first tick is due without any time passing.
    frame.onUpdate = [&](RecordingTask&) { scheduler.StopAllTasks(); };
    journal.clear();

    EXPECT_EQ(scheduler.Run(), 0);
    EXPECT_EQ(journal, (std::vector<std::string>{"tick", "frame", "tick.Stop", "frame.Stop"}));
    EXPECT_EQ(scheduler.tickCount, 1u);

    // After it, ticks keep falling due every whole tick step of game time.
    RecordingTask again("again", journal, 1);
    RecordingTask counter("counter", journal, 100, false);
    scheduler.AddTask(&again);
    scheduler.AddTask(&counter);
    std::vector<u64> ticksPerFrame;
    const std::vector<u64> steps{0, 20, 12, 1, 33, 65};
    counter.onUpdate = [&](RecordingTask& self) {
        ticksPerFrame.push_back(scheduler.ticksThisFrame);
        if (static_cast<size_t>(self.updates) == steps.size())
            scheduler.StopAllTasks();
        else
            env.nowMs += steps[static_cast<size_t>(self.updates)];
    };
    EXPECT_EQ(scheduler.Run(), 0);
    // Game time 0 (the tick at once), 20, 32, 33, 66, 131 ms.
    EXPECT_EQ(ticksPerFrame, (std::vector<u64>{1, 0, 0, 1, 1, 1}));
    EXPECT_EQ(scheduler.tickCount, 4u);
}

TEST_F(TaskSchedulerTest, InterruptBeforeTheLoopShutsDownInTheFirstFrame)
{
    RecordingTask tick("tick", journal, 1), frame("frame", journal, 100, false);
    scheduler.AddTask(&tick);
    scheduler.AddTask(&frame);
    env.interrupt = true;
    journal.clear();

    EXPECT_EQ(scheduler.Run(), 0);
    EXPECT_EQ(env.shutdowns, 1);
    EXPECT_EQ(journal, (std::vector<std::string>{"tick.Stop", "frame.Stop"}));
    EXPECT_FALSE(env.interrupt);
    // The tick owed at loop entry is not counted either.
    EXPECT_EQ(scheduler.tickCount, 0u);
}

TEST_F(TaskSchedulerTest, InterruptDuringATickEndsTheFrameAfterThatTick)
{
    RecordingTask tick("tick", journal, 1), frame("frame", journal, 100, false);
    scheduler.AddTask(&tick);
    scheduler.AddTask(&frame);
    // The Ctrl+C comes during the second of five ticks due in the frame.
    tick.onUpdate = [&](RecordingTask& self) {
        if (self.updates == 2)
            env.interrupt = true;
    };
    journal.clear();

    frameAfter(5 * 34);
    EXPECT_EQ(env.shutdowns, 1);
    EXPECT_EQ(tick.updates, 2);
    EXPECT_EQ(frame.updates, 0);
    EXPECT_EQ(journal, (std::vector<std::string>{"tick", "tick", "tick.Stop", "frame.Stop"}));
    EXPECT_TRUE(scheduler.getActiveTasks().empty());
    EXPECT_FALSE(env.interrupt);
}

TEST_F(TaskSchedulerTest, RunEndsAtOnceWithoutActiveTasks)
{
    RecordingTask task("t", journal, 1);
    scheduler.AddTask(&task);
    scheduler.PauseTask(&task);
    EXPECT_EQ(scheduler.Run(), 0);
    EXPECT_EQ(task.updates, 0);
    EXPECT_EQ(scheduler.getPausedTasks().size(), 1u);
}

TEST_F(TaskSchedulerTest, PauseResumeAndRemove)
{
    RecordingTask a("a", journal, 10), b("b", journal, 20), stranger("x", journal, 1);
    scheduler.AddTask(&a);
    scheduler.AddTask(&b);
    journal.clear();

    scheduler.PauseTask(&a);
    scheduler.PauseTask(&a); // not active any more: nothing
    scheduler.ResumeTask(&stranger);
    scheduler.RemoveTask(&stranger);
    frameAfter(33);
    EXPECT_EQ(journal, (std::vector<std::string>{"a.Pause", "b"}));

    journal.clear();
    scheduler.ResumeTask(&a); // back in front of b by priority, without Start
    frameAfter(33);
    EXPECT_EQ(journal, (std::vector<std::string>{"a.Resume", "a", "b"}));

    journal.clear();
    scheduler.RemoveTask(&b); // active: stops at the end of the frame
    scheduler.PauseTask(&a);
    scheduler.RemoveTask(&a); // paused: stops at once
    EXPECT_EQ(journal, (std::vector<std::string>{"a.Pause", "a.Stop"}));
    frameAfter(33);
    EXPECT_EQ(journal.back(), "b.Stop");
    EXPECT_EQ(b.updates, 2);
    EXPECT_TRUE(scheduler.getActiveTasks().empty());
}

TEST_F(TaskSchedulerTest, TaskAddedDuringATickJoinsTheNextTick)
{
    RecordingTask late("late", journal, 50), early("early", journal, 1);
    early.onUpdate = [&](RecordingTask& self) {
        if (self.updates == 1)
            scheduler.AddTask(&late);
    };
    scheduler.AddTask(&early);
    journal.clear();
    // Two ticks: the walk had already taken its next entry when late was added.
    frameAfter(66);
    EXPECT_EQ(journal, (std::vector<std::string>{"early", "late.Start", "early", "late"}));
}

TEST_F(TaskSchedulerTest, FramePaddingAndNaps)
{
    struct Case
    {
        float limit;
        bool capped;
        s64 frameMicros;
        std::vector<s64> sleeps;
        float limitAfter;
    };
    const std::vector<Case> cases = {
        {0.0f, false, 1000, {}, 0.0f},          // no padding
        {200.0f, false, 1000, {4000}, 200.0f},  // padded to 5 ms
        {10.0f, false, 0, {33333}, 30.0f},      // raised to 30 and written back
        {200.0f, true, 1000, {27333}, 200.0f},  // capped: about 28.3 ms whatever the limit
        {200.0f, false, 9000, {}, 200.0f},      // already longer than its target
        {-5.0f, false, 0, {33333}, 30.0f},      // below 30, negative too: raised to 30
        {std::numeric_limits<float>::quiet_NaN(), false, 0, {33333}, 30.0f}, // no number: 30
        {std::numeric_limits<float>::infinity(), false, 0, {}, std::numeric_limits<float>::infinity()}, // no padding
    };
    // A per-frame task that makes its frame take a given time on the frame clock.
    class Clocked : public CTask
    {
    public:
        explicit Clocked(FakeEnvironment& e) : env(e) { perTick = false; }
        bool Start() override { return true; }
        void Update() override { env.frameNanos += frameMicros * 1000; }
        FakeEnvironment& env;
        s64 frameMicros = 0;
    } clocked(env);
    scheduler.AddTask(&clocked);
    for (const Case& c : cases) {
        env.limit = c.limit;
        env.capped = c.capped;
        clocked.frameMicros = c.frameMicros;
        env.sleeps.clear();
        frameAfter(0);
        EXPECT_EQ(env.sleeps, c.sleeps) << "limit " << c.limit << " capped " << c.capped;
        EXPECT_EQ(env.limit, c.limitAfter);
    }
    clocked.frameMicros = 0;

    // With an open server host, a frame without a tick naps 1 ms; one with a tick does not.
    env.limit = 0.0f;
    env.capped = false;
    env.network = env.hostOpen = true;
    env.sleeps.clear();
    frameAfter(10);
    EXPECT_EQ(env.sleeps, std::vector<s64>{1000});
    env.sleeps.clear();
    frameAfter(40);
    EXPECT_TRUE(env.sleeps.empty());
}

TEST_F(TaskSchedulerTest, APaddedFrameWithoutATickSleepsOnceForItsPaddingAndItsNap)
{
    // A per-frame task that makes its frame take 1 ms on the frame clock.
    class Clocked : public CTask
    {
    public:
        explicit Clocked(FakeEnvironment& e) : env(e) { perTick = false; }
        bool Start() override { return true; }
        void Update() override { env.frameNanos += 1000 * 1000; }
        FakeEnvironment& env;
    } clocked(env);
    scheduler.AddTask(&clocked);
    env.limit = 200.0f;
    env.network = env.hostOpen = true;
    // The loop's first frame runs the tick owed at its start.
    frameAfter(0);
    // The server's defaults: padded to 5 ms, then the nap, slept as one.
    env.sleeps.clear();
    frameAfter(10);
    EXPECT_EQ(env.sleeps, std::vector<s64>{5000});
    // A frame with a tick has the padding alone.
    env.sleeps.clear();
    frameAfter(40);
    EXPECT_EQ(env.sleeps, std::vector<s64>{4000});
    // Paused: the padding and the 400 ms nap.
    env.paused = true;
    env.sleeps.clear();
    frameAfter(0);
    EXPECT_EQ(env.sleeps, std::vector<s64>{404000});
    env.paused = false;
    // Under the profiler the nap is its own sleep inside the idle scope.
    env.profilingOn = true;
    env.sleeps.clear();
    frameAfter(0);
    EXPECT_EQ(env.sleeps, (std::vector<s64>{4000, -1, 1000, -2}));
    // Without a server host there is no nap: the idle scope is still opened
    // while a network exists, and nothing is slept inside it.
    env.hostOpen = false;
    env.sleeps.clear();
    frameAfter(0);
    EXPECT_EQ(env.sleeps, (std::vector<s64>{4000, -1, -2}));
    env.profilingOn = false;
    env.sleeps.clear();
    frameAfter(0);
    EXPECT_EQ(env.sleeps, std::vector<s64>{4000});
    // No padding and no nap: no sleep at all.
    env.limit = 0.0f;
    env.sleeps.clear();
    frameAfter(40);
    EXPECT_TRUE(env.sleeps.empty());
}

TEST_F(TaskSchedulerTest, WhileInputIsRecordedOrPlayedAFrameRunsOneTickAtMost)
{
    RecordingTask tick("tick", journal, 10);
    ASSERT_TRUE(scheduler.AddTask(&tick));
    struct Step
    {
        bool streams;
        u64 ms;
        int ticks;
    };
    // Each row continues from the previous one; ticks not run are dropped.
    const std::vector<Step> steps = {
        {false, 99, 3}, {true, 99, 1}, {true, 330, 1}, {true, 20, 0}, {true, 13, 1}, {false, 330, 10},
    };
    for (const Step& step : steps) {
        env.inputStreams = step.streams;
        const int before = tick.updates;
        frameAfter(step.ms);
        EXPECT_EQ(tick.updates - before, step.ticks) << step.ms << " ms, streams " << step.streams;
    }
}

} // namespace
