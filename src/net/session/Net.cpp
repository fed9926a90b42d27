/*
 * Keeps the server's record of each peer and carries it from join to departure. A PeerLink that is
 * Joining holds a join record; admitPeer turns it into an Admitted one with a player and a pump,
 * and server_PeerGone takes all of that down, while dropPeer only starts the leaving. linkOf is
 * the lookup the other peer methods build on. Extra local players use ENetPeer records without a
 * host, so they leave through a queue that server_RemoveLeavingLocalPlayers empties. The newest
 * session is the one getNet returns.
 */
#include "net/session/Net.h"

#include <enet/enet.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <fmt/format.h>

#include "app/AccountChecks.h"
#include "app/ProcessRole.h"
#include "app/Random.h"
#include "app/TaskScheduler.h"
#include "console/Console.h"
#include "data/BitStream.h"
#include "data/Properties.h"
#include "net/DeltaMode.h"
#include "net/NetObject.h"
#include "net/session/EnetBuffers.h"
#include "net/session/FileTransfer.h"
#include "net/session/NetPrint.h"
#include "net/session/PacketType.h"
#include "net/session/PeerLink.h"
#include "net/session/ReplicationLink.h"
#include "rules/Player.h"
#include "rules/PlayerNames.h"
#include "rules/PlayerManager.h"
#include "security/TCPRServer.h"

namespace {
CNet* g_net = nullptr;
bool g_enetStarted = false;
// The join's answer to a file going out to a peer (see setJoinFileSentHook).
void (*g_joinFileSent)(CNet&, _ENetPeer*) = nullptr;

bool dropKickedPlayer(CPlayer* player)
{
    CNet* net = getNet();
    return net && net->server_DropKickedPlayer(player);
}

// An accepted kick of a player with a connection of its own tells its peer.
void tellKickedPlayer(CPlayer* player, s32 reason, const std::string& text)
{
    CNet* net = getNet();
    if (net && net->serverHost && player && player->peer && net->isConnectionPeer(player->peer) &&
        net->linkOf(player->peer))
        net->server_TellDisconnect(player->peer, static_cast<u8>(reason), text);
}
} // namespace

bool g_netCompression = false;

CNet* getNet() { return g_net; }

void CNet::setJoinFileSentHook(void (*hook)(CNet& net, _ENetPeer* peer)) { g_joinFileSent = hook; }

CNet::CNet()
{
    g_net = this;
    g_deltaMode = false;
    g_netCompression = false;
    // ENet is started once for the process, not per session; a failed start leaves the flag false,
    // so the next session tries again.
    if (!g_enetStarted && enetbuffers::start())
        g_enetStarted = true;
    installPumpReplication();
    setKickDisconnectHook(&dropKickedPlayer);
    setKickNoticeHook(&tellKickedPlayer);
    fileTransfer = std::make_unique<CFileTransfer>(*this);
    // A joining peer whose files went out gets the join's full time to reconnect.
    fileTransfer->onJobDone = [this](_ENetPeer* peer) {
        if (PeerLink* link = linkOf(peer); link && link->kind == PeerLink::Kind::Joining)
            link->connectTick = getGameTicks();
        if (g_joinFileSent)
            g_joinFileSent(*this, peer);
    };
    installFileTransferHandlers();
}

CNet::~CNet()
{
    if (serverHost)
        DisconnectServer();
    if (clientHost)
        DisconnectClient();
    // Each check is cancelled before its record is deleted, so no answer can arrive for freed
    // memory. The finished records below need no cancel: finishJoinRecord did it when it moved
    // them.
    for (SecurityData* record : awaiting_securitydata) {
        cancelAccountCheck(record);
        delete record;
    }
    awaiting_securitydata.clear();
    for (SecurityData* record : finishedRecords)
        delete record;
    finishedRecords.clear();
    delete tcprServer;
    tcprServer = nullptr;
    // The local records go with the session: no player keeps one.
    for (CPlayer* player : CPlayer::all())
        if (player && isLocalPeerRecord(player->peer))
            player->peer = nullptr;
    // The records are freed only now, after the loop above cleared the players' pointers to them.
    localPeersLeaving.clear();
    localPeerRecords.clear();
    localPlayersHost = nullptr;
    setKickDisconnectHook(nullptr);
    setKickNoticeHook(nullptr);
    // The session's hosts go with it.
    if (g_net == this) {
        // Only the current session resets the role; if a newer CNet has already replaced this one
        // in g_net, its role stays as it is.
        g_net = nullptr;
        processRole() = ProcessRole{};
    }
}

