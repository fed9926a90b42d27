#pragma once
// Large pages for the ordinary allocator's heap once the world has made it
// large.
//
// A world of thousands of blobs keeps its entities, components and the
// replication's records for every peer in the plain allocator's heap (the
// program break, which the allocator grows as it needs): tens of megabytes
// read in a scattered order every tick, where the address translation of
// 4 KiB pages stalls more than the reads themselves. The physics library has
// memory of its own for that (PageArena). The heap cannot simply be marked
// for large pages as it grows: the allocator writes to new memory before the
// world could mark it, and memory marked after its first write stays in
// small pages (and in a mapping apart from the rest of the heap, which no
// large page can then span). Instead the heap, left as it is, has its whole
// 2 MiB blocks gathered into large pages by the kernel (MADV_COLLAPSE), a few
// a tick, as the heap grows.
//
// Bounds:
// - a heap under `kMinimumHeap` is left alone, so that an idle server (about
//   a megabyte of heap) pays no large page;
// - the heap's end is asked of the kernel once a tick (one system call, on
//   the gathering thread); the whole blocks below it not yet gathered are, at
//   most `kBlocksPerTick` a tick (a block gathered costs 1.5 to 8 ms: a large
//   page found, 2 MiB copied, every processor's page lists drained; one
//   already large about 5 us);
// - memory the allocator gives back and takes again is in small pages
//   again: blocks above an end seen lower are gathered again, and every
//   `kRefreshTicks` ticks, if the end has moved, all blocks are asked again;
// - a block the kernel cannot gather now (no large page free) is left to the
//   refresh, and the next ones wait `kRetryTicks`;
// - nothing is done where large pages are off ("never") or unknown, and
//   where the kernel lacks the call (it refuses the first block) the
//   gathering stops for good, silently: the memory is plain memory as
//   before.
//
// The process's own heap is looked at on a thread of its own
// (HeapLargePagesWorker), which the world's tick only tells that a tick
// has passed: a block gathered costs the kernel a large page found and
// cleared and 2 MiB copied, and while a world made large at once grows its
// heap by a block a tick that was milliseconds of every tick's processor
// time on the world's thread (7 ms a tick over a second of a spawn of
// 8,000 blobs), which now goes to the other thread.
#include "app/PageArena.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

namespace orv {

class HeapLargePages
{
public:
    // A block is one large page: the physics arena's region.
    static constexpr std::size_t kBlock = PageArena::kRegion;
    static constexpr std::size_t kMinimumHeap = std::size_t(16) << 20;
    static constexpr int kBlocksPerTick = 1;
    static constexpr int kRetryTicks = 300;
    static constexpr int kRefreshTicks = 900;

    enum class Gathered
    {
        Done,         // the block is in a large page (or was already)
        NotNow,       // no large page to be had now
        Unsupported,  // the kernel has no such call (or refuses it for this block)
    };

    // Where the heap lies and the kernel's side: the process's own program
    // break and madvise (the tests give heaps of their own).
    class System
    {
    public:
        virtual ~System() = default;
        // The system lets a process ask for large pages (asked once).
        virtual bool largePagesAllowed() = 0;
        // The heap's first byte, or 0 when it cannot be found (asked once).
        virtual std::uintptr_t heapStart() = 0;
        // The heap's end as it is now.
        virtual std::uintptr_t heapEnd() = 0;
        // Gathers the block [start, start + kBlock) into a large page.
        virtual Gathered gather(std::uintptr_t start) = 0;
    };

    struct Stats
    {
        std::size_t refreshes = 0; // times every block was asked again
        std::size_t gathered = 0;  // blocks the kernel reported in large pages
        std::size_t notNow = 0;    // blocks it could not gather at the time (left)
        bool stopped = false;      // off for good (not allowed, no heap, no call)
    };

    explicit HeapLargePages(System& system, std::size_t minimumHeap = kMinimumHeap);

    // Once a tick.
    void check();

    Stats stats() const { return stats_; }

    // The process's own heap, looked at once a tick by the world. Does
    // nothing under the address sanitizer (whose allocator is not the heap).
    static void checkProcessHeap();
    static Stats processHeapStats();

private:
    System& system_;
    std::size_t minimumHeap_;
    bool started_ = false;
    std::uintptr_t start_ = 0;
    std::uintptr_t doneEnd_ = 0;     // the blocks below it are gathered
    std::uintptr_t refreshEnd_ = 0;  // the heap's end at the last refresh
    int ticksSinceRefresh_ = 0;
    int waitTicks_ = 0;
    Stats stats_;
};

// Runs a HeapLargePages' checks on a thread of its own: tick() counts a
// tick and returns at once; the thread runs one check for each tick counted
// (those counted while it was busy run one after another). Where no thread
// can be started the checks run in tick() itself, as before.
class HeapLargePagesWorker
{
public:
    explicit HeapLargePagesWorker(HeapLargePages& heap);
    ~HeapLargePagesWorker();
    HeapLargePagesWorker(const HeapLargePagesWorker&) = delete;
    HeapLargePagesWorker& operator=(const HeapLargePagesWorker&) = delete;

    void tick();
    // The heap's figures, read between two checks.
    HeapLargePages::Stats stats();

private:
    void run();

    HeapLargePages& heap_;
    std::mutex mutex_;      // the counter and the thread's state
    std::mutex checkMutex_; // held through a check (and a read of the figures)
    std::condition_variable wake_;
    int pending_ = 0;
    bool stopping_ = false;
    bool stopped_ = false; // the heap stopped for good: ticks are not counted
    bool threadless_ = false;
    int ownerPid_ = 0; // the process that started the thread
    std::thread thread_;
};

// Gathers the page-aligned 2 MiB block at `start` (its memory any mapping of
// the process's own) into a large page.
HeapLargePages::Gathered gatherLargePage(std::uintptr_t start);

// The system's large-page setting is read by largePagesEnabledSetting and
// systemLargePagesEnabled (app/PageArena.h), which the page arena shares.

} // namespace orv
