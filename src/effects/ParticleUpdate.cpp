// The per-tick particle pass: motion, collision, animation, ageing and death.
// Where this process runs no client host only pickable particles (coins)
// move; the rest age and die.
#include <chrono>
#include <cmath>
#include <cstring>

#include <fmt/printf.h>

#include "app/Profiler.h"
#include "app/ProcessRole.h"
#include "console/Console.h"
#include "console/ConsoleColour.h"
#include "console/RateBoundedLine.h"
#include "data/FileMatcher.h"
#include "effects/CustomEmitEffects.h"
#include "effects/ParticleFactories.h"
#include "effects/Particles.h"
#include "effects/ParticleStatsOverlay.h"
#include "effects/SoundManager.h"
#include "map/Map.h"
#include "map/MapHostServices.h"
#include "map/Tile.h"
#include "script/ScriptFile.h"
#include "script/ScriptManager.h"
#include "script/ScriptSystem.h"

// Advances the live records of the particle pool by one tick. UpdateAll walks the slots and hands
// each live one to updateOne, which runs motion, collision, effects, animation, fading, water and
// grid filing in a fixed order. A stage that wants to end a particle only writes 0 or -1 to its
// timeout; the test at the end of updateOne is the one place that calls die, so later stages still
// see a live record. Effects may take new records from the same pool during the walk. UpdateQuad
// turns the resulting position, rotation and scale into the four corners to draw.
Random& customEffectGenerator()
{
    static Random generator(0);
    return generator;
}

