#include "components/Shape.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <unordered_set>

#include "blob/Blob.h"
#include "blob/BlobMapLink.h"
#include "components/Movement.h"
#include "console/Console.h"
#include "data/BitStream.h"
#include "data/HashedStringTable.h"
#include "map/Map.h"
#include "script/ScriptFile.h"
#include "script/ScriptHooks.h"

namespace {
// A config float that is not a number or infinite reads as 0: such values
// would spread through the physics world.
f32 readFiniteF32(CBitStream& stream)
{
    const f32 value = stream.read_f32();
    return std::isfinite(value) ? value : 0.0f;
}
} // namespace

f32 fastLength(Vec2f v) { return fastSqrt(v.X * v.X + v.Y * v.Y); }

f32 fastSqrt(f32 s)
{
    if (!(s > 0.0f))
        return 0.0f;
    u32 bits;
    std::memcpy(&bits, &s, sizeof bits);
    bits = 0x5F375A86u - (bits >> 1);
    f32 y;
    std::memcpy(&y, &bits, sizeof y);
    y = y * (1.5f - 0.5f * s * y * y);
    return s * y;
}

namespace {
// Every live shape: the list in creation order, and the same shapes as a set
// for the constant-time check. Only the constructor and destructor change them.
struct LiveShapes
{
    std::vector<CShape*> list;
    std::unordered_set<const CShape*> set;
};

LiveShapes& live()
{
    static LiveShapes shapes;
    return shapes;
}

bool g_mayHoldTouches = true;
// Whether some record names a blob that had no shape to enter the pair in
// (see noteShapeRecordOfBlob); until the world's records all go, a shape or
// blob going looks through every live shape.
bool g_unindexedRecords = false;
u64 g_nextShapeSerial = 1;

// The shapes with queued records: those waiting for the flush, and those
// the running flush has taken and not reached yet.
struct ShapesToFlush
{
    std::vector<CShape*> waiting;
    std::vector<CShape*> taken;
};
ShapesToFlush& toFlush()
{
    static ShapesToFlush shapes;
    return shapes;
}

// Removes a shape from the list, keeping the order of the others; a world
// goes oldest first, so the search ends at the front.
void unlistShape(std::vector<CShape*>& list, const CShape* shape)
{
    auto it = std::find(list.begin(), list.end(), shape);
    if (it != list.end())
        list.erase(it);
}
} // namespace

void forgetAllShapeTouches()
{
    for (CShape* shape : live().list) {
        shape->touchingOffsets().clear();
        shape->collisionEvents().clear();
        shape->platformPassSet.clear();
        shape->namedBy.clear();
        shape->naming.clear();
    }
    g_mayHoldTouches = false;
    g_unindexedRecords = false;
}

bool shapesMayHoldTouches() { return g_mayHoldTouches; }

void unlistShapesWhere(bool (*going)(const CShape*))
{
    std::erase_if(live().list, [going](const CShape* shape) { return going(shape); });
}

void noteShapeTouchRecorded() { g_mayHoldTouches = true; }

namespace {
// Enters the pair in both lists unless it is there; the shorter list is the
// one looked through (a pair is on both or on neither).
void linkShapes(CShape* holder, CShape* named)
{
    if (holder == named)
        return;
    const bool known = holder->naming.size() <= named->namedBy.size()
                           ? std::find(holder->naming.begin(), holder->naming.end(), named) != holder->naming.end()
                           : std::find(named->namedBy.begin(), named->namedBy.end(), holder) != named->namedBy.end();
    if (known)
        return;
    holder->naming.push_back(named);
    named->namedBy.push_back(holder);
}

// Takes the shape out of its partners' lists and empties its own.
void unlinkShape(CShape* shape)
{
    for (CShape* other : shape->namedBy)
        if (auto it = std::find(other->naming.begin(), other->naming.end(), shape); it != other->naming.end()) {
            *it = other->naming.back();
            other->naming.pop_back();
        }
    for (CShape* other : shape->naming)
        if (auto it = std::find(other->namedBy.begin(), other->namedBy.end(), shape); it != other->namedBy.end()) {
            *it = other->namedBy.back();
            other->namedBy.pop_back();
        }
    shape->namedBy.clear();
    shape->namedBy.shrink_to_fit();
    shape->naming.clear();
    shape->naming.shrink_to_fit();
}
} // namespace

