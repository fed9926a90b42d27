#pragma once
// The tile lighting's computations over plain buffers: light enters from
// LIGHT_SOURCE tiles, falls down open tiles as a fading shaft and spreads
// through LIGHT_PASSES tiles; the levels then become the pixels of the three
// light textures. The map runs them only while a video driver is active.
#include <vector>

#include "app/CoreTypes.h"

struct MapTexturePixels;
struct Tile;

// A tile waiting for a light update (column, row).
struct LightCoord
{
    s32 x = 0;
    s32 y = 0;
};

// A half-open rectangle of tiles [x0, x1) x [y0, y1).
struct LightRect
{
    s32 x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool operator==(const LightRect& o) const { return x0 == o.x0 && y0 == o.y0 && x1 == o.x1 && y1 == o.y1; }
};

// Columns and rows a changed tile reaches: spread to the sides, shafts and
// spread downwards and upwards.
constexpr s32 kLightSpread = 13;
constexpr s32 kLightReachRows = 56;
// At most this many rectangles a tick; more scattered changes are
// recomputed as one rectangle around them all.
constexpr size_t kMaxLightRects = 64;
// Dirty tiles kept between two updates; beyond it the next update
// refreshes the whole map.
constexpr size_t kMaxLightDirtyTiles = 65536;
// The light textures are one pixel a tile: a map wider or taller than this
// has none.
constexpr u32 kMaxLightTextureSide = 4096;

// Computes the light levels of the rectangle of a width x height grid of
// tiles (the rectangle is clamped into the grid). `sources` persists between
// passes and is resized to the tile count; the diffusion buffers are scratch.
void ComputeLightLevels(const Tile* tiles, u32 width, u32 height, LightRect rect, bool noShadowing,
                        std::vector<u8>& levels, std::vector<u8>& sources, std::vector<u8>& diffuseA,
                        std::vector<u8>& diffuseB);

// Writes the pixels of the rectangle's corners into the locked light
// textures (any may be null): four bytes a pixel at the texture's row pitch,
// blue, green and red set alike, the fourth byte left alone.
void WriteLightPixels(const Tile* tiles, const u8* levels, u32 width, u32 height, LightRect rect,
                      MapTexturePixels* foreground, MapTexturePixels* background, MapTexturePixels* occlusion);

// The rectangles the dirty tiles stand for, each merged into the first one it
// overlaps, then clamped into the grid. Past kMaxLightRects rectangles, or
// when they would cover more tiles than the grid has, one rectangle around
// all of them.
std::vector<LightRect> MergeLightRects(const std::vector<LightCoord>& dirty, u32 width, u32 height);
