// Tile lighting: the light pass over plain buffers and the map's light state
// (dirty tiles, the three light textures, the per-tick update).
#include "map/MapLighting.h"

#include <algorithm>
#include <climits>

#include "app/ApplicationState.h"
#include "app/Profiler.h"
#include "console/Console.h"
#include "map/Map.h"
#include "map/MapHostServices.h"
#include "map/MapMath.h"

namespace {
constexpr s32 kShaftRows = 43;
constexpr u8 kShaftStep = 6;
constexpr s32 kDiffusionPasses = 13;
constexpr u32 kSpreadFactor = 220;
constexpr u8 kOcclusionByOpenCorners[5] = {200, 180, 150, 80, 0};

bool passes(const Tile& t) { return (t.flags & LIGHT_PASSES) != 0; }

LightRect clampRect(s64 x0, s64 y0, s64 x1, s64 y1, u32 width, u32 height)
{
    x1 = std::min<s64>(x1, width);
    y1 = std::min<s64>(y1, height);
    x0 = std::max<s64>(x0, 0);
    y0 = std::clamp<s64>(y0, 0, std::max<s64>(y1, 0));
    x0 = std::min(x0, x1);
    x1 = std::max<s64>(x1, x0);
    y1 = std::max<s64>(y1, y0);
    return LightRect{s32(x0), s32(y0), s32(x1), s32(y1)};
}

void setPixel(MapTexturePixels* surface, u32 x, u32 y, u8 value)
{
    if (!surface || !surface->data || x >= surface->width || y >= surface->height ||
        u64(x) * 4 + 4 > surface->pitch)
        return;
    u8* pixel = surface->data + size_t(y) * surface->pitch + size_t(x) * 4;
    pixel[0] = value;
    pixel[1] = value;
    pixel[2] = value;
}

const char* const kShadowmapNames[3] = {"shadowmap_fg", "shadowmap_bg", "shadowmap_ao"};
} // namespace

