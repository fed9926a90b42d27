// What the transport says of a peer's connection.
#pragma once

#include <enet/enet.h>

// A peer whose connection the transport has begun but not finished: it holds
// a peer slot without having answered the handshake yet.
inline bool stillConnecting(const ENetPeer& peer)
{
    return peer.state == ENET_PEER_STATE_ACKNOWLEDGING_CONNECT || peer.state == ENET_PEER_STATE_CONNECTION_PENDING ||
           peer.state == ENET_PEER_STATE_CONNECTION_SUCCEEDED;
}
