/*
 * Turns the shapes and joints that Box2D reports in metres into separate pixel line segments. Each
 * callback converts its points, breaks its outline into edges and passes them to one private
 * routine, which picks the destination anew for every line. Solid forms reuse the hollow ones, so
 * nothing is filled.
 */
#include "components/PhysicsDebugDraw.h"

#include <cmath>

#include "app/WorldPainter.h"
#include "components/Box2DShapeUnits.h"

using box2dshape::kPixelsToMetres;
using box2dshape::toPixels;

SColor CPhysicsDebugDraw::colourOf(const b2Color& color)
{
    auto channel = [](float v) {
        const float scaled = v * 255.0f;
        // Clamping comes before the cast because converting an out-of-range float to unsigned is
        // undefined; NaN fails both comparisons and gives 0. For example, 0.5 scales to 127.5 and
        // becomes 127.
        return u32(scaled >= 255.0f ? 255.0f : (scaled > 0.0f ? scaled : 0.0f));
    };
    return SColor(255, channel(color.r), channel(color.g), channel(color.b));
}

void CPhysicsDebugDraw::line(Vec2f from, Vec2f to, const b2Color& color)
{
    if (sink)
        sink(from, to, colourOf(color));
    else if (CWorldPainter* painter = getWorldPainter())
        painter->worldLine(from, to, colourOf(color));
}

void CPhysicsDebugDraw::DrawPolygon(const b2Vec2* vertices, int32 vertexCount, const b2Color& color)
{
    if (!vertices || vertexCount <= 0)
        return;
    for (int32 i = 0; i + 1 < vertexCount; ++i)
        line(toPixels(vertices[i]), toPixels(vertices[i + 1]), color);
    // Closes the outline; a single vertex yields one zero-length line.
    line(toPixels(vertices[vertexCount - 1]), toPixels(vertices[0]), color);
}

void CPhysicsDebugDraw::DrawSolidPolygon(const b2Vec2* vertices, int32 vertexCount, const b2Color& color)
{
    DrawPolygon(vertices, vertexCount, color);
}

void CPhysicsDebugDraw::DrawCircle(const b2Vec2& center, float radius, const b2Color& color)
{
    // The radius is taken in pixels here; the solid form converts it.
    const Vec2f c = toPixels(center);
    Vec2f previous = c + Vec2f(radius, 0.0f);
    // Twenty-four chords of 15 degrees each; the last step, at 2 pi, returns to the start.
    for (int k = 1; k <= 24; ++k) {
        const float a = float(k) * box2dshape::kPi / 12.0f;
        const Vec2f next = c + Vec2f(radius * std::cos(a), radius * std::sin(a));
        line(previous, next, color);
        previous = next;
    }
}

void CPhysicsDebugDraw::DrawSolidCircle(const b2Vec2& center, float radius, const b2Vec2&, const b2Color& color)
{
    // At 40 pixels per metre, a radius of 0.5 becomes 20.
    DrawCircle(center, radius / kPixelsToMetres, color);
}

void CPhysicsDebugDraw::DrawSegment(const b2Vec2& p1, const b2Vec2& p2, const b2Color& color)
{
    line(toPixels(p1), toPixels(p2), color);
}

CPhysicsDebugDraw& physicsDebugDraw()
{
    static CPhysicsDebugDraw draw = [] {
        CPhysicsDebugDraw d;
        // Box2D draws only the categories flagged here.
        d.SetFlags(b2Draw::e_shapeBit | b2Draw::e_jointBit);
        return d;
    }();
    return draw;
}
