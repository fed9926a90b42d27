/*
 * Stores one bit per map tile in 8 by 8 chunks, the shared base of the fire and water layers. Each
 * chunk has a current mask and a snapshot of an earlier one, so callers can ask both what is set
 * and what was set. Edits mark a chunk dirty; the server writes dirty chunks to a stream, and a
 * reader parses the whole list before it applies any of it. A change of a mask is followed by a
 * recount, because the quick "nothing is set" answers rest on the kept count of chunks with bits.
 */
#include "map/MapChunkLayer.h"

#include <bit>
#include <cassert>
#include <cmath>

#include "data/BitStream.h"
#include "data/FileMatcher.h"
#include "map/Map.h"
#include "map/MapHostServices.h"
#include "map/MapMath.h"
#include "net/OnceMessages.h"
#include "app/ProcessRole.h"

// The qualified call runs the base version, which leaves the message type at 255; derived
// constructors set their own afterwards.
CMapChunkLayer::CMapChunkLayer(CMap* owner) : map(owner) { CMapChunkLayer::Init(); }

CMapChunkLayer::~CMapChunkLayer() = default;

void CMapChunkLayer::Init()
{
    messageType = 255;
    gridWidth = map ? gridSizeFor(map->tilemapwidth) : 1;
    gridHeight = map ? gridSizeFor(map->tilemapheight) : 1;
    chunks.clear();
    chunksWithBits = 0;
    chunks.reserve(size_t(gridWidth) * size_t(gridHeight));
    // Rows are filled one after another, the order in which chunkAt computes its index. Chunk
    // coordinates are stored as u8, so they hold 0 to 255.
    for (s32 y = 0; y < gridHeight; ++y)
        for (s32 x = 0; x < gridWidth; ++x) {
            MapChunk chunk;
            chunk.x = u8(x);
            chunk.y = u8(y);
            chunks.push_back(chunk);
        }
}

void CMapChunkLayer::UpdateChunk(MapChunk& chunk)
{
    if (chunk.mask || chunk.snapshot || chunk.dirty) {
        chunk.snapshot = chunk.mask;
        chunk.snapshotBitCount = chunk.bitCount;
    }
}

MapChunk* CMapChunkLayer::chunkAt(s32 cx, s32 cy)
{
    if (cx < 0 || cy < 0 || cx >= gridWidth || cy >= gridHeight)
        return nullptr;
    // Row-major index: in a grid 10 wide, chunk (3, 2) is entry 23.
    size_t index = size_t(cx) + size_t(cy) * size_t(gridWidth);
    return index < chunks.size() ? &chunks[index] : nullptr;
}

const MapChunk* CMapChunkLayer::getChunk(s32 cx, s32 cy) const
{
    return const_cast<CMapChunkLayer*>(this)->chunkAt(cx, cy);
}

s32 CMapChunkLayer::countChunksWithBits() const
{
    s32 count = 0;
    for (const MapChunk& chunk : chunks)
        count += chunk.mask != 0;
    return count;
}

namespace {
// The low three bits of each coordinate pick the place inside the chunk: tile (10, 3) lies in
// chunk (1, 0) at bit 3 * 8 + 2 = 26.
u64 tileBit(s32 tx, s32 ty) { return u64(1) << ((ty & 7) * 8 + (tx & 7)); }
} // namespace

bool CMapChunkLayer::isSet(s32 tx, s32 ty)
{
    if (tx < 0 || ty < 0 || chunksWithBits == 0)
        return false;
    const MapChunk* chunk = getChunk(tx / 8, ty / 8);
    return chunk && (chunk->mask & tileBit(tx, ty)) != 0;
}

bool CMapChunkLayer::isSet(const Vec2f& pos)
{
    if (chunksWithBits == 0 || !map || map->tilesize <= 0.0f || pos.X < 0.0f || pos.Y < 0.0f)
        return false;
    s32 tx = truncToInt(pos.X / map->tilesize);
    s32 ty = truncToInt(pos.Y / map->tilesize);
    if (u32(tx) >= map->tilemapwidth || u32(ty) >= map->tilemapheight)
        return false;
    return isSet(tx, ty);
}

