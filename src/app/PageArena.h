#pragma once
// Memory for the physics library's blocks on 2 MiB regions the kernel is
// advised to back with large pages.
//
// The world's physics keeps its bodies, fixtures and contacts in 16 KiB
// chunks, its tree nodes and its solver arrays in a few larger buffers: many
// megabytes read in a scattered order every step, where the address
// translation of 4 KiB pages stalls more than the reads themselves. The arena
// hands out runs of 4 KiB pages inside 2 MiB aligned regions that it marks
// for large pages (madvise), and buffers larger than a region in mappings of
// their own rounded to whole regions.
//
// Bounds:
// - requests under a page go to the plain allocator (a page for each would
//   waste more than it saves);
// - the first region is advised only once a second one is needed, so that a
//   small world (an idle server's) pays no large page for a few chunks; it
//   is then gathered into a large page at once (MADV_COLLAPSE: its pages were
//   written small, and advice alone leaves them so), where large pages are on;
// - a region left empty is kept as the one spare for the next request and
//   any other empty region is returned to the system at once;
// - mappings larger than a region are kept for reuse after they are freed
//   (the solver takes and frees the same sizes each step) up to a bounded
//   total, the oldest returned first.
// Where the kernel refuses the advice (large pages off, an old kernel) the
// memory is plain memory and everything works the same.
//
// Thread-safe: one lock guards the arena (it is reached only for chunks and
// buffers, never for the small objects the library carves from them).
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

namespace orv {

class PageArena
{
public:
    static constexpr std::size_t kPage = 4096;
    static constexpr std::size_t kRegion = std::size_t(2) << 20;
    static constexpr std::size_t kPagesPerRegion = kRegion / kPage;
    // Freed mappings larger than a region kept for reuse, at most this much.
    static constexpr std::size_t kLargeCacheBytes = std::size_t(64) << 20;

    struct Stats
    {
        std::size_t regions = 0;        // regions mapped (the spare among them)
        std::size_t spareRegions = 0;   // empty regions kept for reuse (0 or 1)
        std::size_t pagesInUse = 0;     // pages handed out from the regions
        std::size_t largeMappings = 0;  // mappings larger than a region in use
        std::size_t largeCached = 0;    // freed ones kept for reuse
        std::size_t largeCachedBytes = 0;
        std::size_t plainInUse = 0;     // requests under a page, in the plain allocator
        bool advised = false;           // the regions are marked for large pages
        bool adviceRefused = false;     // the kernel refused the advice once
        std::size_t regionsGathered = 0;  // regions written small, gathered into large pages
    };

    PageArena() = default;
    ~PageArena();
    PageArena(const PageArena&) = delete;
    PageArena& operator=(const PageArena&) = delete;

    // At least `size` bytes aligned to 16 (to a page from `kPage` on); null
    // only when the system has no memory left.
    void* allocate(std::size_t size);
    // Frees what allocate() returned (null is ignored).
    void release(void* pointer);

    Stats stats() const;

    // The arena the physics library's allocations go through.
    static PageArena& shared();

private:
    struct Region
    {
        std::uintptr_t base = 0;
        std::size_t freePages = kPagesPerRegion;
        std::uint64_t used[kPagesPerRegion / 64] = {};
        std::uint16_t runLength[kPagesPerRegion] = {};  // pages of the run starting at a page
    };
    struct Large
    {
        std::size_t bytes = 0;
    };

    void* allocatePagesLocked(std::size_t pages);
    void* allocateLargeLocked(std::size_t bytes);
    Region* newRegionLocked();
    void adviseLocked(std::uintptr_t base, std::size_t bytes);
    void gatherLocked(std::uintptr_t base);
    static bool largePagesOn();
    static bool findRun(const Region& region, std::size_t pages, std::size_t& first);
    static void markRun(Region& region, std::size_t first, std::size_t pages, bool used);

    mutable std::mutex mutex_;
    std::map<std::uintptr_t, Region*> regions_;
    Region* spare_ = nullptr;
    std::map<std::uintptr_t, Large> large_;
    std::vector<std::pair<std::uintptr_t, std::size_t>> largeCache_;  // oldest first
    std::size_t largeCachedBytes_ = 0;
    std::size_t pagesInUse_ = 0;
    std::size_t plainInUse_ = 0;
    bool advised_ = false;
    bool adviceRefused_ = false;
    std::size_t gathered_ = 0;
};

// Reads the system's large-page setting ("always [madvise] never"): true
// unless it is "never" or missing.
bool largePagesEnabledSetting(const char* text);
// The system's large-page setting as it is now (read at each call).
bool systemLargePagesEnabled();

} // namespace orv

// The physics library's allocation hooks (cmake/box2d-settings/b2_user_settings.h).
extern "C" void* orv_physics_alloc(std::int32_t size);
extern "C" void orv_physics_free(void* pointer);
