#pragma once
// The shape kept in step with one body of the map's physics world. The
// shape works in pixels, pixels per tick and degrees; the body in metres
// (40 pixels each), metres per second and radians.
#include <memory>
#include <utility>
#include <vector>

#include "components/Shape.h"

class b2Body;
class b2Fixture;
class b2World;
struct b2MassData;
struct b2Vec2;

// Pixels to metres.
constexpr f32 kMetresPerPixel = 0.025f;

// The convex hull of the points in their order (at least three), its first
// and last points the same; fewer than three points give an empty list.
std::vector<Vec2f> ComputeConvexHull(const std::vector<Vec2f>& points);

// Turns a hull (pixels) into the vertices of a physics polygon (metres):
// true only when 3 to 8 distinct points remain and they enclose an area.
// Anything else must not reach the physics library's polygon set-up.
bool PolygonFromHull(const std::vector<Vec2f>& hull, b2Vec2* vertices, int& count);

class CBox2DShape : public CShape
{
public:
    CBox2DShape(CBitStream& config, CBlob* owner);
    ~CBox2DShape() override;

    void SetPosition(Vec2f position) override;
    void SetVelocity(Vec2f velocity) override;
    Vec2f getVelocity() const override { return vars.vel; }
    void AddForce(Vec2f force) override;
    void AddForceAtPosition(Vec2f force, Vec2f position) override;
    void SetAngleDegrees(f32 degrees) override;
    void SetAngularVelocity(f32 angvel) override;
    void Update() override;
    void UpdateBody() override;
    void DestroyBody() override;
    void SetDormant(bool dormant) override;
    // Switched on: the body joins the world again where the shape is, with
    // the blob's remembered velocity, awake; a block switched off while
    // static is made static again.
    void onActivate() override;
    // Switched off: the body leaves the world (it neither moves nor
    // collides); a static block gives up its support marks.
    void onDeactivate() override;
    // Also destroys the body; no body is made for it again.
    void Retire() override;
    f32 getWidth() const override { return width; }
    f32 getHeight() const override { return height; }
    void SetMass(f32 mass) override;
    Vec2f getOffset() const override { return offset; }
    bool isAwake() const override;
    void prefetchForReplication() const override
    {
        CShape::prefetchForReplication();
        __builtin_prefetch(&body);
    }
    void prefetchPointedForReplication() const override { __builtin_prefetch(body); }
    // The shape's own, then the body that an applied state moves.
    void prefetchForDeltaRead(int stage) const override;
    void prefetchForQuery(int stage) const override;
    void prefetchForUpdate(int stage) const override;
    // Asks for the map tiles around the shape (what the stuck test reads).
    void prefetchTilesAround() const;
    bool isAtRest() override;
    bool TestPoint(Vec2f point) override;
    bool RayCast(Vec2f from, Vec2f to, Vec2f& point) override;
    bool isOverlappedAtPosition(Vec2f position, f32 angleDegrees) override;
    void ProjectOnAxis(Vec2f axis, f32& min, f32& max) const override;
    void SetAngleRadians(f32 radians) override;
    void SetRotationsAllowed(bool allowed) override;
    bool isRotationsAllowed() const override;
    void SetGravityScale(f32 scale) override;
    f32 getGravityScale() const override;
    void SetCenterOfMassOffset(Vec2f com) override;
    void SetOffset(Vec2f o) override
    {
        if (acceptFinite(o, "offset"))
            offset = o;
    }
    void setFriction(f32 friction) override;
    void setElasticity(f32 elasticity) override;
    void SetShape(const std::vector<Vec2f>& points) override;
    void AddShape(const std::vector<Vec2f>& points) override;
    void RemoveShape(int index) override;
    void UpdateStaticBody() override;
    void PutOnGround() override;
    bool MoveOutOfSolid() override;
    bool isInWaterAt(Vec2f& position, Vec2f& velocity) override;
    void ApplyBuoyancy() override;

