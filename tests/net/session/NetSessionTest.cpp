// The session in one process: the server host's limits and slots, the local
// address test and reason names, the packet dispatch (frame, compression
// tag, bounded reads, unknown types, bounded lines), join records kept apart
// from players, sends to admitted players only, and the server's side of the
// join through to admission, with the pump made only after every check.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>
#include <enet/enet.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "app/ProcessRole.h"
#include "app/TextUtils.h"
#include "console/ChatConsole.h"
#include "console/OutputBound.h"
#include "data/BitStream.h"
#include "map/Map.h"
#include "net/join/JoinServices.h"
#include "net/join/JoinSteps.h"
#include "net/session/Net.h"
#include "net/session/NetMessages.h"
#include "net/session/PacketType.h"
#include "net/session/PeerLink.h"
#include "net/session/ReplicationLink.h"
#include "net/session/ServerSendToAll.h"
#include "rules/Player.h"
#include "rules/PlayerManager.h"
#include "rules/Rules.h"
#include "rules/WorldState.h"
#include "security/Security.h"
#include "support/FreePort.h"
#include "support/LoopbackEnetClient.h"
#include "support/OrvProcess.h"
#include "support/CapturingConsole.h"
#include "support/OutputLines.h"

extern bool g_netCompression;

namespace {

using orvtest::countLines;

u32 address(const char* dotted) { return inet_addr(dotted); }

// A peer of no connection: what is sent to it goes nowhere.
struct FakePeer
{
    ENetPeer peer;
    FakePeer(const char* dotted, u32 connectId)
    {
        std::memset(&peer, 0, sizeof(peer));
        peer.address.host = address(dotted);
        peer.address.port = 40000;
        peer.connectID = connectId;
    }
};

std::vector<u8> bytesOf(CBitStream stream, bool compressed)
{
    if (compressed)
        stream.Compress(1);
    return std::vector<u8>(stream.getBytes(), stream.getBytes() + stream.getBytesUsed());
}

// A client host connected to a session's server host over loopback, its
// join left at the server's first packet; what the server sends it is let go.
struct JoiningClient : orvtest::LoopbackEnetClient
{
    // Creates the session's server on a free port, then connects to it.
    bool hostAndConnect(CNet& net, std::chrono::steady_clock::time_point deadline)
    {
        net.sv_port = orvtest::freePort();
        if (!net.CreateServer())
            return false;
        installJoinHandlers();
        g_netCompression = false;
        if (!connect(net.sv_port))
            return false;
        while (peer->state != ENET_PEER_STATE_CONNECTED && std::chrono::steady_clock::now() < deadline) {
            service(1);
            net.server_Update();
        }
        return peer->state == ENET_PEER_STATE_CONNECTED;
    }
};

// The console captured for as long as it lives.
struct CapturedConsole
{
    orvtest::CapturingConsole console;
    CapturedConsole() { setConsole(&console); }
    ~CapturedConsole() { setConsole(nullptr); }
    CapturedConsole(const CapturedConsole&) = delete;
    CapturedConsole& operator=(const CapturedConsole&) = delete;
};

// A session's server host with one loopback client connected to it.
struct ConnectedSession
{
    CapturedConsole captured;
    const std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    CNet net;
    JoiningClient joining;
    const bool connected = joining.hostAndConnect(net, deadline);
    // The server's peer of the client (null when none is connected).
    ENetPeer* serverPeer()
    {
        ENetHost* server = net.serverHost;
        for (size_t i = 0; server && i < server->peerCount; ++i)
            if (server->peers[i].state == ENET_PEER_STATE_CONNECTED)
                return &server->peers[i];
        return nullptr;
    }
};

class Session : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setConsole(&console);
        net = std::make_unique<CNet>();
        ASSERT_TRUE(net->CreateServer());
        installJoinHandlers();
        g_netCompression = false;
    }
    void TearDown() override
    {
        net.reset();
        setConsole(nullptr);
    }
    bool handle(bool isServer, ENetPeer* peer, const std::vector<u8>& bytes)
    {
        return net->HandlePacket(isServer, peer, bytes.data(), bytes.size());
    }
    // A peer of no connection that outlives the session.
    ENetPeer* fakePeer(const char* dotted, u32 connectId)
    {
        peers.push_back(std::make_unique<FakePeer>(dotted, connectId));
        return &peers.back()->peer;
    }
    std::vector<std::unique_ptr<FakePeer>> peers;
    orvtest::CapturingConsole console;
    std::unique_ptr<CNet> net;
};

TEST(SessionHost, TheServerHostKeepsToTheProtocolsLimits)
{
    CNet net;
    net.sv_maxplayers = 16;
    ASSERT_TRUE(net.CreateServer());
    ASSERT_NE(net.serverHost, nullptr);
    EXPECT_EQ(net.serverHost->peerCount, 144u);
    EXPECT_EQ(net.serverHost->channelLimit, 1u);
    EXPECT_LE(net.serverHost->maximumPacketSize, 1u << 20);
    EXPECT_LE(net.serverHost->maximumWaitingData, 4u << 20);
    EXPECT_EQ(net.serverHost->duplicatePeers, 40u);
    EXPECT_TRUE(processHostsServer());
    EXPECT_FALSE(net.CreateServer()); // "Server already created"
    net.DisconnectServer();
    EXPECT_EQ(net.serverHost, nullptr);
    EXPECT_FALSE(processHostsServer());
}

TEST(SessionHost, SlotsBeyondThePumpIdsAreCutWithALine)
{
    orvtest::CapturingConsole console;
    setConsole(&console);
    {
        CNet net;
        net.sv_maxplayers = 300;
        net.sv_spectatorslots = 10;
        net.sv_reservedslots = -2;
        ASSERT_TRUE(net.CreateServer());
        EXPECT_EQ(net.sv_maxplayers, 255);
        EXPECT_EQ(net.sv_spectatorslots, 0);
        EXPECT_EQ(net.sv_reservedslots, 0);
        EXPECT_EQ(countLines(console.texts(), "sv_maxplayers 300 is outside 1 to 255: using 255"), 1);
    }
    setConsole(nullptr);
}

