// The Box2D shape's queries and changes beyond its body's life: point test,
// projection, rotation and gravity settings, outline changes and mirroring,
// the way out of solid map, water buoyancy and carrying blobs.
#include <algorithm>
#include <bit>
#include <cmath>

#include "blob/Blob.h"
#include "components/Box2DShape.h"
#include "components/Box2DShapeUnits.h"
#include "console/Console.h"
#include "console/ConsoleColour.h"
#include "console/RateBoundedLine.h"
#include "map/Map.h"
#include "map/MapChunkLayer.h"
#include "map/MapMath.h"
#include "map/Tile.h"
#include "app/ProcessRole.h"

using namespace box2dshape;

namespace {
// Keeps a shape's own state, in pixels, degrees and ticks, in step with a Box2D body that works in
// metres, radians and seconds. Where no body exists, several setters store their value instead of
// applying it. A new outline or a change of facing runs through CheckFacing, which destroys and
// rebuilds the fixtures and leaves a flag that Transport uses to mirror carried blobs. A stuck
// shape goes through RecoverFromSolid, which has MoveOutOfSolid try random places and
// isInsideSolidAt judge each one. Those tries draw from one generator shared by all shapes, so the
// order of calls decides the numbers each gets.
struct ShapeGeneratorState
{
    // At least one word must be non-zero: the xorshift steps in shapeRandom turn an all-zero state
    // into zero again for good.
    u32 x = 0xC77D1DB7u, y = 0xB5F99C0Fu, z = 0xFAE786C1u, w = 0x5375DCD7u;
};

ShapeGeneratorState& shapeGenerator()
{
    // One state for the whole process, with no lock around it; every draw moves the sequence on
    // for all shapes.
    static ShapeGeneratorState state;
    return state;
}

f32 dot(Vec2f a, Vec2f b) { return a.X * b.X + a.Y * b.Y; }

void warnTooFewPoints()
{
    // A script may set a short outline every tick.
    printRefusalLine("shape of too few points", ConsoleColour::WARNING, "Shape must have at least 3 points");
}

// An outline past the points a shape takes, refused with a line.
bool outlineTooLong(const std::vector<Vec2f>& points)
{
    if (points.size() <= CShape::kMaxOutlinePoints)
        return false;
    printRefusalLine("shape of too many points", ConsoleColour::WARNING,
                     "Shape of " + std::to_string(points.size()) + " points refused (at most " +
                         std::to_string(CShape::kMaxOutlinePoints) + ")");
    return true;
}
} // namespace

f32 shapeRandom()
{
    ShapeGeneratorState& g = shapeGenerator();
    // An xorshift step over four words: the oldest word is mixed into the newest, and the other
    // three move down one place.
    const u32 t = g.x ^ (g.x << 11);
    g.x = g.y;
    g.y = g.z;
    g.z = g.w;
    g.w = g.w ^ (g.w >> 19) ^ t ^ (t >> 8);
    // The top 23 bits become the mantissa of a float whose exponent is that of 1.0, giving a value
    // from 1 up to but not including 2. Taking away 1 leaves the range from 0 up to but not
    // including 1.
    return std::bit_cast<f32>(0x3F800000u | (g.w >> 9)) - 1.0f;
}

// After a reset the same order of calls draws the same numbers again.
void resetShapeRandom() { shapeGenerator() = ShapeGeneratorState{}; }

// Takes a point in map pixels and tests it against the body's own transform, not vars.pos. One
// fixture holding the point is enough.
bool CBox2DShape::TestPoint(Vec2f point)
{
    if (!active || !body)
        return false;
    const b2Vec2 p = toMetres(point);
    for (b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext())
        if (f->GetShape()->TestPoint(body->GetTransform(), p))
            return true;
    return false;
}

