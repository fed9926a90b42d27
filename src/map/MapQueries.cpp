// Geometric questions about the tiles: the ray march, land height, and
// whether a point is in water or fire (with the server's setters for both).
#include <algorithm>
#include <cmath>

#include "map/Map.h"
#include "map/MapChunkLayer.h"
#include "map/MapHostServices.h"
#include "map/MapMath.h"
#include "net/ServerHost.h"
#include "script_bindings/FastMaths.h"

namespace {
// Tiles outside the map are read as empty.
Tile tileAtColumnRow(const CMap& map, s32 column, s32 row)
{
    if (column < 0 || row < 0 || u32(column) >= map.tilemapwidth || u32(row) >= map.tilemapheight)
        return Tile();
    return map.getTile(u32(column) + u32(row) * map.tilemapwidth);
}
} // namespace

bool CMap::WalkTiles(const Vec2f& start, const Vec2f& end, const TileVisitor& visitor, Vec2f& point) const
{
    const f32 ts = tilesize;
    Vec2f d(end.X - start.X, end.Y - start.Y);
    const f32 length = FastSqrt(d.X * d.X + d.Y * d.Y);
    f32 travel = 1.0f;
    if (!(length < 1.1920929e-7f)) {
        travel = length + 1.0f;
        d = Vec2f(d.X / length, d.Y / length);
    }
    if (std::isnan(travel) || !(ts > 0.0f)) {
        point = end;
        return false;
    }
    const f32 half = ts * 0.5f;
    const Vec2f step(d.X * half, d.Y * half);
    const bool xMajor = std::fabs(step.X) > std::fabs(step.Y);
    const f32 minorDir = xMajor ? d.Y : d.X;
    const f32 corner = minorDir > 0.0f ? -half : half;

    auto blocks = [&](const Vec2f& p) {
        const Tile tile = tileAtColumnRow(*this, truncToInt(p.X / ts), truncToInt(p.Y / ts));
        return visitor(tile, p);
    };
    auto minorIndex = [&](const Vec2f& p) { return truncToInt((xMajor ? p.Y : p.X) / ts); };

    Vec2f p = start;
    s32 previousMinor = minorIndex(p);
    f32 travelled = 0.0f;
    for (;;) {
        if (blocks(p)) {
            point = p;
            return true;
        }
        const s32 minor = minorIndex(p);
        if (minor != previousMinor) {
            const Vec2f probe = xMajor ? Vec2f(p.X, p.Y + corner) : Vec2f(p.X + corner, p.Y);
            if (blocks(probe)) {
                point = p;
                return true;
            }
        }
        previousMinor = minor;
        travelled += half;
        if (!(travelled < travel)) {
            point = end;
            return false;
        }
        p = Vec2f(p.X + step.X, p.Y + step.Y);
    }
}

bool CMap::rayCastSolid(const Vec2f& start, const Vec2f& end, Vec2f& point)
{
    const bool hit = WalkTiles(
        start, end,
        [this](const Tile& tile, const Vec2f&) { return ::isTileSolid(tile) || mapBlobs().TileHasSolidBlob(*this, tile); },
        point);
    lastRay = RecordedRay{start, end, point};
    if (debugRaycasts) {
        if (recordedRays.size() > debugRaycastsMax)
            recordedRays.erase(recordedRays.begin());
        recordedRays.push_back(lastRay);
    }
    return hit;
}

bool CMap::rayCastSolid(const Vec2f& start, const Vec2f& end)
{
    Vec2f point;
    return rayCastSolid(start, end, point);
}

bool CMap::rayCastSolidNoBlobs(const Vec2f& start, const Vec2f& end, Vec2f& point) const
{
    return WalkTiles(start, end, [](const Tile& tile, const Vec2f&) { return ::isTileSolid(tile); }, point);
}

bool CMap::rayCastSolidNoBlobs(const Vec2f& start, const Vec2f& end) const
{
    Vec2f point;
    return rayCastSolidNoBlobs(start, end, point);
}

s32 CMap::getLandYAtX(s32 x) const { return s32(tilemapheight) - 1 - getLandHeightAtX(x); }

bool CMap::isBelowLand(const Vec2f& pos) const
{
    if (!(tilesize > 0.0f))
        return false;
    s32 column = std::clamp(truncToInt(pos.X / tilesize), 0, s32(tilemapwidth));
    s32 row = std::clamp(truncToInt(pos.Y / tilesize), 0, s32(tilemapheight));
    return s32(tilemapheight) - 1 - getLandHeightAtX(column) < row;
}

bool CMap::isInWater(const Vec2f& pos) const { return water && water->isSet(pos); }

bool CMap::isInFire(const Vec2f& pos) const { return fire && fire->isSet(pos); }

bool CMap::isTileInFire(s32 x, s32 y) const
{
    if (!fire || x < 0 || y < 0 || u32(x) >= tilemapwidth || u32(y) >= tilemapheight)
        return false;
    return fire->isSet(x, y);
}

bool CMap::isTileInFireAt(u32 offset) const
{
    if (!fire || offset >= tileCount)
        return false;
    return fire->isSet(getTileWorldPosition(offset));
}

f32 CMap::getWaterCoverage(const Vec2f& pos) const
{
    if (!water)
        return 0.0f;
    if (!water->isSet(pos))
        return -1.0f;
    return water->isSet(Vec2f(pos.X, pos.Y - tilesize)) ? 1.0f : 0.5f;
}

void CMap::server_setFloodWaterTilespace(s32 x, s32 y, bool value)
{
    if (water && processHostsServer())
        water->setTile(x, y, value);
}

void CMap::server_setFloodWaterWorldspace(const Vec2f& pos, bool value)
{
    if (water && processHostsServer())
        water->setTile(pos, value);
}

void CMap::server_setFloodWaterOffset(u32 offset, bool value)
{
    if (!water || !processHostsServer() || tileCount == 0 || tilemapwidth == 0)
        return;
    offset = std::min(offset, tileCount - 1);
    water->setTile(s32(offset % tilemapwidth), s32(offset / tilemapwidth), value);
}

void CMap::server_setFireTilespace(s32 x, s32 y, bool value)
{
    if (fire && processHostsServer())
        fire->setTile(x, y, value);
}

void CMap::server_setFireWorldspace(const Vec2f& pos, bool value)
{
    if (fire && processHostsServer())
        fire->setTile(pos, value);
}
