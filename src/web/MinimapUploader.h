#pragma once
// The picture of the current map that a registered server sends to the
// server list: the tiles are coloured a slice at a time on successive server
// updates, then the image is encoded as PNG in memory and handed on.
#include <functional>
#include <vector>

#include "app/CoreTypes.h"

class CMap;

// Tiles coloured per step.
inline constexpr s32 kMinimapTilesPerStep = 50;

// Encodes width x height pixels (ARGB, one u32 a pixel, rows top down) as an
// RGBA PNG; the bytes are exactly what the encoder wrote. False on failure.
bool encodeMinimapPng(const std::vector<u32>& argb, u32 width, u32 height, std::vector<u8>& png);

class MinimapUploader
{
public:
    using Send = std::function<void(const std::vector<u8>& png)>;

    // Prepares an upload of `map` (null, or a map without tiles: done at once).
    void begin(CMap* map);
    // Colours up to kMinimapTilesPerStep tiles of `map`; after the last one
    // encodes the picture and hands it to `send`. A different map than the
    // one begun (a map change) ends the upload without sending.
    void step(CMap* map, const Send& send);
    bool isDone() const { return done; }
    void release();

    bool done = true;
    std::vector<u32> pixels;
    s32 width = 0;
    s32 height = 0;
    s32 tileCount = 0;
    s32 nextTile = 0;

private:
    const CMap* begunMap = nullptr;
};
