#include "script/ScriptLibraryMemory.h"

#include <angelscript.h>
#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>

#if defined(__SANITIZE_ADDRESS__)
#define ORV_SCRIPT_MEMORY_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORV_SCRIPT_MEMORY_SANITIZED 1
#endif
#endif

namespace {

constexpr size_t kGrain = 16;
constexpr size_t kClassCount = kScriptSmallBlockMax / kGrain;
constexpr unsigned kRegionShift = 25; // 32 MB of addresses for each size
constexpr size_t kRegionSize = size_t(1) << kRegionShift;
constexpr size_t kRangeSize = kRegionSize * kClassCount;
constexpr size_t kCommitStep = size_t(256) << 10;

static_assert(kScriptSmallBlockMax % kGrain == 0, "the largest small block is a whole number of grains");

struct FreeBlock
{
    FreeBlock* next;
};

struct SizeClass
{
    FreeBlock* free = nullptr;
    char* frontier = nullptr;  // the first byte never handed out
    char* committed = nullptr; // the end of the part made readable and writable
    char* end = nullptr;       // the end of the region
};

struct Pool
{
    char* base = nullptr;
    SizeClass classes[kClassCount];
    // Small blocks freed on other threads, for the installing thread to take.
    std::atomic<FreeBlock*> remote{nullptr};
};

Pool g_poolStorage;
std::atomic<Pool*> g_pool{nullptr};
std::atomic<bool> g_reserveFailed{false};
std::once_flag g_reserveOnce;
thread_local bool t_installingThread = false;

void reserve()
{
    void* range = ::mmap(nullptr, kRangeSize, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (range == MAP_FAILED) {
        g_reserveFailed.store(true, std::memory_order_release);
        return;
    }
    Pool& pool = g_poolStorage;
    pool.base = static_cast<char*>(range);
    for (size_t c = 0; c < kClassCount; ++c) {
        SizeClass& sizeClass = pool.classes[c];
        sizeClass.frontier = pool.base + c * kRegionSize;
        sizeClass.committed = sizeClass.frontier;
        sizeClass.end = sizeClass.frontier + kRegionSize;
    }
    t_installingThread = true;
    g_pool.store(&pool, std::memory_order_release);
}

Pool* pool()
{
    Pool* current = g_pool.load(std::memory_order_acquire);
    if (current || g_reserveFailed.load(std::memory_order_acquire))
        return current;
    std::call_once(g_reserveOnce, reserve);
    return g_pool.load(std::memory_order_acquire);
}

size_t classOf(const Pool& pool, const void* block)
{
    return size_t(static_cast<const char*>(block) - pool.base) >> kRegionShift;
}

// The blocks other threads freed go back on their lists.
void takeRemoteBlocks(Pool& pool)
{
    FreeBlock* block = pool.remote.exchange(nullptr, std::memory_order_acquire);
    while (block) {
        FreeBlock* next = block->next;
        SizeClass& sizeClass = pool.classes[classOf(pool, block)];
        block->next = sizeClass.free;
        sizeClass.free = block;
        block = next;
    }
}

// A block never handed out yet, from the end of the region's used part
// (null when the region is full or no more of it can be made writable).
void* carve(SizeClass& sizeClass, size_t blockSize)
{
    if (sizeClass.frontier + blockSize > sizeClass.committed) {
        if (sizeClass.committed == sizeClass.end)
            return nullptr;
        if (::mprotect(sizeClass.committed, kCommitStep, PROT_READ | PROT_WRITE) != 0)
            return nullptr;
        sizeClass.committed += kCommitStep;
    }
    void* block = sizeClass.frontier;
    sizeClass.frontier += blockSize;
    return block;
}

} // namespace

void* scriptLibraryAlloc(size_t size)
{
    Pool* current = pool();
    if (current && size <= kScriptSmallBlockMax && t_installingThread) {
        const size_t c = size == 0 ? 0 : (size - 1) / kGrain;
        SizeClass& sizeClass = current->classes[c];
        if (FreeBlock* block = sizeClass.free) {
            sizeClass.free = block->next;
            return block;
        }
        if (current->remote.load(std::memory_order_relaxed)) {
            takeRemoteBlocks(*current);
            if (FreeBlock* block = sizeClass.free) {
                sizeClass.free = block->next;
                return block;
            }
        }
        if (void* block = carve(sizeClass, (c + 1) * kGrain))
            return block;
    }
    return std::malloc(size == 0 ? 1 : size);
}

void scriptLibraryFree(void* block)
{
    if (!block)
        return;
    Pool* current = g_pool.load(std::memory_order_acquire);
    if (!current || !isScriptLibrarySmallBlock(block)) {
        std::free(block);
        return;
    }
    FreeBlock* freed = static_cast<FreeBlock*>(block);
    if (t_installingThread) {
        SizeClass& sizeClass = current->classes[classOf(*current, block)];
        freed->next = sizeClass.free;
        sizeClass.free = freed;
        return;
    }
    FreeBlock* head = current->remote.load(std::memory_order_relaxed);
    do
        freed->next = head;
    while (!current->remote.compare_exchange_weak(head, freed, std::memory_order_release, std::memory_order_relaxed));
}

bool isScriptLibrarySmallBlock(const void* block)
{
    const Pool* current = g_pool.load(std::memory_order_acquire);
    if (!current)
        return false;
    const uintptr_t at = reinterpret_cast<uintptr_t>(block);
    const uintptr_t base = reinterpret_cast<uintptr_t>(current->base);
    return at >= base && at - base < kRangeSize;
}

size_t scriptLibraryCarvedBytes()
{
    const Pool* current = g_pool.load(std::memory_order_acquire);
    if (!current)
        return 0;
    size_t bytes = 0;
    for (size_t c = 0; c < kClassCount; ++c)
        bytes += size_t(current->classes[c].frontier - (current->base + c * kRegionSize));
    return bytes;
}

bool installScriptLibraryMemory()
{
#ifdef ORV_SCRIPT_MEMORY_SANITIZED
    return false;
#else
    static const bool installed = [] {
        if (!pool() || !t_installingThread)
            return false;
        return AngelScript::asSetGlobalMemoryFunctions(scriptLibraryAlloc, scriptLibraryFree) >= 0;
    }();
    return installed;
#endif
}
