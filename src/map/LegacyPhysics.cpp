/*
 * Simulates falling tile debris as bodies of vertices joined by edges. In a step, Update calls
 * Integrate, which deletes the bodies that ended earlier, moves the vertices and presses on blobs,
 * and then SolveConstraints, which restores edge lengths, parts bodies from each other and from
 * solid tiles, and runs the water check. The collision code only writes a body's state; the body
 * itself goes at the next Integrate. Collide hands its result over in the one collision record, so
 * Respond must run before another test overwrites it. Vertices and edges are borrowed from pools
 * shared by the worlds.
 */
#include "map/LegacyPhysics.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/ApplicationState.h"
#include "app/Profiler.h"
#include "app/TaskScheduler.h"
#include "console/Console.h"
#include "console/ConsoleColour.h"
#include "console/RateBoundedLine.h"
#include "map/Map.h"
#include "map/MapChunkLayer.h"
#include "map/MapHostServices.h"
#include "map/MapMath.h"
#include "app/ProcessRole.h"
#include "script_bindings/FastMaths.h"
#include "app/Random.h"
#include "script_bindings/Vec2fBindings.h"

namespace {
// Damping keeps 0.975 of the last step and gravity adds 0.16 to Y, which grows downwards. Free
// fall therefore levels off at 0.16 / 0.025 = 6.4 a step, below the tear length of 9 that breaks a
// body.
constexpr f32 kDamping = 0.975f;
constexpr f32 kFriction = 0.99f;
constexpr f32 kGravity = 0.16f;
constexpr f32 kTearLength = 9.0f;
// The worlds alive now: the shared pools are reset only when the last goes.
s32 g_worldCount = 0;

f32 fastLength(const Vec2f& v) { return FastSqrt(v.X * v.X + v.Y * v.Y); }
f32 dot(const Vec2f& a, const Vec2f& b) { return a.X * b.X + a.Y * b.Y; }

// Serves two rules: PutBack returns only these kinds to the map, and TilePass lets fast debris
// damage only tiles of these kinds. A kind added here changes both.
bool isCastleKind(u32 k) { return k == 48 || (k >= 58 && k <= 63) || k == 224; }

u64 schedulerTick()
{
    // Without a scheduler the tick stays 0, so the 16-tick wait in CLegacyBody::Update never ends
    // and no splash is made.
    CTaskScheduler* scheduler = getTaskScheduler();
    return scheduler ? scheduler->tickCount : 0;
}

bool debugOn()
{
    CApplicationState* app = getApplicationState();
    return app && app->g_debug > 0;
}

// The debris effects' own generator, seeded with the map's seed the first
// time a broken body shows its effects, and never again.
struct EffectGenerator
{
    Random random;
    bool seeded = false;
};

EffectGenerator& effectGenerator()
{
    static EffectGenerator generator;
    return generator;
}
} // namespace

// --- Pools -------------------------------------------------------------------

template <typename Record, s32 Size>
Record* CLegacyPool<Record, Size>::Alloc()
{
    // The search passes over taken slots, yet its start moves on by just one, not past the slot
    // found. With the start at 5 and slots 5 and 6 taken, slot 7 is handed out and the next search
    // begins at 6.
    const s32 start = nextSearch;
    for (s32 n = 0; taken < Size && n < Size; ++n) {
        const s32 i = (start + n) % Size;
        const size_t at = static_cast<size_t>(i);
        if (at < records.size() && records[at].index != -1)
            continue;
        if (at >= records.size())
            records.resize(at + 1); // within the reserved room: nothing moves
        records[i] = Record();
        records[i].index = i;
        ++taken;
        nextSearch = start + 1 >= Size ? 0 : start + 1;
        return &records[i];
    }
    if (debugOn())
        std::printf("TOO MUCH PARTICLES!\n");
    return nullptr;
}

template <typename Record, s32 Size>
void CLegacyPool<Record, Size>::Free(Record* record)
{
    // The index doubles as the taken mark, so freeing a record twice leaves the count alone.
    // Nothing else in the record is wiped here; Alloc does that on reuse.
    if (!record || record->index < 0)
        return;
    const s32 i = record->index;
    record->index = -1;
    --taken;
    // Going back to the lowest freed slot fills low slots first, so the vector grows no further
    // than it must.
    nextSearch = std::min(nextSearch, i);
}

