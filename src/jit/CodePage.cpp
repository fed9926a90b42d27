/*
 * Gets code memory from the system and turns it executable in steps. A page is mapped read-write
 * through g_mapper, seal asks for read-execute from used up to a system page boundary, and release
 * unmaps the whole mapping when the last reference goes.
 */
#include "jit/CodePage.h"

#include <sys/mman.h>
#include <unistd.h>

namespace {

void* defaultMapper(void* hint, std::size_t length)
{
    int flags = MAP_PRIVATE | MAP_ANONYMOUS;
#ifdef MAP_32BIT
    flags |= MAP_32BIT;
#endif
    return mmap(hint, length, PROT_READ | PROT_WRITE, flags, -1, 0);
}

CodePageMapper g_mapper = &defaultMapper;

std::uintptr_t systemPage() { return std::uintptr_t(getpagesize()); }

std::uint32_t roundUp(std::uint32_t v)
{
    const std::uint32_t p = std::uint32_t(systemPage());
    // With 4096-byte system pages, 262140 becomes 262144.
    return (v + p - 1) / p * p;
}

} // namespace

void setCodePageMapper(CodePageMapper mapper) { g_mapper = mapper ? mapper : &defaultMapper; }

CCodePage* CCodePage::map(const void* hint)
{
    const std::uintptr_t h = reinterpret_cast<std::uintptr_t>(hint) & ~(systemPage() - 1);
    const std::uint32_t length = roundUp(kRequestedSize);
    // release hands this memory to munmap, so a replacement mapper must return a real mapping of
    // the given length.
    void* p = g_mapper(reinterpret_cast<void*>(h), length);
    if (p == MAP_FAILED || p == nullptr)
        return nullptr;
    CCodePage* page = new CCodePage;
    page->address = static_cast<std::uint8_t*>(p);
    page->size = length;
    return page;
}

void CCodePage::release()
{
    if (--refCount > 0)
        return;
    munmap(address, size);
    delete this;
}

void CCodePage::seal(std::uint32_t upTo)
{
    std::uint32_t end = roundUp(upTo);
    if (end > size)
        end = size;
    if (end > used) {
        // Parts below `used` are sealed already; seal from there on.
        mprotect(address + used, end - used, PROT_READ | PROT_EXEC);
        used = end;
    }
}
