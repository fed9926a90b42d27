#include "game/WorldReload.h"

#include <string>
#include <vector>

#include "console/Console.h"
#include "console/ConsoleColour.h"
#include "data/ContentCache.h"
#include "game/GameModule.h"
#include "game/PreloadGameData.h"
#include "game/WorldTask.h"
#include "rules/Rules.h"
#include "script/ScriptManager.h"
#include "script/ScriptSystem.h"

namespace {

// Readies the map cycle so that the next load takes the entry in play again;
// returns the entry to load by name where the cycle cannot be steered.
// An in-order cycle steps back by one: its next pick counts on from there to
// the entry in play. A cycle that does not auto-cycle picks the entry at its
// index anyway, and a shuffled pick is not the entry in play but by chance:
// that entry is named instead. An empty cycle needs nothing: the world then
// loads the map's own file again.
std::string readyCycleForTheMapInPlay(CWorldTask& world)
{
    const s32 count = s32(world.mapCycle.size());
    if (count == 0)
        return std::string();
    const MapCycleSettings settings = world.cycleSettings();
    if (!settings.autoCycle)
        return std::string();
    if (settings.shuffle)
        return world.mapCycle[size_t(((world.mapCycleIndex % count) + count) % count)];
    world.mapCycleIndex = world.mapCycleIndex > 0 ? world.mapCycleIndex - 1 : count - 1;
    world.keepCycleIndex = false;
    return std::string();
}

} // namespace

void reloadAllGameDataAndMap()
{
    CWorldTask* world = getWorldTask();
    if (!world)
        return;
    // The rules and the script files are replaced under whatever runs: never
    // from inside a script call.
    if (CScriptManager* scripts = getScriptManager(); scripts && scripts->scriptCallRunning()) {
        if (CConsole* console = getConsole())
            console->print("reloadall cannot run while a script runs", ConsoleColour::ERROR);
        return;
    }
    // The rules are made anew from the config of the rules in play (empty
    // rules, made to stand in while the data is read, have none).
    const std::string rulesConfig = world->rules ? world->rules->file_path : std::string();

    world->RestartMap();
    world->LoadRules(std::string());
    if (CContentCache* cache = getContentCache()) {
        CGameModule* module = getGameModule();
        PreloadGameData(*cache, module ? module->modLoader.getLoadedMods() : std::vector<std::string>(), true);
    }
    world->LoadRules(rulesConfig);
    world->LoadMap(readyCycleForTheMapInPlay(*world), true);
}
