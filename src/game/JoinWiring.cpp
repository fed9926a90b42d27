/*
 * Fills the hooks through which the join code, the network session and the rules reach the game
 * module, the graphics and the web client. The lambdas capture nothing and look up live objects
 * when they are called, so installing can come before those objects exist and no hook holds a
 * stale pointer. Where an object is missing, a hook does nothing or gives a neutral answer such as
 * an empty list, 0 or false.
 */
#include "game/JoinWiring.h"
#include "gfx/PopupMessage.h"

#include "game/GameModule.h"
#include "game/WorldTask.h"
#include "gfx/Graphics.h"
#include "app/AccountChecks.h"
#include "app/ApplicationState.h"
#include "game/ModWebWork.h"
#include "net/join/JoinServices.h"
#include "net/join/JoinSteps.h"
#include "net/session/Net.h"
#include "net/session/SnapshotReceive.h"
#include "rules/Rules.h"
#include "rules/RulesNet.h"
#include "rules/WorldState.h"
#include "app/GameSettings.h"
#include "web/APIClient.h"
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
    // Differs from loadMod only in the second argument of LoadMod. Both report false when there is
    // no game module.
    services.loadModQuietly = [](const std::string& name) {
        CGameModule* game = getGameModule();
        return game && game->LoadMod(name, false);
    };
    services.resetWorldForMap = []() {
        if (CGameModule* game = getGameModule())
            if (game->worldTask)
                game->worldTask->LoadMap(std::string(), false);
    };
    services.closePopups = [] { CloseAllPopups(); };
    services.localPlayerBound = [] {
        if (CGraphics* graphics = getGraphics())
            graphics->shadersOn = graphics->v_postprocess;
    };
    services.hardwareId = []() -> unsigned {
        CGraphics* graphics = getGraphics();
        return graphics ? CGraphics::computeHWID(graphics->getDevice()) : 0u;
    };
    services.buildNumber = []() {
        CGameModule* game = getGameModule();
        return game ? static_cast<int>(game->gameVersion) : 0;
    };
    services.localJoinShortcut = []() {
        CApplicationState* app = getApplicationState();
        return !app || app->productInfo.localJoinShortcut;
    };
    // Asks the rules scripts about a joining account and passes their answer back unchanged. -1
    // comes from here when there is no world or no rules, so no script was asked.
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
        info.gold = account.gold;
        info.supportTier = account.supportTier;
        info.oldGold = account.oldGold;
        // The account data is copied into a reference-counted script object. It is given up with
        // Release and not delete, because a script may have kept its own handle to it; do not use
        // the pointer after that.
        auto* user = new ScriptAPIPlayer(info);
        const int answer = world->rules->askJoinHook(slot, user);
        user->Release();
        return answer;
    };
    // Comes last, so the services are all in place before the handlers are installed.
    installJoinHandlers();
}

// Gives the session a way to fetch a join token. The request waits for the web service, so whoever
// calls it is held up until an answer or the timeout. On failure the token keeps its default and
// statusMessage says why.
void installJoinTokenRequest(CNet& net)
{
    net.requestJoinToken = []() {
        JoinTokenAnswer answer;
        APIClient* api = getAPIClient();
        if (!api) {
            answer.statusMessage = "no web service";
            return answer;
        }
        // The Steam ticket names the player when there is one; else the
        // login name and its password.
        s32 id = api->getSteamNewToken();
        // A negative id means no Steam request was started. The login request then supplies the
        // id, so the code below handles both ways alike.
        if (id < 0) {
            CGameSettings* settings = getGameSettings();
            id = api->getNewPlayerToken(settings ? settings->auth_login : std::string(),
                                        settings ? settings->rememberedPassword : std::string(), nullptr);
        }
        // On a timeout this returns before takeResponse, which must only run once the request has
        // finished.
        if (!api->waitForRequest(id)) {
            answer.statusMessage = "the web service did not answer in time";
            return answer;
        }
        const APITokenResponse reply = api->takeResponse<APITokenResponse>(id);
        answer.token = reply.token;
        answer.httpCode = reply.httpCode;
        answer.statusMessage = reply.statusMessage;
        answer.statusSubCode = reply.statusSubCode;
        return answer;
    };
    // The exact opposite of the localJoinShortcut service: with the shortcut on, or with no
    // application state, no token is wanted for local addresses; with it off, one is.
    net.tokenForLocalAddresses = []() {
        CApplicationState* app = getApplicationState();
        return app && !app->productInfo.localJoinShortcut;
    };
}

