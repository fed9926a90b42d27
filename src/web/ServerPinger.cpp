/*
 * Times servers by opening an ENet connection to each and writing the result into the shared
 * server list. New attempts start at once or wait when too many are open; update polls the open
 * ones each tick, ends those that connect, disconnect or time out, and then starts waiting ones.
 * attemptsMutex guards both queues, and serversMutex is taken inside it to store a ping, so no
 * code may take them the other way round.
 */
#include "web/ServerPinger.h"

#include <enet/enet.h>
#include <sys/time.h>

#include "console/Console.h"
#include "web/APIRecords.h"
#include "web/ServerBlockList.h"

namespace {
u64 systemMilliseconds()
{
    timeval now{};
    ::gettimeofday(&now, nullptr);
    return u64(now.tv_sec) * 1000 + u64(now.tv_usec) / 1000;
}
} // namespace

ServerPinger::ServerPinger(std::vector<APIServer>& serversIn, std::mutex& mutexIn)
    : nowMs(systemMilliseconds), servers(serversIn), serversMutex(mutexIn)
{
    enet_initialize();
}

ServerPinger::~ServerPinger() { clear(); }

void ServerPinger::add(u32 address, u16 port)
{
    std::lock_guard<std::mutex> lock(attemptsMutex);
    if (list.size() >= kMaxOpenAttempts) {
        waiting.emplace_back(address, port);
        return;
    }
    start(address, port);
}

size_t ServerPinger::attempts()
{
    std::lock_guard<std::mutex> lock(attemptsMutex);
    return list.size();
}

size_t ServerPinger::waitingAttempts()
{
    std::lock_guard<std::mutex> lock(attemptsMutex);
    return waiting.size();
}

void ServerPinger::clear()
{
    std::lock_guard<std::mutex> lock(attemptsMutex);
    for (Attempt& attempt : list)
        end(attempt);
    list.clear();
    waiting.clear();
}

// The caller holds attemptsMutex; taking it here would deadlock add and update.
void ServerPinger::start(u32 address, u16 port)
{
    Attempt attempt;
    attempt.address = address;
    attempt.port = port;
    // Each attempt gets its own client host with a single peer, so it can be polled and destroyed
    // alone.
    attempt.host = enet_host_create(nullptr, 1, 0, 0, 0);
    if (attempt.host) {
        ENetAddress target{};
        target.host = address; // first octet in the lowest byte: network order in memory
        target.port = port;
        attempt.start = nowMs();
        attempt.peer = enet_host_connect(attempt.host, &target, 1, 0);
        if (!attempt.peer) {
            if (CConsole* console = getConsole())
                console->printDefault("No available peers for initiating an ENet connection.\n");
            enet_host_destroy(attempt.host);
            attempt.host = nullptr;
        }
    }
    // A failed start is listed too, without a host, and update drops it on its next pass.
    list.push_back(attempt);
}

void ServerPinger::end(Attempt& attempt)
{
    // The peer goes first because its memory belongs to the host. The nulls below let clear call
    // this again on an attempt that has already ended.
    if (attempt.peer)
        enet_peer_reset(attempt.peer);
    if (attempt.host)
        enet_host_destroy(attempt.host);
    attempt.peer = nullptr;
    attempt.host = nullptr;
}

void ServerPinger::setPing(u32 address, u16 port, s16 ping)
{
    std::lock_guard<std::mutex> lock(serversMutex);
    for (APIServer& server : servers)
        if (u32(serverAddressKey(server) & 0xFFFFFFFFu) == address && server.serverPort == port) {
            server.ping = ping;
            break;
        }
}

void ServerPinger::update()
{
    bool idle;
    {
        std::lock_guard<std::mutex> lock(attemptsMutex);
        idle = list.empty() && waiting.empty();
    }
    if (idle) {
        // Quick join adds its attempts itself: no lock is held meanwhile.
        if (quickJoinDue && runQuickJoin && quickJoinDue()) {
            // Called without the lock, since clear takes attemptsMutex itself and the mutex is not
            // recursive.
            clear();
            runQuickJoin();
        }
        // Checked again because quick join may just have added attempts.
        std::lock_guard<std::mutex> lock(attemptsMutex);
        if (list.empty() && waiting.empty())
            return;
    }
    std::lock_guard<std::mutex> lock(attemptsMutex);
    for (size_t i = 0; i < list.size();) {
        Attempt& attempt = list[i];
        if (!attempt.host || !attempt.peer) {
            list.erase(list.begin() + std::ptrdiff_t(i));
            // The index stays, as the next attempt has moved into this place.
            continue;
        }
        bool ended = false;
        bool anyEvent = false;
        ENetEvent event;
        while (!ended && enet_host_service(attempt.host, &event, 0) > 0) {
            anyEvent = true;
            if (event.type == ENET_EVENT_TYPE_CONNECT) {
                attempt.connect = nowMs();
                // 100 ms are taken off: a connection after 180 ms is stored as 80, and one after
                // exactly 100 as 1 instead of 0.
                const s64 difference = s64(attempt.connect) - s64(attempt.start) - 100;
                setPing(attempt.address, attempt.port, difference == 0 ? s16(1) : s16(difference));
                enet_peer_disconnect_now(attempt.peer, 0);
                // The disconnect has already reset the peer, so the pointer is dropped before end
                // could reset it again.
                attempt.peer = nullptr;
                end(attempt);
                ended = true;
                // Runs with attemptsMutex held, so the callback must not call add, clear or the
                // counting methods.
                if (refreshList)
                    refreshList();
            } else if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
                attempt.peer = nullptr;
                end(attempt);
                ended = true;
            } else if (event.type == ENET_EVENT_TYPE_RECEIVE) {
                enet_packet_destroy(event.packet);
            }
        }
        if (!ended && !anyEvent) {
            enet_host_flush(attempt.host);
            // Time is judged only in a tick without events; after more than 1000 ms the server
            // gets a ping of 10000.
            if (nowMs() - attempt.start > 1000) {
                enet_peer_disconnect_now(attempt.peer, 0);
                attempt.peer = nullptr;
                setPing(attempt.address, attempt.port, 10000);
                end(attempt);
                if (refreshList)
                    refreshList();
            }
        }
        ++i;
    }
    // Waiting attempts take the places that ended last tick.
    while (!waiting.empty() && list.size() < kMaxOpenAttempts) {
        const std::pair<u32, u16> next = waiting.front();
        waiting.pop_front();
        // Calls start directly, because add would lock attemptsMutex a second time.
        start(next.first, next.second);
    }
}
