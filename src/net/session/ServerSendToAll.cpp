/*
 * Passes each packet to the installed sender or, while that is null, queues a copy; installing a
 * sender later does not flush the queue.
 */
#include "net/session/ServerSendToAll.h"

#include "data/BitStream.h"

namespace {
void (*g_sender)(const CBitStream&) = nullptr;
} // namespace

std::vector<CBitStream>& pendingServerPackets()
{
    static std::vector<CBitStream> packets;
    return packets;
}

void setServerSendToAll(void (*sender)(const CBitStream& packet)) { g_sender = sender; }

void serverSendToAll(const CBitStream& packet)
{
    if (g_sender)
        g_sender(packet);
    else
        pendingServerPackets().push_back(packet);
}