void ComputeLightLevels(const Tile* tiles, u32 width, u32 height, LightRect rect, bool noShadowing,
                        std::vector<u8>& levels, std::vector<u8>& sources, std::vector<u8>& diffuseA,
                        std::vector<u8>& diffuseB)
{
    const size_t count = size_t(width) * height;
    if (!tiles || count == 0)
        return;
    if (levels.size() != count)
        levels.resize(count, 0);
    rect = clampRect(rect.x0, rect.y0, rect.x1, rect.y1, width, height);
    const s32 W = s32(width), H = s32(height);
    auto at = [W](s32 x, s32 y) { return size_t(x) + size_t(y) * size_t(W); };

    if (noShadowing) {
        for (s32 y = rect.y0; y < rect.y1; ++y)
            for (s32 x = rect.x0; x < rect.x1; ++x)
                levels[at(x, y)] = passes(tiles[at(x, y)]) ? 255 : 0;
        return;
    }

    sources.resize(count, 0);
    for (s32 y = rect.y0; y < rect.y1; ++y)
        for (s32 x = rect.x0; x < rect.x1; ++x)
            sources[at(x, y)] = (tiles[at(x, y)].flags & LIGHT_SOURCE) ? 255 : 0;

    // Shafts fall from each source through open tiles that have no source
    // yet. A source that blocks light passes it to no one.
    for (s32 j = rect.y0; j < rect.y1; ++j)
        for (s32 x = rect.x0; x < rect.x1; ++x) {
            if (sources[at(x, j)] != 255 || !passes(tiles[at(x, j)]))
                continue;
            const s32 limit = std::min(j + kShaftRows, H);
            u8 value = 255;
            for (s32 r = j + 1; r < limit; ++r) {
                const size_t o = at(x, r);
                if (!passes(tiles[o]) || sources[o] != 0)
                    break;
                sources[o] = value;
                value = u8(value - kShaftStep);
            }
        }

    // Diffusion over the rectangle grown by the spread, never into the
    // outermost row and column of the map. The passes read only that area,
    // the ring of tiles around it and the rectangle: only those start from
    // the sources, so a small update costs no copy of the whole map.
    const s32 ax0 = std::max(rect.x0 - kLightSpread, 1);
    const s32 ax1 = std::min(rect.x1 + kLightSpread, W - 1);
    const s32 ay0 = std::max(rect.y0 - kLightSpread, 1);
    const s32 ay1 = std::min(rect.y1 + kLightSpread, H - 1);
    if (diffuseA.size() != count)
        diffuseA.assign(count, 0);
    if (diffuseB.size() != count)
        diffuseB.assign(count, 0);
    const s32 cx0 = std::max(std::min(rect.x0, ax0 - 1), 0), cx1 = std::min(std::max(rect.x1, ax1 + 1), W);
    const s32 cy0 = std::max(std::min(rect.y0, ay0 - 1), 0), cy1 = std::min(std::max(rect.y1, ay1 + 1), H);
    for (s32 y = cy0; y < cy1 && cx0 < cx1; ++y) {
        std::copy(sources.begin() + std::ptrdiff_t(at(cx0, y)), sources.begin() + std::ptrdiff_t(at(cx1, y)),
                  diffuseA.begin() + std::ptrdiff_t(at(cx0, y)));
        std::copy(sources.begin() + std::ptrdiff_t(at(cx0, y)), sources.begin() + std::ptrdiff_t(at(cx1, y)),
                  diffuseB.begin() + std::ptrdiff_t(at(cx0, y)));
    }
    std::vector<u8>* read = &diffuseA;
    std::vector<u8>* write = &diffuseB;
    for (s32 pass = 0; pass < kDiffusionPasses; ++pass) {
        const u8* in = read->data();
        u8* out = write->data();
        for (s32 y = ay0; y < ay1; ++y)
            for (s32 x = ax0; x < ax1; ++x) {
                const size_t c = at(x, y);
                const u8 v = in[c];
                if (v > 249 || !passes(tiles[c])) {
                    out[c] = v;
                    continue;
                }
                // Light comes only from neighbours that let it pass.
                u32 m = 0;
                for (size_t n : {c - width, c + width, c - 1, c + 1})
                    if (passes(tiles[n]))
                        m = std::max<u32>(m, in[n]);
                out[c] = u8(std::max<u32>(v, (m * kSpreadFactor) >> 8));
            }
        std::swap(read, write);
    }
    for (s32 y = rect.y0; y < rect.y1; ++y)
        for (s32 x = rect.x0; x < rect.x1; ++x)
            levels[at(x, y)] = (*read)[at(x, y)];
}

void WriteLightPixels(const Tile* tiles, const u8* levels, u32 width, u32 height, LightRect rect,
                      MapTexturePixels* foreground, MapTexturePixels* background, MapTexturePixels* occlusion)
{
    if (!tiles || !levels || width == 0 || height == 0)
        return;
    rect = clampRect(rect.x0, rect.y0, rect.x1, rect.y1, width, height);
    const s32 W = s32(width), H = s32(height);
    auto at = [W, H](s32 x, s32 y) {
        x = std::clamp(x, 0, W - 1);
        y = std::clamp(y, 0, H - 1);
        return size_t(x) + size_t(y) * size_t(W);
    };
    for (s32 y = rect.y0; y < rect.y1; ++y)
        for (s32 x = rect.x0; x < rect.x1; ++x) {
            const size_t corners[4] = {at(x - 1, y - 1), at(x, y - 1), at(x - 1, y), at(x, y)};
            u32 open = 0, openSum = 0, brightest = 0;
            for (size_t c : corners) {
                brightest = std::max<u32>(brightest, levels[c]);
                if (passes(tiles[c])) {
                    ++open;
                    openSum += levels[c];
                }
            }
            const u8 fg = open > 0 ? 0 : u8(255 - brightest);
            u32 light = 0;
            if (open > 0) {
                light = openSum / open;
            } else {
                for (s32 j = y - 2; j <= y + 1; ++j)
                    for (s32 i = x - 2; i <= x + 1; ++i)
                        light = std::max<u32>(light, levels[at(i, j)]);
            }
            setPixel(foreground, u32(x), u32(y), fg);
            setPixel(background, u32(x), u32(y), u8(255 - light));
            setPixel(occlusion, u32(x), u32(y), kOcclusionByOpenCorners[open]);
        }
}

