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
constexpr size_t kRangeSize = size_t(1) << 30; // 1 GiB of addresses for all sizes
// Each size takes pieces of the range in turn, so that the blocks of every
// size made at start lie together in as few large pages as possible.
constexpr unsigned kChunkShift = 14; // 16 KiB
constexpr size_t kChunkSize = size_t(1) << kChunkShift;
constexpr size_t kChunkCount = kRangeSize >> kChunkShift;
// The range is made writable a large page at a time, from a start aligned to
// one, so that where the system gives large pages on request the first touch
// of each makes the whole of it present at once.
constexpr size_t kLargePage = size_t(2) << 20;
constexpr size_t kCommitStep = kLargePage;

static_assert(kScriptSmallBlockMax % kGrain == 0, "the largest small block is a whole number of grains");
static_assert(kChunkSize % kScriptSmallBlockMax == 0 && kCommitStep % kChunkSize == 0, "pieces tile the range");
static_assert(kClassCount <= 255, "a piece's size fits its byte");

struct FreeBlock
{
    FreeBlock* next;
};

struct SizeClass
{
    FreeBlock* free = nullptr;
    char* frontier = nullptr; // the first byte never handed out in its piece
    char* end = nullptr;      // the end of its piece
    size_t carved = 0;        // the bytes of blocks ever handed out
};

struct Pool
{
    char* base = nullptr;
    char* taken = nullptr;     // the end of the pieces given to the sizes
    char* committed = nullptr; // the end of the part made readable and writable
    SizeClass classes[kClassCount];
    // The size of the blocks of each piece given out (by its index).
    unsigned char chunkClass[kChunkCount] = {};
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
    const size_t length = kRangeSize + kLargePage;
    void* mapped = ::mmap(nullptr, length, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapped == MAP_FAILED) {
        g_reserveFailed.store(true, std::memory_order_release);
        return;
    }
    // Only the aligned range is kept.
    char* const start = static_cast<char*>(mapped);
    char* const base = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(start) + kLargePage - 1) & ~(kLargePage - 1));
    if (base != start)
        ::munmap(start, size_t(base - start));
    if (const size_t tail = size_t(start + length - (base + kRangeSize)))
        ::munmap(base + kRangeSize, tail);
#ifdef MADV_HUGEPAGE
    // A request only: where large pages are off this fails and the range is
    // made present a page at a time as before.
    (void)::madvise(base, kRangeSize, MADV_HUGEPAGE);
#endif
    Pool& pool = g_poolStorage;
    pool.base = base;
    pool.taken = base;
    pool.committed = base;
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
    return pool.chunkClass[size_t(static_cast<const char*>(block) - pool.base) >> kChunkShift];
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

// A block never handed out yet, from the end of its size's piece or from a
// new piece (null when the range is full or no more of it can be made
// writable).
void* carve(Pool& pool, size_t c, size_t blockSize)
{
    SizeClass& sizeClass = pool.classes[c];
    if (size_t(sizeClass.end - sizeClass.frontier) < blockSize) {
        if (pool.taken == pool.base + kRangeSize)
            return nullptr;
        if (pool.taken == pool.committed) {
            if (::mprotect(pool.committed, kCommitStep, PROT_READ | PROT_WRITE) != 0)
                return nullptr;
            pool.committed += kCommitStep;
        }
        pool.chunkClass[size_t(pool.taken - pool.base) >> kChunkShift] = static_cast<unsigned char>(c);
        sizeClass.frontier = pool.taken;
        sizeClass.end = pool.taken + kChunkSize;
        pool.taken += kChunkSize;
    }
    void* block = sizeClass.frontier;
    sizeClass.frontier += blockSize;
    sizeClass.carved += blockSize;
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
        if (void* block = carve(*current, c, (c + 1) * kGrain))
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
        bytes += current->classes[c].carved;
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
