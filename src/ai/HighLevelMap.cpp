#include "ai/HighLevelMap.h"

#include <angelscript.h>

#include <algorithm>
#include <cstdlib>
#include <unordered_set>

#include "ai/AiScriptFiles.h"
#include "console/Console.h"
#include "console/ConsoleColour.h"
#include "console/RateBoundedLine.h"
#include "map/Map.h"

using namespace AngelScript;

CScriptFile* g_zoneScriptFile = nullptr;

namespace {
s32 g_chunkSize = 0;
s32 g_tilesPerChunk = 0;

std::unordered_set<const CHighMapNode*>& liveNodes()
{
    static std::unordered_set<const CHighMapNode*> nodes;
    return nodes;
}
} // namespace

void SetupHighLevelMapChunkSize(s32 chunks)
{
    if (chunks > kMaxChunkSize) {
        // A script may ask every tick: a few lines a second.
        printLineASecond("high-level map chunk size", ConsoleColour::WARNING,
                         "High-level map chunk size " + std::to_string(chunks) + " is too large, using " +
                             std::to_string(kMaxChunkSize));
        chunks = kMaxChunkSize;
    }
    if (chunks < 1)
        chunks = 0; // unset: the next zone map takes the default
    g_chunkSize = chunks;
    g_tilesPerChunk = chunks * chunks;
}

s32 highLevelMapChunkSize() { return g_chunkSize; }
s32 highLevelMapTilesPerChunk() { return g_tilesPerChunk; }

// ---- Nodes -------------------------------------------------------------------------

CHighMapNode::CHighMapNode() { liveNodes().insert(this); }

CHighMapNode::~CHighMapNode() { liveNodes().erase(this); }

bool isLiveHighMapNode(const CHighMapNode* node) { return node && liveNodes().count(node) != 0; }

Vec2f CHighMapNode::getWorldPosition() const
{
    const f32 tilesize = owner ? owner->map.tilesize : 8.0f;
    const f32 wx = f32(s64(f32(x) * tilesize)) + tilesize / 2;
    const f32 wy = f32(s64(f32(y) * tilesize)) + tilesize / 2;
    return Vec2f(wx, wy);
}

s32 CHighMapNode::getDistanceFromGround()
{
    if (groundDistance >= 0)
        return groundDistance;
    groundDistance = 0;
    if (!owner)
        return 0;
    const CMap& m = owner->map;
    const u64 limit = u64(m.tilemapheight > 0 ? m.tilemapheight - 1 : 0) * m.tilemapwidth;
    s32 count = 0;
    for (s64 row = y; row >= 0; ++row) {
        const u64 index = u64(u32(x)) + u64(row) * m.tilemapwidth;
        if (index >= limit)
            break;
        if (m.pathTileFlags(x, s32(row)) & SOLID)
            break;
        ++count;
    }
    groundDistance = count;
    return count;
}

bool CHighMapNode::isLinkedTo(const CHighMapNode* other) const
{
    for (s32 i = 0; i < linkCount; ++i)
        if (links[i] == other)
            return true;
    return false;
}

bool CHighMapNode::addLink(CHighMapNode* other)
{
    if (isLinkedTo(other) || linkCount >= kMaxLinks)
        return false;
    links[linkCount++] = other;
    return true;
}

void CHighMapNode::removeLink(const CHighMapNode* other)
{
    for (s32 i = 0; i < linkCount; ++i)
        if (links[i] == other) {
            for (s32 k = i; k + 1 < linkCount; ++k)
                links[k] = links[k + 1];
            links[--linkCount] = nullptr;
            return;
        }
}

// ---- Chunks --------------------------------------------------------------------------

CHighLevelMapChunk::CHighLevelMapChunk(s32 size) : tiles(size_t(size) * size) {}

// ---- The map -------------------------------------------------------------------------