void CBox2DShape::ProjectOnAxis(Vec2f axis, f32& min, f32& max) const
{
    // The projections of the offset and the position are added to the outline's range at the end,
    // so the loop works on the outline's own coordinates.
    const f32 c = dot(offset, axis), d = dot(vars.pos, axis);
    if (active && !edges.empty()) {
        f32 lo = dot(edges.front().first, axis), hi = lo;
        // Looking at the first point of each edge covers every corner, because SetShape closes the
        // outline and each corner starts one edge.
        for (const auto& edge : edges) {
            lo = std::min(lo, dot(edge.first, axis));
            hi = std::max(hi, dot(edge.first, axis));
        }
        min = c + d + lo;
        max = c + d + hi;
        return;
    }
    // Without an outline the shape counts as a circle. The radius is not scaled by the axis, so
    // the axis must have length 1: radius 8 at x 100 with no offset gives 92 to 108 along (1, 0).
    min = d - consts.radius + c;
    max = d + consts.radius + c;
}

void CBox2DShape::SetAngleRadians(f32 radians)
{
    // Written as a negated range test so that NaN, which fails both comparisons, is refused too
    // and becomes 0.
    if (!(radians >= -12.566371f && radians <= 12.566371f)) {
        printRefusalLine("shape angle in radians", ConsoleColour::WARNING,
                         fmt::sprintf("Angle should be between -4pi and 4pi - angle %f - %s - %s", radians,
                                      std::string(""), blob ? blob->configName : std::string()));
        radians = 0.0f;
    }
    // fmod keeps the sign, so the stored angle lies between -360 and 360 degrees: 7 radians leaves
    // about 0.717, stored as about 41.07 degrees, and -7 gives -41.07.
    radians = std::fmod(radians, 6.2831855f);
    vars.angle = radians * 180.0f / kPi;
    // Box2D does not allow a body to be placed while its world is stepping, so then only
    // vars.angle takes the new value.
    if (body && !body->GetWorld()->IsLocked())
        body->SetTransform(body->GetPosition(), vars.angle * kPi / 180.0f);
}

void CBox2DShape::SetRotationsAllowed(bool allowed)
{
    if (!body) {
        consts.rotates = allowed;
        return;
    }
    if (allowed == !body->IsFixedRotation())
        return;
    // Reached only on a real change, so repeated calls with the same value do not stop the spin or
    // recompute the mass.
    consts.rotates = allowed;
    body->SetFixedRotation(!allowed);
    body->SetAngularVelocity(0.0f);
    body->ResetMassData();
    // Must come after ResetMassData, which overwrites the body's mass, centre and inertia with
    // values worked out from the fixtures.
    ApplyMassData();
}

bool CBox2DShape::isRotationsAllowed() const { return body ? !body->IsFixedRotation() : consts.rotates; }

void CBox2DShape::SetGravityScale(f32 scale)
{
    if (!acceptFinite(scale, "gravity scale"))
        return;
    if (!body) {
        pendingGravityScale = scale;
        return;
    }
    // Box2D applies no gravity to a sleeping body, so a resting one would ignore a stronger pull
    // until something else woke it.
    if (scale > body->GetGravityScale())
        body->SetAwake(true);
    body->SetGravityScale(scale);
}

f32 CBox2DShape::getGravityScale() const { return body ? body->GetGravityScale() : 1.0f; }

void CBox2DShape::SetCenterOfMassOffset(Vec2f com)
{
    if (!acceptFinite(com, "centre of mass"))
        return;
    comOffset = com;
    ApplyMassData();
}

void CBox2DShape::setFriction(f32 friction)
{
    if (!acceptFinite(friction, "friction"))
        return;
    consts.friction = friction;
    // The value is read back after this call, so the fixtures receive the same friction that
    // consts ends up holding.
    KeepPhysicsValuesUsable();
    friction = consts.friction;
    if (body)
        for (b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext())
            f->SetFriction(friction);
}

void CBox2DShape::setElasticity(f32 elasticity)
{
    if (!acceptFinite(elasticity, "elasticity"))
        return;
    consts.elasticity = elasticity;
    KeepPhysicsValuesUsable();
    elasticity = consts.elasticity;
    if (body)
        for (b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext())
            f->SetRestitution(elasticity);
}

void CBox2DShape::DestroyFixtures()
{
    if (!body)
        return;
    // DestroyFixture unlinks the head of the list, so asking for the head again reaches the next
    // fixture until none is left.
    while (b2Fixture* f = body->GetFixtureList())
        body->DestroyFixture(f);
    // These pointers would dangle now. The outlines in extraPolygons stay, so RebuildFixtures can
    // make the extra fixtures again.
    mainFixture = nullptr;
    extraFixtures.clear();
}

