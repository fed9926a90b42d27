#include "components/Box2DShape.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>

#include <fmt/printf.h>

#include "app/Entity.h"
#include "app/TaskScheduler.h"
#include "blob/Blob.h"
#include "blob/BlobMapLink.h"
#include "components/Movement.h"
#include "components/BlobContacts.h"
#include "components/Box2DShapeUnits.h"
#include "components/ComponentRegistry.h"
#include "console/Console.h"
#include "console/ConsoleColour.h"
#include "console/RateBoundedLine.h"
#include "data/BitStream.h"
#include "map/Box2DCompat.h"
#include "map/Map.h"
#include "map/MapHostServices.h"
#include "script/ScriptFile.h"
#include "script/ScriptHooks.h"

namespace {
using box2dshape::kPi;
using box2dshape::rotated;
using box2dshape::ticksPerSecond;
using box2dshape::toMetres;

f32 cross(Vec2f a, Vec2f b, Vec2f c) { return (b.X - a.X) * (c.Y - a.Y) - (b.Y - a.Y) * (c.X - a.X); }

bool facingLeft(const CBlob* blob) { return blob && blob->isFacingLeft(); }

bool isFinite(Vec2f v) { return std::isfinite(v.X) && std::isfinite(v.Y); }

std::string shapeName(const CBlob* blob) { return blob ? blob->configName : std::string("a shape"); }

// A value of the shape that must be finite (and, when asked, not negative)
// before it reaches the physics library: anything else becomes the fallback.
// The checks below run for every shape every tick: the usable value returns
// at once, inline; only a value to mend goes to the call that reports it.
// A script may set such a value every tick: a few lines a second.
[[gnu::noinline, gnu::cold]] void mendUnusable(f32& value, f32 fallback, const char* what, const CBlob* blob)
{
    printLineASecond("unusable shape value", ConsoleColour::WARNING,
                     fmt::sprintf("Shape of %s: %s %f is not usable, set to %f", shapeName(blob), what, value, fallback));
    value = fallback;
}

[[gnu::noinline, gnu::cold]] void mendUnusable(Vec2f& value, Vec2f fallback, const char* what, const CBlob* blob);

inline void keepUsable(f32& value, f32 fallback, bool nonNegative, const char* what, const CBlob* blob)
{
    if (std::isfinite(value) && (!nonNegative || value >= 0.0f)) [[likely]]
        return;
    mendUnusable(value, fallback, what, blob);
}

inline void keepUsable(Vec2f& value, Vec2f fallback, const char* what, const CBlob* blob)
{
    if (isFinite(value)) [[likely]]
        return;
    mendUnusable(value, fallback, what, blob);
}

void mendUnusable(Vec2f& value, Vec2f fallback, const char* what, const CBlob* blob)
{
    if (!isFinite(fallback))
        fallback = Vec2f(0.0f, 0.0f);
    printLineASecond("unusable shape vector", ConsoleColour::WARNING,
                     fmt::sprintf("Shape of %s: %s (%f, %f) is not usable, set to (%f, %f)", shapeName(blob), what,
                                  value.X, value.Y, fallback.X, fallback.Y));
    value = fallback;
}

} // namespace

f32& maxShapeRadius()
{
    static f32 radius = 0.0f;
    return radius;
}

std::vector<Vec2f> ComputeConvexHull(const std::vector<Vec2f>& p)
{
    const size_t n = p.size();
    if (n < 3)
        return {};
    // Melkman's hull over a double-ended queue of 2n + 1 points.
    std::vector<Vec2f> d(2 * n + 1);
    size_t bottom = n - 2, top = n + 1;
    d[bottom] = d[top] = p[2];
    if (cross(p[0], p[1], p[2]) > 0.0f) {
        d[bottom + 1] = p[0];
        d[bottom + 2] = p[1];
    } else {
        d[bottom + 1] = p[1];
        d[bottom + 2] = p[0];
    }
    for (size_t i = 3; i < n; ++i) {
        if (cross(d[bottom], d[bottom + 1], p[i]) > 0.0f && cross(d[top - 1], d[top], p[i]) > 0.0f)
            continue;
        // The guards keep degenerate input (repeated or collinear points)
        // inside the queue.
        while (top - bottom > 1 && cross(d[bottom], d[bottom + 1], p[i]) <= 0.0f)
            ++bottom;
        d[--bottom] = p[i];
        while (top - bottom > 2 && cross(d[top - 1], d[top], p[i]) <= 0.0f)
            --top;
        d[++top] = p[i];
    }
    return std::vector<Vec2f>(d.begin() + std::ptrdiff_t(bottom), d.begin() + std::ptrdiff_t(top) + 1);
}

bool PolygonFromHull(const std::vector<Vec2f>& hull, b2Vec2* vertices, int& count)
{
    count = 0;
    int found = 0;
    b2Vec2 unique[b2_maxPolygonVertices];
    const f32 weld = 0.5f * b2_linearSlop;
    for (const Vec2f& point : hull) {
        if (!std::isfinite(point.X) || !std::isfinite(point.Y))
            return false;
        const b2Vec2 v = toMetres(point);
        bool seen = false;
        for (int j = 0; j < found && !seen; ++j)
            seen = b2DistanceSquared(v, unique[j]) < weld * weld;
        if (seen)
            continue;
        if (found == b2_maxPolygonVertices)
            return false;
        unique[found++] = v;
    }
    if (found < 3)
        return false;
    // Twice the enclosed area: collinear points enclose none.
    f32 area = 0.0f;
    for (int j = 0; j < found; ++j) {
        const b2Vec2& a = unique[j];
        const b2Vec2& b = unique[(j + 1) % found];
        area += a.x * b.y - a.y * b.x;
    }
    if (std::fabs(area) <= 16.0f * b2_epsilon)
        return false;
    std::copy(unique, unique + found, vertices);
    count = found;
    return true;
}

