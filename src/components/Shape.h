#pragma once
// The physics component of a blob: position, velocity and angle in pixels,
// pixels per tick and degrees, the constant settings read from the blob's
// config, the contact state of the tick and the per-tick history. The one
// concrete kind is the Box2D shape.
#include <array>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/CoreTypes.h"
#include "components/BlobComponent.h"

class CBitStream;
class CBlob;
class CMap;
class b2Contact;
class b2Fixture;

struct ShapeVars
{
    Vec2f pos, oldpos;
    Vec2f vel, oldvel;
    f32 angle = 0.0f;
    f32 angvel = 0.0f;
    f32 oldangvel = 0.0f;
    bool onground = false, onladder = false, onwall = false, onceiling = false, onmap = false;
    bool old_onground = false, old_onladder = false, old_onwall = false, old_onceiling = false;
    Vec2f groundNormal;
    bool isladder = false;
    bool inwater = false, old_inwater = false;
    s32 lastSplashTick = 0;
    bool infire = false, old_infire = false;
    f32 waterDragScale = 5.0f;
    f32 totalImpulse = 0.0f, frictionImpulse = 0.0f;
    s32 customData = 0;
};

struct ShapeConsts
{
    f32 mass = 0.0f;
    f32 radius = 0.0f;
    f32 buoyancy = 0.0f;
    f32 friction = 0.0f;
    f32 elasticity = 0.0f;
    f32 drag = 0.0f;
    bool collidable = false;
    bool lightPasses = false;
    bool background = false;
    bool snapToGrid = false;
    bool rotates = false;
    bool mapCollisions = true;
    bool platform = false;
    bool transports = false;
    bool bullet = false;
    bool collideWhenAttached = false;
    bool waterPasses = false;
    bool isFlammable = false;
    bool tileLightSource = false;
    u8 support = 0;
    f32 net_threshold_multiplier = 1.0f;
};

// Counted: the shape's list holds one reference and every script handle one,
// so a handle kept after the record is removed (or the shape goes) points at
// a live record that no shape uses any longer.
struct ShapePlatformDirection
{
    Vec2f direction;
    f32 angleLimit = 0.0f;
    bool ignore_rotations = false;
    s32 refCount = 1;
    void AddRef() { ++refCount; }
    void Release()
    {
        if (--refCount == 0)
            delete this;
    }
};

// A shape's box in whole pixels.
struct ShapeRect
{
    s32 left = 0, top = 0, right = 0, bottom = 0;
};

// One tick of the shape as the history ring keeps it.
struct ShapeHistoryEntry
{
    Vec2f pos;
    Vec2f vel;
    f32 vellen = 0.0f;
    f32 angvel = 0.0f;
    u32 touchingCount = 0;
};

// A contact with another blob or with the map, queued during the physics
// step and delivered after it.
struct CollisionEvent
{
    bool isMap = false;
    CBlob* blob = nullptr;
    CBlob* other = nullptr;
    Vec2f normal;
    std::vector<Vec2f> points;
    bool solid = false;
};

// The length of a vector by one step of the fast inverse square root; up to
// about 0.2% short of the true length, 0 for a zero vector.
f32 fastLength(Vec2f v);
// The square root of x >= 0 by the same step (x times its fast inverse square root).
f32 fastSqrt(f32 x);

// The heading of a vector in degrees in [0, 360), counter-clockwise with y
// up on screen: (1, 0) is 0, (0, -1) is 90.
f32 headingOf(Vec2f v);
// heading(a) - heading(b), brought into [-180, 180].
f32 angleBetween(Vec2f a, Vec2f b);

class CShape : public CBlobComponent
{
public:
    static constexpr u32 kHistorySize = 60;

    // Reads the shape's settings from the blob config stream.
    CShape(CBitStream& config, CBlob* owner);
    ~CShape() override;

    bool HandleMessage(u16 id, CBitStream& params) override { return false; }
    // Leaves the shape lists and the other shapes' touches; drops its own.
    void Retire() override;
    // The shape is what its scripts' hooks receive; runs the file's onInit.
    void InitScript(CScriptFile* file) override;

