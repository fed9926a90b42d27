#pragma once
// The main loop's environment of the running engine: the base clocks and
// sleep, plus the engine's objects the loop consults each frame.
class CSchedulerEnvironment;

CSchedulerEnvironment& engineSchedulerEnvironment();