namespace {

// Approximates the length as s times an estimate of 1/sqrt(s): the bit trick gives a first guess
// and one Newton step refines it to well under one percent. A zero vector gives exactly 0, because
// s is a factor of the result and nothing is divided.
f32 fastLength(Vec2f v)
{
    const f32 s = v.X * v.X + v.Y * v.Y;
    u32 bits = 0;
    std::memcpy(&bits, &s, sizeof bits);
    bits = 0x5F375A86u - (bits >> 1);
    f32 y = 0;
    std::memcpy(&y, &bits, sizeof y);
    return s * y * (1.5f - 0.5f * s * y * y);
}

bool finite(Vec2f v) { return std::isfinite(v.X) && std::isfinite(v.Y); }

// The tile under a world position, when it lies inside the map.
bool tileAt(const CMap& map, Vec2f at, s64& column, s64& row)
{
    column = saturatingToInt(std::trunc(at.X / map.tilesize));
    row = saturatingToInt(std::trunc(at.Y / map.tilesize));
    // The sign is tested on the position, not on the tile: truncation turns -0.5 into tile 0,
    // which would pass as inside. NaN fails here too, although it converts to tile 0. Column and
    // row are written even when the result is false.
    return at.X >= 0 && at.Y >= 0 && column < s64(map.tilemapwidth) && row < s64(map.tilemapheight);
}

bool inWater(const CMap& map, Vec2f at)
{
    // The cheap water flag comes first, and the bounds test keeps positions off the map away from
    // isInWater; the column and row themselves are not used.
    s64 column = 0, row = 0;
    return map.water && tileAt(map, at, column, row) && map.isInWater(at);
}

void collideSound(CParticle& p, Vec2f velocity)
{
    // The threshold is on the squared speed, so 1.5 means about 1.22 units a tick. Slower contacts
    // are not counted, and the count stops at 4.
    const f32 s = velocity.X * velocity.X + velocity.Y * velocity.Y;
    if (p.bounces < 4 && s > 1.5f) {
        // No audio back end: a particle never holds a sound, so no pitch is drawn.
        ++p.bounces;
    }
}

// Tests a single tile, the one under the particle's bottom centre, and finds the side it came in
// by comparing that tile with the one at the old position. A change of row is looked at before a
// change of column, so a diagonal entry counts as vertical.
void fastCollision(CParticle& p, const CMap& map)
{
    const f32 ts = map.tilesize;
    const s64 W = map.tilemapwidth;
    const s64 H = map.tilemapheight;
    const f32 h = p.height / 2.0f;
    const s64 cx = saturatingToS32(std::trunc(p.position.X / ts));
    const s64 cy = saturatingToS32(std::trunc((p.position.Y + h) / ts));
    const s64 column = std::clamp<s64>(cx, 0, W);
    const s64 row = std::clamp<s64>(cy, 0, H);
    const s64 index = row * W + column;
    if (index >= s64(map.tileCount) || (map.getTileFlags(u32(index)) & SOLID) == 0)
        return;
    // Practically no bounce: the particle goes back to where it was before the move and rests
    // there, which stops its motion and collision in later ticks.
    if (p.bounce < 0.0001f) {
        // Has to come before the velocity is zeroed, since collideSound judges the impact by it.
        if (!p.diesoncollide)
            collideSound(p, p.velocity);
        p.position = p.oldposition;
        p.velocity = Vec2f(0.0f, 0.0f);
        p.resting = true;
        // A timeout of 0 becomes -1 in the countdown at the end of updateOne, so the particle dies
        // in this same tick, unless diesonanimate suspends the countdown.
        if (p.diesoncollide)
            p.timeout = 0;
        return;
    }
    const f32 b = p.bounce;
    // Rounds a coordinate to the origin of its tile: with tiles of 8, 21 gives 16.
    auto snap = [ts](f32 a) { return f32(saturatingToS32(f64(saturatingToS32(std::trunc(a / ts))) * ts)); };
    const f32 oy = snap(p.oldposition.Y + h);
    const f32 ny = f32(saturatingToS32(f64(cy) * ts));
    // The foot went down into a lower row, so it is set on that tile's top edge. With tiles of 8
    // and h = 2, a foot moving from 15 to 17 gives oy = 8 and ny = 16, and the centre ends at 14.
    if (ny > oy) {
        p.position.Y = ny - h;
        p.velocity = Vec2f(b * p.velocity.X, -b * p.velocity.Y);
    } else if (ny < oy) {
        // Coming from below, the centre is put h under the tile's bottom edge.
        p.position.Y = ny + ts + h;
        p.velocity = Vec2f(b * p.velocity.X, -b * p.velocity.Y);
    } else {
        const f32 ox = snap(p.oldposition.X);
        const f32 nx = f32(saturatingToS32(f64(cx) * ts));
        if (nx > ox) {
            p.position.X = nx;
            p.velocity = Vec2f(-b * p.velocity.X, b * p.velocity.Y);
        } else if (nx < ox) {
            p.position.X = nx + ts;
            p.velocity = Vec2f(-b * p.velocity.X, b * p.velocity.Y);
        } else {
            // Old and new positions share one solid tile, so no side can be told: the move is
            // undone and both components reverse.
            p.position = p.oldposition;
            p.velocity = Vec2f(-b * p.velocity.X, -b * p.velocity.Y);
        }
    }
    if (p.diesoncollide)
        p.timeout = 0;
    else
        collideSound(p, p.velocity);
}

// Tests the path from the old position to the new one instead of one tile, with a radius of half
// the larger dimension, and responds by the surface normal that comes back.
void sweptCollision(CParticle& p, CMap& map)
{
    const f32 radius = std::max(p.width, p.height) * 0.5f;
    Vec2f normal(0.0f, 0.0f);
    const bool hit = map.GetCollisionLines(
        p.position, p.oldposition, normal, [](const Tile& t, f32) { return isTileSolid(t); }, radius, p.bounce);
    if (!hit)
        return;
    // The impact is judged on the incoming speed, before the code below damps or clears it.
    if (p.diesoncollide)
        p.timeout = 0;
    else
        collideSound(p, p.velocity);
    if (p.bounce < 0.0001f) {
        p.resting = true;
        // The quad is computed while the velocity is still there, because free rotation takes its
        // direction from it; with a zero velocity the sprite would snap to (0, -1). It is also
        // needed here, since updateOne skips the quad of a resting particle.
        CParticleUpdate::UpdateQuad(p);
        p.oldposition = p.position;
        p.velocity = Vec2f(0.0f, 0.0f);
        return;
    }
    // Both tests can pass for a slanted normal, and then the factors combine. With bounce 0.5,
    // slide 0.8 and velocity (2, 4), the first step gives (1.6, -2) and the second (-0.8, -1.6).
    if (std::fabs(normal.Y) > 0.5f) {
        p.velocity.Y = -p.bounce * p.velocity.Y;
        p.velocity.X = p.slide * p.velocity.X;
    }
    if (std::fabs(normal.X) > 0.5f) {
        p.velocity.X = -p.bounce * p.velocity.X;
        p.velocity.Y = p.slide * p.velocity.Y;
    }
}

// A failing effect fires again every tick for every particle that carries
// it: its lines go out rate-bounded, each of its three failure lines with a
// clock of its own for each effect.
enum EffectLine { kNotFound = 0, kNotAdded = 1, kNotCalled = 2 };
void effectLine(const CustomEmitEffect& effect, EffectLine which, const std::string& text)
{
    static RateBoundedLine lines[3][256];
    lines[which][effect.id].print(ConsoleColour::ERROR, text);
}

// Finds the effect's script, adds it on first use and calls the declared function with the
// particle's handle. The script can write the record's fields in place, so the caller must not
// rely on values read before the call. An empty path prints both the not-found and the not-called
// line.
void fireCustomEffect(CParticle& p, const CustomEmitEffect& effect)
{
    bool called = false;
    CFileMatcher matcher;
    matcher.search(effect.scriptFile);
    const std::string path = matcher.getFirst();
    CScriptManager* scripts = getScriptManager();
    if (path.empty()) {
        effectLine(effect, kNotFound, fmt::sprintf("Script not found, unable to call %s -> %s", effect.scriptFile,
                                      effect.declaration));
    } else if (scripts) {
        CScriptFile* file = scripts->FindScript(path);
        if (!file) {
            if (CConsole* console = getConsole())
                console->printf(ConsoleColour::WARNING, "Adding Script %s (%s)", effect.scriptFile.c_str(), path.c_str());
            file = scripts->FindOrCreateScript(path, true);
            // A file that does not compile was not added either.
            if (!file || file->broken) {
                effectLine(effect, kNotAdded, fmt::sprintf("Could not add script %s (does the file exist?)", effect.scriptFile));
                file = nullptr;
            }
        }
        if (file)
            called = file->CallByDecl(effect.declaration.c_str(), particleScriptHandle(&p));
    }
    if (!called)
        effectLine(effect, kNotCalled, fmt::sprintf("Failed to call script hook in Particle_EmitEffect %s %s", effect.scriptFile,
                                      effect.declaration));
}

void emitEffect(CParticle& p, const CMap& map)
{
    const u8 e = p.emiteffect;
    if (e >= 50 && e <= 249) {
        const CustomEmitEffect* effect = findCustomEmitEffect(e);
        // The effect stops once the particle's age reaches the effect's own timeout, even if the
        // particle lives on.
        if (!effect || !(p.alivetime < s32(effect->timeout)))
            return;
        // Zero would divide by zero in the remainder below; 1 fires every tick instead.
        const s16 freq = s16(effect->hard_freq == 0 ? 1 : effect->hard_freq);
        // Follows the particle's countdown: with a hard_freq of 30 it fires at timeouts 90, 60, 30
        // and 0.
        bool fire = s16(p.timeout % freq) == 0;
        // The random draw is made only when the fixed rhythm did not fire, so the generator's
        // sequence depends on both. It fires when the product lies from 1 up to 2: with a
        // chance_freq of 4, a draw of 0.3 gives 1.2 and fires, 0.6 gives 2.4 and does not.
        if (!fire)
            fire = s32(std::floor(customEffectGenerator().NextFloat() * f32(effect->chance_freq))) == 1;
        if (fire)
            fireCustomEffect(p, *effect);
    } else if (e == 10) {
        // A link fires once its time-out has gone down from 300. The small
        // explosions a link makes end with their animation and keep their
        // time-out: theirs counts as gone down by their age, so that they
        // link on in turn (7 makes links of 5, then of 3).
        const s32 left = p.diesonanimate ? s32(p.timeout) - s32(p.alivetime) : s32(p.timeout);
        if (left <= 299 && p.emitstrength > 3.0f) {
            const s32 k = s32(p.emitstrength - 2.0f);
            auto name = [] {
                std::string n = "Sprites/SmallExplosion?.png";
                // Index 22 is the question mark in the name above; a draw of 0 puts '1' there.
                n[22] = char('1' + particleDraw(3));
                return n;
            };
            const Vec2f v = p.velocity;
            // A moving link places one successor ahead, its velocity times the tile size away. One
            // that is nearly still, below about 0.03 on both axes, spreads four around itself at
            // 12 units.
            if (v.X * v.X >= 0.001f || v.Y * v.Y >= 0.001f) {
                makeSmallExplosion(name(), k, p.position + v * map.tilesize, v);
            } else {
                static const Vec2f kDirs[] = {Vec2f(1, 0), Vec2f(0, 1), Vec2f(-1, 0), Vec2f(0, -1)};
                for (const Vec2f& d : kDirs)
                    makeSmallExplosion(name(), k, p.position + d * 12.0f, d);
            }
            // No branch here handles 255, so the link fires only once.
            p.emiteffect = 255;
        }
    } else if (e == 15) {
        if (p.timeout >= 61) {
            // At least 1, so that the draw never gets an empty range; a larger emitstrength makes
            // drops rarer.
            const s32 n = std::max(s32(p.emitstrength), 1);
            if (particleDraw(n) == 0) {
                const f32 a = f32(particleDraw(5) - 2);
                const f32 b = f32(particleDraw(5) - 2);
                ParticleBlood(SColor(0xff7e0000), p.position,
                              Vec2f(1.33f * p.velocity.X - 0.1f + 0.1f * a, 1.33f * p.velocity.Y - 0.4f * b));
            }
        }
    }
}

// Scatters pieces of the sprite, then undoes the pixel count and the batch entry before giving the
// slot back. Release must come last: a batch still listing the record would point at a dead
// particle or at the slot's next occupant.
void die(CParticle& p)
{
    CParticlePool& pool = particlePool();
    if (p.deadeffect < 128 && p.texture && p.width > 2 && p.height > 2) {
        s32 l = 0, t = 0, r = s32(p.textureWidth), b = s32(p.textureHeight);
        // Cuts out the current cell of the sheet, style across and frame down: framesize 8, style
        // 2 and frame 1 give the rectangle 16, 8 to 24, 16. Otherwise the whole texture is used.
        if (!(p.framestep >= 1.0f || p.frame >= 128)) {
            l = p.framesize * p.style;
            t = p.framesize * p.frame;
            r = p.framesize * (p.style + 1);
            b = p.framesize * (p.frame + 1);
        }
        // Uses oldvelocity, saved before collision, because velocity may already be reflected or
        // zero; the negative factor throws the pieces back along the path.
        ParticlesFromSpriteLayer(p.texture, p.textureWidth, p.textureHeight, l, t, r, b, 15,
                                 p.deadeffect == 10 ? 18 : 3, p.deadeffect, p.position, p.oldvelocity * -0.33f);
    }
    // Only a particle that was counted when it was filed is uncounted.
    if (p.pixelcounted && pool.pixelcount > 0)
        --pool.pixelcount;
    p.pixelcounted = false;
    particleRemoveFromBatch(p);
    pool.Release(&p);
}

void updateOne(CParticle& p, CMap& map, bool clientHost, bool serverHost)
{
    const f32 ts = map.tilesize;
    if (clientHost || p.pickable) {
        p.inwater = false;
        if (p.mass != 0.0f && !p.resting) {
            f32 keep = p.damping;
            if (inWater(map, p.position)) {
                p.inwater = true;
                keep = p.waterdamping;
            }
            // This is velocity times keep plus gravity: 2 with a damping of 0.9 and gravity of
            // 0.25 becomes 2.05.
            p.velocity.X = p.velocity.X - p.velocity.X * (1.0f - keep) + p.gravity.X;
            p.velocity.Y = p.velocity.Y - p.velocity.Y * (1.0f - keep) + p.gravity.Y;
            // Saved in this order because collision needs the position before the move, and die
            // needs the speed before any bounce.
            p.oldvelocity = p.velocity;
            p.oldposition = p.position;
            p.position += p.velocity;
            p.oldtilepos = p.tilepos;
            p.tilepos = Vec2f(std::floor(p.position.X / ts), std::floor(p.position.Y / ts));
            p.outofbounds = false;
            if (!serverHost && mapHasVideoDriver() && particleHostServices().inView)
                p.outofbounds = !particleHostServices().inView(p.position, 0.7875f);
        }
        // A position no arithmetic can use (a script may write one) ends the
        // particle before any tile or grid test sees it.
        if (!finite(p.position) || !finite(p.velocity))
            p.timeout = -1;
        else if (p.mass != 0.0f && !p.resting && p.collides && p.position.Y >= 0) {
            if (p.fastcollision)
                fastCollision(p, map);
            else
                sweptCollision(p, map);
        }
        if (clientHost) {
            if (p.texture && !p.resting && !p.outofbounds)
                CParticleUpdate::UpdateQuad(p);
            emitEffect(p, map);
        }
    }
    if (p.animated != 0 && p.texture) {
        // Counts ticks per frame: animated = 3 moves to the next frame on every third tick.
        if (++p.animtick >= p.animated) {
            p.animtick = 0;
            ++p.frame;
            // At least one row, whatever a script wrote to framesize.
            const u32 rows = p.framesize ? std::max<u32>(p.textureHeight / p.framesize, 1) : 1;
            if (p.frame >= rows) {
                if (p.diesonanimate) {
                    // The countdown below skips these particles, so -1 is written directly. The
                    // frame steps back to the last row so that die cuts its pieces from a row
                    // inside the texture.
                    p.timeout = -1;
                    p.frame = u8(rows - 1);
                } else {
                    p.frame = 0;
                }
            }
        }
    }
    if (p.growth != 0.0f) {
        p.scale += p.growth;
        // A shrinking particle stops at a small positive scale; below zero its quad would turn
        // inside out.
        if (p.scale < 0.01f)
            p.scale = 0.01f;
    }
    if (p.fadeout && p.timeout < 255) {
        // Applied to the already faded colour each tick, so it compounds: 200 with a factor of 0.9
        // goes to 180, then 162.
        const auto fade = [&](u32 c) { return u32(saturatingToInt(f32(c) * p.fadefactor)) & 0xff; };
        p.colour.setRed(fade(p.colour.getRed()));
        p.colour.setGreen(fade(p.colour.getGreen()));
        p.colour.setBlue(fade(p.colour.getBlue()));
    }
    if (clientHost) {
        // The age of 8 gives a splash drop, which starts in the water and flies up, time to leave
        // before falling back ends it.
        if (p.watermode == 50 && p.alivetime >= 8 && inWater(map, p.position) && p.velocity.Y > 0.1f)
            p.timeout = -1;
        if (p.watermode == 51 && !inWater(map, p.position))
            p.timeout = -1;
        // For a particle that moved, inwater describes the position before the move and this call
        // the one after it, so both together mean it has just entered the water.
        if (!p.inwater && inWater(map, p.position)) {
            // Drops carry watermode 50 and are left out here, otherwise each one falling back
            // would make another.
            if (p.watermode != 50 && p.velocity.Y > 0.9f)
                if (CParticle* drop = ParticlePixel(SColor(0xff90d7fa), false, p.position,
                                                    Vec2f(1.33f * p.velocity.X, -1.33f * std::fabs(p.velocity.Y))))
                    drop->watermode = 50;
            if (!p.pickable && std::fabs(p.velocity.X) > 1.0f) {
                const f32 vx = p.velocity.X, vy = p.velocity.Y;
                f32 A = 0;
                if (vy == 0)
                    A = vx < 0 ? 180.0f : 0.0f;
                else if (vx == 0)
                    A = vy < 0 ? 90.0f : 270.0f;
                else {
                    const f32 L = fastLength(p.velocity);
                    const f32 s = vy / L;
                    // The approximate length can come out slightly short and push s past 1, so the
                    // root's argument is held at 0 to avoid NaN.
                    const f32 c = fastLength(Vec2f(std::sqrt(std::max(0.0f, 1.0f - s * s)), 0.0f));
                    const f32 A0 = std::atan(c / s) * 57.2958f;
                    if (vx > 0)
                        A = vy > 0 ? A0 + 270.0f : A0 + 90.0f;
                    else
                        A = vy < 0 ? 90.0f - A0 : 270.0f - A0;
                }
                // Angles run from 0 for right through 90 for up, so this picks flat or shallow
                // downward entries, within 15 degrees of level, and skips them off the surface.
                // Velocity (4, 1) gives about 346 and skips; (3, 1) gives about 342 and sinks.
                if (A > 345.0f || (A > 179.0f && A < 195.0f))
                    p.velocity.Y = -0.95f * p.velocity.Y;
            }
        }
    }
    // Repeated every tick, even for resting coins, because the grid's Query ignores cells that
    // were not filled recently. A coin that dies just below stays listed, and TakeCoinsAt passes
    // over it by its index.
    if (p.pickable)
        particleGrid().Insert(&p);
    const f32 W = f32(map.tilemapwidth), H = f32(map.tilemapheight);
    // There is no upper limit: a particle above the map (negative Y) lives on and may fall back
    // in. On the other sides it ends beyond the origin of the last column or row, at 792 for 100
    // tiles of 8.
    if (!finite(p.position) || p.position.X < 0 || p.position.X > (W - 1) * ts || p.position.Y > (H - 1) * ts)
        p.timeout = -1;
    if (!p.diesonanimate)
        --p.timeout;
    ++p.alivetime;
    if (p.timeout < 0)
        die(p);
}
} // namespace

