#include "game/SecurityWiring.h"

#include "app/TaskScheduler.h"
#include "game/Application.h"
#include "net/session/Net.h"
#include "rules/Player.h"
#include "rules/PlayerSecurity.h"
#include "security/ModerationCommands.h"
#include "security/Security.h"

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
    hooks.banPlayer = [](CPlayer* player, s32 ticks, s32 reason, const std::string& text) {
        if (CSecurity* security = getSecurity())
            security->banPlayer(player, ticks, reason, text);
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
    // NOTE: seams until the network session lands: it installs the sending of
    // the level packet, the disconnect of a turned-away peer and the account
    // service's ban flags (SecuritySessionHooks). Until then a turned-away
    // player is kicked through the player manager.
    g_owned->session.seclevOutputDisabled = [] {
        CNet* net = getNet();
        return !net || net->disable_seclevoutput;
    };
    installPlayerSecurity();
    registerModerationCommands();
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
