/*
 * Changes single tiles of a running map, lets groups that lost their support fall, and repeats
 * both on clients. On the server a change is written by SetTileInternal, checked for hanging
 * neighbours, shown to the script hooks and then sent; the receiving side writes it through the
 * same SetTileInternal and runs the same hooks. Hanging groups wait in collapseQueue until
 * ProcessCollapseQueue turns their tiles into debris and clears them. The flood and the marking
 * share collapseMarks, so a group must be marked before the next flood wipes the marks. Damage
 * reaches the same path when a script's hit hook answers with another tile type.
 */
#include "map/Map.h"

#include "app/Random.h"

#include <angelscript.h>

#include <algorithm>

#include "console/Console.h"
#include "console/RateBoundedLine.h"
#include "console/ConsoleColour.h"
#include "data/BitStream.h"
#include "map/LegacyPhysics.h"
#include "map/MapHookCall.h"
#include "map/MapHostServices.h"
#include "map/MapMath.h"
#include "net/OnceMessages.h"
#include "app/ProcessRole.h"

using namespace AngelScript;

namespace {
// Neighbour order of the group marking, advanced after every marked tile.
int g_neighbourOrder = 0;

// Leaves out the first row and the tile after it, and the last row and the tile before it, so that
// the four neighbours of an accepted offset lie on the map. With width 10 and 100 tiles the range
// is 11 to 88. The signed 64-bit arithmetic keeps a tiny map from wrapping to a huge upper bound.
bool inCollapseRange(u32 offset, u32 width, u32 count)
{
    return s64(width) < s64(offset) && s64(offset) < s64(count) - s64(width) - 1;
}
} // namespace

void CMap::server_SetTile(const Vec2f& pos, TileType type)
{
    Tile tile;
    tile.type = type;
    server_SetTile(pos, tile);
}

// Does nothing on a process that does not host the server, for a tile waiting to collapse, or when
// the type stays the same; a change of flags alone therefore has to go through EditTileFlags.
void CMap::server_SetTile(const Vec2f& pos, const Tile& tile)
{
    if (!processHostsServer() || tilesize <= 0.0f)
        return;
    const s32 column = truncToInt(pos.X / tilesize);
    const s32 row = truncToInt(pos.Y / tilesize);
    // With tiles of size 8 and a width of 100, position (20, 9) gives column 2, row 1 and offset
    // 102.
    const u32 offset = u32(column) + u32(row) * tilemapwidth;
    if (offset >= tileCount || offset >= tiles.size())
        return;
    if (isTileCollapsing(offset) || tiles[offset].type == tile.type)
        return;
    const TileType oldType = tiles[offset].type;
    const u16 oldFlags = tiles[offset].flags;
    Tile next = tile;
    // Clearing a tile whose dirt is 1 to 99 leaves tile_ground_back instead of nothing.
    // SetTileInternal repeats the rule but leaves out the last row, so this test is what covers it
    // there.
    if (next.type == 0 && tiles[offset].dirt >= 1 && tiles[offset].dirt <= 99)
        next.type = tile_ground_back;
    SetTileInternal(offset % tilemapwidth, offset / tilemapwidth, next);
    // Only a removal can take support away from the neighbours, so other changes skip the flood.
    if (next.type == 0 || next.type == tile_ground_back)
        CheckTileCollapse(offset);
    mapBlobs().ApplyShapesToTile(*this, offset);
    // Looks at the flags the caller passed, not at the stored ones, which SetTileInternal has
    // replaced. Grass directly above is removed by a recursive call aimed at the tile's middle:
    // column 3 at size 8 gives 28, which divides and truncates back to 3.
    if (row >= 2 && offset >= tilemapwidth && isTileGrass(tiles[offset - tilemapwidth].type) &&
        (tile.flags & BACKGROUND) != 0) {
        const u32 above = offset - tilemapwidth;
        server_SetTile(Vec2f((f32(above % tilemapwidth) + 0.5f) * tilesize, (f32(above / tilemapwidth) + 0.5f) * tilesize),
                       Tile());
    }
    RunSetTileHooks(offset, tiles[offset], oldType);
    // Clients get the kind the tile ended with (after the dirt rule), as a
    // collapse sends it, so that their tile never differs from ours.
    if (broadcastTileChanges)
        server_SendTileDelta(offset, tiles[offset]);
    (void)oldFlags;
}

