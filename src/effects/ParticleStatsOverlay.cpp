/*
 * Collects particle timings per tick in a ring of samples and draws them as a small graph. For
 * each tick, beginTick clears the slot at cursor, addSample adds to it, and endTick recomputes the
 * average and moves cursor on; draw then reads the ring from cursor. A single holder owns the
 * overlay, which exists only while there is a video driver.
 */
#include "effects/ParticleStatsOverlay.h"

#include <algorithm>
#include <memory>
#include <string>

#include <fmt/printf.h>

#include "app/WorldPainter.h"
#include "effects/ParticleFactories.h"
#include "map/MapHostServices.h"

namespace {
// Function-local statics are destroyed in reverse order of construction, which is why the list is
// touched before holder is built.
std::unique_ptr<CParticleStatsOverlay>& overlayHolder()
{
    // The overlay list must outlive the overlay, which leaves it at exit.
    getOverlays();
    static std::unique_ptr<CParticleStatsOverlay> holder;
    return holder;
}
} // namespace

// Null until rebuildParticleStatsOverlay has run with a video driver, so callers must check.
CParticleStatsOverlay* particleStatsOverlay() { return overlayHolder().get(); }

void rebuildParticleStatsOverlay()
{
    std::unique_ptr<CParticleStatsOverlay>& holder = overlayHolder();
    // Destroys the old overlay before the new one is built, so the two never exist together.
    holder.reset();
    if (mapHasVideoDriver())
        holder = std::make_unique<CParticleStatsOverlay>();
}

bool particleGraphOn()
{
    auto on = particleHostServices().particleGraph;
    return on && on();
}

// Row 0 is the total. Passing row 0 or one out of range adds to the total alone, so nothing is
// counted twice.
void CParticleStatsOverlay::addSample(s32 milliseconds, u32 row)
{
    const u32 at = cursor % kSamples;
    samples[0][at] += milliseconds;
    if (row != 0 && row < kRows)
        samples[row][at] += milliseconds;
}

// The slot still holds values from one full turn of the ring ago, and addSample only accumulates.
void CParticleStatsOverlay::beginTick()
{
    const u32 at = cursor % kSamples;
    for (u32 row = 0; row < kRows; ++row)
        samples[row][at] = 0;
}

void CParticleStatsOverlay::endTick()
{
    s64 sum = 0;
    for (u32 i = 0; i < kSamples; ++i)
        sum += samples[0][i];
    average = f32(f64(sum) / f64(kSamples));
    // After this step cursor points at the oldest sample.
    cursor = (cursor + 1) % kSamples;
}

void CParticleStatsOverlay::draw()
{
    if (!mapHasVideoDriver() || !particleGraphOn())
        return;
    CWorldPainter* painter = getWorldPainter();
    if (!painter)
        return;
    const s32 W = painter->screenWidth();
    painter->fillRect(W - 210, 40, W - 10, 90, SColor(0xbe000000));
    const SColor white(0xFFFFFFFF);
    painter->text(L"particles render", W - 209, 41, W - 10, 91, white, false, false, "irrlicht", 0);
    const std::string averageText = fmt::sprintf("particles average time(ms/tick): %0.6f", average);
    painter->text(core::stringw(averageText.c_str()), W - 209, 52, W - 10, 91, white, false, false, "irrlicht", 0);
    s32 largest = 0;
    Vec2f from(f32(W - 200), 80.0f);
    for (u32 i = 0; i < kSamples; ++i) {
        // Starting at cursor plots oldest to newest, left to right. With an average of 5, a sample
        // of 10 rises 10 pixels, to y = 70; the added 5 keeps the divisor above zero when the
        // average is 0.
        const s32 s = samples[0][(cursor + i) % kSamples];
        largest = i == 0 ? s : std::max(largest, s);
        // A sample far beyond the average leaves the panel; the line stays
        // within reach of the screen.
        const f32 y = std::clamp(80.0f - 10.0f * f32(s) / (average + 5.0f), -10000.0f, 10000.0f);
        const Vec2f to(f32(W - 200) + f32(i) * 180.0f / f32(kSamples), y);
        painter->line(from, to, white);
        from = to;
    }
    const std::string maxText = fmt::sprintf("particles max time(ms/tick): %d", largest);
    painter->text(core::stringw(maxText.c_str()), W - 209, 81, W - 10, 91, white, false, false, "irrlicht", 0);
}
