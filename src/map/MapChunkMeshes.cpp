// The tile layer's chunk meshes: building one chunk's quads from the tiles
// (with the built-in variations of the built-in kinds), the whole mesh, and
// the queue of chunks waiting for a rebuild.
#include "map/MapChunkMeshes.h"

#include <algorithm>
#include <utility>

#include "map/Map.h"
#include "map/MapHostServices.h"

namespace {
// Used in two units: it grows a quad outwards in world pixels and pulls its texture corners
// inwards in sheet coordinates, so neighbouring quads overlap slightly and sampling stays off the
// next frame's edge.
constexpr f32 kSeamOverlap = 0.0001f;
constexpr f32 kForegroundDepth = 500.0f;
constexpr f32 kBackgroundDepth = -500.0f;
// A tenth beyond the background depth, so a tile behind never shares a plane with either kind of
// front tile.
constexpr f32 kBehindDepth = -500.1f;
// The same order as QuadUV's arrays and the vertices AppendTileQuad writes; the three must change
// together.
enum Corner { TL = 0, TR = 1, BL = 2, BR = 3 };
} // namespace

// The order matters: mirror and flip act on the upright frame, and the turn is applied to their
// result. Mirror and flip together make a half turn.
QuadUV TileFrameCorners(f32 left, f32 top, f32 right, f32 bottom, bool mirror, bool flip, bool rotate)
{
    QuadUV q{{left, right, left, right}, {top, top, bottom, bottom}};
    auto swapCorners = [&q](int a, int b) {
        std::swap(q.u[a], q.u[b]);
        std::swap(q.v[a], q.v[b]);
    };
    if (mirror) {
        swapCorners(TL, TR);
        swapCorners(BL, BR);
    }
    if (flip) {
        swapCorners(TL, BL);
        swapCorners(TR, BR);
    }
    if (rotate) {
        // A quarter turn clockwise: what sat at the top left moves to the top
        // right, top right to bottom right, bottom right to bottom left.
        const QuadUV was = q;
        // Reads from the copy because the loop overwrites q as it goes. For an unmirrored,
        // unflipped frame from (0,0) to (1,1), the top left takes (0,1) and the top right (0,0).
        const int from[4] = {BL, TL, BR, TR}; // the corner each one takes its coordinates from
        for (int c = 0; c < 4; ++c) {
            q.u[c] = was.u[from[c]];
            q.v[c] = was.v[from[c]];
        }
    }
    return q;
}

void AppendTileQuad(MapMeshBuffer& out, f32 x0, f32 y0, f32 x1, f32 y1, f32 depth, const QuadUV& uv)
{
    // Taken before the vertices are added, so the indices start at this quad's first one. A full
    // chunk with a tile behind each front tile has 256 * 2 * 4 = 2048 vertices, well within 16
    // bits.
    const u16 n = u16(out.vertices.size());
    const f32 xs[4] = {x0, x1, x0, x1};
    const f32 ys[4] = {y0, y0, y1, y1};
    for (int c = 0; c < 4; ++c) {
        MapVertex vertex;
        vertex.x = xs[c];
        vertex.y = ys[c];
        vertex.z = depth;
        vertex.u = uv.u[c];
        vertex.v = uv.v[c];
        out.vertices.push_back(vertex);
    }
    // Two triangles with the same winding that share the top-right to bottom-left diagonal; for n
    // = 4 they are 4, 5, 6 and 5, 7, 6.
    const u16 triangles[6] = {n, u16(n + 1), u16(n + 2), u16(n + 1), u16(n + 3), u16(n + 2)};
    out.indices.insert(out.indices.end(), triangles, triangles + 6);
}