bool CNet::isServer() const { return processRole().hostsServer; }

void CNet::queueTcprLine(const std::string& text)
{
    if (tcprServer && sv_tcpr && tcprServer->isListening())
        tcprServer->queueLine(text);
}

void CNet::server_UpdateTcpr(u64 tick, u64 ticksPerSecond)
{
    if (!tcprServer || !isServer() || !sv_tcpr)
        return;
    if (!tcprServer->isListening()) {
        // One attempt a minute while not listening: at 30 ticks a second, on ticks 1800, 3600 and
        // so on. Tick 0 is left out.
        if (ticksPerSecond > 0 && tick > 0 && tick % (60 * ticksPerSecond) == 0) {
            if (CConsole* console = getConsole())
                console->printDefault("Attempting to establish TCPR connection...");
            tcprServer->start();
        }
        return;
    }
    tcprServer->poll();
    const u32 now = tcprServer->authenticatedCount();
    // The callback gets true when the count grew and false when it fell. One client leaving and
    // another arriving between two polls cancel out and are not reported.
    if (now != tcprClientsSeen && tcprClientsChanged)
        tcprClientsChanged(now > tcprClientsSeen);
    tcprClientsSeen = now;
}

// ---------------------------------------------------------------------------
// Peers

bool RequestBudget::take(u64 nowMs)
{
    // A token bucket that refills by elapsed time. With 100 ms per request, an empty budget asked
    // again after 250 ms earns 2 requests, spends one and keeps one; refilledMs moves on by 200 ms
    // only, so the other 50 ms count towards the next request. The first call just starts the
    // clock.
    if (!started) {
        started = true;
        refilledMs = nowMs;
    }
    if (nowMs > refilledMs) {
        const u64 earned = (nowMs - refilledMs) / millisecondsPerRequest;
        if (left + earned >= burst) {
            left = burst;
            refilledMs = nowMs;
            // The warning is re-armed only when the budget is full again, so a peer hovering at
            // its limit causes one line, not one for each dropped request.
            told = false;
        } else {
            left += static_cast<u32>(earned);
            refilledMs += earned * millisecondsPerRequest;
        }
    }
    if (left == 0)
        return false;
    --left;
    return true;
}

// True means the caller should drop the request. A peer without an admitted player has no budget
// here and gets false, so this does not replace an admission check.
bool CNet::requestOverBudget(_ENetPeer* peer, RequestBudget& (*pick)(PeerLink&), const char* what)
{
    CPlayer* sender = admittedPlayerOf(peer);
    PeerLink* link = sender ? linkOf(peer) : nullptr;
    if (!link)
        return false;
    RequestBudget& budget = pick(*link);
    if (budget.take(netNowMs()))
        return false;
    if (!budget.told) {
        budget.told = true;
        netPrintWarning(fmt::format("Server: {} of {} are over their limit; the extras are dropped for now", what,
                                    sanitizeForConsole(sender->getUsername())));
    }
    return true;
}

void CNet::rebuildLinkTable() const
{
    // These three values record what the table was built from; linkOf compares them to tell
    // whether it still fits.
    linkTableHost = serverHost;
    linkTableLinks = peerLinks.size();
    linkTableStale = false;
    linkBySlot.assign(serverHost ? serverHost->peerCount : 0, nullptr);
    // The first link of a slot, as the walk would find it.
    for (const auto& link : peerLinks) {
        const _ENetPeer* peer = link->peer;
        if (serverHost && peer >= serverHost->peers && peer < serverHost->peers + serverHost->peerCount) {
            PeerLink*& slot = linkBySlot[size_t(peer - serverHost->peers)];
            if (!slot)
                slot = link.get();
        }
    }
}

