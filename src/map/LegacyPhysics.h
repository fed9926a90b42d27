#pragma once
// The map's world of falling tile debris: small soft bodies of four point
// masses held by six distance constraints, moved by Verlet integration. Each
// collapsing tile becomes one body; it falls, tumbles, bounces off other
// debris and the solid tiles, pushes or hurts the blobs it meets, and ends
// broken, settled (a castle block is put back as a tile) or out of the map.
//
// Vertices and edges come from two fixed process-wide pools; at most one
// world exists at a time (the map owns it), and clearing it resets both pools.
#include <vector>

#include "app/CoreTypes.h"

class CMap;
class CLegacyBody;
class CLegacyPhysics;

struct CLegacyVertex
{
    s32 index = -1;
    Vec2f pos;
    Vec2f oldPos;
    Vec2f acceleration;
    f32 damping = 0.0f;
    f32 spare = 0.0f;
    f32 friction = 0.0f;
    f32 gravity = 0.0f;
    f32 stepLength = 0.0f;
    CLegacyBody* owner = nullptr;
};

struct CLegacyEdge
{
    s32 index = -1;
    CLegacyVertex* v1 = nullptr;
    CLegacyVertex* v2 = nullptr;
    f32 restLength = 0.0f;
    bool outline = false;
    CLegacyBody* owner = nullptr;
    Vec2f direction;
};

// A fixed array of records; a record's index is -1 while it is free.
template <typename Record, s32 Size>
class CLegacyPool
{
public:
    static constexpr s32 kSize = Size;
    CLegacyPool() { records.reserve(Size); }
    // The first free record from the next-search index on (wrapping), zeroed;
    // null when every record is taken.
    Record* Alloc();
    void Free(Record* record);
    // Every record zeroed and free; the search starts at 0 again.
    void Reset();
    s32 freeCount() const;

private:
    // The room for all Size records is reserved once, so a record never
    // moves; records are made as the search first reaches them, and those
    // past the end count as free. A pool costs what its worlds use.
    std::vector<Record> records;
    s32 nextSearch = 0;
    // Records handed out and not freed: a full pool says so without a search
    // (a server may send collapse after collapse once it is full).
    s32 taken = 0;
};

using CLegacyVertexPool = CLegacyPool<CLegacyVertex, 4096>;
using CLegacyEdgePool = CLegacyPool<CLegacyEdge, 14096>;
CLegacyVertexPool& legacyVertexPool();
CLegacyEdgePool& legacyEdgePool();

class CLegacyBody
{
public:
    static constexpr s32 kLife = 240;
    enum State : s32 { live = 0, broken = 1, settled = 2, fellOut = 3 };

    // Reset, then appended to the world's list (when there is a world).
    explicit CLegacyBody(CLegacyPhysics* world);
    // Leaves the world's list and returns its pool records.
    virtual ~CLegacyBody();
    CLegacyBody(const CLegacyBody&) = delete;
    CLegacyBody& operator=(const CLegacyBody&) = delete;

    // Draws the body as one quad of the tile sheet; a server has no renderer.
    virtual void Render() {}
    // Water, its slowing and the splash: once per step after the constraints.
    virtual void Update();
    // Returns the records; every field but the tile offset and the texture
    // rectangle back to its start value.
    virtual void Reset();

    // Takes a vertex from the pool at the position (nothing when the pool is empty).
    void AddVertex(const Vec2f& position);
    // Links vertices i and j of this body.
    void AddEdge(u32 i, u32 j, bool outline);
    void SetFrame(u16 kind, u16 frame);
    void RecomputeBox();

    CLegacyPhysics* world = nullptr;
    Vec2f centre;
    Vec2f boxMin, boxMax;
    std::vector<CLegacyVertex*> vertices;
    std::vector<CLegacyEdge*> edges;
    bool awake = false;
    bool isStatic = false;
    f32 texture[4] = {};
    u16 kind = 0;
    u16 frame = 0;
    u16 drawFlags = 0;
    s32 life = kLife;
    s32 state = live;
    f32 solidity = 0.0f;
    bool inWater = false;
    bool wasInWater = false;
    s32 lastSplashTick = 0;
    u32 offset = 0;
};

class CLegacyPhysics
{
public:
    CLegacyPhysics(CMap* map, s32 iterations);
    ~CLegacyPhysics();
    CLegacyPhysics(const CLegacyPhysics&) = delete;
    CLegacyPhysics& operator=(const CLegacyPhysics&) = delete;

    // One step: removal and integration, then the constraint iterations and
    // every body's update.
    void Update();
    // Destroys every body, deletes the tile box and resets both pools.
    void Clear();
    void RemoveAllBodies();
    void Integrate();
    void SolveConstraints();
    // Separating axes over the outline edges; true with the collision record set.
    bool Collide(CLegacyBody* a, CLegacyBody* b);
    // Every body of the tile offset takes the state.
    void SetStateByOffset(u32 offset, s32 state);

    size_t bodyCount() const { return bodies.size(); }
    const std::vector<CLegacyBody*>& getBodies() const { return bodies; }
    void SetBounds(f32 w, f32 h) { bounds = Vec2f(w, h); }

    // The body placed on a solid tile for the tile tests: the newest world's
    // (each world keeps its own, see tileBox).
    static CLegacyBody* s_tileBox;
    CLegacyBody* tileBox = nullptr;

    Vec2f bounds;
    s32 iterations;
    CMap* map;
    std::vector<CLegacyBody*> bodies;
    struct CollisionRecord
    {
        f32 depth = 0.0f;
        Vec2f normal;
        CLegacyEdge* edge = nullptr;
        CLegacyVertex* vertex = nullptr;
    } collision;

private:
    friend class CLegacyBody;
    void RemoveFinishedBodies();
    void Respond();
    void TilePass(CLegacyBody* body);
    void Settle(CLegacyBody* body);
    void PressBlobs(CLegacyBody* body);
    void PutBack(const CLegacyBody& body);
    void ShowEndEffects(const CLegacyBody& body);
};
