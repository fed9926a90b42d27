// The map's hit queries: which blobs lie in a circle, a box or under a point,
// and which blobs and solid tiles a swing, a ray or a blast reaches. Blob
// candidates come from the broad phase of the map's physics world, so only
// blobs with a shape are found; tiles come from the tile march.
#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>

#include "console/Console.h"
#include "console/ConsoleColour.h"
#include "console/RateBoundedLine.h"
#include "map/HitInfo.h"
#include "map/Map.h"
#include "map/MapHostServices.h"
#include "map/MapMath.h"
#include "script/ScriptManager.h"
#include "script/ScriptSystem.h"
#include "script_bindings/FastMaths.h"

namespace {
constexpr f32 kMetresPerPixel = 0.025f;
constexpr f32 kRadiansPerDegree = 0.017453292f;
constexpr f32 kCosOneDegree = 0.9998477f;
constexpr f32 kSinOneDegree = 0.017452406f;

f32 fastDistance(const Vec2f& a, const Vec2f& b)
{
    const f32 dx = a.X - b.X, dy = a.Y - b.Y;
    return FastSqrt(dx * dx + dy * dy);
}

// The blob a box query lists for a fixture it reports: never an edge's (the
// map's own tile edges), each blob once (its shape's main fixture), only
// blobs that are alive and not in an inventory; null otherwise.
CBlob* listedBlobOf(b2Fixture* fixture)
{
    return fixture->GetType() == b2Shape::e_edge ? nullptr : mapBlobs().QueryCandidate(fixture);
}

// Whether the blob's shape reaches the circle: the radius query's test of
// each blob the box around the circle lists.
bool shapeReachesCircle(CBlob* blob, const Vec2f& pos, f32 radius)
{
    Vec2f at;
    f32 shapeRadius = 0.0f;
    return mapBlobs().getShape(blob, at, shapeRadius) && radius + shapeRadius >= fastDistance(pos, at);
}

// The box a query between two corners (pixels, in any order) asks the broad
// phase about, in metres; false for a box with a non-finite corner, which
// reaches nothing (the broad phase would walk garbage).
bool queryBox(const Vec2f& a, const Vec2f& b, b2AABB& box)
{
    box.lowerBound.Set(std::min(a.X, b.X) * kMetresPerPixel, std::min(a.Y, b.Y) * kMetresPerPixel);
    box.upperBound.Set(std::max(a.X, b.X) * kMetresPerPixel, std::max(a.Y, b.Y) * kMetresPerPixel);
    return box.IsValid();
}

// Collects the blobs a box query lists.
class CBlobQueryCallback : public b2QueryCallback
{
public:
    explicit CBlobQueryCallback(std::vector<CBlob*>& out) : out(out) {}
    bool ReportFixture(b2Fixture* fixture) override
    {
        if (CBlob* blob = listedBlobOf(fixture))
            out.push_back(blob);
        return true;
    }

private:
    std::vector<CBlob*>& out;
};

Vec2f rayEnd(const Vec2f& origin, f32 degrees, f32 distance)
{
    const f32 r = degrees * kRadiansPerDegree;
    return Vec2f(origin.X + distance * std::cos(r), origin.Y + distance * std::sin(r));
}
} // namespace

void CMap::QueryBlobsInBox(const Vec2f& a, const Vec2f& b, std::vector<CBlob*>& out)
{
    if (!physicsWorld)
        return;
    b2AABB box;
    if (!queryBox(a, b, box))
        return;
    CBlobQueryCallback callback(out);
    physicsWorld->QueryAABB(&callback, box);
}

bool CMap::getBlobsInRadius(const Vec2f& pos, f32 radius, std::vector<CBlob*>& list)
{
    std::vector<CBlob*> candidates;
    QueryBlobsInBox(pos - Vec2f(radius, radius), pos + Vec2f(radius, radius), candidates);
    for (CBlob* blob : candidates)
        if (shapeReachesCircle(blob, pos, radius))
            list.push_back(blob);
    return !list.empty();
}

bool CMap::isBlobListedInRadius(CBlob* blob, const Vec2f& pos, f32 radius)
{
    bool listed = false;
    areBlobsListedInRadius(&blob, 1, pos, radius, &listed);
    return listed;
}

