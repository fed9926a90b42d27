/*
 * Passes most of the rules' network sends to callbacks held in one shared table, reached through
 * rulesNetSends(); a send whose callback is unset does nothing. Rules commands bypass that table
 * and go out directly as once messages of type kCommandOnceType. The rules flag and spectator
 * count are process-wide state.
 */
#include "rules/RulesNet.h"

#include "data/BitStream.h"
#include "net/OnceMessages.h"
#include "rules/Player.h"
#include "rules/PlayerManager.h"
#include "rules/Rules.h"

#include <vector>

namespace {
bool g_rulesFlag = false;
s32 g_spectators = 0;
} // namespace

// Nothing here clears the flag again, unlike the spectator count, which has a reset.
void setRulesFlag() { g_rulesFlag = true; }
bool getRulesFlag() { return g_rulesFlag; }
void adjustSpectatorCount(s32 delta) { g_spectators += delta; }
s32 getSpectatorCount() { return g_spectators; }
void resetSpectatorCount() { g_spectators = 0; }

void server_SendRulesToAll(CRules& rules)
{
    CPlayerManager* manager = getPlayerManager();
    if (!manager || isPlayingDemo())
        return;
    // Loops over a copy, so a callback that changes the manager's player list cannot invalidate
    // the iteration.
    for (CPlayer* player : std::vector<CPlayer*>(manager->players)) {
        if (!player || player->bot || !player->peer || player->ownsPeer)
            continue;
        if (rulesNetSends().rulesState)
            rulesNetSends().rulesState(player->peer, rules);
    }
}

RulesNetSends& rulesNetSends()
{
    // Built on the first call, so it is ready even for callers running during static
    // initialisation.
    static RulesNetSends sends;
    return sends;
}

void server_SendRespawnInfo(_ENetPeer* peer, u32 value)
{
    if (rulesNetSends().respawnInfo)
        rulesNetSends().respawnInfo(peer, value);
}

void server_SendPlayerDie(CPlayer* killer, CPlayer* victim, u8 customData)
{
    if (rulesNetSends().playerDie)
        rulesNetSends().playerDie(killer, victim, customData);
}

void server_SendCommandToPeer(_ENetPeer* peer, const CBitStream& stream)
{
    // A null peer becomes pump -1, and a negative pump drops the command silently.
    const s32 pump = peer ? pumpIdOfPeer(peer) : -1;
    if (pump >= 0)
        pump_AddOnce(pump, stream, CRules::kCommandOnceType);
}

void client_SendCommandToServer(const CBitStream& stream) { client_AddOnce(stream, CRules::kCommandOnceType); }

// Without a playingDemo callback the answer is false, so sends go ahead.
bool isPlayingDemo() { return rulesNetSends().playingDemo && rulesNetSends().playingDemo(); }

void client_RequestSpawn(u32 connectId, u16 spawnPoint)
{
    if (rulesNetSends().requestSpawn)
        rulesNetSends().requestSpawn(connectId, spawnPoint);
}

void client_SendPlayerInfoUpdate(u32 connectId, s32 team, s32 head)
{
    if (rulesNetSends().playerInfoUpdate)
        rulesNetSends().playerInfoUpdate(connectId, team, head);
}
