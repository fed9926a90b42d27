#include "net/session/ReplicationLink.h"

#include <array>

namespace {
std::array<bool, kPumpIdCount> g_idsTaken{};

void* makeStandIn(_ENetPeer* peer, bool)
{
    for (u32 id = 0; id < kPumpIdCount; ++id)
        if (!g_idsTaken[id]) {
            g_idsTaken[id] = true;
            auto* pump = new StandInPump;
            pump->peer = peer;
            pump->id = id;
            return pump;
        }
    return nullptr;
}

void dropStandIn(void* pump)
{
    auto* p = static_cast<StandInPump*>(pump);
    if (!p)
        return;
    if (p->id < kPumpIdCount)
        g_idsTaken[p->id] = false;
    delete p;
}
} // namespace

ReplicationLink& replicationLink()
{
    static ReplicationLink link;
    return link;
}

void installStandInReplication()
{
    ReplicationLink& link = replicationLink();
    link.createPump = &makeStandIn;
    link.destroyPump = &dropStandIn;
    link.setInGame = [](void* pump) {
        if (pump)
            static_cast<StandInPump*>(pump)->inGame = true;
    };
    link.mapChangeMark = [](void* pump) -> u32 { return pump ? static_cast<StandInPump*>(pump)->mapChangeMark : 0; };
    // Until the snapshot reader lands a snapshot is taken and not read.
    link.receiveSnapshot = [](void*, CBitStream&, bool) { return true; };
    link.createServerPump = &makeStandIn;
    link.serverReplicate = nullptr;
    link.clientReplicate = nullptr;
}

u32 standInPumpsInUse()
{
    u32 n = 0;
    for (bool taken : g_idsTaken)
        n += taken ? 1 : 0;
    return n;
}