CBox2DShape::CBox2DShape(CBitStream& config, CBlob* owner) : CShape(config, owner)
{
    const u16 valueCount = config.read_u16();
    std::vector<Vec2f> points;
    // The list holds x, y pairs of 32 bits each: an odd count, or one the
    // rest of the stream cannot hold, means the config is read out of step.
    const u64 bitsLeft = u64(config.Length()) * 8 - std::min<u64>(u64(config.Length()) * 8, config.getBitIndex());
    if (owner && (valueCount % 2 != 0 || u64(valueCount) * 32 > bitsLeft)) {
        owner->RefuseConfig(valueCount % 2 != 0 ? "an odd count of " + std::to_string(valueCount) + " in verticesXY"
                                                : "a verticesXY count of " + std::to_string(valueCount) +
                                                      " runs past its end");
    } else if (valueCount >= 2) {
        for (u32 i = 0; i < valueCount / 2u; ++i) {
            const f32 x = config.read_f32();
            const f32 y = config.read_f32();
            points.emplace_back(std::isfinite(x) ? x : 0.0f, std::isfinite(y) ? y : 0.0f);
        }
    }
    for (size_t i = 1; i < points.size(); ++i)
        edges.emplace_back(points[i - 1], points[i]);
    if (!edges.empty())
        edges.emplace_back(points.back(), points.front());
    consts.support = config.read_u8();
    consts.background = config.read_bool();
    consts.lightPasses = config.read_bool();
    consts.snapToGrid = config.read_bool();
    consts.rotates = !edges.empty();
    width = height = 2.0f * consts.radius;
    if (!edges.empty()) {
        Vec2f sum;
        f32 minX = 0, minY = 0, maxX = 0, maxY = 0;
        for (const auto& edge : edges) {
            sum += edge.first + edge.second;
            minX = std::min(minX, edge.first.X);
            maxX = std::max(maxX, edge.first.X);
            minY = std::min(minY, edge.first.Y);
            maxY = std::max(maxY, edge.first.Y);
        }
        centroid = sum / f32(2 * edges.size());
        width = maxX - minX;
        height = maxY - minY;
        for (auto& edge : edges) {
            edge.first -= centroid;
            edge.second -= centroid;
        }
    }
    KeepPhysicsValuesUsable();
    massData = new b2MassData();
    massData->mass = consts.mass * 0.0001f;
    massData->center.SetZero();
    massData->I = 0.0f;
    isPolygon = edges.empty() ? 0 : 1;
}

CBox2DShape::~CBox2DShape()
{
    DestroyBody();
    delete massData;
}

CBlobComponent* CreateBox2DShape(CBitStream& config, CBlob* owner) { return new CBox2DShape(config, owner); }

void CBox2DShape::KeepPhysicsValuesUsable()
{
    keepUsable(consts.mass, 0.0f, true, "mass", blob);
    keepUsable(consts.radius, 0.0f, true, "radius", blob);
    keepUsable(consts.friction, 0.0f, true, "friction", blob);
    keepUsable(consts.elasticity, 0.0f, true, "elasticity", blob);
    keepUsable(consts.drag, 0.0f, true, "drag", blob);
    keepUsable(consts.buoyancy, 0.0f, false, "buoyancy", blob);
    keepUsable(vars.waterDragScale, 1.0f, true, "water drag scale", blob);
    keepUsable(vars.pos, vars.oldpos, "position", blob);
    keepUsable(vars.oldpos, vars.pos, "old position", blob);
    keepUsable(vars.vel, Vec2f(0.0f, 0.0f), "velocity", blob);
    keepUsable(vars.angle, 0.0f, false, "angle", blob);
    keepUsable(vars.angvel, 0.0f, false, "angular velocity", blob);
    keepUsable(staticPos, vars.pos, "held position", blob);
    keepUsable(staticAngle, 0.0f, false, "held angle", blob);
    keepUsable(offset, Vec2f(0.0f, 0.0f), "offset", blob);
    keepUsable(comOffset, Vec2f(0.0f, 0.0f), "centre of mass", blob);
    keepUsable(pendingForce, Vec2f(0.0f, 0.0f), "force", blob);
    keepUsable(pendingGravityScale, 1.0f, false, "gravity scale", blob);
}

bool CBox2DShape::acceptFinite(f32 value, const char* what) const
{
    if (std::isfinite(value))
        return true;
    // A script may hand the same value every tick.
    // Each value's name (a literal) is its own kind of refusal.
    printRefusalLine(what, ConsoleColour::WARNING,
                     fmt::sprintf("Shape of %s: %s %f refused", shapeName(blob), what, value));
    return false;
}

bool CBox2DShape::acceptFinite(Vec2f value, const char* what) const
{
    if (isFinite(value))
        return true;
    printRefusalLine(what, ConsoleColour::WARNING,
                     fmt::sprintf("Shape of %s: %s (%f, %f) refused", shapeName(blob), what, value.X, value.Y));
    return false;
}

