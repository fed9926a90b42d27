// A shape against the map's layers: the water test with its splashes and
// skimming, the fire test, and the blob ids a shape leaves in the tiles it
// covers.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/Random.h"
#include "app/TaskScheduler.h"
#include "blob/Blob.h"
#include "components/Shape.h"
#include "map/Map.h"
#include "map/MapChunkLayer.h"
#include "map/MapHostServices.h"
#include "map/MapMath.h"
#include "map/Tile.h"

namespace {
u64 schedulerTicks()
{
    CTaskScheduler* scheduler = getTaskScheduler();
    return scheduler ? scheduler->tickCount : 0;
}

bool waterActive(const CMap* map) { return map && map->water && map->waterInUse; }

bool waterAt(CMap* map, Vec2f point) { return waterActive(map) && map->water->isSet(point); }

// The tiles a shape covers: the range of its box (the larger side in both
// directions), each tile taken whole for a small shape, else only when the
// shape covers the tile's centre. False (with the message) for an oversized
// shape, whose radius is then clamped.
template <typename Visit>
bool forEachCoveredTile(CShape& shape, CMap& map, bool centreTest, Visit visit)
{
    const f32 half = std::max(shape.getWidth(), shape.getHeight()) / 2.0f;
    const Vec2f pos = shape.vars.pos;
    const s64 left = truncToInt(pos.X - half), right = truncToInt(pos.X + half);
    const s64 top = truncToInt(pos.Y - half), bottom = truncToInt(pos.Y + half);
    const s64 width = right - left, height = bottom - top;
    if (width > 200 || height > 200) {
        std::printf("Something funny with SetBlockMapValue %i %i %f\n", int(width), int(height),
                    double(shape.consts.radius));
        std::fflush(stdout);
        shape.consts.radius = 200.0f;
        return false;
    }
    const s64 ts = s64(map.tilesize);
    if (ts <= 0)
        return false;
    const s64 c = ts / 2;
    const s64 firstColumn = (left + c) / ts, firstRow = (top + c) / ts;
    const s64 columns = std::max<s64>(1, (width + c) / ts), rows = std::max<s64>(1, (height + c) / ts);
    const s64 mapWidth = s64(map.tilemapwidth);
    const s64 tileCount = mapWidth * s64(map.tilemapheight);
    const bool small = ts >= width - 1 && ts >= height - 1;
    for (s64 row = firstRow; row < firstRow + rows; ++row) {
        for (s64 column = firstColumn; column < firstColumn + columns; ++column) {
            const s64 index = column + row * mapWidth;
            if (index < 0 || index >= tileCount)
                continue;
            if (centreTest && !small &&
                !shape.TestPoint(Vec2f(f32(column * ts + ts / 2), f32(row * ts + ts / 2))))
                continue;
            visit(u32(index));
        }
    }
    return true;
}

void clearFirstMatch(u16& first, u16& second, u16 value)
{
    if (first == value)
        first = 0;
    else if (second == value)
        second = 0;
}
} // namespace

bool CShape::isInWaterAt(Vec2f& position, Vec2f& velocity)
{
    CMap* map = getMap();
    if (!waterActive(map))
        return false;
    position = vars.pos;
    velocity = vars.vel;
    // A layer without a bit set holds no water anywhere.
    if (!map->water->hasAnyBit())
        return false;
    const Vec2f o = getOffset();
    // Half a radius above the centre.
    if (waterAt(map, Vec2f(vars.pos.X + o.X, vars.pos.Y + o.Y - 0.5f * consts.radius)))
        return true;
    if (vars.onground || vars.onladder)
        return false;
    return waterAt(map, vars.pos + o);
}

bool CShape::isReachedByFloodLayers()
{
    CMap* map = getMap();
    if (!map)
        return false;
    const Vec2f o = getOffset();
    if (waterAt(map, Vec2f(vars.pos.X + o.X, vars.pos.Y + o.Y - 0.5f * consts.radius)) || waterAt(map, vars.pos + o))
        return true;
    return map->fire && map->fire->isSet(vars.pos);
}

void CShape::UpdateWater()
{
    CMap* map = getMap();
    if (!waterActive(map))
        return;
    Vec2f p = vars.pos, v = vars.vel;
    vars.inwater = isInWaterAt(p, v);
    const u64 now = schedulerTicks();
    const bool young = blob && blob->ticksSinceCreated < 3;
    if (!young && now >= u64(u32(vars.lastSplashTick)) + 11) {
        const f32 speed = std::sqrt(v.X * v.X + v.Y * v.Y);
        if (vars.inwater) {
            if (!vars.old_inwater) {
                // Entering the water.
                if (speed > 1.5f) {
                    vars.lastSplashTick = s32(now);
                    map->SplashEffect(p + Vec2f(0.0f, -8.0f), v, consts.radius);
                }
                ReflectFromWater();
            }
            // A player's blob bubbles, one tick in twenty (the particle
            // factories make nothing without a video driver).
            if (blob && blob->controls && s32(engineRandom().NextFloat() * 20.0f) == 0)
                if (const auto bubble = mapHostServices().bubble)
                    bubble(p + Vec2f(0.0f, -8.0f));
        } else if (speed > 1.0f && vars.old_inwater) {
            // Leaving the water.
            vars.lastSplashTick = s32(now);
            map->SplashEffect(p + Vec2f(0.0f, -8.0f), v, consts.radius);
        }
        vars.old_inwater = vars.inwater;
    }
    ApplyBuoyancy();
}

void CShape::ReflectFromWater()
{
    if (std::fabs(vars.vel.X) <= 1.0f)
        return;
    const f32 h = headingOf(vars.vel);
    // Skims off the surface: up to 30 degrees below the horizontal to the
    // right, 50 to the left.
    if (h > 330.0f || (h > 179.0f && h < 230.0f)) {
        vars.vel.X *= 0.9f;
        vars.vel.Y *= -0.9f;
    }
}

void CShape::UpdateFire()
{
    CMap* map = getMap();
    if (!map)
        return;
    vars.old_infire = vars.infire;
    vars.infire = map->fire && map->fire->isSet(vars.pos);
}

void CShape::SetTileValue(u16 value, bool background)
{
    CMap* map = getMap();
    if (!map || map->tiles.empty())
        return;
    const bool marking = value != 0;
    const u16 own = blob ? blob->getNetworkID() : 0;
    const bool inRange = forEachCoveredTile(*this, *map, marking, [&](u32 index) {
        if (index >= map->tiles.size())
            return;
        if (marking) {
            map->RegisterBlobInTile(index, value, background);
            return;
        }
        Tile& tile = map->tiles[index];
        if (own != 0) {
            clearFirstMatch(tile.backblobid1, tile.backblobid2, own);
            clearFirstMatch(tile.blobid1, tile.blobid2, own);
        }
    });
    if (!inRange)
        return;
    currentSupport = map->hasSupportAtPos(vars.pos) ? 1.0f : 0.0f;
    if (!marking) {
        const u32 offset = map->getTileOffset(vars.pos);
        if (offset < map->tiles.size())
            map->CheckTileCollapse(offset);
    }
}

void CShape::SetTileValue_Legacy()
{
    CMap* map = getMap();
    if (!map || map->tiles.empty())
        return;
    // An active shape larger than a tile flags only the tiles whose centre it covers.
    forEachCoveredTile(*this, *map, isActive(), [&](u32 index) { map->SetTileFlags_Legacy(index); });
    if (currentSupport == 0.0f && blob)
        blob->onBlobCollapse();
}
