#pragma once
// The conversions between the shape's units (pixels, pixels per tick,
// degrees) and the physics body's (metres, metres per second, radians),
// shared by the Box2D shape's translation units.
#include <cmath>

#include "app/CoreTypes.h"
#include "map/Box2DCompat.h"
#include "map/MapHostServices.h"

namespace box2dshape {

constexpr f32 kPi = 3.1415927f;
constexpr f32 kPixelsToMetres = 0.025f;
// The force scale: the single-precision product 0.025 x 0.1.
constexpr f32 kForceScale = 0.0025000002f;

// The game module's tick rate, read at each conversion.
inline f32 ticksPerSecond()
{
    auto source = mapHostServices().ticksPerSecond;
    const s32 tps = source ? source() : 30;
    return f32(tps > 0 ? tps : 30);
}

inline Vec2f rotated(Vec2f v, f32 degrees)
{
    const f32 r = degrees * kPi / 180.0f;
    const f32 c = std::cos(r), s = std::sin(r);
    return Vec2f(v.X * c - v.Y * s, v.X * s + v.Y * c);
}

inline b2Vec2 toMetres(Vec2f v) { return b2Vec2(v.X * kPixelsToMetres, v.Y * kPixelsToMetres); }

inline Vec2f toPixels(b2Vec2 v) { return Vec2f(v.x / kPixelsToMetres, v.y / kPixelsToMetres); }

} // namespace box2dshape