// Pointers handed out earlier dangle after this, so bodies and tile boxes must have returned their
// records before.
template <typename Record, s32 Size>
void CLegacyPool<Record, Size>::Reset()
{
    // Keeps the room; every record is made afresh when it is next handed out.
    records.clear();
    nextSearch = 0;
    taken = 0;
}

template <typename Record, s32 Size>
s32 CLegacyPool<Record, Size>::freeCount() const
{
    return Size - taken;
}

// The member definitions live in this source file, so each pool type in use needs its own
// instantiation here; another record type or size would fail to link without one.
template class CLegacyPool<CLegacyVertex, 4096>;
template class CLegacyPool<CLegacyEdge, 14096>;

CLegacyVertexPool& legacyVertexPool()
{
    static CLegacyVertexPool pool;
    return pool;
}

CLegacyEdgePool& legacyEdgePool()
{
    static CLegacyEdgePool pool;
    return pool;
}

// --- Bodies ------------------------------------------------------------------

CLegacyBody::CLegacyBody(CLegacyPhysics* world) : world(world)
{
    // A virtual call from a constructor or destructor runs this class's Reset, not an override, so
    // a subclass has to set up and release its own fields itself.
    Reset();
    if (world)
        world->bodies.push_back(this);
}

CLegacyBody::~CLegacyBody()
{
    // RemoveAllBodies and RemoveFinishedBodies rely on a body taking itself out of the list;
    // without that they would meet the deleted pointer again. A body without a world, such as the
    // tile box, was never listed.
    if (world) {
        auto it = std::find(world->bodies.begin(), world->bodies.end(), this);
        if (it != world->bodies.end()) {
            world->bodies.erase(it);
        } else if (CConsole* console = getConsole()) {
            console->printf(ConsoleColour::ERROR, "Remove body not found (count %i)\n", s32(world->bodies.size()));
        }
    }
    Reset();
}

void CLegacyBody::Reset()
{
    for (CLegacyVertex* v : vertices)
        legacyVertexPool().Free(v);
    for (CLegacyEdge* e : edges)
        legacyEdgePool().Free(e);
    vertices.clear();
    edges.clear();
    centre = boxMin = boxMax = Vec2f();
    awake = isStatic = false;
    kind = frame = 0;
    state = live;
    solidity = 0.0f;
    inWater = wasInWater = false;
    lastSplashTick = 0;
    life = kLife;
}

void CLegacyBody::AddVertex(const Vec2f& position)
{
    CLegacyVertex* v = legacyVertexPool().Alloc();
    if (!v) {
        // A server can send collapse after collapse once the pool is full:
        // said a few times a second.
        static LinesASecond line;
        if (line.allow())
            std::printf("AddVertex: could not create vertex\n");
        return;
    }
    // Speed is not stored: it is pos minus oldPos, so equal positions start the vertex at rest.
    v->pos = v->oldPos = position;
    v->damping = kDamping;
    v->friction = kFriction;
    v->gravity = kGravity;
    v->owner = this;
    vertices.push_back(v);
}

void CLegacyBody::AddEdge(u32 i, u32 j, bool outline)
{
    // Indexes count within this body. When the pool could not supply a vertex the list is shorter,
    // and an edge naming the absent one is left out.
    if (i >= vertices.size() || j >= vertices.size()) {
        std::printf("AddEdge: vertice not found\n");
        return;
    }
    CLegacyEdge* e = legacyEdgePool().Alloc();
    if (!e) {
        static LinesASecond line;
        if (line.allow())
            std::printf("AddEdge: could not create edge\n");
        return;
    }
    e->v1 = vertices[i];
    e->v2 = vertices[j];
    const Vec2f d = e->v2->pos - e->v1->pos;
    e->restLength = fastLength(d);
    // Ends on one point leave no length to divide by, so the direction may not be finite. The tile
    // box is built that way, and Collide tests for it.
    e->direction = Vec2f(d.X / e->restLength, d.Y / e->restLength);
    e->outline = outline;
    e->owner = this;
    edges.push_back(e);
}