CHighLevelMap::CHighLevelMap(CMap& m) : map(m)
{
    if (g_chunkSize < 1)
        SetupHighLevelMapChunkSize(5);
    size = g_chunkSize;
    chunksAcross = s32((s64(map.tilemapwidth) + size - 1) / size);
    chunksDown = s32((s64(map.tilemapheight) + size - 1) / size);
    const size_t count = size_t(chunksAcross) * size_t(chunksDown);
    chunks.reserve(count);
    liveNodes().reserve(liveNodes().size() + count * (sizeof(CHighLevelMapChunk::nodes) / sizeof(CHighMapNode)));
    for (size_t i = 0; i < count; ++i) {
        chunks.push_back(std::make_unique<CHighLevelMapChunk>(size));
        for (CHighMapNode& node : chunks.back()->nodes) {
            node.owner = this;
            node.chunkIndex = s32(i);
        }
    }
    const bool hookedBefore = aiHookAvailable(g_zoneScriptFile, ScriptHook::Free_onHighLevelNode);
    for (s32 row = 0; row < chunksDown; ++row)
        for (s32 col = 0; col < chunksAcross; ++col) {
            const s32 index = col + row * chunksAcross;
            CHighLevelMapChunk& c = *chunks[size_t(index)];
            c.x0 = size * col;
            c.y0 = size * row;
            c.x1 = c.x0 + size;
            c.y1 = c.y0 + size;
            c.dirty = true;
            rebuild(index);
        }
    // Each chunk is linked with its neighbours in order, as a re-link does.
    // A chunk's zones come from the map's tiles alone unless the zone hook
    // classifies them: then the re-link classifies them again, as before;
    // without it they are the ones just built, and only their links go.
    const bool hooked = hookedBefore || aiHookAvailable(g_zoneScriptFile, ScriptHook::Free_onHighLevelNode);
    for (size_t index = 0; index < chunks.size(); ++index) {
        CHighLevelMapChunk& c = *chunks[index];
        if (!c.dirty)
            continue;
        c.dirty = false;
        if (hooked) {
            updateChunkLinksAt(c.x0, c.y0);
        } else {
            for (s32 n = 0; n < c.zoneCount; ++n)
                unlinkNode(c.nodes[n]);
            linkWithNeighbours(s32(index));
        }
    }
}

CHighLevelMap::~CHighLevelMap()
{
    // Every link stays inside this map: the nodes go together.
    chunks.clear();
}

CHighLevelMapChunk* CHighLevelMap::chunkAt(s32 x, s32 y, s32* indexOut)
{
    if (size < 1)
        return nullptr;
    const s64 index = s64(x / size) + s64(y / size) * chunksAcross;
    if (index < 0 || index >= s64(chunks.size()))
        return nullptr;
    CHighLevelMapChunk* c = chunks[size_t(index)].get();
    if (!c->contains(x, y))
        return nullptr;
    if (indexOut)
        *indexOut = s32(index);
    return c;
}

s32 CHighLevelMap::dirtyCount() const
{
    s32 n = 0;
    for (const auto& c : chunks)
        n += c->dirty ? 1 : 0;
    return n;
}

void CHighLevelMap::updateChunkLinksAt(s32 x, s32 y)
{
    s32 p = -1;
    if (!chunkAt(x, y, &p))
        return;
    rebuild(p);
    linkWithNeighbours(p, x, y);
}

void CHighLevelMap::linkWithNeighbours(s32 p) { linkWithNeighbours(p, chunks[size_t(p)]->x0, chunks[size_t(p)]->y0); }

void CHighLevelMap::linkWithNeighbours(s32 p, s32 x, s32 y)
{
    const s32 c = size;
    const s64 probes[4][2] = {{s64(x) + c, y}, {s64(x) - c, y}, {x, s64(y) + c}, {x, s64(y) - c}};
    for (const auto& probe : probes) {
        if (probe[0] < INT32_MIN || probe[0] > INT32_MAX || probe[1] < INT32_MIN || probe[1] > INT32_MAX)
            continue;
        s32 q = -1;
        if (chunkAt(s32(probe[0]), s32(probe[1]), &q) && q != p)
            linkWith(p, q);
    }
}

