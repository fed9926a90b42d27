/*
 * On a world tick, checks the heap of a client running scripts received from another process's
 * server; once HeapBackstop reports its limit passed, it stops those scripts, then refuses the
 * server with the reason.
 */
#include "game/HeapBackstopWiring.h"

#include <string>

#include "app/ScriptOrigin.h"
#include "game/WorldTask.h"
#include "map/Map.h"
#include "net/session/Net.h"
#include "script/HeapBackstop.h"
#include "script/ScriptLibraryMemory.h"

void tickHeapBackstop(CWorldTask& world)
{
    static HeapBackstop backstop;
    if (!receivedScriptsLoaded()) {
        // Without received scripts the kept state is cleared, so one join's measurements do not
        // carry into the next.
        backstop.reset();
        return;
    }
    CNet* net = getNet();
    // A client of another process's server, in its game with the map in.
    if (receivedScriptsStopped() || !net || net->serverHost || !net->clientHost || !net->clientInGame || !world.map ||
        world.map->tilesize <= 0)
        return;
    const s32 lineMiB = scriptMemorySettings().heapLineMiB;
    // Widened before the shift, so 4096 MiB becomes 4294967296 bytes instead of overflowing an
    // s32.
    const std::size_t fixedLine = lineMiB > 0 ? std::size_t(lineMiB) << 20 : 0;
    std::string why;
    if (!backstop.passed(measuredHeapBytes(), receivedCodeHeapGrowth(), scriptMemoryBudget(), fixedLine, why))
        return;
    scriptorigin::stopReceivedScripts();
    net->client_RefuseServer(why);
}