void CBox2DShape::RebuildFixtures()
{
    if (!body)
        return;
    CreateMainFixture();
    const bool left = blob && blob->isFacingLeft();
    // Keeps extraFixtures index for index with extraPolygons, with null for an outline that gives
    // no fixture; RemoveShape relies on this pairing.
    extraFixtures.assign(extraPolygons.size(), nullptr);
    for (size_t i = 0; i < extraPolygons.size(); ++i) {
        std::vector<Vec2f> points;
        for (const Vec2f& p : extraPolygons[i]) {
            // Extra outlines are stored unmirrored, so the shift by the centroid comes first and
            // the flip for a left-facing blob is made afresh at each rebuild.
            const Vec2f shifted = p - centroid;
            points.emplace_back(left ? -shifted.X : shifted.X, shifted.Y);
        }
        b2Vec2 vertices[b2_maxPolygonVertices];
        int count = 0;
        // An extra outline that forms no polygon of 3 to 8 corners is left out.
        if (!PolygonFromHull(ComputeConvexHull(points), vertices, count))
            continue;
        b2PolygonShape polygon;
        polygon.Set(vertices, count);
        b2FixtureDef def;
        def.shape = &polygon;
        def.density = 255.0f;
        def.friction = consts.friction;
        def.restitution = consts.elasticity;
        b2compat::SetUserData(def, static_cast<CShape*>(this));
        // CreateFixture clones the polygon, so the local shape and definition may go out of scope.
        extraFixtures[i] = body->CreateFixture(&def);
    }
    ApplyMassData();
    if (!body->GetFixtureList())
        return;
    // The sizes come from the world-aligned box around all fixtures, so they depend on the body's
    // angle at this moment. A box of 0.4 by 0.3 metres has a diagonal of 0.5, which gives width
    // 16, height 12 and radius 10 pixels.
    b2AABB box = body->GetFixtureList()->GetAABB(0);
    for (b2Fixture* f = body->GetFixtureList()->GetNext(); f; f = f->GetNext())
        box.Combine(f->GetAABB(0));
    const b2Vec2 size = box.upperBound - box.lowerBound;
    consts.radius = 0.5f * size.Length() / kPixelsToMetres;
    width = size.x / kPixelsToMetres;
    height = size.y / kPixelsToMetres;
    // The shared maximum only grows here; a shape that shrinks does not lower it.
    maxShapeRadius() = std::max(maxShapeRadius(), consts.radius);
}

void CBox2DShape::CheckFacing() { CheckFacing(blob && blob->isFacingLeft()); }

// Does nothing while the fixtures already face the asked way. RebuildFixtures asks the blob for
// its facing rather than taking nowFacingLeft, so the argument must agree with the blob, as it
// does in both callers here.
void CBox2DShape::CheckFacing(bool nowFacingLeft)
{
    if (fixturesFacingLeft == nowFacingLeft)
        return;
    if (isPolygon == 1 && body) {
        DestroyFixtures();
        RebuildFixtures();
    }
    comOffset.X = -comOffset.X;
    ApplyMassData();
    offset.X = -offset.X;
    fixturesFacingLeft = nowFacingLeft;
    // Transport reads this flag, flips the stored offsets of the carried blobs and clears it.
    if (consts.transports)
        mirrorCarried = true;
}

void CBox2DShape::SetShape(const std::vector<Vec2f>& points)
{
    if (points.size() < 3) {
        warnTooFewPoints();
        return;
    }
    if (outlineTooLong(points))
        return;
    edges.clear();
    // Three points A, B and C give the edges AB and BC here, and the line after the loop closes
    // the outline with CA.
    for (size_t i = 0; i + 1 < points.size(); ++i)
        edges.emplace_back(points[i], points[i + 1]);
    edges.emplace_back(points.back(), points.front());
    const bool left = blob && blob->isFacingLeft();
    // Set to the opposite facing on purpose: CheckFacing would otherwise return early and leave
    // the old fixtures in place.
    fixturesFacingLeft = !left;
    CheckFacing(left);
}

