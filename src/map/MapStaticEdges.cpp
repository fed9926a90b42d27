// Static collision segments along the outline of the tiles that carry the
// COLLISION flag, one static body per run of tile sides facing open space,
// and the deferred physics changes applied once per tick.
#include <algorithm>
#include <cmath>

#include "map/Box2DCompat.h"
#include "map/Map.h"

namespace {
// 40 pixels make one metre of the physics world; RemoveStaticEdge divides by it to get back to
// pixels.
constexpr f32 kMetresPerPixel = 0.025f;

bool hasCollision(const CMap& map, s64 x, s64 y)
{
    // Outside the map counts as open, so tiles on the border get edges on their outer sides.
    if (x < 0 || y < 0 || x >= s64(map.tilemapwidth) || y >= s64(map.tilemapheight))
        return false;
    const u64 offset = u64(x) + u64(y) * map.tilemapwidth;
    return offset < map.tiles.size() && (map.tiles[offset].flags & COLLISION) != 0;
}
} // namespace

// Turns one run into a fixture on its body and records that fixture in the edge slot of each tile
// along the run. These slots let BuildStaticEdges skip sides already covered and let
// RebuildStaticEdgesAround find the fixtures to remove.
void CMap::closeRun(int side, const Vec2f& start, const Vec2f& end, b2Body* body)
{
    b2EdgeShape edge;
    b2compat::SetEdge(edge, b2Vec2(end.X * kMetresPerPixel, end.Y * kMetresPerPixel),
                      b2Vec2(start.X * kMetresPerPixel, start.Y * kMetresPerPixel));
    edge.m_radius = b2_polygonRadius;
    b2FixtureDef def;
    def.shape = &edge;
    // A run with less than a pixel of horizontal extent is a wall and gets no friction; floors and
    // ceilings get 1.
    def.friction = std::fabs(end.X - start.X) < 1.0f ? 0.0f : 1.0f;
    def.restitution = 0.0f;
    def.density = 0.0f;
    b2Fixture* fixture = body->CreateFixture(&def);
    const f32 ts = tilesize;
    auto clampTo = [](s64 v, s64 hi) { return std::clamp<s64>(v, 0, hi - 1); };
    if (side == TILE_TOP || side == TILE_BOTTOM) {
        // The line lies exactly between two tiles, so it is nudged 0.1 pixel into the tile that
        // owns the side. With 8-pixel tiles, a top run at Y 24 gives 24.1 and row 3; a bottom run
        // at Y 32 gives 31.9, also row 3.
        const f32 lineY = side == TILE_TOP ? start.Y + 0.1f : start.Y - 0.1f;
        const s64 row = clampTo(s64(lineY / ts), tilemapheight);
        const s64 from = s64(start.X / ts), to = s64(end.X / ts);
        // The end is exclusive: with 8-pixel tiles a run from X 16 to 40 marks columns 2, 3 and 4.
        for (s64 col = from; col < to; ++col)
            if (col >= 0 && col < s64(tilemapwidth))
                tiles[size_t(col + row * s64(tilemapwidth))].edges[side] = fixture;
    } else {
        const f32 lineX = side == TILE_LEFT ? start.X + 0.1f : start.X - 0.1f;
        const s64 col = clampTo(s64(lineX / ts), tilemapwidth);
        const s64 from = s64(start.Y / ts), to = s64(end.Y / ts);
        for (s64 row = from; row < to; ++row)
            if (row >= 0 && row < s64(tilemapheight))
                tiles[size_t(col + row * s64(tilemapwidth))].edges[side] = fixture;
    }
}