    virtual void SetPosition(Vec2f position) = 0;
    Vec2f getPosition() const { return vars.pos; }
    Vec2f getOffsettedPosition() const { return vars.pos + getOffset(); }
    virtual void SetVelocity(Vec2f velocity) = 0;
    virtual Vec2f getVelocity() const = 0;
    // Without a body: collected until there is one (ignored while the blob
    // is in an inventory).
    virtual void AddForce(Vec2f force);
    // Without a body: the force alone, as AddForce.
    virtual void AddForceAtPosition(Vec2f force, Vec2f position) { AddForce(force); }
    f32 getAngleDegrees() const { return vars.angle; }
    virtual void SetAngleDegrees(f32 degrees) = 0;
    f32 getAngleRadians() const { return vars.angle * 3.14159265f / 180.0f; }
    virtual void SetAngularVelocity(f32 angvel) = 0;
    f32 getAngularVelocity() const { return vars.angvel; }
    void StopMovement();
    virtual void Update() = 0;
    virtual void UpdateBody() = 0;
    virtual void DestroyBody() = 0;
    // While dormant the shape's body takes no part in the simulation (a
    // client's blobs far out of its view); a shape without a body has
    // nothing to take out.
    virtual void SetDormant(bool) {}
    virtual f32 getWidth() const = 0;
    virtual f32 getHeight() const = 0;
    bool isCollidable() const { return consts.collidable; }
    bool CollidesWith(CShape* other);
    bool canTouch(CShape* other);
    bool hasMapCollisions() const { return consts.mapCollisions; }
    void StartedTouchingBlob(CShape* other, const std::vector<Vec2f>& points, bool solid, Vec2f normal);
    void StoppedOverlapping(CShape* other);
    void StartedTouchingMap(const std::vector<Vec2f>& points, bool solid, Vec2f normal);
    void StoppedTouchingMap();
    virtual void SetMass(f32 mass) = 0;
    virtual Vec2f getOffset() const = 0;
    f32 getFriction() const { return consts.friction; }
    f32 getElasticity() const { return consts.elasticity; }
    f32 getDrag() const { return consts.drag; }
    void setDrag(f32 drag) { consts.drag = drag; }
    // Starts a change of the static state: the body is held for two ticks and
    // then switched.
    void SetStatic(bool isStatic);
    bool isStatic() const { return staticFlag || staticCountdown > 0; }
    virtual bool isAwake() const = 0;
    // What WriteDelta reads of the shape beyond the component's fields: the
    // state and constants through the static marks.
    void prefetchForReplication() const override
    {
        const char* first = reinterpret_cast<const char*>(&vars);
        const char* last = reinterpret_cast<const char*>(&staticCountdown);
        for (const char* line = first; line < last; line += 64)
            __builtin_prefetch(line);
        __builtin_prefetch(last);
    }
    // What ReadDelta reads and sets of the shape: its state and constants
    // through the static marks and its history's place; then the newest
    // history entries, which a client compares with the state received.
    void prefetchForDeltaRead(int stage) const override
    {
        if (stage == 0) {
            CBlobComponent::prefetchForDeltaRead(0);
            prefetchForReplication();
            __builtin_prefetch(&netAwake);
            __builtin_prefetch(&historyIndex);
            __builtin_prefetch(&touchingSet);
            return;
        }
        const u32 newest = (historyIndex + kHistorySize - 1) % kHistorySize;
        __builtin_prefetch(&history[newest]);
        __builtin_prefetch(&history[(newest + kHistorySize - 4) % kHistorySize]);
        __builtin_prefetch(&history[(newest + kHistorySize - 8) % kHistorySize]);
    }
    // What the map's one-blob query (isBlobListedInRadius) reads through the
    // shape beyond its first line and its state, asked for from memory in
    // stages: each stage reads only lines that the one before asked for.
    // kQueryStages stages, from 0.
    static constexpr int kQueryStages = 3;
    virtual void prefetchForQuery(int stage) const {}
    // What the shape's update reads, in five stages (0 to 4), the shape's
    // first line having been asked for before.
    virtual void prefetchForUpdate(int stage) const {}
    // Whether the shape's next update would change nothing: its body asleep
    // or static, nothing pending, nothing counting down, not in water or
    // fire and carrying nothing. (The last velocity may stay non-zero.)
    virtual bool isAtRest() { return false; }

    // --- One-way platforms and tile overlap (ShapePlatforms.cpp) -------------
    void AddPlatformDirection(Vec2f direction, f32 angleLimit, bool ignoreRotations);
    // Null for an index outside the list.
    ShapePlatformDirection* getPlatformDirection(int index);
    void RemovePlatformDirection(int index);
    // Whether this shape, as a platform, lets the contact with the other
    // collide; the normal points from the platform towards the other body.
    bool PlatformTest(b2Fixture* own, b2Fixture* otherFixture, CShape* other, b2Contact* contact, Vec2f normal);
    // The shapes this platform let pass in the contacts begun since its last
    // update: further contacts of the same pair begun before the next update
    // pass too. Each update empties it.
    std::unordered_set<const CShape*> platformPassSet;
    // The partners of this shape's records, both ways: `namedBy` holds the
    // shapes whose records (touches, queued collisions, platform passes) may
    // name this shape or its blob, `naming` the shapes this one's records may
    // name (or whose blobs they name). A pair is entered on both sides with
    // its first record and stays until either shape goes, so a shape or blob
    // going looks through its own partners only (noteShapeRecord).
    std::vector<CShape*> namedBy;
    std::vector<CShape*> naming;
    // Both collidable, both platform tests pass and the blobs agree.
    bool CollidesAtContact(b2Fixture* own, b2Fixture* otherFixture, CShape* other, b2Contact* contact, Vec2f normal);
    ShapeRect getBoundingRect() const;
    bool isOverlappingTileSolid(bool edgesTouching);
    bool isOverlappingTileBackground(bool edgesTouching);