// The web service's join token is kept only when it is a plain short token;
// otherwise the client says why and makes no connection.
TEST(SessionHost, OneUpdateHandlesABoundedNumberOfEventsAndTheRestWaitForTheNext)
{
    orvtest::CapturingConsole console;
    setConsole(&console);
    {
        CNet net;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        JoiningClient joining;
        ASSERT_TRUE(joining.hostAndConnect(net, deadline));
        ENetHost* client = joining.host;
        ENetPeer* peer = joining.peer;
        const auto serviceClient = [&] { joining.service(1); };
        // Chat from a peer still joining is read and ignored: each packet is
        // one event of the server's host.
        const u32 bound = SessionLimits::kMaxEventsPerUpdate;
        const u32 sent = 3 * bound;
        CBitStream chat;
        chat.write_u8(PACKET_GAME_CHAT);
        chat.write_u8(0);
        chat.write_stringw(core::stringw(L"x"));
        for (u32 i = 0; i < sent; ++i) {
            ENetPacket* packet = enet_packet_create(chat.getBytes(), chat.getBytesUsed(), ENET_PACKET_FLAG_RELIABLE);
            ASSERT_EQ(enet_peer_send(peer, 0, packet), 0);
        }
        enet_host_flush(client);
        u32 handled = 0, most = 0, full = 0;
        while (handled < sent && std::chrono::steady_clock::now() < deadline) {
            net.server_Update();
            handled += net.serverEventsLastUpdate;
            most = std::max(most, net.serverEventsLastUpdate);
            full += net.serverEventsLastUpdate == bound ? 1 : 0;
            serviceClient();
        }
        EXPECT_EQ(handled, sent);
        EXPECT_LE(most, bound);
        // All of them were waiting at once: updates took the bound, not all.
        EXPECT_GE(full, 1u);
        EXPECT_NE(peer->state, ENET_PEER_STATE_DISCONNECTED);
    }
    setConsole(nullptr);
}

// The players' answers to a tick (acknowledgements, most of them without an
// event) wait in the server's socket until its next update: one update reads
// past the transport's first batch of datagrams, so that a packet behind
// more than a batch is handled in the same update and the socket does not
// fill up from one tick to the next.
TEST(SessionHost, AnUpdateReadsPastTheTransportsFirstBatchOfDatagrams)
{
    ConnectedSession session;
    ASSERT_TRUE(session.connected);
    CNet& net = session.net;
    JoiningClient& joining = session.joining;
    const auto deadline = session.deadline;
    // The join's first packet is answered by the transport: quiet first.
    for (int quiet = 0; quiet < 3 && std::chrono::steady_clock::now() < deadline;) {
        joining.service(1);
        net.server_Update();
        quiet = net.serverEventsLastUpdate == 0 ? quiet + 1 : 0;
    }
    // More datagrams than one batch that give no event (they name no
    // peer of the host), then one chat packet of the peer behind them.
    const int raw = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(raw, 0);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<u16>(net.sv_port));
    server.sin_addr.s_addr = address("127.0.0.1");
    const u8 noPeer[4] = {0x0F, 0xFE, 0, 0};
    const u32 batches = SessionLimits::kDatagramsPerPass * 3 / 2;
    for (u32 i = 0; i < batches; ++i)
        ASSERT_EQ(sendto(raw, noPeer, sizeof noPeer, 0, reinterpret_cast<const sockaddr*>(&server), sizeof server),
                  ssize_t(sizeof noPeer));
    close(raw);
    CBitStream chat;
    chat.write_u8(PACKET_GAME_CHAT);
    chat.write_u8(0);
    chat.write_stringw(core::stringw(L"x"));
    ENetPacket* packet = enet_packet_create(chat.getBytes(), chat.getBytesUsed(), ENET_PACKET_FLAG_RELIABLE);
    ASSERT_EQ(enet_peer_send(joining.peer, 0, packet), 0);
    enet_host_flush(joining.host);
    const u32 readBefore = net.serverHost->totalReceivedPackets;
    net.server_Update();
    EXPECT_EQ(net.serverEventsLastUpdate, 1u);
    EXPECT_GE(net.serverHost->totalReceivedPackets - readBefore, batches + 1);
}

// The server's socket holds a tick's datagrams of many players: it asks the
// system for more room than the transport's default (the system grants up
// to its own limit and reports twice what it keeps).
TEST(SessionHost, TheServerSocketAsksForRoomForManyPlayers)
{
    CNet net;
    net.sv_port = orvtest::freePort();
    ASSERT_TRUE(net.CreateServer());
    long systemLimit = 0;
    if (FILE* limit = std::fopen("/proc/sys/net/core/rmem_max", "r")) {
        if (std::fscanf(limit, "%ld", &systemLimit) != 1)
            systemLimit = 0;
        std::fclose(limit);
    }
    if (systemLimit <= 0)
        GTEST_SKIP() << "the system's limit of a socket's room is not readable";
    int room = 0;
    socklen_t size = sizeof room;
    ASSERT_EQ(getsockopt(net.serverHost->socket, SOL_SOCKET, SO_RCVBUF, &room, &size), 0);
    EXPECT_GE(long(room), std::min<long>(SessionLimits::kServerSocketBufferBytes, systemLimit));
}

// A server tick that runs long makes every round trip of that tick long.
// The transport's throttle answers a round trip longer than the last ones
// by shrinking the reliable data a peer may have in flight, down to one
// datagram a round trip, so that one long tick would leave the next ticks'
// snapshots queued: a peer of the server keeps the whole of its window.
TEST(SessionHost, APeerKeepsItsWholeSendWindowAfterALongTick)
{
    ConnectedSession session;
    ASSERT_TRUE(session.connected);
    ENetPeer* peer = session.serverPeer();
    ASSERT_NE(peer, nullptr);
    // The round trips the transport has measured so far are those of a
    // player in game, about a tick with a little spread (on loopback its
    // first measure is a millisecond or two, which it may take for a spread
    // as large as the round trip itself, and then keeps the window whole on
    // its own until its next measure five seconds later).
    peer->lastRoundTripTime = 33;
    peer->lastRoundTripTimeVariance = 5;
    peer->packetThrottleEpoch = enet_time_get();
    constexpr int kPackets = 12;
    constexpr size_t kPacketBytes = 4000;
    const std::vector<u8> payload(kPacketBytes, 0x5A);
    const auto sendRound = [&] {
        for (int i = 0; i < kPackets; ++i) {
            ENetPacket* packet = enet_packet_create(payload.data(), payload.size(), ENET_PACKET_FLAG_RELIABLE);
            ASSERT_EQ(enet_peer_send(peer, 0, packet), 0);
        }
        session.net.server_Update();
    };
    // The client takes a tick's packets in and acknowledges them at once.
    sendRound();
    int received = 0;
    ENetEvent event;
    while (received < kPackets && std::chrono::steady_clock::now() < session.deadline) {
        while (enet_host_service(session.joining.host, &event, 1) > 0)
            if (event.type == ENET_EVENT_TYPE_RECEIVE) {
                received += event.packet->dataLength == kPacketBytes ? 1 : 0;
                enet_packet_destroy(event.packet);
            }
    }
    ASSERT_EQ(received, kPackets);
    // The server's tick runs long before it reads those answers.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    session.net.server_Update();
    // The next tick's packets all go out at its flush.
    sendRound();
    EXPECT_EQ(peer->packetThrottle, u32(ENET_PEER_PACKET_THROTTLE_SCALE));
    EXPECT_GE(peer->reliableDataInTransit, u32(kPackets * kPacketBytes * 3 / 4));
}

