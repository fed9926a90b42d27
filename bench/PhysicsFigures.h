#pragma once
// Counts of what the physics step walks: bodies, fixtures and contacts of a
// world, and the time-of-impact events one step handled. The world
// benchmark prints them beside its tick times, so that a change to how the
// engine feeds the physics library shows where its work went.
#include <box2d/box2d.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace orvbench {

struct PhysicsCounts
{
    int bodies = 0, staticBodies = 0, dynamicBodies = 0, awakeDynamic = 0, bullets = 0;
    int fixtures = 0, dynamicFixtures = 0, sensorFixtures = 0, edgeFixtures = 0;
    int contacts = 0, touching = 0, enabled = 0, withSensor = 0, withEdge = 0, betweenDynamic = 0,
        withStaticBody = 0, bothAsleep = 0, toiEvents = 0;
};

inline PhysicsCounts countPhysics(b2World& world)
{
    PhysicsCounts n;
    for (b2Body* b = world.GetBodyList(); b; b = b->GetNext()) {
        ++n.bodies;
        const bool dyn = b->GetType() == b2_dynamicBody;
        n.staticBodies += b->GetType() == b2_staticBody;
        n.dynamicBodies += dyn;
        n.awakeDynamic += dyn && b->IsAwake();
        n.bullets += b->IsBullet();
        for (b2Fixture* f = b->GetFixtureList(); f; f = f->GetNext()) {
            ++n.fixtures;
            n.dynamicFixtures += dyn;
            n.sensorFixtures += f->IsSensor();
            n.edgeFixtures += f->GetType() == b2Shape::e_edge;
        }
    }
    for (b2Contact* c = world.GetContactList(); c; c = c->GetNext()) {
        ++n.contacts;
        b2Fixture* a = c->GetFixtureA();
        b2Fixture* b = c->GetFixtureB();
        n.touching += c->IsTouching();
        n.enabled += c->IsEnabled();
        n.withSensor += a->IsSensor() || b->IsSensor();
        const bool edge = a->GetType() == b2Shape::e_edge || b->GetType() == b2Shape::e_edge;
        n.withEdge += edge;
        n.betweenDynamic += a->GetBody()->GetType() == b2_dynamicBody && b->GetBody()->GetType() == b2_dynamicBody;
        n.withStaticBody += !edge && (a->GetBody()->GetType() == b2_staticBody || b->GetBody()->GetType() == b2_staticBody);
        n.bothAsleep += !a->GetBody()->IsAwake() && !b->GetBody()->IsAwake();
    }
    n.toiEvents = world.GetTOIEventCount();
    return n;
}

inline void printPhysics(const char* when, const PhysicsCounts& n)
{
    std::printf("[ figure ] physics %s: %d bodies (%d static, %d dynamic, %d awake, %d bullets); %d fixtures "
                "(%d on dynamic bodies, %d sensors, %d map edges); %d contacts (%d touching, %d enabled, %d with a "
                "sensor, %d with a map edge, %d blob-blob dynamic, %d with a static blob, %d both asleep); %d "
                "time-of-impact events in the last step\n",
                when, n.bodies, n.staticBodies, n.dynamicBodies, n.awakeDynamic, n.bullets, n.fixtures,
                n.dynamicFixtures, n.sensorFixtures, n.edgeFixtures, n.contacts, n.touching, n.enabled, n.withSensor,
                n.withEdge, n.betweenDynamic, n.withStaticBody, n.bothAsleep, n.toiEvents);
}

// The time-of-impact events the world's last step handled.
inline int toiEventsOfLastStep(b2World& world)
{
    return world.GetTOIEventCount();
}

// A copy of `source`'s bodies and fixtures in a world of the physics
// library alone (no contact filter, no listener, no engine around it), each
// body asleep or awake as in the source; the bodies awake in the source
// are kept awake, as walking bots are. Returns the times in ms of `steps`
// steps, `spacing` apart (back to back for a zero spacing), after `settle`
// untimed steps in which the copy finds its contacts.
inline std::vector<double> timeBareCopy(b2World& source, int settle, int steps, std::chrono::microseconds spacing,
                                        int& contacts)
{
    b2World copy(source.GetGravity());
    for (b2Body* b = source.GetBodyList(); b; b = b->GetNext()) {
        b2BodyDef def;
        def.type = b->GetType();
        def.position = b->GetPosition();
        def.angle = b->GetAngle();
        def.linearVelocity = b->GetLinearVelocity();
        def.angularVelocity = b->GetAngularVelocity();
        def.linearDamping = b->GetLinearDamping();
        def.angularDamping = b->GetAngularDamping();
        def.awake = b->IsAwake();
        def.allowSleep = !(b->GetType() == b2_dynamicBody && b->IsAwake());
        def.fixedRotation = b->IsFixedRotation();
        def.bullet = b->IsBullet();
        def.gravityScale = b->GetGravityScale();
        b2Body* body = copy.CreateBody(&def);
        for (b2Fixture* f = b->GetFixtureList(); f; f = f->GetNext()) {
            b2FixtureDef fd;
            fd.shape = f->GetShape();
            fd.density = f->GetDensity();
            fd.friction = f->GetFriction();
            fd.restitution = f->GetRestitution();
            fd.isSensor = f->IsSensor();
            fd.filter = f->GetFilterData();
            body->CreateFixture(&fd);
        }
        if (b->GetType() == b2_dynamicBody) {
            b2MassData mass;
            b->GetMassData(&mass);
            body->SetMassData(&mass);
        }
    }
    const float dt = 1.0f / 30.0f;
    for (int i = 0; i < settle; ++i)
        copy.Step(dt, 4, 2);
    std::vector<double> times;
    auto next = std::chrono::steady_clock::now();
    for (int i = 0; i < steps; ++i) {
        if (spacing.count() > 0) {
            next += spacing;
            std::this_thread::sleep_until(next);
        }
        const auto start = std::chrono::steady_clock::now();
        copy.Step(dt, 4, 2);
        const auto end = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        if (end > next)
            next = end;
    }
    contacts = copy.GetContactCount();
    return times;
}

} // namespace orvbench
