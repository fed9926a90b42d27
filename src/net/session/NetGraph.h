#pragma once
// The net graph: an overlay that keeps the last samples of the session's
// per-tick traffic (bytes sent, bytes received, snapshots lost) and the
// rates of the last whole second, shown by n_graph. It paints only in the
// frame's drawing pass; on a dedicated server (the null driver) no draw runs,
// so the histories stay empty while the rates and sums are still kept.
#include <vector>

#include "app/CoreTypes.h"
#include "app/Overlay.h"

class CNetGraph : public COverlay
{
public:
    CNetGraph();
    ~CNetGraph() override;

    // Takes one sample of this tick's counters (once per tick, only while
    // shown): tick is the scheduler's tick counter.
    void sample(u64 tick, u64 ticksPerSecond, u32 sent, u32 received, u32 bad);
    // Sets the history length of the shown mode (180 full, 15 compact) and
    // paints the bars and texts through the world painter, which only the
    // frame's drawing pass on a drawing driver sets.
    void draw() override;

    // n_graph: 0 hidden, 1 full graph with texts, 2 compact graph. The
    // property's variable outlives the graph, which reads it through showVariable.
    s16 show = 0;
    const s16* showVariable = &show;
    s16 mode() const { return showVariable ? *showVariable : 0; }
    s32 sentRate = 0, receivedRate = 0;
    s32 sentThisSecond = 0, receivedThisSecond = 0;
    // 64 bits: the sums of a long session would overflow 32.
    s64 sentRateSum = 0, receivedRateSum = 0;
    std::vector<s32> sentHistory, receivedHistory, badHistory;
    u32 maxSamples = 0;
    s32 labelThreshold = 1400;
    f32 scale = 0.07f;
    s32 sampleCount = 0;
    u64 lastSampleTick = 0;
};

// The net graph while the network task exists, else null.
CNetGraph* getNetGraph();
