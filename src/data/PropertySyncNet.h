#pragma once
// What property synchronisation needs of the network session: whether this
// process is the server, the per-peer pumps and their once-message queues,
// whether a net object exists on a peer, and the players' peers.
//
// The network task installs the session's implementation over the pumps
// (net/session/ServerReplication.h) with setPropertySyncNet; without it the
// default answers from the process role (whether this process hosts a
// server) and has no pumps and no players.
#include <string>
#include <vector>

#include "app/CoreTypes.h"

class CBitStream;
class CPlayer;
using PeerHandle = const void*;

class PropertySyncNet
{
public:
    virtual ~PropertySyncNet() = default;

    struct Pump {
        u32 id = 0; // 1..254
        PeerHandle peer = nullptr;
    };
    enum class NetObject { Missing, NotOnPeer, OnPeer };

    virtual bool isServer() const;
    // The session's pumps, in order.
    virtual std::vector<Pump> pumps() const { return {}; }
    // Whether the net object exists and has been created on the pump's peer.
    virtual NetObject netObject(u16 netId, u32 pumpId) const { return NetObject::Missing; }
    // Queues a once message: the type byte, then all used bits of the stream.
    virtual void addOnce(u32 pumpId, const CBitStream& stream, u8 type, bool front) {}
    // The peer of this machine's main local player (none on a dedicated server).
    virtual PeerHandle mainLocalPlayerPeer() const { return nullptr; }
    virtual PeerHandle playerPeer(const CPlayer* player) const { return nullptr; }
    virtual bool playerIsBot(const CPlayer* player) const { return false; }
    virtual std::string playerUsername(const CPlayer* player) const { return {}; }
    virtual const CPlayer* firstPlayer() const { return nullptr; }
    virtual int playerCount() const { return 0; }
    // g_debug and the game tick for the debug lines.
    virtual int debugLevel() const;
    virtual u64 gameTick() const { return 0; }
};

PropertySyncNet& getPropertySyncNet();
// Installs the session's implementation (null restores the default).
void setPropertySyncNet(PropertySyncNet* net);

// Once message types of property synchronisation.
constexpr u8 PACKET_SNAPSHOT_ONCE_PROPERTY = 71;
constexpr u8 PACKET_SNAPSHOT_ONCE_PROPERTY_CREATE = 72;
