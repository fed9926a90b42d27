// A scene the physics library steps: a pile (pressed between two floors, or
// falling as a heap or in loose rows) on rows of static blocks, a kinematic
// paddle sweeping it, fast bullets
// fired at a thin wall, and bodies turned static, destroyed, made bullets,
// put to sleep and made sensors on the way; a contact listener disables
// some contacts. In one layout the kinematic body ploughs fast through rows
// thrown down onto the blocks, and its contacts reset other bodies' masses:
// a time-of-impact pass that put off timing a contact must time it before
// either moves a sweep (an event of the kinematic body, or a mass reset in
// a callback), or the events differ. It prints, every 20 steps, a hash of every body's state
// and of the contacts, and the listener's counts.
//
// Built twice, against Debian's library as it comes and against ours: the
// two must print the very same lines (the patch changes what a step costs,
// never what it does), as long as no body has been still for
// b2_timeToRestApart, or crept for b2_timeToRestCreeping, while bodies it
// touches move. Past that, ours lets it sleep on its own: with a fourth argument, "positions", the scene prints
// at the end every body's position in thousandths of a pixel (40 pixels a
// metre), which must stay within a pixel of the unpatched run's.
//
// Layouts 5 to 9 take support away from a heap that has come to rest (in
// ours, much of it resting apart beside a body that never sleeps): the top
// row of blocks under it removed (a pit 3, 4 or 9 blocks, 24, 32 or 72
// pixels, wide), a body of its bottom row destroyed, or (layout 9) a tall
// box destroyed under a chain of four planks stacked on it, which then
// rest, one through the other, on nothing. The scene prints
// every body's position as the support goes ("before") and at the end
// ("body"): what falls in the unpatched run must fall in ours, to the same
// place.
#include <box2d/box2d.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

uint64_t hash = 1469598103934665603ull;

void mix(const void* data, size_t size)
{
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) {
        hash ^= bytes[i];
        hash *= 1099511628211ull;
    }
}

void mixFloat(float value) { mix(&value, sizeof value); }

struct Listener : b2ContactListener
{
    int begun = 0, ended = 0, presolved = 0, postsolved = 0;
    // Layout 4: a contact of the kinematic body resets the mass of another
    // body before it is solved (also in the time-of-impact pass).
    const b2Body* kinematic = nullptr;
    std::vector<b2Body*>* reset = nullptr;
    void BeginContact(b2Contact*) override { ++begun; }
    void EndContact(b2Contact*) override { ++ended; }
    void PreSolve(b2Contact* contact, const b2Manifold*) override
    {
        ++presolved;
        const uintptr_t a = contact->GetFixtureA()->GetBody()->GetUserData().pointer;
        const uintptr_t b = contact->GetFixtureB()->GetBody()->GetUserData().pointer;
        if ((a + b) % 11 == 0)
            contact->SetEnabled(false);
        if (reset && (contact->GetFixtureA()->GetBody() == kinematic || contact->GetFixtureB()->GetBody() == kinematic)) {
            b2Body* body = (*reset)[size_t(presolved) % reset->size()];
            if (body)
                body->ResetMassData();
        }
    }
    void PostSolve(b2Contact*, const b2ContactImpulse* impulse) override
    {
        ++postsolved;
        mixFloat(impulse->normalImpulses[0]);
    }
};

b2Body* box(b2World& world, b2BodyType type, float x, float y, float half, uintptr_t id)
{
    b2BodyDef def;
    def.type = type;
    def.position.Set(x, y);
    def.userData.pointer = id;
    b2Body* body = world.CreateBody(&def);
    b2PolygonShape shape;
    shape.SetAsBox(half, half);
    body->CreateFixture(&shape, type == b2_staticBody ? 0.0f : 1.0f)->SetFriction(0.6f);
    return body;
}

} // namespace