// The common write for server changes, received changes and collapses. It brings light, static
// edges, mini map and zone map along with the tile, but sends nothing and runs no hooks; those are
// left to the callers. The stored dirt is not taken from the given tile, so it outlives the
// change.
void CMap::SetTileInternal(u32 column, u32 row, const Tile& tile)
{
    const u64 offset64 = u64(column) + u64(row) * tilemapwidth;
    if (offset64 >= tiles.size())
        return;
    const u32 offset = u32(offset64);
    Tile& stored = tiles[offset];
    if (stored.type == tile.type)
        return;
    const TileType oldType = stored.type;
    const u16 oldFlags = stored.flags;
    Tile next = tile;
    if (next.type == 0 && s64(offset) < s64(tileCount) - s64(tilemapwidth) - 1 && stored.dirt >= 1 && stored.dirt <= 99)
        next.type = tile_ground_back;
    // The defaults are filled into the copy first, because the light and solidity tests below
    // compare the old flags with those of the new type.
    SetDefaultTileFlags(next);
    stored.type = next.type;
    stored.flags = next.flags;
    stored.light = next.light;
    stored.support = next.support;
    stored.damage = next.damage;
    // The exclusive or keeps only the bits that changed, so light is worked out again only if the
    // tile now passes or gives light differently.
    if ((oldFlags ^ next.flags) & (LIGHT_PASSES | LIGHT_SOURCE))
        MarkTileLightDirty(column, row);
    SetDefaultTileFlags(stored);
    if (((oldFlags ^ next.flags) & SOLID) && physicsWorld)
        RebuildStaticEdgesAround(offset);
    if (mapHasVideoDriver()) {
        (void)engineRandom().Next();
        if (oldType < 256 && stored.type < 256 && legacyTileEffects)
            TileChangeEffect(stored.type, oldType, 1, Vec2f(f32(column) * tilesize, f32(row) * tilesize));
        if (stored.type != oldType)
            EditMiniMap(column, row);
    }
    MarkChunkDirty(column, row);
    // The zone map rebuilds the chunks around a change of solidity.
    if (zoneGraph && (((oldFlags ^ stored.flags) & SOLID) || isTileSolidKind(oldType) != isTileSolidKind(stored.type))) {
        // The four neighbours are marked too, so that a tile on the edge of a chunk also marks the
        // chunk beside it. The coordinates are signed because x - 1 is -1 in the first column.
        const s32 x = s32(column), y = s32(row);
        zoneGraph->markChunkDirtyAt(x, y);
        zoneGraph->markChunkDirtyAt(x - 1, y);
        zoneGraph->markChunkDirtyAt(x + 1, y);
        zoneGraph->markChunkDirtyAt(x, y - 1);
        zoneGraph->markChunkDirtyAt(x, y + 1);
    }
}

void CMap::RunSetTileHooks(u32 offset, const Tile& tile, TileType oldType)
{
    if (scripts.empty() || offset >= tiles.size())
        return;
    // Flags and type are copied before any hook runs. The given tile is usually a reference into
    // tiles, which a hook may change, and each script should be told the same new type.
    const u16 flagsBefore = tiles[offset].flags;
    const TileType newType = tile.type;
    for (size_t i = 0; i < scripts.size(); ++i)
        callMapHook(*this, scripts[i], ScriptHook::Map_onSetTile, [&](asIScriptContext* c) {
            c->SetArgDWord(1, offset);
            c->SetArgWord(2, newType);
            c->SetArgWord(3, oldType);
        });
    // The offset is tested again because a hook may have changed the array. Edges are rebuilt only
    // if the hooks themselves changed the tile's solidity; SetTileInternal has already dealt with
    // the change that led here.
    if (offset < tiles.size() && ((flagsBefore ^ tiles[offset].flags) & SOLID) && physicsWorld)
        RebuildStaticEdgesAround(offset);
}

