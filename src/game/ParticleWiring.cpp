#include "game/ParticleWiring.h"

#include "blob/BlobCoinHooks.h"
#include "components/Gibs.h"
#include "effects/ParticleFactories.h"
#include "effects/Particles.h"
#include "map/Map.h"
#include "map/MapHostServices.h"

namespace {
u32 takeCoins(Vec2f position, f32 radius, f32 tileSize, s32 values[16])
{
    return TakeCoinsAt(position, radius, tileSize, values);
}

void rebuildGrid(s32 width, s32 height) { particleGrid().Build(width, height); }

void splashPixel(SColor colour, Vec2f position, Vec2f velocity, s16 timeout)
{
    if (CParticle* p = ParticlePixel(colour, false, position, velocity))
        p->timeout = timeout;
}

void splashAnimated(const std::string& file, u8 speed, Vec2f position, Vec2f velocity, f32 angle, f32 scale,
                    f32 gravity)
{
    ParticleAnimated(file, speed, false, position, velocity, angle, scale, gravity);
}
} // namespace

void installParticles()
{
    blobCoinHooks().takeCoins = &takeCoins;
    MapHostServices& map = mapHostServices();
    map.rebuildParticleGrid = &rebuildGrid;
    map.particlePixel = &splashPixel;
    map.particleAnimated = &splashAnimated;
    GibParticles& gibs = gibParticles();
    gibs.makeGibParticle = [](const std::string& texture, Vec2f position, Vec2f velocity, u8 style, u8 frame,
                              Vec2f frameSize, f32, u8 emitEffect, const std::string& sound) {
        makeGibParticle(texture, style, frame, sound, emitEffect, saturatingToS32(frameSize.X),
                        saturatingToS32(frameSize.Y), 0, position, velocity);
    };
    gibs.particleAnimated = [](const std::string& texture, Vec2f position, Vec2f velocity, u8 speed, f32 gravity) {
        ParticleAnimated(texture, speed, false, position, velocity, 0.0f, 1.0f, gravity);
    };
}

void matchParticleGrid(const CMap& map)
{
    CParticleGrid& grid = particleGrid();
    const s32 w = s32(map.tilemapwidth), h = s32(map.tilemapheight);
    if (grid.cellCount == 0 || grid.cols != (w + 7) / 8 || grid.rows != (h + 7) / 8)
        grid.Build(w, h);
}
