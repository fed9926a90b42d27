#include "app/ScriptOrigin.h"

#include <atomic>
#include <vector>

namespace {

std::atomic<bool> g_receivedLoaded{false};
std::atomic<bool> g_receivedStopped{false};

// The origin of each running call, innermost last. Script calls run on the
// main thread only; a line written from another thread reads no call.
thread_local std::vector<bool> t_calls;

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

void enterCall(bool received) { t_calls.push_back(received); }

void leaveCall()
{
    if (!t_calls.empty())
        t_calls.pop_back();
}

} // namespace scriptorigin

bool receivedScriptsLoaded() { return g_receivedLoaded.load(); }

bool receivedScriptsStopped() { return g_receivedStopped.load() && g_receivedLoaded.load(); }

bool receivedCodeRunning() { return !t_calls.empty() && t_calls.back(); }
