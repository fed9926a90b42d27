#pragma once
// Which contacts of the map's physics world collide, and how contacts turn
// into the blobs' collision events: one filter and one listener for the
// whole process, installed on every map's world. Each contact carries two
// marks of our own, begun and solid, kept beside it until it ends; each body
// a cache, for one step, of what the listener asks of its blob.
#include <box2d/b2_world_callbacks.h>

class b2Contact;
class MapBlobLinks;

class CBlobContactFilter : public b2ContactFilter
{
public:
    bool ShouldCollide(b2Fixture* fixtureA, b2Fixture* fixtureB) override;
};

class CBlobContactListener : public b2ContactListener
{
public:
    void BeginContact(b2Contact* contact) override;
    void EndContact(b2Contact* contact) override;
    void PreSolve(b2Contact* contact, const b2Manifold* oldManifold) override;
    // Every touching contact of an island the step solved: the library wakes
    // the sleeping bodies of an island without a word, so their blobs are
    // stirred here (a body the island held in place, still asleep, is not).
    void PostSolve(b2Contact* contact, const b2ContactImpulse*) override;
    // A new step: what the listener read of the blobs in the last one is
    // stale.
    void StepBegins() override;
    // The same, and the caches of the bodies awake are filled at once (what
    // PreSolve reads of each body's shape and blob, asked for from memory a
    // run of bodies at a time) instead of at each body's first contact.
    void StepBegins(b2Body* const* awakeBodies, int32 awakeCount) override;
};

CBlobContactFilter& blobContactFilter();
CBlobContactListener& blobContactListener();

// The solid mark of a contact (false for one the listener has not begun).
bool contactIsSolid(b2Contact* contact);
// The solid mark of a touching contact: the listener judges a touching
// contact at each of its updates and leaves it enabled exactly when the mark
// is solid, for a contact between two blobs' bodies (`betweenShapes`) and for
// one with the map's edges, so those read the enabled flag; any other (a body
// whose blob let go of it) reads the mark.
bool touchingContactIsSolid(b2Contact* contact, bool betweenShapes);
// Whether the listener keeps marks for the contact now (from its begin until
// its end).
bool contactHasMarks(const b2Contact* contact);

// What the map asks of its blobs' shapes: the collision flush after the step.
MapBlobLinks& shapeMapLinks();
