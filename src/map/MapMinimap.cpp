// The minimap: tile colours (built-in palette or the map scripts' hook) and
// the "minimap" texture, rebuilt whole or tile by tile while a video driver
// is active.
#include "map/MapMinimap.h"

#include <angelscript.h>

#include <algorithm>
#include <cstring>

#include "console/Console.h"
#include "map/Map.h"
#include "map/MapChunkLayer.h"
#include "map/MapHookCall.h"
#include "map/MapHostServices.h"
#include "script/ScriptFile.h"

using namespace AngelScript;

namespace {
// A tile's minimap colour comes from its kind and its neighbours, or from the map scripts' hook
// once one is known, and water or fire may then tint it. Edits paint nothing themselves: they
// queue tile offsets in a sorted list or set the full-rebuild flag. The update then either drains
// that list into the existing texture or makes the texture anew and paints every pixel. Both paths
// ask the same colour function, so a tile looks alike whichever way it was painted.
constexpr bool in(u32 v, u32 lo, u32 hi) { return v >= lo && v <= hi; }

bool backgroundKind(u32 k) { return k == 32 || k == 64 || in(k, 76, 79) || in(k, 205, 207) || k == 227; }

const char* const kMinimapTexture = "minimap";

void writePixel(const MapTexturePixels& surface, u32 column, u32 row, u32 argb)
{
    // The pitch is checked as well as the width, because a row must hold all four bytes of the
    // pixel: column 3 needs a pitch of at least 16.
    if (!surface.data || column >= surface.width || row >= surface.height || u64(column) * 4 + 4 > surface.pitch)
        return;
    std::memcpy(surface.data + size_t(row) * surface.pitch + size_t(column) * 4, &argb, 4);
}
} // namespace

u32 MinimapPaletteColour(const Tile* tiles, u32 width, u32 height, u32 offset)
{
    const u64 count = u64(width) * height;
    // An empty grid has count 0, so any offset leaves here, before the divisions by width below.
    if (!tiles || offset >= count)
        return kMinimapOpen;
    const u32 k = tiles[offset].type;
    const bool solid = isTileSolidKind(k);
    if (!solid && !backgroundKind(k))
        return kMinimapOpen;
    const u32 row = offset / width, column = offset % width;
    // The first and last rows leave early because the tiles above and below are addressed without
    // a check: at width 10, offset 7 minus 10 would wrap to a huge index.
    if (row == 0 || row == height - 1)
        return solid ? kMinimapSolidInner : kMinimapBackInner;
    // The neighbours; one beyond the first or last column is taken as present.
    const Tile* neighbours[4] = {column > 0 ? &tiles[offset - 1] : nullptr,
                                 column + 1 < width ? &tiles[offset + 1] : nullptr, &tiles[offset - width],
                                 &tiles[offset + width]};
    bool inner = true;
    for (const Tile* n : neighbours) {
        if (!n)
            continue;
        // An empty neighbour makes an edge for both sorts of tile. A background or ladder
        // neighbour does so only for a solid tile, so walls keep an outline against the backdrop.
        if (n->type == 0 || (solid && (n->flags & (BACKGROUND | LADDER))))
            inner = false;
    }
    if (solid)
        return inner ? kMinimapSolidInner : kMinimapSolidOutline;
    return inner ? kMinimapBackInner : kMinimapBackEdge;
}

u32 MixMinimapColour(u32 a, u32 b)
{
    u32 out = 0;
    for (u32 shift = 0; shift < 32; shift += 8) {
        const u32 ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
        // Averages each byte, halves rounded up: 255 with 0 gives 128. Two bytes of 255 give 511 /
        // 2 = 255, so no channel carries into the next.
        out |= ((ca + cb + 1) / 2) << shift;
    }
    return out;
}

void CMap::MakeMiniMap() { minimapFullRebuild = true; }

// Queues the tile and its four direct neighbours, since the palette colour of each depends on
// whether the others are empty. Without a texture nothing is queued: the next update that wants
// the minimap paints it whole.
void CMap::EditMiniMap(int x, int y)
{
    MapTextures* textures = mapTextures();
    if (!textures || !textures->findTexture(kMinimapTexture) || !mapRulesValues().minimap)
        return;
    if (x < 0 || y < 0 || u32(x) >= tilemapwidth || u32(y) >= tilemapheight)
        return;
    const u32 offset = u32(x) + u32(y) * tilemapwidth;
    auto insert = [this](u32 o) {
        // The list stays sorted and free of duplicates. At width 10, editing tile 12 queues 2, 11,
        // 12, 13 and 22; editing 13 then adds only 3, 14 and 23.
        auto it = std::lower_bound(minimapDirty.begin(), minimapDirty.end(), o);
        if (it == minimapDirty.end() || *it != o)
            minimapDirty.insert(it, o);
    };
    insert(offset);
    if (x > 0)
        insert(offset - 1);
    if (u32(x) + 1 < tilemapwidth)
        insert(offset + 1);
    if (y > 0)
        insert(offset - tilemapwidth);
    if (u32(y) + 1 < tilemapheight)
        insert(offset + tilemapwidth);
}

