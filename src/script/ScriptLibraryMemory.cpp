#include "script/ScriptLibraryMemory.h"

#include <cstring>
#include <angelscript.h>
#include <malloc.h>
#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>

#include "app/ScriptOrigin.h"
#include "app/CoreTypes.h"
#include "console/Console.h"
#include "console/RateBoundedLine.h"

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

// The bytes held for scripts: what the library holds through these functions
// and what the script types hold outside them. The installing thread, which
// runs the scripts, counts without a locked instruction; other threads (the
// library frees on them now and then) count on their own.
long long g_heldHere = 0;
std::atomic<long long> g_heldElsewhere{0};
constexpr size_t kFollowSettings = ~size_t(0);
size_t g_budgetOverride = kFollowSettings;
ScriptMemorySettings g_settings;
// Set while a refusal raises its exception: what that takes is granted.
thread_local bool t_refusing = false;

void countScriptBytes(long long bytes)
{
    if (t_installingThread)
        g_heldHere += bytes;
    else
        g_heldElsewhere.fetch_add(bytes, std::memory_order_relaxed);
}

size_t heldScriptBytes()
{
    const long long bytes = g_heldHere + g_heldElsewhere.load(std::memory_order_relaxed);
    return bytes > 0 ? size_t(bytes) : 0;
}

// What every refusal's text begins with.
constexpr const char* kRefusalPrefix = "Out of script memory: ";

std::string mebibyteText(size_t bytes) { return std::to_string((bytes + (size_t(1) << 19)) >> 20) + " MiB"; }

ScriptMemoryAbort g_abort = nullptr;
void* g_abortOwner = nullptr;

void abortForScriptMemory(AngelScript::asIScriptContext* ctx)
{
    if (g_abort)
        g_abort(g_abortOwner, ctx);
    else
        ctx->Abort();
}

// Refuses the running script's request with the line `text()` makes and
// the script's exception, or the abort of its call where the exception
// cannot be raised; false where nothing is refused (no script runs).
template <typename Text>
bool refuseScriptRequest(const Text& text)
{
    AngelScript::asIScriptContext* ctx = AngelScript::asGetActiveContext();
    if (!ctx)
        return false;
    // A native call whose first request was refused, asking again before it
    // returns (a stream's length and then its text, an array's elements one
    // by one): its exception is on its way out already, and this request is
    // refused as well, without a second line. The library's own requests
    // are granted all the same by their caller.
    if (ctx->GetState() == AngelScript::asEXECUTION_EXCEPTION)
        return true;
    if (ctx->GetState() != AngelScript::asEXECUTION_ACTIVE)
        return false;
    t_refusing = true;
    const std::string line = text();
    printRefusalLine("script memory budget", ConsoleColour::ERROR, line);
    // Outside a registered function's call (the engine making a script
    // object for the script's own instruction) the exception is not taken:
    // the call is aborted, and it ends at the script's next step.
    if (ctx->SetException(line.c_str(), true) < 0)
        abortForScriptMemory(ctx);
    t_refusing = false;
    return true;
}

// Whether bytes more may be had. Past the budget, a request made while a
// script runs on the installing thread is refused, with the script's
// exception set and one rate-bounded line; the library's own work outside a
// running script (building modules, unwinding after an exception) is granted,
// as it must not fail half-way.
bool admitScriptBytes(size_t bytes, const char* what)
{
    if (!t_installingThread || t_refusing)
        return true;
    const size_t budget = scriptMemoryBudget();
    if (budget == 0)
        return true;
    const size_t now = heldScriptBytes();
    if (bytes <= budget && now <= budget - bytes)
        return true;
    return !refuseScriptRequest([&] {
        return std::string(kRefusalPrefix) + what + " of " + std::to_string(bytes) +
               " bytes refused (scripts hold " + mebibyteText(now) + " of their " + mebibyteText(budget) + ")";
    });
}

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

namespace {

// The library's own requests are never answered null: the engine does not
// check every one (a script object's memory, for one), so a request past the
// budget is granted with the script's exception set (or its call aborted),
// which stops the script at its next step. The script types ask first (admitScriptMemory) and do
// without when refused.
void* scriptHeapAlloc(size_t size)
{
    (void)admitScriptBytes(size, "an allocation");
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block)
        countScriptBytes((long long)malloc_usable_size(block));
    return block;
}

