#include "rules/RulesNet.h"

#include "data/BitStream.h"
#include "rules/Player.h"
#include "rules/PlayerManager.h"
#include "rules/Rules.h"

namespace {
bool g_rulesFlag = false;
s32 g_spectators = 0;

std::vector<u8> bytesOf(const CBitStream& stream)
{
    CBitStream copy(stream);
    std::vector<u8> out;
    copy.ResetBitIndex();
    const u32 bits = copy.getBitsUsed();
    for (u32 i = 0; i + 8 <= bits; i += 8)
        out.push_back(copy.read_u8());
    if (bits % 8)
        out.push_back(static_cast<u8>(copy.read_at_bit_u8(bits - bits % 8)));
    return out;
}
} // namespace

void setRulesFlag() { g_rulesFlag = true; }
bool getRulesFlag() { return g_rulesFlag; }
void adjustSpectatorCount(s32 delta) { g_spectators += delta; }
s32 getSpectatorCount() { return g_spectators; }
void resetSpectatorCount() { g_spectators = 0; }

std::vector<SentRulesPacket>& sentRulesPackets()
{
    static std::vector<SentRulesPacket> packets;
    return packets;
}

void server_SendRulesToAll(CRules& rules)
{
    CPlayerManager* manager = getPlayerManager();
    if (!manager)
        return;
    for (CPlayer* player : manager->players) {
        if (!player || player->bot || !player->peer || player->ownsPeer)
            continue;
        CBitStream stream;
        stream.write_u8(22);
        rules.Serialize(stream);
        sentRulesPackets().push_back({22, player->peer, 0, bytesOf(stream)});
    }
}

RulesNetSends& rulesNetSends()
{
    static RulesNetSends sends;
    return sends;
}

void server_SendRespawnInfo(_ENetPeer* peer, u32 value)
{
    if (rulesNetSends().respawnInfo) {
        rulesNetSends().respawnInfo(peer, value);
        return;
    }
    sentRulesPackets().push_back({16, peer, value, {}});
}

void server_SendPlayerDie(CPlayer* killer, CPlayer* victim, u8 customData)
{
    if (rulesNetSends().playerDie) {
        rulesNetSends().playerDie(killer, victim, customData);
        return;
    }
    CBitStream stream;
    stream.write_u16(victim ? victim->netId : 0);
    stream.write_u16(killer ? killer->netId : 0);
    stream.write_u8(customData);
    sentRulesPackets().push_back({17, nullptr, 0, bytesOf(stream)});
}

void server_SendCommandToPeer(_ENetPeer* peer, const CBitStream& stream)
{
    sentRulesPackets().push_back({70, peer, 0, bytesOf(stream)});
}

void client_SendCommandToServer(const CBitStream& stream) { sentRulesPackets().push_back({70, nullptr, 0, bytesOf(stream)}); }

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