bool CMapChunkLayer::wasSet(s32 tx, s32 ty)
{
    // There is no early exit on chunksWithBits here: that count follows the current masks, and a
    // snapshot may still hold bits after the masks are empty.
    if (tx < 0 || ty < 0)
        return false;
    const MapChunk* chunk = getChunk(tx / 8, ty / 8);
    return chunk && (chunk->snapshot & tileBit(tx, ty)) != 0;
}

void CMapChunkLayer::setTile(s32 tx, s32 ty, bool value)
{
    if (!map || tx < 0 || ty < 0 || u32(tx) >= map->tilemapwidth || u32(ty) >= map->tilemapheight)
        return;
    MapChunk* chunk = chunkAt(tx / 8, ty / 8);
    if (!chunk)
        return;
    const u64 bit = tileBit(tx, ty);
    const bool inMask = (chunk->mask & bit) != 0;
    const bool inSnapshot = (chunk->snapshot & bit) != 0;
    // Nothing to do only if the mask and the snapshot both agree with the value. If the snapshot
    // still differs, the chunk is marked dirty even though its mask stays the same.
    if (value == inMask && value == inSnapshot)
        return;
    if (value)
        chunk->mask |= bit;
    else
        chunk->mask &= ~bit;
    recount(*chunk);
    if (value && !inMask)
        StirBlobsOver(*chunk);
    chunk->dirty = true;
    // A negative count means stale; getBitCount works it out again when it is next needed.
    chunk->bitCount = -1;
    map->EditMiniMap(u32(tx), u32(ty));
}

void CMapChunkLayer::setTile(const Vec2f& pos, bool value)
{
    if (!map || map->tilesize <= 0.0f || !std::isfinite(pos.X) || !std::isfinite(pos.Y))
        return;
    // Out-of-range floats are refused before conversion.
    if (pos.X < 0.0f || pos.Y < 0.0f || pos.X >= 1.0e9f || pos.Y >= 1.0e9f)
        return;
    setTile(truncToInt(pos.X / map->tilesize), truncToInt(pos.Y / map->tilesize), value);
}

void CMapChunkLayer::Update()
{
    const size_t count = chunks.size();
    if (period != 0) {
        // Spreads the work over several calls. With period 4 and phase 1 this call handles chunks
        // 1, 5, 9 and so on, and the next call starts at 2, so four calls cover the grid.
        if (phase >= 0 && size_t(phase) < count)
            for (size_t i = size_t(phase); i < count; i += size_t(period < 0 ? -period : period)) {
                const u64 before = chunks[i].mask;
                UpdateChunk(chunks[i]);
                recount(chunks[i]);
                if (chunks[i].mask & ~before)
                    StirBlobsOver(chunks[i]);
            }
        phase = (phase + 1) % period;
        // The kept count agrees with the masks (checked in debug builds).
        assert(hasAnyBit() == (countChunksWithBits() > 0));
        return;
    }
    // With period zero a single snapshot is taken, and no more follow until phase is set back to
    // zero.
    if (phase == 0) {
        SnapshotAll();
        phase = 1;
    }
}

void CMapChunkLayer::StirBlobsOver(const MapChunk& chunk)
{
    if (!map || map->tilesize <= 0.0f)
        return;
    // The chunk's tiles and a tile around them.
    const f32 size = map->tilesize;
    // The box is ten tiles wide: with 8-unit tiles, chunk x = 2 covers 128 to 192 and the box runs
    // from 120 to 200.
    const Vec2f from(f32(chunk.x) * 8.0f * size - size, f32(chunk.y) * 8.0f * size - size);
    const Vec2f to(from.X + 10.0f * size, from.Y + 10.0f * size);
    std::vector<CBlob*> over;
    map->getBlobsInBox(from, to, over);
    for (CBlob* blob : over)
        mapBlobs().StirBlob(blob);
}

