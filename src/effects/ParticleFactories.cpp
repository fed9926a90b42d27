/*
 * Turns pool records into ready-made particles. A typical factory runs its gates first (video
 * driver, view, frame rate, pool load), allocates a record, lets motion() write shared defaults,
 * loads a texture, sets its preset's own values over those defaults and then hands the record to a
 * batch. Most textured factories return the record to the pool and answer null when the texture
 * can't be had. Random choices come from the engine's generator, mostly through particleDraw,
 * while gib lifetimes and getRandomVelocity draw from separate generators. The sprite bursts near
 * the end read a texture's pixels and feed them one by one to the pixel and spark factories.
 */
#include "effects/ParticleFactories.h"

#include <cmath>

#include "app/ApplicationState.h"
#include "app/ProcessRole.h"
#include "app/ProcessSettings.h"
#include "components/SpriteLayer.h"
#include "console/Console.h"
#include "console/RateBoundedLine.h"
#include "map/Map.h"
#include "map/MapHostServices.h"
#include "map/Tile.h"

// The static is built on the first call and returned by reference, so entries written at start-up
// are the ones the gates and loaders here read later.
ParticleHostServices& particleHostServices()
{
    static ParticleHostServices services;
    return services;
}

// Kept apart from the engine's generator, so making a gib's lifetime does not shift the sequence
// that particleDraw reads.
Random& particleGibGenerator()
{
    static Random generator(0);
    return generator;
}

Random& particleVelocityGenerator()
{
    // The four state words are written directly rather than through a seed, so the sequence starts
    // from the same state in each run. The lambda runs once, on the first call.
    static Random generator = [] {
        Random r;
        r.x = 123456789;
        r.y = 362436069;
        r.z = 521288629;
        r.w = 88675123;
        return r;
    }();
    return generator;
}

// For n = 50 a draw of 0.5 gives 25. Each call uses up one engine value, even for n = 0 or 1, so
// adding, removing or reordering calls changes what later draws return.
s32 particleDraw(s32 n) { return s32(std::floor(engineRandom().NextFloat() * f32(n))); }

Vec2f& particlesGravity()
{
    // Handed out by reference so that a script's write reaches it. makeGibParticle reads it when a
    // gib is made.
    static Vec2f gravity(0.0f, 0.25f);
    return gravity;
}

