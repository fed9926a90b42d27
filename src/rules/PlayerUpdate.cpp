// The player's per-tick update: team and name announcements, the rules'
// team-change hooks, the ban re-test after a rename, the spectator report
// of a local player without a blob, and the server's own reference of a
// human player.
#include <bit>
#include <cmath>

#include "app/TaskScheduler.h"
#include "rules/PlayerView.h"
#include "rules/WorldState.h"
#include "app/ProcessRole.h"
#include "rules/Player.h"
#include "rules/PlayerSecurity.h"
#include "rules/Rules.h"

namespace {
CRules* playerRules()
{
    CWorldState* world = getWorldState();
    return world ? world->rules : nullptr;
}

// Once a second the main local player without a blob follows the camera
// with its spectator position and reports it when it has moved more than
// 30 pixels from the last position reported.
void reportSpectatorPosition(CPlayer& player)
{
    if (&player != CPlayer::localPlayer || player.blob || getGameTicks() % 30 != 0)
        return;
    const PlayerViewServices& view = playerViewServices();
    Vec2f camera;
    if (view.cameraPosition && view.cameraPosition(camera))
        player.viewPosition = camera;
    if (spectatorDistance(player.viewPosition, player.sentViewPosition) > 30.0f) {
        if (view.sendSpectatorPosition)
            view.sendSpectatorPosition();
        player.sentViewPosition = player.viewPosition;
    }
}
} // namespace

PlayerViewServices& playerViewServices()
{
    static PlayerViewServices services;
    return services;
}

f32 spectatorDistance(Vec2f a, Vec2f b)
{
    const f32 d = (a - b).getLengthSQ();
    if (!(d > 0.0f))
        return 0.0f;
    if (!std::isfinite(d))
        return d;
    const f32 y = std::bit_cast<f32>(u32(0x5F375A86u - (std::bit_cast<u32>(d) >> 1)));
    return d * y * (1.5f - 0.5f * d * y * y);
}

void CPlayer::Update()
{
    // The announcement lines go to a client's chat console; a process
    // without one (the dedicated server) prints none but keeps the rest.
    if (team != announcedTeam) {
        if (team <= 200)
            if (CRules* rules = playerRules())
                rules->OnPlayerChangedTeam(this, announcedTeam, team);
        announcedTeam = team;
    }
    if (characterName != announcedName) {
        announcedName = characterName;
        if (processHostsServer() && playerSecurity().isPlayerBanned)
            playerSecurity().isPlayerBanned(this);
    }
    reportSpectatorPosition(*this);
    ++tickCount;
    if (processHostsServer()) {
        if (bot) {
            if (selfRef == this)
                setPlayerRef(selfRef, nullptr);
        } else if (!selfRef) {
            setPlayerRef(selfRef, this);
        }
    }
}