void CHighLevelMap::markChunkDirtyAt(s32 x, s32 y)
{
    s32 index = -1;
    if (CHighLevelMapChunk* c = chunkAt(x, y, &index)) {
        c->dirty = true;
        firstMaybeDirty = std::min(firstMaybeDirty, size_t(index));
    }
}

void CHighLevelMap::relinkFirstDirtyChunk()
{
    // Every chunk before firstMaybeDirty is clean: a large map's tick does
    // not walk all its chunks to find none.
    for (; firstMaybeDirty < chunks.size(); ++firstMaybeDirty) {
        CHighLevelMapChunk& c = *chunks[firstMaybeDirty];
        if (c.dirty) {
            c.dirty = false;
            ++firstMaybeDirty;
            updateChunkLinksAt(c.x0, c.y0);
            return;
        }
    }
}

void CHighLevelMap::relinkAllChunks()
{
    // Without the zone hook a chunk's zones are the built-in rule's answer
    // to its window of solid flags: a chunk whose window is the one its
    // zones came from would get the same zones, tiles and nodes again, so
    // it only drops its links and clears its nodes' marks, as a rebuild
    // does, and is linked again in its turn.
    const bool hooked = aiHookAvailable(g_zoneScriptFile, ScriptHook::Free_onHighLevelNode);
    for (size_t index = 0; index < chunks.size(); ++index) {
        CHighLevelMapChunk& c = *chunks[index];
        c.dirty = false;
        if (hooked || tilesLentToHook || !zonesStandAsTheRuleMakesThem(c)) {
            updateChunkLinksAt(c.x0, c.y0);
            continue;
        }
        for (s32 n = 0; n < c.zoneCount; ++n) {
            unlinkNode(c.nodes[n]);
            c.nodes[n].collectMark = 0;
            c.nodes[n].groundDistance = -1;
        }
        linkWithNeighbours(s32(index));
    }
}

void CHighLevelMap::readSolidWindow(const CHighLevelMapChunk& chunk)
{
    const s32 across = size + 2;
    const size_t count = size_t(across) * size_t(across);
    solidWindow.resize(count);
    windowBits.assign((count + 63) / 64, 0);
    size_t k = 0;
    const s64 left = s64(chunk.x0) - 1, top = s64(chunk.y0) - 1;
    const s64 width = map.tilemapwidth;
    if (left >= 0 && top >= 0 && left + across <= width && (top + across) * width <= s64(map.tileCount) &&
        size_t((top + across) * width) <= map.tiles.size()) {
        // A window inside the map reads its rows in place.
        for (s32 i = 0; i < across; ++i) {
            const Tile* row = map.tiles.data() + size_t((top + i) * width + left);
            for (s32 j = 0; j < across; ++j, ++k) {
                const bool solid = (row[j].flags & SOLID) != 0;
                solidWindow[k] = solid;
                windowBits[k / 64] |= u64(solid) << (k % 64);
            }
        }
        return;
    }
    for (s32 i = 0; i < across; ++i)
        for (s32 j = 0; j < across; ++j, ++k) {
            const bool solid = (map.pathTileFlags(s64(chunk.x0) + j - 1, s64(chunk.y0) + i - 1) & SOLID) != 0;
            solidWindow[k] = solid;
            windowBits[k / 64] |= u64(solid) << (k % 64);
        }
}

bool CHighLevelMap::zonesStandAsTheRuleMakesThem(const CHighLevelMapChunk& chunk)
{
    if (!chunk.ruleWindowKnown)
        return false;
    readSolidWindow(chunk);
    return windowBits[0] == chunk.ruleWindow &&
           std::equal(windowBits.begin() + 1, windowBits.end(), chunk.ruleWindowRest.begin(), chunk.ruleWindowRest.end());
}