    // --- Water, fire and tile marks (ShapeEnvironment.cpp) --------------------
    // Whether the shape is in water, with the point and velocity that count.
    virtual bool isInWaterAt(Vec2f& position, Vec2f& velocity);
    void UpdateWater();
    // Whether water or fire lies where the next refresh of the shape's
    // surroundings would find it.
    bool isReachedByFloodLayers();
    void ReflectFromWater();
    virtual void ApplyBuoyancy() {}
    void UpdateFire();
    // Marks (value != 0) or clears (0) the blob ids of the tiles the shape covers.
    void SetTileValue(u16 value, bool background);
    void SetTileValue_Legacy();
    f32 getCurrentSupport() const { return currentSupport; }
    // The map the shape lives on: its blob's, else the world's.
    CMap* getMap() const;

    // --- Concrete queries and changes -----------------------------------------
    virtual bool TestPoint(Vec2f point) = 0;
    // Where the segment from `from` to `to` first meets one of the body's
    // fixtures (the start itself when a fixture holds it); false when it
    // misses, without a body, or for a segment with a non-finite end.
    virtual bool RayCast(Vec2f from, Vec2f to, Vec2f& point) = 0;
    // Would the shape, placed at the position and angle (degrees), overlap
    // the map's edges or another blob it can touch? (ShapeOverlap.cpp)
    virtual bool isOverlappedAtPosition(Vec2f position, f32 angleDegrees) = 0;
    virtual void ProjectOnAxis(Vec2f axis, f32& min, f32& max) const = 0;
    virtual void SetAngleRadians(f32 radians) = 0;
    virtual void SetRotationsAllowed(bool allowed) = 0;
    virtual bool isRotationsAllowed() const = 0;
    virtual void SetGravityScale(f32 scale) = 0;
    virtual f32 getGravityScale() const = 0;
    virtual void SetCenterOfMassOffset(Vec2f com) = 0;
    virtual void SetOffset(Vec2f offset) = 0;
    virtual void setFriction(f32 friction) = 0;
    virtual void setElasticity(f32 elasticity) = 0;
    // What a shape takes of the outlines and directions scripts give it: an
    // outline of at most kMaxOutlinePoints points (its hull keeps 3 to 8
    // corners), kMaxExtraOutlines extra outlines, kMaxPlatformDirections
    // platform directions (every contact and rebuild goes over them all);
    // more are refused with a rate-bounded line.
    static constexpr size_t kMaxOutlinePoints = 1024;
    static constexpr size_t kMaxExtraOutlines = 64;
    static constexpr size_t kMaxPlatformDirections = 32;
    virtual void SetShape(const std::vector<Vec2f>& points) = 0;
    virtual void AddShape(const std::vector<Vec2f>& points) = 0;
    virtual void RemoveShape(int index) = 0;
    virtual void UpdateStaticBody() = 0;
    virtual void PutOnGround() = 0;
    virtual bool MoveOutOfSolid() = 0;
    // Has no effect.
    void ResolveInsideMapCollision() {}
    // Whether the other blob stands on this shape and may be carried by it.
    virtual bool canBeStoodOn(CBlob* other);

    // Net state (ShapeNetState.cpp).
    void WriteDelta(CBitStream* out, CBitStream* previous, CBitStream* reference) override;
    bool ReadDelta(CBitStream& in, CBitStream* previous, _ENetPeer* sender, bool* accept) override;
    void WriteCreateData(CBitStream& out) override;
    bool ReadCreateData(CBitStream& in, bool newObject) override;
    // The velocity and position thresholds below which the next delta keeps
    // the previous values.
    void NetThresholds(f32& velocity, f32& position) const;
    // The position, velocity, angle and angular velocity that the last delta
    // written against a previous state left in its written state: the
    // previous copy of each value that stayed within its threshold, the new
    // value of each that did not. The next delta measures against these.
    f32 deltaWrittenValues[6] = {};
    // Whether one of the newest `lag` + 6 history entries (at most all of
    // them) went through the given state, as far as the thresholds tell.
    bool HistoryMatches(Vec2f pos, Vec2f vel, f32 angvel, s32 lag) const;
    // Wakes the body or puts it to sleep (nothing without one).
    virtual void SetAwake(bool awake) {}

