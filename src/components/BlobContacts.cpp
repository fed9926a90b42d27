#include "components/BlobContacts.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <typeinfo>
#include <vector>

#include "blob/Blob.h"
#include "components/Box2DShape.h"
#include "map/Box2DCompat.h"
#include "map/Map.h"
#include "map/MapHostServices.h"
#include "script/ScriptManager.h"

namespace {
// The listener's marks for a contact, from its begin until its end, are kept
// in the contact's own word (0: none): that the begin was seen, and whether
// the contact is solid. The contact is in the cache when they are read.
constexpr u32 kMarked = 1u;
constexpr u32 kBegun = 2u;
constexpr u32 kSolid = 4u;

// The marks, made (none set) when the contact has none yet.
u32 marksOf(b2Contact* contact)
{
    if (contact->GetUserFlags() == 0)
        contact->SetUserFlags(kMarked);
    return contact->GetUserFlags();
}

void setMark(b2Contact* contact, u32 mark, bool on)
{
    const u32 flags = marksOf(contact);
    contact->SetUserFlags(on ? flags | mark : flags & ~mark);
}

CShape* shapeOf(b2Body* body) { return body ? static_cast<CShape*>(b2compat::GetUserData(body)) : nullptr; }

// The shape as a box shape, or null. Nearly every shape is one: its exact
// type is compared first (one load), and only another kind goes through the
// cast's search of the class tree.
CBox2DShape* asBox2DShape(CShape* shape)
{
    if (shape && typeid(*shape) == typeid(CBox2DShape))
        return static_cast<CBox2DShape*>(shape);
    return dynamic_cast<CBox2DShape*>(shape);
}

bool isEdge(b2Fixture* fixture) { return fixture->GetType() == b2Shape::e_edge; }

// The blob of the body has work again; whether it is busy now (false for a
// body without a blob).
bool stirBlobOf(b2Body* body)
{
    CShape* shape = shapeOf(body);
    if (!shape || !shape->blob)
        return false;
    if (!shape->blob->isStirred())
        shape->blob->Stir();
    return shape->blob->isStirred();
}

// The blobs of both bodies of a contact have work again.
void stirBodies(b2Contact* contact)
{
    stirBlobOf(contact->GetBodyA());
    stirBlobOf(contact->GetBodyB());
}

void contactPoints(b2Contact* contact, std::vector<Vec2f>& points, Vec2f& normal)
{
    b2WorldManifold manifold;
    contact->GetWorldManifold(&manifold);
    normal = Vec2f(manifold.normal.x, manifold.normal.y);
    const int count = contact->GetManifold()->pointCount;
    for (int i = 0; i < count && i < b2_maxManifoldPoints; ++i)
        points.emplace_back(manifold.points[i].x / kMetresPerPixel, manifold.points[i].y / kMetresPerPixel);
}

// The dynamic body of a map contact, or null when neither is.
b2Body* dynamicBodyOf(b2Contact* contact)
{
    b2Body* a = contact->GetFixtureA()->GetBody();
    b2Body* b = contact->GetFixtureB()->GetBody();
    if (a->GetType() == b2_dynamicBody)
        return a;
    if (b->GetType() == b2_dynamicBody)
        return b;
    return nullptr;
}

// Whether a shape is rising: its velocity's y below 0 (up).
bool rises(const CShape* shape) { return shape->vars.vel.Y < 0.0f; }

// A shape's friction goes to its contact; a contact without a normal gets
// one pointing up, and friction only while the shape is not rising. The
// listener's common path passes both from the body's cache: a contact
// between two circles has no normal, and a heap's many circles meet this in
// every step.
void repairNormalAndFriction(b2Contact* contact, f32 friction, bool rising)
{
    b2Manifold* manifold = contact->GetManifold();
    if (manifold->localNormal.LengthSquared() < 0.001f) {
        manifold->localNormal.Set(0.0f, -1.0f);
        contact->SetFriction(rising ? 0.0f : 0.5f);
    } else {
        contact->SetFriction(friction);
    }
}

void repairNormalAndFriction(b2Contact* contact, CShape* shape)
{
    repairNormalAndFriction(contact, shape->consts.friction, rises(shape));
}

// What the listener asks of a body's shape and blob for each of its touching
// contacts in a step, kept in the body's cache words (beside its user data,
// which the step has just read): read once a step per body instead of once
// per contact. It stays current while the step runs and no script has run
// since it was read: between steps, and in a script, anything it says may
// change, and the stamp moves on with either.
constexpr u32 kCacheHasShape = 1u;
// Shape and blob ask nothing more of a contact whose begin was seen: both
// can touch any other such blob, are collidable, need no new veto, and the
// blob neither ignores a blob nor is attached to or holds any.
constexpr u32 kCachePlain = 2u;
// The blob is among those the entity pass updates.
constexpr u32 kCacheBusy = 4u;
// The shape's velocity points up (its y below 0). Nothing in a step but a
// script, which moves the stamp, sets the shape's velocity (the entity pass
// takes it from the body).
constexpr u32 kCacheRising = 8u;

// The steps begun in the process, by any map's world.
u64 g_stepsBegun = 0;

// Only grows: the steps begun and the script calls begun in the process.
u64 cacheStamp() { return g_stepsBegun + scriptCallsBegun() + 1; }

// What listenerCacheOf reads of a body's shape and blob when the cache is
// stale lies on several lines of each: asked for from memory at once, the
// waits overlap. The blob's lines wait for the shape's line that names it.
// (The blob pointer lies beside the active flag and the scripts'
// initialised flag, the ignored blob beside the component pointers.)
void prefetchShapeReads(const CShape* shape)
{
    __builtin_prefetch(&shape->initialised);
    __builtin_prefetch(&shape->blob);
    __builtin_prefetch(&shape->active);
    __builtin_prefetch(&shape->vars.vel);
    __builtin_prefetch(&shape->consts);
    __builtin_prefetch(&shape->checkCollisionsAgain);
}

void prefetchBlobReads(const CBlob* blob)
{
    blob->prefetchStirred();
    __builtin_prefetch(&blob->attachment);
    __builtin_prefetch(&blob->ignoreCollisionBlob);
}

// Only in a step's callbacks (PreSolve, PostSolve): outside one the stamp of
// the last step still holds, but the entity pass may have changed the blob.
b2Body::UserCache& listenerCacheOf(b2Body* body, u64 stamp)
{
    b2Body::UserCache& cache = body->GetUserCache();
    if (cache.stamp == stamp)
        return cache;
    cache.stamp = stamp;
    cache.flags = 0;
    cache.value = 0.0f;
    CShape* shape = shapeOf(body);
    if (!shape)
        return cache;
    cache.flags = kCacheHasShape;
    cache.value = shape->consts.friction;
    if (rises(shape))
        cache.flags |= kCacheRising;
    CBlob* blob = shape->blob;
    if (!blob)
        return cache;
    const bool attached = blob->attachment && blob->attachmentPointsGivenOccupant != 0;
    if (shape->isActive() && shape->initialised && shape->consts.collidable && !shape->checkCollisionsAgain &&
        !blob->ignoreCollisionBlob && !attached)
        cache.flags |= kCachePlain;
    if (blob->isStirred())
        cache.flags |= kCacheBusy;
    return cache;
}

class ShapeMapLinks : public MapBlobLinks
{
public:
    void FlushCollisionEvents(CMap& map) override
    {
        // Only the shapes that queued records, in creation order. A hook
        // may create or remove shapes: each is checked again before it is
        // used. Shapes of another map keep their records for its flush.
        const std::vector<CShape*> shapes = takeShapesToFlush();
        for (CShape* shape : shapes) {
            if (!isLiveShape(shape))
                continue;
            if (shape->blob && shape->blob->getMapPointer() && shape->blob->getMapPointer() != &map) {
                queueShapeFlush(shape);
                continue;
            }
            shape->FlushCollisionEvents();
        }
    }
    void ForgetMap(CMap& map) override
    {
        // The map deletes its physics world next: no shape keeps a body of it.
        if (map.physicsWorld)
            for (CShape* shape : liveShapes())
                if (auto* box = dynamic_cast<CBox2DShape*>(shape))
                    box->LeaveWorld(map.physicsWorld);
    }