void CHighLevelMap::unlinkNode(CHighMapNode& node)
{
    for (s32 i = 0; i < node.linkCount; ++i)
        if (node.links[i])
            node.links[i]->removeLink(&node);
    std::fill(std::begin(node.links), std::end(node.links), nullptr);
    node.linkCount = 0;
    // A partner that was full when this node linked to it holds no link back,
    // but one that linked here while this node was full holds a one-way link:
    // links only reach the four neighbouring chunks, so look there.
    const CHighLevelMapChunk& own = *chunks[size_t(node.chunkIndex)];
    const s32 c = size;
    const s32 probes[4][2] = {{own.x0 + c, own.y0}, {own.x0 - c, own.y0}, {own.x0, own.y0 + c}, {own.x0, own.y0 - c}};
    for (const auto& probe : probes)
        if (CHighLevelMapChunk* other = chunkAt(probe[0], probe[1]))
            for (CHighMapNode& n : other->nodes)
                n.removeLink(&node);
}

void CHighLevelMap::classifyTiles(s32 index)
{
    CHighLevelMapChunk& chunk = *chunks[size_t(index)];
    for (s32 n = 0; n < chunk.zoneCount; ++n)
        unlinkNode(chunk.nodes[n]);
    chunk.zoneCount = 0;
    const bool hooked = aiHookAvailable(g_zoneScriptFile, ScriptHook::Free_onHighLevelNode);
    // The built-in rule reads each tile of the chunk and its four neighbours:
    // the solid flags of the chunk and a one-tile border, read once each.
    const s32 across = size + 2;
    if (!hooked) {
        readSolidWindow(chunk);
        chunk.ruleWindowKnown = true;
        chunk.ruleWindow = windowBits[0];
        chunk.ruleWindowRest.assign(windowBits.begin() + 1, windowBits.end());
    } else {
        chunk.ruleWindowKnown = false;
        tilesLentToHook = true;
    }
    for (s32 i = 0; i < size; ++i)
        for (s32 j = 0; j < size; ++j) {
            CMapZoneTile& t = chunk.tiles[size_t(j) + size_t(i) * size];
            t.x = chunk.x0 + j;
            t.y = chunk.y0 + i;
            t.solid = false;
            t.node = nullptr;
            t.edge = 0;
            t.cost = 10;
            if (hooked) {
                callAiHook(g_zoneScriptFile, ScriptHook::Free_onHighLevelNode, [&](asIScriptContext* c) {
                    c->SetArgDWord(0, asDWORD(t.x));
                    c->SetArgDWord(1, asDWORD(t.y));
                    c->SetArgObject(2, &t);
                });
            } else {
                auto solidAt = [&](s32 x, s32 y) {
                    return solidWindow[size_t(x - chunk.x0 + 1) + size_t(y - chunk.y0 + 1) * size_t(across)] != 0;
                };
                if (solidAt(t.x, t.y) || (solidAt(t.x, t.y - 1) && solidAt(t.x, t.y + 1)) ||
                    (solidAt(t.x - 1, t.y) && solidAt(t.x + 1, t.y)))
                    t.solid = true;
                else if (solidAt(t.x, t.y + 1))
                    t.cost = 4;
                else if (solidAt(t.x - 1, t.y) || solidAt(t.x + 1, t.y))
                    t.cost = 7;
            }
            if (t.y == chunk.y0)
                t.edge |= 1;
            if (t.y == chunk.y1 - 1)
                t.edge |= 2;
            if (t.x == chunk.x0)
                t.edge |= 4;
            if (t.x == chunk.x1 - 1)
                t.edge |= 8;
        }
}