PeerLink* CNet::linkOf(const _ENetPeer* peer) const
{
    if (!peer)
        return nullptr;
    // A peer of the server host by its slot; any other (a local player's
    // record) by the walk.
    if (serverHost && peer >= serverHost->peers && peer < serverHost->peers + serverHost->peerCount) {
        // The table holds raw pointers, so it must be rebuilt after any change to peerLinks. The
        // count reveals an added or removed link by itself; one link swapped for another leaves
        // the count equal and needs the stale flag.
        if (linkTableStale || linkTableHost != serverHost || linkTableLinks != peerLinks.size() ||
            linkBySlot.size() != serverHost->peerCount)
            rebuildLinkTable();
        return linkBySlot[size_t(peer - serverHost->peers)];
    }
    for (const auto& link : peerLinks)
        if (link->peer == peer)
            return link.get();
    return nullptr;
}

SecurityData* CNet::joinRecordOf(const _ENetPeer* peer) const
{
    PeerLink* link = linkOf(peer);
    return link && link->kind == PeerLink::Kind::Joining ? link->join : nullptr;
}

CPlayer* CNet::admittedPlayerOf(const _ENetPeer* peer) const
{
    PeerLink* link = linkOf(peer);
    return link && link->kind == PeerLink::Kind::Admitted ? link->player : nullptr;
}

void* CNet::pumpOf(const _ENetPeer* peer) const
{
    PeerLink* link = linkOf(peer);
    return link && link->kind == PeerLink::Kind::Admitted ? link->pump : nullptr;
}

u32 CNet::admittedCount() const
{
    u32 n = 0;
    for (const auto& link : peerLinks)
        n += link->kind == PeerLink::Kind::Admitted ? 1 : 0;
    return n;
}

bool CNet::mayPrintAbout(const _ENetPeer* peer)
{
    const u64 now = netNowMs();
    if (PeerLink* link = linkOf(peer))
        return link->lines.allowAt(now);
    // Peers without a link share this one limit, so many unknown senders together print no more
    // than one would.
    return otherBadLines.allowAt(now);
}

void CNet::printBadInput(_ENetPeer* peer, const std::string& line)
{
    PeerLink* link = linkOf(peer);
    if (!link) {
        if (mayPrintAbout(peer))
            netPrintError(line);
        return;
    }
    // Read before allowAt, which keeps the window's counters.
    const u32 before = link->lines.suppressed;
    const u64 now = netNowMs();
    // A new window: say how many lines the last one held back.
    if (now - link->lines.windowStartMs >= 1000 && before > 0) {
        link->lines.suppressed = 0;
        link->lines.windowStartMs = now;
        // The summary counts as the new window's first line, so the line below has to fit into
        // what is left of it.
        link->lines.printed = 1;
        netPrintError(fmt::format("({} more lines about bad input from {}:{} not shown)", before,
                                  AddressToString(link->address), link->port));
    }
    if (link->lines.allowAt(now))
        netPrintError(line);
}

// Starts a departure; the link and the player stay until server_PeerGone. A local record is only
// queued, once, because enet_peer_disconnect works through the peer's host and such a record has
// none. The dropping flag makes a second call for a linked peer do nothing.
void CNet::dropPeer(_ENetPeer* peer)
{
    if (!peer)
        return;
    if (isLocalPeerRecord(peer)) {
        if (std::find(localPeersLeaving.begin(), localPeersLeaving.end(), peer) == localPeersLeaving.end())
            localPeersLeaving.push_back(peer);
        return;
    }
    if (!isConnectionPeer(peer))
        return;
    if (PeerLink* link = linkOf(peer)) {
        if (link->dropping)
            return;
        link->dropping = true;
    }
    enet_peer_disconnect(peer, 0);
}

void CNet::cancelAccountCheck(SecurityData* record)
{
    if (!record || !record->accountTicket)
        return;
    if (AccountChecks* checks = getAccountChecks())
        checks->cancel(record->accountTicket);
    // With the ticket at 0, a second cancel of the same record returns early.
    record->accountTicket = 0;
}