std::vector<LightRect> MergeLightRects(const std::vector<LightCoord>& dirty, u32 width, u32 height)
{
    struct Wide
    {
        s64 x0, y0, x1, y1;
    };
    std::vector<Wide> merged;
    Wide all{0, 0, 0, 0};
    bool tooMany = false;
    for (const LightCoord& d : dirty) {
        const Wide r{s64(d.x) - kLightSpread, s64(d.y) - kLightReachRows, s64(d.x) + kLightSpread,
                     s64(d.y) + kLightReachRows};
        all = merged.empty() && !tooMany ? r
                                         : Wide{std::min(all.x0, r.x0), std::min(all.y0, r.y0), std::max(all.x1, r.x1),
                                                std::max(all.y1, r.y1)};
        if (tooMany)
            continue;
        bool joined = false;
        for (Wide& m : merged)
            if (m.x0 < r.x1 && r.x0 < m.x1 && m.y0 < r.y1 && r.y0 < m.y1) {
                m.x0 = std::min(m.x0, r.x0);
                m.y0 = std::min(m.y0, r.y0);
                m.x1 = std::max(m.x1, r.x1);
                m.y1 = std::max(m.y1, r.y1);
                joined = true;
                break;
            }
        if (!joined) {
            // Scattered changes past a bound become one rectangle around
            // them all: the merging stays linear in the dirty tiles.
            if (merged.size() >= kMaxLightRects)
                tooMany = true;
            else
                merged.push_back(r);
        }
    }
    std::vector<LightRect> out;
    out.reserve(merged.size());
    u64 area = 0;
    for (const Wide& m : merged) {
        out.push_back(clampRect(m.x0, m.y0, m.x1, m.y1, width, height));
        area += u64(out.back().x1 - out.back().x0) * u64(out.back().y1 - out.back().y0);
    }
    // Rectangles that would recompute more than the whole map do it once.
    if (tooMany || area > u64(width) * height)
        return {clampRect(all.x0, all.y0, all.x1, all.y1, width, height)};
    return out;
}

// --- The map's light state ---------------------------------------------------

void CMap::MarkTileLightDirty(u32 offset)
{
    if (tilemapwidth == 0)
        return;
    MarkTileLightDirty(offset % tilemapwidth, offset / tilemapwidth);
}

void CMap::MarkTileLightDirty(const Vec2f& posTilespace)
{
    if (tilesize <= 0.0f)
        return;
    const s32 x = std::clamp(truncToInt(posTilespace.X / tilesize), 0, s32(tilemapwidth));
    const s32 y = std::clamp(truncToInt(posTilespace.Y / tilesize), 0, s32(tilemapheight));
    MarkTileLightDirty(u32(x), u32(y));
}

void CMap::MarkTileLightDirty(u32 column, u32 row)
{
    // Only the per-tick update with a video driver empties the list: without
    // one nothing is recorded, so a server's list never grows.
    if (!mapHasVideoDriver() || fullLightRefresh)
        return;
    // More changes than a tick would ever bring: the next update refreshes
    // the whole map instead of keeping them all.
    if (lightDirtyTiles.size() >= kMaxLightDirtyTiles) {
        lightDirtyTiles.clear();
        lightDirtyTiles.shrink_to_fit();
        fullLightRefresh = true;
        return;
    }
    lightDirtyTiles.push_back(LightCoord{s32(std::min<u32>(column, INT32_MAX)), s32(std::min<u32>(row, INT32_MAX))});
}

SColor CMap::getColorLight(const Vec2f& pos)
{
    if (pos.X < 0.0f || pos.Y < 0.0f || pos.X >= f32(tilemapwidth) * tilesize ||
        pos.Y >= f32(tilemapheight) * tilesize || tilesize <= 0.0f)
        return SColor(0xFFFFFFFF);
    const u32 offset = getTileOffset(pos);
    const u32 level = offset < lightLevels.size() ? lightLevels[offset] : 0;
    return SColor(255, level, level, level);
}