    // Would the shape, standing at the point, cover solid map?
    bool isInsideSolidAt(Vec2f at);
    // Builds the main fixture and one per extra polygon, then takes the
    // bounds from all of them.
    void RebuildFixtures();
    // The blob turned: mirrors the fixtures (polygons), the centre of mass
    // and the offset.
    void CheckFacing();
    void CheckFacing(bool nowFacingLeft);
    // The world positions of the main polygon's corners; false when none.
    bool getWorldVertices(std::vector<Vec2f>& out) const;
    void SetAwake(bool awake) override;

    // Creates the body in the current map's world when there is none.
    virtual void CreateBody();
    void CreateMainFixture();
    void ApplyMassData();
    // Reads the body's contacts into the ground, wall and ceiling flags.
    void ReadContacts();
    // One tick of a shape stuck in solid map: out of map collisions and
    // gravity, a try to move out; true once it is free.
    bool RecoverFromSolid();
    // The blob is simulated on this process: its player is the local one,
    // or this is the server and it has no player or a bot's.
    bool isSimulatedHere() const;
    // Holds the body still at the held position and angle, asleep.
    void HoldStill();
    // Carries the blobs standing on a moving transporter.
    void Transport();
    // Switches the body between static and dynamic once the static countdown
    // has run out, then tells the blob.
    void FlipStatic();
    // Destroys every fixture of the body.
    void DestroyFixtures();
    // The physics world is being deleted with its map: the body, its fixtures
    // and contacts go with it, so the shape lets go of them without touching
    // them. The next update builds a body in the map then current.
    void LeaveWorld(const b2World* gone);
    // Every value of the shape that reaches the physics library is checked
    // before it does: one that the library would assert on (not finite, or
    // negative where it must not be) is set to a usable one, with a line.
    // Scripts may write the fields directly, so the checks run where the
    // values are handed over.
    void KeepPhysicsValuesUsable();
    // False, with a line, for a value a script or packet hands in that the
    // library cannot take.
    bool acceptFinite(f32 value, const char* what) const;
    bool acceptFinite(Vec2f value, const char* what) const;

    b2Body* body = nullptr;
    b2MassData* massData = nullptr;
    b2World* world = nullptr;
    // Made on the body, in its world; it lies beside the two so that what
    // the stale-touch check reads of a touched shape's body is one line.
    b2Fixture* mainFixture = nullptr;
    // Expires when the world of the body goes (its map was deleted): the body
    // went with it.
    std::weak_ptr<const bool> worldLife;
    // The map whose world holds the body: the body goes back to it, whatever
    // the current map is by then. Read only while worldLife holds.
    CMap* bodyMap = nullptr;
    std::vector<std::pair<Vec2f, Vec2f>> edges;
    Vec2f centroid;
    Vec2f comOffset;
    bool fixturesFacingLeft = false;
    f32 width = 0.0f;
    f32 height = 0.0f;
    f32 pendingGravityScale = 1.0f;
    bool forceStuckTest = false;
    bool stuck = false;
    s32 unstickCount = 0;
    f32 savedGravityScale = 0.0f;
    bool savedMapCollisions = false;
    // Static (or on its way to it) when it was switched off.
    bool wasStaticWhenDeactivated = false;
    // Polygons added by scripts: waiting for the next update, and built.
    std::vector<std::vector<Vec2f>> pendingPolygons;
    std::vector<std::vector<Vec2f>> extraPolygons;
    // The fixture built from each extra polygon, in the same order.
    std::vector<b2Fixture*> extraFixtures;
    std::vector<Vec2f> worldVertices;
    Vec2f worldVerticesPos;
};

// A draw in [0, 1) from the shapes' one generator (xorshift128 from a fixed seed).
f32 shapeRandom();
// Puts the shapes' generator back to its seed.
void resetShapeRandom();

// The largest radius any shape's fixtures have had.
f32& maxShapeRadius();

// Builds the Box2D shape from the blob config stream.
CBlobComponent* CreateBox2DShape(CBitStream& config, CBlob* owner);