    CBlob* QueryCandidate(b2Fixture* fixture) override
    {
        return candidateOf(asBox2DShape(shapeOf(fixture ? fixture->GetBody() : nullptr)), fixture);
    }
    // The blob a query lists for the fixture, given the shape its body belongs to.
    static CBlob* candidateOf(CBox2DShape* shape, b2Fixture* fixture)
    {
        if (!shape || shape->mainFixture != fixture)
            return nullptr;
        CBlob* blob = shape->blob;
        if (!blob || !blob->isAlive() || blob->isInInventory())
            return nullptr;
        return blob;
    }
    b2Fixture* QueryFixture(CBlob* blob) override
    {
        auto* shape = blob ? asBox2DShape(blob->shape) : nullptr;
        return shape ? shape->mainFixture : nullptr;
    }
    bool getShape(CBlob* blob, Vec2f& position, f32& radius) override
    {
        if (!blob || !blob->shape)
            return false;
        position = blob->shape->getPosition();
        radius = blob->shape->consts.radius;
        return true;
    }
    void QueryListings(CBlob* const* blobs, size_t count, BlobListing* out) override
    {
        for (size_t i = 0; i < count; ++i) {
            CBlob* blob = blobs[i];
            BlobListing& listing = out[i];
            CShape* own = blob ? blob->shape : nullptr;
            auto* shape = asBox2DShape(own);
            listing.fixture = shape ? shape->mainFixture : nullptr;
            listing.world = nullptr;
            listing.edge = false;
            listing.candidate = nullptr;
            if (listing.fixture) {
                b2Body* body = listing.fixture->GetBody();
                // A shape's main fixture is made on its body, in the world
                // the shape names beside it (the two are set and cleared
                // together), and is a polygon or a circle, never an edge.
                listing.world = body == shape->body ? shape->world : body->GetWorld();
                assert(listing.world == body->GetWorld());
                assert(listing.fixture->GetType() != b2Shape::e_edge);
                // QueryCandidate, its cast skipped when the fixture's body
                // belongs to the blob's own shape, which is then the shape
                // it finds.
                CShape* holder = shapeOf(body);
                listing.candidate = holder == own ? candidateOf(shape, listing.fixture)
                                                  : QueryCandidate(listing.fixture);
            }
            listing.hasShape = own != nullptr;
            if (own) {
                listing.position = own->getPosition();
                listing.radius = own->consts.radius;
            }
        }
    }
    f32 maxShapeRadius() override { return ::maxShapeRadius(); }
    bool ShapeContainsPoint(CBlob* blob, const Vec2f& point) override
    {
        b2Body* body = bodyOf(blob);
        if (!body)
            return false;
        const b2Vec2 p(point.X * kMetresPerPixel, point.Y * kMetresPerPixel);
        for (b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext())
            if (f->TestPoint(p))
                return true;
        return false;
    }
    bool RayCastShape(CBlob* blob, const Vec2f& from, const Vec2f& to, Vec2f& point) override
    {
        return blob && blob->shape && blob->shape->RayCast(from, to, point);
    }
    bool isAlive(CBlob* blob) override { return blob && blob->isAlive(); }
    bool isSparedFromHit(CBlob* candidate, CBlob* hitter) override
    {
        if (!candidate)
            return true;
        if (candidate->isInInventory())
            return true;
        // What the hitter carries or rides, or what carries it, is never hit by it.
        return hitter && (hitter->ignoreCollisionBlob == candidate || candidate->isAttachedTo(hitter));
    }
    bool hasName(CBlob* blob, const std::string& name) override { return blob && blob->blobName == name; }
    bool hasTag(CBlob* blob, const std::string& tag) override { return blob && blob->hasTag(tag); }
    Vec2f getPosition(CBlob* blob) override { return blob ? blob->getPosition() : Vec2f(); }
    void PushUp(CBlob* blob, f32 vy) override
    {
        if (blob)
            blob->setVelocity(Vec2f(blob->getVelocity().X, vy));
    }
    // Falling debris hurts the blob it lands on: the blob hits itself for 1.5
    // with custom data 1 (server_Hit spares a dead or dying blob).
    void HitByDebris(CBlob* blob, const Vec2f& point, const Vec2f& velocity) override
    {
        if (blob)
            blob->server_Hit(blob, point, velocity, 1.5f, 1, false);
    }

private:
    static b2Body* bodyOf(CBlob* blob)
    {
        auto* shape = blob ? asBox2DShape(blob->shape) : nullptr;
        return shape ? shape->body : nullptr;
    }
};
} // namespace