void CBox2DShape::Retire()
{
    CShape::Retire();
    DestroyBody();
}

void CBox2DShape::CreateBody()
{
    if (body || isRetired())
        return;
    CMap* map = worldMap();
    if (!map || !map->physicsWorld || map->physicsWorld->IsLocked())
        return;
    KeepPhysicsValuesUsable();
    world = map->physicsWorld;
    worldLife = map->physicsWorldLife;
    bodyMap = map;
    b2BodyDef def;
    def.type = b2_dynamicBody;
    def.linearDamping = consts.drag;
    def.angularDamping = consts.drag;
    def.allowSleep = true;
    def.awake = true;
    def.fixedRotation = !consts.rotates;
    def.bullet = consts.bullet;
    b2compat::SetUserData(def, static_cast<CShape*>(this));
    body = world->CreateBody(&def);
    ApplyMassData();
    CreateMainFixture();
    vars.oldpos = vars.pos;
    body->SetTransform(toMetres(vars.pos + rotated(offset, vars.angle)), vars.angle * kPi / 180.0f);
    SetVelocity(vars.vel);
    SetAngleDegrees(vars.angle);
    SetAngularVelocity(vars.angvel);
    if (pendingForce.X != 0.0f || pendingForce.Y != 0.0f) {
        const Vec2f force = pendingForce;
        pendingForce = Vec2f(0, 0);
        AddForce(force);
    }
    body->SetGravityScale(pendingGravityScale);
    if (!isActive())
        map->bodiesToFlip.push_back(body);
}

void CBox2DShape::CreateMainFixture()
{
    if (!body)
        return;
    b2FixtureDef def;
    def.density = 255.0f;
    def.friction = consts.friction;
    def.restitution = consts.elasticity;
    def.isSensor = false;
    b2compat::SetUserData(def, static_cast<CShape*>(this));
    const bool left = facingLeft(blob);
    bool polygonMade = false;
    std::vector<Vec2f> outline;
    if (!edges.empty()) {
        for (const auto& edge : edges)
            outline.emplace_back(left ? -edge.first.X : edge.first.X, edge.first.Y);
        const std::vector<Vec2f> hull = ComputeConvexHull(outline);
        b2Vec2 vertices[b2_maxPolygonVertices];
        int count = 0;
        if (PolygonFromHull(hull, vertices, count)) {
            b2PolygonShape polygon;
            polygon.Set(vertices, count);
            def.shape = &polygon;
            mainFixture = body->CreateFixture(&def);
            polygonMade = true;
            if (isPolygon == 1) {
                f32 minX = 10000000.0f, minY = 10000000.0f, maxX = -10000000.0f, maxY = -10000000.0f;
                for (const Vec2f& p : hull) {
                    minX = std::min(minX, p.X);
                    maxX = std::max(maxX, p.X);
                    minY = std::min(minY, p.Y);
                    maxY = std::max(maxY, p.Y);
                }
                width = maxX - minX;
                height = maxY - minY;
                consts.radius = 0.5f * fastLength(Vec2f(width, height));
            }
        }
    }
    if (!polygonMade) {
        // A circle: configured as one, or an outline that forms no polygon of
        // 3 to 8 corners (too few points, all on a line, or too many); such an
        // outline gets a circle reaching its farthest point.
        if (consts.radius <= 0.0f)
            for (const Vec2f& p : outline)
                consts.radius = std::max(consts.radius, fastLength(p));
        b2CircleShape circle;
        circle.m_radius = std::max(consts.radius, 0.0f) * kMetresPerPixel;
        def.shape = &circle;
        mainFixture = body->CreateFixture(&def);
        width = height = 2.0f * consts.radius;
        isPolygon = 0;
    }
    maxShapeRadius() = std::max(maxShapeRadius(), consts.radius);
    ApplyMassData();
    fixturesFacingLeft = left;
}

void CBox2DShape::ApplyMassData()
{
    keepUsable(consts.mass, 0.0f, true, "mass", blob);
    keepUsable(comOffset, Vec2f(0.0f, 0.0f), "centre of mass", blob);
    massData->mass = consts.mass * 0.0001f;
    if (!body)
        return;
    massData->I = body->IsFixedRotation() ? 0.0f : consts.mass * 0.00001f;
    massData->center = toMetres(comOffset);
    body->SetMassData(massData);
}

void CBox2DShape::SetMass(f32 mass)
{
    if (!acceptFinite(mass, "mass"))
        return;
    if (mass < 0.0f) {
        printRefusalLine("shape mass negative", ConsoleColour::WARNING,
                         fmt::sprintf("Shape of %s: mass %f refused", shapeName(blob), mass));
        return;
    }
    consts.mass = mass;
    ApplyMassData();
}

void CBox2DShape::SetPosition(Vec2f position)
{
    if (!acceptFinite(position, "position"))
        return;
    vars.oldpos = vars.pos;
    vars.pos = position;
    if (body && b2compat::IsActive(body) && !body->GetWorld()->IsLocked())
        body->SetTransform(toMetres(position + rotated(offset, vars.angle)), vars.angle * kPi / 180.0f);
}

