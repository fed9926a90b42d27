// Geometric questions about the tiles: the ray march, land height, and
// whether a point is in water or fire (with the server's setters for both).
#include <algorithm>
#include <cmath>

#include "console/Console.h"
#include "console/ConsoleColour.h"
#include "console/RateBoundedLine.h"
#include "map/Map.h"
#include "map/MapChunkLayer.h"
#include "map/MapHostServices.h"
#include "map/MapMath.h"
#include "app/ProcessRole.h"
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

// Steps a point along the ray half a tile at a time and asks the visitor about the tile under it.
// The first blocking tile ends the walk with true and the sample's position in point; with no hit,
// or unusable input, point is the end and the result is false.
bool CMap::WalkTiles(const Vec2f& start, const Vec2f& end, const TileVisitor& visitor, Vec2f& point) const
{
    const f32 ts = tilesize;
    // A ray from or to a point that is not a number, or at infinity, meets nothing.
    if (!std::isfinite(start.X) || !std::isfinite(start.Y) || !std::isfinite(end.X) || !std::isfinite(end.Y) ||
        !(ts > 0.0f)) {
        point = end;
        return false;
    }
    Vec2f d(end.X - start.X, end.Y - start.Y);
    const f32 squared = d.X * d.X + d.Y * d.Y;
    double travel = 1.0;
    // Past ten million pixels single precision no longer tells where the ray
    // ends to within the map's width: such a ray is measured in double.
    if (std::isfinite(squared) && squared < 1e14f) {
        const f32 length = FastSqrt(squared);
        // A ray of no length keeps its raw d and a travel of 1: with 8-pixel tiles that makes
        // lastSample 0, so only the start is looked at.
        if (!(length < 1.1920929e-7f)) {
            // The extra pixel brings the end itself into the walk: for length 16 and 8-pixel
            // tiles, ceil(17 / 4) - 1 is sample 4, at pixel 16; without it the walk would stop at
            // 12.
            travel = double(length + 1.0f);
            d = Vec2f(d.X / length, d.Y / length);
        }
    } else {
        // Too long for single precision.
        const double dx = double(end.X) - double(start.X), dy = double(end.Y) - double(start.Y);
        const double length = std::hypot(dx, dy);
        travel = length + 1.0;
        d = Vec2f(f32(dx / length), f32(dy / length));
    }
    const f32 half = ts * 0.5f;
    const Vec2f step(d.X * half, d.Y * half);
    const bool xMajor = std::fabs(step.X) > std::fabs(step.Y);
    const f32 minorDir = xMajor ? d.Y : d.X;
    // The corner offset points back against the ray's minor direction, to the row or column it has
    // just left. With 8-pixel tiles, a ray going right and slightly down that reaches (16, 8.5)
    // from row 0 probes (16, 4.5), a tile it would otherwise slip past diagonally.
    const f32 corner = minorDir > 0.0f ? -half : half;

    // The walk visits points half a tile apart: sample k lies k half-tiles
    // along the ray, the last one before the travel is done. Outside the map
    // every tile reads as empty and blocks nothing, so only the samples within
    // the map's box (grown by a tile on each side) are visited: a ray of any
    // length costs no more than one across the map.
    const double lastSample = std::ceil(travel / double(half)) - 1.0;
    double firstVisited = 0.0;
    double lastVisited = lastSample;
    {
        const double low[2] = {-double(ts), -double(ts)};
        const double high[2] = {double(tilemapwidth + 1) * ts, double(tilemapheight + 1) * ts};
        const double from[2] = {double(start.X), double(start.Y)};
        const double along[2] = {double(d.X), double(d.Y)};
        // Distances along the ray at which it enters and leaves the box; each axis can only narrow
        // them.
        double enter = 0.0, leave = travel;
        for (int axis = 0; axis < 2 && enter <= leave; ++axis) {
            if (along[axis] == 0.0) {
                if (from[axis] < low[axis] || from[axis] > high[axis])
                    leave = -1.0;
                continue;
            }
            double a = (low[axis] - from[axis]) / along[axis];
            double b = (high[axis] - from[axis]) / along[axis];
            if (a > b)
                std::swap(a, b);
            enter = std::max(enter, a);
            leave = std::min(leave, b);
        }
        if (enter > leave) {
            point = end;
            return false;
        }
        // One sample of margin on each side keeps the corner probes as they were.
        firstVisited = std::max(0.0, std::floor(enter / double(half)) - 1.0);
        lastVisited = std::min(lastSample, std::ceil(leave / double(half)) + 1.0);
    }

    auto blocks = [&](const Vec2f& p) {
        const Tile tile = tileAtColumnRow(*this, truncToInt(p.X / ts), truncToInt(p.Y / ts));
        return visitor(tile, p);
    };
    auto minorIndex = [&](const Vec2f& p) { return truncToInt((xMajor ? p.Y : p.X) / ts); };

    Vec2f p = start;
    // Jumps straight to the first visited sample, worked out in double, since the start may lie
    // far outside the map.
    if (firstVisited > 0.0)
        p = Vec2f(f32(double(start.X) + double(step.X) * firstVisited),
                  f32(double(start.Y) + double(step.Y) * firstVisited));
    s32 previousMinor = minorIndex(p);
    // Counted in whole samples from the first one visited: far from the map
    // (above 2^53 half-tiles) adding one to the sample's own number no
    // longer changes it. The box bounds the count; the cap only guards it.
    const double visits = lastVisited - firstVisited;
    // A straight line through the box is at most width + height + 4 tiles long, and twice that in
    // samples; a 100 x 50 map allows 324.
    const double mostVisits = 2.0 * (double(tilemapwidth) + double(tilemapheight) + 8.0) + 8.0;
    const long long count = visits < 0.0 ? -1 : (long long)std::min(visits, mostVisits);
    for (long long sample = 0; sample <= count; ++sample) {
        if (blocks(p)) {
            point = p;
            return true;
        }
        const s32 minor = minorIndex(p);
        if (minor != previousMinor) {
            const Vec2f probe = xMajor ? Vec2f(p.X, p.Y + corner) : Vec2f(p.X + corner, p.Y);
            if (blocks(probe)) {
                // The sample is reported and not the probe, so point stays on the ray.
                point = p;
                return true;
            }
        }
        previousMinor = minor;
        p = Vec2f(p.X + step.X, p.Y + step.Y);
    }
    point = end;
    return false;
}