void CLegacyBody::SetFrame(u16 newKind, u16 newFrame)
{
    // The kind is stored even without a tile sheet, because collisions and PutBack depend on it.
    // The rectangle is in fractions of the sheet: with 16 tiles a row, tile size 8 and width 128,
    // frame 35 is column 3, row 2, and spans 24/128 = 0.1875 to 32/128 = 0.25 across.
    kind = newKind;
    frame = newFrame;
    CMap* map = world ? world->map : nullptr;
    if (!map || !map->tileSheet || map->sheetTilesPerRow == 0 || map->sheetWidth == 0 || map->sheetHeight == 0)
        return;
    const f32 ts = map->tilesize;
    const f32 fx = f32(newFrame % map->sheetTilesPerRow), fy = f32(newFrame / map->sheetTilesPerRow);
    texture[0] = fx * ts / f32(map->sheetWidth);
    texture[1] = fy * ts / f32(map->sheetHeight);
    texture[2] = (fx * ts + ts) / f32(map->sheetWidth);
    texture[3] = (fy * ts + ts) / f32(map->sheetHeight);
}

void CLegacyBody::RecomputeBox()
{
    // With no vertices the box stays inside out and the centre keeps its old value. Such a body
    // overlaps no other, and TilePass, given a map with tiles, marks it as fallen out.
    boxMin = Vec2f(1e7f, 1e7f);
    boxMax = Vec2f(-1e7f, -1e7f);
    Vec2f sum;
    for (const CLegacyVertex* v : vertices) {
        sum += v->pos;
        boxMin.X = std::min(boxMin.X, v->pos.X);
        boxMin.Y = std::min(boxMin.Y, v->pos.Y);
        boxMax.X = std::max(boxMax.X, v->pos.X);
        boxMax.Y = std::max(boxMax.Y, v->pos.Y);
    }
    if (!vertices.empty())
        centre = Vec2f(sum.X / f32(vertices.size()), sum.Y / f32(vertices.size()));
}

void CLegacyBody::Update()
{
    CMap* map = world ? world->map : nullptr;
    auto waterAt = [&](const Vec2f& p) { return map && map->water && map->water->isSet(p); };
    // On the first call both flags get the same answer, so a body created under water does not
    // count as entering it.
    if (lastSplashTick == 0) {
        wasInWater = waterAt(centre);
        lastSplashTick = 1;
    } else {
        wasInWater = inWater;
    }
    inWater = waterAt(centre);
    if (inWater) {
        for (CLegacyVertex* v : vertices) {
            const Vec2f vel = v->pos - v->oldPos;
            const f32 L = fastLength(vel);
            // Moving oldPos a tenth of the way towards pos cuts the speed to 0.9 of itself; the
            // length test avoids dividing by zero. The 0.1 added to Y below then acts as lift,
            // less than the gravity of 0.16, so debris still sinks, only slowly.
            if (L >= 1.1920929e-7f)
                v->oldPos += Vec2f(vel.X / L * 0.1f * L, vel.Y / L * 0.1f * L);
            v->oldPos += Vec2f(0.0f, 0.1f);
        }
    }
    const s64 tick = s64(schedulerTick());
    // A crossing within 16 ticks of the last splash is dropped, not delayed: the next call has
    // already moved wasInWater on.
    if (tick - s64(lastSplashTick) < 16 || vertices.empty())
        return;
    if (inWater != wasInWater && fastLength(vertices[0]->pos - vertices[0]->oldPos) > 1.5f) {
        lastSplashTick = s32(tick);
        // The splash's particles are made only where a video driver draws.
        if (map)
            map->SplashEffect(vertices[0]->pos, vertices[0]->pos - vertices[0]->oldPos, 8.0f);
    }
}

// --- World -------------------------------------------------------------------

CLegacyBody* CLegacyPhysics::s_tileBox = nullptr;

CLegacyPhysics::CLegacyPhysics(CMap* map, s32 iterations) : iterations(iterations), map(map)
{
    ++g_worldCount;
    bodies.reserve(4096);
    // Each world keeps its own tile box, so that a second world (a test's, a
    // loader's) never pulls the box from under the first.
    tileBox = new CLegacyBody(nullptr);
    for (int i = 0; i < 4; ++i)
        tileBox->AddVertex(Vec2f());
    // The edges go round the box in the order in which TilePass writes the corners; the two must
    // stay matched.
    tileBox->AddEdge(0, 1, true);
    tileBox->AddEdge(1, 2, true);
    tileBox->AddEdge(2, 3, true);
    tileBox->AddEdge(3, 0, true);
    tileBox->isStatic = true;
    s_tileBox = tileBox;
}

