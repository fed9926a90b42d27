#include "app/ScriptOrigin.h"

#include <atomic>

#include "app/HeapMeasure.h"

namespace {

std::atomic<bool> g_receivedLoaded{false};
std::atomic<bool> g_receivedStopped{false};

// The origin of each running call, innermost last, in a fixed stack: a
// call's record is a store and an increment, with nothing to allocate or
// free. Script calls run on the main thread only; a line written from
// another thread reads no call. Calls nested deeper than the stack holds
// (no game nests that far) read as the server's code while the engine holds
// it: refused by default.
constexpr unsigned kRecordedDepth = 256;
struct CallOrigins
{
    unsigned depth;
    bool received[kRecordedDepth];
};
thread_local CallOrigins t_calls;

// The origin of the call at that depth (0: the outermost).
bool originAt(const CallOrigins& calls, unsigned index)
{
    if (index >= kRecordedDepth)
        return g_receivedLoaded.load(std::memory_order_relaxed);
    return calls.received[index];
}

bool innermostReceived()
{
    const CallOrigins& calls = t_calls;
    return calls.depth > 0 && originAt(calls, calls.depth - 1);
}

// What the heap grew by while received code ran, in sum (negative: what it
// let go of), and the heap's measure when it last began to run.
thread_local long long t_receivedGrowth = 0;
thread_local std::size_t t_receivedSince = 0;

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
    const bool before = innermostReceived();
    if (before && !received) {
        receivedEnds();
        originChanges();
    }
    CallOrigins& calls = t_calls;
    if (calls.depth < kRecordedDepth)
        calls.received[calls.depth] = received;
    ++calls.depth;
    if (received && !before) {
        originChanges();
        receivedBegins();
    }
}

void leaveCall()
{
    CallOrigins& calls = t_calls;
    if (calls.depth == 0)
        return;
    const bool ending = originAt(calls, calls.depth - 1);
    const bool after = calls.depth > 1 && originAt(calls, calls.depth - 2);
    if (ending && !after) {
        receivedEnds();
        originChanges();
    }
    --calls.depth;
    if (after && !ending) {
        originChanges();
        receivedBegins();
    }
}

void setOriginChangeHook(void (*hook)()) { g_originChangeHook = hook; }

} // namespace scriptorigin

bool receivedScriptsLoaded() { return g_receivedLoaded.load(std::memory_order_relaxed); }

bool receivedScriptsStopped()
{
    return g_receivedStopped.load(std::memory_order_relaxed) && g_receivedLoaded.load(std::memory_order_relaxed);
}

bool receivedCodeRunning() { return innermostReceived(); }

long long receivedCodeHeapGrowth()
{
    long long growth = t_receivedGrowth;
    if (innermostReceived())
        growth += static_cast<long long>(heldHeapBytes()) - static_cast<long long>(t_receivedSince);
    return growth;
}