void CMap::BuildChunkBuffer(s32 chunkX, s32 chunkY, MapMeshBuffer& out) const
{
    out.vertices.clear();
    out.indices.clear();
    // Set before the checks below, so a chunk that ends up empty also counts as replaced.
    out.changed = true;
    if (chunkX < 0 || chunkY < 0 || u32(chunkX) >= meshChunkColumns() || u32(chunkY) >= meshChunkRows() ||
        tiles.size() != size_t(tilemapwidth) * tilemapheight)
        return;
    const u32 x0 = u32(chunkX) * kMeshChunkTiles, y0 = u32(chunkY) * kMeshChunkTiles;
    // Chunks at the right and bottom edges may be partial: on a map 40 tiles wide, chunk column 2
    // covers tiles 32 to 39.
    const u32 x1 = std::min(x0 + kMeshChunkTiles, tilemapwidth), y1 = std::min(y0 + kMeshChunkTiles, tilemapheight);
    auto frameUV = [this](u32 frame, bool mirror, bool flip, bool rotate) {
        // A sheet with no tiles per row would divide by zero, so it falls back to the first frame.
        // With 16 per row, frame 35 is column 3, row 2.
        const u32 perRow = sheetTilesPerRow;
        const f32 column = perRow ? f32(frame % perRow) : 0.0f;
        const f32 row = perRow ? f32(frame / perRow) : 0.0f;
        return TileFrameCorners(column * sheetU + kSeamOverlap, row * sheetV + kSeamOverlap,
                                (column + 1.0f) * sheetU - kSeamOverlap, (row + 1.0f) * sheetV - kSeamOverlap, mirror,
                                flip, rotate);
    };
    for (u32 row = y0; row < y1; ++row)
        for (u32 column = x0; column < x1; ++column) {
            const Tile& tile = tiles[size_t(column) + size_t(row) * tilemapwidth];
            if (tile.type == 0)
                continue;
            u16 frame = tile.type, behind = 0;
            bool mirror = false, flip = false, rotate = false, foreground = true;
            // With variations on, types up to 255 get frame, orientation and depth from
            // TileVariation and their tile flags are not read; other tiles use their type as the
            // frame.
            if (tile.type <= 255 && legacyTileVariations) {
                TileVariation(column, row, frame, behind, mirror, flip, rotate, foreground);
            } else {
                mirror = (tile.flags & MIRROR) != 0;
                flip = (tile.flags & FLIP) != 0;
                rotate = (tile.flags & ROTATE) != 0;
                foreground = (tile.flags & BACKGROUND) == 0;
            }
            const f32 left = f32(column) * tilesize - kSeamOverlap, right = f32(column) * tilesize + tilesize + kSeamOverlap;
            const f32 top = f32(row) * tilesize - kSeamOverlap, bottom = f32(row) * tilesize + tilesize + kSeamOverlap;
            AppendTileQuad(out, left, top, right, bottom, foreground ? kForegroundDepth : kBackgroundDepth,
                           frameUV(frame, mirror, flip, rotate));
            if (behind != 0) {
                // The tile behind takes its frame from the rules and the
                // front tile's mirror, flip and rotate.
                u16 behindFrame = behind, unused = 0;
                // These results are discarded, as is a further tile behind, so a tile adds at most
                // two quads.
                bool m = false, f = false, r = false, fg = true;
                TileVariation(column, row, behindFrame, unused, m, f, r, fg);
                AppendTileQuad(out, left, top, right, bottom, kBehindDepth, frameUV(behindFrame, mirror, flip, rotate));
            }
        }
}

void CMap::BuildTileMesh()
{
    if (!mapHasVideoDriver())
        return;
    // Clearing first makes each buffer a fresh one; the grid is stored row by row.
    tileMesh.clear();
    tileMesh.resize(size_t(meshChunkColumns()) * meshChunkRows());
    for (u32 cy = 0; cy < meshChunkRows(); ++cy)
        for (u32 cx = 0; cx < meshChunkColumns(); ++cx)
            BuildChunkBuffer(s32(cx), s32(cy), tileMesh[size_t(cx) + size_t(cy) * meshChunkColumns()]);
}

void CMap::MarkChunkDirty(u32 column, u32 row)
{
    // Only the per-tick update with a video driver serves the queue: without
    // one nothing is queued.
    if (!mapHasVideoDriver())
        return;
    auto queue = [this](s64 cx, s64 cy) {
        if (cx < 0 || cy < 0 || cx >= s64(meshChunkColumns()) || cy >= s64(meshChunkRows()))
            return;
        const MapChunkCoord chunk{s32(cx), s32(cy)};
        // A chunk already waiting keeps its place, so many tile changes in one chunk cost one
        // rebuild.
        if (std::find(chunkQueue.begin(), chunkQueue.end(), chunk) == chunkQueue.end())
            chunkQueue.push_back(chunk);
    };
    // A tile on a chunk's edge also queues the chunk it touches: column 31 lies in chunk 1 and
    // queues chunk 2 as well, column 16 queues chunk 0. Neighbours beyond the grid are dropped by
    // the lambda.
    const s64 cx = column / kMeshChunkTiles, cy = row / kMeshChunkTiles;
    if (column % kMeshChunkTiles == kMeshChunkTiles - 1)
        queue(cx + 1, cy);
    else if (column % kMeshChunkTiles == 0 && column >= kMeshChunkTiles)
        queue(cx - 1, cy);
    if (row % kMeshChunkTiles == kMeshChunkTiles - 1)
        queue(cx, cy + 1);
    else if (row % kMeshChunkTiles == 0 && row >= kMeshChunkTiles)
        queue(cx, cy - 1);
    queue(cx, cy);
}