void CHighLevelMap::rebuild(s32 index)
{
    classifyTiles(index);
    CHighLevelMapChunk& chunk = *chunks[size_t(index)];
    for (s32 i = size - 1; i >= 0; --i)
        for (s32 j = 0; j < size; ++j) {
            CMapZoneTile& t = chunk.tiles[size_t(j) + size_t(i) * size];
            if (t.solid || t.node || chunk.zoneCount >= 4)
                continue;
            CHighMapNode& node = chunk.nodes[chunk.zoneCount++];
            node.x = t.x;
            node.y = t.y;
            node.linkCount = 0;
            node.cost = 0;
            node.lowestTileCost = 30;
            node.collectMark = 0;
            node.groundDistance = -1;
            floodZone(chunk, j, i, &node);
        }
}

void CHighLevelMap::floodZone(CHighLevelMapChunk& chunk, s32 j0, s32 i0, CHighMapNode* node)
{
    // A depth-first fill with an explicit stack, visiting tiles in the order
    // of the plain recursive fill (left, right, up, down). A tile enters the
    // stack once at most: it holds the chunk's tiles.
    const s32 last = size * size - 1;
    if (floodStack.size() < size_t(size) * size_t(size))
        floodStack.resize(size_t(size) * size_t(size));
    Frame* const stack = floodStack.data();
    CMapZoneTile* const tiles = chunk.tiles.data();
    s32 depth = 0;
    auto enter = [&](s32 j, s32 i) {
        CMapZoneTile& t = tiles[std::clamp(j + i * size, 0, last)];
        if (t.node || t.solid)
            return;
        t.node = node;
        node->cost += t.cost;
        if (s32(t.cost) < node->lowestTileCost) {
            node->lowestTileCost = t.cost;
            node->x = t.x;
            node->y = t.y;
        }
        stack[depth++] = {j, i, 0};
    };
    enter(j0, i0);
    while (depth > 0) {
        Frame& f = stack[depth - 1];
        const s32 j = f.j, i = f.i, step = f.next++;
        switch (step) {
        case 0:
            if (j > 0)
                enter(j - 1, i);
            break;
        case 1:
            if (j < size - 1)
                enter(j + 1, i);
            break;
        case 2:
            if (i > 0)
                enter(j, i - 1);
            break;
        case 3:
            if (i < size - 1)
                enter(j, i + 1);
            break;
        default:
            --depth;
        }
    }
}