namespace {
// --- Gates -------------------------------------------------------------------
bool graphicsGate() { return mapHasVideoDriver(); }
// A process that is not a client, or has no view callback, lets every position through. The factor
// applies to the squared diagonal, so 0.75 reaches about 0.87 of the diagonal itself.
bool viewGate(Vec2f p)
{
    if (!processIsClient() || !particleHostServices().inView)
        return true;
    return particleHostServices().inView(p, 0.75f);
}
bool rateGate(s32 least)
{
    // With no frame-rate callback, 60 stands in, which passes both thresholds used here, 10 and
    // 20.
    const s32 fps = particleHostServices().framesPerSecond ? particleHostServices().framesPerSecond() : 60;
    return fps >= least;
}
// The limit is inclusive: with 700, a count of 700 still passes and 701 is refused.
bool throttleGate(s32 most) { return particlePool().pixelcount <= most; }
bool kidsSafeGate() { return !(particleHostServices().kidsSafe && particleHostServices().kidsSafe()); }
bool above300() { return particlePool().pixelcount > 300; }
// Tests the scriptTexture pointer too, so a factory that has passed this gate may call it without
// a null check of its own.
bool scriptTableGate()
{
    const ParticleHostServices& host = particleHostServices();
    return host.scriptTexturesExist && host.scriptTexturesExist() && host.scriptTexture;
}

// Fills the texture fields only on success. A missing loader, a refused load and a load that
// yields a null texture all return false and leave the record as it was.
bool loadTexture(const std::string& name, CParticle& p)
{
    const MapHostServices& host = mapHostServices();
    u32 w = 0, h = 0;
    void* texture = nullptr;
    if (!host.loadTexture || !host.loadTexture(name, w, h, texture) || !texture)
        return false;
    p.texture = texture;
    p.textureWidth = w;
    p.textureHeight = h;
    return true;
}

// The texture atlas read as one column of square frames.
void columnAtlas(CParticle& p, bool randomRow)
{
    // The whole texture width is one frame, so a sheet 16 wide and 64 high has 4 rows and a
    // framestep of 0.25. The zero test below guards the division.
    p.framesize = u8(p.textureWidth & 0xff);
    s32 rows = 0;
    if (p.framesize != 0 && p.texture) {
        rows = s32(p.textureHeight / p.framesize);
        if (rows > 0)
            p.framestep = 1.0f / f32(rows);
    }
    // With 4 rows the start frame is 0 to 3. With no rows the bound becomes 1, which selects row 0
    // but still uses up one engine draw.
    if (randomRow)
        p.frame = u8(particleDraw(std::max(rows, 1)));
}

// Run this before setting a preset's own values: it also resets scale, fade factor, colour,
// stylestep and emiteffect, and would overwrite anything set earlier. It leaves framestep, timeout
// and Z to the factory.
void motion(CParticle& p, Vec2f position, Vec2f velocity, f32 damping, f32 waterdamping, f32 bounce, f32 slide,
            f32 mass, Vec2f gravity)
{
    // Both positions start equal, so a new particle shows no displacement from an earlier place.
    p.position = p.oldposition = position;
    p.velocity = velocity;
    p.damping = damping;
    p.waterdamping = waterdamping;
    p.bounce = bounce;
    p.slide = slide;
    p.mass = mass;
    p.gravity = gravity;
    p.scale = 1.0f;
    p.fadefactor = 1.0f;
    p.colour = SColor(0xffffffff);
    p.stylestep = 1.0f;
    p.emiteffect = 255;
}

// Factories call this before particleAddToBatch, so the released record has not entered a batch
// through them. The null result lets them release and return in one statement.
CParticle* giveBack(CParticle* p)
{
    particlePool().Release(p);
    return nullptr;
}

// Shared body of the pixel, spark and blood factories. The gates are the caller's job; the only
// failure here is a pool with no record to give.
CParticle* pixelLike(SColor colour, bool lighting, Vec2f position, Vec2f velocity, f32 damping, f32 waterdamping,
                     f32 mass, Vec2f gravity, s32 life, s32 shortLife, s32 style)
{
    CParticle* p = particlePool().Allocate();
    if (!p)
        return nullptr;
    motion(*p, position, velocity, damping, waterdamping, 0.7f, 0.0f, mass, gravity);
    // A busy pool shortens lives instead of refusing: with 90 and 30, a pixel gets 90 to 109
    // normally and 30 to 49 once the count is above 300.
    p->timeout = s16((above300() ? shortLife : life) + particleDraw(20));
    p->Z = f32(particleDraw(50));
    p->collides = p->fastcollision = true;
    p->windaffect = 0.1f;
    p->deadeffect = 255;
    p->colour = p->forcecolor = colour;
    // Steps of 1 make a single cell cover the full range, as there is no sheet to divide.
    p->framestep = p->stylestep = 1.0f;
    p->width = p->height = 1.0f;
    p->lighting = lighting;
    particleAddToBatch(*p, style);
    return p;
}
} // namespace

// The caller's selflit flag is the inverse of the record's lighting flag, hence the negation.
// Gravity is scaled from worldGravity when the pixel is made.
CParticle* ParticlePixel(SColor colour, bool selflit, Vec2f position, Vec2f velocity)
{
    if (!graphicsGate() || !viewGate(position) || !rateGate(20) || !throttleGate(700))
        return nullptr;
    return pixelLike(colour, !selflit, position, velocity, 0.99f, 0.8f, 1.0f, Vec2f(0.0f, worldGravity * 0.0477f),
                     90, 30, RenderStyleValue::solid);
}

// Differs from ParticlePixel in skipping the 700 limit and using the normal style. The driver,
// view and frame-rate gates still apply, so it can still return null.
CParticle* ParticlePixelUnlimited(SColor colour, bool selflit, Vec2f position, Vec2f velocity)
{
    if (!graphicsGate() || !viewGate(position) || !rateGate(20))
        return nullptr;
    return pixelLike(colour, !selflit, position, velocity, 0.99f, 0.8f, 1.0f, Vec2f(0.0f, worldGravity * 0.0477f),
                     90, 30, RenderStyleValue::normal);
}

// Gravity has the opposite sign to that of pixels and blood, so sparks drift upwards. Lifetimes
// run from 85 to 104, or 25 to 44 in a busy pool.
CParticle* ParticleSpark(SColor colour, Vec2f position, Vec2f velocity)
{
    if (!graphicsGate() || !viewGate(position) || !rateGate(20) || !throttleGate(700))
        return nullptr;
    CParticle* p = pixelLike(colour, false, position, velocity, 0.99f, 0.99f, 0.1f, Vec2f(0.0f, -0.012f), 85, 25,
                             RenderStyleValue::additive);
    if (p) {
        p->fadeout = true;
        p->fadefactor = 0.97f;
        p->windaffect = 0.3f;
        // pixelLike has set forcecolor to the spark's colour; this clears it while colour keeps
        // its value.
        p->forcecolor = SColor(0);
    }
    return p;
}

