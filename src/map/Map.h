#pragma once
// The world's tile map: the grid of tiles and every world layer over it (fire
// and water, debris, the physics world with the static edges along the tile
// outline, sectors), the map scripts, the collapse queue and the map's net
// variables. The world task creates it when a map loads, ticks it once per
// game tick and destroys it when the world ends.
#include <memory>
#include <string>
#include <vector>

#include "app/CoreTypes.h"
#include "data/PropertyHolder.h"
#include "map/MapSectors.h"
#include "map/Tile.h"
#include "net/NetVarScalars.h"

class CBitStream;
class CLegacyPhysics;
class CMapFire;
class CMapWater;
class CScriptFile;
struct DebrisBody;
class b2Body;
class b2Fixture;
class b2Joint;
struct b2JointDef;
class b2World;

class CMap : public CPropertyHolder
{
public:
    static constexpr s32 kPropertySyncId = 600000;
    // A map read from a stream or created by a script holds at most this many tiles,
    static constexpr u64 kMaxTiles = 4000000;
    // and at most this many on a side (the chunk layers' coordinates are bytes).
    static constexpr u32 kMaxSide = 2047;
    static constexpr u8 kTileDeltaMessage = 58;
    static constexpr u8 kCollapseMessage = 64;

    CMap();
    ~CMap() override;

    // --- Construction, tick, teardown ---------------------------------------
    void Update();
    void PrepareLoadedMap();
    void AllocateTiles();
    void ClearWorld();
    void ApplyPendingScripts();
    // Finds (compiling when needed) and queues a map script; true on success.
    bool AddScript(const std::string& name);

    f32 getDayTime() const { return dayTime.get() / 256.0f; }
    void SetDayTime(f32 time);
    u32 getTimeSinceStart() const { return scriptTicks; }
    Vec2f getMapDimensions() const { return Vec2f(f32(tilemapwidth) * tilesize, f32(tilemapheight) * tilesize); }
    const std::string& getMapName() const { return mapName; }

    // Observes the steps of the update as they run (for tests); null: none.
    static void (*updateStepObserver)(const char* step);

    // --- Tiles and conversions -----------------------------------------------
    u32 getTileOffset(const Vec2f& worldPos) const;
    u32 getTileOffsetFromTileSpace(const Vec2f& tilePos) const;
    Vec2f getTileSpacePosition(const Vec2f& worldPos) const;
    Vec2f getTileSpacePosition(u32 offset) const;
    Vec2f getTileWorldPosition(u32 offset) const;
    Vec2f getTileWorldPosition(const Vec2f& tilePos) const;
    Vec2f getAlignedWorldPos(const Vec2f& worldPos) const;
    Tile getTile(u32 offset) const;
    Tile getTile(const Vec2f& worldPos) const;
    Tile getTileFromTileSpace(s32 x, s32 y) const;
    bool isTileSolid(const Vec2f& worldPos) const;
    bool hasTileFlag(u32 offset, u32 mask) const;
    u16 getTileFlags(u32 offset) const;
    s32 getLandHeightAtX(s32 x) const;

    // --- Tile changes, collapse and support ----------------------------------
    void server_SetTile(const Vec2f& pos, const Tile& tile);
    void server_SetTile(const Vec2f& pos, TileType type);
    void server_DestroyTile(const Vec2f& pos, f32 damage);
    void SetTile(u32 offset, u32 type);
    void SetTileDamage(u32 offset, u32 value);
    void SetTileDirt(u32 offset, u32 value);
    void SetTileSupport(u32 offset, u32 value);
    u8 getTileDirt(u32 offset) const;
    u8 getTileSupport(u32 offset) const;
    void AddTileFlag(u32 offset, u32 mask);
    void RemoveTileFlag(u32 offset, u32 mask);
    void EditTileFlags(u32 offset, u32 mask, bool add);
    bool isTileCollapsing(u32 offset) const;
    bool isTileCollapsing(const Vec2f& pos) const;
    bool hasSupportAtPos(const Vec2f& pos);

    void SetTileInternal(u32 column, u32 row, const Tile& tile);
    void RunSetTileHooks(u32 offset, const Tile& tile, TileType oldType);
    void server_SendTileDelta(u32 offset, const Tile& tile);
    TileType CheckTileCollapse(u32 offset);
    u32 FloodSupportGroup(u32 offset, u32 count, u32 limit);
    u32 MarkCollapseGroup(u32 offset, u32 count, u32 limit);
    void ProcessCollapseQueue();
    void RunTileHitHooks(u32 offset, TileType type, f32 damage);
    DebrisBody* CreateCollapseDebris(TileType type, u32 offset);
    bool recdMapTile(CBitStream& stream);
    bool recdCollapse(CBitStream& stream);
    bool supporting_blocks(u32 current, u32 previous, s32 budget, s32 direction, s32& recursionBudget);

