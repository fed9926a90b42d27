#include "rules/WorldSave.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/ProcessRole.h"
#include "blob/Blob.h"
#include "components/Attachment.h"
#include "components/Inventory.h"
#include "console/Console.h"
#include "console/ConsoleColour.h"
#include "data/BitStream.h"
#include "data/DataFolderPath.h"
#include "data/FileMatcher.h"
#include "data/FileReplace.h"
#include "data/HashedStringTable.h"
#include "map/Map.h"
#include "net/DeltaMode.h"
#include "net/NetObject.h"
#include "rules/PlayerNames.h"
#include "rules/Respawn.h"
#include "rules/Rules.h"
#include "rules/WorldState.h"

namespace {
// The world save's version (the game version); older saves are refused.
constexpr u32 kOldestSavedWorld = 740;

// A name as given when that file exists, else the file index's best match.
std::string resolveDataFile(const std::string& name)
{
    if (std::ifstream(name).good())
        return name;
    CFileMatcher matcher(name);
    return matcher.getFirst();
}

// Makes the network session look like a connected client for the length of
// a saved world's load, and puts it back at the end whatever happens.
class SessionAsClient
{
public:
    explicit SessionAsClient(bool sessionExists) : session(sessionExists)
    {
        if (session) {
            server = processRole().hostsServer;
            client = processRole().isClient;
            processRole().hostsServer = false;
            processRole().isClient = true;
        }
    }
    ~SessionAsClient()
    {
        if (session) {
            processRole().hostsServer = server;
            processRole().isClient = client;
        }
    }
    SessionAsClient(const SessionAsClient&) = delete;
    SessionAsClient& operator=(const SessionAsClient&) = delete;
    // The saved server host, for the creation of one blob.
    void serverHostForCreation(bool on)
    {
        if (session)
            processRole().hostsServer = on ? server : false;
    }

private:
    bool session;
    bool server = false;
    bool client = false;
    DeltaModeOff noDeltas;
};

// The config a saved blob is created from: the one its name was first
// loaded by, else the config whose name hash its create data carries, else
// a config file of that name. `fromSave` tells whether the name came out of
// the save's text rather than from a config this process already loaded.
std::string savedBlobConfig(const std::string& name, u32 configHash, bool& fromSave)
{
    auto& known = blobConfigNames();
    fromSave = false;
    if (auto it = known.find(name); it != known.end())
        return it->second;
    fromSave = true;
    const std::string hashed = getHashedStringTable().lookup(configHash);
    if (!hashed.empty())
        return hashed;
    CFileMatcher matcher(name + ".cfg");
    const std::string found = matcher.getFirst();
    return found.empty() ? name : found;
}

// Takes a blob made for a saved world back out (its record could not be read).
void discardBlob(CBlob* blob)
{
    blob->ClearScripts();
    blob->Kill();
    blob->Remove();
}

// Where the blob count stood in the first saves, this tag says that
// length-prefixed records and a table of links follow. No save of the first
// kind can hold that many blobs, so the two never meet.
constexpr u32 kLinkedRecordsTag = 0xFFFFFFFFu;
// "No saved record": an item that no saved inventory holds.
constexpr u32 kNoRecord = 0xFFFFFFFFu;

// The links between the saved blobs, by record index: per record, the
// record whose inventory holds it (or none), then its occupied sockets,
// each as the point's index and the occupant's record.
void writeLinks(CBitStream& stream, const std::vector<CBlob*>& saved)
{
    std::unordered_map<const CBlob*, u32> recordOf;
    for (u32 i = 0; i < saved.size(); ++i)
        recordOf.emplace(saved[i], i);
    auto record = [&recordOf](const CBlob* blob) {
        const auto it = blob ? recordOf.find(blob) : recordOf.end();
        return it == recordOf.end() ? kNoRecord : it->second;
    };
    for (CBlob* blob : saved) {
        stream.write_u32(record(blob->inventoryBlob));
        std::vector<std::pair<u8, u32>> sockets;
        if (blob->attachment) {
            const auto& points = blob->attachment->getPoints();
            for (size_t p = 0; p < points.size() && p < 255; ++p) {
                const AttachmentPoint* point = points[p];
                const u32 occupant = point && point->socket ? record(point->getOccupied()) : kNoRecord;
                if (occupant != kNoRecord)
                    sockets.emplace_back(u8(p), occupant);
            }
        }
        stream.write_u8(u8(sockets.size()));
        for (const auto& [point, occupant] : sockets) {
            stream.write_u8(point);
            stream.write_u32(occupant);
        }
    }
}

struct SavedLinks
{
    u32 holder = kNoRecord;
    std::vector<std::pair<u8, u32>> sockets;
};

// The table writeLinks wrote; false when it is cut short.
bool readLinks(CBitStream& stream, u32 count, std::vector<SavedLinks>& links)
{
    links.clear();
    for (u32 i = 0; i < count; ++i) {
        SavedLinks entry;
        u8 sockets = 0;
        if (!stream.saferead_u32(entry.holder) || !stream.saferead_u8(sockets))
            return false;
        for (u8 s = 0; s < sockets; ++s) {
            u8 point = 0;
            u32 occupant = 0;
            if (!stream.saferead_u8(point) || !stream.saferead_u32(occupant))
                return false;
            entry.sockets.emplace_back(point, occupant);
        }
        links.push_back(std::move(entry));
    }
    return true;
}

// The saved links as stale net ids inside a record (an inventory's or a
// point's): on a running server they name other blobs, so the messages they
// queued go; the link table restores the links instead.
void dropQueuedLinkMessages(CBlob* blob)
{
    auto stale = [](const BlobMessageRecord& m) {
        return m.id == MSG_INVENTORY_PUTIN || m.id == MSG_INVENTORY_PUTOUT || m.id == MSG_ATTACH;
    };
    for (auto* queue : {&blob->messages, &blob->deferredMessages})
        queue->erase(std::remove_if(queue->begin(), queue->end(), stale), queue->end());
}
} // namespace

