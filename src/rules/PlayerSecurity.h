#pragma once
// What the players and the player manager ask of the security manager. The
// world sits below the security layer, so the start-up root installs these
// with the security manager's operations. Without them (the world on its
// own, as in its tests) no player has a feature, nobody is banned or hidden,
// and a ban is carried out as a kick with the ban's duration.
#include <functional>
#include <string>

#include "app/CoreTypes.h"

class CPlayer;

struct PlayerSecurity
{
    std::function<bool(CPlayer*, const std::string&)> checkAccessFeature;
    // True when the player passes the white and black lists and may stay;
    // a refusal prints its own line.
    std::function<bool(CPlayer*)> isPlayerBanned;
    std::function<bool(CPlayer*)> isPlayerNameHidden;
    std::function<void(CPlayer*)> updatePlayerSeclev;
    std::function<void(CPlayer*)> clearPlayerSeclev; // level none and the ban-flags entry dropped
    // Bans an online player for a number of ticks (negative: no expiry).
    // `conduct`: the player's own conduct (not an operator) brought the ban
    // on, so a name its client merely claimed is not banned.
    std::function<void(CPlayer*, s32 ticks, s32 reason, const std::string& text, bool conduct)> banPlayer;
};

PlayerSecurity& playerSecurity();

bool checkAccessFeature(CPlayer* player, const std::string& feature);
// The security manager's ban of an online player: "Cannot ban null player",
// "Cannot ban player with ban immunity", else a kick with the duration in
// ticks and the reason.
void banPlayerForTicks(CPlayer* player, s32 ticks, s32 reason, const std::string& text, bool conduct = false);
