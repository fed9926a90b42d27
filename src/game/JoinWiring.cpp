#include "game/JoinWiring.h"

#include "game/GameModule.h"
#include "game/WorldTask.h"
#include "app/AccountChecks.h"
#include "app/ApplicationState.h"
#include "net/join/JoinServices.h"
#include "rules/Rules.h"
#include "rules/WorldState.h"
#include "web/WebScriptBindings.h"

void installJoinServices()
{
    JoinServices& services = joinServices();
    services.modNames = []() -> std::vector<std::string> {
        CGameModule* game = getGameModule();
        return game ? game->modLoader.getLoadedMods() : std::vector<std::string>();
    };
    services.clearMods = []() {
        if (CGameModule* game = getGameModule())
            game->ClearModList();
    };
    services.loadMod = [](const std::string& name) {
        CGameModule* game = getGameModule();
        return game && game->LoadMod(name, true);
    };
    services.resetWorldForMap = []() {
        if (CGameModule* game = getGameModule())
            if (game->worldTask)
                game->worldTask->LoadMap(std::string(), false);
    };
    services.buildNumber = []() {
        CGameModule* game = getGameModule();
        return game ? static_cast<int>(game->gameVersion) : 0;
    };
    services.localJoinShortcut = []() {
        CApplicationState* app = getApplicationState();
        return !app || app->productInfo.localJoinShortcut;
    };
    services.askJoinHook = [](int slot, const JoinAccountResult& account) {
        CWorldState* world = getWorldState();
        if (!world || !world->rules)
            return -1;
        APIPlayerInfo info;
        info.username = account.username;
        info.banned = account.banned;
        info.active = account.active;
        info.termsAccepted = account.termsAccepted;
        info.registrationTime = account.regUnixTime;
        info.banReason = account.banReason;
        info.banExpiration = account.banExpiration;
        info.role = account.role;
        auto* user = new ScriptAPIPlayer(info);
        const int answer = world->rules->askJoinHook(slot, user);
        user->Release();
        return answer;
    };
    installJoinHandlers();
}
