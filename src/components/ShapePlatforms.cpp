// One-way platforms (the directions from which other blobs collide with a
// shape) and the shape's box against the map's tiles.
#include <algorithm>
#include <cmath>
#include <limits>

#include "blob/Blob.h"
#include "components/Box2DShapeUnits.h"
#include "components/Shape.h"
#include "console/ConsoleColour.h"
#include "console/RateBoundedLine.h"
#include "map/Box2DCompat.h"
#include "map/Map.h"
#include "map/MapMath.h"
#include "map/Tile.h"

using box2dshape::kPi;
using box2dshape::rotated;
using box2dshape::toPixels;

namespace {
f32 dot(Vec2f a, Vec2f b) { return a.X * b.X + a.Y * b.Y; }

// Looks for a tile with the flag under the shape's box. An upright shape scans a range of tiles
// directly; a rotated one turns the same grid points about its position and looks up the tile
// under each.
bool overlapsTileWithFlag(CShape& shape, bool edgesTouching, u16 flag)
{
    CMap* map = shape.getMap();
    if (!map || map->tilesize <= 0.0f)
        return false;
    const s32 ts = s32(map->tilesize);
    // A tile size between 0 and 1 truncates to zero, which would divide by zero below.
    if (ts <= 0)
        return false;
    const ShapeRect r = shape.getBoundingRect();
    const s64 e = edgesTouching ? 1 : 0;
    // Left edge and size are rounded to whole tiles, with at least one in each direction. For
    // tiles of 8 and a box from 10 to 26 in both directions, x0 is 1 and columns is 2, so without
    // edges the scan takes columns 1 to 3 and rows 1 to 2.
    const s64 x0 = (s64(r.left) + ts / 2) / ts;
    const s64 columns = std::max<s64>(1, (s64(r.right) - r.left + ts / 2) / ts);
    const s64 y0 = (s64(r.top) + ts / 2) / ts;
    const s64 rows = std::max<s64>(1, (s64(r.bottom) - r.top + ts / 2) / ts);
    const s64 width = s64(map->tilemapwidth), height = s64(map->tilemapheight);
    auto flagged = [&](s64 x, s64 y) {
        // Both coordinates are checked before they are joined into an index, as a column past the
        // right edge would otherwise land in the next row.
        if (x < 0 || y < 0 || x >= width || y >= height)
            return false;
        return (map->getTileFlags(u32(x + y * width)) & flag) != 0;
    };
    const f32 angle = shape.getAngleDegrees();
    const Vec2f pos = shape.getPosition();
    // One column more than rows on the far side.
    s64 firstX = x0 - e, lastX = x0 + columns + e, firstY = y0 - e, lastY = y0 + rows + e - 1;
    if (std::fabs(angle) <= 0.1f) {
        // Tiles outside the map hold no flags: the range is cut to it.
        for (s64 y = std::max<s64>(firstY, 0); y <= std::min(lastY, height - 1); ++y)
            for (s64 x = std::max<s64>(firstX, 0); x <= std::min(lastX, width - 1); ++x)
                if (flagged(x, y))
                    return true;
        return false;
    }
    // A rotated shape turns the grid points about its position; a shape no
    // larger than the map needs no more points than the map has.
    lastX = std::min(lastX, firstX + width + 2);
    lastY = std::min(lastY, firstY + height + 2);
    for (s64 y = firstY; y <= lastY; ++y) {
        for (s64 x = firstX; x <= lastX; ++x) {
            const Vec2f corner(f32(x * ts), f32(y * ts));
            const Vec2f turned = pos + rotated(corner - pos, angle);
            if (flagged(truncToInt(turned.X / f32(ts)), truncToInt(turned.Y / f32(ts))))
                return true;
        }
    }
    return false;
}
} // namespace

