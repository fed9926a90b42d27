#pragma once
// Executable memory for compiled script functions. One mapping of about
// 256 KB holds the code of many functions. No part of a page is writable and
// executable at once: code is written while its part of the page is
// read-write, then that part is made read-execute (whole system pages) and
// never written again; the next function starts on the next system page.
#include <cstddef>
#include <cstdint>

class CCodePage
{
public:
    static constexpr std::uint32_t kRequestedSize = 262140;

    // Maps a new page near the hint; null when the system refuses.
    static CCodePage* map(const void* hint);

    std::uint8_t* address = nullptr;
    std::uint32_t size = 0;   // usable bytes, a whole number of system pages
    std::uint32_t used = 0;   // bytes taken by finished (sealed) functions
    int refCount = 1;

    void addRef() { ++refCount; }
    void release();
    // Makes [address, address + upTo rounded up to a system page) read and
    // execute only; `used` moves to that boundary.
    void seal(std::uint32_t upTo);
    std::uint32_t freeBytes() const { return size - used; }

private:
    CCodePage() = default;
};

// The mapping call, replaceable so that tests can make it fail. It returns
// MAP_FAILED (or null) on failure like mmap.
using CodePageMapper = void* (*)(void* hint, std::size_t length);
void setCodePageMapper(CodePageMapper mapper);   // null restores the default