void CParticleUpdate::UpdateAll(CMap& map)
{
    // Tile size is a divisor throughout the pass; the negated test turns away NaN as well as zero
    // and negative sizes.
    if (!(map.tilesize > 0))
        return;
    CProfileScope scope("<cparticle:update>");
    // The pass measures itself for the statistics overlay while the graph is on.
    CParticleStatsOverlay* stats = particleGraphOn() ? particleStatsOverlay() : nullptr;
    const auto started = stats ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
    if (stats)
        stats->beginTick();
    const bool clientHost = processIsClient();
    const bool serverHost = processHostsServer();
    CParticlePool& pool = particlePool();
    // The high-water mark is read again on each step, since deaths lower it and new particles
    // raise it. One created in a slot further on is updated in this same pass, one in an earlier
    // slot waits for the next tick. The records are allocated once at full size, so references
    // stay valid while particles are added.
    for (s32 i = 0; i < pool.highwater && i < pool.capacity; ++i) {
        CParticle* p = pool.slot(i);
        if (p->index == -1)
            continue;
        updateOne(*p, map, clientHost, serverHost);
    }
    // The pass may have rebuilt the overlay (a script loading a map): the
    // sample goes to the one there is now.
    if (stats && particleGraphOn() && (stats = particleStatsOverlay())) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        // Whole milliseconds, so a pass shorter than one adds 0; the limit keeps the cast to s32
        // in range.
        stats->addSample(s32(std::min<s64>(ms.count(), 0x7fffffff)), 1);
        stats->endTick();
    }
}

