#include "map/LegacyPhysics.h"

void CLegacyPhysics::Update()
{
    size_t kept = 0;
    for (DebrisBody* body : bodies) {
        if (--body->life <= 0) {
            delete body;
            continue;
        }
        bodies[kept++] = body;
    }
    bodies.resize(kept);
}

void CLegacyPhysics::Clear()
{
    for (DebrisBody* body : bodies)
        delete body;
    bodies.clear();
}

DebrisBody* CLegacyPhysics::AddBody(u32 offset)
{
    DebrisBody* body = new DebrisBody();
    body->offset = offset;
    body->life = kStandInLifeTicks;
    bodies.push_back(body);
    return body;
}
