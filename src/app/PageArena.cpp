#include "app/PageArena.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

// Older C library headers lack it; the kernel's number (since Linux 6.1).
#ifndef MADV_COLLAPSE
#define MADV_COLLAPSE 25
#endif

namespace orv {

namespace {

// `bytes` (whole regions) of fresh memory aligned to a region, or 0.
std::uintptr_t mapAligned(std::size_t bytes)
{
    const std::size_t span = bytes + PageArena::kRegion;
    void* mapped = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return 0;
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t base = (start + PageArena::kRegion - 1) & ~(std::uintptr_t(PageArena::kRegion) - 1);
    if (base > start)
        munmap(mapped, base - start);
    const std::uintptr_t end = start + span;
    if (end > base + bytes)
        munmap(reinterpret_cast<void*>(base + bytes), end - (base + bytes));
    return base;
}

void unmap(std::uintptr_t base, std::size_t bytes)
{
    munmap(reinterpret_cast<void*>(base), bytes);
}

// Requests under a page go to the plain allocator. What they get is 16 or 32
// bytes into the block, whichever is not page aligned, so that release()
// tells them apart without a lookup (a region's or a mapping's pointer is
// always page aligned); the block's own address is kept just before it.
constexpr std::size_t kPlainHeader = 32;

} // namespace

PageArena::~PageArena()
{
    for (auto& entry : regions_) {
        unmap(entry.first, kRegion);
        delete entry.second;
    }
    for (auto& entry : large_)
        unmap(entry.first, entry.second.bytes);
    for (auto& entry : largeCache_)
        unmap(entry.first, entry.second);
}

PageArena& PageArena::shared()
{
    // Never destroyed: the physics library may free its last chunks from
    // static destructors after this one would have run.
    static PageArena* arena = new PageArena();
    return *arena;
}

void* PageArena::allocate(std::size_t size)
{
    if (size + kPlainHeader < kPage) {
        void* block = std::malloc(size + kPlainHeader);
        if (!block)
            return nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++plainInUse_;
        }
        char* result = static_cast<char*>(block) + 16;
        if (reinterpret_cast<std::uintptr_t>(result) % kPage == 0)
            result += 16;
        reinterpret_cast<void**>(result)[-1] = block;
        return result;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (size <= kRegion)
        return allocatePagesLocked((size + kPage - 1) / kPage);
    return allocateLargeLocked((size + kRegion - 1) / kRegion * kRegion);
}

void PageArena::release(void* pointer)
{
    if (!pointer)
        return;
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(pointer);
    if (address % kPage != 0) {
        std::free(static_cast<void**>(pointer)[-1]);
        std::lock_guard<std::mutex> lock(mutex_);
        --plainInUse_;
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    const auto large = large_.find(address);
    if (large != large_.end()) {
        const std::size_t bytes = large->second.bytes;
        large_.erase(large);
        if (bytes > kLargeCacheBytes) {
            unmap(address, bytes);
            return;
        }
        largeCache_.emplace_back(address, bytes);
        largeCachedBytes_ += bytes;
        while (largeCachedBytes_ > kLargeCacheBytes) {
            unmap(largeCache_.front().first, largeCache_.front().second);
            largeCachedBytes_ -= largeCache_.front().second;
            largeCache_.erase(largeCache_.begin());
        }
        return;
    }
    const auto found = regions_.find(address & ~(std::uintptr_t(kRegion) - 1));
    if (found == regions_.end())
        std::abort();  // not ours: freeing it anyway would corrupt another heap
    Region& region = *found->second;
    const std::size_t first = (address - region.base) / kPage;
    const std::size_t pages = region.runLength[first];
    if (pages == 0)
        std::abort();  // not the start of a run handed out: freed twice or never ours
    region.runLength[first] = 0;
    markRun(region, first, pages, false);
    region.freePages += pages;
    pagesInUse_ -= pages;
    if (region.freePages != kPagesPerRegion || &region == spare_)
        return;
    if (!spare_) {
        spare_ = &region;
        return;
    }
    unmap(region.base, kRegion);
    regions_.erase(found);
    delete &region;
}

void* PageArena::allocatePagesLocked(std::size_t pages)
{
    std::size_t first = 0;
    Region* chosen = nullptr;
    // Fill the regions in use before the spare, so that an emptied one can
    // stay the spare (and go back to the system if another empties).
    for (auto& entry : regions_) {
        Region* region = entry.second;
        if (region == spare_ || region->freePages < pages)
            continue;
        if (findRun(*region, pages, first)) {
            chosen = region;
            break;
        }
    }
    if (!chosen && spare_) {
        chosen = spare_;
        first = 0;
    }
    if (!chosen) {
        chosen = newRegionLocked();
        if (!chosen)
            return nullptr;
        first = 0;
    }
    if (chosen == spare_)
        spare_ = nullptr;
    markRun(*chosen, first, pages, true);
    chosen->runLength[first] = static_cast<std::uint16_t>(pages);
    chosen->freePages -= pages;
    pagesInUse_ += pages;
    return reinterpret_cast<void*>(chosen->base + first * kPage);
}

void* PageArena::allocateLargeLocked(std::size_t bytes)
{
    // The smallest cached mapping that fits and is not more than twice the need.
    std::size_t best = largeCache_.size();
    for (std::size_t i = 0; i < largeCache_.size(); ++i) {
        const std::size_t cached = largeCache_[i].second;
        if (cached >= bytes && cached <= 2 * bytes && (best == largeCache_.size() || cached < largeCache_[best].second))
            best = i;
    }
    std::uintptr_t base = 0;
    if (best != largeCache_.size()) {
        base = largeCache_[best].first;
        bytes = largeCache_[best].second;
        largeCachedBytes_ -= bytes;
        largeCache_.erase(largeCache_.begin() + static_cast<std::ptrdiff_t>(best));
    } else {
        base = mapAligned(bytes);
        if (!base)
            return nullptr;
        // A mapping this large is the working memory of a large world.
        adviseLocked(base, bytes);
    }
    large_[base] = Large{bytes};
    return reinterpret_cast<void*>(base);
}

PageArena::Region* PageArena::newRegionLocked()
{
    const std::uintptr_t base = mapAligned(kRegion);
    if (!base)
        return nullptr;
    Region* region = new (std::nothrow) Region();
    if (!region) {
        unmap(base, kRegion);
        return nullptr;
    }
    region->base = base;
    regions_[base] = region;
    if (regions_.size() >= 2) {
        if (!advised_) {
            // The world has outgrown one region: from now on they all get
            // large pages. The first one was written in small pages, which
            // the advice alone leaves as they are: the kernel gathers it.
            for (auto& entry : regions_)
                if (entry.second != region) {
                    adviseLocked(entry.first, kRegion);
                    gatherLocked(entry.first);
                }
            advised_ = true;
        }
        adviseLocked(base, kRegion);
    }
    return region;
}

void PageArena::adviseLocked(std::uintptr_t base, std::size_t bytes)
{
#ifdef MADV_HUGEPAGE
    if (madvise(reinterpret_cast<void*>(base), bytes, MADV_HUGEPAGE) != 0)
        adviceRefused_ = true;
#else
    (void)base;
    (void)bytes;
    adviceRefused_ = true;
#endif
}

void PageArena::gatherLocked(std::uintptr_t base)
{
    if (adviceRefused_ || !largePagesOn())
        return;
    if (madvise(reinterpret_cast<void*>(base), kRegion, MADV_COLLAPSE) == 0)
        ++gathered_;
}

bool PageArena::largePagesOn()
{
    // The system's setting ("always [madvise] never"), read once: the
    // gathering, unlike the advice, would make large pages even where they
    // are off.
    static const bool on = systemLargePagesEnabled();
    return on;
}

bool largePagesEnabledSetting(const char* text)
{
    return text && (std::strstr(text, "[always]") || std::strstr(text, "[madvise]"));
}

bool systemLargePagesEnabled()
{
    std::FILE* setting = std::fopen("/sys/kernel/mm/transparent_hugepage/enabled", "re");
    if (!setting)
        return false;
    char text[128] = "";
    const bool read = std::fgets(text, sizeof text, setting) != nullptr;
    std::fclose(setting);
    return read && largePagesEnabledSetting(text);
}

bool PageArena::findRun(const Region& region, std::size_t pages, std::size_t& first)
{
    std::size_t runStart = 0;
    std::size_t runLength = 0;
    for (std::size_t page = 0; page < kPagesPerRegion; ++page) {
        const std::uint64_t word = region.used[page / 64];
        if (word == ~std::uint64_t(0) && page % 64 == 0) {
            runLength = 0;
            page += 63;
            continue;
        }
        if (word & (std::uint64_t(1) << (page % 64))) {
            runLength = 0;
            continue;
        }
        if (runLength == 0)
            runStart = page;
        if (++runLength == pages) {
            first = runStart;
            return true;
        }
    }
    return false;
}

void PageArena::markRun(Region& region, std::size_t first, std::size_t pages, bool used)
{
    for (std::size_t page = first; page < first + pages; ++page) {
        const std::uint64_t bit = std::uint64_t(1) << (page % 64);
        if (used)
            region.used[page / 64] |= bit;
        else
            region.used[page / 64] &= ~bit;
    }
}

PageArena::Stats PageArena::stats() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    Stats stats;
    stats.regions = regions_.size();
    stats.spareRegions = spare_ ? 1 : 0;
    stats.pagesInUse = pagesInUse_;
    stats.largeMappings = large_.size();
    stats.largeCached = largeCache_.size();
    stats.largeCachedBytes = largeCachedBytes_;
    stats.plainInUse = plainInUse_;
    stats.advised = advised_ && !adviceRefused_;
    stats.regionsGathered = gathered_;
    stats.adviceRefused = adviceRefused_;
    return stats;
}

} // namespace orv

// Under the sanitizers the physics library keeps the plain allocator, so that
// its chunks stay visible to the address checks.
#if defined(__SANITIZE_ADDRESS__)
#define ORV_PHYSICS_PLAIN_ALLOC 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORV_PHYSICS_PLAIN_ALLOC 1
#endif
#endif

extern "C" void* orv_physics_alloc(std::int32_t size)
{
#ifdef ORV_PHYSICS_PLAIN_ALLOC
    return std::malloc(static_cast<std::size_t>(size));
#else
    return orv::PageArena::shared().allocate(static_cast<std::size_t>(size < 0 ? 0 : size));
#endif
}

extern "C" void orv_physics_free(void* pointer)
{
#ifdef ORV_PHYSICS_PLAIN_ALLOC
    std::free(pointer);
#else
    orv::PageArena::shared().release(pointer);
#endif
}