void CMap::BuildStaticEdges(s32 firstX, s32 firstY, s32 lastX, s32 lastY)
{
    // A tile size that is not a sane positive number would give the library
    // edges it asserts on.
    if (!physicsWorld || !(tilesize > 0.0f && tilesize <= 4096.0f) || tiles.size() != size_t(tileCount))
        return;
    firstX = std::max(firstX, 0);
    firstY = std::max(firstY, 0);
    lastX = std::min(lastX, s32(tilemapwidth) - 1);
    lastY = std::min(lastY, s32(tilemapheight) - 1);
    if (firstX > lastX || firstY > lastY)
        return;
    const f32 ts = tilesize;
    // Top and bottom sides are scanned along rows, left and right sides along columns, so
    // adjoining sides join into one straight run.
    for (int side = 0; side < 4; ++side) {
        const bool horizontal = side == TILE_TOP || side == TILE_BOTTOM;
        const s32 lineFirst = horizontal ? firstY : firstX, lineLast = horizontal ? lastY : lastX;
        const s32 alongFirst = horizontal ? firstX : firstY, alongLast = horizontal ? lastX : lastY;
        for (s32 line = lineFirst; line <= lineLast; ++line) {
            b2Body* body = nullptr;
            Vec2f start, end;
            for (s32 along = alongFirst; along <= alongLast; ++along) {
                const s32 x = horizontal ? along : line;
                const s32 y = horizontal ? line : along;
                const s64 nx = x + (side == TILE_LEFT ? -1 : side == TILE_RIGHT ? 1 : 0);
                const s64 ny = y + (side == TILE_TOP ? -1 : side == TILE_BOTTOM ? 1 : 0);
                const Tile& tile = tiles[size_t(x) + size_t(y) * tilemapwidth];
                // A side already holding a fixture doesn't qualify, which keeps a rebuild from
                // laying a second edge over a surviving run.
                const bool qualifies = (tile.flags & COLLISION) && !hasCollision(*this, nx, ny) && !tile.edges[side];
                if (qualifies) {
                    const f32 left = f32(s32(f32(x) * ts));
                    const f32 top = f32(s32(f32(y) * ts));
                    if (!body) {
                        b2BodyDef def;
                        def.type = b2_staticBody;
                        body = physicsWorld->CreateBody(&def);
                        switch (side) {
                        case TILE_TOP: start = Vec2f(left, top); break;
                        case TILE_BOTTOM: start = Vec2f(left, top + ts); break;
                        case TILE_LEFT: start = Vec2f(left, top); break;
                        default: start = Vec2f(left + ts, top); break;
                        }
                    }
                    switch (side) {
                    case TILE_TOP: end = Vec2f(left + ts, top); break;
                    case TILE_BOTTOM: end = Vec2f(left + ts, top + ts); break;
                    case TILE_LEFT: end = Vec2f(left, top + ts); break;
                    default: end = Vec2f(left + ts, top + ts); break;
                    }
                }
                // A run ends at the first tile that doesn't qualify, or at the last tile of the
                // line, where no further tile would close it. The end point still holds the far
                // corner of the last qualifying tile.
                if (body && (!qualifies || along == alongLast)) {
                    closeRun(side, start, end, body);
                    body = nullptr;
                }
            }
        }
    }
}