bool CBlobContactFilter::ShouldCollide(b2Fixture* fixtureA, b2Fixture* fixtureB)
{
    if (!fixtureA || !fixtureB)
        return false;
    CShape* a = shapeOf(fixtureA->GetBody());
    CShape* b = shapeOf(fixtureB->GetBody());
    if (a && b)
        return true;
    if (b && isEdge(fixtureA))
        return b->consts.mapCollisions;
    if (a && isEdge(fixtureB))
        return a->consts.mapCollisions;
    return true;
}

void CBlobContactListener::PostSolve(b2Contact* contact, const b2ContactImpulse*)
{
    // As stirBodies, but a body's blob once seen busy is not looked at again
    // in this step: nothing in a step ends a blob's work. A static body is
    // left as it is: a solve never moves it, and the touch's beginning and
    // end stir it as they stir any body. So is a body still asleep: the
    // island search wakes every body it takes in but one resting apart,
    // which the island holds in place as it would a static body (the solve
    // leaves it as it was; if a later island of the step wakes it, that
    // island's report stirs it).
    const u64 stamp = cacheStamp();
    for (b2Body* body : {contact->GetBodyA(), contact->GetBodyB()}) {
        if (body->GetType() == b2_staticBody || !body->IsAwake())
            continue;
        b2Body::UserCache& cache = listenerCacheOf(body, stamp);
        if (!(cache.flags & kCacheBusy) && stirBlobOf(body))
            cache.flags |= kCacheBusy;
    }
}

