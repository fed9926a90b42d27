#pragma once
// The incremental A* engine shared by the tile, zone and planner searches.
// The owner sets a start and a goal, calls Step() a few times per tick and
// reads the solution chain (start -> child -> ... -> goal) once the search
// has succeeded. Nodes come from blocks of 1,024 that live as long as the
// search; duplicates are found through two hash tables (open and closed) and
// the open list is a binary min-heap on f with each node's heap position kept
// in the node.
//
// The state rules come from a Rules object held by the search:
//   u32  hash(const State&)
//   bool same(const State&, const State&)
//   bool isGoal(const State& candidate, const State& goal)
//   f32  goalDistance(const State&, const State& goal)
//   f32  cost(const State& from, const State& to)
//   void successors(const State&, Search&, const State* const* ancestors, int ancestorCount)
// The successor rule calls AddSuccessor for each neighbour.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "app/CoreTypes.h"

namespace astar {
// g, h and f stay inside this range whatever costs and distances a rule
// (or a script) hands back: NaN counts as the top, infinities saturate.
constexpr s32 kCostLimit = 1 << 29;

inline s32 saturate(f64 value)
{
    if (std::isnan(value))
        return kCostLimit;
    if (value >= f64(kCostLimit))
        return kCostLimit;
    if (value <= -f64(kCostLimit))
        return -kCostLimit;
    return s32(value); // truncation towards zero
}
} // namespace astar

template <class Rules>
class CAStarSearch
{
public:
    using State = typename Rules::State;

    enum SearchState : s32 { NotStarted = 0, Searching = 1, Succeeded = 2, Failed = 3 };

    struct Node
    {
        Node* hashNext = nullptr;
        s32 heapIndex = 0;
        Node* parent = nullptr;
        Node* child = nullptr;
        s32 g = 0;
        s32 h = 0;
        s32 f = 0;
        // The state's hash when the node entered a table: a state changed
        // while listed (a script may assign to it) still leaves its own bucket.
        u32 hash = 0;
        State state{};
    };

    static constexpr u32 kBlockNodes = 1024;

    explicit CAStarSearch(s32 style, Rules rules = Rules()) : searchStyle(style), rules(std::move(rules))
    {
        heap.reserve(128);
        open.buckets.assign(128, nullptr);
        closed.buckets.assign(128, nullptr);
        blocks.push_back(std::make_unique<Node[]>(kBlockNodes));
    }
    CAStarSearch(const CAStarSearch&) = delete;
    CAStarSearch& operator=(const CAStarSearch&) = delete;

    void SetStartAndGoal(const State& startState, const State& goalState)
    {
        tailBlock = 0;
        nextFresh = 0;
        freeList = nullptr;
        clearTable(open);
        clearTable(closed);
        heap.clear();
        start = AllocateNode();
        goal = AllocateNode();
        start->state = startState;
        goal->state = goalState;
        state = Searching;
        start->g = 0;
        start->h = astar::saturate(rules.goalDistance(start->state, goal->state));
        start->f = start->h;
        start->parent = nullptr;
        PushOpen(start);
        stepCount = 0;
        solutionCursor = nullptr;
    }

    s32 Step()
    {
        if (state == Succeeded || state == Failed)
            return state;
        if (state == NotStarted || heap.empty()) {
            state = Failed;
            return state;
        }
        ++stepCount;
        Node* n = PopOpen();
        if (rules.isGoal(n->state, goal->state)) {
            FinishAt(n);
            return state;
        }
        successors.clear();
        const State* ancestors[5];
        int ancestorCount = 0;
        for (Node* a = n->parent; a && ancestorCount < 5; a = a->parent)
            ancestors[ancestorCount++] = &a->state;
        rules.successors(n->state, *this, ancestors, ancestorCount);
        // By index: a rule's hook may add to the list while it is walked.
        for (size_t i = 0; i < successors.size(); ++i) {
            Node* s = successors[i];
            const f32 stepCost = rules.cost(n->state, s->state);
            const s32 newG = astar::saturate(f64(f32(f32(n->g) + stepCost)));
            Node* openNode = find(open, s->state);
            if (openNode && openNode->g <= newG) {
                FreeNode(s);
                continue;
            }
            Node* closedNode = find(closed, s->state);
            if (closedNode && closedNode->g <= newG) {
                FreeNode(s);
                continue;
            }
            s->parent = n;
            s->g = newG;
            s->h = astar::saturate(rules.goalDistance(s->state, goal->state));
            s->f = astar::saturate(f64(s->g) + f64(s->h));
            if (closedNode) {
                unlink(closed, closedNode);
                FreeNode(closedNode);
            }
            if (openNode) {
                RemoveOpen(openNode);
                FreeNode(openNode);
            }
            PushOpen(s);
        }
        successors.clear();
        insert(closed, n);
        return state;
    }

