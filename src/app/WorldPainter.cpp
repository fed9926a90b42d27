/*
 * Holds the current painter as a borrowed pointer and builds rings out of its line calls.
 */
#include "app/WorldPainter.h"

#include <cmath>

namespace {
CWorldPainter* g_worldPainter = nullptr;
} // namespace

CWorldPainter* getWorldPainter() { return g_worldPainter; }
void setWorldPainter(CWorldPainter* painter) { g_worldPainter = painter; }

void drawWorldRing(CWorldPainter& draw, Vec2f centre, f32 radius, int points, int stride, SColor colour)
{
    const f32 step = 2.0f * f32(M_PI) / f32(points);
    // Stride must be above 0 or the loop never ends; 16 points with stride 2 give 8 chords of 45
    // degrees.
    for (int k = 0; k < points; k += stride) {
        const f32 a = f32(k) * step, b = f32(k + stride) * step;
        draw.worldLine(centre + Vec2f(std::cos(a), std::sin(a)) * radius,
                       centre + Vec2f(std::cos(b), std::sin(b)) * radius, colour);
    }
}