// A peer on its way out (one we are disconnecting, for silence or a kick)
// takes nothing more: what is still sent to it before its disconnect event
// (the respawn time of a map change, a new rules state) is let go without a
// line, while a connected peer still takes it.
TEST(SessionHost, APeerOnItsWayOutTakesNoPacketAndNoLineIsSaidOfIt)
{
    ConnectedSession session;
    ASSERT_TRUE(session.connected);
    ENetPeer* peer = session.serverPeer();
    ASSERT_NE(peer, nullptr);
    // A type no other sender uses: its line is not held back by another's.
    auto packet = [] {
        CBitStream stream;
        stream.write_u8(251);
        stream.write_u32(105);
        return stream;
    };
    CBitStream first = packet();
    EXPECT_TRUE(session.net.SendToPeer(first, peer));
    session.net.dropPeer(peer);
    ASSERT_NE(peer->state, ENET_PEER_STATE_CONNECTED);
    for (int i = 0; i < 3; ++i) {
        CBitStream late = packet();
        EXPECT_FALSE(session.net.SendToPeer(late, peer));
        CBitStream plain = packet();
        EXPECT_FALSE(session.net.SendToPeerPlain(plain, peer));
    }
    EXPECT_EQ(countLines(session.captured.console.texts(), "was not sent"), 0);
}

// The client's update is bounded the same way: a server that sends faster
// than the client's handlers keep up leaves the rest for the next update.
TEST(SessionHost, OneClientUpdateHandlesABoundedNumberOfEventsAndTheRestWaitForTheNext)
{
    orvtest::CapturingConsole console;
    setConsole(&console);
    {
        ENetAddress bind{};
        bind.host = htonl(INADDR_LOOPBACK);
        bind.port = 0;
        ENetHost* server = enet_host_create(&bind, 4, 1, 0, 0);
        ASSERT_NE(server, nullptr);
        ENetAddress bound{};
        ASSERT_EQ(enet_socket_get_address(server->socket, &bound), 0);
        CNet net;
        g_netCompression = false;
        net.client_Connect(htonl(INADDR_LOOPBACK), bound.port);
        ASSERT_NE(net.serverPeer, nullptr);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        ENetPeer* peer = nullptr;
        ENetEvent event;
        const auto serviceServer = [&] {
            while (enet_host_service(server, &event, 1) > 0) {
                if (event.type == ENET_EVENT_TYPE_CONNECT)
                    peer = event.peer;
                if (event.type == ENET_EVENT_TYPE_RECEIVE)
                    enet_packet_destroy(event.packet);
            }
        };
        while (!(peer && net.serverPeer && net.serverPeer->state == ENET_PEER_STATE_CONNECTED) &&
               std::chrono::steady_clock::now() < deadline) {
            serviceServer();
            net.client_Update();
        }
        ASSERT_NE(peer, nullptr);
        ASSERT_EQ(net.serverPeer->state, ENET_PEER_STATE_CONNECTED);
        // Packets of a type the client has no handler for: each is one event
        // of the client's host, read and dropped.
        const u32 limit = SessionLimits::kMaxEventsPerUpdate;
        const u32 sent = 3 * limit;
        const u8 unknown[] = {250, 1, 2, 3};
        for (u32 i = 0; i < sent; ++i)
            ASSERT_EQ(enet_peer_send(peer, 0, enet_packet_create(unknown, sizeof unknown, ENET_PACKET_FLAG_RELIABLE)),
                      0);
        enet_host_flush(server);
        u32 handled = 0, most = 0, full = 0;
        while (handled < sent && net.serverPeer && std::chrono::steady_clock::now() < deadline) {
            net.client_Update();
            handled += net.clientEventsLastUpdate;
            most = std::max(most, net.clientEventsLastUpdate);
            full += net.clientEventsLastUpdate == limit ? 1 : 0;
            serviceServer();
        }
        EXPECT_EQ(handled, sent);
        EXPECT_LE(most, limit);
        // All of them were waiting at once: updates took the bound, not all.
        EXPECT_GE(full, 1u);
        ASSERT_NE(net.serverPeer, nullptr);
        net.DisconnectClient();
        enet_host_destroy(server);
    }
    setConsole(nullptr);
}

// A budget spent is told once (the server sets the flag); once the sender has
// been quiet long enough for the whole burst to come back, a second flood is
// told again.
TEST(SessionBudgets, ASecondFloodAfterAQuietSpellIsToldAgain)
{
    ChatBudget chat;
    SpawnRequestBudget spawns;
    RequestBudget* budgets[] = {&chat, &spawns};
    for (RequestBudget* budget : budgets) {
        SCOPED_TRACE(budget->burst);
        u64 now = 1000;
        for (int flood = 0; flood < 2; ++flood) {
            SCOPED_TRACE(flood);
            u32 taken = 0;
            for (int i = 0; i < 100; ++i)
                taken += budget->take(now) ? 1 : 0;
            EXPECT_EQ(taken, budget->burst);
            EXPECT_FALSE(budget->told);
            budget->told = true;
            // A little later: one more, the sender still told.
            now += budget->millisecondsPerRequest;
            EXPECT_TRUE(budget->take(now));
            EXPECT_FALSE(budget->take(now));
            EXPECT_TRUE(budget->told);
            // Quiet for the whole burst's time.
            now += u64(budget->burst) * budget->millisecondsPerRequest;
        }
    }
}

TEST(SessionJoinToken, OnlyAPlainTokenOfBoundedLengthIsKept)
{
    orvtest::CapturingConsole console;
    setConsole(&console);
    CNet net;
    struct Case
    {
        std::string token;
        bool kept;
    };
    const Case cases[] = {
        {"good", true},  {std::string(CNet::kMaxJoinTokenBytes, 't'), true},
        {std::string(CNet::kMaxJoinTokenBytes + 1, 't'), false}, {"", false}, {"a b", false},
        {"line\nbreak", false}, {"del\x7F", false}, {"high\xC3\xA9", false}, {"~!{}", true},
    };
    for (const Case& c : cases) {
        net.authToken = "before";
        JoinTokenAnswer answer;
        answer.token = c.token;
        answer.httpCode = 200;
        EXPECT_EQ(net.client_TakeJoinToken(answer), c.kept) << c.token.substr(0, 20);
        EXPECT_EQ(net.authToken, c.kept ? c.token : std::string("before"));
    }
    JoinTokenAnswer refused;
    refused.httpCode = 403;
    refused.statusMessage = std::string("no\x1B[2J") + std::string(300, 'x');
    refused.statusSubCode = 7;
    EXPECT_FALSE(net.client_TakeJoinToken(refused));
    const auto texts = console.texts();
    EXPECT_EQ(countLines(texts, "HTTPCode: 403"), 1);
    EXPECT_EQ(countLines(texts, "statusSubCode: 7"), 1);
    EXPECT_EQ(countLines(texts, std::string(201, 'x')), 0);
    for (const std::string& text : texts)
        EXPECT_EQ(text.find('\x1B'), std::string::npos);
    setConsole(nullptr);
}