void CBox2DShape::SetVelocity(Vec2f velocity)
{
    if (blob)
        blob->Stir();
    if (!acceptFinite(velocity, "velocity"))
        return;
    vars.oldvel = vars.vel;
    vars.vel = velocity;
    refreshVelocityLength();
    if (body && b2compat::IsActive(body) && body->GetType() != b2_staticBody) {
        const f32 scale = ticksPerSecond() * kMetresPerPixel;
        const b2Vec2 v(velocity.X * scale, velocity.Y * scale);
        if (v.x != 0.0f || v.y != 0.0f)
            body->SetAwake(true);
        body->SetLinearVelocity(v);
    }
}

void CBox2DShape::AddForce(Vec2f force)
{
    if (blob)
        blob->Stir();
    if (!acceptFinite(force, "force"))
        return;
    if (body && b2compat::IsActive(body)) {
        if (body->GetType() != b2_dynamicBody)
            return;
        const f32 scale = 0.0025000002f;
        body->ApplyForceToCenter(b2Vec2(force.X * scale, force.Y * scale), true);
        return;
    }
    CShape::AddForce(force);
}

void CBox2DShape::SetAngleDegrees(f32 degrees)
{
    if (blob)
        blob->Stir();
    if (!(degrees >= -720.0f && degrees <= 720.0f)) {
        // A script may set the same bad angle every tick.
        printRefusalLine("shape angle in degrees", ConsoleColour::WARNING,
                         fmt::sprintf("Angle should be between -720 and 720 - angle %f - %s - %s", degrees,
                                      std::string(""), blob ? blob->configName : std::string()));
        degrees = 0.0f;
    }
    vars.angle = std::fmod(degrees, 360.0f);
    if (body && !body->GetWorld()->IsLocked())
        body->SetTransform(body->GetPosition(), vars.angle * kPi / 180.0f);
}

void CBox2DShape::SetAngularVelocity(f32 angvel)
{
    if (blob)
        blob->Stir();
    if (!acceptFinite(angvel, "angular velocity"))
        return;
    vars.oldangvel = vars.angvel;
    vars.angvel = angvel;
    if (body && b2compat::IsActive(body) && body->GetType() != b2_staticBody) {
        const f32 w = angvel * kMetresPerPixel / (1.0f / ticksPerSecond());
        if (w != 0.0f)
            body->SetAwake(true);
        body->SetAngularVelocity(w);
    }
}

bool CBox2DShape::isAwake() const
{
    if (body && !body->IsAwake())
        return false;
    return netAwake;
}

bool CBox2DShape::isAtRest()
{
    // A pending stuck test waits for the body to wake: it costs nothing meanwhile.
    if (!body || isAwake() || !netAwake || staticCountdown > 0 || stuck || unstickCount > 0)
        return false;
    if (!pendingPolygons.empty() || !collisionQueue.empty() || !platformPassSet.empty() || consts.transports)
        return false;
    if (vars.inwater || vars.old_inwater || vars.infire || vars.old_infire || isReachedByFloodLayers())
        return false;
    // The velocity of the last awake tick stays in vars.vel (it is read
    // again only when the body wakes): the blob judges what it still does.
    return pendingForce.X == 0.0f && pendingForce.Y == 0.0f;
}

void CBox2DShape::SetAwake(bool awake)
{
    if (blob)
        blob->Stir();
    if (body)
        body->SetAwake(awake);
}

void CBox2DShape::DestroyBody()
{
    // A body whose world has gone with its map is gone too: nothing to destroy.
    // Otherwise it goes with the world it lies in, which may be a retired
    // map's while another map is current: its user data is cleared at once,
    // so that no contact of that world reaches this shape again.
    if (body && !worldLife.expired() && bodyMap && bodyMap->physicsWorld && world == bodyMap->physicsWorld) {
        b2compat::SetUserData(body, nullptr);
        bodyMap->bodiesToDestroy.push_back(body);
    }
    body = nullptr;
    bodyMap = nullptr;
    mainFixture = nullptr;
    extraFixtures.clear();
    world = nullptr;
}

void CBox2DShape::onActivate()
{
    if (!body || worldLife.expired() || !world || world->IsLocked())
        return;
    pendingForce = Vec2f(0, 0);
    SetVelocity(Vec2f(0, 0));
    SetAngularVelocity(0.0f);
    b2compat::SetActive(body, true);
    vars.oldpos = vars.pos;
    body->SetTransform(toMetres(vars.pos + rotated(offset, vars.angle)), vars.angle * kPi / 180.0f);
    SetVelocity(blob ? blob->velocity : vars.vel);
    // Awake whatever its velocity: it may have been switched off asleep in
    // mid-air, and nothing else would wake it.
    if (body->GetType() != b2_staticBody)
        body->SetAwake(true);
    if (!wasStaticWhenDeactivated)
        return;
    wasStaticWhenDeactivated = false;
    if (!staticFlag && staticCountdown == 0) {
        staticCountdown = 2;
        staticPos = vars.pos;
        staticAngle = vars.angle;
    } else if (staticFlag && staticCountdown > 0) {
        // Its update did not run while it was off: the countdown that would
        // have made it dynamic is dropped, and it is a block as before.
        staticCountdown = 0;
        if (consts.support != 0 && getMap())
            SetTileValue(blob ? blob->getNetworkID() : 0, consts.background);
    }
}