bool worldSaveKeeps(CBlob* blob)
{
    for (CBlob* b = blob; b; b = b->inventoryBlob) {
        if (b->dead || b->invalid || b->isRemoved() || b->isDead() || b->className.empty() ||
            b->configName.empty() || !b->shape || b->controllerPlayer)
            return false;
        if (b->inventoryBlob == blob)
            return false; // a loop of inventories: none of it is saved
    }
    return true;
}

bool writeWorldSave(const CWorldState& world, CMap* map, const std::string& path, const WorldSaveHost& host)
{
    CConsole* console = getConsole();
    if (!map) {
        if (console)
            console->printfDefault("Map not initialized. Could not save map file %s", path);
        return false;
    }
    if (!staysInDataOrModsFolder(path)) {
        if (console)
            console->printf(ConsoleColour::ERROR, "Could not save map file %s: not a path inside the data folder", path);
        return false;
    }
    CBitStream stream;
    stream.write_u32(host.gameVersion);
    stream.write_string(world.rules ? world.rules->file_path : std::string());
    map->WriteToStream(stream);
    std::vector<CBlob*> saved;
    for (CBlob* blob : CBlob::blobList)
        if (blob && worldSaveKeeps(blob))
            saved.push_back(blob);
    // A saved blob's own respawn point comes back with the blob (its scripts
    // offer it again): written here as well, it would be there twice.
    std::vector<const CRespawnPoint*> ownedBySaved;
    for (CBlob* blob : saved)
        if (blob->respawnPoint)
            ownedBySaved.push_back(blob->respawnPoint);
    if (world.respawn) {
        world.respawn->Serialize(stream, ownedBySaved);
    } else {
        CRespawn none;
        none.Serialize(stream);
    }
    stream.write_u32(kLinkedRecordsTag);
    stream.write_u32(u32(saved.size()));
    {
        // The blobs write their whole state, as to a server they join.
        const bool client = host.sessionExists && processRole().isClient;
        if (host.sessionExists)
            processRole().isClient = true;
        DeltaModeOff noDeltas;
        for (CBlob* blob : saved) {
            CBitStream record;
            record.write_u16(blob->netId);
            record.write_string(blob->blobName);
            blob->WriteFullState(record);
            stream.write_u32(record.getBitsUsed());
            stream.writeBitStream(&record, 0, s32(record.getBitsUsed()));
        }
        if (host.sessionExists)
            processRole().isClient = client;
    }
    writeLinks(stream, saved);
    const u32 bytes = stream.getBytesUsed();
    stream.Compress(1);
    // What is written must read back whole, or the save is refused now
    // rather than found unloadable on the next start; the check runs on the
    // file's bytes before anything is written.
    const u32 count = u32(std::min<size_t>(stream.getBytesUsed(), stream.data.size()));
    CBitStream back;
    back.putBytes(stream.data.data(), count);
    back.bitsUsed = count * 8;
    bool whole = count > 0;
    if (whole && !back.Decompress()) {
        back.SetBitIndex(back.getBitsUsed() >= 8 ? back.getBitsUsed() - 8 : 0);
        whole = back.getBitsUsed() >= 8 && back.read_u8() == 0 && back.getBytesUsed() == bytes + 1;
    } else if (whole) {
        whole = back.getBytesUsed() == bytes;
    }
    if (!whole) {
        if (console)
            console->printf(ConsoleColour::ERROR, "World not saved to %s: the file would not load back", path);
        return false;
    }
    // The file as CBitStream::LoadFromFile reads it: the byte count, then
    // the bytes. It replaces the old save only once wholly on disk, and no
    // link on the way is followed.
    std::vector<u8> file(sizeof count + count);
    std::memcpy(file.data(), &count, sizeof count);
    std::memcpy(file.data() + sizeof count, stream.data.data(), count);
    std::string why;
    if (!replaceFileWithoutLinks(path, file.data(), file.size(), why)) {
        if (console)
            console->printf(ConsoleColour::ERROR, "Could not save map file %s: %s", path, why);
        return false;
    }
    if (console)
        console->printfDefault("World saved to %s", path);
    return true;
}