void CHighLevelMap::linkWith(s32 pi, s32 qi)
{
    CHighLevelMapChunk& p = *chunks[size_t(pi)];
    CHighLevelMapChunk& q = *chunks[size_t(qi)];
    u8 pEdge, qEdge;
    if (q.y1 == p.y0) {
        pEdge = 1;
        qEdge = 2;
    } else if (q.y0 == p.y1) {
        pEdge = 2;
        qEdge = 1;
    } else if (q.x1 == p.x0) {
        pEdge = 4;
        qEdge = 8;
    } else if (q.x0 == p.x1) {
        pEdge = 8;
        qEdge = 4;
    } else {
        return;
    }
    // Zone tiles the built-in rule classified carry the border bits of their
    // place alone. Two such neighbours in line face each other tile for
    // tile: the pairs in the same column (or row) are the k-th tiles of the
    // two borders, met in the order the pair walk below meets them.
    const bool inLine = (pEdge <= 2) ? q.x0 == p.x0 : q.y0 == p.y0;
    if (inLine && !tilesLentToHook && p.ruleWindowKnown && q.ruleWindowKnown) {
        const size_t n = size_t(size), last = n - 1;
        auto at = [n, last](u8 edge, size_t k) {
            switch (edge) {
            case 1: return k;
            case 2: return k + last * n;
            case 4: return k * n;
            default: return last + k * n;
            }
        };
        for (size_t k = 0; k < n; ++k) {
            CMapZoneTile& ta = p.tiles[at(pEdge, k)];
            CMapZoneTile& tb = q.tiles[at(qEdge, k)];
            if (ta.solid || !ta.node || tb.solid || !tb.node)
                continue;
            CHighMapNode* na = ta.node;
            CHighMapNode* nb = tb.node;
            if (na->isLinkedTo(nb) || na->linkCount >= CHighMapNode::kMaxLinks)
                continue;
            na->addLink(nb);
            nb->addLink(na);
        }
        return;
    }
    // The free border tiles of each side that have a zone, in tile order.
    auto border = [](CHighLevelMapChunk& chunk, u8 edge, std::vector<CMapZoneTile*>& out) {
        if (out.size() < chunk.tiles.size())
            out.resize(chunk.tiles.size());
        CMapZoneTile* const tiles = chunk.tiles.data();
        CMapZoneTile** const kept = out.data();
        size_t n = 0;
        for (size_t k = 0, count = chunk.tiles.size(); k < count; ++k)
            if ((tiles[k].edge & edge) && !tiles[k].solid && tiles[k].node)
                kept[n++] = &tiles[k];
        return n;
    };
    const size_t aCount = border(p, pEdge, borderA);
    const size_t bCount = border(q, qEdge, borderB);
    CMapZoneTile* const* const a = borderA.data();
    CMapZoneTile* const* const b = borderB.data();
    for (size_t ia = 0; ia < aCount; ++ia)
        for (size_t ib = 0; ib < bCount; ++ib) {
            CMapZoneTile* ta = a[ia];
            CMapZoneTile* tb = b[ib];
            if (ta->x != tb->x && ta->y != tb->y)
                continue;
            CHighMapNode* na = ta->node;
            CHighMapNode* nb = tb->node;
            if (na->isLinkedTo(nb) || na->linkCount >= CHighMapNode::kMaxLinks)
                continue;
            na->addLink(nb);
            nb->addLink(na);
        }
}

CHighMapNode* CHighLevelMap::getNodeAt(s32 x, s32 y)
{
    CHighLevelMapChunk* c = chunkAt(x, y);
    if (!c)
        return nullptr;
    const CMapZoneTile& t = c->tiles[size_t(x - c->x0) + size_t(size) * size_t(y - c->y0)];
    if (!t.solid)
        return t.node;
    CHighMapNode* best = nullptr;
    s64 bestDistance = 0;
    for (s32 n = 0; n < c->zoneCount; ++n) {
        const s64 d = std::llabs(s64(c->nodes[n].x) - x) + std::llabs(s64(c->nodes[n].y) - y);
        if (!best || d < bestDistance) {
            best = &c->nodes[n];
            bestDistance = d;
        }
    }
    return best;
}

void CHighLevelMap::ResetNodes()
{
    for (auto& c : chunks)
        for (s32 n = 0; n < c->zoneCount; ++n)
            c->nodes[n].collectMark = 0;
}

void CHighLevelMap::collectNodes(CHighMapNode* start, s32 distance, std::vector<CHighMapNode*>& out)
{
    if (!start || start->owner != this)
        return;
    // The walk of the recursive listing, with an explicit stack: a node is
    // listed when reached unmarked, marked with the steps left, and its
    // unmarked links are walked with one step less while steps are left.
    struct Frame
    {
        CHighMapNode* node;
        s32 distance;
        s32 next;
    };
    std::vector<Frame> stack;
    auto enter = [&](CHighMapNode* n, s32 d) {
        if (n->collectMark == 0)
            out.push_back(n);
        n->collectMark = d;
        stack.push_back({n, d, 0});
    };
    enter(start, distance);
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.distance == 0 || f.next >= f.node->linkCount) {
            stack.pop_back();
            continue;
        }
        CHighMapNode* l = f.node->links[f.next++];
        const s32 d = f.distance < 0 ? -1 : f.distance - 1;
        if (l && l->collectMark == 0)
            enter(l, d);
    }
}

MapZoneGraph* buildHighLevelMap(CMap& map) { return new CHighLevelMap(map); }
