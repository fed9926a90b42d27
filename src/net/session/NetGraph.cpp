#include "net/session/NetGraph.h"

namespace {
CNetGraph* g_netGraph = nullptr;

// One entry in; past the limit the oldest goes (one a sample), and a single
// entry over the limit leaves the history empty.
void push(std::vector<s32>& history, s32 value, u32 limit)
{
    history.push_back(value);
    if (history.size() > limit) {
        if (history.size() == 1)
            history.clear();
        else
            history.erase(history.begin());
    }
}
} // namespace

CNetGraph* getNetGraph() { return g_netGraph; }

CNetGraph::CNetGraph() : COverlay(100) { g_netGraph = this; }

CNetGraph::~CNetGraph()
{
    if (g_netGraph == this)
        g_netGraph = nullptr;
}

void CNetGraph::sample(u64 tick, u64 ticksPerSecond, u32 sent, u32 received, u32 bad)
{
    if (mode() == 0 || tick <= lastSampleTick)
        return;
    lastSampleTick = tick;
    ++sampleCount;
    sentThisSecond += s32(sent);
    receivedThisSecond += s32(received);
    if (ticksPerSecond > 0 && tick % ticksPerSecond == 0) {
        sentRate = sentThisSecond;
        receivedRate = receivedThisSecond;
        sentThisSecond = 0;
        receivedThisSecond = 0;
    }
    push(sentHistory, s32(sent), maxSamples);
    push(receivedHistory, s32(received), maxSamples);
    push(badHistory, s32(bad), maxSamples);
    sentRateSum += sentRate;
    receivedRateSum += receivedRate;
}

void CNetGraph::draw()
{
    if (mode() == 1)
        maxSamples = 180;
    else if (mode() == 2)
        maxSamples = 15;
}
