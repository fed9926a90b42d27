#pragma once
// What a script holds for a sector: a reference-counted handle onto the map's
// table entry. While the entry exists the handle reads and writes it; when the
// entry is removed (by name, position, owner, or with the map) the handle
// keeps a detached copy of the sector as it was, which no longer belongs to
// the map. One handle at most exists per entry, so two handles to the same
// sector are the same object.
#include <memory>

struct MapSector;

struct MapSectorHandle
{
    // The handle of a table entry, made when needed, with one reference for
    // the caller; null for null.
    static MapSectorHandle* Of(MapSector* sector);

    void AddRef();
    void Release();
    bool isAttached() const;

    // Where the script's reads and writes go: the table's entry, or the
    // detached copy after the entry went.
    MapSector* target = nullptr;
    std::unique_ptr<MapSector> detached;
    int refCount = 1;

    // Called by the entry as it is destroyed.
    void Detach(const MapSector& entry);

    // Handles alive now (for tests).
    static long long liveCount();
};
