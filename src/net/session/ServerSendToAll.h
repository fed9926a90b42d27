#pragma once
// Sending one game packet to every connected peer.
//
// NOTE: a stand-in until the network session lands (CNet::server_SendToAll):
// it keeps the packets it was given, in order, for the session to take.
#include <vector>

class CBitStream;

void serverSendToAll(const CBitStream& packet);
// The packets handed over so far (oldest first).
std::vector<CBitStream>& pendingServerPackets();
