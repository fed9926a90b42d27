// Adding, sending and receiving the map's sectors; a sector's owner is its
// blob's net id and nothing more.
#include "console/Console.h"
#include "console/ConsoleColour.h"
#include "data/BitStream.h"
#include "map/Map.h"
#include "map/MapHostServices.h"
#include "net/OnceMessages.h"
#include "net/ServerHost.h"

namespace {
constexpr u16 kLastNetId = 0xFFF9;

// The owner must name an existing blob; the check only reports, the sector
// keeps its owner id either way.
void checkOwner(u16 ownerID)
{
    CConsole* console = getConsole();
    if (ownerID > kLastNetId) {
        if (console)
            console->print("Net object not found. Id = 0", ConsoleColour::ERROR);
    }
}
} // namespace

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
    MapSector sector = MapSector::Box(a, b);
    sector.moving = true;
    sector.offsetUpperleft = sector.upperleft;
    sector.offsetLowerright = sector.lowerright;
    return AddSectorRecord(sector, name, std::string(), ownerID);
}

void CMap::SendSector(const MapSector& sector)
{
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
    InsertReceivedSector(sector);
    return true;
}

void CMap::InsertReceivedSector(const MapSector& sector)
{
    sectors.Insert(sector);
    if (sector.ownerID != 0) {
        checkOwner(sector.ownerID);
        if (sector.ownerID <= kLastNetId && !mapBlobs().hasBlob(sector.ownerID))
            if (CConsole* console = getConsole())
                console->printf(SColor(0xFFBE0064), "can't find blob for map sector %i", s32(sector.ownerID));
    }
}

void CMap::RemoveSectorsOfOwner(u16 ownerID) { sectors.RemoveOwnedBy(ownerID); }