TEST(SessionAddresses, LocalAddressesAndReasonNames)
{
    // The edges of each range: all of 127/8, 10/8 and 192.168/16; not
    // 172.16/12, nor the neighbours of the ranges.
    for (const char* local : {"127.0.0.1", "10.1.2.3", "192.168.0.1", "127.0.0.0", "127.255.255.255", "10.0.0.0",
                              "10.255.255.255", "192.168.0.0", "192.168.255.255"})
        EXPECT_TRUE(CNet::isLocalAddress(address(local))) << local;
    for (const char* remote : {"172.16.0.1", "11.0.0.1", "1.2.3.4", "172.31.255.255", "9.255.255.255", "100.0.0.1",
                               "126.255.255.255", "128.0.0.0", "192.167.255.255", "192.169.0.0", "1.10.0.1",
                               "1.0.0.0", "0.0.0.0"})
        EXPECT_FALSE(CNet::isLocalAddress(address(remote))) << remote;
    EXPECT_EQ(CNet::AddressToString(address("192.168.7.9")), "192.168.7.9");

    const std::pair<u8, const char*> names[] = {{0, "Wrong Password"}, {1, "Wrong Key"}, {3, "Build Mismatch"},
                                                {4, "Build Mismatch"}, {7, "Banned"},    {11, "Server Full"},
                                                {17, "Reason Unknown"}, {18, "Kicked"},   {19, "Wrong order of connection packets"},
                                                {21, "Reason Unknown"}};
    for (const auto& [code, name] : names)
        EXPECT_STREQ(CNet::getDisconnectReasonText(code), name) << int(code);
}

TEST_F(Session, TheFrameRefusesEmptyNullUnknownAndBadlyTaggedPackets)
{
    ENetPeer* p = fakePeer("127.0.0.1", 1);
    EXPECT_FALSE(handle(true, p, {}));
    EXPECT_EQ(countLines(console.texts(), "no packet_type received 0 0"), 1);
    for (u8 type : {15, 28})
        EXPECT_FALSE(handle(true, p, {type})) << int(type);
    EXPECT_EQ(countLines(console.texts(), "Unknown packet 28"), 1);

    g_netCompression = true;
    // Tagged as compressed, not decompressible.
    EXPECT_FALSE(handle(true, p, {26, 9, 9, 9, 9, 9, 1}));
    EXPECT_EQ(countLines(console.texts(), "no compression tag"), 1);
    // The plain tag: read as it is (26 at the server clears the map-loading flag).
    net->mapLoading = true;
    EXPECT_TRUE(handle(true, p, {26, 0}));
    EXPECT_FALSE(net->mapLoading);
}

TEST_F(Session, AShortPacketNeverReadsTheLastPacketsBytes)
{
    ENetPeer* p = fakePeer("127.0.0.1", 1);
    CBitStream longer;
    longer.write_u8(PACKET_GAME_MAPLOADING);
    longer.write_string("Maps/Long.orv");
    ASSERT_TRUE(handle(false, p, bytesOf(longer, false)));
    EXPECT_EQ(net->mapLoadingName, "Maps/Long.orv");
    // The same type with a length that promises 13 bytes and brings none:
    // the reused receive stream still holds the earlier name after it.
    const std::vector<u8> cut = {PACKET_GAME_MAPLOADING, 0, 13};
    EXPECT_FALSE(handle(false, p, cut));
    EXPECT_EQ(net->mapLoadingName, "Maps/Long.orv");
    EXPECT_EQ(countLines(console.texts(), "client_RecdMapLoading: error; count 1 packet 26 last 26 c1 0 c2 0"), 1);

    // With compression on and the plain tag, the tag is not part of the body.
    g_netCompression = true;
    EXPECT_FALSE(handle(false, p, {PACKET_GAME_MAPLOADING, 0, 0}));
    EXPECT_EQ(countLines(console.texts(), "client_RecdMapLoading: error; count 1 packet 26 last 26 c1 1 c2 0"), 1);
}

TEST_F(Session, BadInputFromOnePeerPrintsAFewLinesASecond)
{
    ENetPeer* p = fakePeer("127.0.0.1", 1);
    net->server_ConnectStep(p);
    for (int i = 0; i < 200; ++i)
        EXPECT_FALSE(handle(true, p, {42}));
    const long shown = countLines(console.texts(), "Unknown packet 42");
    EXPECT_GE(shown, 1);
    EXPECT_LE(shown, 2 * long(BadInputLines::kLinesPerSecond));
}

TEST_F(Session, BadlyCompressedPacketsFromOnePeerPrintAFewLinesASecond)
{
    ENetPeer* p = fakePeer("127.0.0.1", 1);
    net->server_ConnectStep(p);
    g_netCompression = true;
    // Tagged as compressed: too short to be, and not FastLZ.
    for (int i = 0; i < 200; ++i) {
        EXPECT_FALSE(handle(true, p, {26, 1}));
        EXPECT_FALSE(handle(true, p, {26, 9, 9, 9, 9, 9, 1}));
    }
    const long shown = countLines(console.texts(), "Decompress_FastLZ: output too");
    EXPECT_GE(shown, 1);
    EXPECT_LE(shown + countLines(console.texts(), "no compression tag"), 2 * long(BadInputLines::kLinesPerSecond));
}

TEST_F(Session, JoinRecordsAndPlayersAreKeptApartAndConnectIdsAreOneEach)
{
    ENetPeer* first = fakePeer("127.0.0.1", 55);
    ENetPeer* second = fakePeer("127.0.0.1", 55);
    net->server_ConnectStep(first);
    ASSERT_NE(net->joinRecordOf(first), nullptr);
    EXPECT_EQ(net->admittedPlayerOf(first), nullptr);
    EXPECT_EQ(net->joinRecordOf(first)->state, JOIN_SECURITY_SENT);
    EXPECT_LE(net->joinRecordOf(first)->key, 9999u);

    // A second connection with the same id: refused, no record.
    net->server_ConnectStep(second);
    EXPECT_EQ(net->joinRecordOf(second), nullptr);
    EXPECT_EQ(countLines(console.texts(), "connect id 55"), 1);
    EXPECT_EQ(countLines(console.texts(), "reason: Reason Unknown"), 1);
    EXPECT_EQ(net->awaiting_securitydata.size(), 1u);

    // A snapshot from a peer that is still joining is refused.
    EXPECT_FALSE(handle(true, first, {PACKET_GAME_SNAPSHOT, 1, 2}));
    EXPECT_EQ(countLines(console.texts(), "PACKET_GAME_SNAPSHOT: error, -1 peer data1"), 1);

    net->server_PeerGone(first);
    EXPECT_EQ(net->linkOf(first), nullptr);
    EXPECT_TRUE(net->awaiting_securitydata.empty());
    EXPECT_EQ(net->finishedRecords.size(), 1u);
}

