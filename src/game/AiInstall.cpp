/*
 * One call plugs the AI's functions into the hooks of the map, blob, component and player code,
 * which can then reach them through plain function pointers instead of naming the AI's own types.
 */
#include "game/AiInstall.h"

#include "ai/AiScriptFiles.h"
#include "ai/BotPlayer.h"
#include "ai/Brain.h"
#include "ai/HighLevelMap.h"
#include "blob/BlobBrainHooks.h"
#include "components/ComponentRegistry.h"
#include "map/MapZoneGraph.h"
#include "rules/PlayerManager.h"

void installAi()
{
    setMapZoneGraphBuilder(&buildHighLevelMap);
    BlobBrainHooks& hooks = blobBrainHooks();
    hooks.steers = &blobBrainSteers;
    hooks.update = &blobBrainUpdate;
    hooks.setActive = &blobBrainSetActive;
    getComponentRegistry().addComponentFactory(ComponentRegistry::Brain, "generic_brain", &CreateBrain);
    watchAiScriptFiles();
    setBotRemovalHook(&forgetBotOfPlayer);
}
