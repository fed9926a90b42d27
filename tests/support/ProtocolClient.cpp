/*
 * Drives one ENet connection to a server under test from the calling thread: nothing arrives
 * unless service() is run, directly or by one of the waiting methods. service() hands the received
 * packets to take(), which undoes compression, notes the type, answers snapshots at once and
 * queues the other types in the inbox. waitFor() and advance() remove packets from that inbox, and
 * advance() uses them to move the join forward one answer at a time. A connection has to be up
 * before the join starts, and the compression flag read from packet 1 governs both directions from
 * then on.
 */
#include "ProtocolClient.h"

#include <enet/enet.h>

#include <mutex>
#include <regex>
#include <thread>

namespace orvtest {

namespace {
struct EnetOnce
{
    EnetOnce() { enet_initialize(); }
};

// Compression works in one scratch buffer of the process (the game's main
// thread is its only user): clients serviced by threads of their own take
// turns at it.
std::mutex& compressionTurn()
{
    static std::mutex turn;
    return turn;
}

std::chrono::steady_clock::time_point deadlineAfter(std::chrono::milliseconds timeout)
{
    return std::chrono::steady_clock::now() + timeout;
}
} // namespace

ProtocolClient::ProtocolClient()
{
    // A static local is built once even when several threads construct clients together, and here
    // it runs before the host below needs ENet.
    static EnetOnce once;
    // Room for one peer and one channel, without bandwidth limits; sendRaw() therefore uses
    // channel 0.
    host = enet_host_create(nullptr, 1, 1, 0, 0);
}

ProtocolClient::ProtocolClient(const char* bindAddress)
{
    static EnetOnce once;
    ENetAddress local{};
    enet_address_set_host(&local, bindAddress);
    // Port 0 leaves the choice of local port to the system, so several clients can share one
    // address.
    local.port = 0;
    host = enet_host_create(&local, 1, 1, 0, 0);
}

ProtocolClient::~ProtocolClient()
{
    // The server is told only when the connection is up and not already over. The flush puts the
    // notice on the wire before the host is destroyed.
    if (peer && connected && !ended) {
        enet_peer_disconnect_now(peer, 0);
        enet_host_flush(host);
    }
    if (host)
        enet_host_destroy(host);
}

bool ProtocolClient::connect(int port, std::chrono::milliseconds timeout, uint32_t connectData)
{
    if (!host)
        return false;
    if (!startConnect(port, connectData))
        return false;
    const auto deadline = deadlineAfter(timeout);
    // The result comes from events seen in service(), so a refusal sets `ended` and stops the wait
    // before the time-out.
    while (!connected && !ended && std::chrono::steady_clock::now() < deadline)
        service(std::chrono::milliseconds(20));
    return connected;
}

void ProtocolClient::take(const uint8_t* bytes, size_t size)
{
    CBitStream stream;
    if (size > 0)
        stream.putBytes(bytes, static_cast<u32>(size));
    stream.ResetBitIndex();
    // The server's first packet 1 is plain; after it, compression is on when it said so.
    if (compression && size > 0) {
        // The lock ends with this block. The snapshot answer further down goes through send(),
        // which takes the same non-recursive mutex and would deadlock if it were still held.
        std::unique_lock<std::mutex> turn(compressionTurn());
        // A packet that does not decompress is read as sent, less its last byte, the tag: of 11
        // bytes received, 10 are kept.
        if (!stream.Decompress()) {
            CBitStream plain;
            plain.putBytes(bytes, static_cast<u32>(size - 1));
            stream = plain;
        }
        stream.ResetBitIndex();
    }
    u8 type = 0;
    if (!stream.saferead_u8(type))
        return;
    receivedTypes.push_back(type);
    // Counts the size as received, before decompression and with the tag, under the type found
    // after decompression.
    bytesByType[type] += size;
    if (type == 2) {
        u8 reason = 0;
        // Reading from a copy leaves the queued stream just after its type byte, where waitFor()
        // promises it.
        CBitStream copy = stream;
        if (copy.saferead_u8(reason)) {
            disconnectReason = reason;
            if (reason == 7) {
                core::stringw text;
                // Wide characters are cut to seven bits to fit a plain string: ASCII stays as it
                // is, while 0xE9 becomes 0x69, 'i'.
                if (copy.saferead_stringw(text))
                    for (u32 i = 0; i < text.size(); ++i)
                        disconnectText += static_cast<char>(text[i] & 0x7F);
            }
        }
    }
    if (type == 6) {
        CBitStream copy = stream;
        u32 counter = 0;
        // Only a counter above the highest seen is answered, so a repeated or late snapshot causes
        // no second answer.
        if (copy.saferead_u32(counter) && counter > serverSnapshotCounter) {
            serverSnapshotCounter = counter;
            if (acknowledgeSnapshots) {
                CBitStream answer;
                answer.write_u8(6);
                answer.write_u32(++ownSnapshotCounter);
                // With a lag of 3, snapshot 10 acknowledges 7; with a lag of 12 it gives 0, as the
                // unsigned subtraction would wrap.
                answer.write_u32(serverSnapshotCounter > acknowledgementLag ? serverSnapshotCounter - acknowledgementLag
                                                                            : 0);
                answer.write_u32(0);
                send(answer);
            }
        }
        // Snapshots are not kept: a client in game gets thirty a second.
        return;
    }
    inbox.emplace_back(type, stream);
}

void ProtocolClient::service(std::chrono::milliseconds duration)
{
    const auto deadline = deadlineAfter(duration);
    // The body runs at least once, so a duration of 0 still handles what is already pending,
    // without blocking. The deadline is checked only once a call to ENet brings no event.
    do {
        ENetEvent event;
        while (host && enet_host_service(host, &event, duration.count() > 0 ? 5 : 0) > 0) {
            if (event.type == ENET_EVENT_TYPE_CONNECT)
                connected = true;
            else if (event.type == ENET_EVENT_TYPE_DISCONNECT)
                ended = true;
            else if (event.type == ENET_EVENT_TYPE_RECEIVE) {
                bytesReceived += event.packet->dataLength;
                take(event.packet->data, event.packet->dataLength);
                enet_packet_destroy(event.packet);
            }
        }
    } while (std::chrono::steady_clock::now() < deadline);
}

uint64_t ProtocolClient::wireBytesReceived() const
{
    if (!host)
        return 0;
    // Three datagrams holding 300 bytes in total give 300 + 3 * 28 = 384.
    return uint64_t(host->totalReceivedData) + 28u * uint64_t(host->totalReceivedPackets);
}

uint64_t ProtocolClient::datagramsReceived() const { return host ? uint64_t(host->totalReceivedPackets) : 0; }

uint32_t ProtocolClient::roundTripMs() const { return peer ? uint32_t(peer->roundTripTime) : 0; }

void ProtocolClient::sendRaw(const std::vector<uint8_t>& bytes)
{
    if (!peer)
        return;
    ENetPacket* packet = enet_packet_create(bytes.empty() ? nullptr : bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
    // ENet owns the packet once it is queued; after a failed send it is still ours to free.
    if (packet && enet_peer_send(peer, 0, packet) != 0)
        enet_packet_destroy(packet);
    enet_host_flush(host);
}

void ProtocolClient::send(const CBitStream& stream)
{
    // Compression changes the stream in place, so it works on a copy and the caller can send the
    // same stream again.
    CBitStream copy(stream);
    if (compression) {
        std::lock_guard<std::mutex> turn(compressionTurn());
        copy.Compress(1);
    }
    std::vector<uint8_t> bytes(copy.getBytes(), copy.getBytes() + copy.getBytesUsed());
    sendRaw(bytes);
}

std::optional<CBitStream> ProtocolClient::waitFor(uint8_t type, std::chrono::milliseconds timeout)
{
    const auto deadline = deadlineAfter(timeout);
    for (;;) {
        // The inbox is searched before the time and the connection are checked, so a packet that
        // came before a disconnect is still returned. Packets of other types keep their place.
        // Type 6 is never queued, so waiting for it finds nothing.
        for (auto it = inbox.begin(); it != inbox.end(); ++it)
            if (it->first == type) {
                CBitStream found = it->second;
                inbox.erase(it);
                return found;
            }
        if (ended || std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        service(std::chrono::milliseconds(20));
    }
}

bool ProtocolClient::waitForDisconnect(std::chrono::milliseconds timeout)
{
    const auto deadline = deadlineAfter(timeout);
    while (!ended && std::chrono::steady_clock::now() < deadline)
        service(std::chrono::milliseconds(20));
    return ended;
}

namespace {
// The oldest packet of the type, removed from the inbox, or nullopt at once; it never services the
// connection.
std::optional<CBitStream> takeType(std::deque<std::pair<uint8_t, CBitStream>>& inbox, uint8_t type)
{
    for (auto it = inbox.begin(); it != inbox.end(); ++it)
        if (it->first == type) {
            CBitStream found = it->second;
            inbox.erase(it);
            return found;
        }
    return std::nullopt;
}
} // namespace

bool ProtocolClient::advance(JoinStep target, uint32_t build, const std::string& name)
{
    // One call can pass several steps when their packets are already queued. A false return for a
    // packet not yet there leaves `reached` alone, so the next call resumes at the same step.
    while (reached < target && connected && !ended) {
        switch (reached) {
        case JoinStep::Connected: {
            auto security = takeType(inbox, 1);
            if (!security)
                return false;
            u32 k = 0;
            bool c = false, baselines = false;
            if (!security->saferead_u32(k) || !security->saferead_bool(c) || !security->saferead_bool(baselines))
                return false;
            key = k;
            // Set before the answer is sent, so that the answer itself is already compressed when
            // the server asked for it.
            compression = c;
            CBitStream answer;
            answer.write_u8(1);
            answer.write_u32(key);
            answer.write_u32(build);
            answer.write_string("");
            // The identifier is shifted by the session's key here: key 5 gives 8641969 + 5 =
            // 8641974. The answer to packet 3 carries it unshifted.
            answer.write_u32(kTestHardwareId + key);
            answer.write_string(name);
            answer.write_string(token);
            answer.write_u8(0);
            answer.write_bool(false);
            send(answer);
            reached = JoinStep::SecuritySent;
            break;
        }
        case JoinStep::SecuritySent: {
            if (!takeType(inbox, 3))
                return false;
            CBitStream resources;
            resources.write_u8(3);
            resources.write_u32(key);
            resources.write_u32(kTestHardwareId);
            resources.write_u16(0);
            send(resources);
            reached = JoinStep::ResourcesSent;
            break;
        }
        case JoinStep::ResourcesSent: {
            if (!takeType(inbox, 4))
                return false;
            CBitStream caches;
            caches.write_u8(4);
            caches.write_u32(key);
            send(caches);
            reached = JoinStep::CachesSent;
            break;
        }
        case JoinStep::CachesSent: {
            if (!takeType(inbox, 5))
                return false;
            CBitStream scripts;
            scripts.write_u8(5);
            scripts.write_u32(key);
            scripts.write_string(name);
            send(scripts);
            reached = JoinStep::ScriptsSent;
            break;
        }
        case JoinStep::ScriptsSent: {
            bool haveRules = false, haveMap = false;
            // Looks without removing, since the two packets can come in either order and over
            // several calls; taking one early would lose it for the next call.
            for (const auto& entry : inbox) {
                haveRules |= entry.first == 22;
                haveMap |= entry.first == 11;
            }
            if (!haveRules || !haveMap)
                return false;
            takeType(inbox, 22);
            takeType(inbox, 11);
            CBitStream map;
            map.write_u8(11);
            map.write_u32(12345);
            send(map);
            reached = JoinStep::InGame;
            break;
        }
        case JoinStep::InGame:
            break;
        }
    }
    return reached >= target;
}

bool ProtocolClient::joinUntil(JoinStep step, uint32_t build, const std::string& name)
{
    const auto deadline = deadlineAfter(std::chrono::seconds(60));
    // Tries the queued packets first, then services briefly and tries again, for at most about 60
    // seconds over the whole join.
    while (!advance(step, build, name)) {
        if (ended || std::chrono::steady_clock::now() >= deadline)
            return false;
        service(std::chrono::milliseconds(10));
    }
    return true;
}

uint32_t ProtocolClient::connectId() const { return peer ? peer->connectID : 0; }

bool ProtocolClient::startConnect(int port, uint32_t connectData)
{
    if (!host)
        return false;
    ENetAddress address{};
    enet_address_set_host(&address, "127.0.0.1");
    address.port = static_cast<enet_uint16>(port);
    // Only queues the request: a peer returned here is not yet connected, which service() reports
    // later through `connected`.
    peer = enet_host_connect(host, &address, 1, connectData);
    return peer != nullptr;
}

int buildFromServerOutput(const std::string& output)
{
    std::smatch match;
    static const std::regex created(R"(Server created on \d+ \(BUILD (\d+)\))");
    // The first match counts: "Server created on 5000 (BUILD 1234)" gives 1234, and output without
    // such a line gives -1.
    if (std::regex_search(output, match, created))
        return std::stoi(match[1].str());
    return -1;
}

} // namespace orvtest
