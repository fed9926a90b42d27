/*
 * Stores sectors and markers in multimaps keyed by a hash of the name, and answers lookups by
 * name, position and owner. Lookups by name compare only the key, so two names with equal hashes
 * share results; RemoveAtPosition alone also compares the text. The sector table keeps running
 * totals of moving sectors and held bytes, which Insert raises and removals recount. Write and
 * Read are the two halves of a sector's stream form and must change together.
 */
#include "map/MapSectors.h"

#include <algorithm>

#include "data/BitStream.h"
#include "data/NameHash.h"
#include "script_bindings/FastMaths.h"

s32 mapSectorKey(const std::string& name) { return static_cast<s32>(NameHash(name)); }

namespace {
f32 fastDistance(const Vec2f& a, const Vec2f& b)
{
    const f32 dx = a.X - b.X, dy = a.Y - b.Y;
    return FastSqrt(dx * dx + dy * dy);
}
} // namespace

MapSector MapSector::Box(const Vec2f& a, const Vec2f& b)
{
    MapSector s;
    // Any two opposite corners will do: (10, 2) and (4, 8) give upperleft (4, 2), lowerright (10,
    // 8) and centre (7, 5).
    s.upperleft = Vec2f(std::min(a.X, b.X), std::min(a.Y, b.Y));
    s.lowerright = Vec2f(std::max(a.X, b.X), std::max(a.Y, b.Y));
    s.center = Vec2f((s.upperleft.X + s.lowerright.X) / 2.0f, (s.upperleft.Y + s.lowerright.Y) / 2.0f);
    return s;
}

MapSector MapSector::Circle(const Vec2f& c, f32 r)
{
    MapSector s;
    s.center = c;
    s.upperleft = Vec2f(c.X - r, c.Y - r);
    s.lowerright = Vec2f(c.X + r, c.Y + r);
    s.radius = r;
    return s;
}

bool MapSector::contains(const Vec2f& p) const
{
    // A radius of 0 falls through to the box, which Circle has made a single point, so only the
    // centre matches. A negative radius gives crossed corners that contain nothing.
    if (radius > 0.0f)
        return radius >= fastDistance(p, center);
    return upperleft.X <= p.X && p.X <= lowerright.X && upperleft.Y <= p.Y && p.Y <= lowerright.Y;
}

MapSector* MapSectorTable::Insert(const MapSector& sector)
{
    // A multimap inserts after the entries of an equal key.
    if (sector.moving)
        ++moving;
    held += entryBytes(sector.name, sector.scriptFile);
    // Map nodes don't move, so the returned pointer survives later inserts and removals of other
    // entries. The stored copy starts without a script handle.
    return &entries.insert({mapSectorKey(sector.name), sector})->second;
}

MapSector* MapSectorTable::Find(const std::string& name)
{
    auto it = entries.find(mapSectorKey(name));
    return it == entries.end() ? nullptr : &it->second;
}

std::vector<MapSector*> MapSectorTable::CollectByName(const std::string& name)
{
    std::vector<MapSector*> out;
    auto [first, last] = entries.equal_range(mapSectorKey(name));
    for (auto it = first; it != last; ++it)
        out.push_back(&it->second);
    return out;
}

std::vector<MapSector*> MapSectorTable::CollectAtPosition(const Vec2f& pos)
{
    std::vector<MapSector*> out;
    for (auto& [key, sector] : entries)
        if (sector.contains(pos))
            out.push_back(&sector);
    return out;
}

MapSector* MapSectorTable::FindAtPosition(const Vec2f& pos)
{
    for (auto& [key, sector] : entries)
        if (sector.contains(pos))
            return &sector;
    return nullptr;
}

MapSector* MapSectorTable::FindAtPosition(const Vec2f& pos, const std::string& name)
{
    for (MapSector* sector : CollectByName(name))
        if (sector->contains(pos))
            return sector;
    return nullptr;
}

void MapSectorTable::CountMoving()
{
    // Erasing reports just a number, not which entries were moving or how long their texts were,
    // so both totals are rebuilt by a full pass.
    moving = 0;
    held = 0;
    for (const auto& [key, sector] : entries) {
        moving += sector.moving ? 1 : 0;
        held += entryBytes(sector.name, sector.scriptFile);
    }
}

