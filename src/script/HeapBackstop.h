#pragma once
// The line under the script memory budget on a joined client.
//
// The budget counts what the script library and the script types hold; a
// store that no count names (a native's table that a server's script fills)
// would still take the process's memory. So the client measures what it holds
// every tick, and once its server's scripts run and its map is in, it keeps
// that under a line: what it held when the map arrived, plus twice the
// scripts' budget, plus the most the world has grown by since (each tile and each blob
// an allowance: what it held for a world that shrank again stays held), plus
// a margin; or a line the operator set (cl_heapmemory). Past the line the
// client stops its server's scripts and leaves the server.
#include <cstddef>
#include <string>

// What the process holds now, cheap enough for every tick: its resident
// bytes (one read of /proc/self/statm; the allocator's own statistics walk
// every free block, hundreds of milliseconds on a fragmented heap), and in a
// build with the address sanitizer, the bytes its allocator has handed out
// (its shadow and the freed blocks it keeps back are no script's doing).
// 0 where it cannot be read.
std::size_t measuredHeapBytes();
// The same after the allocator has given the free memory it holds back to
// the system (a script's store freed after its budget's refusal stays
// resident until then). It walks every free block: for a measure already
// past the line only, not for every tick.
std::size_t measuredHeapBytesAfterTrim();

class HeapBackstop
{
public:
    // What a world's growth is allowed: more than a tile's and a blob's share
    // of the client's memory (a client holds about 9 KiB a blob), so that a
    // sound server's large world (millions of tiles, thousands of blobs)
    // never reaches the line.
    static constexpr std::size_t kTileBytes = 64;
    static constexpr std::size_t kBlobBytes = 32 << 10;
    static constexpr std::size_t kMarginBytes = std::size_t(128) << 20;
    // The budget counts the bytes the scripts asked for; the allocator's own
    // room around each small block comes on top (a 32-byte block takes 48),
    // so the line allows the budget twice.
    static constexpr std::size_t kBudgetShare = 2;

    static std::size_t worldBytes(std::size_t tiles, std::size_t blobs) { return tiles * kTileBytes + blobs * kBlobBytes; }

    // Forgets the base (the engine let go of the server's scripts).
    void reset() { *this = HeapBackstop(); }
    bool armed() const { return base != 0; }
    // One tick's measure: the first one (the map has just arrived) takes
    // the base; a later one is true once the heap passes the line, with the
    // refusal's text in `why`. `fixedLine` is the operator's line (0: the
    // line above).
    bool passed(std::size_t heapBytes, std::size_t world, std::size_t budgetBytes, std::size_t fixedLine,
                std::string& why);
    // The line for the world's size now (or the largest it had).
    std::size_t line(std::size_t world, std::size_t budgetBytes, std::size_t fixedLine) const;

private:
    std::size_t base = 0;
    std::size_t baseWorld = 0;
    std::size_t largestWorld = 0;
};