// Gives the heading in degrees, from 0 up to but not including 360, counterclockwise on screen. Y
// grows downwards and is negated, so (0, -1) is 90 and (0, 1) is 270. A zero vector gives 0.
f32 headingOf(Vec2f v)
{
    if (v.Y == 0.0f)
        return v.X < 0.0f ? 180.0f : 0.0f;
    f32 degrees = std::atan2(-v.Y, v.X) * 180.0f / kPi;
    if (degrees < 0.0f)
        degrees += 360.0f;
    // Adding 360 to a tiny negative angle can round to exactly 360, which has to become 0.
    if (degrees >= 360.0f)
        degrees -= 360.0f;
    return degrees;
}

// The signed difference taken the short way round: headings 350 and 10 differ by 340, which
// becomes -20.
f32 angleBetween(Vec2f a, Vec2f b)
{
    f32 d = headingOf(a) - headingOf(b);
    if (d > 180.0f)
        d -= 360.0f;
    else if (d < -180.0f)
        d += 360.0f;
    return d;
}

// Stores the direction at unit length, except one too short to normalise, which is kept as given.
// PlatformTest relies on the unit length when it measures distances along the direction.
void CShape::AddPlatformDirection(Vec2f direction, f32 angleLimit, bool ignoreRotations)
{
    if (platformDirections.size() >= kMaxPlatformDirections) {
        printRefusalLine("too many platform directions", ConsoleColour::WARNING,
                         "AddPlatformDirection refused: the shape has " + std::to_string(kMaxPlatformDirections) +
                             " directions");
        return;
    }
    const f32 length = fastLength(direction);
    if (length >= 1.1920929e-7f)
        direction = direction / length;
    platformDirections.push_back(new ShapePlatformDirection{direction, angleLimit, ignoreRotations});
    // The flag follows whether the list has entries; PlatformTest skips all its work while it is
    // false.
    consts.platform = true;
}

// No reference is added for the caller, and RemovePlatformDirection releases the list's own.
ShapePlatformDirection* CShape::getPlatformDirection(int index)
{
    if (index < 0 || size_t(index) >= platformDirections.size())
        return nullptr;
    return platformDirections[size_t(index)];
}

void CShape::RemovePlatformDirection(int index)
{
    if (index >= 0 && size_t(index) < platformDirections.size()) {
        platformDirections[size_t(index)]->Release();
        platformDirections.erase(platformDirections.begin() + index);
    }
    if (platformDirections.empty())
        consts.platform = false;
}

