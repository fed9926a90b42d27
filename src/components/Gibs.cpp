/*
 * Turns gib entries of a config stream into records and spawns pieces from them. Read picks a kind
 * from the gib's name and takes the fields in that kind's layout; Spawn then gives each piece a
 * scattered velocity and passes it to a particle callback or creates a blob. Velocities draw on a
 * generator private to gibs, while frame choice draws on the engine's shared one. The callbacks
 * live in one shared GibParticles object that must be filled before particles can appear.
 */
#include "components/Gibs.h"

#include <cmath>

#include "blob/Actor.h"
#include "blob/Blob.h"
#include "console/Console.h"
#include "console/RateBoundedLine.h"
#include "console/ConsoleColour.h"
#include "components/SpriteConfigStream.h"
#include "data/BitStream.h"
#include "app/Random.h"

namespace {
constexpr const char* kGenericGibs = "Entities/Effects/Sprites/GenericGibs.png";

Random& gibGenerator()
{
    // The state starts from the same four words in each process, so the sequence repeats from run
    // to run, and one extra draw shifts the velocities of all later pieces.
    static Random generator = [] {
        Random r;
        r.x = 0x2D3ACD0A;
        r.y = 0x27E77AF1;
        r.z = 0xAA93C651;
        r.w = 0x311BA04A;
        return r;
    }();
    return generator;
}

struct MaterialRow
{
    const char* word;
    GibMaterial material;
};
// Rows are tried from the top and matched as substrings, so order decides: "stone_dirt" gives
// dirt, because that row comes first.
const MaterialRow kMaterials[] = {
    {"dirt", {0, "", 1.0f, 255, true}},
    {"wood", {1, "", 1.5f, 255, true}},
    {"stone", {2, "/rock_hit", 2.0f, 255, true}},
    {"rock", {2, "/rock_hit", 2.0f, 255, true}},
    {"tech", {3, "", 1.0f, 255, true}},
    {"flesh", {4, "/BodyGibFall", 1.0f, 15, true}},
    {"bone", {5, "/bone_fall", 1.0f, 255, true}},
    {"zombie", {6, "/BodyGibFall", 1.0f, 15, true}},
    {"plant", {7, "", 0.5f, 255, true}},
    {"charcoal", {8, "", 1.0f, 255, true}},
};

// A list of u8 frames with its u16 count; stops at the end of the stream.
void readFrames(CBitStream& config, std::vector<u8>& frames)
{
    const u16 n = config.read_u16();
    // Frames are appended, so reading into a record that already has some keeps the old ones in
    // front.
    for (u32 i = 0; i < n && !spriteConfigExhausted(config); ++i)
        frames.push_back(config.read_u8());
}
} // namespace

u32 gibRandom() { return gibGenerator().Next(); }

f32 gibRandomFloat() { return gibGenerator().NextFloat(); }

GibParticles& gibParticles()
{
    // Being built on the first call, the object exists whenever a callback is installed, whatever
    // the order of static initialisation.
    static GibParticles particles;
    return particles;
}

GibKind gibKindOfName(const std::string& gibName)
{
    // The first matching word wins: a name holding both "static_particle" and "entity" is a static
    // particle. The comparison is case-sensitive.
    if (gibName.find("static_particle") != std::string::npos)
        return GibKind::staticParticle;
    if (gibName.find("animated_particle") != std::string::npos)
        return GibKind::animatedParticle;
    if (gibName.find("entity") != std::string::npos)
        return GibKind::entity;
    if (gibName.find("predefined") != std::string::npos)
        return GibKind::predefined;
    return GibKind::none;
}

GibMaterial gibMaterial(const std::string& material)
{
    for (const MaterialRow& row : kMaterials)
        if (material.find(row.word) != std::string::npos)
            return row.material;
    return GibMaterial{};
}

