#include "net/session/ServerSendToAll.h"

#include "data/BitStream.h"

std::vector<CBitStream>& pendingServerPackets()
{
    static std::vector<CBitStream> packets;
    return packets;
}

void serverSendToAll(const CBitStream& packet) { pendingServerPackets().push_back(packet); }