// Returns true when the two shapes should collide and false when the other passes through. It
// first looks for a direction that accepts the contact, then checks that the other shape came from
// that side or has barely sunk in. A refusal is remembered in platformPassSet, so later contacts
// of the pair get the same answer.
bool CShape::PlatformTest(b2Fixture* own, b2Fixture* otherFixture, CShape* other, b2Contact* contact, Vec2f normal)
{
    if (!consts.platform)
        return true;
    if (!own || !otherFixture || !other || !contact)
        return true;
    // Let pass once since the last update: every contact of the pair begun
    // until then passes as well, whatever its own geometry says.
    if (platformPassSet.count(other) != 0)
        return false;
    b2Body* ownBody = own->GetBody();
    b2Body* otherBody = otherFixture->GetBody();
    b2WorldManifold manifold;
    contact->GetWorldManifold(&manifold);
    const int pointCount = std::min(contact->GetManifold()->pointCount, int(b2_maxManifoldPoints));

    // Despite the name, this is the direction that accepts the contact; if none is found the other
    // shape is let through.
    const ShapePlatformDirection* passing = nullptr;
    Vec2f d;
    for (const ShapePlatformDirection* entry : platformDirections) {
        const ShapePlatformDirection& record = *entry;
        d = record.direction;
        if (!record.ignore_rotations)
            d = rotated(d, getAngleDegrees());
        // The contact normal decides only for shapes that are not polygons. Polygons, and others
        // that fail here, are judged by their motion and the line between the two centres.
        if (otherFixture->GetType() != b2Shape::e_polygon && record.angleLimit > std::fabs(angleBetween(d, normal))) {
            passing = &record;
            break;
        }
        const b2Vec2 ownCentre = ownBody->GetWorldCenter();
        const b2Vec2 otherCentre = otherBody->GetWorldCenter();
        const Vec2f apart(otherCentre.x - ownCentre.x, otherCentre.y - ownCentre.y);
        for (int i = 0; i < pointCount && !passing; ++i) {
            const b2Vec2 p = manifold.points[i];
            const b2Vec2 relative =
                otherBody->GetLinearVelocityFromWorldPoint(p) - ownBody->GetLinearVelocityFromWorldPoint(p);
            // Moving down onto the platform in the platform's own frame.
            if (ownBody->GetLocalVector(relative).y > 0.0f && record.angleLimit > std::fabs(angleBetween(d, apart)))
                passing = &record;
        }
        if (passing)
            break;
    }
    if (!passing) {
        noteShapeRecord(this, other);
        platformPassSet.insert(other);
        return false;
    }

    // The other body was on the open side last tick.
    f32 reach = pointCount > 0 ? -std::numeric_limits<f32>::max() : 0.0f;
    for (int i = 0; i < pointCount; ++i) {
        const Vec2f p = toPixels(manifold.points[i]);
        reach = std::max(reach, dot(p - vars.pos, d));
    }
    // With d pointing up, the platform at y 100 and a contact at y 96, reach is 4. A shape of
    // radius 5 must then have been at least 8.5 above the platform's position, at y 91.5 or higher
    // on screen.
    if (dot(other->vars.oldpos - vars.pos, d) >= reach + 0.9f * other->consts.radius)
        return true;

    // Otherwise it may pass while it sinks into the platform by no more than a fifth.
    f32 minA = 0, maxA = 0, minB = 0, maxB = 0;
    ProjectOnAxis(d, minA, maxA);
    other->ProjectOnAxis(d, minB, maxB);
    // Overlap of the two spans along d. For a platform from 0 to 8 the limit is 0.2 * (8 + 2) = 2:
    // a shape starting at 7 overlaps by 1 and collides, one starting at 5 overlaps by 3 and
    // passes.
    const f32 overlap = minA < minB ? maxA - minB : maxB - minA;
    if (overlap > 0.2f * (maxA - minA + 2.0f)) {
        noteShapeRecord(this, other);
        platformPassSet.insert(other);
        return false;
    }
    return true;
}

// Either shape may be a platform, so each tests the other with the roles swapped. The blobs' own
// collision rule is asked only when both tests agree, and a shape without a blob does not collide.
bool CShape::CollidesAtContact(b2Fixture* own, b2Fixture* otherFixture, CShape* other, b2Contact* contact,
                               Vec2f normal)
{
    if (!other || !consts.collidable || !other->consts.collidable)
        return false;
    if (!PlatformTest(own, otherFixture, other, contact, normal))
        return false;
    if (!other->PlatformTest(otherFixture, own, this, contact, normal))
        return false;
    return blob && other->blob && blob->doesCollideWithBlob(other->blob);
}

// The shape's angle is not applied here; the tile test turns its grid points itself. Edges are cut
// to whole numbers, so a width of 16 at x 20.5 gives 12 to 28.
ShapeRect CShape::getBoundingRect() const
{
    const f32 halfW = 0.5f * getWidth(), halfH = 0.5f * getHeight();
    return ShapeRect{truncToInt(vars.pos.X - halfW), truncToInt(vars.pos.Y - halfH), truncToInt(vars.pos.X + halfW),
                     truncToInt(vars.pos.Y + halfH)};
}

// With edgesTouching the scanned range grows by one tile on each side, so neighbouring tiles count
// too.
bool CShape::isOverlappingTileSolid(bool edgesTouching) { return overlapsTileWithFlag(*this, edgesTouching, SOLID); }

bool CShape::isOverlappingTileBackground(bool edgesTouching)
{
    return overlapsTileWithFlag(*this, edgesTouching, BACKGROUND);
}