CLegacyPhysics::~CLegacyPhysics()
{
    RemoveAllBodies();
    if (s_tileBox == tileBox)
        s_tileBox = nullptr;
    // The tile box returns its records in its destructor, so it must go before the pools are reset
    // below.
    delete tileBox;
    tileBox = nullptr;
    // The pools are shared by every world: they start afresh only when the
    // last one goes.
    if (--g_worldCount <= 0) {
        legacyVertexPool().Reset();
        legacyEdgePool().Reset();
    }
}

// Clearing a world (a map restart) removes its bodies; its tile box stays, so
// the world goes on colliding with the map's tiles.
void CLegacyPhysics::Clear()
{
    RemoveAllBodies();
    bodies.shrink_to_fit();
}

void CLegacyPhysics::RemoveAllBodies()
{
    while (!bodies.empty())
        delete bodies.front();
}

void CLegacyPhysics::SetStateByOffset(u32 offset, s32 newState)
{
    // Several bodies may share an offset. An ended state takes effect when the next Integrate
    // removes the body.
    for (CLegacyBody* body : bodies)
        if (body->offset == offset)
            body->state = newState;
}

void CLegacyPhysics::Update()
{
    CProfileScope scope("<legacyphysics>");
    Integrate();
    SolveConstraints();
}

void CLegacyPhysics::Integrate()
{
    RemoveFinishedBodies();
    for (size_t i = 0; i < bodies.size(); ++i) {
        CLegacyBody* body = bodies[i];
        // Static bodies age too. A life of 240 is read as 240 down to 1 over 240 steps, and the
        // next step breaks the body; it is deleted one Integrate later.
        if (body->life-- <= 0)
            body->state = CLegacyBody::broken;
        if (body->isStatic)
            continue;
        body->awake = false;
        for (CLegacyVertex* v : body->vertices) {
            const Vec2f old = v->pos;
            // Verlet step: the new place is pos plus the damped last step plus acceleration. For X
            // with pos 10 and oldPos 8, 1.975 * 10 - 0.975 * 8 = 11.95, so a step of 2 becomes
            // 1.95.
            v->pos = Vec2f((1.0f + v->damping) * v->pos.X - v->damping * v->oldPos.X + v->acceleration.X,
                           (1.0f + v->damping) * v->pos.Y - v->damping * v->oldPos.Y + v->acceleration.Y + v->gravity);
            v->oldPos = old;
            v->stepLength = fastLength(v->pos - old);
            if (v->stepLength > kTearLength)
                body->state = CLegacyBody::broken;
            v->acceleration = Vec2f();
        }
        // PressBlobs queries with this box and compares this centre, so both must match the moved
        // vertices first.
        body->RecomputeBox();
        PressBlobs(body);
    }
}

void CLegacyPhysics::RemoveFinishedBodies()
{
    for (size_t i = 0; i < bodies.size();) {
        CLegacyBody* body = bodies[i];
        if (body->state == CLegacyBody::live) {
            ++i;
            continue;
        }
        // Both calls read the body's centre, state or vertices, so they come before the delete.
        PutBack(*body);
        ShowEndEffects(*body);
        delete body; // leaves the list: the next body moves into place i
    }
}

