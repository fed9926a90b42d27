#pragma once
// The map's named sectors as the map stream carries them: the record, its
// wire form and the table ordered by the signed name hash.
//
// NOTE: the sector operations of the script interface (adding, finding,
// removing, owners that move them) come with the sector work; the map stream
// needs only the table and the record's wire form.
#include <string>
#include <vector>

#include "app/CoreTypes.h"

class CBitStream;

struct MapSector
{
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
};

class MapSectorTable
{
public:
    // Inserted after every sector of an equal key.
    void Insert(const MapSector& sector);
    void Clear() { entries.clear(); }
    size_t size() const { return entries.size(); }
    const std::vector<std::pair<s32, MapSector>>& getEntries() const { return entries; }

    static void Write(const MapSector& sector, CBitStream& stream);
    // False, with the stream's cursor wherever the failure left it, when a
    // field is missing.
    static bool Read(CBitStream& stream, MapSector& out);

private:
    std::vector<std::pair<s32, MapSector>> entries;
};
