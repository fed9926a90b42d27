#include "net/session/Net.h"

#include <cstdio>

#include "app/ProcessRole.h"
#include "console/Console.h"
#include "data/Properties.h"
#include "net/DeltaMode.h"
#include "net/NetObject.h"
#include "security/TCPRServer.h"

namespace {
CNet* g_net = nullptr;
} // namespace

CNet* getNet() { return g_net; }

CNet::CNet() { g_net = this; }

CNet::~CNet()
{
    delete tcprServer;
    tcprServer = nullptr;
    if (processRole().hostsServer)
        CNetObject::setAssignsIds(false);
    // The session's hosts go with it.
    if (g_net == this) {
        g_net = nullptr;
        processRole() = ProcessRole{};
    }
}

bool CNet::isServer() const { return processRole().hostsServer; }

bool CNet::CreateServer()
{
    if (processRole().hostsServer) {
        std::printf("Server already created\n");
        return false;
    }
    processRole().hostsServer = true;
    g_deltaMode = true;
    CNetObject::setAssignsIds(true);
    if (sv_tcpr) {
        delete tcprServer;
        tcprServer = nullptr;
        tcprServer = new TCPRServer(sv_port, sv_rconpassword);
    }
    return true;
}

void CNet::queueTcprLine(const std::string& text)
{
    if (tcprServer && sv_tcpr && tcprServer->isListening())
        tcprServer->queueLine(text);
}

void CNet::server_UpdateTcpr(u64 tick, u64 ticksPerSecond)
{
    if (!tcprServer || !isServer() || !sv_tcpr)
        return;
    if (!tcprServer->isListening()) {
        if (ticksPerSecond > 0 && tick > 0 && tick % (60 * ticksPerSecond) == 0) {
            if (CConsole* console = getConsole())
                console->printDefault("Attempting to establish TCPR connection...");
            tcprServer->start();
        }
        return;
    }
    tcprServer->poll();
    const u32 now = tcprServer->authenticatedCount();
    if (now != tcprClientsSeen && tcprClientsChanged)
        tcprClientsChanged(now > tcprClientsSeen);
    tcprClientsSeen = now;
}

void CNet::peerDisconnected(const void* peer) { CProperties::ForgetPeerEverywhere(peer); }