void scriptHeapFree(void* block)
{
    countScriptBytes(-(long long)malloc_usable_size(block));
    std::free(block);
}

} // namespace

void* scriptLibraryAlloc(size_t size)
{
    Pool* current = pool();
    if (current && size <= kScriptSmallBlockMax && t_installingThread) {
        const size_t c = size == 0 ? 0 : (size - 1) / kGrain;
        const size_t blockSize = (c + 1) * kGrain;
        (void)admitScriptBytes(blockSize, "an allocation");
        SizeClass& sizeClass = current->classes[c];
        if (FreeBlock* block = sizeClass.free) {
            sizeClass.free = block->next;
            g_heldHere += (long long)blockSize;
            return block;
        }
        if (current->remote.load(std::memory_order_relaxed)) {
            takeRemoteBlocks(*current);
            if (FreeBlock* block = sizeClass.free) {
                sizeClass.free = block->next;
                g_heldHere += (long long)blockSize;
                return block;
            }
        }
        if (void* block = carve(*current, c, blockSize)) {
            g_heldHere += (long long)blockSize;
            return block;
        }
    }
    return scriptHeapAlloc(size);
}

void scriptLibraryFree(void* block)
{
    if (!block)
        return;
    Pool* current = g_pool.load(std::memory_order_acquire);
    if (!current || !isScriptLibrarySmallBlock(block)) {
        scriptHeapFree(block);
        return;
    }
    countScriptBytes(-(long long)((classOf(*current, block) + 1) * kGrain));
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
    // The sanitizer checks the library's blocks only in the general heap:
    // they go there, counted against the budget all the same.
    static const bool installed = [] {
        t_installingThread = true;
        return AngelScript::asSetGlobalMemoryFunctions(scriptHeapAlloc, scriptHeapFree) >= 0;
    }();
    return installed;
#else
    static const bool installed = [] {
        if (!pool() || !t_installingThread)
            return false;
        return AngelScript::asSetGlobalMemoryFunctions(scriptLibraryAlloc, scriptLibraryFree) >= 0;
    }();
    return installed;
#endif
}

ScriptMemorySettings& scriptMemorySettings() { return g_settings; }

void setScriptMemoryBudget(size_t bytes) { g_budgetOverride = bytes; }

void followScriptMemorySettings() { g_budgetOverride = kFollowSettings; }

size_t scriptMemoryBudget()
{
    if (g_budgetOverride != kFollowSettings)
        return g_budgetOverride;
    const s32 mebibytes = receivedScriptsLoaded() ? g_settings.joinedMiB : g_settings.ownMiB;
    return mebibytes > 0 ? size_t(mebibytes) << 20 : 0;
}

size_t scriptMemoryHeld() { return heldScriptBytes(); }

bool takeScriptMemory(size_t bytes, const char* what)
{
    if (!admitScriptBytes(bytes, what))
        return false;
    countScriptBytes((long long)bytes);
    return true;
}

void giveBackScriptMemory(size_t bytes) { countScriptBytes(-(long long)bytes); }

bool admitScriptMemory(size_t bytes, const char* what) { return admitScriptBytes(bytes, what); }

void adjustScriptMemory(long long bytes) { countScriptBytes(bytes); }

bool admitScriptCount(size_t held, size_t cap, const char* what)
{
    if (held < cap || !t_installingThread || t_refusing)
        return true;
    return !refuseScriptRequest([&] {
        return std::string(kRefusalPrefix) + what + " refused (scripts hold " + std::to_string(held) +
               " of them, the most they may)";
    });
}

void setScriptMemoryAbort(ScriptMemoryAbort abort, void* owner)
{
    g_abort = abort;
    g_abortOwner = owner;
}

void clearScriptMemoryAbort(void* owner)
{
    if (g_abortOwner != owner)
        return;
    g_abort = nullptr;
    g_abortOwner = nullptr;
}

bool isScriptMemoryRefusal(const char* exception)
{
    return exception && std::strncmp(exception, kRefusalPrefix, std::strlen(kRefusalPrefix)) == 0;
}
