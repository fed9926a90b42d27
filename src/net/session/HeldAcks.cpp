/*
 * Splices ENet acknowledgement nodes out of a peer's own queue into a slot for that peer, and back
 * again, without copying them. setHolding binds the host and makes one slot per peer;
 * beforeDatagram then takes aside what the previous datagram queued, and release hands it back
 * before the send. Slot numbers are the bound host's peer indexes, so binding another host first
 * frees everything held.
 */
#include "net/session/HeldAcks.h"

#include <cstdlib>
#include <cstring>

namespace {
bool immediateAcks()
{
    // Read once, on the first call; a later change of the environment has no effect in this
    // process.
    static const bool on = [] {
        const char* value = std::getenv("ORV_NET_IMMEDIATE_ACKS");
        return value && std::strcmp(value, "1") == 0;
    }();
    return on;
}
} // namespace

HeldAcks::HeldAcks() = default;

HeldAcks::~HeldAcks() { discard(); }

HeldAcks& HeldAcks::server()
{
    static HeldAcks held;
    return held;
}

void HeldAcks::bind(ENetHost* host)
{
    if (host == boundHost)
        return;
    discard();
    boundHost = host;
    slotCount = host ? host->peerCount : 0;
    slots.reset(slotCount ? new Slot[slotCount] : nullptr);
    for (size_t i = 0; i < slotCount; ++i)
        enet_list_clear(&slots[i].list);
    heldSlots.clear();
    heldSlots.reserve(slotCount);
}

void HeldAcks::setHolding(ENetHost* host, bool on)
{
    lastPeer = kNone;
    holdingOn = on && host && !immediateAcks();
    if (holdingOn)
        bind(host);
}

void HeldAcks::beforeDatagram(ENetHost* host, size_t peerId)
{
    if (!holdingOn || host != boundHost)
        return;
    if (lastPeer != kNone)
        take(lastPeer);
    lastPeer = peerId < slotCount ? peerId : kNone;
}

void HeldAcks::take(size_t peerIndex)
{
    ENetPeer& peer = boundHost->peers[peerIndex];
    // A connection in its handshake or its close keeps the transport's own
    // timing: those acknowledgements move its state on.
    if (peer.state != ENET_PEER_STATE_CONNECTED || enet_list_empty(&peer.acknowledgements))
        return;
    Slot& slot = slots[peerIndex];
    // The peer slot was reused: acknowledgements of the former connection must not reach the new
    // one, so they are freed before the new ones are appended.
    if (!enet_list_empty(&slot.list) && slot.connectId != peer.connectID)
        freeList(slot.list);
    slot.connectId = peer.connectID;
    enet_list_move(enet_list_end(&slot.list), enet_list_begin(&peer.acknowledgements),
                   enet_list_previous(enet_list_end(&peer.acknowledgements)));
    if (!slot.listed) {
        slot.listed = true;
        heldSlots.push_back(peerIndex);
    }
}

void HeldAcks::release(ENetHost* host)
{
    lastPeer = kNone;
    if (host != boundHost) {
        discard();
        return;
    }
    for (const size_t i : heldSlots) {
        Slot& slot = slots[i];
        slot.listed = false;
        if (enet_list_empty(&slot.list))
            continue;
        ENetPeer& peer = boundHost->peers[i];
        // A peer in DISCONNECT_LATER still sends what it has queued, so it gets its
        // acknowledgements back, although take collects only from CONNECTED peers.
        const bool same = peer.connectID == slot.connectId &&
                          (peer.state == ENET_PEER_STATE_CONNECTED || peer.state == ENET_PEER_STATE_DISCONNECT_LATER);
        if (same)
            enet_list_move(enet_list_begin(&peer.acknowledgements), enet_list_begin(&slot.list),
                           enet_list_previous(enet_list_end(&slot.list)));
        else
            freeList(slot.list);
    }
    heldSlots.clear();
}

void HeldAcks::discard()
{
    for (size_t i = 0; i < slotCount; ++i)
        freeList(slots[i].list);
    heldSlots.clear();
    slots.reset();
    slotCount = 0;
    boundHost = nullptr;
    lastPeer = kNone;
    holdingOn = false;
}

void HeldAcks::freeList(ENetList& list)
{
    while (!enet_list_empty(&list))
        enet_free(enet_list_remove(enet_list_begin(&list)));
}
