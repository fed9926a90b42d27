#pragma once
// Snapshots stream to stream in one process: a server world replicates to a
// pump whose packets are kept, then a client world (built after the server's
// has gone, since net ids are process-wide) reads those packets through its
// pump to the server.
#include <gtest/gtest.h>

#include <enet/enet.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/CapturingConsole.h"
#include "support/TestPaths.h"
#include "app/ProcessRole.h"
#include "blob/Blob.h"
#include "data/BitStream.h"
#include "data/ContentCache.h"
#include "game/WorldTask.h"
#include "map/Map.h"
#include "map/Tile.h"
#include "net/DeltaMode.h"
#include "net/NetObject.h"
#include "net/NetPump.h"
#include "net/session/Net.h"
#include "net/session/ServerReplication.h"
#include "net/session/SnapshotReceive.h"
#include "rules/Player.h"

namespace snapshottest {

struct Console : orvtest::CapturingConsole
{
    Console() { setConsole(this); }
    ~Console() override { setConsole(nullptr); }
    size_t count(const std::string& part) const
    {
        size_t n = 0;
        for (const std::string& line : texts())
            if (line.find(part) != std::string::npos)
                ++n;
        return n;
    }
};

// Connected peers (with an address) that no transport backs.
inline _ENetPeer* fakePeer(u32 n)
{
    static ENetPeer peers[16] = {};
    ENetPeer& peer = peers[n % 16];
    peer.address.host = 0x7f000001;
    peer.address.port = static_cast<enet_uint16>(40000 + n);
    return &peer;
}

// Keeps every packet a pump sends, as it went out.
struct CaptureSink : PacketSink
{
    struct Sent
    {
        _ENetPeer* peer;
        CBitStream packet;
    };
    std::vector<Sent> sent;
    void sendPacket(_ENetPeer* peer, const CBitStream& packet, u8, bool) override
    {
        Sent s{peer, CBitStream()};
        s.packet.writeBitStream(&packet, 0, static_cast<s32>(packet.getBitsUsed()));
        sent.push_back(std::move(s));
    }
};

// A world with a small map (a floor whose top lies at y = 120).
struct World
{
    CWorldTask task;
    World()
    {
        task.Start();
        task.map = new CMap();
        task.map->CreateTileMap(40, 20, 8, "");
        task.mapLoaded = true;
        for (u32 x = 0; x < 40; ++x)
            task.map->SetTile(x + 15 * 40, tile_castle);
        task.map->BuildStaticEdges(0, 0, 39, 19);
    }
    ~World()
    {
        for (CBlob* blob : CBlob::blobList)
            if (blob->controllerPlayer)
                CActor::ReleasePlayerRef(&blob->controllerPlayer);
        CPlayer::localPlayer = nullptr;
        task.Stop();
    }
    void tick()
    {
        task.map->Update();
        for (CBlob* blob : std::vector<CBlob*>(CBlob::blobList))
            blob->UpdateObject();
    }
};

// What a blob looks like to the test.
struct BlobView
{
    std::string config;
    Vec2f position;
    bool facingLeft = false;
    u8 team = 0;
};

inline std::map<u16, BlobView> viewOf()
{
    std::map<u16, BlobView> out;
    for (CBlob* blob : CBlob::blobList)
        if (!blob->isDead() && blob->netId != 0)
            out[blob->netId] = BlobView{blob->configName, blob->getPosition(), blob->isFacingLeft(), blob->teamNum};
    return out;
}

// The packet as the receiver takes it: decompressed when it was compressed,
// the cursor behind the packet type.
inline CBitStream received(const CBitStream& sent, bool compressed)
{
    CBitStream packet;
    packet.writeBitStream(&sent, 0, static_cast<s32>(sent.getBitsUsed()));
    if (compressed)
        packet.Decompress(); // a packet that did not shrink went stored
    packet.ResetBitIndex();
    EXPECT_EQ(packet.read_u8(), 6);
    return packet;
}

// A snapshot's delta packet as the receiver reads it: its counter, no
// acknowledgement, the body's length in bits, then the body.
inline CBitStream deltaPacket(u32 counter, const CBitStream& body)
{
    CBitStream p;
    p.write_u32(counter);
    p.write_u32(0);
    p.write_u32(body.getBitsUsed());
    p.writeBitStream(&body, 0, static_cast<s32>(body.getBitsUsed()));
    p.ResetBitIndex();
    return p;
}

// A client reading its server's snapshots on one pump: the process a client,
// deltas on, for the length of a test.
struct ClientReader : ::testing::Test
{
    Console console;
    CNetPump pump;
    SnapshotSession session;

    explicit ClientReader(u32 peer) : pump(fakePeer(peer), false) {}
    void SetUp() override
    {
        processRole().hostsServer = false;
        processRole().isClient = true;
        g_deltaMode = true;
    }
    void TearDown() override
    {
        processRole() = ProcessRole{};
        g_deltaMode = false;
    }
    void readSnapshot(u32 counter, const CBitStream& body)
    {
        CBitStream packet = deltaPacket(counter, body);
        RecdDeltas(session, false, pump, packet);
    }
};

inline void becomeClient()
{
    processRole().hostsServer = false;
    processRole().isClient = true;
    CNetObject::setAssignsIds(false);
    g_deltaMode = true;
}

} // namespace snapshottest
