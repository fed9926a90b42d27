#pragma once
// The tile path search: the A* engine over map tiles. Style 0 walks (a body
// two tiles wide and tall that stands, climbs ladders and falls), styles 1
// and 2 move freely through non-solid tiles (style 2 at cost 1 a step),
// style 3 is blocked only by natural terrain, and a negative style asks the
// script hooks "onPathGetSuccessors" / "onPathGetCost" of g_pathScriptFile.
#include "ai/AStarSearch.h"

class CMap;

struct TilePos
{
    s32 x = 0;
    s32 y = 0;
    bool operator==(const TilePos& o) const { return x == o.x && y == o.y; }
};

struct TilePathRules
{
    using State = TilePos;
    using Search = CAStarSearch<TilePathRules>;

    CMap* map = nullptr;

    u32 hash(const TilePos& s) const;
    bool same(const TilePos& a, const TilePos& b) const { return a == b; }
    bool isGoal(const TilePos& s, const TilePos& goal) const { return s == goal; }
    f32 goalDistance(const TilePos& s, const TilePos& goal) const;
    f32 cost(const TilePos& from, const TilePos& to) const;
    void successors(const TilePos& s, Search& search, const TilePos* const* ancestors, int count) const;

    // The search these rules belong to (for the style).
    const Search* owner = nullptr;
};

class CTilePathSearch : public CAStarSearch<TilePathRules>
{
public:
    CTilePathSearch(s32 style, CMap* map);
};

// Whether a tile type is natural terrain that blocks style 3.
bool isTerrainBlockingType(u16 type);

// Body of the script function "void AddPathSuccessor(const Vec2f &in tilepos)":
// adds a successor to the tile search whose hook is running, if any.
void AddPathSuccessor(const Vec2f& tilepos);