    // --- Built-in behaviour of the built-in kinds ----------------------------
    void SetDefaultTileFlags(Tile& tile) const;
    void DamageTileLegacy(bool ground, bool stone, bool castleAndWood, bool gold, const Vec2f& pos, f32 damage);
    void TileVariation(u32 x, u32 y, u16& kind, u16& behind, bool& mirror, bool& flip, bool& rotate,
                       bool& foreground) const;

    // --- Stream, loading and saving --------------------------------------------
    bool WriteToStream(CBitStream& stream);
    bool ReadFromStream(CBitStream& stream, bool applyTiles);
    // Loads a file into this map through the loader script of its extension;
    // false when nothing was loaded.
    bool LoadMap(const std::string& fileName);
    void SaveMap(const std::string& fileName);
    void CreateTileMap(s32 width, s32 height, s32 tileSize, const std::string& tilesSheet);
    void CallLoadMapHook(CScriptFile* file, const std::string& fileName, bool& result);

    // --- Static collision bodies ---------------------------------------------
    void BuildStaticEdges(s32 firstX, s32 firstY, s32 lastX, s32 lastY);
    void RemoveStaticEdge(b2Fixture* fixture);
    void RebuildStaticEdgesAround(u32 offset);
    void FlushPhysicsChanges();

    // --- Client-side work (lighting, meshes, minimap) ------------------------
    // NOTE: stand-ins until the lighting, the chunk meshes and the minimap are
    // built; they do nothing, as on a dedicated server.
    void MarkTileLightDirty(u32 column, u32 row) {}
    void UpdateBuffers() {}
    void UpdateMinimap() {}
    void EditMiniMap(u32 column, u32 row) {}
    void MarkChunkDirty(u32 column, u32 row) {}
    void TileChangeEffect(TileType newType, TileType oldType, s32 amount, const Vec2f& pos) {}

    // --- Members ---------------------------------------------------------------
    std::string mapName;
    std::string fileName;
    u32 mapSeed = 0;

    u32 tilemapwidth = 0;
    u32 tilemapheight = 0;
    f32 tilesize = 0.0f;
    f32 tilesizeCopy = 0.0f;
    f32 collisionTileSize = 0.0f;
    u32 tileCount = 0;
    std::vector<Tile> tiles;
    std::vector<u8> lightValues;
    std::vector<u8> collapseMarks;
    std::vector<u16> streamScratch;

    // Tile sheet (only where a video driver exists).
    void* tileSheet = nullptr;
    u32 sheetWidth = 0;
    u32 sheetHeight = 0;
    u32 sheetTilesPerRow = 0;
    f32 sheetU = 0.0f;
    f32 sheetV = 0.0f;

    bool legacyTileVariations = true;
    bool legacyTileEffects = true;
    bool legacyTileDestroy = true;
    bool legacyTileMinimap = true;
    bool topBorder = true;
    bool bottomBorder = true;
    bool leftBorder = true;
    bool rightBorder = true;

    // Net variables, in their order of creation.
    CNetVarF32 gravity{22, 0, 100};
    CNetVarS32 positionIterations{23, 0, 0};
    CNetVarS32 velocityIterations{24, 0, 0};
    CNetVarF32 dayTime{19, 0, 10000};
    CNetVarF32 spareVariable{20, 0, 1000};

    std::unique_ptr<CLegacyPhysics> debris;
    std::unique_ptr<CMapWater> water;
    std::unique_ptr<CMapFire> fire;
    s32 waterLastSend = 0;
    s32 fireLastSend = 0;
    b2World* physicsWorld = nullptr;

    std::vector<u32> collapseQueue;
    bool broadcastTileChanges = true;

    std::vector<CScriptFile*> scripts;
    std::vector<CScriptFile*> pendingAddScripts;
    std::vector<CScriptFile*> pendingRemoveScripts;
    bool mapScriptsInitialised = false;
    bool brokenScripts = false;
    u32 scriptTicks = 0;

    bool waterInUse = false;
    s32 effectCooldown = 0;
    MapSectorTable sectors;

    // Static edges: the rectangle of tiles whose segments a rebuild removed.
    s32 dirtyMinX = 0, dirtyMinY = 0, dirtyMaxX = 0, dirtyMaxY = 0;
    // Deferred physics changes, applied once per tick before the world steps.
    std::vector<b2Body*> bodiesToFlip;
    std::vector<b2JointDef*> jointsToCreate;
    std::vector<b2Joint*> jointsToDestroy;
    std::vector<b2Fixture*> fixturesToDestroy;
    std::vector<b2Body*> bodiesToDestroy;

private:
    void InitialiseDirt();
    void RunMapScriptsStep();
    void closeRun(int side, const Vec2f& start, const Vec2f& end, b2Body* body);
};

// Registers the loader script of a file extension (lower case, no dot).
void RegisterFileExtensionScript(const std::string& scriptFilename, const std::string& extension);
// The registered loader script of an extension; empty when none.
std::string findFileExtensionScript(const std::string& extension);
// Extension of a file name: the text after the first "." behind the last
// separator, lower-cased; whenNone is returned when there is no such dot.
std::string mapFileExtension(const std::string& name, const std::string& whenNone);
