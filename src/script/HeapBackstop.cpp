#include "script/HeapBackstop.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include <malloc.h>

#if defined(__SANITIZE_ADDRESS__)
#define ORV_HEAP_BACKSTOP_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORV_HEAP_BACKSTOP_SANITIZED 1
#endif
#endif

#ifdef ORV_HEAP_BACKSTOP_SANITIZED
#include <sanitizer/allocator_interface.h>
#endif

namespace {

std::string heapMebibytes(std::size_t bytes) { return std::to_string((bytes + (std::size_t(1) << 19)) >> 20) + " MiB"; }

} // namespace

std::size_t measuredHeapBytes()
{
#ifdef ORV_HEAP_BACKSTOP_SANITIZED
    return __sanitizer_get_current_allocated_bytes();
#else
    // The file stays open: a read of it is one system call.
    static const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char text[128];
    const ssize_t length = ::pread(fd, text, sizeof text - 1, 0);
    if (length <= 0)
        return 0;
    text[length] = '\0';
    // "size resident shared ...", in pages.
    char* end = nullptr;
    (void)std::strtoull(text, &end, 10);
    const unsigned long long pages = std::strtoull(end, nullptr, 10);
    static const long pageSize = ::sysconf(_SC_PAGESIZE);
    return std::size_t(pages) * std::size_t(pageSize > 0 ? pageSize : 4096);
#endif
}

std::size_t measuredHeapBytesAfterTrim()
{
#ifndef ORV_HEAP_BACKSTOP_SANITIZED
    ::malloc_trim(0);
#endif
    return measuredHeapBytes();
}

std::size_t HeapBackstop::line(std::size_t world, std::size_t budgetBytes, std::size_t fixedLine) const
{
    if (fixedLine)
        return fixedLine;
    const std::size_t largest = world > largestWorld ? world : largestWorld;
    return base + kBudgetShare * budgetBytes + kMarginBytes + (largest > baseWorld ? largest - baseWorld : 0);
}

bool HeapBackstop::passed(std::size_t heapBytes, std::size_t world, std::size_t budgetBytes, std::size_t fixedLine,
                          std::string& why)
{
    if (heapBytes == 0)
        return false;
    if (!armed()) {
        base = heapBytes;
        baseWorld = world;
        largestWorld = world;
        return false;
    }
    if (world > largestWorld)
        largestWorld = world;
    const std::size_t limit = line(world, budgetBytes, fixedLine);
    if (heapBytes <= limit)
        return false;
    why = "Out of script memory: the client holds " + heapMebibytes(heapBytes) + ", past its line of " +
          heapMebibytes(limit) + "; the server's scripts are stopped and the client leaves the server";
    return true;
}