// The kids-safe setting is tested before anything else. Blood is always lit and loses speed
// quickly in water, with a damping of 0.2 against 0.95 in air.
CParticle* ParticleBlood(SColor colour, Vec2f position, Vec2f velocity)
{
    if (!kidsSafeGate() || !graphicsGate() || !viewGate(position) || !rateGate(20) || !throttleGate(700))
        return nullptr;
    return pixelLike(colour, true, position, velocity, 0.95f, 0.2f, 0.2f, Vec2f(0.0f, 0.1f), 110, 50,
                     RenderStyleValue::solid);
}

// A marker that stays put: no velocity or gravity and a fixed lifetime. It skips the view, rate
// and load gates and uses no random draws.
CParticle* makeColourParticle(SColor colour, Vec2f position)
{
    if (!graphicsGate())
        return nullptr;
    CParticle* p = particlePool().Allocate();
    if (!p)
        return nullptr;
    motion(*p, position, Vec2f(), 0, 0, 0, 0, 0, Vec2f());
    p->timeout = 300;
    p->Z = 500;
    p->deadeffect = 255;
    p->colour = p->forcecolor = colour;
    p->framestep = 1.0f;
    p->width = p->height = 1.0f;
    particleAddToBatch(*p, RenderStyleValue::solid);
    return p;
}

CParticle* makeTexturedParticleOnScreen(const std::string& file, Vec2f position, f32 mass)
{
    if (!graphicsGate() || !viewGate(position) || !rateGate(20) || !throttleGate(700))
        return nullptr;
    CParticle* p = particlePool().Allocate();
    if (!p)
        return nullptr;
    // A draw of 60 gives 0.96. It happens before the texture loads, so a failed load has still
    // used up one engine value.
    const f32 damping = 0.93f + f32(particleDraw(150)) / 2000.0f;
    motion(*p, position, Vec2f(), damping, 0.2f, 0.7f, 0.0f, mass, Vec2f());
    if (!loadTexture(file, *p))
        return giveBack(p);
    // motion() was given no gravity; the real value, from 0.025 to 0.074, is drawn only once the
    // texture is known to exist.
    p->gravity = Vec2f(0.0f, 0.025f + f32(particleDraw(50)) / 1000.0f);
    p->timeout = s16((above300() ? 150 : 210) + particleDraw(20));
    // Heavier pieces catch more wind: a mass of 1 with a draw of 40 gives 0.3 + 0.02 = 0.32.
    p->windaffect = mass * 0.3f + f32(particleDraw(100)) / 2000.0f;
    p->Z = f32(particleDraw(50));
    p->collides = p->diesoncollide = p->fastcollision = p->rotates = p->freerotation = true;
    p->freerotationscale = 3;
    p->width = p->height = 2.0f;
    p->lighting = true;
    p->deadeffect = 255;
    columnAtlas(*p, true);
    particleAddToBatch(*p, RenderStyleValue::normal);
    return p;
}

namespace {
// Shared body of ParticleWood and makeTexturedParticleOnScreenLimited; the flag selects the
// physics, depth, dead effect and view test. Both accept a lower frame rate, 10, than the pixel
// factories do.
CParticle* woodLike(const std::string& file, Vec2f position, Vec2f velocity, bool wood)
{
    if (!rateGate(10))
        return nullptr;
    // Wood is made wherever it is asked for. The other kind is dropped out of view, but only when
    // there is a video driver; without one, the texture load below decides.
    if (!wood && graphicsGate() && !viewGate(position))
        return nullptr;
    CParticle* p = particlePool().Allocate();
    if (!p)
        return nullptr;
    if (wood)
        motion(*p, position, velocity, 0.985f, 0.5f, 0.33f, 0.3f, 1.0f, Vec2f(0.0f, 0.1f));
    else
        motion(*p, position, velocity, 0.994f, 0.9f, 0.65f, 0.0f, 0.45f, Vec2f(0.0f, 0.45f));
    if (!loadTexture(file, *p))
        return giveBack(p);
    // There is no load gate here: a count above 700 only cuts the lifetime from 450 to 350.
    p->timeout = s16(particlePool().pixelcount > 700 ? 350 : 450);
    // Only the non-wood kind draws a random depth, so the two kinds use different numbers of
    // engine draws.
    p->Z = wood ? 100.0f : f32(particleDraw(50));
    p->collides = p->fastcollision = p->rotates = p->freerotation = true;
    p->width = p->height = 3.0f;
    p->lighting = true;
    p->deadeffect = wood ? 21 : 255;
    columnAtlas(*p, true);
    p->stylestep = 0.0f;
    particleAddToBatch(*p, RenderStyleValue::normal);
    return p;
}
} // namespace

