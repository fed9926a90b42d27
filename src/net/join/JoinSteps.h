#pragma once
#include <string>
// The join's senders and the installation of its handlers on each side.
struct _ENetPeer;
struct SecurityData;
class CNet;

void server_SendGameResources(CNet& net, SecurityData* record);
void server_SendGameResources_Caches(CNet& net, SecurityData* record);
class CRules;
// Packet 22 with the world's rules, or with the rules given (rules being
// made, not yet the world's).
void server_SendRules(CNet& net, _ENetPeer* peer);
void server_SendRules(CNet& net, _ENetPeer* peer, CRules& rules);
void server_SendMap(CNet& net, _ENetPeer* peer);
// A new map on the running server: every admitted player gets it (with its
// pump's map-change mark) and answers it as at its join.
void server_SendMapToAll(CNet& net);

// The account check of a peer whose join is not cleared by the local-address
// shortcut: asks the account service and decides on its answer.
void server_StartAccountCheck(CNet& net, SecurityData* record);

// True when the joining peer is this process's own client: the process
// hosts and is connected, its server peer has a local address and the same
// connect id as the joining peer.
bool isHostingClientsOwnJoin(const CNet& net, const _ENetPeer* joining);
class CPlayer;
class CPlayerManager;
// The hosting client's own join: with sv_max_localplayers 2 or more, one
// player for each extra local index on the session's local peer records
// (same character name and join record), bound as that local player; then
// the main player is bound as local player 0.
void server_SetUpLocalPlayers(CNet& net, CPlayerManager& players, CPlayer& mainPlayer, _ENetPeer* joining,
                              const SecurityData& record, const std::string& characterName);

void installServerJoinHandlers();
void installClientJoinHandlers();