void CMap::FullLightPass(s32 x0, s32 y0, s32 x1, s32 y1)
{
    CProfileScope scope("<lightpropagation>");
    if (!shadowmapFg) {
        // Once for the map: every tick's update would say it again.
        if (!lightmapMissingReported)
            if (CConsole* console = getConsole())
                console->printDefault("FullLightPass: lightmap does not exist");
        lightmapMissingReported = true;
        return;
    }
    if (tiles.size() != size_t(tilemapwidth) * tilemapheight)
        return;
    const LightRect rect{x0, y0, x1, y1};
    ComputeLightLevels(tiles.data(), tilemapwidth, tilemapheight, rect, mapRulesValues().no_shadowing, lightLevels,
                       lightSources, lightDiffuseA, lightDiffuseB);

    CProfileScope upload("<textureupload>");
    MapTextures* textures = mapTextures();
    if (!textures)
        return;
    const bool fast = mapHostServices().fastRender && mapHostServices().fastRender();
    void* const handles[3] = {shadowmapFg, shadowmapBg, fast ? nullptr : shadowmapAo};
    MapTexturePixels locked[3];
    bool held[3] = {false, false, false};
    for (int i = 0; i < 3; ++i)
        held[i] = handles[i] && textures->Lock(handles[i], locked[i]);
    // Skipped for the fast-render setting, the occlusion texture is stale
    // until a full refresh once the setting is off. A lock the driver
    // refuses is not marked: the refresh would fail alike, on every tick
    // that changes a tile, each time with its console line.
    if (!held[2] && fast)
        occlusionTextureValid = false;
    WriteLightPixels(tiles.data(), lightLevels.data(), tilemapwidth, tilemapheight, rect, held[0] ? &locked[0] : nullptr,
                     held[1] ? &locked[1] : nullptr, held[2] ? &locked[2] : nullptr);
    for (int i = 0; i < 3; ++i)
        if (held[i])
            textures->Unlock(handles[i]);
}

void CMap::UpdateBuffers()
{
    if (!mapHasVideoDriver())
        return;
    CProfileScope scope("<buffers>");
    CConsole* console = getConsole();
    CApplicationState* app = getApplicationState();
    if (app && app->g_debug != 0 && !chunkQueue.empty() && console)
        console->printfDefault("Buffer updates left in queue: %d", int(chunkQueue.size()));
    const bool fast = mapHostServices().fastRender && mapHostServices().fastRender();
    if (!occlusionTextureValid && !fast) {
        if (console)
            console->printDefault("Requested full lighting refresh (likely due to fast render setting change)");
        fullLightRefresh = true;
    }
    if (fullLightRefresh) {
        lightDirtyTiles.clear();
        FullLightPass(0, 0, s32(tilemapwidth), s32(tilemapheight));
        fullLightRefresh = false;
        occlusionTextureValid = true;
    } else {
        for (const LightRect& r : MergeLightRects(lightDirtyTiles, tilemapwidth, tilemapheight))
            FullLightPass(r.x0, r.y0, r.x1, r.y1);
        lightDirtyTiles.clear();
    }
    for (u32 served = 0; served < kChunkRebuildsPerTick && !chunkQueue.empty(); ++served) {
        const MapChunkCoord chunk = chunkQueue.front();
        chunkQueue.erase(chunkQueue.begin());
        const size_t index = size_t(chunk.x) + size_t(chunk.y) * meshChunkColumns();
        if (index < tileMesh.size())
            BuildChunkBuffer(chunk.x, chunk.y, tileMesh[index]);
    }
}

// (Re)creates the three light textures at the map's size.
void CMap::CreateLightTextures()
{
    ReleaseLightTextures();
    lightmapMissingReported = false;
    MapTextures* textures = mapTextures();
    // A map wider or taller than any light texture we make is drawn unlit
    // (with the tile count's bound each texture stays within 16 MB).
    if (!textures || tilemapwidth == 0 || tilemapheight == 0 || tilemapwidth > kMaxLightTextureSide ||
        tilemapheight > kMaxLightTextureSide)
        return;
    void** slots[3] = {&shadowmapFg, &shadowmapBg, &shadowmapAo};
    for (int i = 0; i < 3; ++i)
        *slots[i] = textures->CreateTextureAtLeast(kShadowmapNames[i], tilemapwidth, tilemapheight);
}

void CMap::ReleaseLightTextures()
{
    MapTextures* textures = mapTextures();
    for (void** slot : {&shadowmapFg, &shadowmapBg, &shadowmapAo}) {
        if (*slot && textures)
            textures->RemoveTexture(*slot);
        *slot = nullptr;
    }
}
