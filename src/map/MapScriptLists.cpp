/*
 * Copies query results into script arrays one element at a time; the answer looks at the whole
 * array, so true can also mean it was filled before the call and nothing new was found.
 */
#include "map/MapScriptLists.h"

#include "map/HitInfo.h"
#include "map/MapSectorHandle.h"
#include "map/MapSectors.h"

namespace {
// The array takes its own reference of a counted element.
template <typename T>
void appendHandles(ScriptArray& list, const std::vector<T*>& items)
{
    for (T* item : items) {
        // InsertLast reads a handle element through its address, so the pointer is copied to a
        // local void* and that local's address is passed.
        void* handle = item;
        list.InsertLast(&handle);
    }
}
} // namespace

bool appendBlobs(ScriptArray& list, const std::vector<CBlob*>& blobs)
{
    appendHandles(list, blobs);
    return list.GetSize() > 0;
}

bool appendHitInfos(ScriptArray& list, const std::vector<HitInfo*>& records)
{
    appendHandles(list, records);
    return list.GetSize() > 0;
}

bool appendSectors(ScriptArray& list, const std::vector<MapSector*>& sectors)
{
    for (MapSector* sector : sectors) {
        MapSectorHandle* handle = MapSectorHandle::Of(sector);
        void* element = handle;
        list.InsertLast(&element);
        if (handle)
            handle->Release(); // the array holds its own reference now
    }
    return list.GetSize() > 0;
}

bool appendMarkers(NativeArray<Vec2f>& list, const std::vector<Vec2f>& positions)
{
    for (const Vec2f& position : positions)
        list.insertLast(position);
    return !list.isEmpty();
}