void CLegacyPhysics::PutBack(const CLegacyBody& body)
{
    if (body.state != CLegacyBody::settled || !isCastleKind(body.kind) || !map || !processHostsServer())
        return;
    const f32 ts = map->tilesize;
    const Vec2f c = body.centre;
    if (ts <= 0.0f || c.X < 0.0f || c.Y < 0.0f || c.X > f32(map->tilemapwidth) * ts ||
        c.Y > f32(map->tilemapheight) * ts)
        return;
    auto tileAt = [&](f32 x, f32 y) -> const Tile* {
        const u64 offset = u64(truncToInt(y / ts)) * map->tilemapwidth + u64(truncToInt(x / ts));
        return offset < map->tileCount && offset < map->tiles.size() ? &map->tiles[offset] : nullptr;
    };
    Vec2f p;
    const Tile* below = tileAt(c.X, c.Y + ts);
    const Tile* twoBelow = tileAt(c.X, c.Y + 2.0f * ts);
    // Chooses the row for the block. With tile size 8 and the centre at Y 20 (row 2), a solid row
    // 3 puts the block in row 2; an open row 3 over a solid row 4 puts it in row 3. A 63 directly
    // beneath does not count as support, so with a solid tile under it the block takes its place.
    // With no support nothing is placed.
    if (below && below->type != 63 && (below->flags & SOLID))
        p = c;
    else if (twoBelow && (twoBelow->flags & SOLID))
        p = Vec2f(c.X, c.Y + ts);
    else
        return;
    if (map->sectors.FindAtPosition(p, "no build"))
        return;
    Tile block;
    block.type = 48;
    map->server_SetTile(p, block);
}

void CLegacyPhysics::ShowEndEffects(const CLegacyBody& body)
{
    if (!mapHasVideoDriver())
        return;
    const MapHostServices& host = mapHostServices();
    const Vec2f c = body.centre;
    const f32 ts = map ? map->tilesize : 8.0f;
    auto puff = [&](const char* file, Vec2f at) {
        if (host.smokePuff)
            host.smokePuff(file, at, Vec2f(0, 0), 1.0f);
    };
    if (body.state == CLegacyBody::settled) {
        puff("Sprites/dust.png", c - Vec2f(0, 1.5f * ts));
        return;
    }
    // A body that fell out of the map ends without effects.
    if (body.state != CLegacyBody::broken)
        return;
    EffectGenerator& generator = effectGenerator();
    if (!generator.seeded) {
        generator.random.Reset(map ? map->mapSeed : 0);
        generator.seeded = true;
    }
    if (!body.vertices.empty() && body.vertices[0] &&
        fastLength(body.vertices[0]->pos - body.vertices[0]->oldPos) > 2.0f)
        puff("Sprites/Smoke.png", c - Vec2f(0, ts));
    // A gib takes four draws of the effect generator.
    auto gib = [&](u8 style) {
        // The draws are made even when the host has no gib callback, so the sequence does not
        // depend on it. Draws of 0.5 each give a velocity of 0.2 * 8 = 1.6 on both axes and a last
        // index of 4.
        const f32 u1 = generator.random.NextFloat(), u2 = generator.random.NextFloat();
        const f32 u3 = generator.random.NextFloat(), u4 = generator.random.NextFloat();
        if (host.gibParticle)
            host.gibParticle("Entities/Effects/Sprites/GenericGibs.png", c,
                             Vec2f(2.0f * u1 - 0.8f, 2.0f * u2 - 0.8f) * (3.0f + 10.0f * u3), style, u8(8.0f * u4),
                             "/rock_hit");
    };
    const u32 k = body.kind;
    const bool stony = k == 48 || (k >= 58 && k <= 64) || (k >= 76 && k <= 79) || k == 224 || k == 227;
    const bool wooden = (k >= 196 && k <= 203) || (k >= 205 && k <= 207);
    if (stony) {
        gib(2);
        gib(2);
        ReplaceRandomVariant("Sounds/rocks_explode?.ogg", 1, 2);
        puff("Sprites/Smoke.png", c - Vec2f(0, ts));
    } else if (wooden) {
        gib(1);
        puff("Sprites/dust.png", c - Vec2f(0, ts));
    } else if (host.woodPiece) {
        host.woodPiece("Sprites/woodparts.png", c + Vec2f(0, -6.65f), Vec2f(0, -0.95f));
    }
}

