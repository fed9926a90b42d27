/*
 * Decides each tick whether the client's heap has outgrown its allowance. The first nonzero
 * reading becomes the base; later readings first raise the largest world growth and only then
 * compute the limit, so a world that grew this tick already gets its room.
 */
#include "script/HeapBackstop.h"

#include "app/HeapMeasure.h"

namespace {

// Half a MiB (2^19 bytes) is added before the shift, so the figure rounds to the nearest: 1.5 MiB
// prints as 2 MiB.
std::string heapMebibytes(std::size_t bytes) { return std::to_string((bytes + (std::size_t(1) << 19)) >> 20) + " MiB"; }

} // namespace

std::size_t measuredHeapBytes() { return heldHeapBytes(); }

std::size_t HeapBackstop::line(std::size_t budgetBytes, std::size_t fixedLine) const
{
    if (fixedLine)
        return fixedLine;
    return base + worldGrowth() + kBudgetShare * budgetBytes + kMarginBytes;
}

bool HeapBackstop::passed(std::size_t heapBytes, long long receivedGrowth, std::size_t budgetBytes,
                          std::size_t fixedLine, std::string& why)
{
    // A zero reading must not become the base, or the whole heap would later count as world
    // growth.
    if (heapBytes == 0)
        return false;
    if (!armedNow) {
        armedNow = true;
        base = heapBytes;
        baseReceived = receivedGrowth;
        largestWorld = 0;
        return false;
    }
    // What the heap grew by since the base, less what received code grew it by.
    const long long world =
        static_cast<long long>(heapBytes) - static_cast<long long>(base) - (receivedGrowth - baseReceived);
    if (world > largestWorld)
        largestWorld = world;
    const std::size_t limit = line(budgetBytes, fixedLine);
    if (heapBytes <= limit)
        return false;
    why = "Out of script memory: the client holds " + heapMebibytes(heapBytes) + ", past its line of " +
          heapMebibytes(limit) + "; the server's scripts are stopped and the client leaves the server";
    return true;
}
