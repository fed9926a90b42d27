/*
 * Fills the hook tables through which the map, the blobs and the sprites make particles, and
 * through which the particles ask for frame rate, settings and textures. The functions above the
 * installer adapt one side's signature to the other's and stand in for a missing driver, table or
 * texture with a default or false. After installation control passes only through those tables, so
 * the hooks have to be in place before the layers use them. The grid check at the end stands apart
 * and can run whenever a map has been filled.
 */
#include "game/ParticleWiring.h"

#include <IVideoDriver.h>
#include <ITexture.h>

#include <algorithm>

#include "blob/BlobCoinHooks.h"
#include "components/Gibs.h"
#include "effects/ParticleFactories.h"
#include "effects/Particles.h"
#include "gfx/Graphics.h"
#include "gfx/GraphicsProperties.h"
#include "gfx/script/ImageData.h"
#include "map/Map.h"
#include "map/MapHostServices.h"

namespace {
u32 takeCoins(Vec2f position, f32 radius, f32 tileSize, s32 values[16])
{
    return TakeCoinsAt(position, radius, tileSize, values);
}

// Both sizes are in tiles, as in matchParticleGrid; the grid works out its own cells.
void rebuildGrid(s32 width, s32 height) { particleGrid().Build(width, height); }

void splashPixel(SColor colour, Vec2f position, Vec2f velocity, s16 timeout)
{
    // The factory can return null, so the time-out is set only on a particle that was really made.
    if (CParticle* p = ParticlePixel(colour, false, position, velocity))
        p->timeout = timeout;
}

void splashAnimated(const std::string& file, u8 speed, Vec2f position, Vec2f velocity, f32 angle, f32 scale,
                    f32 gravity)
{
    ParticleAnimated(file, speed, false, position, velocity, angle, scale, gravity);
}

// The fire layer's smoke: rising slowly, colliding without dying, turned by
// the wind, facing one of the four axis directions.
void fireSmoke(Vec2f position, Vec2f velocity, f32 angle, u8 speed)
{
    CParticle* p = ParticleAnimated("/LargeSmoke.png", speed, true, position, velocity, angle, 1.0f, -0.01f);
    if (!p)
        return;
    p->collides = true;
    p->diesoncollide = false;
    p->rotates = true;
    p->windaffect = 1.0f;
    static const Vec2f kAxes[4] = {Vec2f(1, 0), Vec2f(0, 1), Vec2f(-1, 0), Vec2f(0, -1)};
    // The clamp keeps the index inside the four-entry table whatever the draw returns.
    p->rotation = kAxes[std::clamp(particleDraw(4), 0, 3)];
}

// The fire layer's flash: still, not colliding.
void fireFlash(Vec2f position)
{
    if (CParticle* p = ParticleAnimated("/FireFlash.png", 3, true, position, Vec2f(0, 0), 0.0f, 1.0f, 0.0f))
        p->collides = false;
}

// The graphics object's answers to the factories' gates and texture look-ups.
CGraphics* drawingGraphics()
{
    CGraphics* graphics = getGraphics();
    // Gives the graphics object only when a driver is both flagged and present, so callers need a
    // single null test before they use the driver.
    return graphics && graphics->v_driver != 0 && graphics->getVideoDriver() ? graphics : nullptr;
}

s32 framesPerSecond()
{
    CGraphics* graphics = drawingGraphics();
    // Without a driver, 60 stands in for the measured rate.
    return graphics ? s32(graphics->getVideoDriver()->getFPS()) : 60;
}

bool kidsSafe()
{
    CGraphics* graphics = getGraphics();
    return graphics && graphics->g_kidssafe;
}

bool scriptTexturesExist() { return getScriptTextureTable() != nullptr; }

bool scriptTexture(const std::string& name, u32& width, u32& height, void*& texture)
{
    CScriptTextureTable* table = getScriptTextureTable();
    irr::video::ITexture* found = table ? table->getTexture(name) : nullptr;
    if (!found)
        return false;
    // A negative size becomes 0 before the conversion; unclamped, -1 would turn into 4294967295.
    // The outputs are written only once the texture is found, so a false return leaves them as
    // they were.
    width = u32(std::max(table->width(name), 0));
    height = u32(std::max(table->height(name), 0));
    texture = found;
    return true;
}

bool teamTexture(const std::string& name, s32 team, u32& width, u32& height, void*& texture)
{
    CGraphics* graphics = drawingGraphics();
    irr::video::ITexture* found = graphics ? graphics->getTextureForTeam(name.c_str(), team, 0) : nullptr;
    if (!found)
        return false;
    // This is the size of the source image, which can differ from the size the driver gave the
    // texture.
    width = found->getOriginalSize().Width;
    height = found->getOriginalSize().Height;
    texture = found;
    return true;
}

bool lockPixels(void* handle, ParticleTexturePixels& out)
{
    auto* texture = static_cast<irr::video::ITexture*>(handle);
    if (!texture || !drawingGraphics())
        return false;
    const irr::video::ECOLOR_FORMAT format = texture->getColorFormat();
    // Only the formats with 4 or 3 bytes a pixel pass, which is what bytesPerPixel below can
    // express. The test comes before the lock, so a refusal leaves nothing to unlock.
    if (format != irr::video::ECF_A8R8G8B8 && format != irr::video::ECF_R8G8B8)
        return false;
    // A true return leaves the texture locked: the caller must hand the same handle to
    // unlockPixels when it has finished, and out.data is valid only until then. Each false return
    // leaves it unlocked.
    void* data = texture->lock(irr::video::ETLM_READ_ONLY, 0);
    if (!data)
        return false;
    out.data = static_cast<const u8*>(data);
    // The pitch is the length of a row in bytes and may exceed width times bytesPerPixel, so rows
    // must be stepped by it. The height is that of the texture itself, since the locked memory
    // follows that size and not the source image's.
    out.pitch = texture->getPitch();
    out.height = texture->getSize().Height;
    out.bytesPerPixel = format == irr::video::ECF_A8R8G8B8 ? 4 : 3;
    return true;
}

void unlockPixels(void* handle)
{
    if (auto* texture = static_cast<irr::video::ITexture*>(handle))
        texture->unlock();
}
} // namespace

