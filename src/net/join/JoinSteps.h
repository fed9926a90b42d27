#pragma once
// The join's senders and the installation of its handlers on each side.
struct _ENetPeer;
struct SecurityData;
class CNet;

void server_SendGameResources(CNet& net, SecurityData* record);
void server_SendGameResources_Caches(CNet& net, SecurityData* record);
void server_SendRules(CNet& net, _ENetPeer* peer);
void server_SendMap(CNet& net, _ENetPeer* peer);

void installServerJoinHandlers();
void installClientJoinHandlers();