bool GibRecord::Read(CBitStream& config, const std::string& gibName)
{
    kind = gibKindOfName(gibName);
    // The order of the reads in each branch is the stream's layout; moving or dropping one shifts
    // the values read after it.
    switch (kind) {
    case GibKind::staticParticle:
        texture = readSpriteConfigName(config);
        count = config.read_u8();
        style = config.read_u8();
        frameWidth = config.read_u8();
        frameHeight = config.read_u8();
        readFrames(config, frames);
        sound = readSpriteConfigName(config);
        gravity = config.read_f32();
        emitEffect = config.read_u8();
        spare = config.read_u32();
        offset.X = config.read_f32();
        offset.Y = config.read_f32();
        break;
    case GibKind::animatedParticle:
        texture = readSpriteConfigName(config);
        count = config.read_u8();
        style = config.read_u8();
        spare = config.read_u32();
        animatedGravity = config.read_f32();
        offset.X = config.read_f32();
        offset.Y = config.read_f32();
        break;
    case GibKind::entity:
        sound = readSpriteConfigName(config);
        texture = readSpriteConfigName(config);
        count = config.read_u8();
        spare = config.read_u32();
        offset.X = config.read_f32();
        offset.Y = config.read_f32();
        break;
    case GibKind::predefined: {
        const std::string material = readSpriteConfigName(config);
        texture = kGenericGibs;
        frameWidth = frameHeight = 8;
        // A material without a row yields the default GibMaterial, so the record still gets style
        // 0, gravity 1 and no sound. The fields after it are read all the same, which keeps the
        // stream in step.
        const GibMaterial found = gibMaterial(material);
        style = found.style;
        sound = found.sound;
        gravity = found.gravity;
        emitEffect = found.emitEffect;
        // Read again for each blob made from the config (a script may make
        // one every tick): the line is rate-bounded.
        if (!found.known)
            printRefusalLine("unknown gib type", ConsoleColour::WARNING, "unknown gib type " + material);
        count = config.read_u8();
        readFrames(config, frames);
        spare = config.read_u32();
        offset.X = config.read_f32();
        offset.Y = config.read_f32();
        break;
    }
    case GibKind::none:
        break;
    }
    return true;
}

void GibRecord::Spawn(int n, Vec2f position, Vec2f velocity, f32 scale) const
{
    if (n < 0)
        n = count;
    // The offset is added as it stands; scale affects only the velocity.
    const Vec2f at = position + offset;
    for (int i = 0; i < n; ++i) {
        // Two separate statements fix which draw goes to X and which to Y, as the evaluation order
        // of constructor arguments is not fixed. Both draws are made for each piece, even if its
        // callback is empty.
        const f32 u1 = gibRandomFloat();
        const f32 u2 = gibRandomFloat();
        // With scale 1, u1 0.75 and velocity.X 5 this gives (0.5 + 4) * 2 = 9. Scale enters the
        // random part twice and the inherited part once, so scale 2 gives (1 + 4) * 4 = 20.
        const Vec2f w(((u1 - 0.5f) * 2.0f * scale + 0.8f * velocity.X) * 2.0f * scale,
                      ((u2 - 0.5f) * 2.0f * scale + 0.8f * velocity.Y) * 2.0f * scale);
        switch (kind) {
        case GibKind::staticParticle:
        case GibKind::predefined: {
            const size_t k = frames.empty() ? 1 : frames.size();
            // Four frames and a draw of 0.6 give 2.4, so index 2. An empty list still uses up one
            // engine draw and shows frame 0; the clamp below covers a product that rounds up to
            // the list's size.
            const size_t pick = static_cast<size_t>(static_cast<f32>(k) * engineRandom().NextFloat());
            const u8 frame = frames.empty() ? 0 : frames[pick < frames.size() ? pick : frames.size() - 1];
            if (gibParticles().makeGibParticle)
                gibParticles().makeGibParticle(texture, at, w, style, frame,
                                               Vec2f(static_cast<f32>(frameWidth), static_cast<f32>(frameHeight)),
                                               gravity, emitEffect, sound);
            break;
        }
        case GibKind::animatedParticle:
            if (gibParticles().particleAnimated)
                gibParticles().particleAnimated(texture, at, w, style, animatedGravity);
            break;
        case GibKind::entity:
            // The cast gives null for an actor that is not a blob, and then neither call below
            // runs. The velocity w is not used for blobs.
            if (CBlob* blob = dynamic_cast<CBlob*>(CreateActor(sound, texture.c_str(), 0))) {
                blob->LoadConfig();
                blob->setPosition(at);
            }
            break;
        case GibKind::none:
            break;
        }
    }
}
