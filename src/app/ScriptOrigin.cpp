#include "app/ScriptOrigin.h"

#include <atomic>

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
    CallOrigins& calls = t_calls;
    if (calls.depth < kRecordedDepth)
        calls.received[calls.depth] = received;
    ++calls.depth;
}

void leaveCall()
{
    CallOrigins& calls = t_calls;
    if (calls.depth > 0)
        --calls.depth;
}

} // namespace scriptorigin

bool receivedScriptsLoaded() { return g_receivedLoaded.load(std::memory_order_relaxed); }

bool receivedScriptsStopped()
{
    return g_receivedStopped.load(std::memory_order_relaxed) && g_receivedLoaded.load(std::memory_order_relaxed);
}

bool receivedCodeRunning()
{
    const CallOrigins& calls = t_calls;
    if (calls.depth == 0)
        return false;
    if (calls.depth > kRecordedDepth)
        return g_receivedLoaded.load(std::memory_order_relaxed);
    return calls.received[calls.depth - 1];
}