size_t MapSectorTable::RemoveByName(const std::string& name)
{
    const size_t removed = entries.erase(mapSectorKey(name));
    CountMoving();
    return removed;
}

size_t MapSectorTable::RemoveAtPosition(const Vec2f& pos, const std::string* name, const u16* owner)
{
    // Null name or owner means no test on that field. Each erased sector's destructor detaches its
    // script handle.
    const size_t removed = std::erase_if(entries, [&](const auto& entry) {
        const MapSector& s = entry.second;
        return s.contains(pos) && (!name || s.name == *name) && (!owner || s.ownerID == *owner);
    });
    CountMoving();
    return removed;
}

size_t MapSectorTable::RemoveOwnedBy(u16 ownerID)
{
    // Id 0 marks sectors without an owner; without this return they would all be removed together.
    if (ownerID == 0)
        return 0;
    const size_t removed =
        std::erase_if(entries, [&](const auto& entry) { return entry.second.ownerID == ownerID; });
    CountMoving();
    return removed;
}

bool MapSectorTable::hasOwnedBy(u16 ownerID) const
{
    return ownerID != 0 && std::any_of(entries.begin(), entries.end(),
                                       [&](const auto& entry) { return entry.second.ownerID == ownerID; });
}

void MapSectorTable::MoveOwnedBy(u16 ownerID, const Vec2f& pos, bool facingLeft)
{
    if (ownerID == 0 || moving == 0)
        return;
    for (auto& [key, s] : entries) {
        if (s.ownerID != ownerID || !s.moving)
            continue;
        s.upperleft = Vec2f(pos.X + s.offsetUpperleft.X, pos.Y + s.offsetUpperleft.Y);
        s.lowerright = Vec2f(pos.X + s.offsetLowerright.X, pos.Y + s.offsetLowerright.Y);
        // Facing left mirrors the box about the owner: the offsets swap sides so that upperleft
        // stays on the left. With X offsets -10 and 30 and the owner at 100, the box spans 90 to
        // 130 facing right and 70 to 110 facing left.
        if (facingLeft) {
            s.upperleft.X = pos.X - s.offsetLowerright.X;
            s.lowerright.X = pos.X - s.offsetUpperleft.X;
        }
    }
}

void MapSectorTable::Write(const MapSector& s, CBitStream& stream)
{
    stream.write_f32(s.center.X);
    stream.write_f32(s.center.Y);
    // A moving sector's current box depends on where its owner stands, so the offsets are sent in
    // its place. The script file isn't sent.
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
    // Up to here a short stream leaves s untouched; a failure in the later fields leaves it partly
    // filled.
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

void MapMarkerTable::Add(const Vec2f& pos, const std::string& name) { entries.insert({mapSectorKey(name), pos}); }

bool MapMarkerTable::Get(const std::string& name, Vec2f& out) const
{
    auto it = entries.find(mapSectorKey(name));
    if (it == entries.end())
        return false;
    out = it->second;
    return true;
}

bool MapMarkerTable::Has(const std::string& name) const { return entries.count(mapSectorKey(name)) != 0; }

std::vector<Vec2f> MapMarkerTable::Collect(const std::string& name) const
{
    std::vector<Vec2f> out;
    auto [first, last] = entries.equal_range(mapSectorKey(name));
    for (auto it = first; it != last; ++it)
        out.push_back(it->second);
    return out;
}

bool MapMarkerTable::Closest(const Vec2f& pos, const std::string& name, Vec2f& out) const
{
    out = pos;
    auto [first, last] = entries.equal_range(mapSectorKey(name));
    f32 best = 999999.9f;
    for (auto it = first; it != last; ++it) {
        const f32 d = fastDistance(pos, it->second);
        if (d < best) {
            best = d;
            out = it->second;
        }
    }
    return first != last;
}

void MapMarkerTable::RemoveAll(const std::string& name) { entries.erase(mapSectorKey(name)); }

void MapMarkerTable::RemoveAt(const std::string& name, s32 index)
{
    if (index < 0)
        return;
    auto [first, last] = entries.equal_range(mapSectorKey(name));
    for (auto it = first; it != last; ++it, --index)
        if (index == 0) {
            // Erasing invalidates the iterator, so the method leaves at once. Index 2 removes the
            // third marker; an index past the end runs out of the loop with nothing removed.
            entries.erase(it);
            return;
        }
}
