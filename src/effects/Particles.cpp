#include "effects/Particles.h"
#include "effects/ParticleStatsOverlay.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <tuple>

#include "app/ApplicationState.h"
#include "app/Random.h"
#include "app/TaskScheduler.h"
#include "map/MapHostServices.h"

CParticlePool::CParticlePool() = default;

bool CParticlePool::owns(const void* p) const
{
    const uintptr_t at = reinterpret_cast<uintptr_t>(p);
    const uintptr_t from = reinterpret_cast<uintptr_t>(records.data());
    return at >= from && at - from < records.size() * sizeof(CParticle) && (at - from) % sizeof(CParticle) == 0;
}

CParticlePool& particlePool()
{
    // Never freed: script handles may outlive every particle.
    static CParticlePool* pool = new CParticlePool();
    return *pool;
}

CParticle* CParticlePool::Allocate()
{
    if (capacity <= 0)
        return nullptr;
    makeRecords();
    s32 at = searchstart;
    for (s32 probes = 0; probes < capacity; ++probes, at = (at + 1) % capacity) {
        CParticle* p = &records[size_t(at)];
        lastprobe = p;
        if (p->index != -1 || p->scriptRefs != 0)
            continue;
        *p = CParticle{};
        p->index = at;
        ++livecount;
        searchstart = (searchstart + 1) % capacity;
        if (at >= highwater)
            highwater = at + 1;
        return p;
    }
    const CApplicationState* app = getApplicationState();
    if (app && app->g_debug > 0)
        std::printf("TOO MUCH PARTICLES!\n");
    return nullptr;
}

void CParticlePool::Release(CParticle* p)
{
    if (!p || !owns(p) || p->index < 0 || p->index >= capacity || &records[size_t(p->index)] != p)
        return;
    const s32 i = p->index;
    p->ownerplayer = nullptr;
    if (i < searchstart)
        searchstart = i;
    if (i == highwater - 1) {
        s32 below = i - 1;
        while (below >= 0 && records[size_t(below)].index == -1)
            --below;
        highwater = below >= 0 ? below + 1 : 1;
        if (below >= 0)
            lastprobe = &records[size_t(below)];
    }
    p->index = -1;
    --livecount;
}

void CParticlePool::Reset()
{
    clearParticleBatches();
    for (size_t i = 0; i < records.size(); ++i) {
        const u32 held = records[i].scriptRefs;
        records[i] = CParticle{};
        records[i].index = -1;
        records[i].scriptRefs = held;
    }
    livecount = 0;
    searchstart = 0;
    pixelcount = 0;
    customEffectGenerator().Reset(kParticleResetSeed);
}

u64 particleTickCount()
{
    CTaskScheduler* scheduler = getTaskScheduler();
    return scheduler ? scheduler->tickCount : 0;
}

CParticleGrid& particleGrid()
{
    static CParticleGrid grid;
    return grid;
}

void CParticleGrid::Destroy()
{
    cells.clear();
    cells.shrink_to_fit();
    cellCount = 0;
    cols = rows = 0;
}

void CParticleGrid::Build(s32 widthTiles, s32 heightTiles)
{
    Destroy();
    if (widthTiles < 0 || heightTiles < 0)
        return;
    cols = (widthTiles + 7) / 8;
    rows = (heightTiles + 7) / 8;
    // A cell for every tile: the cell formula puts tiles 8k+1 to 8k+8 in row
    // k+1, so the map's last rows of tiles fall in row `rows` (and its last
    // columns in the next row's first cell); a grid of rows x cols + 1 cells
    // would have no cell for them and coins lying there could never be
    // picked up. One more row of cells holds them.
    const u64 count = u64(cols) * u64(rows + 1) + 1;
    if (count > 0xffffffffull)
        return Destroy();
    cellCount = u32(count);
    cells.assign(size_t(cellCount), Cell{});
    rebuildParticleStatsOverlay();
}

bool CParticleGrid::cellIndex(Vec2f tilePosition, u32& index) const
{
    if (cells.empty() || !std::isfinite(tilePosition.X) || !std::isfinite(tilePosition.Y))
        return false;
    // Whole numbers, then the cell in signed 64-bit arithmetic: a tile left
    // of or above the map has no cell (an unsigned column would wrap around
    // into some other cell of the grid).
    const s64 tx = saturatingToS32(tilePosition.X);
    const s64 ty = saturatingToS32(tilePosition.Y);
    const s64 column = (tx + 7) >> 3;
    const s64 row = (ty + 7) >> 3;
    if (column < 0 || row < 0)
        return false;
    const s64 i = row * s64(cols) + column;
    if (i < 0 || i >= s64(cellCount))
        return false;
    index = u32(i);
    return true;
}

void CParticleGrid::Insert(CParticle* p)
{
    u32 i = 0;
    if (!p || !cellIndex(p->tilepos, i))
        return;
    Cell& cell = cells[i];
    const u32 now = u32(particleTickCount());
    if (cell.stamp != now) {
        cell.stamp = now;
        cell.count = 0;
    }
    if (cell.count < kPerCell)
        cell.entries[cell.count++] = p;
}

