#pragma once
// The transport answers every reliable datagram it reads with an
// acknowledgement datagram of its own, sent as soon as it has read them: at
// the start of the server's tick, apart from the snapshot that the same
// peer gets at the end of it. Held here from the read to the tick's flush,
// each peer's acknowledgements go out in the snapshot's datagram instead:
// one datagram a peer a tick where there were two. Only the transport's
// timing changes (an acknowledgement is later by the tick's own work); what
// each peer receives is the same.
//
// The acknowledgements of a datagram are queued by the transport while it
// handles the datagram; the host's intercept, called before the next one,
// takes them aside (those of the last datagram of a read go out as before).
// ORV_NET_IMMEDIATE_ACKS=1 sends them at once as before.
#include <cstddef>
#include <memory>
#include <vector>

#include <enet/enet.h>

class HeldAcks
{
public:
    HeldAcks();
    ~HeldAcks();
    HeldAcks(const HeldAcks&) = delete;
    HeldAcks& operator=(const HeldAcks&) = delete;

    // The process's one holder (the server host's).
    static HeldAcks& server();

    // While on, reads of `host` take acknowledgements aside (not while
    // ORV_NET_IMMEDIATE_ACKS=1 is set). Turning it off keeps what is held.
    void setHolding(ENetHost* host, bool on);
    bool holding() const { return holdingOn; }
    // From the host's intercept, for each datagram before the transport
    // handles it: takes aside what the one before queued, then notes which
    // peer this one names (none for a connection request or a peer id the
    // host does not have).
    void beforeDatagram(ENetHost* host, size_t peerId);
    // Gives every held acknowledgement back to its peer, ahead of newer
    // ones, so that the next send carries it; those of a peer that is gone,
    // reset or holds another connection now are freed.
    void release(ENetHost* host);
    // Frees everything held (before `host` is destroyed).
    void discard();

private:
    struct Slot
    {
        ENetList list;
        enet_uint32 connectId = 0;
        bool listed = false;
    };
    void bind(ENetHost* host);
    void take(size_t peerIndex);
    static void freeList(ENetList& list);

    ENetHost* boundHost = nullptr;
    std::unique_ptr<Slot[]> slots;
    size_t slotCount = 0;
    std::vector<size_t> heldSlots;
    size_t lastPeer = kNone;
    bool holdingOn = false;
    static constexpr size_t kNone = ~size_t(0);
};
