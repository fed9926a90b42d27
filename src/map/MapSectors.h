#pragma once
// The map's named sectors (boxes or circles, optionally owned by a blob and
// moving with it) and markers (named points, local to the process). Both
// tables are ordered by the signed hash of the name; an entry added under a
// key already present goes after the others. Sector handles stay valid until
// their sector is removed; a script's handle outlives it (MapSectorHandle).
//
// A sector's owner is known only by its net id: an owner's sectors are found
// and removed by that id, so no blob keeps a reference into the table.
#include <map>
#include <string>
#include <vector>

#include "app/CoreTypes.h"

class CBitStream;
struct MapSectorHandle;

// A sector's link to the one script handle that designates it (if any).
// Copies of a sector start without one: the handle belongs to the table's entry.
struct MapSectorScriptLink
{
    MapSectorHandle* handle = nullptr;
    MapSectorScriptLink() = default;
    MapSectorScriptLink(const MapSectorScriptLink&) {}
    MapSectorScriptLink& operator=(const MapSectorScriptLink&) { return *this; }
};

struct MapSector
{
    MapSector() = default;
    MapSector(const MapSector&) = default;
    MapSector& operator=(const MapSector&) = default;
    // A sector that goes while a script holds it leaves the script a detached
    // copy (see MapSectorHandle).
    ~MapSector();

    Vec2f center;
    Vec2f upperleft;
    Vec2f lowerright;
    f32 radius = 0.0f;
    std::string name;
    std::string scriptFile;
    u16 ownerID = 0;
    bool moving = false;
    Vec2f offsetUpperleft;
    Vec2f offsetLowerright;
    MapSectorScriptLink scriptLink;

    // Box: corners normalised, centre their midpoint. Circle: the box around it.
    static MapSector Box(const Vec2f& a, const Vec2f& b);
    static MapSector Circle(const Vec2f& center, f32 radius);
    // Circles (radius > 0) by distance to the centre, all others by the box,
    // edges included.
    bool contains(const Vec2f& p) const;
};

// The signed key of a name in the sector and marker tables.
s32 mapSectorKey(const std::string& name);

class MapSectorTable
{
public:
    using Entries = std::multimap<s32, MapSector>;

    // Inserted after every sector of an equal key.
    MapSector* Insert(const MapSector& sector);
    void Clear()
    {
        entries.clear();
        moving = 0;
        held = 0;
    }
    size_t size() const { return entries.size(); }
    const Entries& getEntries() const { return entries; }

    // The first sector under the name's key (table order), or null.
    MapSector* Find(const std::string& name);
    std::vector<MapSector*> CollectByName(const std::string& name);
    std::vector<MapSector*> CollectAtPosition(const Vec2f& pos);
    // The first sector containing the position; with a name, only among that
    // name's key.
    MapSector* FindAtPosition(const Vec2f& pos);
    MapSector* FindAtPosition(const Vec2f& pos, const std::string& name);

    // Removes every sector under the name's key; returns how many.
    size_t RemoveByName(const std::string& name);
    // Removes the sectors containing the position; a name limits it to that
    // exact name and an owner (when given) to that owner id.
    size_t RemoveAtPosition(const Vec2f& pos, const std::string* name = nullptr, const u16* owner = nullptr);
    // Removes every sector owned by the net id (none for 0).
    size_t RemoveOwnedBy(u16 ownerID);
    bool hasOwnedBy(u16 ownerID) const;
    // Moves the owner's moving sectors to its position (mirrored while it faces left).
    void MoveOwnedBy(u16 ownerID, const Vec2f& ownerPos, bool facingLeft);
    // How many moving sectors the table holds.
    size_t movingCount() const { return moving; }
    // About the memory the table holds: a record for each sector and their
    // names' and script names' texts.
    static constexpr size_t kEntryBytes = 256;
    static size_t entryBytes(const std::string& name, const std::string& script)
    {
        return kEntryBytes + name.size() + script.size();
    }
    size_t heldBytes() const { return held; }

    static void Write(const MapSector& sector, CBitStream& stream);
    // False, with the stream's cursor wherever the failure left it, when a
    // field is missing.
    static bool Read(CBitStream& stream, MapSector& out);

private:
    // Counts the moving sectors and the bytes held anew (after a removal).
    void CountMoving();

    Entries entries;
    size_t moving = 0;
    size_t held = 0;
};

// Named points of the map, kept by this process only.
class MapMarkerTable
{
public:
    void Add(const Vec2f& pos, const std::string& name);
    bool Get(const std::string& name, Vec2f& out) const;
    bool Has(const std::string& name) const;
    std::vector<Vec2f> Collect(const std::string& name) const;
    // The nearest marker of the name below 999,999.9 away (earlier on ties);
    // out starts as pos. True when the name has any marker.
    bool Closest(const Vec2f& pos, const std::string& name, Vec2f& out) const;
    void RemoveAll(const std::string& name);
    // The index-th marker of the name (insertion order); nothing when out of range.
    void RemoveAt(const std::string& name, s32 index);
    void Clear() { entries.clear(); }
    size_t size() const { return entries.size(); }

private:
    std::multimap<s32, Vec2f> entries;
};