int main(int argc, char** argv)
{
    const int steps = argc > 1 ? std::atoi(argv[1]) : 200;
    const int count = argc > 2 ? std::atoi(argv[2]) : 600;
    // 0: pressed between the floors; 1: loose rows falling from high up;
    // 2: a heap made just above the blocks, under no ceiling; 3: rows made
    // asleep, pressed together in the air, that the paddle wakes a body at a
    // time (a touch that begins wakes a body whose older contacts are then
    // updated in the same step); 4: rows thrown down onto the blocks while
    // a fast kinematic body ploughs through them.
    const int layout = argc > 3 ? std::atoi(argv[3]) : 0;
    // The support goes at this step (layouts 5 to 9).
    const bool support = layout >= 5;
    const int supportGoes = argc > 5 ? std::atoi(argv[5]) : 300;
    const bool loose = layout == 1;
    const bool positions = argc > 4 && std::string(argv[4]) == "positions";

    b2World world(b2Vec2(0.0f, 10.0f));
    Listener listener;
    world.SetContactListener(&listener);
    b2BodyDef groundDef;
    b2Body* ground = world.CreateBody(&groundDef);
    for (int i = 0; i < 30; ++i) {
        b2EdgeShape floor;
        floor.SetTwoSided(b2Vec2(float(i) * 2.0f, 0.0f), b2Vec2(float(i) * 2.0f + 2.0f, 0.0f));
        ground->CreateFixture(&floor, 0.0f);
        if (layout == 0) {
            b2EdgeShape ceiling;
            ceiling.SetTwoSided(b2Vec2(float(i) * 2.0f, -1.4f), b2Vec2(float(i) * 2.0f + 2.0f, -1.4f));
            ground->CreateFixture(&ceiling, 0.0f);
        }
    }
    uintptr_t id = 1;
    const int blocks = support ? 40 : count / 2 + 20;
    std::vector<b2Body*> blockBodies;
    for (int row = 0; row < 3; ++row)
        for (int i = 0; i < blocks; ++i)
            blockBodies.push_back(box(world, b2_staticBody, 0.1f + float(i) * 0.2f, -0.1f - float(row) * 0.2f, 0.1f, id++));
    std::vector<b2Body*> pile;
    for (int i = 0; i < count; ++i) {
        b2BodyDef def;
        def.type = b2_dynamicBody;
        if (loose)
            def.position.Set(0.2f + float(i % 100) * 0.3f, -0.8f - float(i / 100) * 4.0f);
        else if (layout == 2)
            def.position.Set(0.2f + float(i % 40) * 0.22f, -0.8f - float(i / 40) * 0.22f);
        else if (layout == 3)
            def.position.Set(0.2f + float(i % 40) * 0.14f, -0.8f - float(i / 40) * 0.14f);
        else if (layout == 4) {
            def.position.Set(0.2f + float(i % 40) * 0.25f, -0.6f - float(i / 40) * 0.5f);
            def.linearVelocity.Set(0.0f, 4.0f + float(i % 7));
        } else if (layout == 9) {
            // The tall box on the blocks, the four planks on it, and beside
            // the box (touching it only) a box that never sleeps.
            if (i == 0)
                def.position.Set(1.0f, -0.905f);
            else if (i < 5)
                def.position.Set(1.0f, -1.3f - float(i - 1) * 0.185f);
            else
                def.position.Set(1.39f, -0.695f);
        } else if (support) {
            // A heap made at once just above the blocks: columns of boxes,
            // each over a block of its own, 12 a row; last, at the right
            // end of the bottom row, a box that never sleeps keeps the
            // island awake.
            const bool keeper = i == count - 1;
            def.position.Set(keeper ? 2.68f : 0.3f + float(i % 12) * 0.2f, keeper ? -0.695f : -0.695f - float(i / 12) * 0.185f);
        }
        else
            def.position.Set(0.2f + float(i % 200) * 0.15f, -0.1f - float(i / 200) * 0.15f);
        def.awake = layout != 3;
        def.userData.pointer = id++;
        b2Body* body = world.CreateBody(&def);
        if (i % 3 == 0 || support) {
            b2PolygonShape shape;
            if (layout == 9 && i < 5)
                shape.SetAsBox(0.3f, i == 0 ? 0.3f : 0.09f);
            else
                shape.SetAsBox(support ? 0.09f : 0.1f, support ? 0.09f : 0.1f);
            body->CreateFixture(&shape, 1.0f)->SetFriction(0.6f);
        } else {
            b2CircleShape shape;
            shape.m_radius = 0.075f;
            body->CreateFixture(&shape, 1.0f)->SetFriction(0.6f);
        }
        pile.push_back(body);
    }
    if (support)
        pile.back()->SetSleepingAllowed(false);
    b2Body* paddle = box(world, b2_kinematicBody, 1.0f, -1.0f, 0.3f, id++);
    paddle->SetLinearVelocity(b2Vec2(1.5f, 0.0f));
    if (support) {
        // Out of the way.
        paddle->SetTransform(b2Vec2(100.0f, -1.0f), 0.0f);
        paddle->SetLinearVelocity(b2Vec2(0.0f, 0.0f));
    }
    if (layout == 4) {
        paddle->SetTransform(b2Vec2(-0.5f, -0.7f), 0.0f);
        paddle->SetLinearVelocity(b2Vec2(6.0f, 0.0f));
        listener.kinematic = paddle;
        listener.reset = &pile;
    }
    b2BodyDef wallDef;
    wallDef.position.Set(40.0f, -3.0f);
    b2Body* wall = world.CreateBody(&wallDef);
    b2PolygonShape wallShape;
    wallShape.SetAsBox(0.02f, 3.0f);
    wall->CreateFixture(&wallShape, 0.0f);

    // On some steps, every stride-th body of the pile from the first changes.
    struct Change
    {
        int step, first, stride;
        void (*apply)(b2World& world, b2Body*& body);
    };
    const Change changes[] = {
        {40, 0, 97, [](b2World&, b2Body*& body) { body->SetType(b2_staticBody); }},
        {60, 5, 89,
         [](b2World& world, b2Body*& body) {
             world.DestroyBody(body);
             body = nullptr;
         }},
        {80, 7, 53, [](b2World&, b2Body*& body) { body->SetBullet(true); }},
        {90, 3, 37, [](b2World&, b2Body*& body) { body->GetFixtureList()->SetSensor(true); }},
        {100, 11, 61, [](b2World&, b2Body*& body) { body->SetAwake(false); }},
        {120, 3, 74, [](b2World&, b2Body*& body) { body->GetFixtureList()->SetSensor(false); }},
    };
    for (int step = 0; step < steps; ++step) {
        if (step % 10 == 0 && step < 60 && !support) {
            b2BodyDef def;
            def.type = b2_dynamicBody;
            def.bullet = step % 20 == 0;
            def.position.Set(35.0f, -3.0f + float(step % 30) * 0.1f);
            def.userData.pointer = id++;
            b2Body* bullet = world.CreateBody(&def);
            b2CircleShape shape;
            shape.m_radius = 0.05f;
            bullet->CreateFixture(&shape, 1.0f);
            bullet->SetLinearVelocity(b2Vec2(200.0f, 0.0f));
        }
        if (support && step == supportGoes) {
            for (b2Body* body = world.GetBodyList(); body; body = body->GetNext())
                std::printf("before %llu %ld %ld\n", static_cast<unsigned long long>(body->GetUserData().pointer),
                            std::lround(body->GetPosition().x * 40000.0), std::lround(body->GetPosition().y * 40000.0));
            // The pits: the top row's blocks from the first to the last.
            const int first = layout == 7 ? 3 : 5;
            const int last = layout == 5 ? 7 : layout == 6 ? 8 : 11;
            if (layout <= 7)
                for (int i = first; i <= last; ++i)
                    world.DestroyBody(blockBodies[size_t(2 * blocks + i)]);
            // A body of the heap's bottom row, under the middle; the box
            // under the chain.
            if (layout == 8 || layout == 9) {
                const size_t under = layout == 8 ? 6 : 0;
                world.DestroyBody(pile[under]);
                pile[under] = nullptr;
            }
        }
        for (const Change& change : changes)
            if (change.step == step && !support)
                for (int i = change.first; i < count; i += change.stride)
                    if (pile[size_t(i)])
                        change.apply(world, pile[size_t(i)]);
        world.Step(1.0f / 30.0f, 4, 2);
        if (positions) {
            if (step == steps - 1)
                for (b2Body* body = world.GetBodyList(); body; body = body->GetNext())
                    std::printf("body %llu %ld %ld\n", static_cast<unsigned long long>(body->GetUserData().pointer),
                                std::lround(body->GetPosition().x * 40000.0), std::lround(body->GetPosition().y * 40000.0));
            continue;
        }
        if (step % 20 == 19 || step == steps - 1) {
            for (b2Body* body = world.GetBodyList(); body; body = body->GetNext()) {
                const b2Vec2 p = body->GetPosition();
                const b2Vec2 v = body->GetLinearVelocity();
                for (float value : {p.x, p.y, body->GetAngle(), v.x, v.y, body->GetAngularVelocity()})
                    mixFloat(value);
                const int awake = body->IsAwake() ? 1 : 0;
                mix(&awake, sizeof awake);
            }
            int contacts = 0, touching = 0;
            for (b2Contact* contact = world.GetContactList(); contact; contact = contact->GetNext()) {
                ++contacts;
                touching += contact->IsTouching() ? 1 : 0;
                const uintptr_t a = contact->GetFixtureA()->GetBody()->GetUserData().pointer;
                const uintptr_t b = contact->GetFixtureB()->GetBody()->GetUserData().pointer;
                mix(&a, sizeof a);
                mix(&b, sizeof b);
            }
            std::printf("step %d: hash %016llx, %d contacts (%d touching), contacts begun %d ended %d, "
                        "presolved %d postsolved %d\n",
                        step + 1, static_cast<unsigned long long>(hash), contacts, touching, listener.begun,
                        listener.ended, listener.presolved, listener.postsolved);
        }
    }
    return 0;
}