namespace {
// The saved world's stream of the name, read and unpacked; its path.
bool readWorldSaveStream(const std::string& name, CBitStream& stream, std::string& path)
{
    path = resolveDataFile(name);
    // A save too large to compress is stored as it is, with a zero marker byte.
    auto stored = [&stream] {
        if (stream.getBitsUsed() < 8)
            return false;
        stream.SetBitIndex(stream.getBitsUsed() - 8);
        return stream.read_u8() == 0;
    };
    return !path.empty() && stream.LoadFromFile(path) && (stream.Decompress() || stored());
}
} // namespace

bool worldSaveReadable(const std::string& name)
{
    CBitStream stream;
    std::string path;
    return readWorldSaveStream(name, stream, path);
}

bool readWorldSave(CWorldState& world, const std::string& name, const WorldSaveHost& host)
{
    CConsole* console = getConsole();
    CBitStream stream;
    std::string path;
    if (!readWorldSaveStream(name, stream, path)) {
        if (console)
            console->printfDefault("Could not load map file %s", name);
        return false;
    }
    stream.ResetBitIndex();
    auto refused = [&](const char* why) {
        if (console)
            console->printf(ConsoleColour::ERROR, "Saved world %s not loaded: %s", path, why);
        return false;
    };

    // The map and the respawn state are read into new objects first; the
    // world takes them for the length of the blobs' creation (a blob's
    // scripts offer their respawn points to the new state, on the new map)
    // and keeps them only when the whole file was read.
    struct MapLetGo
    {
        void operator()(CMap* map) const { CMap::LetGo(map); }
    };
    std::unique_ptr<CMap, MapLetGo> freshMap;
    struct RespawnLetGo
    {
        void operator()(CRespawn* respawn) const { CRespawn::LetGo(respawn); }
    };
    std::unique_ptr<CRespawn, RespawnLetGo> freshRespawn;
    std::vector<CBlob*> created;
    CMap* oldMap = world.map;
    CRespawn* oldRespawn = world.respawn;
    const bool oldLoaded = world.mapLoaded;
    {
        SessionAsClient session(host.sessionExists);
        u32 version = 0;
        if (!stream.saferead_u32(version) || version < kOldestSavedWorld) {
            if (console)
                console->print("Map is in old classic Orv format", ConsoleColour::ERROR);
            return false;
        }
        std::string rulesFile;
        if (!stream.saferead_string(rulesFile))
            return refused("the rules file name is cut short");
        freshMap.reset(new CMap());
        freshMap->mapName = path;
        if (!freshMap->ReadFromStream(stream, true))
            return refused("the map could not be read");
        freshRespawn.reset(new CRespawn());
        if (!freshRespawn->Unserialize(stream))
            return refused("the respawn state could not be read");
        u32 count = 0;
        if (!stream.saferead_u32(count))
            return refused("the blob count is missing");
        // Length-prefixed records with a link table, or the first saves'
        // records, which cannot be read past without their blob.
        const bool linked = count == kLinkedRecordsTag;
        if (linked && !stream.saferead_u32(count))
            return refused("the blob count is missing");

        world.map = freshMap.get();
        world.mapLoaded = true;
        world.respawn = freshRespawn.get();
        auto putBack = [&] {
            for (CBlob* blob : created)
                if (blob)
                    discardBlob(blob);
            world.map = oldMap;
            world.mapLoaded = oldLoaded;
            world.respawn = oldRespawn;
        };
        const char* failure = nullptr;
        u32 lost = 0;
        // Per record: the blob made of it, null when it was lost.
        std::vector<CBlob*> records;
        auto lose = [&](const std::string& blobName, const std::string& why) {
            ++lost;
            if (console)
                console->printf(ConsoleColour::ERROR, "Saved world %s: blob '%s' not restored: %s", path,
                                sanitizeForConsole(blobName), why);
        };
        for (u32 i = 0; i < count && !failure; ++i) {
            u32 recordBits = 0;
            u32 recordStart = stream.getBitIndex();
            if (linked) {
                if (!stream.saferead_u32(recordBits) || recordBits > stream.getBitsUsed() - stream.getBitIndex()) {
                    failure = "a blob record is cut short";
                    break;
                }
                recordStart = stream.getBitIndex();
            }
            const u32 recordEnd = recordStart + recordBits;
            // The next record, for a record of the linked kind that is lost.
            auto skip = [&] {
                stream.SetBitIndex(recordEnd);
                records.push_back(nullptr);
            };
            // A record of the linked kind is read on its own: nothing of it
            // reads past its length.
            CBitStream recordStream;
            if (linked && recordBits > 0)
                recordStream.writeBitStream(&stream, s32(recordStart), s32(recordBits));
            recordStream.ResetBitIndex();
            CBitStream& in = linked ? recordStream : stream;
            u16 netId = 0, header = 0;
            std::string blobName;
            bool whole = in.saferead_u16(netId) && in.saferead_string(blobName) && in.saferead_u16(header) &&
                         in.saferead_u16(header) && in.saferead_u16(header);
            // The config hash leads the create data; it is read again below.
            const u32 mark = in.getBitIndex();
            u32 configHash = 0;
            whole = whole && in.saferead_u32(configHash);
            if (!whole) {
                if (!linked) {
                    failure = "a blob record is cut short";
                    break;
                }
                // Too short for a blob: nothing is made of it.
                lose(blobName, "its record is too short");
                skip();
                continue;
            }
            in.SetBitIndex(mark);
            // A config outside the data and mods folders opens no file: the
            // blob is not made. A record of the first kind cannot be read past
            // without its config: it and the records after it are lost.
            bool fromSave = false;
            const std::string config = savedBlobConfig(blobName, configHash, fromSave);
            const bool outside = fromSave && !staysInDataOrModsFolder(config);
            CBlob* blob = nullptr;
            if (!outside) {
                session.serverHostForCreation(true);
                blob = server_CreateBlob(config, false);
                session.serverHostForCreation(false);
            }
            if (blob) {
                created.push_back(blob);
                // The saved id when it is free; a live object keeps its own.
                if (netId != 0 && netId <= CNetObject::kMaxNetId) {
                    CNetObject* holder = CNetObject::getByNetworkID(netId);
                    if (!holder || holder == blob)
                        blob->SetNetworkID(netId);
                }
                blob->LoadConfig();
            }
            if (!blob || blob->invalid) {
                const std::string why = outside ? "its config '" + sanitizeForConsole(config) +
                                                      "' is refused (outside the data and mods folders)"
                                                : "its config '" + sanitizeForConsole(config) + "' could not be loaded";
                if (blob) {
                    created.pop_back();
                    discardBlob(blob);
                }
                if (linked) {
                    lose(blobName, why);
                    skip();
                    continue;
                }
                // The rest cannot be read past this record: lost with it.
                lost += count - i;
                if (outside) {
                    if (console)
                        console->printf(ConsoleColour::ERROR,
                                        "Saved world %s: blob config '%s' refused (outside the data and mods folders); "
                                        "%u saved blob(s) lost",
                                        path, sanitizeForConsole(config), count - i);
                } else if (console) {
                    console->printf(ConsoleColour::ERROR,
                                    "Saved world %s: blob '%s' not restored: %s; the %u record(s) after it cannot be read",
                                    path, sanitizeForConsole(blobName), why, count - i - 1);
                }
                break;
            }
            const char* bad = nullptr;
            if (!blob->ReadCreateData(in, true) || !blob->ReadDelta(in, nullptr, nullptr, true)) {
                bad = "a blob's state could not be read";
            } else {
                const Vec2f at = blob->getPosition();
                const Vec2f speed = blob->getVelocity();
                if (!std::isfinite(at.X) || !std::isfinite(at.Y) || !std::isfinite(speed.X) || !std::isfinite(speed.Y) ||
                    !std::isfinite(blob->position.X) || !std::isfinite(blob->position.Y))
                    bad = "a blob's position or velocity is not a finite number";
            }
            if (bad && !linked) {
                failure = bad;
                break;
            }
            if (bad) {
                created.pop_back();
                discardBlob(blob);
                lose(blobName, bad);
                skip();
                continue;
            }
            if (linked) {
                dropQueuedLinkMessages(blob);
                stream.SetBitIndex(recordEnd);
            }
            records.push_back(blob);
        }
        std::vector<SavedLinks> links;
        if (!failure && linked && !readLinks(stream, count, links))
            failure = "the table of links is cut short";
        if (failure) {
            putBack();
            // The blobs taken back out stood on the new map: it goes after them.
            if (host.retireMap)
                host.retireMap(freshMap.release());
            return refused(failure);
        }
        // The links, between the blobs that were made: inventories first,
        // then sockets, as the saved state (no stacks merged) with the
        // session as it was for the attaching.
        auto recordBlob = [&records](u32 index) { return index < records.size() ? records[index] : nullptr; };
        for (u32 i = 0; i < links.size(); ++i) {
            CBlob* item = recordBlob(i);
            CBlob* holder = links[i].holder == kNoRecord ? nullptr : recordBlob(links[i].holder);
            if (!item || !holder)
                continue;
            if (holder == item || !holder->inventory || !holder->inventory->PutItem(item))
                if (console)
                    console->printf(ConsoleColour::WARNING, "Saved world %s: blob '%s' not put back into '%s'", path,
                                    sanitizeForConsole(item->blobName), sanitizeForConsole(holder->blobName));
        }
        session.serverHostForCreation(true);
        for (u32 i = 0; i < links.size(); ++i) {
            CBlob* holder = recordBlob(i);
            for (const auto& [point, occupantIndex] : links[i].sockets) {
                CBlob* occupant = recordBlob(occupantIndex);
                if (!holder || !occupant)
                    continue;
                if (!holder->server_AttachTo(occupant, s32(point)))
                    if (console)
                        console->printf(ConsoleColour::WARNING, "Saved world %s: blob '%s' not attached to '%s' again",
                                        path, sanitizeForConsole(occupant->blobName), sanitizeForConsole(holder->blobName));
            }
        }
        session.serverHostForCreation(false);
        if (lost > 0 && linked && console)
            console->printf(ConsoleColour::ERROR, "Saved world %s: %u saved blob(s) lost", path, lost);
    }
    // Committed: the old map and respawn state go, the new ones stay. The
    // old map outlives the blobs still on it when the host keeps it for them.
    world.map = freshMap.release();
    world.mapLoaded = true;
    world.respawn = freshRespawn.release();
    CRespawn::LetGo(oldRespawn);
    if (oldMap && oldMap != world.map) {
        if (host.retireMap)
            host.retireMap(oldMap);
        else
            CMap::LetGo(oldMap);
    }
    if (console)
        console->printfDefault("Map loaded: %s (%ux%u tiles)", path, world.map->tilemapwidth, world.map->tilemapheight);
    if (world.rules)
        world.rules->RestartRules();
    return true;
}
