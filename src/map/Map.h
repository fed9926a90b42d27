#pragma once
// The world's tile map: the grid of tiles and every world layer over it (fire
// and water, debris, the physics world with the static edges along the tile
// outline, sectors), the map scripts, the collapse queue and the map's net
// variables. The world task creates it when a map loads, ticks it once per
// game tick and destroys it when the world ends.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/CoreTypes.h"
#include "script/PropertyHolder.h"
#include "script/ScriptHandleCount.h"
#include "map/MapChunkMeshes.h"
#include "map/MapLighting.h"
#include "map/MapSectors.h"
#include "map/MapSky.h"
#include "map/MapZoneGraph.h"
#include "map/Tile.h"
#include "net/NetVarScalars.h"

class CBitStream;
class CBlob;
class CLegacyPhysics;
struct HitInfo;
class CMapFire;
class CMapWater;
class CScriptFile;
class CHighMapNode;
struct HitInfo;
class CLegacyBody;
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
    // A tile is at most this many pixels on a side (the game's own are 8):
    // tile sizes far past it put the world's coordinates where a float no
    // longer tells one pixel from the next.
    static constexpr s32 kMaxTileSize = 64;
    static constexpr u8 kTileDeltaMessage = 58;
    static constexpr u8 kCollapseMessage = 64;

    CMap();
    ~CMap() override;

    // The owner's delete (script/ScriptHandleCount.h): a map that scripts
    // still hold stays whole, retired, until the last handle goes.
    static void LetGo(CMap* map)
    {
        if (!map)
            return;
        map->Retire();
        letGoOf(map);
    }
    // No longer the world's map: it leaves the net variables' registry, so
    // that the current map's variables alone are sent and received.
    void Retire();
    ScriptHandleCount scriptHandles;
    // No longer the world's map (replaced, or the world stopped): what a
    // script still changes in it stays in it, never sent to peers.
    bool retired = false;

    // --- Construction, tick, teardown ---------------------------------------
    void Update();
    void PrepareLoadedMap();
    void AllocateTiles();
    void ClearWorld();
    void ApplyPendingScripts();
    // Finds (compiling when needed) and queues a map script; true on success.
    bool AddScript(const std::string& name);
    // Queues the removal of the listed scripts with the name's key; false
    // when none has it.
    bool RemoveScript(const std::string& name);
    // A listed script has the name's key (queued ones do not count).
    bool hasScript(const std::string& name) const;
    // Client drawing of one tile; never draws in this build.
    void DrawTile(const Vec2f& pos, TileType tile, SColor color, f32 scale, bool resolutionScale);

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
    // The damager plays no part in the destruction.
    void server_DestroyTile(const Vec2f& pos, f32 damage, CBlob* damager);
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
    CLegacyBody* CreateCollapseDebris(TileType type, u32 offset);
    bool recdMapTile(CBitStream& stream);
    bool recdCollapse(CBitStream& stream);
    bool supporting_blocks(u32 current, u32 previous, s32 budget, s32 direction, s32& recursionBudget);

    // --- Built-in behaviour of the built-in kinds ----------------------------
    void SetDefaultTileFlags(Tile& tile) const;
    void DamageTileLegacy(bool ground, bool stone, bool castleAndWood, bool gold, const Vec2f& pos, f32 damage);
    // The tile's default flags and support, then the shapes of the blobs registered in it.
    void SetTileFlags_Legacy(u32 offset);
    // The debris, dust and sound of a tile change at the tile's top-left
    // corner (a process with a video driver); the first two changes while
    // the recent-effect counter is low make the sounds and pieces.
    void TileChangeEffect(TileType newType, TileType oldType, s32 amount, const Vec2f& pos);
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

    // --- Rays, land height and the fire and water queries --------------------
    // The tile march of the ray casts: samples every half tile from start to
    // end (plus one corner probe per row or column crossed) and asks the
    // visitor about each sampled tile; true with the sample position where
    // the visitor answered true, else false with the end.
    using TileVisitor = std::function<bool(const Tile& tile, const Vec2f& samplePos)>;
    bool WalkTiles(const Vec2f& start, const Vec2f& end, const TileVisitor& visitor, Vec2f& point) const;
    bool rayCastSolid(const Vec2f& start, const Vec2f& end, Vec2f& point);
    bool rayCastSolid(const Vec2f& start, const Vec2f& end);
    bool rayCastSolidNoBlobs(const Vec2f& start, const Vec2f& end, Vec2f& point) const;
    bool rayCastSolidNoBlobs(const Vec2f& start, const Vec2f& end) const;
    s32 getLandYAtX(s32 x) const;
    bool isBelowLand(const Vec2f& worldPos) const;
    bool isInWater(const Vec2f& worldPos) const;
    bool isInFire(const Vec2f& worldPos) const;
    bool isTileInFire(s32 x, s32 y) const;
    bool isTileInFireAt(u32 offset) const;
    // 0 without a water layer; -1 out of water; 1 under water, 0.5 in its top row.
    f32 getWaterCoverage(const Vec2f& worldPos) const;
    void server_setFloodWaterTilespace(s32 x, s32 y, bool value);
    void server_setFloodWaterWorldspace(const Vec2f& worldPos, bool value);
    void server_setFloodWaterOffset(u32 offset, bool value);
    void server_setFireTilespace(s32 x, s32 y, bool value);
    void server_setFireWorldspace(const Vec2f& worldPos, bool value);

    // One tile edge found for a moving point (length 0: unused).
    struct CollisionLine
    {
        Vec2f start, end, normal, direction;
        f32 length = 0.0f;
        u32 platform = 0;
        u16 kind = 0;
        u32 offset = 0;
    };
    static constexpr size_t kCollisionLines = 128;
    using SolidTest = std::function<bool(const Tile& tile, f32 tileSize)>;
    // Collects the tile edges that a point moving from previous to position
    // (grown by the radius) may cross and moves it back to the first edges it
    // crossed; true when it collided (normal: sum of the edges' normals).
    bool GetCollisionLines(Vec2f& position, Vec2f& previous, Vec2f& normal, const SolidTest& isSolid, f32 radius,
                           f32 bounce);
    CollisionLine collisionLines[kCollisionLines];

    // --- Blob registry and path cost -----------------------------------------
    // The map's blob list (owned elsewhere); the blob layer keeps it through
    // its map link.
    void AppendBlob(CBlob* blob);
    // Drops the first occurrence; false when the blob is not listed.
    bool EraseBlob(CBlob* blob);
    bool hasBlob(const CBlob* blob) const;
    // Takes the first free slot of the pair (foreground or background); false
    // when both are taken or the offset lies outside the map.
    bool RegisterBlobInTile(u32 offset, u16 netId, bool background);
    // Clears the id from every slot of every tile.
    void ClearBlobFromTiles(u16 netId);
    // The same for a blob leaving the map, without the walk when no tile was
    // given its id since the tiles were made or the id was last cleared:
    // RegisterBlobInTile is the only way the game puts an id in a tile (a
    // script's tiles are copies, and setting a tile keeps the ids it holds).
    void ClearLeavingBlobFromTiles(u16 netId);
    // The path finder's price of stepping from the current tile onto the
    // successor (tile coordinates).
    f32 getTilePathCost(const Vec2f& successor, const Vec2f& current) const;
    // The flags of the tile at the flat index x + y * width (unsigned
    // arithmetic); 0 past the last tile. A column outside the map reads the
    // neighbouring row's edge tile.
    u16 pathTileFlags(s64 x, s64 y) const;
    // A body two tiles wide and two tall fits with one of its lower tiles here.
    bool hasPathClearance(s32 x, s32 y);
    // A body fits here and has something to stand on or hold.
    bool isPathableTile(s32 x, s32 y);
    // The high-level zone map (server only; null on a client or before a load).
    MapZoneGraph* getZoneGraph() const { return zoneGraph.get(); }
    // Replaces the zone map with a fresh one built by the path finder (none
    // on a client).
    void RebuildZoneGraph();
    // The living blobs of a tile's four slots, appended in slot order; true
    // when any was appended. The offset form is false outside the map.
    bool getBlobsFromTile(const Tile& tile, std::vector<CBlob*>& out);
    bool getBlobsFromOffset(s32 offset, std::vector<CBlob*>& out);
    bool hasTileSolidBlobs(const Tile& tile);
    bool hasTileSolidBlobsNoPlatform(const Tile& tile);

    // --- Hit queries ---------------------------------------------------------
    // The blobs that a box query of the physics world reports (corners in
    // pixels, in any order): each blob once, alive and not in an inventory,
    // in the order the broad phase reports them.
    void QueryBlobsInBox(const Vec2f& cornerA, const Vec2f& cornerB, std::vector<CBlob*>& out);
    // The blob queries append to the list and answer whether it is non-empty afterwards.
    bool getBlobsInRadius(const Vec2f& pos, f32 radius, std::vector<CBlob*>& list);
    // Whether getBlobsInRadius(pos, radius) would list the blob, answered
    // for the one blob without querying the broad phase: a child of its
    // shape's main fixture in this map's world has a broad-phase box that
    // overlaps the query box, the box query would take the fixture's blob
    // (alive, not in an inventory) and the blob's shape reaches the circle.
    bool isBlobListedInRadius(CBlob* blob, const Vec2f& pos, f32 radius);
    // The same answer for each of `count` blobs (null ones too) around one
    // circle, into listed[0 .. count): what it reads of the blobs is fetched
    // for all of them in one call.
    void areBlobsListedInRadius(CBlob* const* blobs, size_t count, const Vec2f& pos, f32 radius, bool* listed);
    bool getBlobsInBox(const Vec2f& cornerA, const Vec2f& cornerB, std::vector<CBlob*>& list);
    CBlob* getBlobAtPosition(const Vec2f& pos);
    bool getBlobsAtPosition(const Vec2f& pos, std::vector<CBlob*>& list);
    bool isBlobInRadius(const std::string& name, const Vec2f& pos, f32 radius);
    bool isBlobWithTagInRadius(const std::string& tag, const Vec2f& pos, f32 radius);
    // The blobs and solid tiles that a swing of the arc (degrees) around the
    // angle reaches from the origin, appended to the list, which is then
    // sorted by distance (nearest first). The records this query made are
    // released by the deferred-deletion list a few ticks later.
    bool getHitInfosFromArc(const Vec2f& origin, f32 angle, f32 arc, f32 distance, CBlob* hitter, bool raycastBlobs,
                            std::vector<HitInfo*>& list);
    // A ray is an arc of 0, a blast an arc of 360 from angle 0 with the radius as distance.

    // --- Sectors and markers ---------------------------------------------------
    static constexpr u8 kSectorMessage = 80;
    // Server only (null elsewhere): adds a sector and sends it to the clients.
    MapSector* server_AddSector(const Vec2f& cornerA, const Vec2f& cornerB, const std::string& name,
                                const std::string& scriptFile = std::string(), u16 ownerID = 0);
    MapSector* server_AddSector(const Vec2f& center, f32 radius, const std::string& name,
                                const std::string& scriptFile = std::string(), u16 ownerID = 0);
    MapSector* server_AddMovingSector(const Vec2f& offsetA, const Vec2f& offsetB, const std::string& name,
                                      u16 ownerID);
    void SendSector(const MapSector& sector);
    // A sector record (once message or map stream); false when a field is missing.
    bool ReadSector(CBitStream& stream);
    // Adds a sector that arrived (message or map stream), reporting an owner
    // that no blob here has; refused, with a rate-bounded line, once the map
    // holds kMaxReceivedSectors (each blob's sector checks go over them all).
    static constexpr size_t kMaxReceivedSectors = 65536;
    void InsertReceivedSector(const MapSector& sector);
    // A blob leaves the map: the sectors it owns go with it.
    void RemoveSectorsOfOwner(u16 ownerID);
    // Local removals (never sent): by the name's key; at a position,
    // optionally only with that exact name and owner; all of them.
    void RemoveSectors(const std::string& name);
    void RemoveSectorsAtPosition(const Vec2f& pos);
    void RemoveSectorsAtPosition(const Vec2f& pos, const std::string& name);
    void RemoveSectorsAtPosition(const Vec2f& pos, const std::string& name, u16 ownerID);
    void RemoveAllSectors();
    // The blobs whose bodies overlap the sector's box; true when any was found.
    bool collectBlobsInSector(const MapSector& sector, std::vector<CBlob*>& out);
    // Every tick of the owner: its moving sectors follow its position,
    // mirrored while it faces left.
    void MoveSectorsOfOwner(u16 ownerID, const Vec2f& ownerPos, bool facingLeft);

    // --- Static collision bodies ---------------------------------------------
    void BuildStaticEdges(s32 firstX, s32 firstY, s32 lastX, s32 lastY);
    void RemoveStaticEdge(b2Fixture* fixture);
    void RebuildStaticEdgesAround(u32 offset);
    void FlushPhysicsChanges();

    // --- Lighting (only while a video driver is active) ------------------------
    // Queues a tile for the next light update (script form: a tile offset).
    void MarkTileLightDirty(u32 offset);
    // Script form: a world position, divided by the tile size.
    void MarkTileLightDirty(const Vec2f& posTilespace);
    // Engine form: tile column and row, unchanged.
    void MarkTileLightDirty(u32 column, u32 row);
    // Opaque white outside the map; inside, the tile's light level as a grey.
    SColor getColorLight(const Vec2f& pos);
    // Recomputes the light of the tiles [x0, x1) x [y0, y1) and uploads it.
    void FullLightPass(s32 x0, s32 y0, s32 x1, s32 y1);
    // Per tick: the light of the dirty tiles, then up to three chunk meshes.
    void UpdateBuffers();

    // --- Minimap ----------------------------------------------------------------
    void MakeMiniMap();
    void EditMiniMap(int x, int y);
    // The minimap colour of one tile (ARGB); works without a video driver.
    SColor getMinimapColour(u32 offset);
    // Notices a map script that colours the minimap, so that getMinimapColour uses it.
    void RefreshMinimapColourHook();
    void UpdateMinimap();

    // --- Sky and backgrounds (only while a video driver is active) -------------
    void CreateSky(const SColor& backColor);
    void CreateSky(const SColor& backColor, const Vec2f& scrollSpeed, s32 starmapSeed, const std::string& cloudsFilename,
                   s32 clouds);
    void CreateSkyGradient(const std::string& skygradientFile);
    void AddBackground(const std::string& textureFilename, const Vec2f& offset, const Vec2f& scrollSpeed,
                       const SColor& baseColor);

    // --- Tile chunk meshes (only while a video driver is active) ---------------
    void BuildTileMesh();
    // Queues the chunk of a changed tile (and the neighbouring chunk across a
    // chunk border) for a rebuild.
    void MarkChunkDirty(u32 column, u32 row);
    // Builds the quads of one chunk; works without a video driver.
    void BuildChunkBuffer(s32 chunkX, s32 chunkY, MapMeshBuffer& out) const;
    u32 meshChunkColumns() const { return tilemapwidth / kMeshChunkTiles + 1; }
    u32 meshChunkRows() const { return tilemapheight / kMeshChunkTiles + 1; }

    // --- Legacy effects for scripts ------------------------------------------------
    // A splash where a body enters or leaves water (visual only).
    void SplashEffect(const Vec2f& pos, const Vec2f& velocity, f32 radius);

    // --- Border settings ---------------------------------------------------------
    // Kept for scripts; nothing draws with them yet.
    void SetBorderColourLeft(const SColor& colour) { borderColourLeft = colour.color; }
    void SetBorderColourRight(const SColor& colour) { borderColourRight = colour.color; }
    void SetBorderColourTop(const SColor& colour) { borderColourTop = colour.color; }
    void SetBorderColourBottom(const SColor& colour) { borderColourBottom = colour.color; }
    void SetBorderFadeWidth(f32 width) { borderFadeWidth = width; }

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
    // One bit an id: set when RegisterBlobInTile gives a tile the id, unset
    // when a walk over every tile has cleared it.
    std::vector<u64> idsInTiles;
    std::vector<u8> lightLevels;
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
    u32 borderColourLeft = 0xFF000000;
    u32 borderColourRight = 0xFF000000;
    u32 borderColourTop = 0xFF000000;
    u32 borderColourBottom = 0xFF000000;
    f32 borderFadeWidth = 16.0f;

    // Net variables, in their order of creation.
    CNetVarF32 gravity{22, 0, 100};
    CNetVarS32 positionIterations{23, 0, 0};
    CNetVarS32 velocityIterations{24, 0, 0};
    // The solver's iterations of the last step made (at most
    // PhysicsStepLimit::kMaxSolverIterations each).
    s32 steppedVelocityIterations = 0;
    s32 steppedPositionIterations = 0;
    CNetVarF32 dayTime{19, 0, 10000};
    CNetVarF32 spareVariable{20, 0, 1000};

    std::unique_ptr<CLegacyPhysics> debris;
    // Deletes the debris world and its bodies (leaving a game); the map
    // then steps and collapses without it.
    void DeleteDebris();
    std::unique_ptr<CMapWater> water;
    std::unique_ptr<CMapFire> fire;
    std::unique_ptr<MapZoneGraph> zoneGraph;
    s32 waterLastSend = 0;
    s32 fireLastSend = 0;
    b2World* physicsWorld = nullptr;
    // Lives as long as physicsWorld: a holder of one of its bodies keeps a
    // weak reference and can tell that the world, and the body, have gone.
    std::shared_ptr<const bool> physicsWorldLife = std::make_shared<const bool>(true);

    std::vector<u32> collapseQueue;
    bool broadcastTileChanges = true;

    std::vector<CScriptFile*> scripts;
    std::vector<CScriptFile*> pendingAddScripts;
    std::vector<CScriptFile*> pendingRemoveScripts;
    bool mapScriptsInitialised = false;
    // Set while a stream's tiles are being applied (its map scripts' LoadMap
    // hooks run meanwhile): the map's size and layers are the stream's,
    // whatever a map script asks for; CreateTileMap takes only the tile size
    // and the tile sheet.
    bool applyingStream = false;
    bool brokenScripts = false;
    u32 scriptTicks = 0;

    bool waterInUse = false;
    s32 effectCooldown = 0;
    MapSectorTable sectors;
    MapMarkerTable markers;
    // The markers and sectors the map's tables hold, counted against the
    // script memory budget while the map lives (as the tables are at the
    // last script call that changed them): a script adding them without end
    // meets the budget's refusal instead of taking the process's memory.
    static constexpr size_t kMarkerEntryBytes = 64;
    ScriptMemoryShare markersShare;
    ScriptMemoryShare sectorsShare;
    std::vector<CBlob*> blobList;

    // Ray debugging: the last solid ray cast and, while switched on, the
    // recorded rays (start, end, result).
    struct RecordedRay
    {
        Vec2f start, end, result;
    };
    bool debugRaycasts = false;
    u32 debugRaycastsMax = 100;
    RecordedRay lastRay;
    std::vector<RecordedRay> recordedRays;

    // Lighting: the sources kept between passes, the two diffusion buffers,
    // the tiles waiting for an update and the three light textures.
    std::vector<u8> lightSources;
    std::vector<u8> lightDiffuseA;
    std::vector<u8> lightDiffuseB;
    std::vector<LightCoord> lightDirtyTiles;
    bool fullLightRefresh = false;
    bool occlusionTextureValid = true;
    bool lightmapMissingReported = false;
    void* shadowmapFg = nullptr;
    void* shadowmapBg = nullptr;
    void* shadowmapAo = nullptr;

    // Minimap: rebuild the whole texture, the dirty tile offsets (sorted,
    // unique) and whether a map script colours it.
    bool minimapFullRebuild = true;
    std::vector<u32> minimapDirty;
    bool minimapScriptColour = false;

    // Sky background layers, in drawing order.
    std::vector<MapBackground> backgrounds;

    // Tile mesh: one buffer per chunk of 16 x 16 tiles, and the chunks
    // waiting for a rebuild (no duplicates, served from the front).
    std::vector<MapMeshBuffer> tileMesh;
    std::vector<MapChunkCoord> chunkQueue;

    // Static edges: the rectangle of tiles whose segments a rebuild removed.
    s32 dirtyMinX = 0, dirtyMinY = 0, dirtyMaxX = 0, dirtyMaxY = 0;
    // Deferred physics changes, applied once per tick before the world steps.
    std::vector<b2Body*> bodiesToFlip;
    std::vector<b2JointDef*> jointsToCreate;
    std::vector<b2Joint*> jointsToDestroy;
    std::vector<b2Fixture*> fixturesToDestroy;
    std::vector<b2Body*> bodiesToDestroy;

