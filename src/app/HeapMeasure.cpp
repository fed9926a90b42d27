#include "app/HeapMeasure.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include <malloc.h>

#if defined(__SANITIZE_ADDRESS__)
#define ORV_HEAP_MEASURE_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORV_HEAP_MEASURE_SANITIZED 1
#endif
#endif

#ifdef ORV_HEAP_MEASURE_SANITIZED
#include <sanitizer/allocator_interface.h>

std::size_t heldHeapBytes() { return __sanitizer_get_current_allocated_bytes(); }

#else

namespace {
// Set before any code runs (constant initialisation).
std::atomic<long long> g_heldBytes{0};
} // namespace

std::size_t heldHeapBytes()
{
    const long long bytes = g_heldBytes.load(std::memory_order_relaxed);
    return bytes > 0 ? std::size_t(bytes) : 0;
}

// The replaceable allocation functions: the array, sized and non-throwing
// forms of the standard library call these two, so every block they hand out
// is counted once and given back once. The aligned forms keep the library's
// own (neither counted nor given back). They are never inlined: the
// compiler would read the free() of a block from operator new at the caller
// as a mismatch.
__attribute__((noinline)) void* operator new(std::size_t size)
{
    if (size == 0)
        size = 1;
    for (;;) {
        if (void* block = std::malloc(size)) {
            g_heldBytes.fetch_add(static_cast<long long>(::malloc_usable_size(block)), std::memory_order_relaxed);
            return block;
        }
        std::new_handler handler = std::get_new_handler();
        if (!handler)
            throw std::bad_alloc();
        handler();
    }
}

__attribute__((noinline)) void operator delete(void* block) noexcept
{
    if (!block)
        return;
    g_heldBytes.fetch_sub(static_cast<long long>(::malloc_usable_size(block)), std::memory_order_relaxed);
    std::free(block);
}

__attribute__((noinline)) void operator delete(void* block, std::size_t) noexcept { ::operator delete(block); }

#endif