SColor CMap::getMinimapColour(u32 offset)
{
    const bool inside = offset < tileCount && offset < tiles.size();
    const u32 kind = inside ? tiles[offset].type : 0;
    u32 colour = 0;
    // Kinds up to 255 keep the built-in palette while legacyTileMinimap is set, even when a script
    // has the hook.
    if ((kind <= 255 && legacyTileMinimap) || !minimapScriptColour) {
        colour = MinimapPaletteColour(tiles.size() == size_t(tileCount) ? tiles.data() : nullptr, tilemapwidth,
                                      tilemapheight, offset);
    } else {
        colour = kMinimapNoScriptColour;
        // Runs over a copy, so a hook that changes the script list cannot invalidate the loop.
        // Every script is asked, and the last call that succeeds decides the colour.
        for (CScriptFile* file : std::vector<CScriptFile*>(scripts)) {
            SColor result(0xFFFFFFFF);
            const bool done = callMapHook(
                *this, file, ScriptHook::Map_CalculateMinimapColour,
                [&](asIScriptContext* c) {
                    c->SetArgDWord(1, offset);
                    c->SetArgWord(2, u16(kind));
                    c->SetArgAddress(3, &result);
                });
            if (done)
                colour = result.color;
        }
    }
    if (legacyTileMinimap && inside && tilemapwidth > 0) {
        const s32 tx = s32(offset % tilemapwidth), ty = s32(offset / tilemapwidth);
        // Water is tested first, so a tile with both water and fire gets only the water tint.
        if (water && water->isSet(tx, ty))
            colour = MixMinimapColour(colour, kMinimapWaterTint);
        else if (isTileInFireAt(offset))
            colour = MixMinimapColour(colour, kMinimapFireTint);
    }
    return SColor(colour);
}

// Only ever sets the flag. Once it is set, later calls return without searching the scripts.
void CMap::RefreshMinimapColourHook()
{
    if (minimapScriptColour)
        return;
    for (CScriptFile* file : scripts)
        if (file && file->isActive() && file->hook(ScriptHook::Map_CalculateMinimapColour)) {
            minimapScriptColour = true;
            return;
        }
}

void CMap::UpdateMinimap()
{
    MapTextures* textures = mapTextures();
    const bool wanted = mapRulesValues().minimap;
    if (!minimapFullRebuild) {
        // A wanted texture that does not exist turns this same call into a full rebuild.
        if (wanted && textures && !textures->findTexture(kMinimapTexture)) {
            minimapFullRebuild = true;
        } else {
            void* texture = textures && !minimapDirty.empty() ? textures->findTexture(kMinimapTexture) : nullptr;
            MapTexturePixels surface;
            if (texture && textures->Lock(texture, surface)) {
                while (!minimapDirty.empty()) {
                    const u32 offset = minimapDirty.back();
                    // The offset leaves the list before its colour is asked for, and no iterator
                    // is held, so a script hook that queues more tiles meanwhile does not upset
                    // the loop.
                    minimapDirty.pop_back();
                    // An offset may have been queued before the map was given a smaller size.
                    if (offset < tileCount && tilemapwidth > 0)
                        writePixel(surface, offset % tilemapwidth, offset / tilemapwidth,
                                   getMinimapColour(offset).color);
                }
                textures->Unlock(texture);
            }
            // A texture that cannot be written keeps no backlog.
            minimapDirty.clear();
            return;
        }
    }
    // Pending edits can go: the rebuild paints every tile. If it cannot run now, the flag stays
    // set and a later update covers them.
    minimapDirty.clear();
    if (!wanted || !textures)
        return;
    if (void* old = textures->findTexture(kMinimapTexture))
        textures->RemoveTexture(old);
    void* texture = textures->CreateTexture(kMinimapTexture, tilemapwidth, tilemapheight);
    if (!texture) {
        if (CConsole* console = getConsole())
            console->print("Failed to create image for minimap texture - low memory?", ConsoleColour::ERROR);
        // The flag is still set, so the next update tries again.
        return;
    }
    // The hook is looked for before painting, so the first full paint already uses the script's
    // colours.
    if (!minimapScriptColour)
        for (CScriptFile* file : scripts)
            if (file && file->isActive() && file->hook(ScriptHook::Map_CalculateMinimapColour)) {
                minimapScriptColour = true;
                break;
            }
    MapTexturePixels surface;
    if (textures->Lock(texture, surface)) {
        const u64 pixels = u64(surface.width) * surface.height;
        if (pixels != tileCount)
            if (CConsole* console = getConsole())
                console->printf(ConsoleColour::ERROR, "BUG: Tile map size (%d) does not match minimap texture size (%d)!",
                                int(tileCount), int(pixels));
        // The pixel index serves as the tile offset, which holds because the texture was requested
        // at one pixel a tile, row by row.
        for (u64 i = 0; i < pixels; ++i)
            writePixel(surface, u32(i % surface.width), u32(i / surface.width), getMinimapColour(u32(i)).color);
        textures->Unlock(texture);
    }
    minimapFullRebuild = false;
}
