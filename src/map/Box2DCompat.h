#pragma once
// The physics library's calls as this engine uses them.
//
// The engine's physics code is written against the older interface of the
// library (edge Set, void* user data, SetActive, DrawDebugData, float32);
// the library we link has renamed or reshaped those. Every physics user goes
// through these few helpers so that the differences live in one place.
#include <box2d/box2d.h>

#include <cstdint>

using float32 = float;

namespace b2compat {

// A two-sided edge from v1 to v2 (the older Set()).
inline void SetEdge(b2EdgeShape& edge, const b2Vec2& v1, const b2Vec2& v2) { edge.SetTwoSided(v1, v2); }

// A one-sided edge with its ghost vertices (the older Set() with m_hasVertex0/3).
inline void SetEdgeWithGhosts(b2EdgeShape& edge, const b2Vec2& v0, const b2Vec2& v1, const b2Vec2& v2,
                              const b2Vec2& v3)
{
    edge.SetOneSided(v0, v1, v2, v3);
}

// A chain over n vertices; its children are one-sided edges. The ghost
// vertices repeat the end points, as the older chain without neighbours did.
inline void CreateChain(b2ChainShape& chain, const b2Vec2* vertices, int32 count)
{
    chain.CreateChain(vertices, count, vertices[0], vertices[count - 1]);
}

// User data as a plain pointer.
inline void* GetUserData(b2Body* body) { return reinterpret_cast<void*>(body->GetUserData().pointer); }
inline void* GetUserData(b2Fixture* fixture)
{
    return reinterpret_cast<void*>(fixture->GetUserData().pointer);
}
inline void SetUserData(b2BodyDef& def, void* data) { def.userData.pointer = reinterpret_cast<uintptr_t>(data); }
inline void SetUserData(b2FixtureDef& def, void* data) { def.userData.pointer = reinterpret_cast<uintptr_t>(data); }
inline void SetUserData(b2Body* body, void* data) { body->GetUserData().pointer = reinterpret_cast<uintptr_t>(data); }
inline void SetUserData(b2Fixture* fixture, void* data)
{
    fixture->GetUserData().pointer = reinterpret_cast<uintptr_t>(data);
}

// Active state of a body (the older SetActive/IsActive).
inline void SetActive(b2Body* body, bool active) { body->SetEnabled(active); }
inline bool IsActive(const b2Body* body) { return body->IsEnabled(); }
inline void SetActive(b2BodyDef& def, bool active) { def.enabled = active; }

// Debug drawing of a world (the older DrawDebugData).
inline void DrawDebugData(b2World& world) { world.DebugDraw(); }

} // namespace b2compat