    // Ends a running search early: the lowest-f open node becomes the end of
    // a partial solution (unless it is the start's own state); failed when
    // the open list is empty.
    void EndEarly()
    {
        if (state != Searching)
            return;
        if (heap.empty()) {
            state = Failed;
            return;
        }
        Node* n = PopOpen();
        FinishAt(n);
    }

    // Ends the search early whatever its state (a search that has already
    // succeeded too): the lowest-f open node, taken out, becomes the last
    // node of the solution (the start alone when it is the start's own
    // state); the search fails when the open list is empty.
    void EndAtBestOpen()
    {
        if (state == NotStarted)
            return;
        if (heap.empty()) {
            state = Failed;
            return;
        }
        Node* n = PopOpen();
        if (rules.same(n->state, start->state)) {
            start->child = nullptr;
        } else {
            n->child = nullptr;
            Node* c = n;
            size_t links = nodeCapacity();
            while (c != start && c->parent && links-- > 0) {
                c->parent->child = c;
                c = c->parent;
            }
        }
        state = Succeeded;
    }

    // Called by a successor rule for each neighbour of the state expanded.
    void AddSuccessor(const State& s) { AddSuccessorNode(s); }
    Node* AddSuccessorNode(const State& s)
    {
        Node* node = NewSuccessorNode();
        node->state = s;
        return node;
    }
    // A node on the successor list whose state the caller fills.
    Node* NewSuccessorNode()
    {
        Node* node = AllocateNode();
        successors.push_back(node);
        return node;
    }

    // Whether taking one more node would need a block beyond maxBlocks.
    bool poolFull(size_t maxBlocks) const
    {
        if (freeList || nextFresh < kBlockNodes || tailBlock + 1 < blocks.size())
            return false;
        return blocks.size() >= maxBlocks;
    }

    // The solution chain from the start after success (start first).
    const Node* solutionStart() const { return state == Succeeded ? start : nullptr; }
    // The start node, whatever the state (null before the first start).
    Node* startNode() const { return start; }
    // More links than this cannot belong to one chain.
    size_t nodeCapacity() const { return blocks.size() * kBlockNodes; }

    s32 getState() const { return state; }
    s32 getStepCount() const { return stepCount; }
    size_t blockCount() const { return blocks.size(); }
    size_t openCount() const { return heap.size(); }

    s32 searchStyle;
    Rules rules;
    const Node* solutionCursor = nullptr;

private:
    struct Table
    {
        std::vector<Node*> buckets;
        s32 chained = 0;
    };

    std::vector<Node*> heap;
    Table open, closed;
    std::vector<Node*> successors;
    std::vector<std::unique_ptr<Node[]>> blocks;
    size_t tailBlock = 0;
    u32 nextFresh = 0;
    Node* freeList = nullptr;
    s32 state = NotStarted;
    s32 stepCount = 0;
    Node* start = nullptr;
    Node* goal = nullptr;

    void FinishAt(Node* n)
    {
        goal->parent = n->parent;
        if (!rules.same(n->state, start->state)) {
            if (n != goal)
                FreeNode(n);
            // Bounded: a rule with negative costs can leave a reused node
            // among its own ancestors, and the walk must still end.
            Node* c = goal;
            size_t links = nodeCapacity();
            while (c != start && c->parent && links-- > 0) {
                c->parent->child = c;
                c = c->parent;
            }
        } else {
            // The node stands where the search began: the chain is the start alone.
            if (n != start)
                FreeNode(n);
            start->child = nullptr;
        }
        state = Succeeded;
    }

    Node* AllocateNode()
    {
        Node* n;
        if (freeList) {
            n = freeList;
            freeList = n->child;
        } else {
            if (nextFresh == kBlockNodes) {
                ++tailBlock;
                nextFresh = 0;
                if (tailBlock == blocks.size())
                    blocks.push_back(std::make_unique<Node[]>(kBlockNodes));
            }
            n = &blocks[tailBlock][nextFresh++];
        }
        n->hashNext = nullptr;
        n->parent = nullptr;
        n->child = nullptr;
        n->g = n->h = n->f = 0;
        n->heapIndex = -1;
        return n;
    }