CParticle* makeTexturedParticleOnScreenLimited(const std::string& file, Vec2f position, Vec2f velocity)
{
    return woodLike(file, position, velocity, false);
}

CParticle* ParticleWood(const std::string& file, Vec2f position, Vec2f velocity)
{
    return woodLike(file, position, velocity, true);
}

// Runs no gates, so a rock can exist without a video driver and whatever the frame rate. The
// player argument is not used.
CParticle* ParticleRock(CPlayer*, Vec2f position, Vec2f velocity, f32 damage)
{
    CParticle* p = particlePool().Allocate();
    if (!p)
        return nullptr;
    motion(*p, position, velocity, 0.989f, 0.99f, 0.5f, 0.5f, 4.1f, Vec2f(0.0f, 0.17658f));
    // The result is ignored on purpose of the design: a rock with no texture still moves, collides
    // and carries its damage.
    loadTexture("Sprites/rocks.png", *p);
    p->timeout = 1000;
    p->Z = 100;
    p->collides = p->diesoncollide = p->rotates = p->freerotation = true;
    p->width = p->height = 3.0f;
    p->lighting = true;
    p->deadeffect = 20;
    p->damage = damage;
    columnAtlas(*p, true);
    // columnAtlas makes its one random draw with or without a texture, so the engine's sequence
    // advances equally in both cases. Frame and step are then zeroed when there is no sheet to
    // index.
    if (!p->texture) {
        p->frame = 0;
        p->framestep = 0;
    }
    particleAddToBatch(*p, RenderStyleValue::normal);
    return p;
}

// Like rocks, coins skip every gate and survive a failed texture load. The player argument is
// unused and no random draws are made.
CParticle* MakeCoin(u8 style, CPlayer*, Vec2f position, Vec2f velocity)
{
    CParticle* p = particlePool().Allocate();
    if (!p)
        return nullptr;
    motion(*p, position, velocity, 0.995f, 0.9f, 0.8f, 0.9f, 0.5f, Vec2f(0.0f, 0.2f));
    loadTexture("Sprites/coins.png", *p);
    p->timeout = 1000;
    p->Z = 101;
    p->collides = p->fastcollision = p->rotates = p->freerotation = true;
    p->width = p->height = 8.0f;
    p->lighting = true;
    p->deadeffect = kCoinDeadEffect;
    p->pickable = true;
    p->animated = 3;
    // Set by hand instead of through columnAtlas, because the coin sheet is a grid and its full
    // width is not one frame.
    p->framesize = 16;
    p->style = style;
    p->frame = 0;
    p->framestep = p->stylestep = 0.0f;
    // Style selects the column and frame the row, in cells of 16. A sheet 64 wide and 128 high
    // gives a stylestep of 0.25 and a framestep of 0.125; without a texture both stay 0.
    if (p->texture) {
        const u32 rows = p->textureHeight / 16;
        const u32 columns = p->textureWidth / 16;
        if (rows > 0)
            p->framestep = 1.0f / f32(rows);
        if (columns > 0)
            p->stylestep = 1.0f / f32(columns);
    }
    particleAddToBatch(*p, RenderStyleValue::normal);
    return p;
}

// The velocity argument is ignored: smoke starts at rest, with no gravity.
CParticle* makeSmokeParticle(const std::string& file, Vec2f position, Vec2f, f32 scale)
{
    if (!graphicsGate() || !viewGate(position))
        return nullptr;
    CParticle* p = particlePool().Allocate();
    if (!p)
        return nullptr;
    motion(*p, position, Vec2f(), 0, 0, 0, 0, 0, Vec2f());
    if (!loadTexture(file, *p))
        return giveBack(p);
    p->timeout = 1000;
    p->Z = f32(particleDraw(50));
    p->diesonanimate = true;
    p->width = 32;
    p->height = 16;
    p->lighting = true;
    p->scale = scale;
    p->animated = 2;
    p->deadeffect = 0;
    // False keeps the animation's start frame unrandomised and makes no engine draw.
    columnAtlas(*p, false);
    particleAddToBatch(*p, RenderStyleValue::normal);
    return p;
}