void noteShapeRecord(CShape* holder, CShape* named)
{
    g_mayHoldTouches = true;
    if (!holder || !named)
        return;
    linkShapes(holder, named);
    // A record of the blob is looked for through the blob's own shape.
    if (named->blob && named->blob->shape && named->blob->shape != named)
        linkShapes(holder, named->blob->shape);
}

void noteShapeRecordOfBlob(CShape* holder, CBlob* named)
{
    g_mayHoldTouches = true;
    if (named && named->shape)
        noteShapeRecord(holder, named->shape);
    else if (named)
        g_unindexedRecords = true;
}

std::vector<CShape*> shapesNaming(const CShape* shape)
{
    std::vector<CShape*> found;
    if (g_unindexedRecords) {
        found = live().list;
    } else if (shape) {
        found = shape->namedBy;
        if (shape->blob && shape->blob->shape && shape->blob->shape != shape)
            found.insert(found.end(), shape->blob->shape->namedBy.begin(), shape->blob->shape->namedBy.end());
        std::sort(found.begin(), found.end(),
                  [](const CShape* a, const CShape* b) { return a->shapeSerial < b->shapeSerial; });
        found.erase(std::unique(found.begin(), found.end()), found.end());
    }
    std::erase(found, shape);
    return found;
}

const std::vector<CShape*>& liveShapes() { return live().list; }

bool isLiveShape(const CShape* shape) { return shape && live().set.count(shape) != 0; }

std::vector<CShape*> takeShapesToFlush()
{
    std::vector<CShape*> shapes;
    shapes.swap(toFlush().waiting);
    std::erase(shapes, nullptr);
    std::sort(shapes.begin(), shapes.end(), [](const CShape* a, const CShape* b) { return a->shapeSerial < b->shapeSerial; });
    for (CShape* shape : shapes)
        shape->flushQueued = false;
    return shapes;
}

void queueShapeFlush(CShape* shape)
{
    if (!shape || shape->flushQueued)
        return;
    shape->flushQueued = true;
    toFlush().waiting.push_back(shape);
}

CShape::CShape(CBitStream& config, CBlob* owner) : CBlobComponent(owner), shapeSerial(g_nextShapeSerial++)
{
    className = "CShape";
    CScriptHolder::owner = static_cast<CShape*>(this);
    u16 scriptCount = config.read_u16();
    // Each script is a name hash of 32 bits: a count the rest of the stream
    // cannot hold means the config is read out of step.
    const u64 bitsLeft = u64(config.Length()) * 8 - std::min<u64>(u64(config.Length()) * 8, config.getBitIndex());
    if (u64(scriptCount) * 32 > bitsLeft) {
        if (owner)
            owner->RefuseConfig("a shape script count of " + std::to_string(scriptCount) + " runs past its end");
        scriptCount = 0;
    }
    for (u32 i = 0; i < scriptCount; ++i) {
        const std::string name = getHashedStringTable().lookup(config.read_u32());
        if (!name.empty())
            scriptNames.push_back(name);
    }
    consts.mass = readFiniteF32(config);
    consts.radius = readFiniteF32(config);
    consts.friction = readFiniteF32(config);
    consts.elasticity = readFiniteF32(config);
    consts.buoyancy = readFiniteF32(config);
    consts.drag = readFiniteF32(config);
    consts.collidable = config.read_bool();
    vars.isladder = config.read_bool();
    consts.platform = config.read_bool();
    if (consts.platform)
        AddPlatformDirection(Vec2f(0.0f, -1.0f), 45.0f, true);
    if (owner && owner->configName != "_dummy") {
        for (const std::string& name : scriptNames)
            AddScript(name);
    }
    if (owner) {
        // The shape starts where the blob was placed before it was built.
        vars.pos = vars.oldpos = owner->position;
        owner->shape = this;
    }
    live().list.push_back(this);
    live().set.insert(this);
}

