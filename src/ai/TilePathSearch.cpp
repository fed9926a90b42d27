/*
 * Supplies the rules for an A* search over map tiles: which neighbours a tile has, what a step
 * costs and how far the goal is. The search's style picks built-in movement or script hooks. While
 * a successor hook runs, a file-wide pointer names the search it serves, and AddPathSuccessor
 * sends the script's tiles there.
 */
#include "ai/TilePathSearch.h"

#include <angelscript.h>

#include <cmath>
#include <cstdlib>

#include "ai/AiScriptFiles.h"
#include "map/Map.h"
#include "map/MapMath.h"

using namespace AngelScript;

namespace {
// The tile search whose "onPathGetSuccessors" hook runs now.
CTilePathSearch* g_activeTileSearch = nullptr;

s32 styleOf(const TilePathRules& r) { return r.owner ? r.owner->searchStyle : 0; }
} // namespace

CTilePathSearch::CTilePathSearch(s32 style, CMap* map) : CAStarSearch<TilePathRules>(style)
{
    rules.map = map;
    rules.owner = this;
}

u32 TilePathRules::hash(const TilePos& s) const
{
    // Row by row numbering: on a map 100 wide, tile (5,2) gives 5 + 2 * 100 = 205. Without a map
    // only x counts.
    const u32 w = map ? map->tilemapwidth : 0;
    return u32(s.x) + u32(s.y) * w;
}

f32 TilePathRules::goalDistance(const TilePos& s, const TilePos& goal) const
{
    // Manhattan distance in 64 bits, so far-apart coordinates can't overflow the subtraction.
    return f32(std::llabs(s64(goal.x) - s.x) + std::llabs(s64(goal.y) - s.y));
}

bool isTerrainBlockingType(u16 t)
{
    // The ranges include both ends: 29 and 32 block, 33 does not.
    return t == 16 || (t >= 29 && t <= 32) || t == 80 || (t >= 91 && t <= 94) || t == 96 || (t >= 100 && t <= 104) ||
           t == 106 || t == 208 || (t >= 214 && t <= 218);
}

f32 TilePathRules::cost(const TilePos& from, const TilePos& to) const
{
    const s32 style = styleOf(*this);
    if (style < 0 && aiHookAvailable(g_pathScriptFile, ScriptHook::Free_onPathGetCost)) {
        if (!aiSharedContextAvailable())
            return 1.0f;
        // A hook call that delivers no result leaves the step at cost 0, unlike the 1 used when no
        // shared context is available.
        f32 result = 0.0f;
        Vec2f a{f32(from.x), f32(from.y)}, b{f32(to.x), f32(to.y)};
        callAiHook(
            g_pathScriptFile, ScriptHook::Free_onPathGetCost,
            [&](asIScriptContext* c) {
                c->SetArgObject(0, &a);
                c->SetArgObject(1, &b);
            },
            [&](asIScriptContext* c) { result = c->GetReturnFloat(); });
        return result; // the engine saturates NaN and infinities
    }
    if (style == 2)
        return 1.0f;
    if (!map)
        return 1.0f;
    // The map is asked with the destination first and the origin second.
    return map->getTilePathCost(Vec2f(f32(to.x), f32(to.y)), Vec2f(f32(from.x), f32(from.y)));
}

void TilePathRules::successors(const TilePos& s, Search& search, const TilePos* const*, int) const
{
    if (!map)
        return;
    s32 style = styleOf(*this);
    // The map's sizes are unsigned; capping them first keeps the conversion to s32 from turning
    // negative.
    const s32 W = s32(std::min<u32>(map->tilemapwidth, INT32_MAX));
    const s32 H = s32(std::min<u32>(map->tilemapheight, INT32_MAX));
    const s32 x = s.x, y = s.y;
    if (style < 0) {
        if (aiHookAvailable(g_pathScriptFile, ScriptHook::Free_onPathGetSuccessors)) {
            // The earlier search is put back after the hook, so a search run from inside another's
            // hook does not cut off the outer one.
            CTilePathSearch* previous = g_activeTileSearch;
            g_activeTileSearch = static_cast<CTilePathSearch*>(&search);
            Vec2f pos{f32(x), f32(y)};
            callAiHook(g_pathScriptFile, ScriptHook::Free_onPathGetSuccessors,
                       [&](asIScriptContext* c) { c->SetArgObject(0, &pos); });
            g_activeTileSearch = previous;
            return;
        }
        // Without a successor hook, a negative style moves like style 1, though its cost hook may
        // still apply.
        style = 1;
    }
    CMap& m = *map;
    if (style == 0) {
        // A sideways step needs clearance at the new place and a pathable tile there, one further
        // on, or on the side being left. From x = 10 going left, that means clearance at 9 and a
        // pathable tile at 9, 8 or 11.
        if (x > 0 && m.hasPathClearance(x - 1, y) &&
            (m.isPathableTile(x - 1, y) || m.isPathableTile(x - 2, y) || m.isPathableTile(x + 1, y)))
            search.AddSuccessor({x - 1, y});
        if (x < W - 1 && m.hasPathClearance(x + 1, y) &&
            (m.isPathableTile(x + 1, y) || m.isPathableTile(x + 2, y) || m.isPathableTile(x - 1, y)))
            search.AddSuccessor({x + 1, y});
        // Moving down needs clearance alone and may go diagonally: from (10,5) the candidates are
        // (10,6), (11,6) and (9,6).
        if (y < H - 1) {
            if (m.hasPathClearance(x, y + 1))
                search.AddSuccessor({x, y + 1});
            if (m.hasPathClearance(x + 1, y + 1))
                search.AddSuccessor({x + 1, y + 1});
            if (m.hasPathClearance(x - 1, y + 1))
                search.AddSuccessor({x - 1, y + 1});
        }
        // The limit of 2 means a step up can reach row 1 but never row 0.
        if (y >= 2 && m.hasPathClearance(x, y - 1))
            search.AddSuccessor({x, y - 1});
        return;
    }
    auto inside = [&](s32 cx, s32 cy) { return cx >= 0 && cy >= 0 && cx < W && cy < H; };
    auto blocked = [&](s32 cx, s32 cy) {
        // Tiles off the map count as unblocked, so the allowed table below is what stops steps
        // over the edge.
        if (!inside(cx, cy))
            return false;
        const Tile t = m.getTileFromTileSpace(cx, cy);
        return style == 3 ? isTerrainBlockingType(t.type) : (t.flags & SOLID) != 0;
    };
    const TilePos around[4] = {{x - 1, y}, {x + 1, y}, {x, y + 1}, {x, y - 1}};
    const bool allowed[4] = {x > 0, x < W - 1, y < H - 1, y >= 2};
    for (int i = 0; i < 4; ++i)
        if (allowed[i] && !blocked(around[i].x, around[i].y))
            search.AddSuccessor(around[i]);
}

void AddPathSuccessor(const Vec2f& tilepos)
{
    // The pointer is set only around the successor hook, so calls made at other times are ignored.
    if (!g_activeTileSearch)
        return;
    g_activeTileSearch->AddSuccessor({truncToInt(tilepos.X), truncToInt(tilepos.Y)});
}