CParticle* ParticleAnimated(const std::string& file, u8 animateSpeed, bool selflit, Vec2f position, Vec2f velocity,
                            f32 angle, f32 scale, f32 gravity, bool fromScriptTable)
{
    if (!graphicsGate() || !viewGate(position))
        return nullptr;
    // Checked before allocation, so there is no record to hand back, and the scriptTexture call
    // below is known to have a target.
    if (fromScriptTable && !scriptTableGate())
        return nullptr;
    CParticle* p = particlePool().Allocate();
    if (!p)
        return nullptr;
    motion(*p, position, velocity, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, Vec2f(0.0f, gravity));
    bool loaded = false;
    if (fromScriptTable) {
        u32 w = 0, h = 0;
        void* texture = nullptr;
        // A lookup that reports success but yields a null texture counts as a failure.
        loaded = particleHostServices().scriptTexture(file, w, h, texture) && texture;
        if (loaded) {
            p->texture = texture;
            p->textureWidth = w;
            p->textureHeight = h;
        }
    } else {
        loaded = loadTexture(file, *p);
    }
    if (!loaded)
        return giveBack(p);
    p->timeout = 1000;
    p->Z = f32(particleDraw(50));
    p->rotates = p->diesonanimate = true;
    // Degrees become radians, and the direction is then negated: 0 degrees gives (-1, 0) and 90
    // degrees gives about (0, -1). getRandomVelocity uses the same convention.
    const f32 a = angle * 0.017453292f;
    p->rotation = Vec2f(-std::cos(a), -std::sin(a));
    p->width = 32;
    p->height = 16;
    p->lighting = !selflit;
    p->scale = scale;
    p->animated = animateSpeed;
    p->deadeffect = 0;
    columnAtlas(*p, false);
    particleAddToBatch(*p, RenderStyleValue::normal);
    return p;
}

// The caller supplies the texture, so nothing is loaded and no record has to be released. There is
// no view test either, only the video driver check.
CParticle* makeSpriteParticle(void* texture, u32 textureWidth, u32 textureHeight, Vec2f position, Vec2f velocity,
                              f32 gravity, s32 frameWidth, s32 frameHeight, s32 currentFrame)
{
    if (!graphicsGate())
        return nullptr;
    CParticle* p = particlePool().Allocate();
    if (!p)
        return nullptr;
    motion(*p, position, velocity, 0.995f, 0.8f, 0.5f, 0.0f, 0.5f, Vec2f(0.0f, gravity));
    p->collides = p->fastcollision = p->rotates = true;
    p->diesoncollide = p->resting = p->stretches = p->freerotation = false;
    // The same value ParticleAnimated computes for an angle of 0.
    p->rotation = Vec2f(-1.0f, 0.0f);
    p->freerotationscale = 5;
    p->windaffect = p->damage = 0.0f;
    p->emiteffect = p->deadeffect = 0;
    p->growth = 0.0f;
    p->fadeout = p->pickable = false;
    p->lighting = true;
    p->width = f32(frameWidth);
    if (texture) {
        p->texture = texture;
        p->textureWidth = textureWidth;
        p->textureHeight = textureHeight;
        p->animated = 0;
        p->diesonanimate = false;
        p->framesize = u8(frameWidth & 0xff);
        p->timeout = 30;
        // The size tests prevent division by zero or by a negative size. A 128 by 64 texture with
        // 32 by 32 frames has 2 rows and 4 columns, so the steps are 0.5 and 0.25; a zero count
        // falls back to a step of 1.
        const s32 rows = frameHeight > 0 ? s32(textureHeight / u32(frameHeight)) : 0;
        const s32 columns = frameWidth > 0 ? s32(textureWidth / u32(frameWidth)) : 0;
        p->framestep = rows > 0 ? 1.0f / f32(rows) : 1.0f;
        p->stylestep = columns > 0 ? 1.0f / f32(columns) : 1.0f;
        const s32 frame = std::max(currentFrame, 0);
        p->style = u8(columns > 0 ? frame % columns : 0);
        p->frame = u8(rows > 0 ? std::max(frame / rows - 1, 0) : 0);
    }
    p->height = f32(frameHeight) * 0.5f;
    particleAddToBatch(*p, RenderStyleValue::normal);
    return p;
}

