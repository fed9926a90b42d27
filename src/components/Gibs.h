#pragma once
// The pieces a blob breaks into when its sprite is gibbed: particles of a
// sheet (static, animated or of a predefined material) or whole new blobs.
// Each sprite reads its gib records from the blob config and spawns them all
// when gibbed, which happens only with a video driver.
#include <functional>
#include <string>
#include <vector>

#include "app/CoreTypes.h"

class CBitStream;

enum class GibKind : u8 {
    none = 0,
    staticParticle = 1,
    animatedParticle = 2,
    predefined = 3,
    entity = 5,
};

struct GibRecord
{
    GibKind kind = GibKind::none;
    std::string texture; // for an entity: the config file
    u32 frameWidth = 0;
    u32 frameHeight = 0;
    u8 style = 0;        // predefined: the material number; animated: its speed
    std::vector<u8> frames;
    u8 emitEffect = 255;
    u32 spare = 0;
    Vec2f offset;
    std::string sound;   // for an entity: the factory name
    u8 count = 0;
    f32 gravity = 0;
    f32 animatedGravity = 1.0f;

    // Reads the values that follow the gib's name in the config stream; the
    // name chooses the kind. A list of frames stops at the end of the stream.
    bool Read(CBitStream& config, const std::string& gibName);
    // Spawns count pieces (the record's own count when negative) at the
    // position plus the offset.
    void Spawn(int count, Vec2f position, Vec2f velocity, f32 scale) const;
};

// The kind a gib name stands for.
GibKind gibKindOfName(const std::string& gibName);

// What a predefined material gives a gib.
struct GibMaterial
{
    u8 style = 0;
    const char* sound = "";
    f32 gravity = 1.0f;
    u8 emitEffect = 255;
    bool known = false;
};
GibMaterial gibMaterial(const std::string& material);

// The gibs' own random generator (xorshift-128, never reseeded).
u32 gibRandom();
// A draw as a float in [0, 1).
f32 gibRandomFloat();

// What spawning hands the particle factories above, which install these at
// start-up (they make nothing without a video driver). Empty entries spawn
// nothing.
namespace irr::video { class ITexture; }

struct GibParticles
{
    std::function<void(const std::string& texture, Vec2f position, Vec2f velocity, u8 style, u8 frame,
                       Vec2f frameSize, f32 gravity, u8 emitEffect, const std::string& sound)>
        makeGibParticle;
    std::function<void(const std::string& texture, Vec2f position, Vec2f velocity, u8 speed, f32 gravity)>
        particleAnimated;
    // A sprite layer's particle (MakeParticle): the layer's texture (null:
    // none), its frame size and current frame.
    std::function<void(irr::video::ITexture* texture, Vec2f position, Vec2f velocity, f32 gravity, s32 frameWidth,
                       s32 frameHeight, s32 currentFrame)>
        spriteParticle;
};
GibParticles& gibParticles();