void CMap::areBlobsListedInRadius(CBlob* const* blobs, size_t count, const Vec2f& pos, f32 radius, bool* listed)
{
    std::fill(listed, listed + count, false);
    if (!physicsWorld || count == 0)
        return;
    b2AABB box;
    if (!queryBox(pos - Vec2f(radius, radius), pos + Vec2f(radius, radius), box))
        return;
    constexpr size_t kOnStack = 16;
    MapBlobLinks::BlobListing onStack[kOnStack];
    std::vector<MapBlobLinks::BlobListing> onHeap;
    MapBlobLinks::BlobListing* facts = onStack;
    if (count > kOnStack) {
        onHeap.resize(count);
        facts = onHeap.data();
    }
    mapBlobs().QueryListings(blobs, count, facts);
    for (size_t i = 0; i < count; ++i) {
        // What the box query would report of the blob: a child of its main
        // fixture in this world whose broad-phase box overlaps (the test the
        // tree walk makes at each proxy), listed by the same check; then the
        // radius query's test of its shape. The tests read nothing of the
        // blob beyond its listing, so they come first; only the box test
        // reads more.
        CBlob* blob = blobs[i];
        const MapBlobLinks::BlobListing& fact = facts[i];
        b2Fixture* fixture = fact.fixture;
        if (!blob || !fixture || fact.world != physicsWorld || fact.edge || fact.candidate != blob ||
            !fact.hasShape || !(radius + fact.radius >= fastDistance(pos, fact.position)))
            continue;
        // A child's own box lies inside its broad-phase box: the library sets
        // the broad-phase box from the own box, fattened, whenever it makes
        // or moves the proxy, and keeps it while it still holds the new own
        // box. So an own box that overlaps the query box answers for the
        // broad-phase box, which lies in another line of memory, and only
        // otherwise is that one read. (The world's origin is never shifted,
        // which would move the one and not the other.)
        bool reported = false;
        for (int32 child = 0; child < fixture->GetProxyCount() && !reported; ++child)
            reported = b2TestOverlap(fixture->GetAABB(child), box) || fixture->FatAABBOverlaps(child, box);
        listed[i] = reported;
    }
}

void MapBlobLinks::QueryListings(CBlob* const* blobs, size_t count, BlobListing* out)
{
    for (size_t i = 0; i < count; ++i) {
        BlobListing& listing = out[i];
        listing.fixture = QueryFixture(blobs[i]);
        listing.world = listing.fixture ? listing.fixture->GetBody()->GetWorld() : nullptr;
        listing.edge = listing.fixture && listing.fixture->GetType() == b2Shape::e_edge;
        listing.candidate = listing.fixture ? QueryCandidate(listing.fixture) : nullptr;
        listing.hasShape = getShape(blobs[i], listing.position, listing.radius);
    }
}

bool CMap::getBlobsInBox(const Vec2f& a, const Vec2f& b, std::vector<CBlob*>& list)
{
    QueryBlobsInBox(a, b, list);
    return !list.empty();
}

bool CMap::getBlobsAtPosition(const Vec2f& pos, std::vector<CBlob*>& list)
{
    MapBlobLinks& links = mapBlobs();
    const f32 reach = links.maxShapeRadius();
    std::vector<CBlob*> candidates;
    QueryBlobsInBox(pos - Vec2f(reach, reach), pos + Vec2f(reach, reach), candidates);
    for (CBlob* blob : candidates)
        if (links.isAlive(blob) && links.ShapeContainsPoint(blob, pos))
            list.push_back(blob);
    return !list.empty();
}

CBlob* CMap::getBlobAtPosition(const Vec2f& pos)
{
    std::vector<CBlob*> found;
    getBlobsAtPosition(pos, found);
    return found.empty() ? nullptr : found.front();
}

bool CMap::isBlobInRadius(const std::string& name, const Vec2f& pos, f32 radius)
{
    std::vector<CBlob*> found;
    getBlobsInRadius(pos, radius, found);
    MapBlobLinks& links = mapBlobs();
    return std::any_of(found.begin(), found.end(), [&](CBlob* blob) { return links.hasName(blob, name); });
}

bool CMap::isBlobWithTagInRadius(const std::string& tag, const Vec2f& pos, f32 radius)
{
    std::vector<CBlob*> found;
    getBlobsInRadius(pos, radius, found);
    MapBlobLinks& links = mapBlobs();
    return std::any_of(found.begin(), found.end(), [&](CBlob* blob) { return links.hasTag(blob, tag); });
}

