#include "app/ScriptOrigin.h"

#include <atomic>
#include <vector>

namespace {

std::atomic<bool> g_receivedLoaded{false};
std::atomic<bool> g_receivedStopped{false};

// The origin of each running call, innermost last. Script calls run on the
// main thread only; a line written from another thread reads no call.
thread_local std::vector<bool> t_calls;

void (*g_originChangeHook)() = nullptr;
thread_local bool t_inHook = false;

void originChanges()
{
    if (!g_originChangeHook || t_inHook)
        return;
    t_inHook = true;
    g_originChangeHook();
    t_inHook = false;
}

} // namespace

namespace scriptorigin {

void setReceivedScriptsLoaded(bool loaded)
{
    g_receivedLoaded.store(loaded);
    if (!loaded)
        g_receivedStopped.store(false);
}

void stopReceivedScripts()
{
    if (g_receivedLoaded.load())
        g_receivedStopped.store(true);
}

void enterCall(bool received)
{
    const bool before = receivedCodeRunning();
    if (before && !received)
        originChanges();
    t_calls.push_back(received);
    if (received && !before)
        originChanges();
}

void leaveCall()
{
    if (t_calls.empty())
        return;
    const bool ending = t_calls.back();
    const bool after = t_calls.size() > 1 && t_calls[t_calls.size() - 2];
    if (ending && !after)
        originChanges();
    t_calls.pop_back();
    if (after && !ending)
        originChanges();
}

void setOriginChangeHook(void (*hook)()) { g_originChangeHook = hook; }

} // namespace scriptorigin

bool receivedScriptsLoaded() { return g_receivedLoaded.load(); }

bool receivedScriptsStopped() { return g_receivedStopped.load() && g_receivedLoaded.load(); }

bool receivedCodeRunning() { return !t_calls.empty() && t_calls.back(); }