    void FreeNode(Node* n)
    {
        n->child = freeList;
        freeList = n;
    }

    static void clearTable(Table& t)
    {
        std::fill(t.buckets.begin(), t.buckets.end(), nullptr);
        t.chained = 0;
    }

    // Bucket counts are powers of two (128, doubled as a table grows), so
    // the hash modulo the count is its low bits: no division on the hot path.
    size_t bucketOf(const Table& t, const State& s) { return rules.hash(s) & (t.buckets.size() - 1); }
    static size_t bucketOfNode(const Table& t, const Node* n) { return n->hash & (t.buckets.size() - 1); }

    void grow(Table& t)
    {
        if (t.chained <= s32(t.buckets.size() / 2))
            return;
        std::vector<Node*> old;
        old.swap(t.buckets);
        t.buckets.assign(old.size() * 2, nullptr);
        t.chained = 0;
        for (Node* head : old)
            for (Node* n = head; n;) {
                Node* next = n->hashNext;
                Node*& b = t.buckets[bucketOfNode(t, n)];
                if (b)
                    ++t.chained;
                n->hashNext = b;
                b = n;
                n = next;
            }
    }

    void insert(Table& t, Node* n)
    {
        grow(t);
        n->hash = rules.hash(n->state);
        Node*& b = t.buckets[bucketOfNode(t, n)];
        if (b)
            ++t.chained;
        n->hashNext = b;
        b = n;
    }

    Node* find(Table& t, const State& s)
    {
        for (Node* n = t.buckets[bucketOf(t, s)]; n; n = n->hashNext)
            if (rules.same(n->state, s))
                return n;
        return nullptr;
    }

    void unlink(Table& t, Node* target)
    {
        Node** link = &t.buckets[bucketOfNode(t, target)];
        while (*link && *link != target)
            link = &(*link)->hashNext;
        if (!*link)
            return;
        *link = target->hashNext;
        target->hashNext = nullptr;
        if (t.buckets[bucketOfNode(t, target)])
            --t.chained;
    }

    void place(size_t i, Node* n)
    {
        heap[i] = n;
        n->heapIndex = s32(i);
    }

    void siftUp(size_t i)
    {
        while (i > 0) {
            const size_t p = (i - 1) / 2;
            if (!(heap[i]->f < heap[p]->f))
                break;
            Node* a = heap[i];
            place(i, heap[p]);
            place(p, a);
            i = p;
        }
    }

    void siftDown(size_t i)
    {
        const size_t count = heap.size();
        for (;;) {
            const size_t l = 2 * i + 1, r = 2 * i + 2;
            if (l >= count)
                break;
            size_t c;
            if (r >= count)
                c = l;
            else
                c = heap[l]->f < heap[r]->f ? l : r;
            if (heap[c]->f > heap[i]->f)
                break;
            Node* a = heap[i];
            place(i, heap[c]);
            place(c, a);
            i = c;
        }
    }

    void PushOpen(Node* n)
    {
        grow(open);
        if (Node* same = find(open, n->state))
            unlink(open, same);
        n->hash = rules.hash(n->state);
        Node*& b = open.buckets[bucketOfNode(open, n)];
        if (b)
            ++open.chained;
        n->hashNext = b;
        b = n;
        heap.push_back(n);
        n->heapIndex = s32(heap.size() - 1);
        siftUp(heap.size() - 1);
    }

    Node* PopOpen()
    {
        Node* top = heap[0];
        unlink(open, top);
        Node* last = heap.back();
        heap.pop_back();
        if (!heap.empty() && last != top) {
            place(0, last);
            if (heap.size() > 1)
                siftDown(0);
        }
        top->heapIndex = -1;
        return top;
    }

    void RemoveOpen(Node* n)
    {
        unlink(open, n);
        const size_t i = size_t(n->heapIndex);
        if (i >= heap.size() || heap[i] != n)
            return;
        Node* last = heap.back();
        heap.pop_back();
        n->heapIndex = -1;
        if (i == heap.size())
            return;
        place(i, last);
        if (i > 0 && last->f < heap[(i - 1) / 2]->f)
            siftUp(i);
        else
            siftDown(i);
    }
};
