#pragma once
// A protocol test client: one ENet connection to a server under test that
// can send any packet, well-formed or not, at any step of the join, and
// reads what the server sends (decompressed once the server's security
// packet has switched compression on).
//
//   orvtest::ProtocolClient client;
//   ASSERT_TRUE(client.connect(port));
//   ASSERT_TRUE(client.joinUntil(orvtest::JoinStep::InGame, build));
#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "data/BitStream.h"

struct _ENetHost;
struct _ENetPeer;

namespace orvtest {

enum class JoinStep {
    Connected,      // ENet connection only
    SecuritySent,   // packet 1 answered
    ResourcesSent,  // packet 3 answered
    CachesSent,     // packet 4 answered
    ScriptsSent,    // packet 5 answered (admitted)
    InGame,         // rules and map received, map answered
};

// A hardware identifier that passes the server's test.
inline constexpr uint32_t kTestHardwareId = 7u * 1234567u;

class ProtocolClient
{
public:
    ProtocolClient();
    // Sends from the given local IPv4 address (e.g. "127.0.0.2"), so that a
    // test can be a second address on this machine.
    explicit ProtocolClient(const char* bindAddress);
    ~ProtocolClient();
    ProtocolClient(const ProtocolClient&) = delete;
    ProtocolClient& operator=(const ProtocolClient&) = delete;

    // ENet connection to 127.0.0.1:port; false when it does not come up.
    bool connect(int port, std::chrono::milliseconds timeout = std::chrono::seconds(20), uint32_t connectData = 0);
    // Sends the bytes exactly as given (no compression, no tag).
    void sendRaw(const std::vector<uint8_t>& bytes);
    // Sends the stream as the game does: compressed with its tag while the
    // server's compression is on.
    void send(const CBitStream& stream);
    // Services the connection for a while, collecting packets.
    void service(std::chrono::milliseconds duration);
    // The next packet of the type (stream after the type byte); nullopt when
    // none came in time or the connection ended.
    std::optional<CBitStream> waitFor(uint8_t type, std::chrono::milliseconds timeout = std::chrono::seconds(60));
    // Waits until the server ends the connection; true when it did.
    bool waitForDisconnect(std::chrono::milliseconds timeout = std::chrono::seconds(60));
    // Runs the join as the game's client does up to the step; false when a
    // step's packet did not come.
    bool joinUntil(JoinStep step, uint32_t build, const std::string& name = "Tester");
    // One step of the same without waiting: answers the packets that came,
    // up to the target; true once the target is reached.
    bool advance(JoinStep target, uint32_t build, const std::string& name = "Tester");
    JoinStep reached = JoinStep::Connected;
    // The connection's ENet connect id (the same on both ends), 0 before connecting.
    uint32_t connectId() const;
    // Starts the ENet connection without waiting (service() completes it).
    bool startConnect(int port, uint32_t connectData = 0);

    // The account token the join's security answer carries.
    std::string token;
    // Packet 1's values and the reason of a packet 2, when one came.
    uint32_t key = 0;
    bool compression = false;
    std::optional<uint8_t> disconnectReason;
    std::string disconnectText;
    bool connected = false;
    bool ended = false;
    // When set, every snapshot from the server is answered with an empty
    // snapshot that acknowledges it, as a client in game does (the server
    // drops a peer in game that leaves 391 snapshots unanswered).
    bool acknowledgeSnapshots = true;
    // The acknowledgement trails the snapshot answered by this many (a slow
    // connection's round trip, in snapshots).
    uint32_t acknowledgementLag = 0;
    uint32_t serverSnapshotCounter = 0;
    uint32_t ownSnapshotCounter = 0;
    // Types of every packet received, in order, and the bytes as they came.
    std::vector<uint8_t> receivedTypes;
    uint64_t bytesReceived = 0;
    // The bytes received (as they came) by the packet type they held.
    std::array<uint64_t, 256> bytesByType{};
    // Every datagram received as it came over the wire: ENet's headers, and
    // 28 bytes of IPv4 and UDP headers for each.
    uint64_t wireBytesReceived() const;
    // Datagrams received, and the connection's round trip as ENet measures
    // it (ms; 0 before connecting).
    uint64_t datagramsReceived() const;
    uint32_t roundTripMs() const;

private:
    void take(const uint8_t* bytes, size_t size);
    _ENetHost* host = nullptr;
    _ENetPeer* peer = nullptr;
    std::deque<std::pair<uint8_t, CBitStream>> inbox;
};

// The build number a server printed ("Server created on %i (BUILD %i)").
int buildFromServerOutput(const std::string& output);

} // namespace orvtest
