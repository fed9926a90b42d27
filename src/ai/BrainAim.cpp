// The brain's shooting aim: simulated shots of a fixed ballistic model toward
// candidate aim points, the last ten kept with their flight cells, the one
// passing closest to the target chosen, with some spread.
#include <cmath>
#include <cstring>

#include "ai/Brain.h"
#include "app/TaskScheduler.h"
#include "app/TextUtils.h"
#include "blob/Blob.h"
#include "components/Movement.h"
#include "map/Map.h"
#include "map/MapMath.h"

namespace {
// Approximates the length without a square root: y starts as a bit-level estimate of 1/sqrt(s),
// one Newton step sharpens it, and s * y gives sqrt(s) to within about 0.2 percent. A zero vector
// gives exactly 0, with no division. When the squares overflow the result is not finite, so
// callers that divide by it must check first.
f32 aimLength(const Vec2f& v)
{
    const f32 s = v.X * v.X + v.Y * v.Y;
    u32 bits;
    std::memcpy(&bits, &s, 4);
    bits = 0x5F375A86u - (bits >> 1);
    f32 y;
    std::memcpy(&y, &bits, 4);
    return s * y * (1.5f - 0.5f * s * y * y);
}

bool finite(const Vec2f& v) { return std::isfinite(v.X) && std::isfinite(v.Y); }

// Without a scheduler this is 0, which is a multiple of every period tested below, so the refresh
// and the spread then run on each call.
s64 tickNow()
{
    CTaskScheduler* scheduler = getTaskScheduler();
    return scheduler ? s64(scheduler->tickCount) : 0;
}

constexpr s32 kHeldShots = 10;
} // namespace

// Cells are turned back into world units with a fixed 8, matching the 0.125 in SimulateShot,
// whatever the map's tile size. The product is taken in 64 bits so that a far cell cannot
// overflow.
f32 CBrain::shotDistance(const ShotTrace& shot, const Vec2f& target)
{
    f32 best = 1e8f;
    for (const TilePos& cell : shot.trajectory) {
        const f32 d = aimLength(target - Vec2f(f32(8 * s64(cell.x)), f32(8 * s64(cell.y))));
        if (d < best)
            best = d;
    }
    return best;
}

void CBrain::SimulateShot(const Vec2f& aimIn, bool hard, f32 heightModifier, ShotTrace& out)
{
    const Vec2f p0 = blobPosition();
    // A point at infinity or NaN aims nowhere: the shot only falls.
    const Vec2f aim = finite(aimIn) ? aimIn : p0;
    out.aimOffset = aim - p0;
    out.hard = hard;
    out.trajectory.clear();
    CMap* m = currentMap();
    const f32 tileSize = m && m->tilesize > 0.0f ? m->tilesize : 8.0f;
    const f32 length = aimLength(out.aimOffset);
    Vec2f d(0.0f, 0.0f);
    if (length > 0.0f && std::isfinite(length))
        d = Vec2f(out.aimOffset.X / length, out.aimOffset.Y / length);
    // With 8-unit tiles a hard shot starts at 100 * 1.3 * 1.05 / 8 = 17.06 units per step and a
    // soft one at 11.94.
    const f32 speed = hard ? 100.0f : 70.0f;
    Vec2f v = d * (speed * 1.3f * 1.05f / tileSize);
    // Y grows downward, so a modifier of 1 adds 0.1781 of fall per step. The clamp keeps huge
    // script values from overflowing the flight, and a non-finite one means no fall.
    const f32 g = std::isfinite(heightModifier) ? std::fmax(-1e4f, std::fmin(1e4f, heightModifier)) * 0.1781f : 0.0f;
    Vec2f from = p0;
    Vec2f to = p0 + v;
    for (s32 i = 0;; ++i) {
        // At most 150 cells are kept. A shot whose first segment is already blocked, or one
        // without a map, keeps none, and shotDistance then rates it 1e8.
        if (i > 149 || !m || m->rayCastSolid(from, to))
            break;
        v.X = v.X - 0.017499983f * v.X;
        v.Y = v.Y - 0.017499983f * v.Y + g;
        const Vec2f next = (v.X * v.X + v.Y * v.Y < 100.0f) ? to + v : to;
        out.trajectory.push_back({truncToInt(next.X * 0.125f), truncToInt(next.Y * 0.125f)});
        from = to;
        to = next;
    }
}

