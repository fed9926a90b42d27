#include "game/SecurityWiring.h"

#include "app/AccountChecks.h"
#include "app/TaskScheduler.h"
#include "data/BitStream.h"
#include "game/Application.h"
#include "net/session/Net.h"
#include "rules/Player.h"
#include "rules/PlayerManager.h"
#include "rules/PlayerSecurity.h"
#include "security/ModerationCommands.h"
#include "security/SeclevPacket.h"
#include "security/Security.h"
#include "web/WebServices.h"

namespace {
CSecurity* g_owned = nullptr;

void installPlayerSecurity()
{
    PlayerSecurity& hooks = playerSecurity();
    hooks.checkAccessFeature = [](CPlayer* player, const std::string& feature) {
        CSecurity* security = getSecurity();
        return security && security->checkAccess_Feature(player, feature);
    };
    hooks.isPlayerBanned = [](CPlayer* player) {
        CSecurity* security = getSecurity();
        return !security || security->isPlayerBanned(player);
    };
    hooks.isPlayerNameHidden = [](CPlayer* player) {
        CSecurity* security = getSecurity();
        return security && security->isPlayerNameHidden(player);
    };
    hooks.updatePlayerSeclev = [](CPlayer* player) {
        if (CSecurity* security = getSecurity())
            security->updatePlayerSeclev(player);
    };
    hooks.clearPlayerSeclev = [](CPlayer* player) {
        CSecurity* security = getSecurity();
        if (!security || !player || player->getUsername().empty())
            return;
        security->setPlayerSeclev(player, nullptr);
        security->forgetBanFlags(player->getUsername());
    };
    hooks.banPlayer = [](CPlayer* player, s32 ticks, s32 reason, const std::string& text, bool conduct) {
        CSecurity* security = getSecurity();
        if (security && conduct)
            security->banPlayerForConduct(player, ticks, reason, text);
        else if (security)
            security->banPlayer(player, ticks, reason, text);
    };
}

// The session's side of the security manager: the level packet goes to the
// player's own peer, and a turned-away player gets the refusal packet with
// its reason before its peer is disconnected.
void installSessionHooks(CSecurity& security)
{
    security.session.sendSeclev = [](CPlayer* player) {
        CNet* net = getNet();
        CSecurity* security = getSecurity();
        if (!net || !security || !player || !player->peer || net->admittedPlayerOf(player->peer) != player)
            return;
        CBitStream packet;
        writeSeclevPacket(packet, net->sv_name, *security);
        net->SendToPeer(packet, player->peer);
    };
    security.session.disconnectPlayer = [](CPlayer* player, s32 reason, const std::string& text) {
        if (!player)
            return;
        CNet* net = getNet();
        if (net && player->peer && net->admittedPlayerOf(player->peer) == player) {
            net->server_DisconnectPlayer(player->peer, static_cast<u8>(reason), text);
            return;
        }
        // A player with no connection of its own (a bot, or no session): the
        // player manager's kick takes it out.
        if (CPlayerManager* manager = getPlayerManager())
            manager->KickPlayer(player, 1000, reason, text);
    };
    // The account service's ban flags (only while a web service is set up);
    // every answer the web services store reaches the security manager too
    // (see shareBanFlags), then the callback runs, on the main thread.
    security.session.fetchBanFlags = [](const std::string& username, void (*callback)(void*), void* context) {
        AccountChecks* checks = getAccountChecks();
        if (!checks)
            return;
        checks->requestBanFlags(username, [callback, context] {
            if (callback && context)
                callback(context);
        });
    };
    security.session.seclevOutputDisabled = [] {
        CNet* net = getNet();
        return !net || net->disable_seclevoutput;
    };
}
} // namespace

void createSecurity()
{
    if (g_owned)
        return;
    // The security files are relative to the folder the server was started in.
    g_owned = new CSecurity([](const std::string& name) {
        CApplication* app = getApplication();
        return app ? std::string(app->getWorkingDirPath(name.c_str()).c_str()) : name;
    });
    installSessionHooks(*g_owned);
    installPlayerSecurity();
    registerModerationCommands();
}

void shareBanFlags(CWebServices& web)
{
    web.banFlagsStored = [](const std::string& username, const PlayerBanFlags& flags) {
        if (CSecurity* security = getSecurity())
            security->onBanFlags(username, 200, flags.current, flags.all, nullptr, nullptr);
    };
}

void securityServerStarted()
{
    if (CSecurity* security = getSecurity())
        security->reloadSecurity();
}

void tickSecurity()
{
    CSecurity* security = getSecurity();
    const CTaskScheduler* scheduler = getTaskScheduler();
    if (security)
        security->tick(getGameTicks(), scheduler ? scheduler->ticksPerSecond : 30);
}

void destroySecurity()
{
    playerSecurity() = PlayerSecurity{};
    delete g_owned;
    g_owned = nullptr;
}
