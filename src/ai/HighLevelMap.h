#pragma once
// The high-level zone map: the tile map cut into square chunks, the free
// tiles of each chunk grouped into at most four 4-connected zones (each a
// node with a cost and a representative tile), and links between the nodes
// of neighbouring chunks whose border tiles face each other. Built on the
// server after a map loads; a tile change marks chunks dirty and the map
// re-links one dirty chunk every third tick.
#include <memory>
#include <vector>

#include "app/CoreTypes.h"
#include "map/MapZoneGraph.h"

class CHighLevelMap;
class CScriptFile;

// One tile of a chunk as the zone hook sees it.
struct CMapZoneTile
{
    CHighMapNode* node = nullptr;
    s32 x = 0;
    s32 y = 0;
    u8 edge = 0;
    u8 cost = 10;
    bool solid = false;
};

// One zone of a chunk: a node of the high-level graph. Nodes live inside
// their chunk; scripts hold plain handles, which the script interface checks
// against the live nodes before use.
class CHighMapNode
{
public:
    static constexpr s32 kMaxLinks = 8;

    CHighMapNode();
    virtual ~CHighMapNode();
    CHighMapNode(const CHighMapNode&) = delete;
    CHighMapNode& operator=(const CHighMapNode&) = delete;

    // The centre of the node's tile in world units.
    Vec2f getWorldPosition() const;
    s32 getCost() const { return cost; }
    // Free tiles from the node's tile down to the first solid one (cached).
    s32 getDistanceFromGround();
    bool isLinkedTo(const CHighMapNode* other) const;
    // Adds a one-way link unless it is there or the node is full.
    bool addLink(CHighMapNode* other);
    // Drops a one-way link if present.
    void removeLink(const CHighMapNode* other);

    s32 x = -1;
    s32 y = -1;
    CHighMapNode* links[kMaxLinks] = {};
    s32 linkCount = 0;
    s32 cost = 0;
    s32 lowestTileCost = 30;
    s32 collectMark = 0;
    s32 groundDistance = -1;
    CHighLevelMap* owner = nullptr;
    s32 chunkIndex = -1;
};

// Whether a node handle names a node that exists now.
bool isLiveHighMapNode(const CHighMapNode* node);

class CHighLevelMapChunk
{
public:
    CHighLevelMapChunk(s32 size);
    virtual ~CHighLevelMapChunk() = default;

    bool contains(s32 tx, s32 ty) const { return tx >= x0 && tx < x1 && ty >= y0 && ty < y1; }

    // Set through CHighLevelMap::markChunkDirtyAt.
    bool dirty = false;
    s32 x0 = -1, y0 = -1, x1 = -1, y1 = -1;
    CHighMapNode nodes[4];
    s32 zoneCount = 0;
    std::vector<CMapZoneTile> tiles;
    // The solid flags (a bit each, the chunk and a one-tile border, row by
    // row) its zones were last classified from by the built-in rule; not
    // known when the zone hook classified them. The first 64 bits are kept
    // in place (a chunk of up to 6 by 6 needs no more).
    bool ruleWindowKnown = false;
    u64 ruleWindow = 0;
    std::vector<u64> ruleWindowRest;
};

class CHighLevelMap final : public MapZoneGraph
{
public:
    explicit CHighLevelMap(CMap& map);
    ~CHighLevelMap() override;

    void updateChunkLinksAt(s32 x, s32 y);
    void markChunkDirtyAt(s32 x, s32 y) override;
    void relinkFirstDirtyChunk() override;
    void relinkAllChunks() override;
    CHighMapNode* getNodeAt(s32 x, s32 y) override;
    void ResetNodes() override;
    void collectNodes(CHighMapNode* start, s32 distance, std::vector<CHighMapNode*>& out) override;

    // The chunk holding the tile, or null.
    CHighLevelMapChunk* chunkAt(s32 x, s32 y, s32* index = nullptr);
    s32 chunkSize() const { return size; }
    s32 dirtyCount() const;

    CMap& map;
    std::vector<std::unique_ptr<CHighLevelMapChunk>> chunks;
    s32 chunksAcross = 0;
    s32 chunksDown = 0;
    // Set once the zone hook has been handed this map's zone tiles: a script
    // may keep a tile's handle and write it later, so from then on every
    // re-link classifies and floods every chunk again, and links by the
    // tiles' border bits.
    bool tilesLentToHook = false;

private:
    struct Frame
    {
        s32 j, i, next;
    };

    s32 size;
    // Chunks before this index are not dirty (markChunkDirtyAt lowers it).
    size_t firstMaybeDirty = 0;
    // Scratch of the builds, kept between chunks.
    std::vector<Frame> floodStack;
    std::vector<CMapZoneTile*> borderA, borderB;
    std::vector<u8> solidWindow;
    std::vector<u64> windowBits;

    // Reads the chunk's solid window (into solidWindow) and packs it into
    // windowBits.
    void readSolidWindow(const CHighLevelMapChunk& chunk);
    // Whether the built-in rule would classify the chunk as its zones are:
    // they came from that rule and the window it read is unchanged.
    bool zonesStandAsTheRuleMakesThem(const CHighLevelMapChunk& chunk);

    void rebuild(s32 index);
    void classifyTiles(s32 index);
    void floodZone(CHighLevelMapChunk& chunk, s32 j, s32 i, CHighMapNode* node);
    void linkWith(s32 p, s32 q);
    void linkWithNeighbours(s32 p);
    void linkWithNeighbours(s32 p, s32 x, s32 y);
    void unlinkNode(CHighMapNode& node);
};

// The chunk size every new zone map takes: below 1 it is unset and a map
// built then sets 5; above kMaxChunkSize it is lowered to it (the chunk's
// tile count must stay far inside 32 bits).
constexpr s32 kMaxChunkSize = 128;
void SetupHighLevelMapChunkSize(s32 chunks);
s32 highLevelMapChunkSize();
s32 highLevelMapTilesPerChunk();

// The script file whose "onHighLevelNode" hook classifies tiles (null: the
// built-in rule). Cleared when its file goes.
extern CScriptFile* g_zoneScriptFile;

// The builder the map is handed at start-up.
MapZoneGraph* buildHighLevelMap(CMap& map);
