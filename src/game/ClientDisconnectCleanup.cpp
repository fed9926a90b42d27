#include "game/ClientDisconnectCleanup.h"

#include <angelscript.h>

#include <vector>

#include "app/DeferredDelete.h"
#include "blob/Blob.h"
#include "console/GameProperty.h"
#include "console/Console.h"
#include "console/ConsoleCommand.h"
#include "game/GameModule.h"
#include "game/WorldTask.h"
#include "gfx/RenderBindings.h"
#include "map/Map.h"
#include "net/session/Net.h"
#include "rules/Player.h"
#include "rules/PlayerManager.h"
#include "rules/Respawn.h"
#include "rules/Rules.h"
#include "app/ScriptOrigin.h"
#include "script/ScriptCallBound.h"
#include "script/ScriptManager.h"
#include "script/ScriptSystem.h"

namespace {
void printFlushLine(CConsole* console, size_t entities)
{
    if (console)
        console->printfDefault("Flushing game objects and scripts: (ents %i blobs %i)", int(entities),
                               int(CBlob::blobList.size()));
}

} // namespace

void resetSessionLocalState(CWorldTask& world)
{
    if (CPlayerManager* players = world.players) {
        std::vector<CPlayer*> all;
        all.swap(players->players);
        for (CPlayer* player : all) {
            if (world.respawn)
                world.respawn->releasePlayer(player);
            CPlayer::LetGo(player);
        }
        players->UpdateTeamLists();
    }
    CPlayer::localPlayer = nullptr;
    CPlayer::localPlayers.fill(nullptr);
    if (world.respawn)
        world.respawn->Clear();
}

void clientClearOnDisconnect(CWorldTask& world, CNet& net)
{
    CConsole* console = getConsole();
    // What the server's scripts run from here (hooks, destructors, the
    // engine's shutdown) shares the leave's bound.
    if (receivedScriptsLoaded() && receivedCallShared(true))
        receivedTimeShare().beginLeave();
    // The render callbacks scripts registered go with the server's scripts
    // (their numbering goes on), and the mesh files they read with its mods.
    // Script-made textures belong to the video driver, which a dedicated
    // build runs as the null driver: it keeps none.
    resetRenderScripts();
    if (!net.serverHost) {
        world.RestartMap();
        if (world.rules && console)
            console->printDefault("Clearing scripts on client disconnect");
    }
    // The script engine starts afresh below and every script file goes with
    // it: the rules keep none of them, also where this process hosts a
    // server as well (their game mode's scripts would point at freed files).
    if (world.rules) {
        world.rules->scripts.clear();
        world.rules->pending_scripts.clear();
        world.rules->pending_script_removals.clear();
        world.rules->scripts_initialised = false;
    }
    resetSessionLocalState(world);
    if (CGameModule* module = getGameModule())
        module->ClearModList();
    if (world.map) {
        world.map->scripts.clear();
        world.map->pendingAddScripts.clear();
        world.map->pendingRemoveScripts.clear();
        world.map->mapScriptsInitialised = false;
    }

    printFlushLine(console, world.entities.size());
    world.DestroyAllEntities();
    FlushDeferredDeletes(true);
    world.destroyAllRetiredMaps();
    printFlushLine(console, world.entities.size());

    CScriptManager* manager = getScriptManager();
    if (AngelScript::asIScriptEngine* engine = manager ? manager->getEngine() : nullptr)
        engine->GarbageCollect(AngelScript::asGC_FULL_CYCLE | AngelScript::asGC_DESTROY_GARBAGE |
                                   AngelScript::asGC_DETECT_GARBAGE,
                               1);
    if (world.map)
        world.map->ReleaseDictionary();
    if (world.rules)
        world.rules->ReleaseDictionary();
    if (manager) {
        manager->ShutdownEngine();
        manager->StartEngine();
    }
    if (world.map)
        world.map->ResetDictionary();
    if (world.rules)
        world.rules->ResetDictionary();
    // The game has ended: what its scripts set goes back to the player's own.
    CScriptVisibleProperty::restoreOwnValues();
    world.restoreOwnMapCycle();
    world.firstLaunchForTheGame = false;
    CConsoleCommand::registerAllScriptGlobals();
    net.leftServer = false;
}
