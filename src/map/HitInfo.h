#pragma once
// One result of the map's hit queries: a blob or a tile that a swing, a ray or
// a blast reached. Records are reference counted: the query hands each out
// with one reference, which the deferred-deletion list releases a few ticks
// later; every script handle holds one more, so a record that a script keeps
// stays readable for as long as the script keeps it. The blob it names is a
// weak reference that reads null once the blob is gone.
#include "app/CoreTypes.h"
#include "map/Tile.h"

class CBlob;

struct HitInfo
{
    // The script-visible fields, in their registration order.
    CBlob* blob = nullptr;
    TileType tile = 0;
    u32 tileOffset = 0;
    Vec2f hitpos;
    f32 distance = 0.0f;

    // A fresh record with one reference for its creator.
    static HitInfo* Create(CBlob* blob, TileType tile, u32 tileOffset, const Vec2f& hitpos, f32 distance);

    void AddRef();
    void Release();
    int getRefCount() const { return refCount; }

    // Points the record at a blob (null: none); the blob layer clears it when
    // the blob is destroyed.
    void setBlob(CBlob* target);

    // Records alive now (for tests).
    static long long liveCount();

    // Kept with the fields (one access level keeps the layout plain).
    int refCount = 1;

private:
    HitInfo() = default;
    ~HitInfo();
    HitInfo(const HitInfo&) = delete;
    HitInfo& operator=(const HitInfo&) = delete;
};

// Hands the creator's reference of a record to the deferred-deletion list,
// which releases it on a later flush.
void QueueHitInfoRelease(HitInfo* record);
