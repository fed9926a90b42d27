// The fire and water layers' drawing: the visible burning and wet tiles as
// textured quads in the 2D renderer's world queue. Reached only from the
// frame's drawing pass, which runs only with a drawing driver; the textures
// exist only then too.
#include <S3DVertex.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/Profiler.h"
#include "gfx/render2d/Render2D.h"
#include "map/Map.h"
#include "map/MapChunkLayer.h"
#include "map/MapHostServices.h"
#include "map/Tile.h"

namespace {

using irr::video::S3DVertex;

// The chunk range [c0, c1) that a range of tile columns (or rows) covers.
struct ChunkRange
{
    s32 c0 = 0, c1 = 0;
};

// The tiles from `from` to `to` (world pixels) widened by `widen` tiles,
// clamped to the map's tiles, then their chunks.
ChunkRange chunksOf(f32 from, f32 to, f32 tileSize, u32 tiles, s32 widen, s32 gridSize)
{
    ChunkRange range;
    if (tiles == 0 || gridSize <= 0 || !std::isfinite(from) || !std::isfinite(to) || to < from)
        return range;
    // The last tile the map and the grid both hold.
    const f64 last = std::min(f64(tiles), f64(gridSize) * 8.0) - 1.0;
    const f64 t0 = std::clamp(std::floor(f64(from) / tileSize) - widen, 0.0, last);
    const f64 t1 = std::clamp(std::floor(f64(to) / tileSize) + widen, 0.0, last);
    range.c0 = s32(s64(t0) / 8);
    range.c1 = s32(s64(t1) / 8 + 1);
    return range;
}

// Quads gathered for one texture and drawn through the 2D renderer.
class QuadBatch
{
public:
    QuadBatch(void* texture, u32 batchQuads) : batchQuads(batchQuads)
    {
        key.texture = static_cast<irr::video::ITexture*>(texture);
        key.renderStyle = 0;
        vertices.reserve(size_t(batchQuads) * 4);
        indices.reserve(size_t(batchQuads) * 6);
    }
    ~QuadBatch() { flush(); }

    // A quad over the world box, its texture box u0..u1, v0..v1.
    void add(f32 x0, f32 y0, f32 x1, f32 y1, f32 z, f32 u0, f32 u1, f32 v0, f32 v1, SColor colour)
    {
        const u32 base = u32(vertices.size());
        // render2d's order: top-left, top-right, bottom-left, bottom-right.
        vertices.emplace_back(x0, y0, z, 0.0f, 0.0f, 0.0f, colour, u0, v0);
        vertices.emplace_back(x1, y0, z, 0.0f, 0.0f, 0.0f, colour, u1, v0);
        vertices.emplace_back(x0, y1, z, 0.0f, 0.0f, 0.0f, colour, u0, v1);
        vertices.emplace_back(x1, y1, z, 0.0f, 0.0f, 0.0f, colour, u1, v1);
        for (u32 i : render2d::kQuadIndices)
            indices.push_back(base + i);
        ++count;
        if (count == batchQuads)
            flush();
    }
    void flush()
    {
        if (count == 0)
            return;
        render2d::DrawItem item;
        item.key = key;
        item.vertices = vertices.data();
        item.vertexCount = vertices.size();
        item.indices = indices.data();
        item.primitiveCount = u64(count) * 2;
        // In submission order, after what the key map draws: the water under
        // the fire wherever they overlap, whatever the textures' addresses.
        item.flag = 1;
        render2d::submit(render2d::worldQueue, item, /*advanceOrder=*/false);
        vertices.clear();
        indices.clear();
        count = 0;
    }

private:
    render2d::MaterialKey key;
    std::vector<S3DVertex> vertices;
    std::vector<u32> indices;
    u32 batchQuads;
    u32 count = 0;
};

// Calls fn(x, y, k, r, cx, cy) for every set tile of the chunks in the
// ranges that lies on the map (k, r: its column and row in its chunk), in
// the chunks' order, until fn answers false.
template <typename Fn>
void forEachSetTile(const std::vector<MapChunk>& chunks, s32 gridWidth, const ChunkRange& cols,
                    const ChunkRange& rows, u32 width, u32 height, Fn&& fn)
{
    for (s32 cy = rows.c0; cy < rows.c1; ++cy)
        for (s32 cx = cols.c0; cx < cols.c1; ++cx) {
            const size_t index = size_t(cx) + size_t(cy) * size_t(gridWidth);
            if (index >= chunks.size() || chunks[index].mask == 0)
                continue;
            const u64 mask = chunks[index].mask;
            for (s32 bit = 0; bit < 64; ++bit) {
                if (!(mask & (u64(1) << bit)))
                    continue;
                const s32 k = bit & 7, r = bit >> 3;
                const s32 x = cx * 8 + k, y = cy * 8 + r;
                if (u32(x) >= width || u32(y) >= height)
                    continue;
                if (!fn(x, y, k, r, cx, cy))
                    return;
            }
        }
}

} // namespace

