// The tile path search against an independent breadth-first search on small
// ASCII maps, the engine's pool and its numbers under hostile costs.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <limits>
#include <string>
#include <vector>

#include "ai/HighLevelMap.h"
#include "ai/HighLevelPathSearch.h"
#include "ai/TilePathSearch.h"
#include "map/MapFixture.h"

namespace {

struct Ascii
{
    std::vector<std::string> rows;
    s32 w() const { return s32(rows[0].size()); }
    s32 h() const { return s32(rows.size()); }
    TilePos find(char c) const
    {
        for (s32 y = 0; y < h(); ++y)
            for (s32 x = 0; x < w(); ++x)
                if (rows[size_t(y)][size_t(x)] == c)
                    return {x, y};
        return {-1, -1};
    }
    bool wall(s32 x, s32 y) const { return rows[size_t(y)][size_t(x)] == '#'; }
};

// Steps of the shortest route under free movement (left, right, down, and
// up only from row 2 on), or -1 when there is none; written here from the
// movement rules alone.
int bfs(const Ascii& a, TilePos from, TilePos to)
{
    std::vector<int> dist(size_t(a.w() * a.h()), -1);
    std::deque<TilePos> queue{from};
    dist[size_t(from.x + from.y * a.w())] = 0;
    while (!queue.empty()) {
        const TilePos p = queue.front();
        queue.pop_front();
        if (p == to)
            return dist[size_t(p.x + p.y * a.w())];
        const TilePos next[4] = {{p.x - 1, p.y}, {p.x + 1, p.y}, {p.x, p.y + 1}, {p.x, p.y - 1}};
        const bool allowed[4] = {p.x > 0, p.x < a.w() - 1, p.y < a.h() - 1, p.y >= 2};
        for (int i = 0; i < 4; ++i) {
            const TilePos n = next[i];
            if (!allowed[i] || a.wall(n.x, n.y) || dist[size_t(n.x + n.y * a.w())] >= 0)
                continue;
            dist[size_t(n.x + n.y * a.w())] = dist[size_t(p.x + p.y * a.w())] + 1;
            queue.push_back(n);
        }
    }
    return -1;
}

struct TilePath : MapFixture
{
    void build(const Ascii& a)
    {
        make(a.w(), a.h());
        for (s32 y = 0; y < a.h(); ++y)
            for (s32 x = 0; x < a.w(); ++x)
                if (a.wall(x, y))
                    put(u32(x), u32(y), tile_castle);
    }