    // Ends the touches of blobs that are no longer near the shape: each blob of
    // the touching set that no shape query around the shape finds any more.
    void DropStaleTouches();

    // Delivers the queued collision events through the blob (which adds the
    // other blob to the touching set); without a blob they are dropped.
    void FlushCollisionEvents();
    // The blobs touched now, each with the offset recorded for it.
    const std::vector<std::pair<CBlob*, Vec2f>>& touching() const { return touchingSet; }
    std::vector<std::pair<CBlob*, Vec2f>>& touchingOffsets() { return touchingSet; }
    const std::vector<CollisionEvent>& queuedCollisions() const { return collisionQueue; }
    std::vector<CollisionEvent>& collisionEvents() { return collisionQueue; }
    bool isTouching(const CBlob* other) const;

    // Records this tick in the history ring.
    void RecordHistory();
    const ShapeHistoryEntry& historyAt(u32 index) const { return history[index % kHistorySize]; }

    // The body's offset from the position (the box shape's). It lies just
    // before the state, the two in one 16-byte block, so that what a contact
    // read takes of the other shape (its position and offset) is one line.
    alignas(16) Vec2f offset;
    ShapeVars vars;
    ShapeConsts consts;
    std::vector<std::string> scriptNames;
    bool checkCollisionsAgain = false;
    s32 aircount = 0;
    f32 vellen = 0.0f;
    f32 oldVellen = 0.0f;
    Vec2f velDir;
    std::vector<ShapePlatformDirection*> platformDirections;
    Vec2f pendingForce;
    bool staticFlag = false;
    s32 staticCountdown = 0;
    Vec2f staticPos;
    f32 staticAngle = 0.0f;
    bool netAwake = true;
    f32 currentSupport = 1.0f;
    s32 isPolygon = 0;
    bool mirrorCarried = false;
    std::array<ShapeHistoryEntry, kHistorySize> history{};
    u32 historyIndex = 0;
    u32 savedHistoryIndex = 0;
    bool doTickScripts = true;
    // Creation order among shapes.
    const u64 shapeSerial;
    // Among the shapes the next flush takes.
    bool flushQueued = false;

protected:
    // Leaves the live and flush lists and every other shape's touches.
    void leaveShapeLists();
    // Recomputes vellen and the direction of vel.
    void refreshVelocityLength();
    // Runs onEndCollision of every blob script with the other blob (null: the map).
    void runEndCollision(CBlob* other);

    // The blob's collision queue and touching set: its shape keeps them.
    std::vector<CollisionEvent> collisionQueue;
    std::vector<std::pair<CBlob*, Vec2f>> touchingSet;
};

// Every live shape, in creation order (what the map's collision flush and
// the stale-contact checks walk).
const std::vector<CShape*>& liveShapes();
// The shapes that queued collision records since the last flush, in
// creation order (each once); the list is emptied.
std::vector<CShape*> takeShapesToFlush();
// Puts a shape back for the next flush.
void queueShapeFlush(CShape* shape);
// Whether a shape is one of them, in constant time: hooks may remove shapes
// while the list is walked, and every step asks again.
bool isLiveShape(const CShape* shape);
// Ends every touch, queued collision and platform pass of every live shape at
// once, without hooks: for a world going as a whole (a map change, a stop).
// Until a shape records a touch again, a shape going need not look through
// the others for records of its blob, so the whole world goes in linear time.
void forgetAllShapeTouches();
// Takes the shapes the test names out of the list of live shapes in one
// sweep (a world going as a whole); each stays live until it goes.
void unlistShapesWhere(bool (*going)(const CShape*));
// Whether some shape may hold a record of another's blob (false only between
// forgetAllShapeTouches and the next record).
bool shapesMayHoldTouches();
// Called wherever a shape records the map.
void noteShapeTouchRecorded();
// Called wherever a shape (`holder`) records another shape or that shape's
// blob: enters the pair in both shapes' partner lists.
void noteShapeRecord(CShape* holder, CShape* named);
// The same for a record of a blob; a blob without a shape is recorded as
// unindexed, and from then on a shape or blob going looks through every
// live shape.
void noteShapeRecordOfBlob(CShape* holder, CBlob* named);
// The live shapes whose records may name `shape` or its blob, in creation
// order, `shape` itself left out.
std::vector<CShape*> shapesNaming(const CShape* shape);
