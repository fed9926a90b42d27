// Sky and backgrounds: the map scripts' sky colour, star field, sky gradient
// and parallax layers, set up only while a video driver is active.
#include "map/MapSky.h"

#include <cstring>

#include "data/FileMatcher.h"
#include "map/Map.h"
#include "map/MapChunkLayer.h"
#include "map/MapHostServices.h"

namespace {
constexpr f32 kStarDepth = 19998.0f;
constexpr u32 kStarHashSalt = 0x549139A;

u32 starHash(u32 x, u32 y) { return x ^ y ^ ((x ^ y) >> 8) ^ kStarHashSalt; }

// A float in [0, 1) from the top 23 bits of a draw.
f32 unitFloat(u32 draw)
{
    // The exponent bits of 1.0 with 23 random mantissa bits give a float in [1, 2), and
    // subtracting 1 shifts it to [0, 1). A draw of 0x80000000 gives 0x3FC00000, which is 1.5, so
    // 0.5.
    const u32 bits = 0x3F800000u | (draw >> 9);
    f32 value;
    std::memcpy(&value, &bits, sizeof value);
    return value - 1.0f;
}

void loadBackgroundTexture(MapBackground& layer)
{
    if (layer.textureName.size() < 2)
        return;
    auto load = mapHostServices().loadTexture;
    u32 w = 0, h = 0;
    void* texture = nullptr;
    // Size and texture are taken over together only on success; otherwise the layer keeps a null
    // texture and size 0.
    if (load && load(layer.textureName, w, h, texture) && texture) {
        layer.texture = texture;
        layer.textureWidth = w;
        layer.textureHeight = h;
    }
}
} // namespace

SkyStarField& skyStarField()
{
    static SkyStarField field;
    return field;
}

SkyGradient& skyGradient()
{
    static SkyGradient gradient;
    return gradient;
}

void GenerateStarField(s32 seed, SkyStarField& out)
{
    const u32 s = u32(seed);
    XorShift128 random;
    // Four words are spread from one seed, with unsigned wrap-around. The added constants keep the
    // state from being all zero for seed 0, which would make a xorshift generator return 0 for
    // ever.
    random.x = s * 1812433253u + 1u;
    random.y = s * 1566083941u + 2u;
    random.z = s * 69069u + 3u;
    random.w = (s ^ 0x9E3779B9u) * 2654435761u + 4u;
    out.vertices.assign(kStarCount, MapVertex{});
    out.indices.resize(kStarCount);
    for (u32 i = 0; i < kStarCount; ++i) {
        MapVertex& star = out.vertices[i];
        // Positions run from -2 up to but not including 2. Each star takes two draws, x then y;
        // changing that order changes the field a seed gives.
        star.x = (2.0f * unitFloat(random.next()) - 1.0f) * 2.0f;
        star.y = (2.0f * unitFloat(random.next()) - 1.0f) * 2.0f;
        star.z = kStarDepth;
        star.u = star.v = 0.0f;
        // The colour counters step per vertex, whatever the seed.
        const u32 brightness = 255 - starHash(i * 7 + 1, i * 13 + 2) % 50;
        // Brightness is 206 to 255 and a channel loses at most 119, so channels stay within 87 to
        // 255 and the unsigned subtraction can't wrap.
        u32 channel[3];
        for (u32 c = 0; c < 3; ++c)
            channel[c] = brightness - starHash(i * 17 + 5 * c + 3, i * 29 + 11 * c + 7) % 120;
        star.colour = SColor(0, channel[0], channel[1], channel[2]).color;
        out.indices[i] = u16(i);
    }
}

void CMap::CreateSky(const SColor& backColor)
{
    if (!mapHasVideoDriver())
        return;
    // Drops the layers of an earlier sky too, so AddBackground must come after CreateSky.
    backgrounds.clear();
    if (auto set = mapHostServices().setSkyColour)
        set(backColor);
}

void CMap::CreateSky(const SColor& backColor, const Vec2f& scrollSpeed, s32 starmapSeed,
                     const std::string& cloudsFilename, s32 clouds)
{
    (void)cloudsFilename;
    (void)clouds;
    if (!mapHasVideoDriver())
        return;
    backgrounds.clear();
    MapBackground layer;
    layer.colour = backColor;
    layer.offset = Vec2f(1.0f, 1.0f);
    layer.scrollSpeed = scrollSpeed;
    layer.starField = true;
    backgrounds.push_back(layer);
    GenerateStarField(starmapSeed, skyStarField());
}

void CMap::CreateSkyGradient(const std::string& skygradientFile)
{
    if (!mapHasVideoDriver())
        return;
    SkyGradient& gradient = skyGradient();
    // Cleared before loading, so a missing or unreadable image leaves the gradient empty instead
    // of keeping the old one.
    for (auto& row : gradient.rows)
        row.clear();
    MapTextures* textures = mapTextures();
    CFileMatcher matcher(skygradientFile);
    const std::string path = matcher.getFirst();
    std::vector<u32> pixels;
    u32 width = 0, height = 0;
    if (!textures || path.empty() || !textures->ReadImage(path, pixels, width, height) ||
        pixels.size() < size_t(width) * height)
        return;
    // An image with fewer than three rows still gives three lists of equal length: with height 2,
    // row 2 is filled with colour 0.
    for (u32 x = 0; x < width; ++x)
        for (u32 row = 0; row < 3; ++row)
            gradient.rows[row].push_back(SColor(row < height ? pixels[size_t(row) * width + x] : 0));
}

void CMap::AddBackground(const std::string& textureFilename, const Vec2f& offset, const Vec2f& scrollSpeed,
                         const SColor& baseColor)
{
    if (!mapHasVideoDriver())
        return;
    MapBackground layer;
    layer.textureName = textureFilename;
    layer.colour = baseColor;
    layer.offset = offset;
    layer.scrollSpeed = scrollSpeed;
    loadBackgroundTexture(layer);
    backgrounds.push_back(layer);
}