CParticle* makeGibParticle(const std::string& file, u8 style, u8 frame, const std::string& sound, u8 emitEffect,
                           s32 frameWidth, s32 frameHeight, s32 team, Vec2f position, Vec2f velocity,
                           bool fromScriptTable)
{
    if (!graphicsGate() || !viewGate(position))
        return nullptr;
    if (fromScriptTable && !scriptTableGate())
        return nullptr;
    CParticle* p = particlePool().Allocate();
    if (!p)
        return nullptr;
    // Bounce is drawn from 0.25 to 0.74, before the texture lookup, so a failed lookup still uses
    // up an engine value.
    motion(*p, position, velocity, 0.995f, 0.8f, 0.25f + f32(particleDraw(50)) * 0.01f, 0.0f, 0.5f,
           particlesGravity());
    u32 w = 0, h = 0;
    void* texture = nullptr;
    // Picks one source: the script table if asked for, else the team sheet lookup if the host has
    // one, else the plain loader. The team number matters only for the second. scriptTableGate has
    // already vouched for the first pointer.
    const bool loaded = fromScriptTable ? particleHostServices().scriptTexture(file, w, h, texture)
                        : particleHostServices().teamTexture
                            ? particleHostServices().teamTexture(file, team, w, h, texture)
                            : (mapHostServices().loadTexture && mapHostServices().loadTexture(file, w, h, texture));
    if (!loaded || !texture)
        return giveBack(p);
    p->texture = texture;
    p->textureWidth = w;
    p->textureHeight = h;
    p->Z = f32(particleDraw(50));
    // Gives 150 to 249 from the gibs' own generator.
    p->timeout = s16(150 + s32(std::floor(particleGibGenerator().NextFloat() * 100.0f)));
    p->collides = p->fastcollision = p->rotates = p->freerotation = true;
    p->freerotationscale = 5;
    p->width = f32(frameWidth);
    p->height = f32(frameHeight) * 0.25f;
    p->lighting = true;
    p->framesize = u8(frameWidth & 0xff);
    p->frame = frame;
    p->style = style;
    p->framestep = p->stylestep = 0.0f;
    // Cells are taken as square, with the frame width as their side: width 16 on a sheet 64 wide
    // and 32 high gives steps of 0.25 across and 0.5 down. The caller's style and frame are used
    // as given.
    if (p->framesize != 0) {
        const u32 rows = h / p->framesize;
        const u32 columns = w / p->framesize;
        if (rows > 0)
            p->framestep = 1.0f / f32(rows);
        if (columns > 0)
            p->stylestep = 1.0f / f32(columns);
    }
    p->deadeffect = 0;
    p->emiteffect = emitEffect;
    p->emitstrength = 5.0f;
    (void)sound; // no audio back end: the collide sound stays empty
    particleAddToBatch(*p, RenderStyleValue::normal);
    return p;
}

// Subject to the kids-safe and view gates, but not to the frame-rate or pool-load ones, unlike
// ParticleBlood.
CParticle* ParticleBloodSplat(Vec2f position, bool larger)
{
    if (!kidsSafeGate() || !graphicsGate() || !viewGate(position))
        return nullptr;
    CParticle* p = particlePool().Allocate();
    if (!p)
        return nullptr;
    motion(*p, position, Vec2f(), 0, 0, 0, 0, 0, Vec2f());
    if (!loadTexture(larger ? "Sprites/BloodSquirt.png" : "Sprites/BloodSplat.png", *p))
        return giveBack(p);
    p->timeout = 90;
    p->Z = 100;
    p->diesonanimate = true;
    p->width = p->height = 16;
    p->lighting = true;
    p->deadeffect = 10;
    p->damage = 2.0f;
    p->animated = 3;
    columnAtlas(*p, false);
    particleAddToBatch(*p, RenderStyleValue::normal);
    return p;
}

// Has no view gate, so the bolt is made even when its position is off screen.
CParticle* ParticleZombieLightning(Vec2f position)
{
    if (!graphicsGate())
        return nullptr;
    CParticle* p = particlePool().Allocate();
    if (!p)
        return nullptr;
    motion(*p, position, Vec2f(), 0, 0, 0, 0, 0, Vec2f());
    if (!loadTexture("Entities/Effects/Sprites/EvilLightning.png", *p))
        return giveBack(p);
    p->timeout = 0;
    p->Z = 100;
    p->width = p->height = 16;
    p->deadeffect = 10;
    p->animated = 3;
    p->framesize = 32;
    // The sheet is a grid of 32-pixel cells. A width of 128 gives 4 columns, and the random style
    // below picks one of 0 to 3; the lower bound of 1 keeps the draw valid for a narrower sheet.
    const u32 rows = p->textureHeight / 32;
    const u32 columns = p->textureWidth / 32;
    if (rows > 0)
        p->framestep = 1.0f / f32(rows);
    if (columns > 0)
        p->stylestep = 1.0f / f32(columns);
    p->style = u8(particleDraw(std::max<s32>(s32(columns), 1)));
    particleAddToBatch(*p, RenderStyleValue::additive);
    // The thunder's variant is drawn; nothing plays it.
    (void)engineRandom().NextFloat();
    return p;
}

// Hands out the record just as the pool gave it: no defaults are written and it is not added to a
// batch, so both are left to the caller.
CParticle* ParticleRaw()
{
    if (!graphicsGate())
        return nullptr;
    return particlePool().Allocate();
}