void CBox2DShape::onDeactivate()
{
    if (!body || worldLife.expired() || !world || world->IsLocked() || !b2compat::IsActive(body))
        return;
    b2compat::SetActive(body, false);
    wasStaticWhenDeactivated = staticFlag || staticCountdown > 0;
    if (!wasStaticWhenDeactivated)
        return;
    if (consts.support != 0 && getMap())
        SetTileValue(0, consts.background);
    if (staticFlag && staticCountdown == 0) {
        staticCountdown = 2;
        staticPos = vars.pos;
        staticAngle = vars.angle;
    }
}

void CBox2DShape::SetDormant(bool dormant)
{
    // Only a body whose world still lives, and never inside its step.
    if (!body || worldLife.expired() || !world || world->IsLocked())
        return;
    b2compat::SetActive(body, !dormant);
}

void CBox2DShape::LeaveWorld(const b2World* gone)
{
    if (!gone || world != gone)
        return;
    body = nullptr;
    mainFixture = nullptr;
    extraFixtures.clear();
    world = nullptr;
    bodyMap = nullptr;
    // The built polygons are built again with the next body.
    pendingPolygons.insert(pendingPolygons.begin(), std::make_move_iterator(extraPolygons.begin()),
                           std::make_move_iterator(extraPolygons.end()));
    extraPolygons.clear();
    // No contact of the old world ends through the library any more.
    touchingSet.clear();
    collisionQueue.clear();
    platformPassSet.clear();
    stuck = false;
}

namespace {
// The world normal of a touching contact, computed as the library's world
// manifold computes it (without the points, which are not read here), from
// the transforms of its bodies A and B.
b2Vec2 worldNormalOf(const b2Contact& contact, const b2Transform& xfA, const b2Transform& xfB)
{
    const b2Manifold& manifold = *contact.GetManifold();
    switch (manifold.type) {
    case b2Manifold::e_circles: {
        b2Vec2 normal(1.0f, 0.0f);
        const b2Vec2 pointA = b2Mul(xfA, manifold.localPoint);
        const b2Vec2 pointB = b2Mul(xfB, manifold.points[0].localPoint);
        if (b2DistanceSquared(pointA, pointB) > b2_epsilon * b2_epsilon) {
            normal = pointB - pointA;
            normal.Normalize();
        }
        return normal;
    }
    case b2Manifold::e_faceA:
        return b2Mul(xfA.q, manifold.localNormal);
    case b2Manifold::e_faceB:
        return -b2Mul(xfB.q, manifold.localNormal);
    }
    return b2Vec2(0.0f, 0.0f);
}

// A touching contact of a body: the other body, and whether the body is the
// contact's body A.
struct TouchingContact
{
    b2Contact* contact;
    b2Body* other;
    bool bodyIsA;
};

// Calls visit(touching contact) for each touching contact of the body, in the
// order of its contact list. A body that is not static keeps its touching
// contacts in an array of their own with their side, in that order: the
// contacts that do not touch are not read at all. Before a run of visits, what each
// visit reads is asked for from memory at once (the contact, the other body,
// then its user data's lines that prefetchOther names), so that the waits
// overlap.
template <class PrefetchOther, class Visit>
void forEachTouchingContact(b2Body& body, PrefetchOther&& prefetchOther, Visit&& visit)
{
    if (body.GetType() == b2_staticBody) {
        for (b2ContactEdge* edge = body.GetContactList(); edge; edge = edge->next)
            if (edge->contact->IsTouching())
                visit(TouchingContact{edge->contact, edge->other, edge->contact->GetFixtureA()->GetBody() == &body});
        return;
    }
    const b2Body::ContactRef* refs = body.GetTouchingRefs();
    constexpr int32 kRun = 16;
    TouchingContact run[kRun];
    int32 i = body.GetTouchingRefCount() - 1;
    while (i >= 0) {
        int32 count = 0;
        for (; i >= 0 && count < kRun; --i) {
            const b2Body::ContactRef& ref = refs[i];
            run[count++] = TouchingContact{ref.contact, ref.other, ref.isA};
            // The contact's flags and its manifold; the lines between them
            // (its list links and fixtures) only a contact with the map reads.
            const char* manifold = reinterpret_cast<const char*>(ref.contact->GetManifold());
            __builtin_prefetch(ref.contact);
            __builtin_prefetch(manifold);
            __builtin_prefetch(manifold + sizeof(b2Manifold) - 1);
            __builtin_prefetch(ref.other);
        }
        for (int32 k = 0; k < count; ++k)
            prefetchOther(b2compat::GetUserData(run[k].other));
        for (int32 k = 0; k < count; ++k)
            visit(run[k]);
    }
}

} // namespace

void CBox2DShape::prefetchForQuery(int stage) const
{
    switch (stage) {
    case 0:
        // The shape's blob and radius, its main fixture (beside its body and
        // world); whether the blob is alive and loose.
        __builtin_prefetch(&blob);
        __builtin_prefetch(&consts.radius);
        __builtin_prefetch(&mainFixture);
        if (blob) {
            __builtin_prefetch(&blob->dead);
            __builtin_prefetch(&blob->removed);
            __builtin_prefetch(&blob->inventoryBlob);
        }
        break;
    case 1:
        // The fixture's body and proxies (it may span two lines).
        if (mainFixture) {
            const char* lines = reinterpret_cast<const char*>(mainFixture);
            __builtin_prefetch(lines);
            __builtin_prefetch(lines + sizeof(b2Fixture) - 1);
        }
        break;
    case 2:
        // The body's user data (its first line), and the proxy with the
        // fixture's own box.
        if (mainFixture) {
            __builtin_prefetch(mainFixture->GetBody());
            mainFixture->PrefetchFatAABB(0, 0);
        }
        break;
    default:
        break;
    }
}