bool CMap::rayCastSolid(const Vec2f& start, const Vec2f& end, Vec2f& point)
{
    const bool hit = WalkTiles(
        start, end,
        [this](const Tile& tile, const Vec2f&) { return ::isTileSolid(tile) || mapBlobs().TileHasSolidBlob(*this, tile); },
        point);
    lastRay = RecordedRay{start, end, point};
    if (debugRaycasts) {
        // The oldest record goes first, so the list stays in the order the rays were cast.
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

// Rows count from the top and land height from the bottom: in a map 100 tiles high, a land height
// of 30 gives row 69.
s32 CMap::getLandYAtX(s32 x) const { return s32(tilemapheight) - 1 - getLandHeightAtX(x); }

bool CMap::isBelowLand(const Vec2f& pos) const
{
    if (!(tilesize > 0.0f))
        return false;
    s32 column = std::clamp(truncToInt(pos.X / tilesize), 0, s32(tilemapwidth));
    s32 row = std::clamp(truncToInt(pos.Y / tilesize), 0, s32(tilemapheight));
    // Strictly below: with the land row at 69, row 69 itself gives false and row 70 true.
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

// Returns 0 when the map has no water layer, -1 when the tile is dry, 0.5 at the surface and 1
// when the tile above is wet too, so a caller must tell 0 from -1.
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
    // An offset past the end lands on the last tile. At width 100, offset 250 becomes column 50 of
    // row 2; the guard above keeps the subtraction from wrapping and the division from meeting
    // zero.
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

// Collects the tile edges the move could cross, then pushes position back for each edge that is
// crossed. The move is position - previous; on a hit both are rewritten and normal holds the sum
// of the edge normals, otherwise normal is the only argument changed.
bool CMap::GetCollisionLines(Vec2f& position, Vec2f& previous, Vec2f& normal, const SolidTest& isSolid, f32 radius,
                             f32 bounce)
{
    normal = Vec2f(0, 0);
    const f32 ts = tilesize;
    const f32 c = collisionTileSize > 0.0f ? collisionTileSize : ts;
    const f32 h = c / 2.0f;
    if (!(ts > 0.0f) || tilemapwidth == 0 || tilemapheight == 0)
        return false;
    const Vec2f m(position.X - previous.X, position.Y - previous.Y);
    const f32 length = FastSqrt(m.X * m.X + m.Y * m.Y);
    Vec2f dir = m;
    if (!(length < 1.1920929e-7f))
        dir = Vec2f(m.X / length, m.Y / length);
    // The body's foremost point, radius ahead of its position; this point, not the centre, is
    // tested against the edges.
    const Vec2f lead(position.X + radius * dir.X, position.Y + radius * dir.Y);

    auto column = [&](f32 v) { return std::min(std::clamp(truncToInt(v / ts), 0, s32(tilemapwidth)), s32(tilemapwidth) - 1); };
    auto row = [&](f32 v) { return std::min(std::clamp(truncToInt(v / ts), 0, s32(tilemapheight)), s32(tilemapheight) - 1); };
    const s32 x0 = column(std::min(previous.X, lead.X) - radius), x1 = column(std::max(previous.X, lead.X) + radius);
    const s32 y0 = row(std::min(previous.Y, lead.Y) - radius), y1 = row(std::max(previous.Y, lead.Y) + radius);
    for (CollisionLine& line : collisionLines)
        line = CollisionLine();

    const s64 width = tilemapwidth;
    // Offsets off either end of the grid count as open. An edge shared with a solid neighbour is
    // left out, so a body does not catch on the seams inside a wall.
    auto open = [&](s64 offset) { return offset < 0 || offset >= s64(tileCount) || !(tiles[size_t(offset)].flags & SOLID); };
    const f32 vmove = lead.Y - previous.Y;
    const f32 hmove = lead.X - previous.X;
    size_t used = 0;
    bool full = false;
    auto emit = [&](Vec2f a, Vec2f b, bool platform, const Tile& tile, u32 offset) {
        if (full)
            return;
        CollisionLine& line = collisionLines[used++];
        line.start = a;
        line.end = b;
        const Vec2f d(b.X - a.X, b.Y - a.Y);
        line.length = FastSqrt(d.X * d.X + d.Y * d.Y);
        line.direction = Vec2f(d.X / line.length, d.Y / line.length);
        // Turns the direction a quarter so that it faces out of the tile: a top edge runs left to
        // right, direction (1, 0), and gets (0, -1), which is up. This relies on the order in
        // which the callers below give the two ends.
        line.normal = Vec2f(line.direction.Y, -line.direction.X);
        line.platform = platform ? 1 : 0;
        line.kind = tile.type;
        line.offset = offset;
        // At most 124 lines: the scan stops with what it found.
        if (used > 123) {
            full = true;
            // A dense patch of a map fills them for each blob there every
            // tick: the line is rate-bounded.
            if (CConsole* console = getConsole())
                printRefusalLine("collision lines full", console->defaultColour, "Not enough collision lines!");
        }
    };
    // The scan order matters: edges are resolved in the order they are found, and each hit moves
    // previous for the next one.
    for (s32 x = x0; x <= x1 && !full; ++x) {
        for (s32 y = y1; y >= y0 && !full; --y) {
            const u32 offset = u32(x) + u32(y) * tilemapwidth;
            const Tile tile = getTile(offset);
            if (!isSolid(tile, ts))
                continue;
            const f32 left = f32(truncToInt(f32(x) * ts)), top = f32(truncToInt(f32(y) * ts));
            const f32 right = left + c;
            const bool platform = isTilePlatform(tile);
            // A tile gives at most one horizontal edge: its bottom when the body was below it,
            // else its top when the body was above. Movement away from the edge is tolerated up to
            // half a collision tile; platforms give only a top.
            if (!platform && vmove <= h && previous.Y > top + c && open(s64(offset) + width))
                emit(Vec2f(left + c, top + c), Vec2f(left, top + c), false, tile, offset);
            else if (vmove >= -h && previous.Y < top && open(s64(offset) - width))
                emit(Vec2f(left, top), Vec2f(left + c, top), platform, tile, offset);
            if (!platform) {
                if (hmove <= h && right < previous.X && open(s64(offset) + 1))
                    emit(Vec2f(right, top), Vec2f(right, top + c), false, tile, offset);
                else if (hmove >= -h && left > previous.X && open(s64(offset) - 1))
                    emit(Vec2f(left, top + c), Vec2f(left, top), false, tile, offset);
            }
        }
    }

    bool collided = false;
    for (size_t i = 0; i < used; ++i) {
        const CollisionLine& line = collisionLines[i];
        const Vec2f toStart(line.start.X - previous.X, line.start.Y - previous.Y);
        // Keeps only edges whose front faces previous: for a top edge at y 80 and previous at 70,
        // 10 x -1 is negative and the edge stays.
        if (!(toStart.X * line.normal.X + toStart.Y * line.normal.Y < 0.0f))
            continue;
        const Vec2f p(lead.X - previous.X, lead.Y - previous.Y);
        const Vec2f q(line.end.X - line.start.X, line.end.Y - line.start.Y);
        const f32 denominator = p.X * q.Y - p.Y * q.X;
        if (denominator == 0.0f)
            continue;
        // t is how far along the move the crossing lies and u how far along the edge; both must be
        // within 0 to 1.
        const f32 t = (toStart.X * q.Y - toStart.Y * q.X) / denominator;
        const f32 u = (toStart.X * p.Y - toStart.Y * p.X) / denominator;
        if (!(t >= 0.0f && t <= 1.0f && u >= 0.0f && u <= 1.0f))
            continue;
        const Vec2f crossing(previous.X + t * p.X, previous.Y + t * p.Y);
        // Backs the body off by the part of the move that went beyond the edge: a lead at 84 and a
        // crossing at 80 move it up by 4.
        position = Vec2f(position.X - (lead.X - crossing.X), position.Y - (lead.Y - crossing.Y));
        // Read as a move again, the new pair gives -m * bounce: a move of (0, 10) with bounce 0.5
        // becomes (0, -5).
        previous = Vec2f(position.X + m.X * bounce, position.Y + m.Y * bounce);
        normal = Vec2f(normal.X + line.normal.X, normal.Y + line.normal.Y);
        collided = true;
    }
    return collided;
}