void CMap::server_SendTileDelta(u32 offset, const Tile& tile)
{
    // A retired map's peers have another map by now.
    if (!processHostsServer() || retired)
        return;
    CBitStream stream;
    // Only offset and type are sent, in the order recdMapTile reads them; the receiver works out
    // the flags from the type.
    stream.write_u32(offset);
    stream.write_u16(tile.type);
    server_SendOnce(stream, kTileDeltaMessage, 0);
}

// Called after a tile was removed. Floods from each of its four neighbours; a result above 0 and
// below the limit means that the whole group was walked without meeting anything that holds it, so
// it is queued. Returns the tile's type, or 0 outside the map.
TileType CMap::CheckTileCollapse(u32 offset)
{
    if (offset >= tileCount || offset >= tiles.size())
        return 0;
    if (!inCollapseRange(offset, tilemapwidth, tileCount))
        return tiles[offset].type;
    // A group that reaches the limit counts as held, which also bounds the recursion. A map of 599
    // tiles uses 10, one of 600 uses 1000.
    const u32 limit = tileCount < 600 ? 10 : 1000;
    const u32 neighbours[4] = {offset - tilemapwidth, offset + tilemapwidth, offset - 1, offset + 1};
    bool appended = false;
    for (u32 n : neighbours) {
        const u32 count = FloodSupportGroup(n, 0, limit);
        if (count > 0 && count < limit) {
            // Has to run before the next neighbour's flood, which starts by clearing the marks
            // this call follows.
            MarkCollapseGroup(n, 0, limit);
            if (!appended) {
                // The removed tile joins the queue once, however many groups fall, so that
                // isTileCollapsing holds for it and server_SetTile refuses to fill it meanwhile.
                collapseQueue.push_back(offset);
                appended = true;
            }
        }
    }
    return tiles[offset].type;
}

// Counts the connected tiles that have support and marks them. Three hanging tiles give 3, while
// touching ground gives the limit. The start call must pass 0, as only that clears the old marks;
// deeper calls arrive with at least 1.
u32 CMap::FloodSupportGroup(u32 offset, u32 count, u32 limit)
{
    if (count == 0)
        std::fill(collapseMarks.begin(), collapseMarks.end(), 0);
    if (count >= limit)
        return count;
    if (!inCollapseRange(offset, tilemapwidth, tileCount) || offset >= tiles.size() || offset >= collapseMarks.size())
        return count;
    const Tile& tile = tiles[offset];
    if (tile.support == 0 || collapseMarks[offset])
        return count;
    // Returning the limit ends the whole search, because each call still waiting passes it on and
    // its remaining neighbours return at once.
    if (tile.support == 255 || isTileGroundStuff(tile.type))
        return limit;
    collapseMarks[offset] = 1;
    ++count;
    count = FloodSupportGroup(offset - 1, count, limit);
    count = FloodSupportGroup(offset + 1, count, limit);
    count = FloodSupportGroup(offset - tilemapwidth, count, limit);
    count = FloodSupportGroup(offset + tilemapwidth, count, limit);
    return count;
}

