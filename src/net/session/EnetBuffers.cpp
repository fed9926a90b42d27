#include "net/session/EnetBuffers.h"

#include <enet/enet.h>

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <sys/mman.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORV_ENET_BUFFERS_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ORV_ENET_BUFFERS_ASAN 1
#endif
#ifdef ORV_ENET_BUFFERS_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace enetbuffers {
namespace {

constexpr size_t kSmallestShift = 10; // 1 KiB: requests of 513 B and up
constexpr size_t kLargestShift = 16;  // 64 KiB
constexpr size_t kClasses = kLargestShift - kSmallestShift + 1;
constexpr size_t kClassShift = 22; // each class's part of the region: 4 MiB
constexpr size_t kClassBytes = size_t(1) << kClassShift;

struct FreeBuffer {
    FreeBuffer* next;
};

struct Region {
    char* base = nullptr;
    size_t used[kClasses] = {};       // bytes handed out of each part, once or more
    FreeBuffer* free[kClasses] = {};  // buffers given back, by class
    std::mutex mutex;

    Region()
    {
        // Reserved, not committed: a page costs memory only once a buffer in
        // it is first used.
        void* at = mmap(nullptr, kClasses * kClassBytes, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (at != MAP_FAILED)
            base = static_cast<char*>(at);
    }
};

Region& region()
{
    // Never destroyed: the transport may free a buffer during the process's
    // exit, after static destructors have run.
    static Region* const instance = new Region;
    return *instance;
}

// The class of a request: buffers of 2^(kSmallestShift + class) bytes.
int classOf(size_t size)
{
    if (size <= (size_t(1) << (kSmallestShift - 1)) || size > (size_t(1) << kLargestShift))
        return -1;
    size_t shift = kSmallestShift;
    while ((size_t(1) << shift) < size)
        ++shift;
    return int(shift - kSmallestShift);
}

void poison(void* at, size_t size)
{
#ifdef ORV_ENET_BUFFERS_ASAN
    ASAN_POISON_MEMORY_REGION(at, size);
#else
    (void)at;
    (void)size;
#endif
}

void unpoison(void* at, size_t size)
{
#ifdef ORV_ENET_BUFFERS_ASAN
    ASAN_UNPOISON_MEMORY_REGION(at, size);
#else
    (void)at;
    (void)size;
#endif
}

} // namespace

bool pooled(const void* block)
{
    const Region& r = region();
    const char* at = static_cast<const char*>(block);
    return r.base && at >= r.base && at < r.base + kClasses * kClassBytes;
}

void* allocate(size_t size)
{
    const int c = classOf(size);
    Region& r = region();
    if (c >= 0 && r.base) {
        const size_t bytes = size_t(1) << (kSmallestShift + size_t(c));
        void* block = nullptr;
        {
            std::lock_guard<std::mutex> lock(r.mutex);
            if (FreeBuffer* head = r.free[c]) {
                unpoison(head, sizeof(FreeBuffer));
                r.free[c] = head->next;
                block = head;
            } else if (r.used[c] + bytes <= kClassBytes) {
                block = r.base + size_t(c) * kClassBytes + r.used[c];
                r.used[c] += bytes;
            }
        }
        if (block) {
            // Only what was asked for is usable: a read or write past it is
            // caught under the address checker, as with the C library's.
            poison(block, bytes);
            unpoison(block, size);
            return block;
        }
    }
    return std::malloc(size);
}

void release(void* block)
{
    if (!block)
        return;
    if (!pooled(block)) {
        std::free(block);
        return;
    }
    Region& r = region();
    const size_t c = size_t(static_cast<char*>(block) - r.base) >> kClassShift;
    const size_t bytes = size_t(1) << (kSmallestShift + c);
    poison(block, bytes);
    unpoison(block, sizeof(FreeBuffer));
    std::lock_guard<std::mutex> lock(r.mutex);
    FreeBuffer* buffer = static_cast<FreeBuffer*>(block);
    buffer->next = r.free[c];
    r.free[c] = buffer;
    poison(buffer, sizeof(FreeBuffer));
}

bool start()
{
    ENetCallbacks callbacks{};
    callbacks.malloc = &allocate;
    callbacks.free = &release;
    return enet_initialize_with_callbacks(ENET_VERSION, &callbacks) == 0;
}

} // namespace enetbuffers