void CBox2DShape::AddShape(const std::vector<Vec2f>& points)
{
    if (points.size() < 3) {
        warnTooFewPoints();
        return;
    }
    if (outlineTooLong(points))
        return;
    // Outlines already placed and those still waiting count together, so queueing many before they
    // are built cannot pass the limit.
    if (extraPolygons.size() + pendingPolygons.size() >= kMaxExtraOutlines) {
        printRefusalLine("too many extra shapes", ConsoleColour::WARNING,
                         "AddShape refused: the shape has " + std::to_string(kMaxExtraOutlines) + " extra outlines");
        return;
    }
    // Only queued: no fixture is made by this call.
    pendingPolygons.push_back(points);
}

void CBox2DShape::RemoveShape(int index)
{
    if (!body || index < 0)
        return;
    int count = 0;
    for (b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext())
        ++count;
    if (index >= count)
        return;
    // The body lists its fixtures newest first.
    b2Fixture* target = body->GetFixtureList();
    // Index 0 means the oldest fixture. With three fixtures, index 0 takes two steps from the
    // newest and index 2 takes none.
    for (int step = 0; step < count - 1 - index; ++step)
        target = target->GetNext();
    for (size_t i = 0; i < extraFixtures.size(); ++i) {
        if (extraFixtures[i] == target) {
            // Fixture and outline are erased together, which keeps the two lists paired and stops
            // the next rebuild from bringing the removed outline back.
            extraFixtures.erase(extraFixtures.begin() + std::ptrdiff_t(i));
            extraPolygons.erase(extraPolygons.begin() + std::ptrdiff_t(i));
            break;
        }
    }
    if (target == mainFixture)
        mainFixture = nullptr;
    body->DestroyFixture(target);
}

void CBox2DShape::UpdateStaticBody()
{
    if (!body)
        return;
    // With this flag set, the old values are left as they stand and only the current ones are
    // refreshed below.
    if (!(blob && (blob->netFlags & 2u))) {
        vars.oldpos = vars.pos;
        vars.oldvel = vars.vel;
        oldVellen = vellen;
        vars.oldangvel = vars.angvel;
    }
    // A zero offset turned by a finite angle is a zero of either sign, and
    // taking it from a coordinate that is not zero leaves the coordinate as
    // it is: most shapes have no offset, and the sine and cosine are skipped.
    const Vec2f at = toPixels(body->GetPosition());
    if (offset.X == 0.0f && offset.Y == 0.0f && std::isfinite(vars.angle) && at.X != 0.0f && at.Y != 0.0f)
        vars.pos = at;
    else
        vars.pos = at - rotated(offset, vars.angle);
    const b2Vec2 v = body->GetLinearVelocity();
    const f32 perTick = 1.0f / ticksPerSecond();
    // Metres per second become pixels per tick: 3 m/s is 120 pixels per second, which at 30 ticks
    // is 4 pixels per tick.
    vars.vel = Vec2f((v.x / kPixelsToMetres) * perTick, (v.y / kPixelsToMetres) * perTick);
    vellen = fastLength(vars.vel);
}

