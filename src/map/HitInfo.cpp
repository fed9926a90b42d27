/*
 * Creates reference-counted hit records, links them to their blobs and counts those alive. Create
 * returns a record with one reference; QueueHitInfoRelease wraps that reference in a deferred
 * record whose destructor gives it back, and the last Release deletes the hit record.
 */
#include "map/HitInfo.h"

#include "app/DeferredDelete.h"
#include "map/MapHostServices.h"

namespace {
long long g_liveHitInfos = 0;

// Releases the creator's reference when the deferred-deletion list flushes.
class HitInfoRelease : public DeferredDeleteRecord
{
public:
    explicit HitInfoRelease(HitInfo* record_) : record(record_) {}
    ~HitInfoRelease() override { record->Release(); }
    HitInfoRelease(const HitInfoRelease&) = delete;
    HitInfoRelease& operator=(const HitInfoRelease&) = delete;

private:
    HitInfo* record;
};
} // namespace

HitInfo* HitInfo::Create(CBlob* blob, TileType tile, u32 tileOffset, const Vec2f& hitpos, f32 distance)
{
    auto* record = new HitInfo();
    ++g_liveHitInfos;
    record->tile = tile;
    record->tileOffset = tileOffset;
    record->hitpos = hitpos;
    record->distance = distance;
    record->setBlob(blob);
    return record;
}

HitInfo::~HitInfo()
{
    // Unlinks while the memory is still there: the blob layer was given the address of this
    // record's blob field.
    setBlob(nullptr);
    --g_liveHitInfos;
}

void HitInfo::AddRef() { ++refCount; }

void HitInfo::Release()
{
    if (--refCount == 0)
        delete this;
}

void HitInfo::setBlob(CBlob* target) { mapBlobs().LinkWeakBlob(&blob, target); }

long long HitInfo::liveCount() { return g_liveHitInfos; }

void QueueHitInfoRelease(HitInfo* record)
{
    if (record)
        AppendDeferredDelete(new HitInfoRelease(record));
}