bool CMap::getHitInfosFromArc(const Vec2f& origin, f32 angle, f32 arc, f32 distance, CBlob* hitter, bool raycastBlobs,
                              std::vector<HitInfo*>& list)
{
    // 1. The angle: extreme values are refused, the rest wrapped into 0 ... 360.
    if (std::fabs(angle) > 720.0f || !std::isfinite(angle)) {
        // A script may ask every tick: each side of the range (and a value
        // that is no number) has its own rate-bounded line.
        const char* kind = !std::isfinite(angle) ? "arc angle not finite"
                           : angle > 0.0f        ? "arc angle above the range"
                                                 : "arc angle below the range";
        CScriptManager* scripts = getScriptManager();
        printRefusalLine(kind, ConsoleColour::WARNING,
                         fmt::sprintf("Don't pass extreme vars to getHitInfosFromArc - wrap your angle! - angle %f - %s",
                                      angle, scripts ? scripts->currentScriptName : std::string()));
        angle = 0.0f;
    } else {
        while (angle < 0.0f)
            angle += 360.0f;
        while (angle > 360.0f)
            angle -= 360.0f;
    }
    // A swing of more than a full turn sweeps nothing new; a swing that is not
    // a number sweeps nothing.
    if (!(arc >= 0.0f))
        arc = 0.0f;
    arc = std::min(arc, 360.0f);
    const size_t first = list.size();
    std::vector<HitInfo*> made;
    auto append = [&](CBlob* blob, TileType tile, u32 tileOffset, const Vec2f& at) {
        made.push_back(HitInfo::Create(blob, tile, tileOffset, at, fastDistance(origin, at)));
        list.push_back(made.back());
    };

    // 2. and 3. The blobs: a centre ray, then a sweep of rays to both sides.
    std::vector<CBlob*> candidates;
    getBlobsInRadius(origin, distance, candidates);
    bool anyBlobHit = false;
    if (raycastBlobs && !candidates.empty()) {
        MapBlobLinks& links = mapBlobs();
        const f32 step = distance * 0.25f;
        const f32 half = arc * 0.5f;
        for (CBlob* candidate : candidates) {
            Vec2f shapePos;
            f32 shapeRadius = 0.0f;
            if (candidate == hitter || !links.getShape(candidate, shapePos, shapeRadius) ||
                links.isSparedFromHit(candidate, hitter))
                continue;
            if (arc >= 359.0f) {
                append(candidate, 0, 0, shapePos);
                anyBlobHit = true;
                continue;
            }
            Vec2f point;
            bool hit = false;
            s32 budget = 12;
            if (links.RayCastShape(candidate, origin, rayEnd(origin, angle, distance), point)) {
                budget = 11;
                hit = !rayCastSolidNoBlobs(origin, point);
            }
            // A zero or non-finite step would sweep forever.
            if (!hit && half > step && step > 0.0f && std::isfinite(step)) {
                auto tryRay = [&](f32 degrees) {
                    Vec2f at;
                    if (!links.RayCastShape(candidate, origin, rayEnd(origin, degrees, distance), at))
                        return false;
                    const s32 before = budget--;
                    if (before < 2) {
                        budget = before; // the line-of-sight tests are used up
                        return false;
                    }
                    if (rayCastSolidNoBlobs(origin, at))
                        return false;
                    point = at;
                    return true;
                };
                // At most 1,440 rays to each side: a very short reach makes the step tiny.
                for (s32 k = 1; half > f32(k) * step && k <= 1440 && !hit; ++k) {
                    const f32 offset = f32(k) * step;
                    hit = tryRay(angle + offset) || tryRay(angle - offset);
                }
            }
            if (hit) {
                append(candidate, 0, 0, point);
                anyBlobHit = true;
            }
        }
    }

    // 4. to 6. The tiles: the centre ray, then (for a swing that hit no blob)
    // one ray per whole degree to both sides.
    const f32 ts = tilesize;
    auto addTileHit = [&](const Vec2f& at) {
        if (!(ts > 0.0f) || !(at.X >= 0.0f) || !(at.Y >= 0.0f) || at.X >= f32(tilemapwidth) * ts ||
            at.Y >= f32(tilemapheight) * ts)
            return;
        const u64 offset = u64(truncToInt(at.Y / ts)) * tilemapwidth + u64(truncToInt(at.X / ts));
        if (offset >= tileCount || offset >= tiles.size() || !(tiles[offset].flags & SOLID))
            return;
        for (size_t i = first; i < list.size(); ++i)
            if (!list[i]->blob && list[i]->tile != 0 && list[i]->tileOffset == offset)
                return;
        append(nullptr, tiles[offset].type, u32(offset), at);
    };
    const f32 r = angle * kRadiansPerDegree;
    const Vec2f dir(std::cos(r), std::sin(r));
    Vec2f stop;
    rayCastSolidNoBlobs(origin, origin + dir * distance, stop);
    if (arc < 0.01f) {
        u32 offset = 0;
        if (ts > 0.0f)
            offset = u32(s64(truncToInt(stop.Y / ts)) * s64(tilemapwidth) + s64(truncToInt(stop.X / ts)));
        append(nullptr, 0, offset, stop);
    } else {
        addTileHit(stop + dir);
    }
    const f32 half = arc * 0.5f;
    if (arc >= 1.0f && half > 1.0f && !anyBlobHit) {
        Vec2f clockwise = dir, anticlockwise = dir;
        for (s32 k = 1; f32(k) < half; ++k) {
            clockwise = Vec2f(clockwise.X * kCosOneDegree - clockwise.Y * kSinOneDegree,
                              clockwise.X * kSinOneDegree + clockwise.Y * kCosOneDegree);
            anticlockwise = Vec2f(anticlockwise.X * kCosOneDegree + anticlockwise.Y * kSinOneDegree,
                                  -anticlockwise.X * kSinOneDegree + anticlockwise.Y * kCosOneDegree);
            for (const Vec2f& d : {clockwise, anticlockwise})
                if (rayCastSolidNoBlobs(origin, origin + d * distance, stop))
                    addTileHit(stop + d);
        }
    }

    // 7. and 8. Nearest first; this query's records go to the deferred-deletion list.
    std::stable_sort(list.begin(), list.end(), [](const HitInfo* a, const HitInfo* b) { return a->distance < b->distance; });
    // Only the records made here are handed over: a list that already held
    // records must not have them released twice.
    for (HitInfo* record : made)
        QueueHitInfoRelease(record);
    return !list.empty();
}
