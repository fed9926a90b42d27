#pragma once
// The saved world: one compressed file that holds the map, the respawn state
// and every blob worth keeping, so that a server can stop and come back where
// it was. The file is, in order:
//   u32     the game version that wrote it (older than 740: refused)
//   string  the rules config file of the world
//   ...     the map's own stream (CMap::WriteToStream)
//   ...     the respawn state (CRespawn::Serialize), less the points of
//           the saved blobs (each blob's scripts offer its own again)
//   u32     0xFFFFFFFF, the tag of length-prefixed records
//   u32     the number of blob records, then per blob:
//           u32 the record's length in bits, then u16 net id, string blob
//           name, the blob's create data and its whole state as sent to a
//           joining peer
//   ...     the links, per record: u32 the record whose inventory holds it
//           (0xFFFFFFFF: none), u8 the number of its occupied sockets, and
//           for each u8 the point's index and u32 the occupant's record.
// The first saves have no tag and no links: the blob count follows the
// respawn state, and the records have no length, so a record whose blob
// cannot be made loses the records after it. Both kinds are read.
// A load reads the whole file before the world takes any of it: a file cut
// short leaves the world as it was. A blob that cannot be made or read from
// a record of its own is reported by name and left out; the rest loads.
#include <string>

#include "app/CoreTypes.h"

class CBlob;
class CMap;
class CWorldState;

// What a save or a load needs of the layers above the world; the start-up
// root fills it in.
struct WorldSaveHost
{
    // The game version written at the head of a save.
    u32 gameVersion = 0;
    // A network session exists. Only then is the process role switched for
    // the length of a save or a load: to a client's, so that the blobs write
    // and read their whole state, with the server's role back for the
    // creation of each loaded blob.
    bool sessionExists = false;
    // Takes the map a load replaced, to destroy it once the blobs still on
    // it are gone; null: the map is destroyed at once.
    void (*retireMap)(CMap* old) = nullptr;
};

// Whether a blob belongs in a saved world: it, and every blob whose
// inventory holds it, is alive, fully made (class, config and shape) and not
// controlled by a player. A loop of inventories saves none of it.
bool worldSaveKeeps(CBlob* blob);

// Writes the world's respawn state and blobs with the map (null: refused with
// "Map not initialized") to the path, which must stay inside the data folder
// (or the mods folder). True when the file was written.
bool writeWorldSave(const CWorldState& world, CMap* map, const std::string& path, const WorldSaveHost& host);

// Reads the saved world of the name (the file as named when it exists, else
// the file index's best match). Only when the whole file was read does the
// world take the new map and respawn state (the old ones are destroyed) and
// its rules restart; true then. On failure the world keeps what it had and
// every blob made for the load is taken back out.
bool readWorldSave(CWorldState& world, const std::string& name, const WorldSaveHost& host);
// Whether the name finds a saved world's file that reads and unpacks (what
// readWorldSave reads before it takes anything), without a line.
bool worldSaveReadable(const std::string& name);