void CBlobContactListener::StepBegins() { ++g_stepsBegun; }

void CBlobContactListener::StepBegins(b2Body* const* awakeBodies, int32 awakeCount)
{
    StepBegins();
    // The values are those the first contact of the body in this step would
    // read: nothing but a script changes what the cache holds of a shape or
    // blob during a step, and a script moves the stamp on (the caches are
    // then read again as before). A blob a contact's begin stirs after this
    // is stirred again by PostSolve's check, which asks the blob first.
    const u64 stamp = cacheStamp();
    constexpr int32 kRun = 16;
    CShape* shapes[kRun];
    for (int32 from = 0; from < awakeCount; from += kRun) {
        const int32 count = std::min(kRun, awakeCount - from);
        for (int32 i = 0; i < count; ++i) {
            b2Body* body = awakeBodies[from + i];
            shapes[i] = body->GetUserCache().stamp == stamp ? nullptr : shapeOf(body);
            if (shapes[i])
                prefetchShapeReads(shapes[i]);
            if (from + kRun + i < awakeCount)
                __builtin_prefetch(&awakeBodies[from + kRun + i]->GetUserData());
        }
        for (int32 i = 0; i < count; ++i)
            if (shapes[i] && shapes[i]->blob)
                prefetchBlobReads(shapes[i]->blob);
        for (int32 i = 0; i < count; ++i)
            if (shapes[i])
                listenerCacheOf(awakeBodies[from + i], stamp);
    }
}

void CBlobContactListener::BeginContact(b2Contact* contact)
{
    stirBodies(contact);
    contact->SetUserFlags(kMarked);
    b2Fixture* fixtureA = contact->GetFixtureA();
    b2Fixture* fixtureB = contact->GetFixtureB();
    if (isEdge(fixtureA) || isEdge(fixtureB)) {
        b2Body* body = dynamicBodyOf(contact);
        contact->SetUserFlags(kMarked | kBegun | kSolid);
        CShape* shape = shapeOf(body);
        if (!shape)
            return;
        std::vector<Vec2f> points;
        Vec2f normal;
        contactPoints(contact, points, normal);
        shape->StartedTouchingMap(points, true, normal);
        return;
    }
    CShape* a = shapeOf(fixtureA->GetBody());
    CShape* b = shapeOf(fixtureB->GetBody());
    setMark(contact, kBegun, true);
    if (!a || !b || !a->canTouch(b))
        return;
    std::vector<Vec2f> points;
    Vec2f normal;
    contactPoints(contact, points, normal);
    if (b->consts.platform)
        normal = -normal;
    const bool solid = a->CollidesAtContact(fixtureA, fixtureB, b, contact, normal);
    setMark(contact, kSolid, solid);
    a->StartedTouchingBlob(b, points, solid, -normal);
    b->StartedTouchingBlob(a, points, solid, normal);
}