// Walks the tiles the flood marked and queues them. Each mark is cleared on the visit, so one walk
// queues a tile only once and the recursion ends.
u32 CMap::MarkCollapseGroup(u32 offset, u32 count, u32 limit)
{
    if (count >= limit || !inCollapseRange(offset, tilemapwidth, tileCount) || offset >= collapseMarks.size() ||
        !collapseMarks[offset])
        return count;
    collapseMarks[offset] = 0;
    ++count;
    collapseQueue.push_back(offset);
    const u32 w = tilemapwidth;
    const u32 up = offset - w, down = offset + w, left = offset - 1, right = offset + 1;
    u32 order[4];
    // Five orders take turns, and the counter lives on between collapses, so groups of the same
    // shape need not be queued in the same sequence.
    switch (g_neighbourOrder) {
    case 0: order[0] = up, order[1] = down, order[2] = left, order[3] = right; break;
    case 1: order[0] = left, order[1] = right, order[2] = up, order[3] = down; break;
    case 2: order[0] = down, order[1] = up, order[2] = right, order[3] = left; break;
    case 3: order[0] = right, order[1] = left, order[2] = down, order[3] = up; break;
    default: order[0] = right, order[1] = down, order[2] = left, order[3] = up; break;
    }
    for (u32 n : order)
        count = MarkCollapseGroup(n, count, limit);
    // Advanced after the four calls have returned, so the order stays the same on the way down and
    // changes as the recursion unwinds.
    g_neighbourOrder = g_neighbourOrder >= 4 ? 0 : g_neighbourOrder + 1;
    return count;
}

// Entries are not removed one by one: the queue is cleared as a whole once no debris is left, and
// until then its tiles count as collapsing. New bodies are made only while there are at most 63,
// so the rest of a large group waits for a later call.
void CMap::ProcessCollapseQueue()
{
    if (!debris || collapseQueue.empty() || !processHostsServer() || debris->bodyCount() > 63)
        return;
    // An index is used because a hook may lengthen the queue during the loop, which would
    // invalidate iterators.
    for (size_t i = 0; i < collapseQueue.size(); ++i) {
        if (debris->bodyCount() > 63)
            break;
        const u32 offset = collapseQueue[i];
        if (offset >= tiles.size())
            continue;
        const TileType type = tiles[offset].type;
        // Also passes over tiles that have already fallen, since their entries stay queued while
        // debris remains, and a group reached from two neighbours is queued twice.
        if (type != 0 && type != tile_ground_back) {
            // One script answering false keeps the tile, and the scripts after it are not asked.
            // With no scripts, or no answer from a hook, the tile falls.
            bool agree = true;
            for (CScriptFile* file : scripts) {
                bool answer = true;
                callMapHook(*this, file, ScriptHook::Map_onMapTileCollapse,
                            [&](asIScriptContext* c) { c->SetArgDWord(1, offset); },
                            [&](asIScriptContext* c) { answer = c->GetReturnByte() != 0; });
                if (!answer) {
                    agree = false;
                    break;
                }
            }
            if (agree) {
                if (mapHasVideoDriver()) {
                    (void)engineRandom().Next();
                    (void)engineRandom().Next();
                    if (type < 256 && legacyTileEffects)
                        TileChangeEffect(0, type, 1, getTileWorldPosition(offset));
                    EditMiniMap(offset % tilemapwidth, offset / tilemapwidth);
                }
                // Must come before the tile is cleared, because the debris takes its solidity and
                // drawing flags from the tile still in place. Its message is also sent before the
                // tile's delta.
                CreateCollapseDebris(type, offset);
                if (const auto smoke = mapHostServices().smokePuff)
                    smoke("Sprites/Smoke.png", getTileWorldPosition(offset), Vec2f(0, 0), 1.0f);
                Tile empty;
                SetDefaultTileFlags(empty);
                SetTileInternal(offset % tilemapwidth, offset / tilemapwidth, empty);
                server_SendTileDelta(offset, tiles[offset]);
            }
        }
        mapBlobs().OnTileCollapse(*this, offset);
    }
    // A large collapse shakes the screen (where there is a local player and a
    // camera; a dedicated server has neither).
    const std::vector<CLegacyBody*>& bodies = debris->getBodies();
    // Counts all debris present, not just what this call made. Six bodies give a first argument of
    // 26, and the position is the first body's first corner.
    if (bodies.size() >= 6 && bodies[0] && !bodies[0]->vertices.empty() && bodies[0]->vertices[0])
        if (const auto shake = mapHostServices().shakeScreen)
            shake(20 + s32(bodies.size()), 16, bodies[0]->vertices[0]->pos);
    if (debris->bodyCount() == 0)
        collapseQueue.clear();
}