// The record is moved to finishedRecords, not deleted, so pointers to it stay valid until the
// destructor frees it. A record that is no longer waiting is left alone, which makes a repeated
// call harmless.
void CNet::finishJoinRecord(SecurityData* record)
{
    if (!record)
        return;
    auto it = std::find(awaiting_securitydata.begin(), awaiting_securitydata.end(), record);
    if (it != awaiting_securitydata.end()) {
        // An account check still on its way never reaches a finished record.
        cancelAccountCheck(record);
        awaiting_securitydata.erase(it);
        finishedRecords.push_back(record);
    }
}

// Refuses, with nothing changed, unless the link is still Joining and a pump is given. From here
// on the link is responsible for the pump, which server_PeerGone destroys.
bool CNet::admitPeer(_ENetPeer* peer, CPlayer* player, void* pump)
{
    PeerLink* link = linkOf(peer);
    if (!link || link->kind != PeerLink::Kind::Joining || !pump)
        return false;
    finishJoinRecord(link->join);
    link->join = nullptr;
    link->kind = PeerLink::Kind::Admitted;
    link->player = player;
    link->pump = pump;
    link->mapSentTick = getGameTicks();
    peer->data = link;
    return true;
}

// Tears down in order: file jobs, pump, join record, link, then the player. By the time the player
// is removed, linkOf no longer finds the peer.
void CNet::server_PeerGone(_ENetPeer* peer)
{
    if (!peer)
        return;
    auto it = std::find_if(peerLinks.begin(), peerLinks.end(), [&](const auto& l) { return l->peer == peer; });
    if (fileTransfer)
        fileTransfer->CancelPeer(peer);
    if (it != peerLinks.end()) {
        PeerLink* link = it->get();
        if (link->pump && replicationLink().destroyPump)
            replicationLink().destroyPump(link->pump);
        link->pump = nullptr;
        finishJoinRecord(link->join);
        link->join = nullptr;
        peerLinks.erase(it);
        // The slot table may still point to the link just erased; this must come before the next
        // lookup.
        peerLinksChanged();
    }
    peer->data = nullptr;
    if (CPlayerManager* players = getPlayerManager()) {
        if (CPlayer* player = players->getPlayerByPeer(peer)) {
            if (activeCommandPlayer == player)
                activeCommandPlayer = nullptr;
            if (!player->Remove())
                players->RemovePlayer(player);
        }
    }
    peerDisconnected(peer);
    // Marks a local record as free: the loop below and localRecordPlayer both skip a connect id of
    // 0.
    peer->connectID = 0;
    // The hosting client's own peer takes its extra local players with it.
    if (peer == localPlayersHost) {
        // Cleared before the nested calls, so none of them can start this cascade again.
        localPlayersHost = nullptr;
        for (const auto& record : localPeerRecords)
            if (record && record->connectID != 0)
                server_PeerGone(record.get());
    }
    // A peer that left by another path must not stay queued to leave.
    std::erase(localPeersLeaving, peer);
}

bool CNet::isConnectionPeer(const _ENetPeer* peer) { return peer && peer->host != nullptr; }

bool CNet::isLocalPeerRecord(const _ENetPeer* peer) const
{
    if (!peer)
        return false;
    for (const auto& record : localPeerRecords)
        if (record.get() == peer)
            return true;
    return false;
}

CPlayer* CNet::localRecordPlayer(u32 connectId) const
{
    if (connectId == 0)
        return nullptr;
    for (const auto& record : localPeerRecords)
        if (record && record->connectID == connectId)
            return CPlayer::findByPeer(record.get());
    return nullptr;
}