void CLegacyPhysics::PressBlobs(CLegacyBody* body)
{
    const Vec2f size = body->boxMax - body->boxMin;
    // Reset leaves solidity at 0, so a body presses on blobs only once it has been given some. The
    // size test compares the squared diagonal: an 8 by 8 box gives 128 and passes, while one
    // stretched to 16 by 8 gives 320 and is skipped.
    if (body->solidity <= 0.0f || size.X * size.X + size.Y * size.Y >= 300.0f || !map || !map->physicsWorld)
        return;
    std::vector<CBlob*> candidates;
    map->QueryBlobsInBox(body->boxMin, body->boxMax, candidates);
    MapBlobLinks& links = mapBlobs();
    for (CBlob* blob : candidates) {
        for (CLegacyVertex* v : body->vertices) {
            if (!links.ShapeContainsPoint(blob, v->pos))
                continue;
            // Debris level with or above the blob's position hits it and breaks. The break leaves
            // only the vertex loop, so one body can still hit further blobs in this step.
            if (body->centre.Y <= links.getPosition(blob).Y) {
                if (processHostsServer())
                    links.HitByDebris(blob, v->pos, v->pos - v->oldPos);
                body->state = CLegacyBody::broken;
                break;
            }
            if (v->stepLength < 0.2f) {
                body->state = CLegacyBody::broken;
                break;
            }
            // Debris below the blob's position lifts it: a step of 3 pushes by -0.6. Each vertex
            // inside the blob pushes again.
            links.PushUp(blob, -0.2f * v->stepLength);
        }
    }
}

void CLegacyPhysics::SolveConstraints()
{
    // Bodies appended during the solve lie past this count and wait for a later step to get their
    // Update.
    const size_t n = bodies.size();
    for (s32 k = 0; k < iterations; ++k) {
        for (CLegacyBody* body : bodies) {
            // Integrate clears awake and Settle sets it, so after the first round only bodies in
            // touch with tiles have their edges corrected again.
            if (body->isStatic || !(body->awake || k == 0))
                continue;
            for (CLegacyEdge* e : body->edges) {
                const Vec2f d = e->v2->pos - e->v1->pos;
                const f32 L = fastLength(d);
                // Two ends on one point give no direction: the edge waits.
                if (!(L > 0.0f))
                    continue;
                e->direction = Vec2f(d.X / L, d.Y / L);
                // Each end takes half of the error. At rest length 8 and length 10 this is 1, and
                // both ends move 1 inwards; a short edge gives a negative value and pushes them
                // apart.
                const f32 a = (L - e->restLength) * 0.5f;
                e->v1->pos += e->direction * a;
                e->v2->pos -= e->direction * a;
            }
            body->RecomputeBox();
        }
        for (size_t i = 0; i < bodies.size(); ++i) {
            CLegacyBody* a = bodies[i];
            // A pair comes up twice in a round, once from each side, and the second test sees the
            // positions the first response left.
            for (CLegacyBody* b : bodies) {
                if (b == a || (a->isStatic && b->isStatic))
                    continue;
                if (b->boxMax.X > a->boxMin.X && b->boxMax.Y > a->boxMin.Y && a->boxMax.X > b->boxMin.X &&
                    a->boxMax.Y > b->boxMin.Y && Collide(a, b))
                    Respond();
            }
            if (!a->isStatic)
                TilePass(a);
        }
    }
    for (size_t i = 0; i < n && i < bodies.size(); ++i)
        bodies[i]->Update();
}

bool CLegacyPhysics::Collide(CLegacyBody* a, CLegacyBody* b)
{
    collision.edge = nullptr;
    f32 smallest = 1000000.0f;
    // Tests one axis at right angles to the edge. False means that a gap was found, which ends the
    // whole test, since convex shapes with a separating axis cannot touch.
    auto test = [&](CLegacyEdge* e) {
        if (!e->outline || !std::isfinite(e->direction.X) || !std::isfinite(e->direction.Y))
            return true;
        const Vec2f axis(-e->direction.Y, e->direction.X);
        auto project = [&](const CLegacyBody* body, f32& lo, f32& hi) {
            lo = 1e30f;
            hi = -1e30f;
            for (const CLegacyVertex* v : body->vertices) {
                const f32 p = v->pos.Y * e->direction.X - v->pos.X * e->direction.Y;
                lo = std::min(lo, p);
                hi = std::max(hi, p);
            }
        };
        f32 aMin, aMax, bMin, bMax;
        project(a, aMin, aMax);
        project(b, bMin, bMax);
        // Negative when the spans overlap: 0 to 8 against 6 to 14 gives 6 - 8 = -2, a depth of 2.
        // The axis with the least depth wins, being the shortest way out.
        const f32 gap = aMin < bMin ? bMin - aMax : aMin - bMax;
        if (gap > 0.0f)
            return false;
        if (-gap < smallest) {
            smallest = -gap;
            collision.normal = axis;
            collision.edge = e;
        }
        return true;
    };
    for (CLegacyEdge* e : a->edges)
        if (!test(e))
            return false;
    for (CLegacyEdge* e : b->edges)
        if (!test(e))
            return false;
    if (!collision.edge)
        return false;
    collision.depth = smallest;
    CLegacyBody* E = collision.edge->owner;
    CLegacyBody* V = E == a ? b : a;
    // The normal must point from the edge's body to the other one, because Respond pushes the
    // vertex along it and the edge against it. The vertex lying furthest back along it is then the
    // deepest.
    if (dot(collision.normal, V->centre - E->centre) < 0.0f)
        collision.normal = -collision.normal;
    collision.vertex = nullptr;
    f32 best = 0.0f;
    for (CLegacyVertex* v : V->vertices) {
        const f32 p = dot(collision.normal, v->pos - E->centre);
        if (!collision.vertex || p < best) {
            best = p;
            collision.vertex = v;
        }
    }
    return collision.vertex != nullptr;
}

