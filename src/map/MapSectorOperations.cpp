// Adding, sending and receiving the map's sectors; a sector's owner is its
// blob's net id and nothing more.
#include "console/Console.h"
#include "console/ConsoleColour.h"
#include "console/RateBoundedLine.h"
#include "data/BitStream.h"
#include "map/Map.h"
#include "map/MapHostServices.h"
#include "net/OnceMessages.h"
#include "app/ProcessRole.h"

namespace {
// Ids up to 65529 pass checkOwner silently; 65530 to 65535 are reported.
constexpr u16 kLastNetId = 0xFFF9;

// The owner must name an existing blob; the check only reports, the sector
// keeps its owner id either way.
void checkOwner(u16 ownerID)
{
    // A script or a server may name such owners again and again.
    if (ownerID > kLastNetId)
        printLineASecond("reserved sector owner", ConsoleColour::ERROR, "Net object not found. Id = 0");
}
} // namespace

// Common end of the three server_Add methods: fills in the shared fields, inserts a copy and sends
// that copy. The returned pointer is the table's own entry and stays valid until the sector is
// removed.
MapSector* CMap::AddSectorRecord(MapSector sector, const std::string& name, const std::string& scriptFile,
                                 u16 ownerID)
{
    sector.name = name;
    sector.scriptFile = sector.moving ? std::string() : scriptFile;
    sector.ownerID = ownerID;
    MapSector* added = sectors.Insert(sector);
    checkOwner(ownerID);
    SendSector(*added);
    return added;
}

MapSector* CMap::server_AddSector(const Vec2f& a, const Vec2f& b, const std::string& name,
                                  const std::string& scriptFile, u16 ownerID)
{
    // Only a process hosting the server makes sectors here; elsewhere the caller gets null and
    // must check for it.
    if (!processHostsServer())
        return nullptr;
    return AddSectorRecord(MapSector::Box(a, b), name, scriptFile, ownerID);
}

MapSector* CMap::server_AddSector(const Vec2f& center, f32 radius, const std::string& name,
                                  const std::string& scriptFile, u16 ownerID)
{
    if (!processHostsServer())
        return nullptr;
    return AddSectorRecord(MapSector::Circle(center, radius), name, scriptFile, ownerID);
}

MapSector* CMap::server_AddMovingSector(const Vec2f& a, const Vec2f& b, const std::string& name, u16 ownerID)
{
    if (!processHostsServer())
        return nullptr;
    // For a moving sector the corners are offsets from the owner's position. The box holds these
    // raw offsets until MoveOwnedBy first places it: corners (-8, -8) and (8, 8) with the owner at
    // (100, 50) become (92, 42) and (108, 58).
    MapSector sector = MapSector::Box(a, b);
    sector.moving = true;
    sector.offsetUpperleft = sector.upperleft;
    sector.offsetLowerright = sector.lowerright;
    return AddSectorRecord(sector, name, std::string(), ownerID);
}

void CMap::SendSector(const MapSector& sector)
{
    // A retired map sends nothing, though the sector is still in its table.
    if (retired)
        return;
    CBitStream stream;
    MapSectorTable::Write(sector, stream);
    const MapHostServices& host = mapHostServices();
    server_SendOnceExcept(stream, kSectorMessage, host.localPlayerPeer ? host.localPlayerPeer() : nullptr, 0);
}

bool CMap::ReadSector(CBitStream& stream)
{
    MapSector sector;
    if (!MapSectorTable::Read(stream, sector))
        return false;
    // True means that the message was read whole; the sector may still have been refused because
    // the table is full.
    InsertReceivedSector(sector);
    return true;
}

void CMap::InsertReceivedSector(const MapSector& sector)
{
    // A server may send sectors without end (each one a message).
    if (sectors.size() >= kMaxReceivedSectors) {
        printRefusalLine("too many received map sectors", ConsoleColour::ERROR,
                         "map sector refused: the map holds " + std::to_string(sectors.size()) +
                             " sectors already (at most " + std::to_string(kMaxReceivedSectors) + ")");
        return;
    }
    sectors.Insert(sector);
    // Owner 0 means no owner. A reserved id was already reported by checkOwner, so the second line
    // is for ordinary ids without a blob; in both cases the sector stays.
    if (sector.ownerID != 0) {
        checkOwner(sector.ownerID);
        if (sector.ownerID <= kLastNetId && !mapBlobs().hasBlob(sector.ownerID))
            printLineASecond("sector owner not found", SColor(0xFFBE0064),
                             "can't find blob for map sector " + std::to_string(s32(sector.ownerID)));
    }
}

void CMap::RemoveSectorsOfOwner(u16 ownerID) { sectors.RemoveOwnedBy(ownerID); }

void CMap::RemoveSectors(const std::string& name) { sectors.RemoveByName(name); }

void CMap::RemoveSectorsAtPosition(const Vec2f& pos)
{
    // The owners are checked before the removal, since the collected pointers dangle once their
    // entries are erased.
    for (MapSector* sector : sectors.CollectAtPosition(pos))
        checkOwner(sector->ownerID);
    sectors.RemoveAtPosition(pos);
}

void CMap::RemoveSectorsAtPosition(const Vec2f& pos, const std::string& name)
{
    // CollectAtPosition looks at every key, so exact names are compared here, matching the test
    // RemoveAtPosition applies.
    for (MapSector* sector : sectors.CollectAtPosition(pos))
        if (sector->name == name)
            checkOwner(sector->ownerID);
    sectors.RemoveAtPosition(pos, &name);
}

void CMap::RemoveSectorsAtPosition(const Vec2f& pos, const std::string& name, u16 ownerID)
{
    for (MapSector* sector : sectors.CollectAtPosition(pos))
        if (sector->name == name && sector->ownerID == ownerID)
            checkOwner(sector->ownerID);
    sectors.RemoveAtPosition(pos, &name, &ownerID);
}

void CMap::RemoveAllSectors() { sectors.Clear(); }

bool CMap::collectBlobsInSector(const MapSector& sector, std::vector<CBlob*>& out)
{
    // Blobs already in out don't count: the answer tells whether this call added one. A circle is
    // searched by its enclosing box, so blobs in the box's corners can be included.
    const size_t before = out.size();
    if (physicsWorld)
        getBlobsInBox(sector.upperleft, sector.lowerright, out);
    return out.size() > before;
}

void CMap::MoveSectorsOfOwner(u16 ownerID, const Vec2f& ownerPos, bool facingLeft)
{
    sectors.MoveOwnedBy(ownerID, ownerPos, facingLeft);
}