void CMapFire::Render(const ChunkLayerView& view)
{
    const f32 ts = map->tilesize;
    if (!texture || !(ts > 0.0f) || allChunks().empty())
        return;
    CProfileScope scope("<fire>");
    const u64 t = view.tick;
    const f32 a = f32((t / 3) % 3) * 0.25f, b = f32((t / 3 + 1) % 3) * 0.25f;
    struct Frame
    {
        f32 u0, u1, v0, v1;
    };
    const Frame frames[3] = {{a + 0.25f, a + 0.5f, 0.0f, 0.5f}, {b + 0.25f, b + 0.5f, 0.0f, 0.5f}, {a, a + 0.25f, 0.5f, 1.0f}};
    // Selector 0, 2, 4: the first frame; 1, 3, 5: the second; 6: the third.
    static const int kFrameOf[7] = {0, 1, 0, 1, 0, 1, 2};

    const ChunkRange cols = chunksOf(view.left, view.right, ts, map->tilemapwidth, 0, gridWidth);
    const ChunkRange rows = chunksOf(view.top, view.bottom, ts, map->tilemapheight, 0, gridHeight);
    // Particles start once a tick, however many frames the tick draws.
    const bool particles = particleTick != t;
    particleTick = t;
    const MapHostServices& services = mapHostServices();
    QuadBatch batch(texture, 128);
    u32 drawn = 0;
    forEachSetTile(allChunks(), gridWidth, cols, rows, map->tilemapwidth, map->tilemapheight,
                   [&](s32 x, s32 y, s32 k, s32 r, s32 cx, s32 cy) {
        if (drawn == kMaxQuadsPerFrame)
            return false;
        const s32 s = (2 * k + 8 * cx + 24 * cy + 3 * r + r / 2) % 7;
        const Frame& f = frames[kFrameOf[s]];
        const f32 x0 = f32(x) * ts - ts * 0.5f, y0 = f32(y) * ts - ts * 0.5f;
        batch.add(x0, y0, x0 + ts * 2.0f, y0 + ts * 2.0f, 550.0f, f.u0, f.u1, f.v0, f.v1, SColor(0xFFFFFFFF));
        ++drawn;
        if (!particles || s > 1)
            return true;
        // The tile's own number for this tick, in 32-bit arithmetic.
        const s32 q = s32(u32(s) + u32(y) + u32(x) * u32(t));
        const s32 u = s32(u32(q) ^ (u32(q) << 11));
        const s32 h = u ^ (u >> 8) ^ 0x549139A;
        const Vec2f centre(f32(x) * ts + ts * 0.5f, f32(y) * ts + ts * 0.5f);
        if (h % 100 >= 96) {
            if (services.fireSmoke)
                services.fireSmoke(centre, Vec2f(f32((q % 16) - 8) * 0.01f, -0.1f), f32(q % 360) / 360.0f,
                                   u8((q % 7) + 7));
        } else if (h % 8 == 0) {
            if (services.fireFlash)
                services.fireFlash(centre);
        }
        return true;
    });
}