void CLegacyPhysics::Respond()
{
    CLegacyEdge* e = collision.edge;
    CLegacyVertex* P = collision.vertex;
    const Vec2f K = collision.normal * collision.depth;
    CLegacyVertex* E1 = e->v1;
    CLegacyVertex* E2 = e->v2;
    // Finds where the vertex meets the edge, 0 at v1 and 1 at v2, on the axis where the edge is
    // longer, so the divisor is not the smaller extent.
    const bool alongX = std::fabs(e->direction.X) > std::fabs(e->direction.Y);
    const f32 span = alongX ? E2->pos.X - E1->pos.X : E2->pos.Y - E1->pos.Y;
    // An edge whose ends meet on the axis gives no place along it: its middle.
    const f32 t = span != 0.0f ? (alongX ? P->pos.X - K.X - E1->pos.X : P->pos.Y - K.Y - E1->pos.Y) / span : 0.5f;
    // Scales the two shares so that the contact point itself moves by half the depth. At t = 0.25
    // lambda is 1 / 0.625 = 1.6, the ends move 0.6 and 0.2 of K, and the contact point moves 0.75
    // * 0.6 + 0.25 * 0.2 = 0.5.
    const f32 lambda = 1.0f / (t * t + (1.0f - t) * (1.0f - t));
    const bool pStatic = P->owner && P->owner->isStatic;
    if (e->owner && e->owner->isStatic) {
        // Against a static edge the vertex takes the full depth. Since oldPos is left alone, the
        // shift also changes its speed in the next Integrate.
        if (!pStatic)
            P->pos += K;
        return;
    }
    E1->pos -= K * ((1.0f - t) * 0.5f * lambda);
    E2->pos -= K * (t * 0.5f * lambda);
    if (!pStatic)
        P->pos += K * 0.5f;
}

