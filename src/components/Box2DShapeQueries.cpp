// The Box2D shape's questions about space: where a segment meets the body,
// and whether the shape, put somewhere else, would overlap the map or
// another blob.
#include <box2d/b2_distance.h>

#include <cmath>

#include "blob/Blob.h"
#include "components/Box2DShape.h"
#include "components/Box2DShapeUnits.h"
#include "map/Map.h"

using namespace box2dshape;

namespace {
bool finite(Vec2f v) { return std::isfinite(v.X) && std::isfinite(v.Y); }

// Looks for a fixture that the shape, placed at the query transform, would
// overlap; stops at the first.
class CShapeOverlapCallback : public b2QueryCallback
{
public:
    CShapeOverlapCallback(CBox2DShape& shape, const b2Transform& at) : shape(shape), at(at) {}

    bool ReportFixture(b2Fixture* fixture) override
    {
        b2Body* otherBody = fixture->GetBody();
        if (otherBody == shape.body)
            return true;
        if (!isMapOrLoose(fixture) && !shape.canTouch(static_cast<CShape*>(b2compat::GetUserData(otherBody))))
            return true;
        const b2Shape* otherShape = fixture->GetShape();
        if (otherShape->GetChildCount() < 1)
            return true;
        b2DistanceInput input;
        input.proxyA.Set(otherShape, 0);
        input.transformA = otherBody->GetTransform();
        input.transformB = at;
        input.useRadii = true;
        for (b2Fixture* own = shape.body->GetFixtureList(); own; own = own->GetNext()) {
            if (own->GetShape()->GetChildCount() < 1)
                continue;
            input.proxyB.Set(own->GetShape(), 0);
            b2SimplexCache cache;
            cache.count = 0;
            b2DistanceOutput output;
            b2Distance(&output, &cache, &input);
            if (output.distance < 1.1920929e-6f) {
                overlapped = true;
                return false;
            }
        }
        return true;
    }

    bool overlapped = false;

private:
    // Map geometry, or a body that belongs to no live blob's shape: tested
    // without asking whether the blobs may touch.
    static bool isMapOrLoose(b2Fixture* fixture)
    {
        if (fixture->GetType() == b2Shape::e_edge)
            return true;
        auto* other = static_cast<CShape*>(b2compat::GetUserData(fixture->GetBody()));
        auto* box = dynamic_cast<CBox2DShape*>(other);
        if (!other || (box && !box->mainFixture))
            return true;
        return !other->blob || !other->blob->isAlive();
    }

    CBox2DShape& shape;
    b2Transform at;
};
} // namespace

bool CBox2DShape::RayCast(Vec2f from, Vec2f to, Vec2f& point)
{
    if (!active || !body || !body->GetFixtureList())
        return false;
    // A non-finite end has no segment (and would feed the library NaNs).
    if (!finite(from) || !finite(to))
        return false;
    b2RayCastInput input;
    input.p1 = toMetres(from);
    input.p2 = toMetres(to);
    input.maxFraction = 1.0f;
    const b2Transform& transform = body->GetTransform();
    const Vec2f span = from - to;
    const bool segment = span.X * span.X + span.Y * span.Y > 0.001f;
    bool hit = false;
    f32 fraction = 0.0f;
    for (b2Fixture* f = body->GetFixtureList(); f && !hit; f = f->GetNext()) {
        const b2Shape* s = f->GetShape();
        if (s->TestPoint(transform, input.p1)) {
            hit = true;
            fraction = 0.0f;
        } else if (segment && s->GetChildCount() > 0) {
            b2RayCastOutput output;
            if (s->RayCast(&output, input, transform, 0)) {
                hit = true;
                fraction = output.fraction;
            }
        }
    }
    if (!hit)
        return false;
    point = from + (to - from) * fraction;
    return true;
}

bool CBox2DShape::isOverlappedAtPosition(Vec2f position, f32 angleDegrees)
{
    // The body's own world is the map's: the one it was made in.
    if (!getMap() || !body || !body->GetFixtureList())
        return false;
    if (!finite(position) || !std::isfinite(angleDegrees))
        return false;
    const b2Transform at(toMetres(position), b2Rot(angleDegrees * 3.1415927f / 180.0f));
    // The query box: every fixture's box at the transform, shrunk on each side.
    b2AABB query;
    bool first = true;
    for (b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext()) {
        if (f->GetShape()->GetChildCount() < 1)
            continue;
        b2AABB box;
        f->GetShape()->ComputeAABB(&box, at, 0);
        const b2Vec2 shrink(0.19999999f, 0.19999999f);
        box.lowerBound += shrink;
        box.upperBound -= shrink;
        if (first)
            query = box;
        else
            query.Combine(box);
        first = false;
    }
    if (first)
        return false;
    CShapeOverlapCallback callback(*this, at);
    body->GetWorld()->QueryAABB(&callback, query);
    return callback.overlapped;
}
