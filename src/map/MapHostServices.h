#pragma once
// What the map needs of the subsystems above it (rules, graphics, blobs and
// the world task), handed to it at start-up by the game module and the world
// task. Every service has a default that stands for "not there": no rules
// (their values' defaults), no video driver, no blobs, no world save writer.
#include <string>

#include "app/CoreTypes.h"

class CMap;
class b2ContactFilter;
class b2ContactListener;
struct _ENetPeer;
struct Tile;

// The rules values the map reads, with the defaults of a rules config that
// names none of them.
struct MapRulesValues
{
    s32 gameTime = 0;
    u16 daycycle_speed = 30;
    f32 daycycle_start = 0.5f;
    u8 map_fire_update_ticks = 30;
    u8 map_water_update_ticks = 5;
    u8 support_factor = 24;
    u8 support_cost_castle = 4;
    u8 support_cost_wood = 3;
    s8 support_added_vertical = 1;
};

// The blobs of the map, as far as the map's own work touches them.
// NOTE: a stand-in until the blob objects exist: the default has no blobs.
class MapBlobLinks
{
public:
    virtual ~MapBlobLinks() = default;
    // Delivers the queued collision records of every blob of the map (in list order).
    virtual void FlushCollisionEvents(CMap& map) {}
    // Folds the shapes of the blobs registered in a tile into the tile.
    virtual void ApplyShapesToTile(CMap& map, u32 offset) {}
    // The tile under the blobs registered in it collapsed: their shapes lose
    // their support and their scripts get onBlobCollapse.
    virtual void OnTileCollapse(CMap& map, u32 offset) {}
    // A living blob registered in the tile has a collidable shape.
    virtual bool TileHasSolidBlob(CMap& map, const Tile& tile) { return false; }
    // A blob with the net id exists.
    virtual bool hasBlob(u16 netId) { return false; }
    // The map is being cleared or destroyed: every blob forgets it.
    virtual void ForgetMap(CMap& map) {}
};

struct MapHostServices
{
    // The world's rules values; false when the world has no rules (the map
    // then uses the defaults above).
    bool (*rules)(MapRulesValues& out) = nullptr;
    // A real video driver is active (never on a dedicated server).
    bool (*hasVideoDriver)() = nullptr;
    // Loads a texture; false when it cannot (always without a driver).
    bool (*loadTexture)(const std::string& name, u32& width, u32& height, void*& texture) = nullptr;
    // Writes a world save of the map under the path.
    bool (*saveWorld)(CMap& map, const std::string& path) = nullptr;
    // Ticks per second of the game module (the physics step).
    s32 (*ticksPerSecond)() = nullptr;
    // The map seed game property (0: random per load).
    s32 (*mapSeedProperty)() = nullptr;
    // The world's current map, or null.
    CMap* (*worldMap)() = nullptr;
    // The path finder's pathable test of a tile; null: no path finder, no
    // tile counts as pathable.
    // NOTE: a stand-in until the path finder exists.
    bool (*tilePathable)(const Tile& tile) = nullptr;
    // The peer of the local player, left out when the server sends to its
    // clients; null: none.
    // NOTE: a stand-in until the players are wired to the map.
    _ENetPeer* (*localPlayerPeer)() = nullptr;
    // The map's blobs; null: none.
    MapBlobLinks* blobs = nullptr;
    // Which contacts of the physics world collide and what they do; installed
    // on each new map's world (null: the library's defaults).
    b2ContactFilter* contactFilter = nullptr;
    b2ContactListener* contactListener = nullptr;
};

MapHostServices& mapHostServices();

// Convenience reads with the defaults.
bool mapWorldHasRules();
MapRulesValues mapRulesValues();
bool mapHasVideoDriver();
MapBlobLinks& mapBlobs();
