#include "app/ScriptOrigin.h"

#include <atomic>
#include <vector>

#include "app/HeapMeasure.h"

namespace {

std::atomic<bool> g_receivedLoaded{false};
std::atomic<bool> g_receivedStopped{false};

// The origin of each running call, innermost last. Script calls run on the
// main thread only; a line written from another thread reads no call.
thread_local std::vector<bool> t_calls;

// What the heap grew by while received code ran, in sum (negative: what it
// let go of), and the heap's measure when it last began to run.
thread_local long long t_receivedGrowth = 0;
thread_local std::size_t t_receivedSince = 0;

bool innermostReceived() { return !t_calls.empty() && t_calls.back(); }

// Received code begins or ends to run. Measured on received code's side of
// the change hook: the hook's work is the process's own (the world's).
void receivedBegins() { t_receivedSince = heldHeapBytes(); }
void receivedEnds()
{
    t_receivedGrowth += static_cast<long long>(heldHeapBytes()) - static_cast<long long>(t_receivedSince);
}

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
    if (before && !received) {
        receivedEnds();
        originChanges();
    }
    t_calls.push_back(received);
    if (received && !before) {
        originChanges();
        receivedBegins();
    }
}

void leaveCall()
{
    if (t_calls.empty())
        return;
    const bool ending = t_calls.back();
    const bool after = t_calls.size() > 1 && t_calls[t_calls.size() - 2];
    if (ending && !after) {
        receivedEnds();
        originChanges();
    }
    t_calls.pop_back();
    if (after && !ending) {
        originChanges();
        receivedBegins();
    }
}

void setOriginChangeHook(void (*hook)()) { g_originChangeHook = hook; }

} // namespace scriptorigin

bool receivedScriptsLoaded() { return g_receivedLoaded.load(); }

bool receivedScriptsStopped() { return g_receivedStopped.load() && g_receivedLoaded.load(); }

bool receivedCodeRunning() { return innermostReceived(); }

long long receivedCodeHeapGrowth()
{
    long long growth = t_receivedGrowth;
    if (innermostReceived())
        growth += static_cast<long long>(heldHeapBytes()) - static_cast<long long>(t_receivedSince);
    return growth;
}