class SessionWithWorld : public Session
{
protected:
    void SetUp() override
    {
        Session::SetUp();
        world = std::make_unique<CWorldState>();
        manager = std::make_unique<CPlayerManager>();
        world->players = manager.get();
        setPlayerManager(manager.get());
    }
    void TearDown() override
    {
        net.reset(); // its peers' players go first
        setPlayerManager(nullptr);
        manager.reset();
        world.reset();
        Session::TearDown();
    }
    // The client's answers of the join, as our client writes them.
    void answerUpTo(ENetPeer* peer, u32 key, int lastType, const std::string& name)
    {
        CBitStream security;
        security.write_u8(1);
        security.write_u32(key);
        security.write_u32(0); // build: the join services give none here
        security.write_string("");
        security.write_u32(7u * 1000u + key);
        security.write_string(name);
        security.write_string("");
        security.write_u8(0);
        security.write_bool(false);
        ASSERT_TRUE(handle(true, peer, bytesOf(security, false)));
        if (lastType == 1)
            return;
        CBitStream resources;
        resources.write_u8(3);
        resources.write_u32(key);
        resources.write_u32(7u * 1000u);
        resources.write_u16(0);
        ASSERT_TRUE(handle(true, peer, bytesOf(resources, false)));
        CBitStream caches;
        caches.write_u8(4);
        caches.write_u32(key);
        ASSERT_TRUE(handle(true, peer, bytesOf(caches, false)));
        if (lastType == 4)
            return;
        CBitStream scripts;
        scripts.write_u8(5);
        scripts.write_u32(key);
        scripts.write_string(name);
        ASSERT_TRUE(handle(true, peer, bytesOf(scripts, false)));
    }
    std::unique_ptr<CWorldState> world;
    std::unique_ptr<CPlayerManager> manager;
};

TEST_F(SessionWithWorld, ALanJoinIsAdmittedWithAnUnverifiedNameAndLaterJoinPacketsAreIgnored)
{
    ENetPeer* p = fakePeer("192.168.1.20", 9);
    net->server_ConnectStep(p);
    const u32 key = net->joinRecordOf(p)->key;
    answerUpTo(p, key, 5, "Lanner");
    CPlayer* player = net->admittedPlayerOf(p);
    ASSERT_NE(player, nullptr) << ::testing::PrintToString(console.texts());
    EXPECT_EQ(net->joinRecordOf(p), nullptr);
    EXPECT_NE(net->pumpOf(p), nullptr);
    EXPECT_EQ(player->username, "Lanner");
    // Behind a NAT everyone looks local: the name was never proved, and the
    // address alone gives no remote-console rights.
    EXPECT_FALSE(player->tokenVerified);
    EXPECT_FALSE(player->rconFlag);

    // A security answer after admission does not touch the player.
    CBitStream late;
    late.write_u8(1);
    late.write_u32(key);
    late.write_u32(0);
    late.write_string("");
    late.write_u32(7u * 1000u + key);
    late.write_string("Impostor");
    late.write_string("");
    late.write_u8(0);
    late.write_bool(false);
    EXPECT_TRUE(handle(true, p, bytesOf(late, false)));
    EXPECT_EQ(player->username, "Lanner");
    EXPECT_EQ(net->admittedPlayerOf(p), player);
    EXPECT_EQ(countLines(console.texts(), "Disconnecting player"), 0);
}

TEST_F(SessionWithWorld, SendsToEveryoneReachOnlyAdmittedPlayers)
{
    ENetPeer* joining = fakePeer("127.0.0.1", 1);
    net->server_ConnectStep(joining);
    CBitStream notice;
    notice.write_u8(PACKET_GAME_MSG);
    notice.write_string("hello");
    net->trafficSent = 0;
    serverSendToAll(notice);
    EXPECT_EQ(net->trafficSent, 0u); // nothing to a peer that is still joining

    ENetPeer* admitted = fakePeer("127.0.0.1", 2);
    net->server_ConnectStep(admitted);
    answerUpTo(admitted, net->joinRecordOf(admitted)->key, 5, "In");
    ASSERT_NE(net->admittedPlayerOf(admitted), nullptr);
    net->trafficSent = 0;
    serverSendToAll(notice);
    EXPECT_EQ(net->trafficSent, notice.getBytesUsed());
}

// A peer on its way out is passed over before any work on its packet: it is
// not compressed, and nothing is counted as sent. A peer still connected has
// its packet compressed and counted.
TEST_F(SessionWithWorld, ALeavingPeerCostsNoCompressionAndCountsNoTraffic)
{
    const bool compression = g_netCompression;
    g_netCompression = true;
    auto packet = [] {
        CBitStream stream;
        stream.write_u8(PACKET_GAME_MSG);
        stream.write_u8(0);
        stream.write_string(std::string(400, 'a'));
        return stream;
    };
    const u32 plainBytes = packet().getBytesUsed();
    ENetPeer* p = fakePeer("127.0.0.1", 9);
    for (ENetPeerState leaving : {ENET_PEER_STATE_DISCONNECT_LATER, ENET_PEER_STATE_DISCONNECTING,
                                  ENET_PEER_STATE_ACKNOWLEDGING_DISCONNECT, ENET_PEER_STATE_ZOMBIE}) {
        SCOPED_TRACE(int(leaving));
        p->state = leaving;
        CBitStream stream = packet();
        net->trafficSent = 0;
        EXPECT_FALSE(net->SendToPeer(stream, p));
        EXPECT_EQ(stream.getBytesUsed(), plainBytes); // left as it was
        EXPECT_EQ(net->trafficSent, 0u);
    }
    p->state = ENET_PEER_STATE_DISCONNECTED;
    CBitStream stream = packet();
    net->trafficSent = 0;
    net->SendToPeer(stream, p);
    EXPECT_LT(stream.getBytesUsed(), plainBytes);
    EXPECT_EQ(net->trafficSent, stream.getBytesUsed());
    g_netCompression = compression;
}