// Tells whether the shape would overlap a solid tile if it stood at the given place, without
// moving the body. Returns false when there is no map, no body or the shape is inactive, so
// callers take such a place as free.
bool CBox2DShape::isInsideSolidAt(Vec2f at)
{
    CMap* map = getMap();
    if (!map || !active || !body || map->tilesize <= 0.0f)
        return false;
    const s64 t = s64(map->tilesize);
    if (t <= 0)
        return false;
    const f32 w = getWidth(), h = getHeight();
    const Vec2f pos = vars.pos;
    const s64 left = truncToInt(pos.X - w / 2), right = truncToInt(pos.X + w / 2);
    const s64 top = truncToInt(pos.Y - h / 2), bottom = truncToInt(pos.Y + h / 2);
    const s64 dx = s64(truncToInt(at.X)) - truncToInt(pos.X), dy = s64(truncToInt(at.Y)) - truncToInt(pos.Y);
    const s64 mapWidth = s64(map->tilemapwidth), mapHeight = s64(map->tilemapheight);
    // The range starts one tile before the shape's box; a shape no larger
    // than the map needs no more tiles than the map has.
    const s64 columns = std::min(std::max<s64>(1, divideTowardZero(right - left + 2 * t + t - 1, t)), mapWidth + 2);
    const s64 rows = std::min(std::max<s64>(1, divideTowardZero(bottom - top + 2 * t + t - 1, t)), mapHeight + 2);
    const s64 firstColumn = divideTowardZero(left + dx - t, t), firstRow = divideTowardZero(top + dy - t, t);
    // Sets how far the four corner samples lie inside the tile. On 8-pixel tiles that is 1 pixel,
    // or 2 for a shape moving at least 1 pixel per tick, which may therefore graze a tile's edge a
    // little deeper.
    const f32 e = vellen >= 1.0f ? 0.25f : 0.125f;
    const f32 tf = f32(t);
    const Vec2f samples[] = {Vec2f(tf / 2, tf / 2), Vec2f(e * tf, e * tf), Vec2f(tf - e * tf, e * tf),
                             Vec2f(e * tf, tf - e * tf), Vec2f(tf - e * tf, tf - e * tf)};
    const b2Transform& transform = body->GetTransform();
    // The tiles' flags read in place (as getTileFlags reads them: none past
    // the tiles held or counted).
    const Tile* const tiles = map->tiles.data();
    const size_t tilesHeld = std::min<size_t>(map->tiles.size(), map->tileCount);
    for (s64 row = firstRow + rows - 1; row >= firstRow; --row) {
        if (row < 0 || row >= mapHeight)
            continue;
        for (s64 column = firstColumn; column < firstColumn + columns; ++column) {
            // Needed besides the check on the index: column -1 would otherwise read the last tile
            // of the row above.
            if (column < 0 || column >= mapWidth)
                continue;
            const u32 offset = u32(column + row * mapWidth);
            if (offset >= tilesHeld || (tiles[offset].flags & SOLID) == 0)
                continue;
            const Vec2f corner(f32(column * t), f32(row * t));
            for (const Vec2f& sample : samples) {
                // The tile sample is moved back by the step the shape would take, and the body
                // stays put. With the shape at x 100 and the asked place at 110, a sample at 113
                // is tested at 103.
                const b2Vec2 q = toMetres(corner + sample + pos - at);
                for (b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext())
                    if (f->GetShape()->TestPoint(transform, q))
                        return true;
            }
        }
    }
    return false;
}

// Tries up to 30 places around the shape and takes the first free one. True means such a place was
// found; false means the shape was only nudged upwards.
bool CBox2DShape::MoveOutOfSolid()
{
    // Drawn before the map check, so even a call without a map uses up one number of the shared
    // sequence.
    const f32 start = shapeRandom() * 360.0f;
    CMap* map = getMap();
    if (!map)
        return false;
    const f32 t = map->tilesize;
    auto moveTo = [this](Vec2f target) {
        vars.oldpos = vars.pos;
        vars.pos = target;
        // The body stands at the position plus the turned offset, the reverse of what
        // UpdateStaticBody takes away.
        if (body && b2compat::IsActive(body) && !body->GetWorld()->IsLocked())
            body->SetTransform(toMetres(vars.pos + rotated(offset, vars.angle)), vars.angle * kPi / 180.0f);
    };
    for (int i = 0; i < 30; ++i) {
        // The reach grows with each try and with each earlier failed recovery. With 8-pixel tiles,
        // try 16 and unstickCount 5 allow up to (1 + 1) * 8 = 16 pixels. The first try at count 0
        // has distance 0 and tests the present place.
        const f32 d = shapeRandom() * (f32(i) * 0.0625f + f32(unstickCount) / 5.0f) * t;
        // Steps of 22.5 degrees make a full turn in 16 tries, from a random starting angle.
        const f32 a = (f32(i) * 22.5f + start) * kPi / 180.0f;
        const Vec2f candidate = vars.pos + Vec2f(-d * std::sin(a), d * std::cos(a));
        if (!isInsideSolidAt(candidate)) {
            moveTo(candidate);
            return true;
        }
    }
    // Y grows downwards, so this is one pixel up; the next call searches from there.
    moveTo(Vec2f(vars.pos.X, vars.pos.Y - 1.0f));
    return false;
}

