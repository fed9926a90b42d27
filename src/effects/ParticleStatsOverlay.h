#pragma once
// The particles' statistics overlay: the time the particle pass takes, per
// tick, as a strip chart in the screen's top-right corner while
// g_particlegraph is on. It exists only with a video driver: the particle
// grid's build (one per loaded map) replaces it.
#include "app/CoreTypes.h"
#include "app/Overlay.h"

class CParticleStatsOverlay : public COverlay
{
public:
    static constexpr u32 kSamples = 128;
    static constexpr u32 kRows = 3;

    CParticleStatsOverlay() : COverlay(100) {}

    // Adds milliseconds to the total row at the cursor and, for a row above
    // 0, to that row too.
    void addSample(s32 milliseconds, u32 row);
    // One tick's samples are in: the average follows the 128 totals, and the
    // cursor moves on to the oldest slot, which the next tick starts afresh.
    void endTick();
    // Empties the slot at the cursor before a tick adds to it.
    void beginTick();
    void draw() override;

    s32 samples[kRows][kSamples] = {};
    u32 cursor = 0;
    f32 average = 0.0f;
};

// The overlay of the current map, or null (none without a video driver).
CParticleStatsOverlay* particleStatsOverlay();
// Replaces it with a new one (with a video driver), or ends it (without).
void rebuildParticleStatsOverlay();
// Whether g_particlegraph is on (asked of the graphics side; off when it
// does not answer).
bool particleGraphOn();
