#pragma once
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

void installServerJoinHandlers();
void installClientJoinHandlers();