void installParticles()
{
    // The lambdas below capture nothing, so the hooks carry no state and a second call just sets
    // the same functions again.
    ParticleHostServices& host = particleHostServices();
    host.framesPerSecond = &framesPerSecond;
    host.kidsSafe = &kidsSafe;
    host.scriptTexturesExist = &scriptTexturesExist;
    host.scriptTexture = &scriptTexture;
    host.teamTexture = &teamTexture;
    host.lockPixels = &lockPixels;
    host.unlockPixels = &unlockPixels;
    // Reads the global at each call, so a later change of it is seen.
    host.particleGraph = [] { return g_particlegraph; };
    blobCoinHooks().takeCoins = &takeCoins;
    MapHostServices& map = mapHostServices();
    map.rebuildParticleGrid = &rebuildGrid;
    map.particlePixel = &splashPixel;
    map.particleAnimated = &splashAnimated;
    map.fireSmoke = &fireSmoke;
    map.fireFlash = &fireFlash;
    map.liveParticles = [] { return particlePool().livecount; };
    map.sheetDebris = [](void* sheet, u32 w, u32 h, s32 left, s32 top, s32 right, s32 bottom, s32 randomisation,
                         s32 probability, Vec2f position, Vec2f velocity) {
        ParticlesFromSpriteLayer(sheet, w, h, left, top, right, bottom, randomisation, probability, 255, position,
                                 velocity);
    };
    map.texturedPieceOnScreenLimited = [](const std::string& file, Vec2f position, Vec2f velocity) {
        makeTexturedParticleOnScreenLimited(file, position, velocity);
    };
    map.texturedPieceOnScreen = [](const std::string& file, Vec2f position, Vec2f velocity) {
        // This factory is given no velocity, unlike the limited one above, so it is set afterwards
        // on a particle that exists.
        if (CParticle* p = makeTexturedParticleOnScreen(file, position, 0.5f))
            p->velocity = velocity;
    };
    map.smokePuff = [](const std::string& file, Vec2f position, Vec2f velocity, f32 scale) {
        makeSmokeParticle(file, position, velocity, scale);
    };
    map.rockPiece = [](Vec2f position, Vec2f velocity) { ParticleRock(nullptr, position, velocity, 0.0f); };
    map.gibParticle = [](const std::string& file, Vec2f position, Vec2f velocity, u8 style, u8 frame,
                         const std::string& sound) {
        // The map's gibs have fixed frames of 8 by 8 and pass 255 where the sprites' hook below
        // passes its emitEffect.
        makeGibParticle(file, style, frame, sound, 255, 8, 8, 0, position, velocity);
    };
    map.woodPiece = [](const std::string& file, Vec2f position, Vec2f velocity) {
        ParticleWood(file, position, velocity);
    };
    map.bubble = [](Vec2f position) {
        CParticle* p = ParticlePixel(SColor(128, 100, 134, 180), false, position, Vec2f(0, 0));
        if (!p)
            return;
        // Y grows downwards, so the negative gravity makes the bubble rise from rest.
        p->gravity.Y = -0.05f;
        p->timeout = 90;
        p->watermode = 51; // ends out of the water
    };
    GibParticles& gibs = gibParticles();
    gibs.makeGibParticle = [](const std::string& texture, Vec2f position, Vec2f velocity, u8 style, u8 frame,
                              Vec2f frameSize, f32, u8 emitEffect, const std::string& sound) {
        // The unnamed number of the hook is dropped. The frame sizes arrive as floats and are
        // converted with saturation, because a plain cast of a value outside the integer's range
        // is undefined.
        makeGibParticle(texture, style, frame, sound, emitEffect, saturatingToS32(frameSize.X),
                        saturatingToS32(frameSize.Y), 0, position, velocity);
    };
    gibs.particleAnimated = [](const std::string& texture, Vec2f position, Vec2f velocity, u8 speed, f32 gravity) {
        ParticleAnimated(texture, speed, false, position, velocity, 0.0f, 1.0f, gravity);
    };
    gibs.spriteParticle = [](irr::video::ITexture* texture, Vec2f position, Vec2f velocity, f32 gravity,
                             s32 frameWidth, s32 frameHeight, s32 currentFrame) {
        // A null texture is passed on with a size of 0 by 0 instead of being asked for its size.
        const irr::core::dimension2du size = texture ? texture->getOriginalSize() : irr::core::dimension2du(0, 0);
        makeSpriteParticle(texture, size.Width, size.Height, position, velocity, gravity, frameWidth, frameHeight,
                           currentFrame);
    };
}

void matchParticleGrid(const CMap& map)
{
    CParticleGrid& grid = particleGrid();
    const s32 w = s32(map.tilemapwidth), h = s32(map.tilemapheight);
    // A cell spans 8 tiles and a partly filled one counts whole: 96 tiles need 12 columns, 100
    // tiles need (100 + 7) / 8 = 13. A grid that already fits is kept, so repeated calls for the
    // same map size cost nothing.
    if (grid.cellCount == 0 || grid.cols != (w + 7) / 8 || grid.rows != (h + 7) / 8)
        grid.Build(w, h);
}