s32 CMapChunkLayer::getBitCount(MapChunk& chunk)
{
    if (chunk.bitCount < 0)
        chunk.bitCount = std::popcount(chunk.mask);
    return chunk.bitCount;
}

// An empty or full chunk takes just two flags, "uniform" and "full". A mixed one takes a false
// flag and the 64-bit mask, low half first, the order ParseChunkList reads.
void CMapChunkLayer::WriteChunkState(MapChunk& chunk, CBitStream& stream)
{
    const s32 count = getBitCount(chunk);
    if (count != 0 && count != 64) {
        stream.write_bool(false);
        stream.write_u32(u32(chunk.mask & 0xFFFFFFFFu));
        stream.write_u32(u32(chunk.mask >> 32));
        return;
    }
    stream.write_bool(true);
    stream.write_bool(count == 64);
}

// A true flag goes before each chunk and a false flag ends the list. Writing clears the dirty
// marks, so a second call with no edits between writes only the end flag.
void CMapChunkLayer::WriteDirtyChunks(CBitStream& stream)
{
    for (MapChunk& chunk : chunks) {
        if (!chunk.dirty)
            continue;
        stream.write_bool(true);
        chunk.dirty = false;
        stream.write_u8(chunk.x);
        stream.write_u8(chunk.y);
        WriteChunkState(chunk, stream);
    }
    stream.write_bool(false);
}

bool CMapChunkLayer::WriteAll(CBitStream& stream)
{
    stream.write_u8(kFullFormMarker);
    // Marking every chunk dirty makes the ordinary dirty writer send the whole grid, empty chunks
    // included.
    for (MapChunk& chunk : chunks)
        chunk.dirty = true;
    WriteDirtyChunks(stream);
    return true;
}

void CMapChunkLayer::SendDirtyChunks()
{
    if (!processHostsServer())
        return;
    CBitStream stream;
    WriteDirtyChunks(stream);
    // A lone end flag is one bit, so fewer than two bits means that no chunk was dirty.
    if (stream.getBitsUsed() < 2)
        return;
    server_SendOnce(stream, messageType, 0);
}

// Touches no layer state. It fails on a short stream or a chunk outside the grid, and the output
// may then hold the entries read so far, so callers apply it only on success.
bool CMapChunkLayer::ParseChunkList(CBitStream& stream, s32 gridW, s32 gridH, std::vector<ReceivedChunk>& out)
{
    out.clear();
    bool more = false;
    if (!stream.saferead_bool(more))
        return false;
    while (more) {
        ReceivedChunk chunk;
        if (!stream.saferead_u8(chunk.x) || !stream.saferead_u8(chunk.y))
            return false;
        if (s32(chunk.x) >= gridW || s32(chunk.y) >= gridH)
            return false;
        bool uniform = false;
        if (!stream.saferead_bool(uniform))
            return false;
        if (uniform) {
            bool full = false;
            if (!stream.saferead_bool(full))
                return false;
            chunk.mask = full ? ~u64(0) : 0;
        } else {
            u32 low = 0;
            u32 high = 0;
            if (!stream.saferead_u32(low) || !stream.saferead_u32(high))
                return false;
            chunk.mask = u64(low) | (u64(high) << 32);
        }
        out.push_back(chunk);
        if (!stream.saferead_bool(more))
            return false;
    }
    return true;
}

bool CMapChunkLayer::ParseFullForm(CBitStream& stream, s32 gridW, s32 gridH, std::vector<ReceivedChunk>& out)
{
    u8 marker = 0;
    if (!stream.saferead_u8(marker) || marker != kFullFormMarker)
        return false;
    return ParseChunkList(stream, gridW, gridH, out);
}