    // Runs the search to its end; the number of tiles after the start on
    // the solution chain, or -1 when it failed.
    int run(CTilePathSearch& search, TilePos from, TilePos to, std::vector<TilePos>* chain = nullptr)
    {
        search.SetStartAndGoal(from, to);
        for (int i = 0; i < 1000000 && search.getState() == 1; ++i)
            search.Step();
        if (search.getState() != 2)
            return -1;
        int steps = 0;
        for (const auto* n = search.solutionStart(); n; n = n->child) {
            if (chain)
                chain->push_back(n->state);
            if (n != search.solutionStart())
                ++steps;
        }
        return steps;
    }
};

TEST_F(TilePath, FreeMovementLengthsMatchABreadthFirstSearch)
{
    const std::vector<Ascii> maps = {
        {{"........", "..S.....", "........", "......G."}},
        {{"..........", ".S...#....", ".....#....", ".....#..G.", ".........."}},
        {{"S.#.......", "..#.####..", "..#....#..", "..####.#..", "......#..G", "..#.....#."}},
        {{"..........", ".S..###...", "....#G#...", "....###...", ".........."}}, // walled in
        {{"......", "..G...", "......", "..S..."}},                                 // up to row 1
        {{"..G...", "......", "......", "..S..."}},                                 // row 0 is never entered from row 1
        {{"....", ".SG.", "...."}},
        {{"....", ".S..", "...."}}, // start is the goal (G replaced below)
    };
    for (size_t i = 0; i < maps.size(); ++i) {
        SCOPED_TRACE("map " + std::to_string(i));
        const Ascii& a = maps[i];
        build(a);
        const TilePos from = a.find('S');
        TilePos to = a.find('G');
        if (to.x < 0)
            to = from;
        CTilePathSearch search(2, map.get());
        std::vector<TilePos> chain;
        const int expected = bfs(a, from, to);
        EXPECT_EQ(run(search, from, to, &chain), expected);
        if (expected >= 0) {
            ASSERT_FALSE(chain.empty());
            EXPECT_EQ(chain.front(), from);
            EXPECT_EQ(chain.back(), to);
            for (size_t k = 1; k < chain.size(); ++k) {
                EXPECT_EQ(std::abs(chain[k].x - chain[k - 1].x) + std::abs(chain[k].y - chain[k - 1].y), 1);
                EXPECT_FALSE(a.wall(chain[k].x, chain[k].y));
            }
        } else {
            EXPECT_EQ(search.getState(), 3);
        }
    }
}

TEST_F(TilePath, StyleOneBlocksSolidAndStyleThreeOnlyTerrain)
{
    make(6, 4);
    put(2, 1, tile_wood);
    put(2, 2, tile_wood);
    put(2, 3, tile_wood);
    // A wooden wall blocks style 1 (it is solid) but not style 3 (built, not terrain).
    CTilePathSearch solid(1, map.get()), terrain(3, map.get());
    EXPECT_EQ(run(solid, {0, 2}, {4, 2}), -1);
    EXPECT_EQ(run(terrain, {0, 2}, {4, 2}), 4);
    put(2, 1, tile_stone_d1);
    put(2, 2, tile_stone_d1);
    put(2, 3, tile_stone_d1);
    EXPECT_EQ(run(terrain, {0, 2}, {4, 2}), -1);
}

TEST_F(TilePath, WalkingClimbsOverAWallAndKeepsClearance)
{
    // Ground at row 10, a wall three tiles high at columns 10 and 11.
    make(24, 12);
    for (u32 x = 0; x < 24; ++x)
        put(x, 10, tile_ground), put(x, 11, tile_bedrock);
    for (u32 y = 7; y < 10; ++y)
        put(10, y, tile_castle), put(11, y, tile_castle);
    CTilePathSearch walk(0, map.get());
    std::vector<TilePos> chain;
    ASSERT_GT(run(walk, {3, 9}, {20, 9}, &chain), 0);
    EXPECT_EQ(chain.back(), (TilePos{20, 9}));
    s32 highest = 9;
    for (const TilePos& t : chain) {
        EXPECT_TRUE(map->hasPathClearance(t.x, t.y)) << t.x << "," << t.y;
        highest = std::min(highest, t.y);
    }
    EXPECT_LE(highest, 6); // over the top of the wall
}

TEST_F(TilePath, PoolBlocksAreAddedPastTheFirstAndReusedByTheNextSearch)
{
    make(60, 40);
    CTilePathSearch search(2, map.get());
    EXPECT_EQ(search.blockCount(), 1u);
    // The goal lies off the map: every reachable tile is expanded.
    EXPECT_EQ(run(search, {1, 2}, {500, 500}), -1);
    const size_t blocks = search.blockCount();
    EXPECT_GE(blocks, 3u);
    EXPECT_EQ(run(search, {30, 20}, {500, 500}), -1);
    EXPECT_EQ(search.blockCount(), blocks);
    EXPECT_EQ(run(search, {5, 5}, {6, 5}), 1);
}

// A line of ten states whose step cost is set by the case.
struct LineRules
{
    using State = s32;
    f32 stepCost = 1.0f;
    f32 distance = 0.0f;
    u32 hash(s32 s) const { return u32(s); }
    bool same(s32 a, s32 b) const { return a == b; }
    bool isGoal(s32 s, s32 goal) const { return s == goal; }
    f32 goalDistance(s32, s32) const { return distance; }
    f32 cost(s32, s32) const { return stepCost; }
    void successors(s32 s, CAStarSearch<LineRules>& search, const s32* const*, int) const
    {
        if (s > 0)
            search.AddSuccessor(s - 1);
        if (s < 9)
            search.AddSuccessor(s + 1);
    }
};

TEST(AStarNumbers, NaNAndInfiniteCostsAndDistancesSaturate)
{
    const f32 inf = std::numeric_limits<f32>::infinity();
    const f32 nan = std::numeric_limits<f32>::quiet_NaN();
    const struct
    {
        f32 cost, distance;
    } cases[] = {{nan, 0}, {inf, 0}, {-inf, 0}, {1e30f, 0}, {-1e30f, 0}, {1, nan}, {1, inf}, {1, -inf}, {nan, nan}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.cost) + " / " + std::to_string(c.distance));
        LineRules rules;
        rules.stepCost = c.cost;
        rules.distance = c.distance;
        CAStarSearch<LineRules> search(0, rules);
        search.SetStartAndGoal(0, 9);
        int steps = 0;
        while (search.getState() == 1 && steps < 10000)
            search.Step(), ++steps;
        EXPECT_EQ(search.getState(), 2);
        for (const auto* n = search.solutionStart(); n; n = n->child) {
            EXPECT_LE(std::abs(n->g), astar::kCostLimit);
            EXPECT_LE(std::abs(n->f), astar::kCostLimit);
        }
    }
}

TEST(AStarNumbers, SaturationTable)
{
    EXPECT_EQ(astar::saturate(std::nan("")), astar::kCostLimit);
    EXPECT_EQ(astar::saturate(1e300), astar::kCostLimit);
    EXPECT_EQ(astar::saturate(-1e300), -astar::kCostLimit);
    EXPECT_EQ(astar::saturate(2.9), 2);
    EXPECT_EQ(astar::saturate(-2.9), -2);
}

