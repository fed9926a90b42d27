#pragma once
// The minimap's colours: one ARGB pixel per tile from the built-in palette
// of the built-in kinds, tinted where water or fire is.
#include "app/CoreTypes.h"

struct Tile;

constexpr u32 kMinimapSolidInner = 0xFFC4873A;
constexpr u32 kMinimapSolidOutline = 0xFF844715;
constexpr u32 kMinimapBackInner = 0xFFF3AC5C;
constexpr u32 kMinimapBackEdge = 0xFFC4873A;
constexpr u32 kMinimapOpen = 0x00EDCCA6;
constexpr u32 kMinimapWaterTint = 0xFF2CAFDE;
constexpr u32 kMinimapFireTint = 0xFFD5543F;
constexpr u32 kMinimapNoScriptColour = 0xFFFF00FF;

// The built-in palette's colour of the tile at the offset of a width x height
// grid (an offset beyond the grid is an empty tile). A missing neighbour
// beside the first or last column counts as present, as the first and last
// rows count as inner.
u32 MinimapPaletteColour(const Tile* tiles, u32 width, u32 height, u32 offset);

// Halfway between two colours, each channel rounded half up.
u32 MixMinimapColour(u32 a, u32 b);