CParticle* ParticleRawOnScreen(Vec2f position)
{
    if (!graphicsGate() || !viewGate(position))
        return nullptr;
    return particlePool().Allocate();
}

void ParticlesFromSpriteLayer(void* texture, u32 textureWidth, u32 textureHeight, s32 left, s32 top, s32 right,
                              s32 bottom, s32 randomisation, s32 probability, u8 kind, Vec2f position,
                              Vec2f velocity)
{
    if (!texture || !graphicsGate() || particlePool().pixelcount > 8142)
        return;
    if (!viewGate(position) || !rateGate(20))
        return;
    // Widening to 64 bits keeps the subtractions from overflowing. Only the rectangle's size is
    // checked here; its place in the texture is covered by the offset test on each pixel.
    if (s64(right) - left > s64(textureWidth) || s64(bottom) - top > s64(textureHeight))
        return;
    const ParticleHostServices& host = particleHostServices();
    ParticleTexturePixels pixels;
    // Once this succeeds, every way out must pass through unlockPixels, as the null-data exit
    // below does.
    if (!host.lockPixels || !host.unlockPixels || !host.lockPixels(texture, pixels))
        return;
    if (!pixels.data) {
        host.unlockPixels(texture);
        return;
    }
    const u32 bytesPerPixel = pixels.bytesPerPixel == 4 ? 4 : 3;
    const Vec2f half(f32((right - left) / 2), f32((bottom - top) / 2));
    // The frame's top left corner in the world. Velocity spreads from a point 4 units in from it,
    // which for an 8 by 8 frame is the given position itself.
    const Vec2f base = position - half;
    const Vec2f centre = base + Vec2f(4.0f, 4.0f);
    // A randomisation of 10 gives offsets from -5 to 4 and a lift of 0.2. Zero gives a spread of
    // 1, whose only draw is 0, so there is no jitter.
    const s32 spread = std::max(randomisation, 1);
    const s32 low = -(randomisation / 2);
    const f32 lift = f32(randomisation) * 0.02f;
    // Probability means one pixel in that many: 4 keeps about a quarter, 0 and 1 keep all, and
    // anything above 999 stops the loop before it starts.
    const s32 odds = std::max(probability, 1);
    const u64 size = u64(pixels.pitch) * pixels.height;
    for (s32 x = left; x < right && probability <= 999; ++x) {
        for (s32 y = top; y < bottom; ++y) {
            if (probability != 0 && particleDraw(odds) != 0)
                continue;
            const s64 offset = s64(y) * pixels.pitch + s64(x) * bytesPerPixel;
            // Four bytes are read at each pixel whatever its format, so all four must fit. A
            // failure leaves only the inner loop; the next column is still tried.
            if (offset < 0 || u64(offset) + 4 > size) {
                if (CConsole* console = getConsole())
                    console->printDefault("BUG IN ParticlesFromSprite");
                break;
            }
            const u8* at = pixels.data + offset;
            // Nearly transparent pixels are skipped before the jitter draws, so they use none.
            if (at[3] <= 10)
                continue;
            const s32 rx = low + particleDraw(spread);
            const s32 ry = low + particleDraw(spread);
            const Vec2f p(f32(x - left) + 0.5f + base.X, f32(y - top) + 0.5f + base.Y);
            // Speed grows with distance from the centre: 3 units to the right with velocity.X of
            // 0.5 gives 1.5, and a jitter of 2 adds 0.02. The lift is subtracted to push pieces
            // upwards.
            const Vec2f v(f32(rx) * 0.01f + (p.X - centre.X) * velocity.X,
                          f32(ry) * 0.01f + (p.Y - centre.Y) * velocity.Y - lift);
            // Bytes lie in memory as blue, green, red, alpha: 10 20 30 ff in hex becomes
            // 0xff302010.
            const SColor colour(u32(at[0]) | (u32(at[1]) << 8) | (u32(at[2]) << 16) | (u32(at[3]) << 24));
            // Sparks always start upwards or level, whatever sign the spread gave. Either factory
            // runs its own gates again for each pixel, so a large burst stops producing once the
            // pool count passes 700.
            if (kind == 10)
                ParticleSpark(colour, p, Vec2f(v.X, -std::fabs(v.Y)));
            else
                ParticlePixel(colour, false, p, v);
        }
    }
    host.unlockPixels(texture);
}

