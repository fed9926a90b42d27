#include "app/HeapLargePages.h"

#include <pthread.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

// Older C library headers lack it; the kernel's number (since Linux 6.1).
#ifndef MADV_COLLAPSE
#define MADV_COLLAPSE 25
#endif

namespace orv {

namespace {

constexpr std::uintptr_t alignDown(std::uintptr_t value, std::size_t to) { return value & ~std::uintptr_t(to - 1); }
constexpr std::uintptr_t alignUp(std::uintptr_t value, std::size_t to)
{
    return (value + to - 1) & ~std::uintptr_t(to - 1);
}

#if defined(__SANITIZE_ADDRESS__)
#define ORV_HEAP_PLAIN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORV_HEAP_PLAIN 1
#endif
#endif

#ifndef ORV_HEAP_PLAIN
// The process's program break.
class ProcessHeap final : public HeapLargePages::System
{
public:
    bool largePagesAllowed() override
    {
        return systemLargePagesEnabled();
    }
    std::uintptr_t heapStart() override
    {
        // The kernel names the break's mapping; the allocator grows it from
        // there. One read of the map, the first time the heap is looked at.
        std::FILE* maps = std::fopen("/proc/self/maps", "re");
        if (!maps)
            return 0;
        char line[512];
        std::uintptr_t start = 0;
        while (std::fgets(line, sizeof line, maps)) {
            if (!std::strstr(line, "[heap]"))
                continue;
            std::uintmax_t first = 0;
            if (std::sscanf(line, "%jx-", &first) == 1)
                start = static_cast<std::uintptr_t>(first);
            break;
        }
        std::fclose(maps);
        return start;
    }
    // Asked of the kernel: the C library's copy of the break is the
    // allocator's, written on the world's thread, and this runs on another.
    std::uintptr_t heapEnd() override { return static_cast<std::uintptr_t>(syscall(SYS_brk, 0)); }
    HeapLargePages::Gathered gather(std::uintptr_t start) override { return gatherLargePage(start); }
};

HeapLargePages& processHeap()
{
    static ProcessHeap system;
    static HeapLargePages heap(system);
    return heap;
}

HeapLargePagesWorker& processHeapWorker()
{
    static HeapLargePagesWorker worker(processHeap());
    return worker;
}
#endif

} // namespace

HeapLargePages::Gathered gatherLargePage(std::uintptr_t start)
{
    if (madvise(reinterpret_cast<void*>(start), HeapLargePages::kBlock, MADV_COLLAPSE) == 0)
        return HeapLargePages::Gathered::Done;
    // EINVAL: no such call (a kernel before 6.1) or large pages refused for
    // this process; anything else (EAGAIN, ENOMEM: no large page free) may
    // pass.
    return errno == EINVAL ? HeapLargePages::Gathered::Unsupported : HeapLargePages::Gathered::NotNow;
}

HeapLargePages::HeapLargePages(System& system, std::size_t minimumHeap) : system_(system), minimumHeap_(minimumHeap)
{
}

void HeapLargePages::check()
{
    if (stats_.stopped)
        return;
    if (!started_) {
        started_ = true;
        if (!system_.largePagesAllowed() || (start_ = system_.heapStart()) == 0) {
            stats_.stopped = true;
            return;
        }
        doneEnd_ = alignUp(start_, kBlock);
        refreshEnd_ = start_;
    }
    const std::uintptr_t end = system_.heapEnd();
    // The heap's end fell into or below the blocks gathered: what is above
    // it went back to the system (a large page across it is split).
    if (end < doneEnd_)
        doneEnd_ = std::max(alignUp(start_, kBlock), alignDown(end, kBlock));
    if (++ticksSinceRefresh_ >= kRefreshTicks && end != refreshEnd_) {
        // Memory given back and taken again between two looks is in small
        // pages again: now and then every block is asked again (one in a
        // large page already costs next to nothing).
        ticksSinceRefresh_ = 0;
        refreshEnd_ = end;
        doneEnd_ = alignUp(start_, kBlock);
        ++stats_.refreshes;
    }
    if (waitTicks_ > 0) {
        --waitTicks_;
        return;
    }
    if (end < start_ || end - start_ < minimumHeap_)
        return;
    // The whole blocks below the heap's end, a few a tick; the last one,
    // partly used, when the heap has grown past it.
    for (int budget = kBlocksPerTick; budget > 0 && doneEnd_ + kBlock <= end; --budget) {
        switch (system_.gather(doneEnd_)) {
        case Gathered::Done:
            ++stats_.gathered;
            doneEnd_ += kBlock;
            break;
        case Gathered::Unsupported:
            // The call refused before any block was gathered: the kernel
            // has none. After one was, it is this block's (one across a
            // mapping's edge, say): left as the next is.
            if (stats_.gathered == 0) {
                stats_.stopped = true;
                return;
            }
            [[fallthrough]];
        case Gathered::NotNow:
            // Left in small pages (the refresh asks it again); the next
            // ones after a pause, large pages being short.
            ++stats_.notNow;
            doneEnd_ += kBlock;
            waitTicks_ = kRetryTicks;
            return;
        }
    }
}

void HeapLargePages::checkProcessHeap()
{
#ifndef ORV_HEAP_PLAIN
    processHeapWorker().tick();
#endif
}

HeapLargePages::Stats HeapLargePages::processHeapStats()
{
#ifndef ORV_HEAP_PLAIN
    return processHeapWorker().stats();
#else
    return {};
#endif
}

HeapLargePagesWorker::HeapLargePagesWorker(HeapLargePages& heap) : heap_(heap) {}

HeapLargePagesWorker::~HeapLargePagesWorker()
{
    // A child made by fork has the object but not the thread: nothing to
    // stop or wait for there.
    if (ownerPid_ != 0 && ownerPid_ != getpid()) {
        static_cast<void>(new std::thread(std::move(thread_)));
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable())
        thread_.join();
}

void HeapLargePagesWorker::tick()
{
    // In a child made by fork the thread, and perhaps a lock it held, are
    // the parent's: the child's heap is left as it is. (Only the world's
    // thread calls this and starts the thread.)
    if (ownerPid_ != 0 && ownerPid_ != getpid())
        return;
    std::unique_lock<std::mutex> lock(mutex_);
    if (stopped_ || stopping_)
        return;
    if (!threadless_ && !thread_.joinable()) {
        try {
            ownerPid_ = getpid();
            thread_ = std::thread([this] { run(); });
#ifdef __linux__
            pthread_setname_np(thread_.native_handle(), "heap pages");
#endif
        } catch (const std::system_error&) {
            threadless_ = true;
        }
    }
    if (threadless_) {
        std::lock_guard<std::mutex> checking(checkMutex_);
        heap_.check();
        stopped_ = heap_.stats().stopped;
        return;
    }
    ++pending_;
    lock.unlock();
    wake_.notify_one();
}

void HeapLargePagesWorker::run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return pending_ > 0 || stopping_; });
        if (stopping_)
            return;
        --pending_;
        // The check runs without the counter's lock: tick() never waits for
        // a gather.
        lock.unlock();
        bool stopped = false;
        {
            std::lock_guard<std::mutex> checking(checkMutex_);
            heap_.check();
            stopped = heap_.stats().stopped;
        }
        lock.lock();
        if (stopped) {
            stopped_ = true;
            pending_ = 0;
        }
    }
}

HeapLargePages::Stats HeapLargePagesWorker::stats()
{
    // In a child made by fork no check runs, and the lock may be the one the
    // parent's thread held through a check.
    if (ownerPid_ != 0 && ownerPid_ != getpid())
        return heap_.stats();
    std::lock_guard<std::mutex> checking(checkMutex_);
    return heap_.stats();
}

} // namespace orv