// Builds a four-cornered body over the tile, on the server and on clients, and sends it on only
// from the server. Returns null without debris or outside the map; neither caller here keeps the
// pointer.
CLegacyBody* CMap::CreateCollapseDebris(TileType type, u32 offset)
{
    if (!debris || tilemapwidth == 0 || offset >= tiles.size())
        return nullptr;
    const u32 column = offset % tilemapwidth;
    const u32 row = offset / tilemapwidth;
    const f32 X = f32(truncToInt(f32(column) * tilesize));
    const f32 Y = f32(truncToInt(f32(row) * tilesize));
    auto* body = new CLegacyBody(debris.get());
    body->offset = offset;
    // The sides are drawn in by 0.1, so a tile of size 8 in column 2 spans 16.1 to 23.9 and bodies
    // side by side start with a gap of 0.2. The corners run round from the top left, which the
    // edge indices below rely on.
    for (const Vec2f& c : {Vec2f(X + 0.1f, Y), Vec2f(X + tilesize - 0.1f, Y), Vec2f(X + tilesize - 0.1f, Y + tilesize),
                           Vec2f(X + 0.1f, Y + tilesize)})
        body->AddVertex(c);
    // The edges need vertices 0 to 3, so a body that did not get all four is dropped.
    if (body->vertices.size() <= 3) {
        delete body;
        return nullptr;
    }
    body->AddEdge(0, 1, true);
    body->AddEdge(1, 2, true);
    body->AddEdge(2, 3, true);
    body->AddEdge(3, 0, true);
    body->AddEdge(0, 2, false);
    body->AddEdge(1, 3, false);
    if (tiles[offset].flags & SOLID)
        body->solidity = 1.0f;
    u16 frame = type;
    // Older kinds get frame and orientation from TileVariation; the others use their type as the
    // frame and the orientation in the stored flags.
    if (type < 256 && legacyTileVariations) {
        u16 behind = 0;
        bool mirror = false, flip = false, rotate = false, foreground = true;
        TileVariation(column, row, frame, behind, mirror, flip, rotate, foreground);
        body->drawFlags = u16((mirror ? MIRROR : 0) | (flip ? FLIP : 0) | (rotate ? ROTATE : 0));
    } else {
        body->drawFlags = tiles[offset].flags & (MIRROR | FLIP | ROTATE);
    }
    body->SetFrame(type, frame);
    if (processHostsServer() && !retired) {
        CBitStream stream;
        // The type goes before the offset here, the reverse of the tile delta, and recdCollapse
        // reads it that way.
        stream.write_u16(type);
        stream.write_u32(offset);
        server_SendOnce(stream, kCollapseMessage, 0);
    }
    return body;
}

bool CMap::recdMapTile(CBitStream& stream)
{
    u32 offset = 0;
    u16 type = 0;
    if (!stream.saferead_u32(offset) || !stream.saferead_u16(type))
        return false;
    if (offset < tileCount && offset < tiles.size()) {
        // Read before the write, since the hooks need the type that SetTileInternal is about to
        // replace.
        const TileType oldType = tiles[offset].type;
        Tile tile;
        tile.type = type;
        SetTileInternal(offset % tilemapwidth, offset / tilemapwidth, tile);
        RunSetTileHooks(offset, tiles[offset], oldType);
        return true;
    }
    if (CConsole* console = getConsole())
        console->printfDefault("recdMapTile WTF: offset %i/%i tile %i", int(offset), int(tileCount), int(type));
    return false;
}