void CMapChunkLayer::ApplyChunks(const std::vector<ReceivedChunk>& received)
{
    for (const ReceivedChunk& r : received) {
        MapChunk* chunk = chunkAt(r.x, r.y);
        if (!chunk)
            continue;
        const u64 old = chunk->mask;
        // The old mask becomes the snapshot before it is overwritten, so wasSet answers for the
        // state before this message.
        chunk->snapshot = chunk->mask;
        chunk->snapshotBitCount = chunk->bitCount;
        chunk->mask = r.mask;
        recount(*chunk);
        if (r.mask & ~old)
            StirBlobsOver(*chunk);
        if (map && map->tileCount > 0 && old != r.mask)
            for (u32 row = 0; row < 8; ++row)
                for (u32 col = 0; col < 8; ++col) {
                    u32 tx = u32(r.x) * 8 + col;
                    u32 ty = u32(r.y) * 8 + row;
                    // Chunks at the right and bottom edges can reach past the map when its size is
                    // no multiple of 8.
                    if (tx < map->tilemapwidth && ty < map->tilemapheight)
                        map->EditMiniMap(tx, ty);
                }
        chunk->bitCount = -1;
        chunk->snapshotBitCount = -1;
        // The state came from the stream, so it is not queued to be written out again.
        chunk->dirty = false;
    }
}

bool CMapChunkLayer::ReadChunks(CBitStream& stream)
{
    if (chunks.empty())
        Init();
    std::vector<ReceivedChunk> received;
    if (!ParseChunkList(stream, gridWidth, gridHeight, received))
        return false;
    ApplyChunks(received);
    return true;
}

void CMapChunkLayer::SnapshotAll()
{
    for (MapChunk& chunk : chunks) {
        chunk.snapshot = chunk.mask;
        chunk.snapshotBitCount = chunk.bitCount;
    }
}

bool CMapChunkLayer::ReadAll(CBitStream& stream)
{
    // The layer is emptied before parsing, so a failed read leaves it blank rather than in its
    // former state.
    Init();
    std::vector<ReceivedChunk> received;
    if (!ParseFullForm(stream, gridWidth, gridHeight, received))
        return false;
    ApplyChunks(received);
    // Replaces the blank snapshots left by ApplyChunks, so a freshly read layer shows no
    // difference between past and present.
    SnapshotAll();
    return true;
}

namespace {
// A layer's texture through the graphics object, only with a video driver
// and only when the data hold the image: a layer without its image draws
// nothing (rather than the placeholder texture in every burning tile).
void* layerTexture(const char* name, u32& width, u32& height)
{
    auto load = mapHostServices().loadTexture;
    if (!mapHasVideoDriver() || !load)
        return nullptr;
    CFileMatcher matcher;
    matcher.search(name);
    if (matcher.getFirst().empty())
        return nullptr;
    void* texture = nullptr;
    if (!load(name, width, height, texture) || width == 0 || height == 0)
        return nullptr;
    return texture;
}
} // namespace

CMapFire::CMapFire(CMap* owner) : CMapChunkLayer(owner)
{
    messageType = kMessageType;
    soundName = "Sounds/Inferno.ogg";
    texture = layerTexture("/LargeFire.png", textureWidth, textureHeight);
}

void CMapFire::Init()
{
    CMapChunkLayer::Init();
    // The base Init resets the type to 255, so it has to be set again after each call.
    messageType = kMessageType;
}

CMapWater::CMapWater(CMap* owner) : CMapChunkLayer(owner)
{
    messageType = kMessageType;
    soundName = "Sounds/WaterRunning.ogg";
    // The loader needs somewhere to put the size; water does not keep it.
    u32 width = 0, height = 0;
    texture = layerTexture("Sprites/Water/WaterTiles.png", width, height);
}

void CMapWater::Init()
{
    CMapChunkLayer::Init();
    messageType = kMessageType;
}

// Does no bounds check and leaves the minimap alone, unlike setTile. The caller must pass the
// chunk that holds the tile, since only the place inside the chunk is taken from the coordinates.
void CMapChunkLayer::clearTileBit(MapChunk& chunk, s32 tx, s32 ty)
{
    chunk.mask &= ~tileBit(tx, ty);
    chunk.dirty = true;
    chunk.bitCount = -1;
    recount(chunk);
}
