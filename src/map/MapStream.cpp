// The map stream: the whole map in one bit stream, for joining clients and
// world saves.
#include <cmath>
#include <cstring>
#include <memory>

#include "console/Console.h"
#include "console/ConsoleColour.h"
#include "data/BitStream.h"
#include "data/FileMatcher.h"
#include "map/Map.h"
#include "map/MapChunkLayer.h"
#include "map/MapHostServices.h"
#include "app/ProcessRole.h"
#include "script/ScriptFile.h"
#include "script/ScriptManager.h"
#include "script/ScriptSystem.h"

namespace {

// Packs one u16 per tile into bytes, low byte first, so a value of 0x0123 goes out as 23 01. Types
// and flags travel as two separate arrays in tile offset order, and readTileArray relies on
// exactly two bytes per tile.
void writeTileArray(CBitStream& stream, const std::vector<Tile>& tiles, bool kinds)
{
    std::vector<u8> bytes(tiles.size() * 2);
    for (size_t i = 0; i < tiles.size(); ++i) {
        const u16 v = kinds ? tiles[i].type : tiles[i].flags;
        bytes[2 * i] = u8(v & 0xFF);
        bytes[2 * i + 1] = u8(v >> 8);
    }
    stream.writeByteArray(bytes.data(), u32(bytes.size()));
}

// A u16 array of exactly `count` values, low byte first; false when the
// array is missing or of another length.
bool readTileArray(CBitStream& stream, u32 count, std::vector<u16>& out)
{
    u32 bytes = 0;
    std::unique_ptr<u8[]> data(stream.readByteArray(bytes));
    // The lengths are compared in 64 bits so that count * 2 cannot wrap. On failure out is left as
    // it was, and the unique_ptr frees the array.
    if (!data || u64(bytes) != u64(count) * 2)
        return false;
    out.resize(count);
    for (u32 i = 0; i < count; ++i)
        out[i] = u16(data[2 * i] | (u16(data[2 * i + 1]) << 8));
    return true;
}

void report(SColor colour, const char* text)
{
    if (CConsole* console = getConsole())
        console->print(text, colour);
}

// Everything a stream carries, read before the map is touched.
struct ParsedMapStream
{
    std::string name;
    u32 width = 0;
    u32 height = 0;
    f32 dayTime = 0.0f;
    // Tells a stream without water apart from one whose chunk list is empty: only when this is
    // true is the layer created or initialised again.
    bool hasWater = false;
    std::vector<ReceivedChunk> water;
    bool hasFire = false;
    std::vector<ReceivedChunk> fire;
    std::vector<MapSector> sectors;
    std::vector<std::string> scripts;
    // Set when the caller asks for the tiles or when this process hosts no server; kinds and flags
    // are filled only then.
    bool applyTiles = false;
    std::vector<u16> kinds;
    std::vector<u16> flags;
};

} // namespace

// The fields carry no tags, so their order is the format: ReadFromStream takes them in this same
// order, and a change here needs the same change there.
bool CMap::WriteToStream(CBitStream& stream)
{
    stream.write_string(mapName);
    stream.write_u32(tilemapwidth);
    stream.write_u32(tilemapheight);
    stream.write_f32(dayTime.value);
    // ReadFromStream takes this bool as its legacy flag; if it were true, the reader would skip
    // three u32 values before the water.
    stream.write_bool(false);
    stream.write_bool(water != nullptr);
    if (water)
        water->WriteAll(stream);
    stream.write_bool(fire != nullptr);
    if (fire)
        fire->WriteAll(stream);
    // Counts are capped to what their fields hold; what does not fit is not written.
    const auto& entries = sectors.getEntries();
    // With 70000 sectors the count becomes 65535 and the loop stops after as many records. If the
    // two differed, the reader would take a surplus record for the script count.
    const size_t sectorCount = std::min<size_t>(entries.size(), 0xFFFF);
    stream.write_u16(u16(sectorCount));
    size_t written = 0;
    for (auto it = entries.begin(); it != entries.end() && written < sectorCount; ++it, ++written)
        MapSectorTable::Write(it->second, stream);
    const size_t scriptCount = std::min<size_t>(scripts.size(), 0xFF);
    stream.write_u8(u8(scriptCount));
    // An empty slot still writes an empty string, so that the number of strings matches the count
    // already sent.
    for (size_t i = 0; i < scriptCount; ++i)
        stream.write_string(scripts[i] ? scripts[i]->key : std::string());
    if (!tiles.empty() && tiles.size() == tileCount) {
        writeTileArray(stream, tiles, true);
        writeTileArray(stream, tiles, false);
    } else {
        stream.write_u32(0);
        stream.write_u32(0);
    }
    return true;
}