void CBox2DShape::prefetchForDeltaRead(int stage) const
{
    CShape::prefetchForDeltaRead(stage);
    if (stage == 0)
        __builtin_prefetch(&body);
    else if (body)
        for (size_t offset = 0; offset < sizeof(b2Body); offset += 64)
            __builtin_prefetch(reinterpret_cast<const char*>(body) + offset);
}

void CBox2DShape::prefetchForUpdate(int stage) const
{
    if (stage == 0) {
        // The state and constants; the history's place, the touches and the
        // queue; this kind's own fields, the body pointer first.
        CShape::prefetchForReplication();
        // The script list and the holder's flags (they end where the
        // component's blob pointer begins), and the marks after the static
        // countdown.
        __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(&blob) - 1));
        __builtin_prefetch(&isPolygon);
        // The platform passes, which each update empties (their list head
        // and count, the line after the component's flags).
        __builtin_prefetch(reinterpret_cast<const char*>(&platformPassSet) + 16);
        __builtin_prefetch(&historyIndex);
        __builtin_prefetch(&collisionQueue);
        __builtin_prefetch(&touchingSet);
        __builtin_prefetch(&body);
        __builtin_prefetch(&unstickCount);
        __builtin_prefetch(&pendingPolygons);
        return;
    }
    // On the ticks on which an awake shape checks its touches, the touched
    // blobs' shape pointers are asked for too (the list's entries first),
    // the first two steps of what the check reads of each one.
    const bool checksTouches = !staticFlag && netAwake && !touchingSet.empty() && getGameTicks() % 45 == 0;
    if (stage == 1) {
        // The history entry this tick writes.
        __builtin_prefetch(&history[historyIndex % kHistorySize]);
        if (checksTouches) {
            const char* first = reinterpret_cast<const char*>(touchingSet.data());
            const char* last = reinterpret_cast<const char*>(touchingSet.data() + touchingSet.size()) - 1;
            for (const char* line = first; line < last && line < first + 4 * 64; line += 64)
                __builtin_prefetch(line);
            __builtin_prefetch(last);
        }
    } else if (stage == 2 && checksTouches) {
        for (size_t i = 0; i < touchingSet.size() && i < 32; ++i)
            if (const CBlob* other = touchingSet[i].first)
                __builtin_prefetch(&other->shape);
    }
    if (!body)
        return;
    if (stage == 1) {
        const char* lines = reinterpret_cast<const char*>(body);
        for (size_t offset = 0; offset < sizeof(b2Body); offset += 64)
            __builtin_prefetch(lines + offset);
    } else if (stage == 2 && body->GetType() != b2_staticBody) {
        // The touching contacts that the contact reads walk (their first lines).
        const char* refs = reinterpret_cast<const char*>(body->GetTouchingRefs());
        const size_t bytes = size_t(body->GetTouchingRefCount()) * sizeof(b2Body::ContactRef);
        for (size_t offset = 0; offset < bytes && offset < 4 * 64; offset += 64)
            __builtin_prefetch(refs + offset);
        // The tiles the stuck test reads: the rows of the shape's box and
        // one tile around it.
        if (consts.mapCollisions && !isStatic())
            prefetchTilesAround();
    } else if (stage >= 3 && !staticFlag && netAwake && body->GetType() != b2_staticBody && body->IsAwake()) {
        // On a tick on which the contact read may run: the touching contacts
        // among the entries asked for at stage 2 (their flags' and their
        // manifold's lines) and the bodies at their other ends, then those
        // bodies' shapes (their position and offset). The update may not
        // come to the contact read (the blob may not run, or be in a map
        // that has gone), and a body of a map that has gone may name a shape
        // already deleted: the other shape is not read, only the address of
        // its position is worked out, from where it lies in this shape.
        const b2Body::ContactRef* refs = body->GetTouchingRefs();
        const int32 count = std::min<int32>(body->GetTouchingRefCount(), int32(4 * 64 / sizeof(b2Body::ContactRef)));
        const uintptr_t offsetInShape =
            reinterpret_cast<uintptr_t>(&offset) - reinterpret_cast<uintptr_t>(static_cast<const CShape*>(this));
        for (int32 i = 0; i < count; ++i) {
            const b2Body::ContactRef& ref = refs[i];
            if (stage == 3) {
                const char* manifold = reinterpret_cast<const char*>(ref.contact->GetManifold());
                __builtin_prefetch(ref.contact);
                __builtin_prefetch(manifold);
                __builtin_prefetch(manifold + sizeof(b2Manifold) - 1);
                __builtin_prefetch(ref.other);
            } else if (stage == 4) {
                if (const void* other = b2compat::GetUserData(ref.other))
                    __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(other) + offsetInShape));
            }
        }
    }
}

