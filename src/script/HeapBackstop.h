#pragma once
// The line under the script memory budget on a joined client.
//
// The budget counts what the script library and the script types hold; a
// store that no count names (a native's table that a server's script fills)
// would still take the process's memory. So the client measures its heap
// every tick (app/HeapMeasure.h), and once its server's scripts run and its
// map is in, it keeps it under a line: what it held when the map arrived,
// plus the most the world has grown by since, plus twice the scripts'
// budget, plus a margin; or a line the operator set (cl_heapmemory). Past the
// line the client stops its server's scripts and leaves the server.
//
// The world's growth is measured, not allowed by a count of its blobs: it is
// what the heap grew by outside received code (app/ScriptOrigin.h,
// receivedCodeHeapGrowth), that is the snapshot stream's blobs, their
// physics and sprites, the map and the rest of the client's own work, while
// whatever received code allocates counts against the server's scripts,
// whichever native allocates it. What received code allocated and the world
// let go of later (a particle's, a dead blob's) lowers the world's growth
// below the most it has been and so leaves the line where it was.
#include <cstddef>
#include <string>

// What the process's heap holds now (app/HeapMeasure.h).
std::size_t measuredHeapBytes();

class HeapBackstop
{
public:
    static constexpr std::size_t kMarginBytes = std::size_t(128) << 20;
    // The budget counts the bytes the scripts asked for; the allocator's own
    // room around each small block comes on top (a 32-byte block takes 48),
    // so the line allows the budget twice.
    static constexpr std::size_t kBudgetShare = 2;

    // Forgets the base (the engine let go of the server's scripts).
    void reset() { *this = HeapBackstop(); }
    bool armed() const { return armedNow; }
    // One tick's measure: what the heap holds, and what received code has
    // grown it by in sum (receivedCodeHeapGrowth). The first one (the map
    // has just arrived) takes the base; a later one is true once the heap
    // passes the line, with the refusal's text in `why`. `fixedLine` is the
    // operator's line (0: the line above).
    bool passed(std::size_t heapBytes, long long receivedGrowth, std::size_t budgetBytes, std::size_t fixedLine,
                std::string& why);
    // The line now.
    std::size_t line(std::size_t budgetBytes, std::size_t fixedLine) const;
    // The most the world has grown by since the base.
    std::size_t worldGrowth() const { return largestWorld > 0 ? std::size_t(largestWorld) : 0; }

private:
    bool armedNow = false;
    std::size_t base = 0;
    long long baseReceived = 0;
    long long largestWorld = 0;
};
