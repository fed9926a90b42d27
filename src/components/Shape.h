#pragma once
// The physics component of a blob: position, velocity and angle in pixels,
// pixels per tick and degrees, the constant settings read from the blob's
// config, the contact state of the tick and the per-tick history. The one
// concrete kind is the Box2D shape.
#include <array>
#include <string>
#include <vector>

#include "app/CoreTypes.h"
#include "components/BlobComponent.h"

class CBitStream;
class CBlob;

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

struct ShapePlatformDirection
{
    Vec2f direction;
    f32 angleLimit = 0.0f;
    bool ignore_rotations = false;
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

class CShape : public CBlobComponent
{
public:
    static constexpr u32 kHistorySize = 60;

    // Reads the shape's settings from the blob config stream.
    CShape(CBitStream& config, CBlob* owner);
    ~CShape() override;

    bool HandleMessage(u16 id, CBitStream& params) override { return false; }

    virtual void SetPosition(Vec2f position) = 0;
    Vec2f getPosition() const { return vars.pos; }
    Vec2f getOffsettedPosition() const { return vars.pos + getOffset(); }
    virtual void SetVelocity(Vec2f velocity) = 0;
    virtual Vec2f getVelocity() const = 0;
    // Without a body: collected until there is one (ignored while the blob
    // is in an inventory).
    virtual void AddForce(Vec2f force);
    f32 getAngleDegrees() const { return vars.angle; }
    virtual void SetAngleDegrees(f32 degrees) = 0;
    f32 getAngleRadians() const { return vars.angle * 3.14159265f / 180.0f; }
    virtual void SetAngularVelocity(f32 angvel) = 0;
    f32 getAngularVelocity() const { return vars.angvel; }
    void StopMovement();
    virtual void Update() = 0;
    virtual void UpdateBody() = 0;
    virtual void DestroyBody() = 0;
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

    void AddPlatformDirection(Vec2f direction, f32 angleLimit, bool ignoreRotations);

    // Delivers the queued collision events: the other blob joins the touching set.
    void FlushCollisionEvents();
    // The blobs touched now, each with the offset recorded for it.
    const std::vector<std::pair<CBlob*, Vec2f>>& touching() const { return touchingSet; }
    const std::vector<CollisionEvent>& queuedCollisions() const { return collisionQueue; }
    bool isTouching(const CBlob* other) const;

    // Records this tick in the history ring.
    void RecordHistory();
    const ShapeHistoryEntry& historyAt(u32 index) const { return history[index % kHistorySize]; }

    ShapeVars vars;
    ShapeConsts consts;
    std::vector<std::string> scriptNames;
    bool checkCollisionsAgain = false;
    s32 aircount = 0;
    f32 vellen = 0.0f;
    f32 oldVellen = 0.0f;
    Vec2f velDir;
    std::vector<ShapePlatformDirection> platformDirections;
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

protected:
    // Recomputes vellen and the direction of vel.
    void refreshVelocityLength();
    // Runs onEndCollision of every blob script with the other blob (null: the map).
    void runEndCollision(CBlob* other);

    // NOTE: the blob's collision queue and touching set, kept by its shape
    // until the blob holds its own.
    std::vector<CollisionEvent> collisionQueue;
    std::vector<std::pair<CBlob*, Vec2f>> touchingSet;
};

// Every live shape, in creation order (what the map's collision flush and
// the stale-contact checks walk).
std::vector<CShape*>& liveShapes();