void CMap::RemoveStaticEdge(b2Fixture* fixture)
{
    if (!fixture || fixture->GetType() != b2Shape::e_edge || tilesize <= 0.0f)
        return;
    const b2EdgeShape* edge = static_cast<const b2EdgeShape*>(fixture->GetShape());
    const f32 ax = edge->m_vertex1.x / kMetresPerPixel, ay = edge->m_vertex1.y / kMetresPerPixel;
    const f32 bx = edge->m_vertex2.x / kMetresPerPixel, by = edge->m_vertex2.y / kMetresPerPixel;
    const s64 w = tilemapwidth, h = tilemapheight;
    // One extra tile on both sides allows for rounding in the trip through metres, which can put
    // an end on the wrong side of a tile line.
    const s64 x0 = std::clamp<s64>(s64(std::min(ax, bx) / tilesize) - 1, 0, w - 1);
    const s64 x1 = std::clamp<s64>(s64(std::max(ax, bx) / tilesize) + 1, 0, w - 1);
    const s64 y0 = std::clamp<s64>(s64(std::min(ay, by) / tilesize) - 1, 0, h - 1);
    const s64 y1 = std::clamp<s64>(s64(std::max(ay, by) / tilesize) + 1, 0, h - 1);
    // Clearing every slot of the run keeps the same fixture from being queued twice and marks
    // these sides as free for BuildStaticEdges.
    for (s64 y = y0; y <= y1; ++y)
        for (s64 x = x0; x <= x1; ++x)
            for (b2Fixture*& ref : tiles[size_t(x + y * w)].edges)
                if (ref == fixture)
                    ref = nullptr;
    // Fixture and body are only queued; they stay in the world until FlushPhysicsChanges.
    bodiesToDestroy.push_back(fixture->GetBody());
    fixturesToDestroy.push_back(fixture);
    const s32 ex0 = s32(std::clamp<s64>(s64(ax / tilesize), 0, w - 1)), ey0 = s32(std::clamp<s64>(s64(ay / tilesize), 0, h - 1));
    const s32 ex1 = s32(std::clamp<s64>(s64(bx / tilesize), 0, w - 1)), ey1 = s32(std::clamp<s64>(s64(by / tilesize), 0, h - 1));
    // The whole removed run must be built again, not just the part beside the changed tile, so the
    // dirty box grows to both its ends.
    dirtyMinX = std::min({dirtyMinX, ex0, ex1});
    dirtyMinY = std::min({dirtyMinY, ey0, ey1});
    dirtyMaxX = std::max({dirtyMaxX, ex0, ex1});
    dirtyMaxY = std::max({dirtyMaxY, ey0, ey1});
}

void CMap::RebuildStaticEdgesAround(u32 offset)
{
    if (!physicsWorld || offset >= tileCount || offset >= tiles.size() || tilemapwidth == 0)
        return;
    const s32 cx = s32(offset % tilemapwidth), cy = s32(offset / tilemapwidth);
    // Must be set before the removals, which widen the box.
    dirtyMinX = dirtyMaxX = cx;
    dirtyMinY = dirtyMaxY = cy;
    auto removeTile = [&](s32 x, s32 y) {
        if (x < 0 || y < 0 || x >= s32(tilemapwidth) || y >= s32(tilemapheight))
            return;
        Tile& tile = tiles[size_t(x) + size_t(y) * tilemapwidth];
        for (int side : {TILE_TOP, TILE_BOTTOM, TILE_RIGHT, TILE_LEFT})
            RemoveStaticEdge(tile.edges[side]);
    };
    removeTile(cx, cy);
    const s32 around[8][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
    for (const auto& d : around)
        removeTile(cx + d[0], cy + d[1]);
    BuildStaticEdges(dirtyMinX - 1, dirtyMinY - 1, dirtyMaxX + 1, dirtyMaxY + 1);
}

void CMap::FlushPhysicsChanges()
{
    if (!physicsWorld)
        return;
    // Toggles the state, so a body queued twice ends up as it was.
    for (b2Body* body : bodiesToFlip)
        b2compat::SetActive(body, !b2compat::IsActive(body));
    bodiesToFlip.clear();
    // The queue owns these definitions; CreateJoint copies what it needs, so each is deleted
    // straight after.
    for (b2JointDef* def : jointsToCreate) {
        physicsWorld->CreateJoint(def);
        delete def;
    }
    jointsToCreate.clear();
    // Joints are destroyed first and fixtures before bodies, because DestroyBody also frees the
    // joints and fixtures attached to the body, and a later call on them would touch freed memory.
    for (b2Joint* joint : jointsToDestroy)
        physicsWorld->DestroyJoint(joint);
    jointsToDestroy.clear();
    for (b2Fixture* fixture : fixturesToDestroy)
        fixture->GetBody()->DestroyFixture(fixture);
    fixturesToDestroy.clear();
    for (b2Body* body : bodiesToDestroy)
        physicsWorld->DestroyBody(body);
    bodiesToDestroy.clear();
}