// Reuses, renews or picks among the held shots. New candidates are simulated only when the last
// shot no longer passes within five tiles of the target and the tick's turn has come; the choice
// among the held shots is made on every call.
Vec2f CBrain::getShootAimPosition(const Vec2f& targetIn, bool hardShot, bool& worthShooting, f32 heightModifier)
{
    worthShooting = true;
    CMap* m = currentMap();
    const f32 tileSize = m && m->tilesize > 0.0f ? m->tilesize : 8.0f;
    const f32 near = 5.0f * tileSize;
    const Vec2f self = blobPosition();
    const Vec2f t = finite(targetIn) ? targetIn : self;
    const Vec2f aimpos = blob && blob->movement ? blob->movement->vars.aimpos : Vec2f(0.0f, 0.0f);
    const s64 P = truncToInt(aimLength(aimpos));
    const s64 now = tickNow();
    bool regenerate = true;
    // Fast path: the last shot still passes near the target.
    if (nextShot != currentShot && currentShot >= 0 && currentShot < s32(shots.size()) &&
        shotDistance(shots[size_t(currentShot)], t) < near)
        regenerate = false;
    // Spreads the costly simulations over time. With P = 100 and no shots held, tick 5 gives 105
    // and simulates, while tick 6 does not and the current aim position is returned.
    if (regenerate && (P + nextShot + now + s64(shots.size())) % 15 != 0)
        regenerate = false;
    if (regenerate) {
        Vec2f candidate;
        for (s32 n = 5; n >= 1; --n) {
            if (n == 5) {
                const f32 G = aimLength(t - self);
                const f32 k = hardShot ? 100.0f : 65.0f;
                // Aims above the target to make up for the fall, growing with the square of the
                // distance: at 200 units a hard shot is raised by 0.01 * 40000 / 100 = 4 units.
                candidate = Vec2f(t.X, t.Y - 0.01f * G * G / k);
            } else {
                const s32 a = randomInt(10);
                const s32 b = randomInt(3);
                f32 angle = f32(a - b + 10) * 0.01745329238f;
                // The sign follows the side the target is on, so the turn lifts the aim either
                // way. Each turn starts from the previous candidate, so the angles add up over the
                // tries.
                if (!(t.X < self.X))
                    angle = -angle;
                const f32 dx = candidate.X - self.X, dy = candidate.Y - self.Y;
                candidate = Vec2f(self.X + dx * std::cos(angle) - dy * std::sin(angle),
                                  self.Y + dx * std::sin(angle) + dy * std::cos(angle));
            }
            const bool hard = n >= 4 ? hardShot : (P % 30 == 0);
            ShotTrace shot;
            SimulateShot(candidate, hard, heightModifier, shot);
            const f32 distance = shotDistance(shot, t);
            // The list grows by appending until nextShot wraps at ten; after that the oldest entry
            // is overwritten. The distance was measured above because the move empties shot.
            if (nextShot < s32(shots.size()))
                shots[size_t(nextShot)] = std::move(shot);
            else
                shots.push_back(std::move(shot));
            currentShot = nextShot;
            nextShot = (nextShot + 1) % kHeldShots;
            if (distance < near)
                break;
        }
    }
    Vec2f result;
    s32 spread = 32;
    if (shots.empty()) {
        result = aimpos;
    } else {
        f32 best = 1e8f;
        bool chosen = false;
        for (size_t i = 0; i < shots.size(); ++i) {
            const f32 d = shotDistance(shots[i], t);
            // An empty trajectory also measures 1e8 and so is never chosen. If no shot wins, the
            // blob's own position is returned and the shot is reported as not worth taking.
            if (best > d) {
                best = d;
                currentShot = s32(i);
                chosen = true;
            }
        }
        result = chosen ? self + shots[size_t(currentShot)].aimOffset : self;
        if (best > 24.0f * tileSize)
            worthShooting = false;
        spread = std::min<s32>(2 * truncToInt(best), 30);
        // Held offsets move along with the blob but their cells stay where they were simulated, so
        // the chosen shot is flown again from the present position every 30 ticks.
        if (now % 30 == 0 && currentShot < s32(shots.size())) {
            ShotTrace refreshed;
            SimulateShot(result, shots[size_t(currentShot)].hard, heightModifier, refreshed);
            shots[size_t(currentShot)] = std::move(refreshed);
        }
    }
    if (now % 13 == 0) {
        // A best distance under 1 makes the spread 0, and the floor of 1 keeps randomInt from
        // being asked for an empty range. The difference of two draws centres the error on zero.
        const s32 mm = std::max(spread, 1);
        result.X += f32(randomInt(mm) - randomInt(mm));
        result.Y += f32(randomInt(mm) - randomInt(mm));
    }
    return result;
}
