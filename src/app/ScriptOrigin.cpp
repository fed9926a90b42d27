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

// Between two calls' origins: a start or end of received code is measured.
void originChanged(bool wasReceived, bool isReceived)
{
    if (wasReceived == isReceived)
        return;
    const std::size_t now = heldHeapBytes();
    if (isReceived)
        t_receivedSince = now;
    else
        t_receivedGrowth += static_cast<long long>(now) - static_cast<long long>(t_receivedSince);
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
    const bool was = innermostReceived();
    t_calls.push_back(received);
    originChanged(was, received);
}

void leaveCall()
{
    if (t_calls.empty())
        return;
    const bool was = innermostReceived();
    t_calls.pop_back();
    originChanged(was, innermostReceived());
}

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