// Fills a local player's record with a fresh connect id and a made-up address. Valid indexes run
// from 1 to kLocalPeerRecords - 1. Growing the vector moves the owning pointers, not the records,
// so peer pointers already handed out stay valid. Returns null for a bad index or when no free id
// turns up.
_ENetPeer* CNet::prepareLocalPeerRecord(s32 index)
{
    if (index < 1 || index >= kLocalPeerRecords)
        return nullptr;
    if (localPeerRecords.size() <= size_t(index))
        localPeerRecords.resize(size_t(index) + 1);
    std::unique_ptr<ENetPeer>& record = localPeerRecords[size_t(index)];
    if (!record)
        record = std::make_unique<ENetPeer>(); // zeroed: no host, disconnected
    // A connect id names one player: never 0, never one a peer or player has.
    auto taken = [&](u32 id) {
        if (id == 0 || (serverPeer && serverPeer->connectID == id))
            return true;
        for (const auto& other : localPeerRecords)
            if (other && other.get() != record.get() && other->connectID == id)
                return true;
        for (const CPlayer* player : CPlayer::all())
            if (player && player->peer && player->peer != record.get() && player->peer->connectID == id)
                return true;
        return false;
    };
    // 0 counts as taken, so at least one number is drawn; after 64 failed draws the test below
    // gives up.
    u32 id = 0;
    for (int tries = 0; tries < 64 && taken(id); ++tries)
        id = static_cast<u32>(std::rand());
    if (taken(id))
        return nullptr;
    // The last address byte lies in 1 to 254: a draw of 0.5 gives 128, and a draw of 1.0 would
    // give 255, which is cut to 254. The network used is reserved for documentation, so it belongs
    // to no real host.
    const u32 x = 1u + static_cast<u32>(engineRandom().NextFloat() * 254.0f);
    const u8 bytes[4] = {192, 0, 2, static_cast<u8>(std::min<u32>(x, 254))};
    std::memcpy(&record->address.host, bytes, 4); // network byte order
    record->address.port = 0;
    record->connectID = id;
    record->data = nullptr;
    return record.get();
}

void CNet::server_RemoveLeavingLocalPlayers()
{
    // Taken out of the member first, because server_PeerGone erases from localPeersLeaving while
    // this loop runs.
    const std::vector<_ENetPeer*> leaving = std::move(localPeersLeaving);
    localPeersLeaving.clear();
    for (_ENetPeer* peer : leaving)
        if (isLocalPeerRecord(peer))
            server_PeerGone(peer);
}

void CNet::peerDisconnected(const void* peer) { CProperties::ForgetPeerEverywhere(peer); }

// True means a departure is under way, not that the player is gone: a local one waits in the
// queue, a remote one for its disconnect.
bool CNet::server_DropKickedPlayer(CPlayer* player)
{
    if (player && isLocalPeerRecord(player->peer)) {
        dropPeer(player->peer);
        return true;
    }
    if (!player || !player->peer || !serverHost || !linkOf(player->peer))
        return false;
    dropPeer(player->peer);
    return true;
}

void CNet::server_SendMapLoading(const std::string& mapName)
{
    // Kept even while a recording plays, when nothing is sent.
    mapLoadingName = mapName;
    if (playingRecording)
        return;
    CBitStream packet;
    packet.write_u8(PACKET_GAME_MAPLOADING);
    packet.write_string(mapName);
    server_SendToAll(packet);
}

std::vector<_ENetPeer*> CNet::admittedPeers() const
{
    std::vector<_ENetPeer*> peers;
    for (const auto& link : peerLinks)
        if (link->kind == PeerLink::Kind::Admitted && !link->dropping)
            peers.push_back(link->peer);
    return peers;
}

void CNet::server_SendToAll(const CBitStream& packet)
{
    if (playingRecording)
        return;
    // Compressed once; one ENet packet shared by every recipient.
    CBitStream stream(packet);
    if (g_netCompression)
        stream.Compress(1);
    ENetPacket* shared = nullptr;
    for (const auto& link : peerLinks) {
        if (link->kind != PeerLink::Kind::Admitted || link->dropping || !link->peer)
            continue;
        // Created at the first recipient, so a server without admitted peers makes no packet.
        if (!shared) {
            shared = enet_packet_create(stream.getBytes(), stream.getBytesUsed(), ENET_PACKET_FLAG_RELIABLE);
            if (!shared)
                return;
        }
        // Counted as handed over, as SendToPeer counts.
        trafficSent += stream.getBytesUsed();
        enet_peer_send(link->peer, 0, shared);
    }
    // ENet counts a reference for each peer that queued the packet and frees it after the last
    // one. A count of 0 means every send failed, so it has to be destroyed here or it would leak.
    if (shared && shared->referenceCount == 0)
        enet_packet_destroy(shared);
}
