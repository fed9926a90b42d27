#pragma once
// The particle factories: each takes a pool record and fills it with one
// preset. Nearly all need a video driver; coins and rocks are made on a
// server too. Each returns the particle or null.
#include <string>

#include "app/CoreTypes.h"
#include "app/Random.h"
#include "effects/Particles.h"

class CPlayer;
class CSpriteLayer;

// The pixels of a texture, locked for reading: level 0, rows of `pitch`
// bytes, `height` rows, 4 bytes a pixel (A8R8G8B8) or 3.
struct ParticleTexturePixels
{
    const u8* data = nullptr;
    u32 pitch = 0;
    u32 height = 0;
    u32 bytesPerPixel = 4;
};

// What the factories need of the graphics side above them, handed in at
// start-up. Null entries: no client view (every position passes), a frame
// rate of 60, kids-safe off, no script texture table, no team textures and
// no pixel reads.
struct ParticleHostServices
{
    // The view gate: the position lies within the given share of the squared
    // screen diagonal (scaled by the camera distance) around the camera.
    bool (*inView)(Vec2f position, f32 factor) = nullptr;
    // The video driver's frame rate.
    s32 (*framesPerSecond)() = nullptr;
    // g_kidssafe: the blood factories make nothing while it is on.
    bool (*kidsSafe)() = nullptr;
    // Whether the script texture table exists, and a texture of it by name.
    bool (*scriptTexturesExist)() = nullptr;
    bool (*scriptTexture)(const std::string& name, u32& width, u32& height, void*& texture) = nullptr;
    // A sheet coloured for a team (the plain texture when it has no team
    // colours).
    bool (*teamTexture)(const std::string& name, s32 team, u32& width, u32& height, void*& texture) = nullptr;
    // Reads a texture's pixels; every successful lock is unlocked.
    bool (*lockPixels)(void* texture, ParticleTexturePixels& out) = nullptr;
    void (*unlockPixels)(void* texture) = nullptr;
    // g_particlegraph: the particle pass measures itself for its overlay.
    bool (*particleGraph)() = nullptr;
};
ParticleHostServices& particleHostServices();

// The generators of this subsystem besides the engine's: the gibs' life
// times and getRandomVelocity's.
Random& particleGibGenerator();
Random& particleVelocityGenerator();
// A draw floor(u * n) from the engine's generator.
s32 particleDraw(s32 n);

CParticle* ParticlePixel(SColor colour, bool selflit, Vec2f position, Vec2f velocity);
CParticle* ParticlePixelUnlimited(SColor colour, bool selflit, Vec2f position, Vec2f velocity);
CParticle* ParticleSpark(SColor colour, Vec2f position, Vec2f velocity);
CParticle* ParticleBlood(SColor colour, Vec2f position, Vec2f velocity);
CParticle* makeTexturedParticleOnScreen(const std::string& file, Vec2f position, f32 mass);
CParticle* makeTexturedParticleOnScreenLimited(const std::string& file, Vec2f position, Vec2f velocity);
CParticle* ParticleWood(const std::string& file, Vec2f position, Vec2f velocity);
CParticle* ParticleRock(CPlayer* owner, Vec2f position, Vec2f velocity, f32 damage);
CParticle* makeSmokeParticle(const std::string& file, Vec2f position, Vec2f velocity, f32 scale);
CParticle* makeColourParticle(SColor colour, Vec2f position);
CParticle* makeGibParticle(const std::string& file, u8 style, u8 frame, const std::string& sound, u8 emitEffect,
                           s32 frameWidth, s32 frameHeight, s32 team, Vec2f position, Vec2f velocity,
                           bool fromScriptTable = false);
// A sprite layer's particle (its MakeParticle): thrown from a position,
// showing the layer's current frame when it has a texture (texture null:
// a plain pixel); frame sizes are the layer's. Only with a video driver.
CParticle* makeSpriteParticle(void* texture, u32 textureWidth, u32 textureHeight, Vec2f position, Vec2f velocity,
                              f32 gravity, s32 frameWidth, s32 frameHeight, s32 currentFrame);
CParticle* ParticleAnimated(const std::string& file, u8 animateSpeed, bool selflit, Vec2f position, Vec2f velocity,
                            f32 angle, f32 scale, f32 gravity, bool fromScriptTable = false);
CParticle* MakeCoin(u8 style, CPlayer* owner, Vec2f position, Vec2f velocity);
CParticle* ParticleBloodSplat(Vec2f position, bool larger);
CParticle* ParticleZombieLightning(Vec2f position);
CParticle* ParticleRaw();
CParticle* ParticleRawOnScreen(Vec2f position);
void ParticlesFromSpriteLayer(void* texture, u32 textureWidth, u32 textureHeight, s32 left, s32 top, s32 right,
                              s32 bottom, s32 randomisation, s32 probability, u8 kind, Vec2f position,
                              Vec2f velocity);
// Bursts the layer's current frame into pixel particles (nothing for a null
// layer, a layer whose quad holds no frame of a texture, or without a video
// driver). A CSprite is itself a layer.
void ParticlesFromSprite(CSpriteLayer* layer, Vec2f position, Vec2f velocity, s32 randomisation, s32 probability);
Vec2f getRandomVelocity(f32 angleDegrees, f32 magnitude, f32 angleVariation);
void makeSmallExplosion(const std::string& file, s32 strength, Vec2f position, Vec2f velocity);

// The script global particles_gravity (the gibs' gravity).
Vec2f& particlesGravity();
