#pragma once
// A one-bit-per-tile overlay of the map (fire, water), cut into chunks of
// 8 x 8 tiles with one 64-bit mask each. The server runs the layer's rules on
// a rotating share of the chunks every tick and sends the changed chunks; the
// whole layer travels in the map stream.
#include <string>
#include <vector>

#include "app/CoreTypes.h"

class CBitStream;
class CMap;

// What one frame's drawing of a layer sees: the world box the camera shows
// (world pixels) and the game tick the frame belongs to.
struct ChunkLayerView
{
    f32 left = 0, top = 0, right = 0, bottom = 0;
    u64 tick = 0;
};

struct MapChunk
{
    u8 x = 0;
    u8 y = 0;
    bool dirty = true;
    // Whether its layer counts it among its chunks with a bit set (its mask
    // was not 0 when the layer last looked at it).
    bool counted = false;
    u64 mask = 0;
    s32 bitCount = 0;
    u64 snapshot = 0;
    s32 snapshotBitCount = 0;
};

// One chunk entry of a received list, before it is applied.
struct ReceivedChunk
{
    u8 x = 0;
    u8 y = 0;
    u64 mask = 0;
};

class CMapChunkLayer
{
public:
    static constexpr u8 kFullFormMarker = 0xA8;

    explicit CMapChunkLayer(CMap* map);
    virtual ~CMapChunkLayer();
    CMapChunkLayer(const CMapChunkLayer&) = delete;
    CMapChunkLayer& operator=(const CMapChunkLayer&) = delete;

    // Rebuilds the grid for the map's current size; every bit is dropped.
    virtual void Init();
    // Runs the layer's rules on one chunk (the base only takes the snapshot).
    virtual void UpdateChunk(MapChunk& chunk);
    // Draws the layer's visible tiles into the 2D renderer's world queue
    // (nothing in the base).
    virtual void Render(const ChunkLayerView&) {}

    // The chunk at (cx, cy), null outside the grid: for reading. A chunk is
    // changed only through the layer (setTile, clearTileBit, the received
    // lists, changeChunk and changeEachChunk), which keeps the count of the
    // chunks with a bit set.
    const MapChunk* getChunk(s32 cx, s32 cy) const;
    const std::vector<MapChunk>& allChunks() const { return chunks; }
    // Runs fn(MapChunk&) on the chunk at (cx, cy) (nothing outside the
    // grid), or on every chunk in order; fn may change anything of a chunk,
    // its mask too, but not the grid itself.
    template <typename Fn>
    void changeChunk(s32 cx, s32 cy, Fn&& fn)
    {
        if (MapChunk* chunk = chunkAt(cx, cy)) {
            fn(*chunk);
            recount(*chunk);
        }
    }
    template <typename Fn>
    void changeEachChunk(Fn&& fn)
    {
        for (size_t i = 0; i < chunks.size(); ++i) {
            fn(chunks[i]);
            recount(chunks[i]);
        }
    }
    // Whether some tile has its bit set: false only when every chunk's mask
    // is 0 (the kept count of the chunks with a bit set is 0).
    bool hasAnyBit() const { return chunksWithBits > 0; }
    // The count of the chunks with a bit set, taken afresh from the masks.
    s32 countChunksWithBits() const;
    bool isSet(s32 tx, s32 ty);
    bool isSet(const Vec2f& worldPos);
    bool wasSet(s32 tx, s32 ty);
    void setTile(s32 tx, s32 ty, bool value);
    void setTile(const Vec2f& worldPos, bool value);

    void Update();

    void WriteChunkState(MapChunk& chunk, CBitStream& stream);
    void WriteDirtyChunks(CBitStream& stream);
    bool WriteAll(CBitStream& stream);
    void SendDirtyChunks();
    // A received chunk list: applied only when the whole list was read and
    // every chunk lies in the grid.
    bool ReadChunks(CBitStream& stream);
    bool ReadAll(CBitStream& stream);