// A spectator's view position from its client: a finite one is taken; one
// that is not a number or infinite in either axis is refused with a line, and
// the view stays where it was.
TEST_F(SessionWithWorld, ASpectatorPositionThatIsNotFiniteIsRefused)
{
    ENetPeer* p = fakePeer("127.0.0.1", 6);
    net->server_ConnectStep(p);
    answerUpTo(p, net->joinRecordOf(p)->key, 5, "Watcher");
    CPlayer* player = net->admittedPlayerOf(p);
    ASSERT_NE(player, nullptr) << ::testing::PrintToString(console.texts());
    auto position = [&](f32 x, f32 y) {
        CBitStream stream;
        stream.write_u8(PACKET_GAME_SPECTATOR_POSITION);
        stream.write_u32(std::bit_cast<u32>(x));
        stream.write_u32(std::bit_cast<u32>(y));
        return handle(true, p, bytesOf(stream, false));
    };
    ASSERT_TRUE(position(300.0f, -40.0f));
    EXPECT_EQ(player->viewPosition, Vec2f(300.0f, -40.0f));
    const f32 nan = std::numeric_limits<f32>::quiet_NaN(), inf = std::numeric_limits<f32>::infinity();
    console.printed.clear();
    for (f32 bad : {nan, inf, -inf})
        for (bool inX : {true, false}) {
            SCOPED_TRACE(::testing::Message() << bad << (inX ? " in x" : " in y"));
            EXPECT_TRUE(position(inX ? bad : 10.0f, inX ? 10.0f : bad));
            EXPECT_EQ(player->viewPosition, Vec2f(300.0f, -40.0f));
        }
    // Said, within the peer's bound on such lines.
    EXPECT_GE(countLines(console.texts(), "A spectator position that is not a finite number is ignored"), 1);
    // The largest finite values are positions all the same.
    const f32 largest = std::numeric_limits<f32>::max();
    ASSERT_TRUE(position(largest, -largest));
    EXPECT_EQ(player->viewPosition, Vec2f(largest, -largest));
    EXPECT_EQ(net->admittedPlayerOf(p), player);
}

TEST_F(SessionWithWorld, AMapLoadingNoticeKeepsItsNameAndReachesOnlyAdmittedPlayers)
{
    // Nobody there: the name is kept all the same.
    net->trafficSent = 0;
    net->server_SendMapLoading("Maps/First.orv");
    EXPECT_EQ(net->mapLoadingName, "Maps/First.orv");
    EXPECT_EQ(net->trafficSent, 0u);

    ENetPeer* joining = fakePeer("127.0.0.1", 1);
    net->server_ConnectStep(joining);
    ENetPeer* admitted = fakePeer("127.0.0.1", 2);
    net->server_ConnectStep(admitted);
    answerUpTo(admitted, net->joinRecordOf(admitted)->key, 5, "In");
    ASSERT_NE(net->admittedPlayerOf(admitted), nullptr);
    net->trafficSent = 0;
    net->server_SendMapLoading("Maps/Second.orv");
    EXPECT_EQ(net->mapLoadingName, "Maps/Second.orv");
    // One packet: its type and the name (16-bit length, then the bytes).
    EXPECT_EQ(net->trafficSent, 1u + 2u + std::string("Maps/Second.orv").size());
}

// A map change sends the new map to every player, the ones on their way
// out too (a player stays until its peer's disconnect event): a peer that
// is leaving is passed over without a line, and its player is not kicked
// for the map it cannot take. A connected peer refusing the map still is.
TEST_F(SessionWithWorld, AMapChangePassesOverAPeerOnItsWayOutWithoutALineOrAKick)
{
    ENetPeer* p = fakePeer("127.0.0.1", 8);
    net->server_ConnectStep(p);
    answerUpTo(p, net->joinRecordOf(p)->key, 5, "Leaver");
    CPlayer* player = net->admittedPlayerOf(p);
    ASSERT_NE(player, nullptr) << ::testing::PrintToString(console.texts());
    ASSERT_FALSE(player->kicked);
    // The next map (made after the join, which had none to send).
    world->map = new CMap();
    world->map->CreateTileMap(12, 8, 8, "");
    for (ENetPeerState leaving : {ENET_PEER_STATE_DISCONNECT_LATER, ENET_PEER_STATE_DISCONNECTING,
                                  ENET_PEER_STATE_ACKNOWLEDGING_DISCONNECT, ENET_PEER_STATE_ZOMBIE}) {
        p->state = leaving;
        server_SendMap(*net, p);
    }
    EXPECT_EQ(countLines(console.texts(), "the map could not be sent"), 0);
    EXPECT_FALSE(player->kicked);

    // A peer that refuses it while not on its way out (this one has no
    // connection behind it) is told so and disconnected.
    p->state = ENET_PEER_STATE_DISCONNECTED;
    server_SendMap(*net, p);
    EXPECT_EQ(countLines(console.texts(), "the map could not be sent"), 1);
    EXPECT_TRUE(player->kicked);
    delete world->map;
    world->map = nullptr;
}

TEST_F(SessionWithWorld, WithNoPumpIdFreeTheJoinIsRefusedAsFullAndNoPlayerIsMade)
{
    std::vector<void*> taken;
    while (void* pump = replicationLink().createPump(nullptr, false))
        taken.push_back(pump);
    EXPECT_EQ(pumpIdsInUse(), 254u); // the ids the pumps hand out
    ENetPeer* p = fakePeer("127.0.0.1", 3);
    net->server_ConnectStep(p);
    answerUpTo(p, net->joinRecordOf(p)->key, 5, "Late");
    EXPECT_EQ(net->admittedPlayerOf(p), nullptr);
    EXPECT_EQ(manager->getPlayersCount(), 0);
    EXPECT_EQ(countLines(console.texts(), "reason: Server Full"), 1) << ::testing::PrintToString(console.texts());
    for (void* pump : taken)
        replicationLink().destroyPump(pump);
    EXPECT_EQ(pumpIdsInUse(), 0u);
}

TEST_F(SessionWithWorld, AWrongKeyOrOrderIsRefusedWithItsReason)
{
    ENetPeer* p = fakePeer("127.0.0.1", 4);
    net->server_ConnectStep(p);
    SecurityData* record = net->joinRecordOf(p);
    const u32 key = record->key;
    // The caches answer while the security answer is expected: wrong order.
    CBitStream caches;
    caches.write_u8(4);
    caches.write_u32(key);
    EXPECT_FALSE(handle(true, p, bytesOf(caches, false)));
    EXPECT_EQ(record->state, JOIN_REFUSED);
    EXPECT_EQ(countLines(console.texts(), "reason: Wrong order of connection packets"), 1);

    ENetPeer* q = fakePeer("127.0.0.1", 5);
    net->server_ConnectStep(q);
    const u32 otherKey = net->joinRecordOf(q)->key;
    answerUpTo(q, (otherKey + 1) % 10000, 1, "Wrong");
    EXPECT_EQ(net->joinRecordOf(q)->state, JOIN_REFUSED);
    EXPECT_EQ(countLines(console.texts(), "reason: Wrong Key"), 1);
}

} // namespace

