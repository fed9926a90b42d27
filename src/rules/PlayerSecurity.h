#pragma once
// What the players and the player manager ask of the security manager.
//
// NOTE: a stand-in until the security manager lands: it installs these at
// start-up. Until then no player has a feature, nobody is banned or hidden,
// and a ban is carried out as a kick with the ban's duration (the security
// manager's ban list is not kept here).
#include <functional>
#include <string>

#include "app/CoreTypes.h"

class CPlayer;

struct PlayerSecurity
{
    std::function<bool(CPlayer*, const std::string&)> checkAccessFeature;
    std::function<bool(CPlayer*)> isPlayerBanned;
    std::function<bool(CPlayer*)> isPlayerNameHidden;
    std::function<void(CPlayer*)> updatePlayerSeclev;
    std::function<void(CPlayer*)> clearPlayerSeclev; // level none and the ban-flags entry dropped
    // Bans an online player for a number of ticks (negative: no expiry).
    std::function<void(CPlayer*, s32 ticks, s32 reason, const std::string& text)> banPlayer;
};

PlayerSecurity& playerSecurity();

// Whether what is listed under the player's user name (a security level's
// users) may apply to it: only when its token was verified. Behind a NAT every
// player looks local, so a join over the LAN shortcut proves no name.
bool nameListedLevelsApply(const CPlayer* player);

bool checkAccessFeature(CPlayer* player, const std::string& feature);
// The security manager's ban of an online player: "Cannot ban null player",
// "Cannot ban player with ban immunity", else a kick with the duration in
// ticks and the reason.
void banPlayerForTicks(CPlayer* player, s32 ticks, s32 reason, const std::string& text);
