#include "game/HeapBackstopWiring.h"

#include <string>

#include "app/ScriptOrigin.h"
#include "app/TaskScheduler.h"
#include "blob/Blob.h"
#include "game/WorldTask.h"
#include "map/Map.h"
#include "net/session/Net.h"
#include "script/HeapBackstop.h"
#include "script/ScriptLibraryMemory.h"

void tickHeapBackstop(CWorldTask& world)
{
    static HeapBackstop backstop;
    if (!receivedScriptsLoaded()) {
        backstop.reset();
        return;
    }
    CNet* net = getNet();
    // A client of another process's server, in its game with the map in.
    if (receivedScriptsStopped() || !net || net->serverHost || !net->clientHost || !net->clientInGame || !world.map ||
        world.map->tilesize <= 0)
        return;
    const std::size_t tiles = std::size_t(world.map->tilemapwidth) * world.map->tilemapheight;
    const std::size_t worldBytes = HeapBackstop::worldBytes(tiles, CBlob::blobList.size());
    const s32 lineMiB = scriptMemorySettings().heapLineMiB;
    const std::size_t fixedLine = lineMiB > 0 ? std::size_t(lineMiB) << 20 : 0;
    std::string why;
    if (!backstop.passed(measuredHeapBytes(), worldBytes, scriptMemoryBudget(), fixedLine, why))
        return;
    // Past the line by the cheap measure: what the allocator holds back
    // (a store freed after the budget refused it) goes back to the system
    // first, at most once a second, and only what is still held counts.
    static u64 lastTrimTick = 0;
    static bool trimmed = false;
    const u64 now = getGameTicks();
    if (trimmed && now - lastTrimTick < 30)
        return;
    trimmed = true;
    lastTrimTick = now;
    why.clear();
    if (!backstop.passed(measuredHeapBytesAfterTrim(), worldBytes, scriptMemoryBudget(), fixedLine, why))
        return;
    scriptorigin::stopReceivedScripts();
    net->client_RefuseServer(why);
}
