#include "rules/WorldSave.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <memory>
#include <vector>

#include "app/ProcessRole.h"
#include "blob/Blob.h"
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
    if (world.respawn) {
        world.respawn->Serialize(stream);
    } else {
        CRespawn none;
        none.Serialize(stream);
    }
    std::vector<CBlob*> saved;
    for (CBlob* blob : CBlob::blobList)
        if (blob && worldSaveKeeps(blob))
            saved.push_back(blob);
    stream.write_u32(u32(saved.size()));
    {
        // The blobs write their whole state, as to a server they join.
        const bool client = host.sessionExists && processRole().isClient;
        if (host.sessionExists)
            processRole().isClient = true;
        DeltaModeOff noDeltas;
        for (CBlob* blob : saved) {
            stream.write_u16(blob->netId);
            stream.write_string(blob->blobName);
            blob->WriteCreateData(stream);
            CBitStream reference;
            blob->WriteDelta(stream, nullptr, reference);
        }
        if (host.sessionExists)
            processRole().isClient = client;
    }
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

bool readWorldSave(CWorldState& world, const std::string& name, const WorldSaveHost& host)
{
    CConsole* console = getConsole();
    const std::string path = resolveDataFile(name);
    CBitStream stream;
    // A save too large to compress is stored as it is, with a zero marker byte.
    auto stored = [&stream] {
        if (stream.getBitsUsed() < 8)
            return false;
        stream.SetBitIndex(stream.getBitsUsed() - 8);
        return stream.read_u8() == 0;
    };
    if (path.empty() || !stream.LoadFromFile(path) || !(stream.Decompress() || stored())) {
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

    // Everything is read into new objects first; the world takes them only
    // when the whole file was read.
    std::unique_ptr<CMap> freshMap;
    std::unique_ptr<CRespawn> freshRespawn;
    std::vector<CBlob*> created;
    CMap* oldMap = world.map;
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
        freshMap = std::make_unique<CMap>();
        freshMap->mapName = path;
        if (!freshMap->ReadFromStream(stream, true))
            return refused("the map could not be read");
        freshRespawn = std::make_unique<CRespawn>();
        if (!freshRespawn->Unserialize(stream))
            return refused("the respawn state could not be read");
        u32 count = 0;
        if (!stream.saferead_u32(count))
            return refused("the blob count is missing");

        // The blobs are made into the new map.
        world.map = freshMap.get();
        world.mapLoaded = true;
        const char* failure = nullptr;
        u32 lost = 0;
        for (u32 i = 0; i < count && !failure; ++i) {
            u16 netId = 0, header = 0;
            std::string blobName;
            if (!stream.saferead_u16(netId) || !stream.saferead_string(blobName) || !stream.saferead_u16(header) ||
                !stream.saferead_u16(header) || !stream.saferead_u16(header)) {
                failure = "a blob record is cut short";
                break;
            }
            // The config hash leads the create data; it is read again below.
            const u32 mark = stream.getBitIndex();
            u32 configHash = 0;
            if (!stream.saferead_u32(configHash)) {
                failure = "a blob record is cut short";
                break;
            }
            stream.SetBitIndex(mark);
            // A config outside the data and mods folders opens no file: the
            // blob is not made, and as its record cannot be read past without
            // its config, it and the records after it are lost.
            bool fromSave = false;
            const std::string config = savedBlobConfig(blobName, configHash, fromSave);
            if (fromSave && !staysInDataOrModsFolder(config)) {
                lost = count - i;
                if (console)
                    console->printf(ConsoleColour::ERROR,
                                    "Saved world %s: blob config '%s' refused (outside the data and mods folders); "
                                    "%u saved blob(s) lost",
                                    path, sanitizeForConsole(config), lost);
                break;
            }
            session.serverHostForCreation(true);
            CBlob* blob = server_CreateBlob(config, false);
            session.serverHostForCreation(false);
            if (!blob) {
                failure = "a saved blob could not be created";
                break;
            }
            created.push_back(blob);
            // The saved id when it is free; a live object keeps its own.
            if (netId != 0 && netId <= CNetObject::kMaxNetId) {
                CNetObject* holder = CNetObject::getByNetworkID(netId);
                if (!holder || holder == blob)
                    blob->SetNetworkID(netId);
            }
            blob->LoadConfig();
            if (!blob->ReadCreateData(stream, true) || !blob->ReadDelta(stream, nullptr, nullptr, true)) {
                failure = "a blob's state could not be read";
            } else {
                const Vec2f at = blob->getPosition();
                const Vec2f speed = blob->getVelocity();
                if (!std::isfinite(at.X) || !std::isfinite(at.Y) || !std::isfinite(speed.X) || !std::isfinite(speed.Y) ||
                    !std::isfinite(blob->position.X) || !std::isfinite(blob->position.Y))
                    failure = "a blob's position or velocity is not a finite number";
            }
        }
        if (failure) {
            for (CBlob* blob : created)
                discardBlob(blob);
            world.map = oldMap;
            world.mapLoaded = oldMap != nullptr;
            return refused(failure);
        }
    }
    // Committed: the old map and respawn state go, the new ones stay.
    delete oldMap;
    world.map = freshMap.release();
    world.mapLoaded = true;
    delete world.respawn;
    world.respawn = freshRespawn.release();
    if (console)
        console->printfDefault("Map loaded: %s (%ux%u tiles)", path, world.map->tilemapwidth, world.map->tilemapheight);
    if (world.rules)
        world.rules->RestartRules();
    return true;
}