    // Reads a chunk list for a grid of the given size without touching any
    // layer; false on missing bits or a chunk outside the grid.
    static bool ParseChunkList(CBitStream& stream, s32 gridW, s32 gridH, std::vector<ReceivedChunk>& out);
    // Reads the full form (marker and list) the same way.
    static bool ParseFullForm(CBitStream& stream, s32 gridW, s32 gridH, std::vector<ReceivedChunk>& out);
    // Grid size of a map of the given size.
    static s32 gridSizeFor(u32 tiles) { return s32(tiles / 8 + 1); }
    // Stores received masks (after Init or on a live layer); the snapshot is
    // taken from the old mask.
    void ApplyChunks(const std::vector<ReceivedChunk>& chunks);
    // Copies every mask into its snapshot.
    void SnapshotAll();

    s32 getBitCount(MapChunk& chunk);
    // Bits were set in the chunk: the blobs over it (at rest or not) are
    // stirred, so that they find the water or fire on their next update.
    void StirBlobsOver(const MapChunk& chunk);
    // Clears a tile's bit in its chunk (dirty, count unknown) without asking
    // the minimap to redraw.
    void clearTileBit(MapChunk& chunk, s32 tx, s32 ty);

    CMap* map;
    s32 gridWidth = 0;
    s32 gridHeight = 0;
    u8 messageType = 255;
    s32 period = 100;
    s32 phase = 0;
    std::string soundName;

private:
    MapChunk* chunkAt(s32 cx, s32 cy);
    // Brings the count up to date with the chunk's mask.
    void recount(MapChunk& chunk)
    {
        const bool withBits = chunk.mask != 0;
        if (withBits != chunk.counted) {
            chunk.counted = withBits;
            chunksWithBits += withBits ? 1 : -1;
        }
    }

    std::vector<MapChunk> chunks;
    s32 chunksWithBits = 0;
};

// Marsaglia's xorshift-128 generator, from the published start state.
struct XorShift128
{
    u32 x = 123456789, y = 362436069, z = 521288629, w = 88675123;
    u32 next()
    {
        const u32 t = x ^ (x << 11);
        x = y;
        y = z;
        z = w;
        w = w ^ (w >> 19) ^ t ^ (t >> 8);
        return w;
    }
};

// The fire layer: burning tiles go out where nothing burns or water is, wear
// down the tile they burn and spread to flammable neighbours (server only).
class CMapFire : public CMapChunkLayer
{
public:
    static constexpr u8 kMessageType = 74;
    explicit CMapFire(CMap* map);
    void Init() override;
    void UpdateChunk(MapChunk& chunk) override;
    // The burning tiles the view touches, each a flame quad two tiles wide
    // from the fire texture's animation frames; some start smoke or a flash
    // (on the first frame drawn for a tick only). Nothing without the texture.
    void Render(const ChunkLayerView& view) override;
    // The generator of every fire layer of the process (never reseeded).
    static XorShift128& generator();

    // The fire texture (the graphics object's) and its size; null without a
    // drawing device.
    void* texture = nullptr;
    u32 textureWidth = 0, textureHeight = 0;
    // The game tick whose frame last started particles.
    u64 particleTick = ~u64(0);
    // At most this many flame quads a frame, however far the view reaches.
    static constexpr u32 kMaxQuadsPerFrame = 32768;

private:
    bool qualifies(s32 tx, s32 ty);
};

// The flood-water layer: water leaves tiles that stop letting it in, falls
// into the tile below, else spreads to one side (server only).
class CMapWater : public CMapChunkLayer
{
public:
    static constexpr u8 kMessageType = 73;
    explicit CMapWater(CMap* map);
    void Init() override;
    void UpdateChunk(MapChunk& chunk) override;
    // The wet tiles the view touches (one tile wider on each side), in one of
    // the two looks the rules choose; quads go out in batches of 128.
    // Nothing without the texture.
    void Render(const ChunkLayerView& view) override;
    // The generator of every water layer of the process (never reseeded).
    static XorShift128& generator();

    // The water texture (the graphics object's): eight strips, each an eighth
    // of its height. Null without a drawing device.
    void* texture = nullptr;
    // The alpha of this frame's quads (the rules' map_water_layer_alpha).
    u8 alpha = 128;
    static constexpr u32 kBatchQuads = 128;
    // At most this many quads a frame, however far the view reaches.
    static constexpr u32 kMaxQuadsPerFrame = 65536;
};