void CBox2DShape::prefetchTilesAround() const
{
    const CMap* map = blob ? blob->getMapPointer() : nullptr;
    if (!map || map->tilesize <= 0.0f || map->tiles.empty())
        return;
    const f32 t = map->tilesize;
    const Vec2f pos = vars.pos;
    const f32 left = (pos.X - width / 2) / t - 1.0f, right = (pos.X + width / 2) / t + 1.0f;
    const f32 top = (pos.Y - height / 2) / t - 1.0f, bottom = (pos.Y + height / 2) / t + 1.0f;
    const f32 columns = f32(map->tilemapwidth), rows = f32(map->tilemapheight);
    if (!(left < columns && right >= 0.0f && top < rows && bottom >= 0.0f) || right - left > 8.0f ||
        bottom - top > 8.0f)
        return;
    const size_t mapWidth = size_t(map->tilemapwidth);
    const size_t firstColumn = size_t(std::max(left, 0.0f)), lastColumn = size_t(std::min(right, columns - 1.0f));
    const size_t firstRow = size_t(std::max(top, 0.0f)), lastRow = size_t(std::min(bottom, rows - 1.0f));
    const size_t held = map->tiles.size();
    for (size_t row = firstRow; row <= lastRow; ++row) {
        const size_t from = row * mapWidth + firstColumn, to = row * mapWidth + lastColumn;
        if (to >= held)
            break;
        const char* first = reinterpret_cast<const char*>(&map->tiles[from]);
        const char* last = reinterpret_cast<const char*>(&map->tiles[to]) + sizeof(Tile) - 1;
        for (const char* line = first; line < last; line += 64)
            __builtin_prefetch(line);
        __builtin_prefetch(last);
    }
}

void CBox2DShape::ReadContacts()
{
    vars.groundNormal = Vec2f(0, 0);
    vars.old_onground = vars.onground;
    vars.old_onladder = vars.onladder;
    vars.old_onwall = vars.onwall;
    vars.old_onceiling = vars.onceiling;
    vars.onground = vars.onwall = vars.onceiling = vars.onmap = false;
    vars.totalImpulse = vars.frictionImpulse = 0.0f;
    bool lastWithMap = false;
    // Every shape with a body is a box shape (only a box shape makes one and
    // names itself its user data): what the visit reads of the other shape
    // is its position and offset, the fields themselves.
    auto prefetchOther = [](void* userData) {
        // The two lie in one 16-byte block (CShape).
        if (const auto* other = static_cast<const CBox2DShape*>(static_cast<CShape*>(userData)))
            __builtin_prefetch(&other->offset);
    };
    forEachTouchingContact(*body, prefetchOther, [&](const TouchingContact& touching) {
        b2Contact* contact = touching.contact;
        auto* other = static_cast<CShape*>(b2compat::GetUserData(touching.other));
        if (!touchingContactIsSolid(contact, other != nullptr))
            return;
        const b2Transform& own = body->GetTransform();
        const b2Transform& others = touching.other->GetTransform();
        const b2Vec2 normal =
            touching.bodyIsA ? worldNormalOf(*contact, own, others) : worldNormalOf(*contact, others, own);
        Vec2f n(normal.x, normal.y);
        if (other) {
            const auto* otherShape = static_cast<const CBox2DShape*>(other);
            const Vec2f apart = (vars.pos + offset) - (otherShape->vars.pos + otherShape->offset);
            if (apart.X * n.X + apart.Y * n.Y < 0.0f)
                n = -n;
        } else if (touching.bodyIsA) {
            // The manifold's normal points from fixture A to fixture B: seen
            // from this shape, the map pushes the other way.
            n = -n;
        }
        vars.groundNormal += n;
        if (n.Y < -0.5f)
            vars.onground = true;
        if (n.Y > 0.5f)
            vars.onceiling = true;
        if (std::fabs(n.X) > 0.5f)
            vars.onwall = true;
        vars.onmap = lastWithMap = (other == nullptr);
        const b2Manifold* points = contact->GetManifold();
        for (int i = 0; i < points->pointCount; ++i) {
            vars.totalImpulse += points->points[i].normalImpulse;
            vars.frictionImpulse += points->points[i].tangentImpulse;
        }
    });
    if (vars.onground || vars.onceiling || vars.onwall || lastWithMap) {
        const f32 length = fastLength(vars.groundNormal);
        if (length >= 1.1920929e-7f)
            vars.groundNormal = vars.groundNormal / length;
    }
}

void CBox2DShape::UpdateBody()
{
    if (!body)
        return;
    UpdateStaticBody();
    f32 angle = std::fmod(body->GetAngle() * 180.0f / kPi, 360.0f);
    while (angle < 0.0f)
        angle += 360.0f;
    vars.angle = angle;
    vars.angvel = (1.0f / ticksPerSecond()) * (body->GetAngularVelocity() / box2dshape::kPixelsToMetres);
    CheckFacing();
}

void CBox2DShape::AddForceAtPosition(Vec2f force, Vec2f position)
{
    if (!acceptFinite(force, "force") || !acceptFinite(position, "force position"))
        return;
    if (body && b2compat::IsActive(body) && !(blob && blob->isInInventory())) {
        if (body->GetType() != b2_dynamicBody)
            return;
        const f32 scale = box2dshape::kForceScale;
        body->ApplyForce(b2Vec2(force.X * scale, force.Y * scale), toMetres(position), true);
        return;
    }
    AddForce(force);
}

