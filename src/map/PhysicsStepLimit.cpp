/*
 * Puts the event bound on a world and tells the console when steps ran into it. apply sets the
 * bound, afterStep compares the world's running count with the last one seen, and solverIterations
 * cuts a request that is too high. The two messages keep separate one-minute timers.
 */
#include "map/PhysicsStepLimit.h"

#include "console/Console.h"
#include "map/Box2DCompat.h"

void PhysicsStepLimit::apply(b2World& world) { world.SetTOIEventLimit(kTOIEventsPerStep); }

void PhysicsStepLimit::afterStep(const b2World& stepped, u64 nowMs)
{
    // Another world, or a count lower than the one seen, starts the comparison again from 0.
    if (&stepped != world || stepped.GetTOILimitHits() < seenHits) {
        world = &stepped;
        seenHits = 0;
    }
    const s32 hits = stepped.GetTOILimitHits();
    untoldSteps += hits - seenHits;
    seenHits = hits;
    // Steps held back keep adding up: 3 now and 2 later print as 5.
    if (untoldSteps == 0 || (printed && nowMs - lastLineMs < kLineIntervalMs))
        return;
    if (CConsole* console = getConsole())
        console->printf(ConsoleColour::WARNING,
                        "Physics: %d step(s) reached the limit of %d time-of-impact events; the bodies not reached "
                        "move on in the next steps",
                        untoldSteps, kTOIEventsPerStep);
    untoldSteps = 0;
    printed = true;
    lastLineMs = nowMs;
}

s32 PhysicsStepLimit::solverIterations(s32 asked, u64 nowMs)
{
    if (asked <= kMaxSolverIterations)
        return asked;
    if (!cutPrinted || nowMs - lastCutLineMs >= kLineIntervalMs) {
        if (CConsole* console = getConsole())
            console->printf(ConsoleColour::WARNING, "Physics: %d solver iterations asked for a step; %d made",
                            asked, kMaxSolverIterations);
        cutPrinted = true;
        lastCutLineMs = nowMs;
    }
    return kMaxSolverIterations;
}