// Works in two phases: the stream is parsed into a local struct, then applied. A failure while
// parsing leaves the map untouched, but the tile check after the script hooks can still return
// false when the map has already been changed.
bool CMap::ReadFromStream(CBitStream& stream, bool applyTiles)
{
    ParsedMapStream in;
    std::string name;
    if (!stream.saferead_string(name))
        return false;
    in.name = name;
    if (!stream.saferead_u32(in.width) || !stream.saferead_u32(in.height))
        return false;
    if (mapHasVideoDriver() && !tileSheet) {
        report(ConsoleColour::ERROR, "Texture not loaded, call CMap::CreateTileMap from script");
        return false;
    }
    // Multiplied in 64 bits: 65536 by 65536 gives 4294967296 here, where 32 bits would wrap to 0.
    const u64 count = u64(in.width) * u64(in.height);
    if (count == 0) {
        report(ConsoleColour::ERROR, "Map size 0");
        return false;
    }
    if (count > kMaxTiles || in.width > kMaxSide || in.height > kMaxSide) {
        report(ConsoleColour::ERROR, "Map size too big");
        return false;
    }
    if (!stream.saferead_f32(in.dayTime))
        return false;
    bool legacy = false;
    if (!stream.saferead_bool(legacy))
        return false;
    // The three values are read only to move the stream on to the water flag.
    if (legacy) {
        u32 ignored = 0;
        if (!stream.saferead_u32(ignored) || !stream.saferead_u32(ignored) || !stream.saferead_u32(ignored))
            return false;
    }
    // The chunk grid comes from the stream's size, because the map still has its old one at this
    // point.
    const s32 gridW = CMapChunkLayer::gridSizeFor(in.width);
    const s32 gridH = CMapChunkLayer::gridSizeFor(in.height);
    if (!stream.saferead_bool(in.hasWater))
        return false;
    if (in.hasWater && !CMapChunkLayer::ParseFullForm(stream, gridW, gridH, in.water))
        return false;
    if (!stream.saferead_bool(in.hasFire))
        return false;
    if (in.hasFire && !CMapChunkLayer::ParseFullForm(stream, gridW, gridH, in.fire))
        return false;
    u16 sectorCount = 0;
    if (!stream.saferead_u16(sectorCount))
        return false;
    for (u16 i = 0; i < sectorCount; ++i) {
        MapSector sector;
        if (!MapSectorTable::Read(stream, sector))
            return false;
        in.sectors.push_back(std::move(sector));
    }
    u8 scriptCount = 0;
    if (!stream.saferead_u8(scriptCount))
        return false;
    // The index is as wide as the count, yet it cannot wrap: with 255 scripts it reaches 255 and
    // the strict comparison ends the loop.
    for (u8 i = 0; i < scriptCount; ++i) {
        std::string script;
        if (!stream.saferead_string(script))
            return false;
        in.scripts.push_back(std::move(script));
    }
    // A process that does not host the server takes the tiles whatever the caller passed.
    in.applyTiles = applyTiles || !processHostsServer();
    if (in.applyTiles) {
        if (!readTileArray(stream, u32(count), in.kinds) || !readTileArray(stream, u32(count), in.flags))
            return false;
    } else {
        u32 bytes = 0;
        // The returned array belongs to the caller, so it has to be freed even though its contents
        // are not wanted.
        delete[] stream.readByteArray(bytes);
    }

    // Every field was read: the map takes them.
    if (!processHostsServer())
        ClearWorld();
    if (!in.name.empty())
        mapName = in.name;
    // Must be worked out before the new size is stored. When the tiles are not applied, water and
    // fire go in only if the sizes agree, since their chunks were parsed for the stream's grid.
    const bool sameSize = in.width == tilemapwidth && in.height == tilemapheight;
    if (in.applyTiles) {
        tilemapwidth = in.width;
        tilemapheight = in.height;
        tileCount = u32(count);
    }
    if (tilesize <= 0.0f) {
        if (CConsole* console = getConsole())
            console->printDefault("Using default tilesize unless overwritten in CMap::CreateTileMap");
        tilesize = tilesizeCopy = collisionTileSize = 8.0f;
    }
    LayOutTileSheet();
    // A NaN or infinite time becomes 0. The cleaned value is kept because it is set a second time
    // after the tiles are in.
    const f32 day = std::isfinite(in.dayTime) ? in.dayTime : 0.0f;
    dayTime.set(day);
    dayTime.force();
    if (in.applyTiles || sameSize) {
        if (in.hasWater) {
            if (!water)
                water = std::make_unique<CMapWater>(this);
            water->Init();
            water->ApplyChunks(in.water);
            water->SnapshotAll();
        }
        if (in.hasFire) {
            if (!fire)
                fire = std::make_unique<CMapFire>(this);
            fire->Init();
            fire->ApplyChunks(in.fire);
            fire->SnapshotAll();
        }
    }
    for (const MapSector& sector : in.sectors)
        InsertReceivedSector(sector);
    // The map scripts' LoadMap hooks run before the tiles go in; none of them
    // may resize the map under the stream's tile arrays.
    struct ApplyingGuard
    {
        bool& flag;
        bool was;
        // Remembers the earlier value, so the flag is put back on each way out, including the
        // refusal below, and a nested use does not clear an outer one.
        explicit ApplyingGuard(bool& f) : flag(f), was(f) { flag = true; }
        ~ApplyingGuard() { flag = was; }
    } applying(applyingStream);
    if (in.applyTiles)
        AllocateTiles();
    for (const std::string& script : in.scripts) {
        // The script is added and made active at once, because the lookup that follows and its
        // LoadMap hook need it loaded.
        AddScript(script);
        ApplyPendingScripts();
        CScriptManager* manager = getScriptManager();
        CScriptFile* file = manager ? manager->FindScript(script) : nullptr;
        if (!file && manager) {
            CFileMatcher matcher(script);
            const std::string match = matcher.getFirst();
            if (!match.empty())
                file = manager->FindScript(match);
        }
        CConsole* console = getConsole();
        // A script that cannot be found by its key or by the first file match is reported and
        // skipped; the rest of the map still loads.
        if (!file) {
            if (console)
                console->printf(ConsoleColour::ERROR, "Map script not loaded: %s\n", script);
            continue;
        }
        if (console)
            console->printfDefault("Loaded map script: %s\n", script);
        bool ignored = false;
        CallLoadMapHook(file, "", ignored);
    }
    if (in.applyTiles) {
        // The tile arrays are checked against the size in force now.
        if (u64(tilemapwidth) * u64(tilemapheight) != count || tileCount != count || in.kinds.size() != count ||
            in.flags.size() != count) {
            report(ConsoleColour::ERROR, "Map stream refused: its tiles do not fit the map's size");
            return false;
        }
        AllocateTiles();
        // The default flags go in with the types, and the received flags are written afterwards.
        // In the other order the defaults would overwrite what the sender had.
        for (u32 i = 0; i < tileCount; ++i) {
            tiles[i].type = in.kinds[i];
            SetDefaultTileFlags(tiles[i]);
        }
        for (u32 i = 0; i < tileCount; ++i)
            tiles[i].flags = in.flags[i];
        PrepareLoadedMap();
        // Set again so that the stream's time stands whatever the hooks or PrepareLoadedMap did to
        // it.
        dayTime.set(day);
        dayTime.force();
    }
    // Without applyTiles, success still needs a map that has tiles.
    return applyTiles || tileCount > 0;
}