void CBox2DShape::HoldStill()
{
    KeepPhysicsValuesUsable();
    SetAngleDegrees(staticAngle);
    vars.oldpos = vars.pos;
    vars.pos = staticPos;
    if (b2compat::IsActive(body))
        body->SetTransform(toMetres(vars.pos + rotated(offset, vars.angle)), vars.angle * kPi / 180.0f);
    pendingForce = Vec2f(0, 0);
    SetVelocity(Vec2f(0, 0));
    SetAngularVelocity(0.0f);
    body->SetAwake(false);
    vellen = oldVellen = 0.0f;
}

void CBox2DShape::FlipStatic()
{
    if (staticFlag) {
        body->SetType(b2_dynamicBody);
        if (consts.support != 0 && getMap())
            SetTileValue(0, consts.background);
        staticFlag = false;
        body->SetAwake(true);
    } else {
        // The blobs passing through the body (their contacts disabled) meet it
        // from now on: an ignore-collision link between such a pair goes. The
        // library drops a body's contacts when its type changes; the pairs
        // that still touch come back as new contacts at the next step and are
        // judged afresh.
        std::vector<CBlob*> passing;
        for (b2ContactEdge* edge = body->GetContactList(); edge; edge = edge->next) {
            b2Contact* contact = edge->contact;
            auto* other = static_cast<CShape*>(b2compat::GetUserData(edge->other));
            if (contact->IsTouching() && !contact->IsEnabled() && other && other->blob)
                passing.push_back(other->blob);
        }
        body->SetType(b2_staticBody);
        if (consts.support != 0 && getMap())
            SetTileValue(blob ? blob->getNetworkID() : 0, consts.background);
        staticFlag = true;
        vellen = oldVellen = 0.0f;
        for (CBlob* other : passing) {
            if (!blob)
                break;
            if (blob->ignoreCollisionBlob == other)
                blob->IgnoreCollisionWhileOverlapped(nullptr, 0);
            if (other->ignoreCollisionBlob == blob)
                other->IgnoreCollisionWhileOverlapped(nullptr, 0);
        }
    }
    ApplyMassData();
    if (blob)
        blob->onSetStatic(staticFlag);
}

void CBox2DShape::Update()
{
    KeepPhysicsValuesUsable();
    // A shape stuck in solid map tries to get out first; while it stays
    // stuck only its scripts and history run.
    bool bodyWork = !stuck || RecoverFromSolid();
    if (bodyWork) {
        if (unstickCount > 0)
            --unstickCount;
        if (!body)
            CreateBody();
        bodyWork = body != nullptr;
    }
    if (bodyWork) {
        platformPassSet.clear();
        if (!pendingPolygons.empty()) {
            for (auto& polygon : pendingPolygons)
                extraPolygons.push_back(std::move(polygon));
            pendingPolygons.clear();
            DestroyFixtures();
            RebuildFixtures();
        }
        if (isPolygon == 1 && consts.radius > 100.0f && mapRulesValues().gameTime % 120 == 0) {
            if (CConsole* console = getConsole())
                console->printfDefault("too much radius %f %f %f ", consts.radius, width, height);
            consts.radius = 16.0f;
            width = height = 8.0f;
        }
        if (staticCountdown > 0) {
            HoldStill();
        } else {
            // The blob's keys changed (its player, a bot or a script pressed
            // or let go of one): its body wakes, whatever the network said
            // of it.
            if (blob && blob->movement && blob->movement->vars.keys != blob->movement->vars.old_keys) {
                body->SetAwake(true);
                netAwake = true;
            }
            if (!netAwake)
                HoldStill();
            if (blob && blob->isInInventory())
                body->SetAwake(false);
        }
        if (staticCountdown > 0 && --staticCountdown == 0)
            FlipStatic();
        if (!staticFlag && body && body->IsAwake() && netAwake && getGameTicks() % 45 == 0)
            DropStaleTouches();
        if (!staticFlag && body && body->IsAwake() && netAwake) {
            ReadContacts();
            UpdateBody();
            if (isSimulatedHere() && (forceStuckTest || (consts.mapCollisions && !isStatic() && body->IsAwake() &&
                                                     b2compat::IsActive(body) && netAwake))) {
                forceStuckTest = false;
                stuck = isInsideSolidAt(vars.pos);
            }
        }
    }
    if (doTickScripts) {
        for (size_t i = 0; i < scriptDataCount(); ++i) {
            ScriptData* data = scriptDataAt(i);
            if (!data || !data->script || !canRunScript(data))
                continue;
            CallHook(data->script, data->script->hook(ScriptHook::Shape_onTick));
        }
    }
    if (body) {
        // A sleeping body refreshes its surroundings every 18th tick only,
        // spread over the blobs by their net id.
        const MapRulesValues rules = mapRulesValues();
        const u32 spread = u32(blob ? blob->getNetworkID() : 0) + u32(rules.gameTime);
        if ((body->IsAwake() && netAwake) || spread % 18 == 0) {
            if (rules.engine_floodlayer_updates) {
                UpdateWater();
                UpdateFire();
            }
            // The scripts have run since the check at the top of the update.
            keepUsable(consts.drag, 0.0f, true, "drag", blob);
            keepUsable(vars.waterDragScale, 1.0f, true, "water drag scale", blob);
            f32 damping = consts.drag * (vars.inwater ? vars.waterDragScale : 1.0f);
            if (!std::isfinite(damping))
                damping = 0.0f;
            body->SetLinearDamping(damping);
            body->SetAngularDamping(damping);
            if (consts.transports)
                Transport();
        }
    }
    RecordHistory();
}