bool CMap::recdCollapse(CBitStream& stream)
{
    u16 type = 0;
    u32 offset = 0;
    if (!stream.saferead_u16(type) || !stream.saferead_u32(offset))
        return false;
    // A process that hosts the server made its debris when the tile fell, so it only reads the
    // message. The tile itself is not cleared here; that comes with the tile delta.
    if (!processHostsServer())
        CreateCollapseDebris(type, offset);
    return true;
}

// Searches downwards and sideways, never up, for ground or a tile of support 255. The budget is
// passed by value, so each branch has its own, while recursionBudget is shared by reference and
// counts the calls of the whole search rather than its depth.
bool CMap::supporting_blocks(u32 current, u32 previous, s32 budget, s32 direction, s32& recursionBudget)
{
    const s32 was = recursionBudget--;
    if (was <= 1) {
        // A map whose support runs on past the depth, which a script may ask
        // about every tick: a few lines a second.
        if (CConsole* console = getConsole())
            printLineASecond("support search too deep", console->defaultColour,
                             "Max recursion reached in supporting_blocks() ");
        return false;
    }
    const bool inside = current < tileCount && current < tiles.size();
    if (inside && (tiles[current].support == 255 || isTileGroundStuff(tiles[current].type)))
        return true;
    if (!inside || tilemapwidth == 0)
        return false;
    const MapRulesValues rules = mapRulesValues();
    // A step within a column adds support_added_vertical, and a sideways step takes off the tile's
    // support: with 5 left, a support of 2 leaves 3. The support is read as signed, so 128 to 254
    // add to the budget instead.
    const s32 cost = (current % tilemapwidth == previous % tilemapwidth) ? s32(rules.support_added_vertical)
                                                                          : -s32(s8(tiles[current].support));
    budget += cost;
    if (budget <= 0)
        return false;
    // Going down passes direction 0, which opens both sides again. A sideways step keeps its
    // direction, 1 for left and 2 for right, so the search cannot swing back and forth between two
    // tiles.
    if (s64(current) < s64(tileCount) - s64(tilemapwidth) - 1 && tiles[current + tilemapwidth].support != 0 &&
        supporting_blocks(current + tilemapwidth, current, budget, 0, recursionBudget))
        return true;
    if (current != 0 && (direction == 0 || direction == 1) && tiles[current - 1].support != 0 &&
        supporting_blocks(current - 1, current, budget, 1, recursionBudget))
        return true;
    if ((direction == 0 || direction == 2) && current + 1 < tileCount && tiles[current + 1].support != 0 &&
        supporting_blocks(current + 1, current, budget, 2, recursionBudget))
        return true;
    return false;
}

bool CMap::hasSupportAtPos(const Vec2f& pos)
{
    if (tilesize <= 0.0f)
        return false;
    const u32 offset = u32(truncToInt(pos.Y / tilesize)) * tilemapwidth + u32(truncToInt(pos.X / tilesize));
    if (offset >= tileCount)
        return false;
    s32 recursion = 1000;
    // The start tile is given as its own predecessor, so it counts as a step within a column.
    // Starting from 1000, the search gets 999 working calls before it gives up.
    return supporting_blocks(offset, offset, mapRulesValues().support_factor, 0, recursion);
}

void CMap::server_DestroyTile(const Vec2f& pos, f32 damage, CBlob*) { server_DestroyTile(pos, damage); }

void CMap::server_DestroyTile(const Vec2f& pos, f32 damage)
{
    if (!processHostsServer() || tilesize <= 0.0f)
        return;
    const u32 offset = getTileOffset(pos);
    if (offset >= tileCount || offset >= tiles.size() || tiles[offset].type == 0)
        return;
    const TileType type = tiles[offset].type;
    // Types below 256 go to the older damage code when that is switched on; otherwise the scripts
    // decide what the hit does.
    if (type < 256 && legacyTileDestroy) {
        DamageTileLegacy(true, true, true, true, pos, damage);
        return;
    }
    RunTileHitHooks(offset, type, damage);
}

