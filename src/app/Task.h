#pragma once
// A unit of work run by the task scheduler on the main thread: either once per
// game tick or once per frame.
#include "app/CoreTypes.h"

class CTask
{
public:
    virtual ~CTask() = default;

    // Called once when the task is added; false keeps it out of the scheduler.
    virtual bool Start() = 0;
    // Called when the task moves to the paused list.
    virtual void OnPause() {}
    // One tick (per-tick task) or one frame (per-frame task).
    virtual void Update() = 0;
    // Called when the task moves back to the active list.
    virtual void OnResume() {}
    // Called once when the task leaves the scheduler for good.
    virtual void Stop() {}

    // Asks the scheduler to stop and drop the task at the end of the frame.
    bool stopped = false;
    // Set by a task in its own Stop; the scheduler never reads it.
    bool stopping = false;
    // Lower runs earlier; equal priorities run in order of addition.
    s64 priority = 5000;
    // true: Update once per due tick; false: once per frame.
    bool perTick = true;
};
