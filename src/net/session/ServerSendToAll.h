#pragma once
// Sending one game packet to every admitted player (never to a peer that is
// still joining). The session installs the sender while it hosts; with no
// session hosting, the packets are kept for whoever takes them.
#include <vector>

class CBitStream;

void serverSendToAll(const CBitStream& packet);
void setServerSendToAll(void (*sender)(const CBitStream& packet));
// The packets handed over while no session sent them (oldest first).
std::vector<CBitStream>& pendingServerPackets();
