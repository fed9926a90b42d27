#pragma once
// The bound on one physics step's time-of-impact work. Each event of the
// pass rescans the contacts of the bodies awake, so a heap of thousands of
// bodies made at once could keep one step busy for minutes: the world
// handles at most kTOIEventsPerStep events a step, and the bodies the pass
// did not reach keep the positions the step's solve gave them (they may
// sink into what they hit, and the next steps push them out). When a step
// reaches the limit the console says so, at most once a minute.
#include "app/CoreTypes.h"

class b2World;

class PhysicsStepLimit
{
public:
    static constexpr s32 kTOIEventsPerStep = 64;
    static constexpr u64 kLineIntervalMs = 60000;

    // Sets the world's limit (before its first step, and again at any time).
    static void apply(b2World& world);

    // The solver's iterations a step makes at most, whatever a script sets
    // (physics_vel_iters, physics_pos_iters) or a server sends: each goes over
    // every contact of every awake island. More asked for are cut to these,
    // with a line at most once a minute.
    static constexpr s32 kMaxSolverIterations = 100;
    s32 solverIterations(s32 asked, u64 nowMs);

    // After a step of `world`: prints the line when steps reached the limit
    // since the last look, unless one was printed less than a minute before
    // `nowMs` (then the steps are told with the next line).
    void afterStep(const b2World& world, u64 nowMs);

private:
    const b2World* world = nullptr;
    s32 seenHits = 0;
    s32 untoldSteps = 0;
    bool printed = false;
    u64 lastLineMs = 0;
    bool cutPrinted = false;
    u64 lastCutLineMs = 0;
};
