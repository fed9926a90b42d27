// The engine's side of the main loop: it tells the loop when a recording of
// input is written or played, from the world task's two streams.
#include <gtest/gtest.h>

#include "app/TaskScheduler.h"
#include "effects/InputStreams.h"
#include "game/TaskSchedulerEnvironment.h"
#include "game/WorldTask.h"

namespace {

TEST(EngineSchedulerEnvironment, InputStreamsCountAsActiveWhileEitherRecordsOrPlays)
{
    CSchedulerEnvironment& environment = engineSchedulerEnvironment();
    EXPECT_FALSE(environment.inputStreamsActive()); // no world task
    CWorldTask world;
    ASSERT_EQ(getWorldTask(), &world);
    struct Case
    {
        bool eventsRecording, eventsPlaying, statesRecording, statesPlaying, active;
    };
    const Case cases[] = {
        {false, false, false, false, false}, {true, false, false, false, true}, {false, true, false, false, true},
        {false, false, true, false, true},   {false, false, false, true, true},
    };
    for (const Case& c : cases) {
        world.inputEvents->recording = c.eventsRecording;
        world.inputEvents->playing = c.eventsPlaying;
        world.inputStates->recording = c.statesRecording;
        world.inputStates->playing = c.statesPlaying;
        EXPECT_EQ(environment.inputStreamsActive(), c.active)
            << c.eventsRecording << c.eventsPlaying << c.statesRecording << c.statesPlaying;
    }
}

} // namespace
