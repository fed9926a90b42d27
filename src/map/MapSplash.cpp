// The splash where a body enters or leaves water. It is visual only: its
// particles come from the factories above the map, which make nothing
// without a video driver; the random draws are taken all the same, so every
// process draws alike.
#include <cmath>

#include "app/TextUtils.h"
#include "map/Map.h"
#include "map/MapHostServices.h"

namespace {
Vec2f upTurned(f32 length, f32 degrees)
{
    Vec2f v(0.0f, -length);
    v.rotateBy(f64(degrees));
    return v;
}
} // namespace

void CMap::SplashEffect(const Vec2f& pos, const Vec2f& velocity, f32 radius)
{
    const f32 s = std::min(velocity.getLength(), 5.0f);
    const f64 count = std::trunc(f64(radius) / 10.0 * f64(s) * 5.0);
    if (!(count > 0))
        return;
    // A radius no splash can have is cut to a burst the pool can hold.
    const s32 n = count > 8192.0 ? 8192 : s32(count);
    const MapHostServices& host = mapHostServices();
    Vec2f last = pos;
    for (s32 i = 0; i < n; ++i) {
        const s32 j = randomInt(80) - 40;
        const s32 v = randomInt(80);
        const Vec2f w(f32(j) * 0.01f * s - 0.35f * velocity.X, -f32(v) * 0.01f * s - std::fabs(0.35f * velocity.Y));
        last = pos + w;
        if (host.particlePixel)
            host.particlePixel(SColor(i % 3 == 0 ? 0xff90d7f2 : 0xff81cbf1), last, w, 50);
    }
    if (n >= 3)
        for (s32 i = 0; i < n / 3; ++i) {
            const Vec2f at = last + Vec2f(f32(randomInt(10) - 5), f32(randomInt(10) + 5));
            if (!isInWater(at))
                continue;
            const u8 frames = u8(3 + randomInt(3));
            const f32 length = s / 4.0f / f32(1 + randomInt(5));
            const Vec2f vel = upTurned(length, f32(randomInt(50) - 25));
            const f32 spin = f32(randomInt(30) - 15);
            if (host.particleAnimated)
                host.particleAnimated(i % 2 == 0 ? "Sprites/Water/SmallBubble1.png" : "Sprites/Water/SmallBubble2.png",
                                      frames, at, vel, spin, 1.0f, -0.2f);
        }
    if (n >= 9)
        for (s32 i = 0; i < n / 9; ++i) {
            const Vec2f at = last + Vec2f(f32(randomInt(10) - 5), f32(randomInt(10)));
            const u8 frames = u8(2 + randomInt(3));
            const f32 length = f32(1 + randomInt(3)) * s / 4.0f / f32(1 + randomInt(5));
            const Vec2f vel = upTurned(length, f32(randomInt(50) - 25));
            const f32 spin = f32(randomInt(30) - 15);
            if (host.particleAnimated)
                host.particleAnimated("Sprites/Water/Splash.png", frames, at, vel, spin, 1.0f, 0.1f);
        }
}