void CMapWater::Render(const ChunkLayerView& view)
{
    const f32 ts = map->tilesize;
    if (!texture || !(ts > 0.0f) || allChunks().empty())
        return;
    CProfileScope scope("<water>");
    const MapRulesValues rules = mapRulesValues();
    alpha = rules.map_water_layer_alpha;
    const f64 t = f64(view.tick);
    const f32 wave = f32(std::sin(t / 250.0) * 5.0);
    const f32 scroll = f32(0.125 - std::fmod(t / 50.0, 0.125));
    const s32 width = s32(map->tilemapwidth), height = s32(map->tilemapheight);
    auto wet = [&](s32 tx, s32 ty) { return isSet(tx, ty); };
    auto flags = [&](s32 tx, s32 ty) -> u16 {
        if (tx < 0 || ty < 0 || tx >= width || ty >= height)
            return 0;
        const size_t offset = size_t(tx) + size_t(ty) * size_t(width);
        return offset < map->tiles.size() ? map->tiles[offset].flags : u16(0);
    };
    // A strip of the texture: v over its eighth, kept just inside its edges.
    auto strip = [](int n, f32& v0, f32& v1) {
        v0 = f32(n) * 0.125f + 0.0001f;
        v1 = f32(n + 1) * 0.125f - 0.0001f;
    };
    // Strips: 0 the surface, 1 the body, 2 and 3 the body where the water
    // runs off to the left or right, 4 the surface line alone, 5 a side line
    // alone (its left edge; mirrored for the right), 6 and 7 the body twice
    // over (the scrolling body).
    const SColor white((u32(alpha) << 24) | 0xFFFFFFu);

    const ChunkRange cols = chunksOf(view.left, view.right, ts, map->tilemapwidth, 1, gridWidth);
    const ChunkRange rows = chunksOf(view.top, view.bottom, ts, map->tilemapheight, 1, gridHeight);
    QuadBatch batch(texture, kBatchQuads);
    u32 drawn = 0;
    forEachSetTile(allChunks(), gridWidth, cols, rows, u32(width), u32(height), [&](s32 x, s32 y, s32, s32, s32, s32) {
        if (drawn + 4 > kMaxQuadsPerFrame)
            return false;
        const f32 x0 = f32(x) * ts, y0 = f32(y) * ts, x1 = x0 + ts, y1 = y0 + ts;
        f32 v0 = 0, v1 = 0;
        if (rules.map_water_render_style == 0) {
            // Open to the air above: the surface; else the body, with
            // a run-off edge on a side that is open air.
            auto open = [&](s32 tx, s32 ty) { return !wet(tx, ty) && (flags(tx, ty) & WATER_PASSES) != 0; };
            const bool surface = y == 0 || open(x, y - 1);
            const bool left = x > 0 && open(x - 1, y), right = x + 1 < width && open(x + 1, y);
            strip(surface ? 0 : left && !right ? 2 : right && !left ? 3 : 1, v0, v1);
            batch.add(x0, y0, x1, y1, 210.0f, 0.0f, 1.0f, v0, v1, white);
            ++drawn;
            return true;
        }
        // The body, lit as its tile, scrolling through the last two strips.
        const u8 light = map->tiles.size() > size_t(x) + size_t(y) * size_t(width)
                             ? map->tiles[size_t(x) + size_t(y) * size_t(width)].light
                             : u8(0);
        const SColor lit((u32(alpha) << 24) | (u32(light) << 16) | (u32(light) << 8) | u32(light));
        batch.add(x0, y0, x1, y1, -300.0f, 0.0f, 1.0f, 0.875f - scroll, 1.0f - scroll, lit);
        ++drawn;
        // Lines where the water meets what is neither water nor solid.
        auto bare = [&](s32 tx, s32 ty) { return !wet(tx, ty) && (flags(tx, ty) & SOLID) == 0; };
        if (y == 0 || bare(x, y - 1)) {
            strip(4, v0, v1);
            batch.add(x0, y0, x1, y1, 95.0f, wave, wave + 1.0f, v0, v1, white);
            ++drawn;
        }
        strip(5, v0, v1);
        if (x > 0 && bare(x - 1, y)) {
            batch.add(x0, y0, x1, y1, 95.0f, 0.0f, 1.0f, v0, v1, white);
            ++drawn;
        }
        if (x + 1 < width && bare(x + 1, y)) {
            batch.add(x0, y0, x1, y1, 95.0f, 1.0f, 0.0f, v0, v1, white);
            ++drawn;
        }
        return true;
    });
}
