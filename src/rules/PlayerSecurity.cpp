/*
 * Passes feature checks and bans on to callbacks held in one table that is created on first use,
 * and covers for an empty slot by refusing the feature or turning the ban into a kick.
 */
#include "rules/PlayerSecurity.h"

#include "console/Console.h"
#include "rules/Player.h"
#include "rules/PlayerManager.h"

PlayerSecurity& playerSecurity()
{
    static PlayerSecurity security;
    return security;
}

bool checkAccessFeature(CPlayer* player, const std::string& feature)
{
    if (!player || player->username.empty())
        return false;
    if (!playerSecurity().checkAccessFeature)
        return false;
    return playerSecurity().checkAccessFeature(player, feature);
}

void banPlayerForTicks(CPlayer* player, s32 ticks, s32 reason, const std::string& text, bool conduct)
{
    if (playerSecurity().banPlayer) {
        playerSecurity().banPlayer(player, ticks, reason, text, conduct);
        return;
    }
    CConsole* console = getConsole();
    if (!player) {
        if (console)
            console->printDefault("Cannot ban null player");
        return;
    }
    // An installed ban callback has returned above, so this immunity test serves the fallback kick
    // only.
    if (checkAccessFeature(player, "ban_immunity")) {
        if (console)
            console->printDefault("Cannot ban player with ban immunity");
        return;
    }
    if (CPlayerManager* manager = getPlayerManager())
        manager->KickPlayer(player, ticks, reason, text);
}