// Each script receives the type the one before it returned, so the last answer decides: if the
// first turns 300 into 301, the second is asked about 301. The tile is set only if the outcome
// differs from what is stored now.
void CMap::RunTileHitHooks(u32 offset, TileType type, f32 damage)
{
    if (offset >= tiles.size())
        return;
    TileType result = type;
    for (CScriptFile* file : scripts)
        callMapHook(*this, file, ScriptHook::Map_server_onTileHit,
                    [&](asIScriptContext* c) {
                        c->SetArgFloat(1, damage);
                        c->SetArgDWord(2, offset);
                        c->SetArgWord(3, result);
                    },
                    [&](asIScriptContext* c) { result = c->GetReturnWord(); });
    if (result != tiles[offset].type)
        server_SetTile(Vec2f((f32(offset % tilemapwidth) + 0.5f) * tilesize, (f32(offset / tilemapwidth) + 0.5f) * tilesize),
                       TileType(result));
}

// Writes straight into the array with default flags: no hooks, messages, light or edges follow.
// Only the low 16 bits of type count, so 65537 is stored as 1.
void CMap::SetTile(u32 offset, u32 type)
{
    if (tiles.empty() || offset >= tileCount || offset >= tiles.size())
        return;
    tiles[offset].type = TileType(type & 0xFFFF);
    SetDefaultTileFlags(tiles[offset]);
}

// Like the dirt and support setters below, keeps only the low byte, so 256 is stored as 0, and
// ignores an offset outside the map.
void CMap::SetTileDamage(u32 offset, u32 value)
{
    if (offset < tileCount && offset < tiles.size())
        tiles[offset].damage = u8(value);
}

void CMap::SetTileDirt(u32 offset, u32 value)
{
    if (offset < tileCount && offset < tiles.size())
        tiles[offset].dirt = u8(value);
}

void CMap::SetTileSupport(u32 offset, u32 value)
{
    if (offset < tileCount && offset < tiles.size())
        tiles[offset].support = u8(value);
}

u8 CMap::getTileDirt(u32 offset) const { return offset < tileCount && offset < tiles.size() ? tiles[offset].dirt : 0; }

// Outside the map the answer is 0, the same as for a tile without support.
u8 CMap::getTileSupport(u32 offset) const
{
    return offset < tileCount && offset < tiles.size() ? tiles[offset].support : 0;
}

void CMap::AddTileFlag(u32 offset, u32 mask) { EditTileFlags(offset, mask, true); }

void CMap::RemoveTileFlag(u32 offset, u32 mask) { EditTileFlags(offset, mask, false); }

void CMap::EditTileFlags(u32 offset, u32 mask, bool add)
{
    if (offset >= tileCount || offset >= tiles.size())
        return;
    const u16 old = tiles[offset].flags;
    const u16 next = add ? u16(old | mask) : u16(old & ~mask);
    // Adding a flag that is set or removing one that is not ends here, before any edges are
    // rebuilt.
    if (next == old)
        return;
    tiles[offset].flags = next;
    if ((mask & (SOLID | COLLISION)) && physicsWorld)
        RebuildStaticEdgesAround(offset);
    if ((mask ^ old) & (LIGHT_PASSES | LIGHT_SOURCE))
        MarkTileLightDirty(offset % tilemapwidth, offset / tilemapwidth);
}

bool CMap::isTileCollapsing(u32 offset) const
{
    // Searches the whole queue, so the cost grows with the size of the collapse.
    return offset < tileCount && std::find(collapseQueue.begin(), collapseQueue.end(), offset) != collapseQueue.end();
}

bool CMap::isTileCollapsing(const Vec2f& pos) const
{
    if (tilesize <= 0.0f)
        return false;
    return isTileCollapsing(getTileOffset(pos));
}
