#pragma once
// The tile layer's mesh: one buffer per chunk of 16 x 16 tiles, each
// non-empty tile a textured quad cut from the tile sheet.
#include <vector>

#include "app/CoreTypes.h"

constexpr u32 kMeshChunkTiles = 16;
// Chunks rebuilt per tick at most.
constexpr u32 kChunkRebuildsPerTick = 3;

// The driver's 36-byte vertex: position, normal, colour, texture coordinates.
struct MapVertex
{
    f32 x = 0.0f, y = 0.0f, z = 0.0f;
    f32 nx = 0.0f, ny = 0.0f, nz = 0.0f;
    u32 colour = 0xFFFFFFFF;
    f32 u = 0.0f, v = 0.0f;
};
static_assert(sizeof(MapVertex) == 36, "the driver's vertex is 36 bytes");

struct MapMeshBuffer
{
    std::vector<MapVertex> vertices;
    std::vector<u16> indices;
    // Replaced since the renderer last took it.
    bool changed = false;

    size_t quadCount() const { return vertices.size() / 4; }
};

struct MapChunkCoord
{
    s32 x = 0;
    s32 y = 0;
    bool operator==(const MapChunkCoord& o) const { return x == o.x && y == o.y; }
};

// Texture corners of one tile frame after mirror, flip and rotate: the
// texture coordinates for the quad's top-left, top-right, bottom-left and
// bottom-right corners, in that order.
struct QuadUV
{
    f32 u[4];
    f32 v[4];
};
QuadUV TileFrameCorners(f32 left, f32 top, f32 right, f32 bottom, bool mirror, bool flip, bool rotate);

// Appends one quad (four vertices, two triangles) to the buffer.
void AppendTileQuad(MapMeshBuffer& out, f32 x0, f32 y0, f32 x1, f32 y1, f32 depth, const QuadUV& uv);