namespace {

std::vector<std::string> g_loadedMods;

TEST_F(Session, ModNamesFromTheServerBecomePathsOnlyAsOnePlainDirectoryName)
{
    EXPECT_EQ(ModNameFromPath("./../Mods/Tanks/"), "Tanks");
    EXPECT_EQ(ModNameFromPath("Tanks/"), "Tanks");
    EXPECT_EQ(ModNameFromPath(""), "");
    for (const char* bad : {"", ".", "..", "a/b", "a\\b", "c:", "x\ny"})
        EXPECT_FALSE(isPlainDirectoryName(bad)) << bad;
    EXPECT_TRUE(isPlainDirectoryName("Tanks_2"));

    JoinServices saved = joinServices();
    g_loadedMods.clear();
    joinServices().loadMod = [](const std::string& name) {
        g_loadedMods.push_back(name);
        return true;
    };
    joinServices().clearMods = [] {};
    ENetPeer* server = fakePeer("127.0.0.1", 1);
    net->serverPeer = server;
    CBitStream resources;
    resources.write_u8(PACKET_GAME_RESOURCES);
    resources.write_string("A server");
    resources.write_string("contact");
    resources.write_u32(8);
    resources.write_u32(2);
    resources.write_u32(0);
    for (int i = 0; i < 4; ++i)
        resources.write_bool(true);
    const std::vector<std::string> mods = {"./../Mods/Tanks/", "./../Mods/../../home/x/", "./../Mods/a/b/",
                                           "./../Mods/../"};
    resources.write_u16(static_cast<u16>(mods.size()));
    for (const std::string& mod : mods)
        resources.write_string(mod);
    resources.write_u32(0); // no hashed strings
    EXPECT_TRUE(handle(false, server, bytesOf(resources, false)));
    // Loaded once before the file list is compared and once after the clean-up.
    EXPECT_EQ(g_loadedMods, (std::vector<std::string>{"Tanks", "Tanks"}));
    EXPECT_EQ(countLines(console.texts(), "not a plain directory name"), 3);
    EXPECT_EQ(net->joined_servername, "A server");
    net->serverPeer = nullptr;
    joinServices() = saved;
}


// The remote console over the game connection with a security manager of
// the built-in levels: what a player runs goes into the console's history,
// and the console's lines go to the players whose level may watch them.
class SessionWithSecurity : public SessionWithWorld
{
protected:
    void SetUp() override
    {
        SessionWithWorld::SetUp();
        std::filesystem::create_directories(dir.file("Security"));
        security = std::make_unique<CSecurity>([this](const std::string& name) { return dir.file(name); });
        security->loadSeclevs();
    }
    void TearDown() override
    {
        net.reset();
        security.reset();
        SessionWithWorld::TearDown();
    }
    CPlayer* admit(const char* dotted, u32 connectId, const std::string& name)
    {
        ENetPeer* peer = fakePeer(dotted, connectId);
        net->server_ConnectStep(peer);
        answerUpTo(peer, net->joinRecordOf(peer)->key, 5, name);
        return net->admittedPlayerOf(peer);
    }
    bool rcon(CPlayer* player, const std::string& line)
    {
        CBitStream stream;
        stream.write_u8(PACKET_GAME_RCON);
        stream.write_stringw(fromUtf8(line));
        return handle(true, player->peer, bytesOf(stream, false));
    }
    orvtest::TempDir dir;
    std::unique_ptr<CSecurity> security;
};

TEST_F(SessionWithSecurity, LinesRunOverTheConnectionGoIntoTheHistoryWithPasswordsMasked)
{
    CPlayer* admin = admit("10.0.0.5", 31, "Admin");
    ASSERT_NE(admin, nullptr) << ::testing::PrintToString(console.texts());
    admin->rconFlag = true;
    security->updatePlayerSeclev(admin);
    console.historySize = 3;
    ASSERT_TRUE(rcon(admin, "/echo one"));
    ASSERT_TRUE(rcon(admin, "/echo one"));
    ASSERT_TRUE(rcon(admin, "/sv_rconpassword Secret123"));
    ASSERT_TRUE(rcon(admin, "/echo two"));
    ASSERT_TRUE(rcon(admin, "/echo three"));
    const auto& history = console.getHistory();
    ASSERT_EQ(history.size(), 3u);
    EXPECT_EQ(toUtf8(history[0]), "/sv_rconpassword ********");
    EXPECT_EQ(toUtf8(history[1]), "/echo two");
    EXPECT_EQ(toUtf8(history[2]), "/echo three");
    // Refused lines and logins are not run, so they are not kept.
    CPlayer* other = admit("10.0.0.6", 32, "Other");
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(rcon(other, "/kickid 1"));
    ASSERT_TRUE(rcon(other, "/login guess"));
    EXPECT_EQ(toUtf8(console.getHistory()[2]), "/echo three");
}

TEST_F(SessionWithSecurity, ConsoleLinesReachOnlyRemotePlayersWhoseLevelMayWatch)
{
    CPlayer* watcher = admit("10.0.0.5", 41, "Watcher");
    CPlayer* normal = admit("10.0.0.6", 42, "Normal");
    ASSERT_NE(watcher, nullptr);
    ASSERT_NE(normal, nullptr);
    watcher->rconFlag = true;
    security->updatePlayerSeclev(watcher);

    const core::stringw line = L"a line of the console";
    CBitStream expected;
    expected.write_u8(PACKET_GAME_RCON);
    expected.write_stringw(line);
    net->trafficSent = 0;
    net->server_SendConsoleLineToViewers(line);
    // One packet 10, to the watcher only.
    EXPECT_EQ(net->trafficSent, expected.getBytesUsed());

    // Nobody may watch: nothing is sent.
    watcher->rconFlag = false;
    security->updatePlayerSeclev(watcher);
    net->trafficSent = 0;
    net->server_SendConsoleLineToViewers(line);
    EXPECT_EQ(net->trafficSent, 0u);

    // Both may watch: one packet each.
    for (CPlayer* player : {watcher, normal}) {
        player->rconFlag = true;
        security->updatePlayerSeclev(player);
    }
    net->trafficSent = 0;
    net->server_SendConsoleLineToViewers(line);
    EXPECT_EQ(net->trafficSent, 2 * expected.getBytesUsed());
    // A player of this process, or one whose peer is not its admitted
    // connection, gets nothing.
    normal->local = true;
    ENetPeer* admitted = watcher->peer;
    watcher->peer = fakePeer("10.0.0.9", 99);
    net->trafficSent = 0;
    net->server_SendConsoleLineToViewers(line);
    EXPECT_EQ(net->trafficSent, 0u);
    normal->local = false;
    watcher->peer = admitted;
}


TEST_F(SessionWithSecurity, ASpectatorWhoseLevelLostSpectatingAsksItsServerForAPlayingTeam)
{
    // No level at all: no access check passes, "spectator" neither.
    orvtest::writeFile(dir.file("Security/seclevs.cfg"), "levels_active = 1\nlevels_files = \n");
    security->loadSeclevs();
    auto* rules = new CRules();
    rules->teams.push_back(std::make_unique<CTeam>(0, rules, 0));
    rules->teams.push_back(std::make_unique<CTeam>(1, rules, 0));
    world->rules = rules;
    CPlayer* local = manager->AddPlayer(nullptr, new CPlayer());
    ASSERT_TRUE(local->MakeLocalPlayer(77, 0));
    local->team = 200;
    ASSERT_FALSE(security->checkAccess_Feature(local, "spectator"));
    // Connected to a server: a client host and the server's peer.
    net->clientHost = enet_host_create(nullptr, 1, 2, 0, 0);
    ASSERT_NE(net->clientHost, nullptr);
    net->serverPeer = fakePeer("127.0.0.1", 77);
    net->cl_team = 1;

    CBitStream levels;
    levels.write_u8(PACKET_GAME_SECLEV);
    levels.write_string("A server");
    levels.write_u8(0); // no levels
    net->trafficSent = 0;
    EXPECT_TRUE(handle(false, net->serverPeer, bytesOf(levels, false)));
    EXPECT_EQ(countLines(console.texts(), "Spectator access revoked"), 1);
    // 200 is not below the two teams: team 200 mod 2, sent as player info.
    EXPECT_EQ(net->cl_team, 0);
    EXPECT_GT(net->trafficSent, 0u);
    EXPECT_TRUE(local->infoChanged);

    // A player that keeps watching, or plays, asks for nothing.
    local->team = 1;
    net->trafficSent = 0;
    EXPECT_TRUE(handle(false, net->serverPeer, bytesOf(levels, false)));
    EXPECT_EQ(net->trafficSent, 0u);
    EXPECT_EQ(countLines(console.texts(), "Spectator access revoked"), 1);

    net->serverPeer = nullptr;
    enet_host_destroy(net->clientHost);
    net->clientHost = nullptr;
    world->rules = nullptr;
    delete rules;
}

} // namespace