void CShape::InitScript(CScriptFile* file)
{
    CScriptHolder::owner = static_cast<CShape*>(this);
    if (file && file->getModule() && file->isActive())
        CallHook(file, file->hook(ScriptHook::Shape_onInit));
}

CShape::~CShape()
{
    leaveShapeLists();
    for (ShapePlatformDirection* record : platformDirections)
        record->Release();
    platformDirections.clear();
    if (blob && blob->shape == this)
        blob->shape = nullptr;
}

void CShape::leaveShapeLists()
{
    if (flushQueued) {
        std::replace(toFlush().waiting.begin(), toFlush().waiting.end(), this, static_cast<CShape*>(nullptr));
        flushQueued = false;
    }
    unlistShape(live().list, this);
    live().set.erase(this);
    // Only the partners can hold a record of this shape or its blob.
    const std::vector<CShape*> partners = g_mayHoldTouches ? shapesNaming(this) : std::vector<CShape*>();
    unlinkShape(this);
    for (CShape* other : partners) {
        other->platformPassSet.erase(this);
        other->touchingSet.erase(std::remove_if(other->touchingSet.begin(), other->touchingSet.end(),
                                                [this](const auto& entry) { return entry.first == blob; }),
                                 other->touchingSet.end());
        for (CollisionEvent& event : other->collisionQueue)
            if (event.other == blob)
                event.other = nullptr;
    }
}

void CShape::Retire()
{
    CBlobComponent::Retire();
    leaveShapeLists();
    // Its own records of other blobs go too: nothing updates them any more.
    touchingSet.clear();
    collisionQueue.clear();
    platformPassSet.clear();
}

void CShape::AddForce(Vec2f force)
{
    if (blob && blob->isInInventory())
        return;
    pendingForce += force;
}

void CShape::StopMovement()
{
    pendingForce = Vec2f(0.0f, 0.0f);
    SetVelocity(Vec2f(0.0f, 0.0f));
    SetAngularVelocity(0.0f);
}

bool CShape::CollidesWith(CShape* other)
{
    return other && consts.collidable && other->consts.collidable && blob && other->blob &&
           blob->doesCollideWithBlob(other->blob);
}

bool CShape::canBeStoodOn(CBlob* other)
{
    if (!other || !other->shape || !blob)
        return false;
    // One that presses up, left or right is on its own way: not carried.
    if (other->movement && (other->movement->vars.keys & (key_up | key_left | key_right)))
        return false;
    const CShape* stander = other->shape;
    if (stander->consts.transports || !stander->consts.collidable)
        return false;
    if (stander->vars.angvel >= 5.0f || stander->isStatic() || stander->consts.radius >= 16.0f)
        return false;
    return other->doesCollideWithBlob(blob);
}

CMap* CShape::getMap() const
{
    if (blob && blob->getMapPointer())
        return blob->getMapPointer();
    return worldMap();
}

bool CShape::canTouch(CShape* other)
{
    if (!other || !blob || !other->blob)
        return false;
    if (!isActive() || !other->isActive() || !initialised || !other->initialised)
        return false;
    if (blob->ignoreCollisionBlob == other->blob || other->blob->ignoreCollisionBlob == blob)
        return false;
    if (!other->consts.collideWhenAttached && other->blob->isAttached())
        return false;
    if (!consts.collideWhenAttached && blob->isAttached())
        return false;
    return !other->blob->isAttachedTo(blob);
}

bool CShape::isTouching(const CBlob* other) const
{
    return std::any_of(touchingSet.begin(), touchingSet.end(), [other](const auto& e) { return e.first == other; });
}

void CShape::StartedTouchingBlob(CShape* other, const std::vector<Vec2f>& points, bool solid, Vec2f normal)
{
    if (!other || !other->blob || isTouching(other->blob))
        return;
    for (const CollisionEvent& event : collisionQueue)
        if (!event.isMap && event.other == other->blob)
            return;
    noteShapeRecord(this, other);
    collisionQueue.push_back(CollisionEvent{false, blob, other->blob, normal, points, solid});
    queueShapeFlush(this);
}

void CShape::StartedTouchingMap(const std::vector<Vec2f>& points, bool solid, Vec2f normal)
{
    noteShapeTouchRecorded();
    collisionQueue.push_back(CollisionEvent{true, blob, nullptr, normal, points, solid});
    queueShapeFlush(this);
}

