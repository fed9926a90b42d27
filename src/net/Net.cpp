/*
 * Publishes the newest session through getNet; hosting a server also turns on delta coding and net
 * id assignment for the process.
 */
#include "net/Net.h"

#include <cstdio>

#include "data/Properties.h"
#include "net/DeltaMode.h"
#include "net/NetObject.h"

namespace {
CNet* g_net = nullptr;
} // namespace

CNet* getNet() { return g_net; }

CNet::CNet() { g_net = this; }

CNet::~CNet()
{
    // A session made later may have taken the pointer over; it must stay.
    if (g_net == this)
        g_net = nullptr;
    if (serverHost)
        CNetObject::setAssignsIds(false);
}

bool CNet::CreateServer()
{
    if (serverHost) {
        std::printf("Server already created\n");
        return false;
    }
    serverHost = true;
    g_deltaMode = true;
    CNetObject::setAssignsIds(true);
    return true;
}

void CNet::peerDisconnected(const void* peer) { CProperties::ForgetPeerEverywhere(peer); }