void CBox2DShape::PutOnGround()
{
    // savedMapCollisions counts as well, because RecoverFromSolid switches the live setting off
    // while it works.
    if (!body || consts.radius < 0.01f || (!consts.mapCollisions && !savedMapCollisions)) {
        forceStuckTest = true;
    } else {
        forceStuckTest = false;
        stuck = isInsideSolidAt(vars.pos);
        if (stuck)
            MoveOutOfSolid();
    }
    CMap* map = getMap();
    if (!map)
        return;
    f32 lowest = 99999.9f;
    // Rays go down at the middle and at 40% of the width to each side. The smallest Y is the
    // highest ground, so the shape rests on that and does not sink into a step on one side.
    for (f32 x : {vars.pos.X, vars.pos.X + 0.4f * width, vars.pos.X - 0.4f * width}) {
        Vec2f hit;
        if (map->rayCastSolid(Vec2f(x, vars.pos.Y - consts.radius), Vec2f(x, vars.pos.Y + 5.0f * height), hit))
            lowest = std::min(lowest, hit.Y);
    }
    if (lowest < 99999.0f) {
        // Puts the lower edge on the ground: ground at 200 with a height of 16 gives a position of
        // 192.
        vars.pos.Y = lowest - 0.5f * height;
        staticPos.Y = vars.pos.Y;
    }
}

// A player's blob is simulated by that player's own process; one without a player, or run by a
// bot, by the process that hosts the server.
bool CBox2DShape::isSimulatedHere() const
{
    return blob && (blob->isMyPlayer() || (processHostsServer() && (!blob->controllerPlayer || blob->isBot())));
}

// Makes one attempt per call and returns true once the shape is free, or when it is not simulated
// here. Map collisions and gravity stay off between failed attempts.
bool CBox2DShape::RecoverFromSolid()
{
    if (!isSimulatedHere()) {
        stuck = false;
        return true;
    }
    // Passes only on the first attempt: later ones find the setting already off, so the saved
    // values are not overwritten with the switched-off ones.
    if (consts.mapCollisions) {
        savedMapCollisions = true;
        consts.mapCollisions = false;
        if (body) {
            savedGravityScale = body->GetGravityScale();
            SetGravityScale(0.0f);
        } else {
            savedGravityScale = 1.0f;
            pendingGravityScale = 0.0f;
        }
    }
    // An attached blob stays where its attachment holds it: it is not moved
    // out, but it is worn down, turned and its tries counted as any other.
    if (!(blob && blob->isAttached()))
        MoveOutOfSolid();
    // From the 16th try in a row on, a blob without a player wears itself
    // down (a crate stuck in a wall, carried or not, breaks in the end).
    if (blob && unstickCount >= 16 && !blob->controllerPlayer)
        blob->server_Hit(blob, vars.pos, Vec2f(0, 0), 0.1f, 1, false);
    if (isRotationsAllowed())
        SetAngleDegrees(vars.angle + (blob && blob->isFacingLeft() ? 3.11f : -3.11f));
    // A higher count widens the search in MoveOutOfSolid and leads towards the wear above.
    ++unstickCount;
    stuck = isInsideSolidAt(vars.pos);
    if (stuck)
        return false;
    consts.mapCollisions = savedMapCollisions;
    savedMapCollisions = false;
    SetGravityScale(savedGravityScale);
    savedGravityScale = 0.0f;
    if (body)
        body->SetAwake(true);
    return true;
}

// Gives the corners of the main fixture alone, in map pixels. The output is cleared first, so it
// is empty whenever the result is false.
bool CBox2DShape::getWorldVertices(std::vector<Vec2f>& out) const
{
    out.clear();
    if (!mainFixture || !body || mainFixture->GetType() != b2Shape::e_polygon)
        return false;
    const auto* polygon = static_cast<const b2PolygonShape*>(mainFixture->GetShape());
    for (int i = 0; i < polygon->m_count; ++i)
        out.push_back(toPixels(b2Mul(body->GetTransform(), polygon->m_vertices[i])));
    return !out.empty();
}