void CShape::StoppedOverlapping(CShape* other)
{
    if (!other) {
        // Reaching here is a fault elsewhere; say so and carry on.
        if (CConsole* console = getConsole())
            console->print("StoppedOverlapping(nullptr) called. This is an engine bug; hopefully this will not crash. "
                           "If there is any trace below this could be useful to debug it:",
                           SColor(151));
        return;
    }
    auto it = std::find_if(touchingSet.begin(), touchingSet.end(),
                           [other](const auto& e) { return e.first == other->blob; });
    if (it == touchingSet.end())
        return;
    touchingSet.erase(it);
    runEndCollision(other->blob);
}

void CShape::StoppedTouchingMap() { runEndCollision(nullptr); }

void CShape::DropStaleTouches()
{
    CMap* map = getMap();
    if (!map || touchingSet.empty())
        return;
    // The touched blobs and their shapes are asked for from memory all at
    // once: the checks below read them one after another.
    for (const auto& entry : touchingSet)
        __builtin_prefetch(&entry.first->shape);
    for (const auto& entry : touchingSet)
        if (const CShape* other = entry.first->shape) {
            __builtin_prefetch(other);
            __builtin_prefetch(&other->vars);
        }
    // Then, a stage at a time, what the query reads through each shape.
    for (int stage = 0; stage < kQueryStages; ++stage)
        for (const auto& entry : touchingSet)
            if (const CShape* other = entry.first->shape)
                other->prefetchForQuery(stage);
    // Each touched blob is asked about (whether a query around the shape
    // would list it), all in one batch before any end hook runs. A short
    // list (nearly every one) is kept on the stack.
    constexpr size_t kOnStack = 16;
    CBlob* touchedOnStack[kOnStack];
    bool listedOnStack[kOnStack];
    std::vector<CBlob*> touchedOnHeap;
    std::unique_ptr<bool[]> listedOnHeap;
    const size_t count = touchingSet.size();
    CBlob** touched = touchedOnStack;
    bool* listed = listedOnStack;
    if (count > kOnStack) {
        touchedOnHeap.resize(count);
        listedOnHeap.reset(new bool[count]);
        touched = touchedOnHeap.data();
        listed = listedOnHeap.get();
    }
    for (size_t i = 0; i < count; ++i)
        touched[i] = touchingSet[i].first;
    map->areBlobsListedInRadius(touched, count, vars.pos, consts.radius, listed);
    std::vector<CBlob*> stale;
    for (size_t i = 0; i < count; ++i)
        if (!listed[i])
            stale.push_back(touched[i]);
    for (CBlob* other : stale) {
        // An end hook may already have ended this touch, or the other shape.
        if (!isTouching(other) || !other->shape)
            continue;
        CShape* otherShape = other->shape;
        StoppedOverlapping(otherShape);
        if (isLiveShape(otherShape))
            otherShape->StoppedOverlapping(this);
    }
}

void CShape::runEndCollision(CBlob* other)
{
    if (blob)
        blob->onEndCollision(other);
}

void CShape::FlushCollisionEvents()
{
    if (blob && blob->shape == this)
        blob->FlushCollisionEvents();
    else
        collisionQueue.clear();
}

void CShape::SetStatic(bool makeStatic)
{
    if (blob)
        blob->Stir();
    if (makeStatic == staticFlag && staticCountdown == 0)
        return;
    staticCountdown = 2;
    staticPos = vars.pos;
    staticAngle = vars.angle;
}

void CShape::RecordHistory()
{
    ShapeHistoryEntry& entry = history[historyIndex % kHistorySize];
    entry.pos = vars.pos;
    entry.vel = vars.vel;
    entry.vellen = vellen;
    entry.angvel = vars.angvel;
    entry.touchingCount = u32(touchingSet.size());
    historyIndex = (historyIndex + 1) % kHistorySize;
}

void CShape::refreshVelocityLength()
{
    vellen = fastLength(vars.vel);
    velDir = vellen > 0.0f ? Vec2f(vars.vel.X / vellen, vars.vel.Y / vellen) : vars.vel;
}
