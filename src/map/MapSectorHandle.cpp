/*
 * Keeps the entry's link and the handle's target pointing at each other: Of joins them, and
 * whichever side goes first, entry or handle, cuts the link so neither reaches the freed other.
 */
#include "map/MapSectorHandle.h"

#include "map/MapSectors.h"

namespace {
long long g_liveSectorHandles = 0;
}

MapSector::~MapSector()
{
    if (scriptLink.handle)
        scriptLink.handle->Detach(*this);
}

MapSectorHandle* MapSectorHandle::Of(MapSector* sector)
{
    if (!sector)
        return nullptr;
    if (MapSectorHandle* existing = sector->scriptLink.handle) {
        existing->AddRef();
        return existing;
    }
    auto* handle = new MapSectorHandle();
    ++g_liveSectorHandles;
    handle->target = sector;
    sector->scriptLink.handle = handle;
    return handle;
}

void MapSectorHandle::AddRef() { ++refCount; }

void MapSectorHandle::Release()
{
    if (--refCount > 0)
        return;
    // Without this reset the entry's destructor would call Detach on a freed handle. A detached
    // handle skips it, its copy going with the delete.
    if (isAttached())
        target->scriptLink.handle = nullptr;
    --g_liveSectorHandles;
    delete this;
}

bool MapSectorHandle::isAttached() const { return target && target->scriptLink.handle == this && !detached; }

void MapSectorHandle::Detach(const MapSector& entry)
{
    detached = std::make_unique<MapSector>(entry); // the copy has no link
    target = detached.get();
}

long long MapSectorHandle::liveCount() { return g_liveSectorHandles; }
