/*
 * Supplies the rules by which the A* engine walks linked zone nodes, comparing them by address and
 * following their links.
 */
#pragma once
// The zone search: the A* engine over the nodes of the high-level map.
#include "ai/AStarSearch.h"
#include "ai/HighLevelMap.h"

struct HighLevelPathRules
{
    using State = CHighMapNode*;
    using Search = CAStarSearch<HighLevelPathRules>;

    // The low three bits are the same for nodes aligned to 8 bytes, so they are dropped: addresses
    // 0x1000 and 0x1008 hash to 512 and 513.
    u32 hash(CHighMapNode* s) const { return u32(reinterpret_cast<uintptr_t>(s) >> 3); }
    bool same(CHighMapNode* a, CHighMapNode* b) const { return a == b; }
    bool isGoal(CHighMapNode* s, CHighMapNode* goal) const { return s == goal; }
    f32 goalDistance(CHighMapNode* s, CHighMapNode* goal) const
    {
        if (!s || !goal)
            return 10.0f;
        // Manhattan distance, widened to 64 bits so the subtraction can't overflow: (2,3) to (5,1)
        // gives 3 + 2 = 5.
        return f32(std::llabs(s64(goal->x) - s->x) + std::llabs(s64(goal->y) - s->y));
    }
    // The price is that of the node being left; the destination plays no part.
    f32 cost(CHighMapNode* from, CHighMapNode*) const { return from ? f32(from->cost) : 100.0f; }
    void successors(CHighMapNode* s, Search& search, CHighMapNode* const* const* ancestors, int count) const
    {
        if (!s)
            return;
        for (s32 i = 0; i < s->linkCount; ++i) {
            CHighMapNode* l = s->links[i];
            if (!l)
                continue;
            // Skipping nodes already among the ancestors keeps a path from looping back on itself.
            bool seen = false;
            for (int a = 0; a < count; ++a)
                if (*ancestors[a] == l)
                    seen = true;
            if (!seen)
                search.AddSuccessor(l);
        }
    }
};

class CHighLevelPathSearch : public CAStarSearch<HighLevelPathRules>
{
public:
    explicit CHighLevelPathSearch(s32 style) : CAStarSearch<HighLevelPathRules>(style) {}
};
