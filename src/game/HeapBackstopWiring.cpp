#include "game/HeapBackstopWiring.h"

#include <string>

#include "app/ScriptOrigin.h"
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
    std::string why;
    if (!backstop.passed(measuredHeapBytes(), worldBytes, scriptMemoryBudget(),
                         lineMiB > 0 ? std::size_t(lineMiB) << 20 : 0, why))
        return;
    scriptorigin::stopReceivedScripts();
    net->client_RefuseServer(why);
}