void CBlobContactListener::EndContact(b2Contact* contact)
{
    stirBodies(contact);
    b2Fixture* fixtureA = contact->GetFixtureA();
    b2Fixture* fixtureB = contact->GetFixtureB();
    contact->SetUserFlags(0);
    if (isEdge(fixtureA) || isEdge(fixtureB)) {
        if (CShape* shape = shapeOf(dynamicBodyOf(contact)))
            shape->StoppedTouchingMap();
        return;
    }
    CShape* a = shapeOf(fixtureA->GetBody());
    CShape* b = shapeOf(fixtureB->GetBody());
    if (a && b) {
        a->StoppedOverlapping(b);
        b->StoppedOverlapping(a);
    }
}

void CBlobContactListener::PreSolve(b2Contact* contact, const b2Manifold*)
{
    // The bodies as the contact names them: its fixtures, on other lines,
    // are read only off the common path.
    b2Body* bodyA = contact->GetBodyA();
    b2Body* bodyB = contact->GetBodyB();
    const u64 stamp = cacheStamp();
    CShape* staleA = bodyA->GetUserCache().stamp == stamp ? nullptr : shapeOf(bodyA);
    CShape* staleB = bodyB->GetUserCache().stamp == stamp ? nullptr : shapeOf(bodyB);
    if (staleA)
        prefetchShapeReads(staleA);
    if (staleB)
        prefetchShapeReads(staleB);
    if (staleA && staleA->blob)
        prefetchBlobReads(staleA->blob);
    if (staleB && staleB->blob)
        prefetchBlobReads(staleB->blob);
    const b2Body::UserCache& cacheA = listenerCacheOf(bodyA, stamp);
    const b2Body::UserCache& cacheB = listenerCacheOf(bodyB, stamp);
    if (!(cacheA.flags & cacheB.flags & kCacheHasShape)) {
        // A shape on the map (or a body without one).
        b2Fixture* fixtureA = contact->GetFixtureA();
        b2Fixture* fixtureB = contact->GetFixtureB();
        b2Body* body = isEdge(fixtureA) ? bodyB : (isEdge(fixtureB) ? bodyA : nullptr);
        const b2Body::UserCache& cache = body == bodyA ? cacheA : cacheB;
        if (body && (cache.flags & kCacheHasShape))
            repairNormalAndFriction(contact, cache.value, (cache.flags & kCacheRising) != 0);
        return;
    }
    // The common case, from the bodies' caches alone: two plain blobs whose
    // contact has begun (the veto's answer is in its marks).
    const u32 marks = contact->GetUserFlags();
    if ((cacheA.flags & cacheB.flags & kCachePlain) && (marks & kBegun)) {
        if (!(marks & kSolid)) {
            contact->SetEnabled(false);
            return;
        }
        repairNormalAndFriction(contact, cacheA.value, (cacheA.flags & kCacheRising) != 0);
        return;
    }
    // A begin runs scripts, which may change any shape or blob: from here
    // on the caches are not used.
    CShape* a = shapeOf(bodyA);
    CShape* b = shapeOf(bodyB);
    if (!(marksOf(contact) & kBegun)) {
        BeginContact(contact);
    } else {
        if (!a->canTouch(b)) {
            EndContact(contact);
            setMark(contact, kSolid, false);
        }
        if (!a->consts.collidable || !b->consts.collidable)
            setMark(contact, kSolid, false);
    }
    if (!(marksOf(contact) & kSolid)) {
        contact->SetEnabled(false);
        return;
    }
    if (a->checkCollisionsAgain || b->checkCollisionsAgain) {
        const bool solid = a->CollidesWith(b);
        setMark(contact, kSolid, solid);
        a->checkCollisionsAgain = b->checkCollisionsAgain = false;
        if (!solid) {
            contact->SetEnabled(false);
            return;
        }
    }
    repairNormalAndFriction(contact, a);
}

CBlobContactFilter& blobContactFilter()
{
    static CBlobContactFilter filter;
    return filter;
}

CBlobContactListener& blobContactListener()
{
    static CBlobContactListener listener;
    return listener;
}

bool contactIsSolid(b2Contact* contact)
{
    return (contact->GetUserFlags() & kSolid) != 0;
}

bool contactHasMarks(const b2Contact* contact) { return contact->GetUserFlags() != 0; }

bool touchingContactIsSolid(b2Contact* contact, bool betweenShapes)
{
    if (betweenShapes || isEdge(contact->GetFixtureA()) || isEdge(contact->GetFixtureB()))
        return contact->IsEnabled();
    return contactIsSolid(contact);
}


MapBlobLinks& shapeMapLinks()
{
    static ShapeMapLinks links;
    return links;
}
