// Fuzzes the packet dispatch of the game connection (CNet::HandlePacket) on
// both sides: the first byte picks the side, the compression flag and the
// join state of the sending peer's record; the rest is the packet. Whatever
// the bytes: no crash, a peer is a join record or a player and never both,
// and bad input prints a bounded number of lines a second.
#include <enet/enet.h>

#include <chrono>
#include <cstdint>
#include <cstring>

#include "console/Console.h"
#include "console/ConsoleColour.h"
#include "net/DeltaMode.h"
#include "net/join/JoinServices.h"
#include "net/session/Net.h"
#include "net/session/PeerLink.h"
#include "net/session/SnapshotReceive.h"

extern bool g_netCompression;

namespace {
struct CountingConsole : CConsole
{
    size_t errorLines = 0;
    void writeLine(std::string_view, SColor colour) override
    {
        if (colour.color == ConsoleColour::ERROR.color)
            ++errorLines;
    }
};

constexpr u32 kStates[8] = {JOIN_SECURITY_SENT, JOIN_ACCOUNT_CHECK, JOIN_CLEARED,      JOIN_RESOURCES_SENT,
                            JOIN_CACHES_SENT,   JOIN_SCRIPTS_SENT,  JOIN_SENDING_FILES, JOIN_REFUSED};
constexpr u32 kKey = 1234;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CountingConsole* console = [] {
        auto* c = new CountingConsole;
        setConsole(c);
        return c;
    }();
    static CNet* net = [] {
        auto* n = new CNet();
        n->CreateServer();
        installJoinHandlers();
        return n;
    }();
    // A peer that is not connected: whatever the handlers send or
    // disconnect goes nowhere, and nothing waits in its queues.
    static ENetPeer* peer = [] {
        auto* p = new ENetPeer;
        std::memset(p, 0, sizeof(ENetPeer));
        p->address.host = 0x0100007F; // 127.0.0.1
        p->address.port = 40000;
        p->connectID = 77;
        return p;
    }();
    static const auto start = std::chrono::steady_clock::now();
    if (size == 0)
        return 0;

    const u8 control = data[0];
    const bool isServer = (control & 1) != 0;
    g_netCompression = (control & 2) != 0;
    g_deltaMode = true;

    // The peer as a joining peer in the chosen state.
    if (net->linkOf(peer) == nullptr || net->admittedPlayerOf(peer)) {
        net->server_PeerGone(peer);
        peer->connectID = 77;
        net->server_ConnectStep(peer);
    }
    if (SecurityData* record = net->joinRecordOf(peer)) {
        record->key = kKey;
        record->state = kStates[(control >> 2) & 7];
    }
    if (PeerLink* link = net->linkOf(peer))
        link->dropping = false;
    // On the client side the peer is the client's server.
    net->serverPeer = isServer ? nullptr : peer;

    net->HandlePacket(isServer, peer, data + 1, size - 1);

    if (PeerLink* link = net->linkOf(peer)) {
        const bool joining = link->kind == PeerLink::Kind::Joining;
        if (joining != (link->join != nullptr) || (!joining && link->player == nullptr))
            __builtin_trap(); // a peer is exactly one of a join record and a player
    }
    net->client_Update(); // frees finished records
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
    // The session's own budget per peer and the snapshot reader's per pump.
    const size_t perSecond = 2 * (BadInputLines::kLinesPerSecond + 1) + kSnapshotLinesPerSecond + 1;
    if (console->errorLines > (size_t(seconds) + 2) * perSecond)
        __builtin_trap(); // bad input is not bounded
    return 0;
}