TEST(AStarEngine, StepBeforeAnyStartFailsAndAddPathSuccessorOutsideAHookDoesNothing)
{
    LineRules rules;
    CAStarSearch<LineRules> search(0, rules);
    EXPECT_EQ(search.Step(), 3);
    AddPathSuccessor(Vec2f(1.0f, 1.0f));
    AddPathSuccessor(Vec2f(NAN, 1e30f));
}

} // namespace

namespace {

// A small generator of its own, so that the maps below are the same on
// every platform and standard library.
struct Lcg
{
    u32 s;
    u32 next()
    {
        s = s * 1664525u + 1013904223u;
        return s >> 8;
    }
    s32 below(s32 n) { return s32(next() % u32(n)); }
};

// FNV-1a over the numbers a search leaves behind.
struct Digest
{
    u64 h = 1469598103934665603ull;
    void add(s64 v)
    {
        for (int i = 0; i < 8; ++i) {
            h ^= u64(v >> (8 * i)) & 0xFF;
            h *= 1099511628211ull;
        }
    }
};

} // namespace

// Many searches over random maps, every style with the built-in rules and
// the zone searches over the same maps: the end state, the steps taken and
// every tile (or zone) of every solution, against the figures the engine
// gave before its tables and lists were last reworked. Any change in the
// order of expansion, in tie-breaking or in the chains shows here.
TEST_F(TilePath, RandomSearchesGiveTheReferencePathsAndStepCounts)
{
    Digest tiles, zones;
    int solved = 0, failed = 0;
    for (u32 seed = 1; seed <= 6; ++seed) {
        Lcg rng{seed * 2654435761u};
        const s32 w = 40 + rng.below(30), h = 24 + rng.below(16);
        make(w, h);
        for (s32 y = 0; y < h; ++y)
            for (s32 x = 0; x < w; ++x) {
                const s32 r = rng.below(100);
                if (y == h - 1 || r < 22)
                    put(u32(x), u32(y), r % 3 == 0 ? u16(tile_stone) : u16(tile_castle));
                else if (r < 26)
                    put(u32(x), u32(y), u16(tile_wood));
                else if (r < 29) {
                    put(u32(x), u32(y), u16(tile_ladder));
                    map->AddTileFlag(u32(x) + u32(y) * u32(w), LADDER);
                }
            }
        // Base's path hooks read a tile's solidity by its offset, for rows 0
        // to the height: the same answer as at the tile's world centre.
        for (s32 y = 0; y <= h; ++y)
            for (s32 x = 0; x < w; ++x)
                ASSERT_EQ(map->hasTileFlag(u32(x) + u32(y) * u32(w), SOLID),
                          map->isTileSolid(Vec2f((f32(x) + 0.5f) * 8.0f, (f32(y) + 0.5f) * 8.0f)))
                    << x << ", " << y;
        for (s32 style = 0; style <= 3; ++style) {
            CTilePathSearch search(style, map.get());
            for (int i = 0; i < 30; ++i) {
                const TilePos from{rng.below(w), rng.below(h)}, to{rng.below(w), rng.below(h)};
                search.SetStartAndGoal(from, to);
                while (search.getState() == 1)
                    search.Step();
                tiles.add(search.getState());
                tiles.add(search.getStepCount());
                tiles.add(s64(search.openCount()));
                for (const auto* n = search.solutionStart(); n; n = n->child) {
                    tiles.add(n->state.x);
                    tiles.add(n->state.y);
                }
                (search.getState() == 2 ? solved : failed) += 1;
            }
        }
        SetupHighLevelMapChunkSize(4 + s32(seed % 3));
        CHighLevelMap hm(*map);
        CHighLevelPathSearch search(0);
        for (int i = 0; i < 40; ++i) {
            // One draw a statement: the order of a call's arguments is open.
            const s32 ax = rng.below(w);
            const s32 ay = rng.below(h);
            const s32 bx = rng.below(w);
            const s32 by = rng.below(h);
            CHighMapNode* a = hm.getNodeAt(ax, ay);
            CHighMapNode* b = hm.getNodeAt(bx, by);
            if (!a || !b)
                continue;
            search.SetStartAndGoal(a, b);
            while (search.getState() == 1)
                search.Step();
            zones.add(search.getState());
            zones.add(search.getStepCount());
            for (const auto* n = search.solutionStart(); n; n = n->child) {
                zones.add(n->state->x);
                zones.add(n->state->y);
            }
        }
        SetupHighLevelMapChunkSize(0);
    }
    // Both outcomes are well represented.
    EXPECT_GT(solved, 200);
    EXPECT_GT(failed, 50);
    EXPECT_EQ(tiles.h, 0x3006085076a61fbfull);
    EXPECT_EQ(zones.h, 0x5d3b67ef3209e100ull);
}