void CLegacyPhysics::TilePass(CLegacyBody* a)
{
    if (!map || !tileBox)
        return;
    const s64 W = map->tilemapwidth, H = map->tilemapheight, N = map->tileCount;
    const f32 ts = map->tilesize;
    if (ts <= 0.0f || W == 0 || H == 0)
        return;
    // Columns stop at the last one: a column past it would name a tile of the next row.
    auto column = [&](f32 x) { return std::clamp<s64>(truncToInt(x / ts), 0, W - 1); };
    auto row = [&](f32 y) { return std::clamp<s64>(truncToInt(y / ts), 0, H); };
    const s64 x0 = column(a->boxMin.X), x1 = column(a->boxMax.X);
    const s64 y0 = row(a->boxMin.Y), y1 = row(a->boxMax.Y);
    // The top of the box has reached the last row or gone below it: with 100 rows, row 99 already
    // counts as out.
    if (y0 > H - 2) {
        a->state = CLegacyBody::fellOut;
        return;
    }
    bool touching = false;
    for (s64 x = x0; x <= x1; ++x) {
        for (s64 y = y0; y <= y1; ++y) {
            const s64 offset = y * W + x;
            if (offset >= N || size_t(offset) >= map->tiles.size() || !(map->tiles[size_t(offset)].flags & SOLID))
                continue;
            const f32 X = f32(truncToInt(f32(x) * ts)), Y = f32(truncToInt(f32(y) * ts));
            const Vec2f corners[4] = {Vec2f(X, Y), Vec2f(X + ts, Y), Vec2f(X + ts, Y + ts), Vec2f(X, Y + ts)};
            for (int i = 0; i < 4; ++i)
                tileBox->vertices[i]->pos = tileBox->vertices[i]->oldPos = corners[i];
            tileBox->RecomputeBox();
            if (!Collide(a, tileBox))
                continue;
            Respond();
            // Kinds that are not solid as tiles break at the first touch; only the others go on to
            // damage tiles or settle.
            if (!isTileSolidKind(a->kind)) {
                a->state = CLegacyBody::broken;
                return;
            }
            touching = true;
            // A fast castle hit damages the tile and clears touching, so the body does not settle
            // on it; a solid tile met later in the loop can set it again. The step length dates
            // from Integrate, before the constraints moved anything.
            if (processHostsServer() && !a->vertices.empty() && a->vertices[0]->stepLength > 4.25f &&
                size_t(offset) < map->tiles.size() && isCastleKind(map->tiles[size_t(offset)].type)) {
                if (map->legacyTileDestroy)
                    map->DamageTileLegacy(false, true, true, true, Vec2f(X, Y), 0.0f);
                else
                    map->RunTileHitHooks(u32(offset), map->tiles[size_t(offset)].type, 0.0f);
                touching = false;
            }
        }
    }
    if (touching)
        Settle(a);
}

void CLegacyPhysics::Settle(CLegacyBody* a)
{
    f32 S = 0.0f;
    for (const CLegacyVertex* v : a->vertices)
        S += fastLength(v->pos - v->oldPos);
    const s64 W = map->tilemapwidth, H = map->tilemapheight;
    auto solidAt = [&](s64 offset) {
        return offset >= 0 && offset < s64(map->tileCount) && size_t(offset) < map->tiles.size() &&
               (map->tiles[size_t(offset)].flags & SOLID);
    };
    if (S < 9.0f && a->vertices.size() > 2) {
        const f32 theta = Vec2fMaths::Angle(a->vertices[2]->pos - a->vertices[1]->pos);
        const f32 cts = map->collisionTileSize > 0.0f ? map->collisionTileSize : map->tilesize;
        const s64 cx = truncToInt(a->centre.X / cts), cy = truncToInt(a->centre.Y / cts);
        // The tile under the centre: with cell size 8 and the centre at (20, 12), the cell is
        // column 2, row 1, and this names column 2 of row 2.
        const s64 b = (cy + 1) * W + cx;
        const bool level = (theta > -25.0f && theta < 25.0f) || (theta > 155.0f && theta < 205.0f) ||
                           (theta > 335.0f && theta < 385.0f);
        if (level && solidAt(b))
            a->state = CLegacyBody::settled;
        // An almost still body is decided here whatever its angle, overriding the test above: it
        // settles if the tile below or one beside that is solid, and otherwise breaks.
        if (S < 0.25f)
            a->state = solidAt(b) || solidAt(b + 1) || solidAt(b - 1) ? CLegacyBody::settled : CLegacyBody::broken;
    }
    if (CLegacyEdge* e = collision.edge) {
        // Takes back 0.99 of the step, so a step of 2 leaves a speed of 0.02.
        for (CLegacyVertex* v : {e->v1, e->v2})
            v->pos -= (v->pos - v->oldPos) * v->friction;
    }
    a->RecomputeBox();
    const f32 ts = map->tilesize;
    auto tileOf = [&](const Vec2f& p) {
        return std::clamp<s64>(truncToInt(p.Y / ts), 0, H) * W + std::clamp<s64>(truncToInt(p.X / ts), 0, W - 1);
    };
    // Comes after the settling tests so that it overrides them: a body sunk into a solid tile
    // breaks and is not put back.
    if (solidAt(tileOf(a->centre)) || solidAt(tileOf(a->centre + Vec2f(0.0f, 3.0f)))) {
        a->state = CLegacyBody::broken;
    }
    // Contact shortens the remaining life, so debris that never comes to rest still ends soon: 239
    // becomes 215, then 193, then 173. This can happen once in every solver round.
    a->life = s32(f32(a->life) * 0.9f);
    a->awake = true;
}
