#pragma once
// What the map scripts set up behind the tiles: background layers owned by
// the map, and the star field and sky gradient shared by every map of the
// process. Drawing them is the renderer's; the data exist only while a
// video driver is active.
#include <string>
#include <vector>

#include "app/CoreTypes.h"
#include "map/MapChunkMeshes.h"

struct MapBackground
{
    std::string textureName;
    // The texture (null without one) and its size in pixels.
    void* texture = nullptr;
    u32 textureWidth = 0;
    u32 textureHeight = 0;
    SColor colour{0xFFFFFFFF};
    Vec2f offset;
    Vec2f scrollSpeed;
    // The star field's layer (made by the full CreateSky): the process's
    // star field is drawn in its place, tinted by its colour.
    bool starField = false;
};

constexpr u32 kStarCount = 2000;

struct SkyStarField
{
    std::vector<MapVertex> vertices;
    std::vector<u16> indices;
};

// Colours of the gradient image's rows 0, 1 and 2, one entry per column.
struct SkyGradient
{
    std::vector<SColor> rows[3];
};

SkyStarField& skyStarField();
SkyGradient& skyGradient();

// The star field of a seed: the same seed always gives the same field.
void GenerateStarField(s32 seed, SkyStarField& out);