void ParticlesFromSprite(CSpriteLayer* layer, Vec2f position, Vec2f velocity, s32 randomisation, s32 probability)
{
    if (!layer || !graphicsGate())
        return;
    const CSpriteQuad& quad = layer->getQuad();
    if (!quad.texture || !quad.layoutApplied || quad.frame < 0)
        return;
    // Used as a divisor below, so zero must be dealt with first.
    const s32 n = quad.framesPerRow;
    if (n == 0) {
        // A script may ask every tick: a few lines a second.
        if (CConsole* console = getConsole())
            printLineASecond("particles from a sprite of no width", console->defaultColour,
                             "sprite has 0 width in ParticlesFromSprite2()");
        return;
    }
    // Frames are numbered along rows: frame 5 with 4 per row and 16 by 16 cells is column 1, row
    // 1, cut from (16, 16) to (32, 32).
    const s32 f = quad.frame;
    const f32 fw = quad.frameWidth, fh = quad.frameHeight;
    const f32 column = f32(f % n), row = f32(f / n);
    // Converting a float that does not fit an int is undefined in C++, so infinities, NaN and huge
    // values become 0.
    auto cut = [](f32 v) { return std::isfinite(v) && std::fabs(v) < 1.0e9f ? s32(v) : 0; };
    // A negative texture size becomes 0, which the callee's size check then refuses for a
    // non-empty frame. The kind 255 selects plain pixels rather than sparks.
    ParticlesFromSpriteLayer(quad.texture, u32(std::max(quad.textureWidth, 0)), u32(std::max(quad.textureHeight, 0)),
                             cut(column * fw), cut(row * fh), cut(fw + column * fw), cut(fh + row * fh), randomisation,
                             probability, 255, position, velocity);
}

Vec2f getRandomVelocity(f32 angleDegrees, f32 magnitude, f32 angleVariation)
{
    // Counts hundredths of a degree across the full spread. A variation of 10 gives 2000 steps, so
    // d runs from 0 to 19.99 and the angle from about 10 above to 9.99 below the given one. A zero
    // variation makes no draw and keeps the angle.
    const s64 n = saturatingToInt(200.0 * f64(angleVariation));
    f32 d = 0.0f;
    if (n >= 1)
        d = f32(u64(particleVelocityGenerator().Next()) % u64(n)) * 0.01f;
    const f32 a = (angleDegrees + angleVariation - d) * 0.017453292f;
    return Vec2f(-magnitude * std::cos(a), -magnitude * std::sin(a));
}

void makeSmallExplosion(const std::string& file, s32 strength, Vec2f position, Vec2f velocity)
{
    if (!graphicsGate())
        return;
    // An explosion inside a solid tile is dropped. With no map, or a position outside it, the test
    // is passed over and the explosion goes ahead.
    if (const MapHostServices& host = mapHostServices(); host.worldMap)
        if (CMap* map = host.worldMap(); map && map->tilesize > 0) {
            // With tiles of 8, an X of 20 falls in column 2. Saturating to 64 bits lets extreme
            // positions fail the range check instead of overflowing.
            const s64 cx = saturatingToInt(std::trunc(position.X / map->tilesize));
            const s64 cy = saturatingToInt(std::trunc(position.Y / map->tilesize));
            if (cx >= 0 && cy >= 0 && cx < s64(map->tilemapwidth) && cy < s64(map->tilemapheight) &&
                (map->getTileFlags(u32(cy * map->tilemapwidth + cx)) & SOLID) != 0)
                return;
        }
    CParticle* p = particlePool().Allocate();
    if (!p)
        return;
    motion(*p, position, velocity, 0, 0, 0, 0, 0, Vec2f());
    p->rotates = true;
    // The remainder keeps the index inside the table even if rounding made the draw come out as 3.
    static const Vec2f kTurns[] = {Vec2f(1, 0), Vec2f(-1, 0), Vec2f(0, 1)};
    p->rotation = kTurns[particleDraw(3) % 3];
    // Failure does not cancel the explosion: the record still goes to the batch with its damage,
    // emit effect and strength, only without the sheet's steps.
    const bool loaded = loadTexture(file, *p);
    p->damage = 2.0f;
    p->emiteffect = 10;
    p->emitstrength = f32(strength);
    p->deadeffect = 10;
    p->width = p->height = 16;
    p->Z = 50;
    p->animated = 2;
    p->diesonanimate = true;
    p->stylestep = 0.0f;
    if (loaded) {
        p->framesize = u8(p->textureWidth & 0xff);
        if (p->framesize != 0 && p->textureHeight / p->framesize > 0)
            p->framestep = 1.0f / f32(p->textureHeight / p->framesize);
        p->stylestep = 1.0f;
        p->timeout = 300;
    }
    particleAddToBatch(*p, RenderStyleValue::normal);
}