// Undoes installJoinTokenRequest and touches nothing else on the session; the hooks from
// installModdedCheck stay.
void removeJoinTokenRequest(CNet& net)
{
    net.requestJoinToken = nullptr;
    net.tokenForLocalAddresses = nullptr;
}

// Lets the rules send without knowing the session. The first three hooks act only on a server, so
// rules code running on a client can call them without sending anything.
void installRulesNetSends()
{
    RulesNetSends& sends = rulesNetSends();
    sends.rulesState = [](_ENetPeer* peer, CRules& rules) {
        if (CNet* net = getNet(); net && net->isServer())
            server_SendRules(*net, peer, rules);
    };
    sends.respawnInfo = [](_ENetPeer* peer, u32 value) {
        if (CNet* net = getNet(); net && net->isServer())
            net->server_SendRespawnInfo(value, peer);
    };
    sends.playerDie = [](CPlayer* killer, CPlayer* victim, u8 customData) {
        if (CNet* net = getNet(); net && net->isServer())
            net->server_SendPlayerDie(killer, victim, customData);
    };
    sends.playingDemo = [] {
        const CNet* net = getNet();
        return net && net->playingRecording;
    };
    // A client's own asks: only over a connection to a server.
    sends.requestSpawn = [](u32 connectId, u16 spawnPoint) {
        if (CNet* net = getNet(); net && net->isConnectedToServer())
            net->client_RequestSpawn(connectId, spawnPoint);
    };
    sends.playerInfoUpdate = [](u32 connectId, s32 team, s32 head) {
        CNet* net = getNet();
        if (!net || !net->isConnectedToServer())
            return;
        // A negative team or head means leave it unchanged. With team 1 and head -1, cl_team
        // becomes 1, cl_head keeps its value and the send gets false. The fields must be written
        // first, because the send is passed neither value.
        if (team >= 0)
            net->cl_team = team;
        if (head >= 0)
            net->cl_head = static_cast<u32>(head);
        net->client_SendPlayerInfoUpdate(connectId, head >= 0);
    };
}

void installCoinDropHandler()
{
    // Coins are dropped only while a world task exists; otherwise the request is ignored.
    setCoinDropHandler([](f32 x, f32 y, u16 amount, u16 seed) {
        CGameModule* game = getGameModule();
        if (game && game->worldTask)
            game->worldTask->server_DropCoins(Vec2f(x, y), amount, seed);
    });
}

void installModdedCheck(CNet& net)
{
    net.loadedModFolders = []() -> std::vector<std::string> {
        CGameModule* game = getGameModule();
        return game ? game->modLoader.getLoadedMods() : std::vector<std::string>();
    };
    // Returns a copy of the list, so the caller can keep it without depending on the application
    // state.
    net.releaseFiles = []() -> std::vector<std::pair<std::string, std::string>> {
        const CApplicationState* app = getApplicationState();
        if (!app)
            return {};
        return {app->standardFiles.begin(), app->standardFiles.end()};
    };
    net.verifyMods = &verifyLoadedMods;
    net.modIdentity = [](const std::string& folder, std::string& developer, std::string& nameURL) {
        CGameModule* game = getGameModule();
        if (!game)
            return false;
        // Uses find and not operator[], which would add an empty entry for an unknown folder. When
        // this returns false, developer and nameURL are left as the caller had them.
        auto found = game->modList.find(folder);
        if (found == game->modList.end())
            return false;
        developer = found->second.refPrefix;
        nameURL = found->second.refSuffix;
        return true;
    };
}