private:
    MapSector* AddSectorRecord(MapSector sector, const std::string& name, const std::string& scriptFile,
                               u16 ownerID);
    void InitialiseDirt();
    void CreateLightTextures();
    void ReleaseLightTextures();
    // The default tile sheet a map starts with where a video driver runs.
    void LoadDefaultTileSheet();
    // Frames per sheet row and one frame's u and v extent, from the sheet's
    // size and the tile size (nothing without a sheet or a tile size).
    void LayOutTileSheet();
    void RunMapScriptsStep();
    void closeRun(int side, const Vec2f& start, const Vec2f& end, b2Body* body);
};

// A copy of the name with its first "?" replaced by a digit drawn from low
// to high (the engine's generator); a name without "?" comes back unchanged.
std::string ReplaceRandomVariant(const std::string& name, s32 low, s32 high);

// Registers the loader script of a file extension (lower case, no dot); an
// empty name withdraws the caller's. Registered by the code of a rules
// script (noteRulesScript), the loader serves only while rules that run that
// script are in play; registered by any other code, it serves the process.
void RegisterFileExtensionScript(const std::string& scriptFilename, const std::string& extension);
// The script of that key is one that rules list (their config's scripts).
void noteRulesScript(const std::string& key);
// The loader script of an extension: the newest one of rules in play, else
// the process's own; empty when none.
std::string findFileExtensionScript(const std::string& extension);
// Extension of a file name: the text after the first "." behind the last
// separator, lower-cased; whenNone is returned when there is no such dot.
std::string mapFileExtension(const std::string& name, const std::string& whenNone);