// More than a question: for a polygon with a body it also adds the lift and may change vars.vel,
// so each extra call adds forces again. The two outputs are written only if some corner is under
// water.
bool CBox2DShape::isInWaterAt(Vec2f& position, Vec2f& velocity)
{
    CMap* map = getMap();
    if (!map || !map->water || !map->waterInUse)
        return false;
    if (isPolygon == 0 || !body)
        return CShape::isInWaterAt(position, velocity);
    const Vec2f moved = worldVerticesPos - vars.pos;
    if (worldVertices.empty() || moved.X * moved.X + moved.Y * moved.Y > 1.0f)
        getWorldVertices(worldVertices);
    worldVerticesPos = vars.pos;
    std::vector<Vec2f> submerged;
    for (const Vec2f& v : worldVertices)
        if (map->water->isSet(v))
            submerged.push_back(v);
    if (submerged.empty())
        return false;
    Vec2f centre;
    for (const Vec2f& v : submerged)
        centre += v;
    centre /= f32(submerged.size());
    // The velocity at the centre of the wet corners, so a spinning body's turn is included.
    const b2Vec2 bodyVelocity = body->GetLinearVelocityFromWorldPoint(toMetres(centre));
    position = centre;
    velocity = toPixels(bodyVelocity) * (1.0f / ticksPerSecond());
    if (!vars.onladder) {
        // Spreads the lift over the corners. Four fully covered corners give k = 10: each adds
        // 0.057 of mass * buoyancy * gravity scale, the push after the loop adds 0.2, and the
        // total is 0.428 upwards.
        const f32 k = 2.0f * f32(worldVertices.size() + 1);
        const f32 g = body->GetGravityScale();
        bool partly = false;
        for (const Vec2f& v : submerged) {
            const f32 c = map->getWaterCoverage(v);
            partly = partly || c < 1.0f;
            // Pushing at the corner itself rather than at the centre lets uneven depth turn the
            // body.
            AddForceAtPosition(Vec2f(0.0f, consts.mass * 0.5f / k * c * -1.14f * consts.buoyancy * g), v);
        }
        if (partly)
            vars.vel.Y *= 0.6f;
        AddForce(Vec2f(0.0f, consts.mass * 2.0f / k * -consts.buoyancy * g));
    }
    // A body that cannot turn and hardly moves up or down is brought to rest, with a force
    // opposite to the pending vertical one, instead of bobbing on.
    if (body->IsFixedRotation() && std::fabs(vars.vel.Y) < 0.1f) {
        vars.vel.Y = 0.0f;
        SetVelocity(vars.vel);
        AddForce(Vec2f(0.0f, -pendingForce.Y));
    }
    return true;
}

void CBox2DShape::ApplyBuoyancy()
{
    // The same split as in isInWaterAt: circles and shapes without a body get their lift here,
    // polygons with a body get it there.
    if ((isPolygon == 0 || !body) && vars.inwater && !vars.onladder)
        AddForce(Vec2f(0.0f, consts.mass * -0.5f * consts.buoyancy));
}

void CBox2DShape::Transport()
{
    const auto& carried = touching();
    // The squared speed must pass 0.005, about 0.07 pixels per tick. A change of facing passes
    // even at rest, since the offsets have to be flipped.
    if ((mirrorCarried || vars.vel.X * vars.vel.X + vars.vel.Y * vars.vel.Y > 0.005f) && !carried.empty()) {
        for (auto& entry : touchingOffsets()) {
            if (mirrorCarried)
                entry.second.X = -entry.second.X;
            CBlob* other = entry.first;
            if (other && other->shape && canBeStoodOn(other)) {
                other->shape->SetPosition(vars.pos + entry.second);
                other->position = vars.pos + entry.second;
            }
        }
    }
    mirrorCarried = false;
    // Offsets are taken again after the move, from where each blob now stands, so a blob that
    // walks on its carrier keeps its new place at the next call.
    for (auto& entry : touchingOffsets())
        entry.second = (entry.first && entry.first->shape ? entry.first->shape->vars.pos : Vec2f(0, 0)) - vars.pos;
}