namespace {

// A client session (no server host, no compression) and the fake peer of its
// server, with a capturing console installed before the session is made and
// taken away after it goes.
struct ConsoleInstalled
{
    orvtest::CapturingConsole console;
    ConsoleInstalled() { setConsole(&console); }
    ~ConsoleInstalled() { setConsole(nullptr); }
};
struct ClientOfAFakeServer : ConsoleInstalled
{
    CNet net;
    FakePeer server{"127.0.0.1", 7};
    ClientOfAFakeServer() { g_netCompression = false; }
};

// A server's message on a client: a line of the chat, cut to a chat line's
// 300 characters, and counted against what the server's code may write a
// second, however many it sends.
TEST(SessionClient, AServersMessagesAreChatLinesWithinItsCodesBound)
{
    ClientOfAFakeServer client;
    struct CapturingChat : CChatConsole
    {
        std::vector<std::string> lines;
        void writeLine(std::string_view text, SColor) override { lines.emplace_back(text); }
    } chat;
    static uint64_t now = 5000000;
    setOutputClock([] { return now; });
    receivedOutputBound() = OutputBound{};
    const auto send = [&](const core::stringw& text) {
        CBitStream stream;
        stream.write_u8(0);
        stream.write_stringw(text);
        stream.ResetBitIndex();
        return client_RecdMsg(client.net, &client.server.peer, stream);
    };
    core::stringw longText;
    for (int i = 0; i < 1000; ++i)
        longText.append(L'm');
    EXPECT_TRUE(send(longText));
    ASSERT_EQ(chat.lines.size(), 1u);
    EXPECT_EQ(chat.lines[0], " * " + std::string(300, 'm'));
    for (int i = 0; i < 1000; ++i)
        send(core::stringw(L"again ") + core::stringw(i));
    EXPECT_EQ(chat.lines.size(), size_t(OutputBound::kLinesPerSecond));
    setOutputClock(nullptr);
    receivedOutputBound() = OutputBound{};
}

// A client (no server host): a script code packet whose record cannot be read
// is refused with the counted line, and nothing is rebuilt.
TEST(SessionClient, AScriptCodePacketThatCannotBeReadIsRefusedWithItsLine)
{
    ClientOfAFakeServer client;
    const std::vector<u8> junk = {PACKET_GAME_SCRIPTCODE, 0xFF, 0xFF, 0xFF};
    EXPECT_FALSE(client.net.HandlePacket(false, &client.server.peer, junk.data(), junk.size()));
    EXPECT_EQ(countLines(client.console.texts(), "client_RecdScriptCode: error; count 1 packet 24"), 1);
}

// A server may send a client the packets it prints a line of its own for
// (an empty type, a map restart a client never asks for) as fast as it
// likes: the client says a few of them a second, not one a packet.
TEST(SessionClient, TheLinesAServersEmptyAndRestartPacketsPrintAreAFewASecond)
{
    ClientOfAFakeServer client;
    const u8 empty[] = {PACKET_NULL};
    const u8 restart[] = {PACKET_GAME_RESTARTMAP};
    constexpr int kEach = 400;
    testing::internal::CaptureStdout();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kEach; ++i) {
        client.net.HandlePacket(false, &client.server.peer, empty, sizeof empty);
        client.net.HandlePacket(false, &client.server.peer, restart, sizeof restart);
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    const std::string out = testing::internal::GetCapturedStdout();
    const auto count = [&out](const std::string& text) {
        long n = 0;
        for (size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1))
            ++n;
        return n;
    };
    const long emptyLines = count("NULL PACKET! [server 0]");
    const long restartLines = count("PACKET_GAME_RESTARTMAP  should not get this");
    // The seconds the loop touched, each with its few lines.
    const long seconds = long(std::chrono::duration_cast<std::chrono::seconds>(elapsed).count()) + 2;
    EXPECT_GE(emptyLines, 1);
    EXPECT_GE(restartLines, 1);
    EXPECT_LE(emptyLines + restartLines, seconds * long(BadInputLines::kLinesPerSecond));
}

} // namespace