void CParticleUpdate::UpdateQuad(CParticle& p)
{
    if (!p.texture)
        return;
    // Half the drawn width of one cell: a texture 32 wide with a stylestep of 0.25 at scale 1
    // gives 4.
    const f32 hw = f32(p.textureWidth) * 0.5f * p.scale * p.stylestep;
    const f32 hh = f32(p.textureHeight) * 0.5f * p.scale * p.framestep;
    const Vec2f x = p.position;
    Vec2f next[4];
    if (!p.rotates) {
        next[0] = Vec2f(x.X - hw, x.Y - hh);
        next[1] = Vec2f(x.X + hw, x.Y - hh);
        next[2] = Vec2f(x.X + hw, x.Y + hh);
        next[3] = Vec2f(x.X - hw, x.Y + hh);
    } else {
        if (p.freerotation) {
            const f32 len = fastLength(p.velocity);
            // Below this speed the direction means little and the division could be by zero, so a
            // fixed unit vector stands in.
            p.rotation = len < 0.05f ? Vec2f(0.0f, -1.0f) : p.velocity / len;
            if (p.freerotationscale != 0) {
                // An extra turn in degrees that changes as the particle travels: velocity 2 at X =
                // 100 with a scale of 3 gives 600, hence 240. The saturating conversion keeps huge
                // products defined.
                const s64 turn = saturatingToInt(std::trunc(p.velocity.X * x.X * f32(p.freerotationscale))) % 360;
                p.rotation.rotateBy(f64(turn));
            }
        }
        const Vec2f r = p.rotation;
        const f32 speed = p.velocity.X * p.velocity.X + p.velocity.Y * p.velocity.Y;
        // The speed here is squared, so the limit is about 10.9 units a tick.
        p.stretches = !p.resting && p.damage > 1.0f && p.deadeffect == 255 && speed > 118.75f;
        if (p.stretches) {
            // The streak runs from the old position to the new one, with its tail drawn out by a
            // further quarter of the velocity, and extends the particle's height to either side of
            // the path.
            const Vec2f o = Vec2f(r.Y, -r.X) * p.height;
            const Vec2f q = p.velocity / 4.0f;
            next[0] = p.oldposition - o - q;
            next[1] = p.position - o;
            next[2] = p.position + o;
            next[3] = p.oldposition + o - q;
        } else {
            const Vec2f a = r * hw;
            const Vec2f b = Vec2f(r.Y, -r.X) * hh;
            next[0] = x - a - b;
            next[1] = x + a - b;
            next[2] = x + a + b;
            next[3] = x - a + b;
        }
    }
    for (int i = 0; i < 4; ++i) {
        // The previous corner must be saved before it is overwritten, so each record keeps its
        // last two quads.
        p.oldcorners[i] = p.corners[i];
        p.corners[i] = next[i];
    }
    p.quadvalid = true;
}
