// The player's per-tick update: team and name announcements, the rules'
// team-change hooks, the ban re-test after a rename, and the server's own
// reference of a human player.
#include "rules/WorldState.h"
#include "app/ProcessRole.h"
#include "rules/Player.h"
#include "rules/PlayerSecurity.h"
#include "rules/Rules.h"

namespace {
CRules* worldRules()
{
    CWorldState* world = getWorldState();
    return world ? world->rules : nullptr;
}
} // namespace

void CPlayer::Update()
{
    // The announcement lines go to a client's chat console; a process
    // without one (the dedicated server) prints none but keeps the rest.
    if (team != announcedTeam) {
        if (team <= 200)
            if (CRules* rules = worldRules())
                rules->OnPlayerChangedTeam(this, announcedTeam, team);
        announcedTeam = team;
    }
    if (characterName != announcedName) {
        announcedName = characterName;
        if (processHostsServer() && playerSecurity().isPlayerBanned)
            playerSecurity().isPlayerBanned(this);
    }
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
