#include "map/MapSectors.h"

#include <algorithm>

#include "data/BitStream.h"
#include "data/NameHash.h"

void MapSectorTable::Insert(const MapSector& sector)
{
    const s32 key = static_cast<s32>(NameHash(sector.name));
    auto at = std::upper_bound(entries.begin(), entries.end(), key,
                               [](s32 k, const std::pair<s32, MapSector>& e) { return k < e.first; });
    entries.insert(at, {key, sector});
}

void MapSectorTable::Write(const MapSector& s, CBitStream& stream)
{
    stream.write_f32(s.center.X);
    stream.write_f32(s.center.Y);
    const Vec2f& ul = s.moving ? s.offsetUpperleft : s.upperleft;
    const Vec2f& lr = s.moving ? s.offsetLowerright : s.lowerright;
    stream.write_f32(ul.X);
    stream.write_f32(ul.Y);
    stream.write_f32(lr.X);
    stream.write_f32(lr.Y);
    stream.write_f32(s.radius);
    stream.write_string(s.name);
    stream.write_u16(s.ownerID);
    stream.write_bool(s.moving);
}

bool MapSectorTable::Read(CBitStream& stream, MapSector& s)
{
    f32 v[7] = {};
    for (f32& f : v)
        if (!stream.saferead_f32(f))
            return false;
    s = MapSector();
    s.center = Vec2f(v[0], v[1]);
    s.upperleft = Vec2f(v[2], v[3]);
    s.lowerright = Vec2f(v[4], v[5]);
    s.radius = v[6];
    if (!stream.saferead_string(s.name) || !stream.saferead_u16(s.ownerID) || !stream.saferead_bool(s.moving))
        return false;
    if (s.moving) {
        s.offsetUpperleft = s.upperleft;
        s.offsetLowerright = s.lowerright;
    }
    return true;
}
