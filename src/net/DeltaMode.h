#pragma once
// The process-wide switch of delta coding: off at start and while a world is
// saved or loaded, on while a server runs.
extern bool g_deltaMode;

// Turns delta coding off for a scope (world save and load) and puts the
// previous value back at its end.
class DeltaModeOff
{
public:
    DeltaModeOff() : saved(g_deltaMode) { g_deltaMode = false; }
    ~DeltaModeOff() { g_deltaMode = saved; }
    DeltaModeOff(const DeltaModeOff&) = delete;
    DeltaModeOff& operator=(const DeltaModeOff&) = delete;

private:
    bool saved;
};
