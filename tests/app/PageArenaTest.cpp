/*
 * Checks a memory arena that serves blocks in three ways by size: a plain allocator for small
 * ones, pages of a shared region for middle ones, and a mapping of its own for anything above a
 * region. Each test makes its own arena, allocates and releases through it, and compares the
 * counters from stats() with what the sizes imply. The helpers read the kernel's view of the
 * process, so that the gathering of large pages can be confirmed from outside the arena. Blocks go
 * back before their arena is destroyed, and several tests then expect the in-use counters to be
 * zero.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "app/HeapLargePages.h"
#include "app/PageArena.h"

#include <sys/mman.h>

#include <fstream>
#include <sstream>
#include <string>

using orv::PageArena;

namespace {

std::uintptr_t addressOf(const void* pointer)
{
    return reinterpret_cast<std::uintptr_t>(pointer);
}

// The large-page KiB of the mapping holding `address`, from the process's map.
long largePageKiBAt(std::uintptr_t address)
{
    // The file lists each mapping as a header line with its address range, followed by field lines
    // about it. The loop remembers whether the last header covered the address and takes the field
    // from that mapping. The figure is for the whole mapping, which may be larger than one region.
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inMapping = false;
    while (std::getline(smaps, line)) {
        std::uintptr_t first = 0, last = 0;
        char dash = 0;
        std::istringstream head(line);
        // The dash must be in the first word: "AnonHugePages:" starts with a valid hex digit, so
        // parsing alone is a poor test for a header. For "1000-3000 rw-p" the reads give 0x1000,
        // the dash and 0x3000.
        if (line.substr(0, line.find(' ')).find('-') != std::string::npos && head >> std::hex >> first >> dash >> last) {
            // The end of a range is exclusive, so an address equal to it belongs to the next
            // mapping.
            inMapping = first <= address && address < last;
            continue;
        }
        if (inMapping && line.rfind("AnonHugePages:", 0) == 0)
            return std::stol(line.substr(14));
    }
    // No mapping held the address, or its entry had no such field. This differs from 0, which
    // means a mapping without large pages.
    return -1;
}

// Whether this system makes large pages and the kernel gathers a block now
// (tried on a mapping of the test's own).
bool kernelGathers()
{
    std::ifstream setting("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string text;
    std::getline(setting, text);
    if (!orv::largePagesEnabledSetting(text.c_str()))
        return false;
    // Twice the region size, because mmap aligns only to a page: rounding up skips at most kRegion
    // - 1 bytes, and a whole aligned region still fits behind that.
    const std::size_t span = 2 * PageArena::kRegion;
    void* mapped = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return false;
    const std::uintptr_t block = (addressOf(mapped) + PageArena::kRegion - 1) & ~(PageArena::kRegion - 1);
    // Touching one byte puts memory behind the block before the kernel is asked to gather it.
    reinterpret_cast<char*>(block)[0] = 1;
    const bool gathered = orv::gatherLargePage(block) == orv::HeapLargePages::Gathered::Done;
    munmap(mapped, span);
    return gathered;
}

} // namespace

TEST(PageArena, EverySizeIsAlignedWritableAndComesBack)
{
    struct Case
    {
        std::size_t size;
        std::size_t alignment;  // what a block of this size is aligned to
    };
    const std::size_t region = PageArena::kRegion;
    // The sizes sit on both sides of each limit: 4063 and 4064 part the plain allocator from
    // pages, region and region + 1 part pages from separate mappings.
    const Case cases[] = {
        {0, 16}, {1, 16}, {15, 16}, {16, 16}, {100, 16}, {4063, 16},    // the plain allocator
        {4064, 4096}, {4096, 4096}, {16 * 1024, 4096}, {100 * 1024, 4096}, {region, 4096},  // pages of a region
        {region + 1, region}, {5 * region / 2, region},               // mappings of their own
    };
    PageArena arena;
    std::vector<std::pair<unsigned char*, std::size_t>> held;
    for (const Case& c : cases) {
        auto* block = static_cast<unsigned char*>(arena.allocate(c.size));
        // Holds for size 0 too: an empty request still yields a block that can be released.
        ASSERT_NE(block, nullptr) << c.size;
        EXPECT_EQ(addressOf(block) % c.alignment, 0u) << c.size;
        std::memset(block, int(c.size & 0xff), c.size);
        held.emplace_back(block, c.size);
    }
    // No block overlaps another: each still holds its own pattern.
    for (const auto& [block, size] : held)
        for (std::size_t i = 0; i < size; i += 509)
            ASSERT_EQ(block[i], static_cast<unsigned char>(size & 0xff)) << size;
    for (const auto& [block, size] : held)
        arena.release(block);
    // Releasing null must be accepted and leave the counters as they were.
    arena.release(nullptr);
    const PageArena::Stats stats = arena.stats();
    EXPECT_EQ(stats.pagesInUse, 0u);
    EXPECT_EQ(stats.plainInUse, 0u);
    EXPECT_EQ(stats.largeMappings, 0u);
    // One emptied region may stay mapped as a spare, so this is a bound and not zero.
    EXPECT_LE(stats.regions, 1u);
}

TEST(PageArena, FreedChunksAreReusedAndEmptyRegionsReturnedOverManyWorlds)
{
    // A world of 16 KiB chunks made and dropped again and again, as a server's
    // maps change: the arena never holds more than the largest world needed,
    // and between worlds only the one spare region stays mapped.
    PageArena arena;
    const std::size_t chunk = 16 * 1024;
    const std::size_t chunksPerRegion = PageArena::kRegion / chunk;
    std::size_t peak = 0;
    for (int world = 0; world < 6; ++world) {
        // Even worlds need five full regions and 7 chunks more, so six regions; odd ones need
        // three and 7 more, so four. The changing size makes the arena both grow and shrink.
        const std::size_t count = chunksPerRegion * (world % 2 == 0 ? 5 : 3) + 7;
        std::vector<void*> chunks;
        for (std::size_t i = 0; i < count; ++i) {
            chunks.push_back(arena.allocate(chunk));
            ASSERT_NE(chunks.back(), nullptr);
        }
        const PageArena::Stats full = arena.stats();
        EXPECT_EQ(full.pagesInUse, count * chunk / PageArena::kPage);
        // Division rounded up. It holds only if a region gives its whole space to chunks, with no
        // pages set aside for bookkeeping.
        EXPECT_EQ(full.regions, (count + chunksPerRegion - 1) / chunksPerRegion) << "world " << world;
        peak = std::max(peak, full.regions);
        // Every second one first, then the rest: holes are filled again
        // before a region is added.
        for (std::size_t i = 0; i < chunks.size(); i += 2)
            arena.release(chunks[i]);
        for (std::size_t i = 0; i < chunks.size(); i += 2)
            chunks[i] = arena.allocate(chunk);
        EXPECT_EQ(arena.stats().regions, full.regions);
        for (void* c : chunks)
            arena.release(c);
        const PageArena::Stats empty = arena.stats();
        // The spare is counted among the regions too, so both figures are 1 for the same region.
        EXPECT_EQ(empty.regions, 1u);
        EXPECT_EQ(empty.spareRegions, 1u);
        EXPECT_EQ(empty.pagesInUse, 0u);
    }
    EXPECT_EQ(peak, 6u);
}

TEST(PageArena, OneRegionIsNotAdvisedAndAWorldThatOutgrowsItIs)
{
    PageArena arena;
    std::vector<void*> chunks;
    // 20 chunks of 16 KiB are 320 KiB, which fits in one region; the 200 added below bring the
    // total to 3520 KiB and force a second.
    for (int i = 0; i < 20; ++i)
        chunks.push_back(arena.allocate(16 * 1024));
    EXPECT_EQ(arena.stats().regions, 1u);
    EXPECT_FALSE(arena.stats().advised);
    for (int i = 0; i < 200; ++i)
        chunks.push_back(arena.allocate(16 * 1024));
    const PageArena::Stats grown = arena.stats();
    EXPECT_EQ(grown.regions, 2u);
    // Where the kernel refuses large pages the memory is plain memory.
    EXPECT_TRUE(grown.advised || grown.adviceRefused);
    for (void* c : chunks)
        arena.release(c);
}

TEST(PageArena, TheFirstRegionWrittenInSmallPagesIsGatheredOnceTheWorldOutgrowsIt)
{
    if (!kernelGathers())
        GTEST_SKIP() << "no large pages to be had on this system now";
    PageArena arena;
    std::vector<void*> chunks;
    for (int i = 0; i < 20; ++i) {
        chunks.push_back(arena.allocate(16 * 1024));
        // Writing now, while there is one region, puts its memory in small pages; without this
        // there would be nothing to gather later.
        std::memset(chunks.back(), 0x5a, 16 * 1024);
    }
    // Regions start at multiples of kRegion, a power of two, so clearing the low bits of a chunk's
    // address gives the start of its region.
    const std::uintptr_t first = addressOf(chunks.front()) & ~(PageArena::kRegion - 1);
    if (largePageKiBAt(first) > 0)
        GTEST_SKIP() << "large pages are always on: the region was never in small pages";
    // These chunks are not written to. The allocation that adds the second region is what sets off
    // the gathering of the first.
    for (int i = 0; i < 200; ++i)
        chunks.push_back(arena.allocate(16 * 1024));
    EXPECT_EQ(arena.stats().regions, 2u);
    EXPECT_EQ(arena.stats().regionsGathered, 1u);
    // At least, not exactly, since the mapping read may extend past this region.
    EXPECT_GE(largePageKiBAt(first), long(PageArena::kRegion / 1024));
    // What the chunks held is kept.
    for (int i = 0; i < 20; ++i)
        for (std::size_t b = 0; b < 16 * 1024; b += 512)
            ASSERT_EQ(static_cast<unsigned char*>(chunks[std::size_t(i)])[b], 0x5a) << i << " " << b;
    for (void* c : chunks)
        arena.release(c);
}

TEST(PageArena, LargeMappingsAreReusedAndTheirCacheIsBounded)
{
    PageArena arena;
    const std::size_t size = 3 * PageArena::kRegion + 100;
    void* first = arena.allocate(size);
    ASSERT_NE(first, nullptr);
    arena.release(first);
    EXPECT_EQ(arena.stats().largeCached, 1u);
    // The solver's arrays: the same size taken and freed every step.
    for (int step = 0; step < 10; ++step) {
        void* again = arena.allocate(size);
        // The same address shows that the cached mapping was handed out again rather than a new
        // one made.
        EXPECT_EQ(again, first);
        arena.release(again);
    }
    // Far more held at once than the cache keeps: freed, the cache stays bounded.
    std::vector<void*> many;
    for (int i = 0; i < 30; ++i)
        many.push_back(arena.allocate(size));
    for (void* m : many)
        arena.release(m);
    const PageArena::Stats stats = arena.stats();
    EXPECT_LE(stats.largeCachedBytes, PageArena::kLargeCacheBytes);
    EXPECT_GT(stats.largeCached, 0u);
    // Cached mappings are counted apart from those in use, so this is zero while largeCached is
    // not.
    EXPECT_EQ(stats.largeMappings, 0u);
}

TEST(PageArena, ThreadsAllocatingAndFreeingAtOnceKeepTheirBlocks)
{
    PageArena arena;
    std::vector<std::thread> threads;
    // One counter for each thread, sized before they start, so no two threads write the same
    // element.
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&arena, &failures, t] {
            std::mt19937 random(1234u + unsigned(t));
            const std::size_t sizes[] = {24, 600, 4096, 16 * 1024, 70 * 1024, PageArena::kRegion + 8};
            std::vector<std::pair<unsigned char*, std::size_t>> held;
            for (int i = 0; i < 1500; ++i) {
                // Above 40 held blocks a release is forced, so a thread holds 41 at most;
                // otherwise about one turn in three releases.
                if (held.size() > 40 || (!held.empty() && random() % 3 == 0)) {
                    const std::size_t pick = random() % held.size();
                    auto [block, size] = held[pick];
                    // The first and last bytes carry the owner's number, so a block shared with
                    // another thread shows up as a foreign value at either end.
                    if (block[0] != static_cast<unsigned char>(t) || block[size - 1] != static_cast<unsigned char>(t))
                        ++failures[t];
                    arena.release(block);
                    held.erase(held.begin() + std::ptrdiff_t(pick));
                    continue;
                }
                // The sixth size, above a region, can be picked in about one of eight draws, which
                // keeps separate mappings rare (about 1 in 48 allocations).
                const std::size_t size = sizes[random() % (random() % 8 == 0 ? 6 : 5)];
                auto* block = static_cast<unsigned char*>(arena.allocate(size));
                block[0] = block[size - 1] = static_cast<unsigned char>(t);
                held.emplace_back(block, size);
            }
            for (auto& [block, size] : held)
                arena.release(block);
        });
    }
    // Joining comes before the failures and counters are read: until then the threads may still be
    // changing both.
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(failures[t], 0) << t;
    const PageArena::Stats stats = arena.stats();
    EXPECT_EQ(stats.pagesInUse, 0u);
    EXPECT_EQ(stats.plainInUse, 0u);
    EXPECT_EQ(stats.largeMappings, 0u);
    EXPECT_LE(stats.regions, 1u);
}