const CParticleGrid::Cell* CParticleGrid::Query(Vec2f tilePosition) const
{
    u32 i = 0;
    if (!cellIndex(tilePosition, i))
        return nullptr;
    const Cell& cell = cells[i];
    // Filled within the last 4 ticks (nothing qualifies in the first 5).
    if (!(u64(cell.stamp) > particleTickCount() - 5))
        return nullptr;
    return &cell;
}

u32 TakeCoinsAt(Vec2f position, f32 radius, f32 tileSize, s32 values[CParticleGrid::kPerCell])
{
    if (!(tileSize > 0))
        return 0;
    const CParticleGrid::Cell* cell = particleGrid().Query(
        Vec2f(std::trunc(position.X / tileSize), std::trunc(position.Y / tileSize)));
    if (!cell || cell->count == 0)
        return 0;
    u32 found = 0;
    const f32 reach = 4.0f * radius * radius;
    for (u32 k = 0; k < cell->count && k < CParticleGrid::kPerCell; ++k) {
        CParticle* p = cell->entries[k];
        if (!p || p->index < 0)
            continue;
        const Vec2f d = p->position - position;
        if (!(d.X * d.X + d.Y * d.Y < reach))
            continue;
        if (p->deadeffect != kCoinDeadEffect || p->alivetime < 6 || !p->pickable)
            continue;
        static constexpr s32 kWorth[] = {1, 5, 10, 20, 50, 100};
        values[found++] = p->style <= 5 ? kWorth[p->style] : 1;
        p->pickable = false;
    }
    return found;
}

// --- Render batches --------------------------------------------------------
// Kept only with a video driver; the frame's drawing pass draws every live
// particle filed here.
namespace {
using BatchKey = std::tuple<s32, void*>;
using BatchMap = std::map<BatchKey, std::vector<CParticle*>>;
BatchMap& batchMap(bool lit)
{
    static BatchMap litMap;
    static BatchMap unlitMap;
    return lit ? litMap : unlitMap;
}
} // namespace

void particleAddToBatch(CParticle& p, s32 style)
{
    if (!mapHasVideoDriver())
        return;
    batchMap(p.lighting)[BatchKey(style, p.texture)].push_back(&p);
    p.renderstyle = style;
    p.batched = true;
    if (!p.texture) {
        ++particlePool().pixelcount;
        p.pixelcounted = true;
    }
}

void particleRemoveFromBatch(CParticle& p)
{
    BatchMap& batches = batchMap(p.lighting);
    for (auto& [key, list] : batches) {
        auto it = std::find(list.begin(), list.end(), &p);
        if (it != list.end()) {
            list.erase(it);
            break;
        }
    }
    p.batched = false;
}

void particleSetRenderStyle(CParticle& p, s32 style)
{
    if (style == p.renderstyle)
        return;
    const bool counted = p.pixelcounted;
    particleRemoveFromBatch(p);
    if (counted) {
        // Re-filing counts it again.
        --particlePool().pixelcount;
        p.pixelcounted = false;
    }
    particleAddToBatch(p, style);
}

void clearParticleBatches()
{
    batchMap(true).clear();
    batchMap(false).clear();
}

void particlesForgetTexture(const void* texture)
{
    if (!texture)
        return;
    CParticlePool& pool = particlePool();
    const s32 end = std::min(pool.highwater, pool.capacity);
    for (s32 i = 0; i < end; ++i) {
        CParticle* p = pool.slot(i);
        if (!pool.isLive(p) || p->texture != texture)
            continue;
        if (p->pixelcounted && pool.pixelcount > 0)
            --pool.pixelcount;
        p->pixelcounted = false;
        particleRemoveFromBatch(*p);
        pool.Release(p);
    }
}

// --- Script handles ----------------------------------------------------------
void* particleScriptHandle(CParticle* p)
{
    CParticlePool& pool = particlePool();
    if (!p || !pool.owns(p) || p->index < 0 || p->index >= pool.capacity || pool.slot(p->index) != p)
        return nullptr;
    return p;
}

CParticle* particleFromScriptHandle(const void* handle)
{
    CParticlePool& pool = particlePool();
    if (!handle || !pool.owns(handle))
        return nullptr;
    CParticle* p = static_cast<CParticle*>(const_cast<void*>(handle));
    return p->index >= 0 && pool.slot(p->index) == p ? p : nullptr;
}

void particleScriptAddRef(void* handle)
{
    if (handle && particlePool().owns(handle))
        ++static_cast<CParticle*>(handle)->scriptRefs;
}

void particleScriptRelease(void* handle)
{
    CParticlePool& pool = particlePool();
    if (!handle || !pool.owns(handle))
        return;
    CParticle* p = static_cast<CParticle*>(handle);
    if (p->scriptRefs == 0 || --p->scriptRefs != 0 || p->index != -1)
        return;
    // The last handle of a dead record: its slot is free from now on, and the
    // search for a free slot starts no later than there (as at a death).
    const s32 slot = s32(p - pool.slot(0));
    if (slot < pool.searchstart)
        pool.searchstart = slot;
}
