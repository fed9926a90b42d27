#pragma once
// The server browser's pings: each listed server is timed by an ENet
// connection to it; the time to its acceptance, less 100 ms, becomes the
// entry's ping (1 when that is exactly 0), and a server that does not accept
// within a second gets 10000. Runs on the main thread, once a tick; the
// server list it writes is guarded by the list's own mutex.
#include <functional>
#include <mutex>
#include <vector>

#include "app/CoreTypes.h"

struct APIServer;
struct _ENetHost;
struct _ENetPeer;

class ServerPinger
{
public:
    ServerPinger(std::vector<APIServer>& servers, std::mutex& serversMutex);
    ~ServerPinger();
    ServerPinger(const ServerPinger&) = delete;
    ServerPinger& operator=(const ServerPinger&) = delete;

    // Starts one ping attempt to an IPv4 address (first octet in the lowest
    // byte) and port.
    void add(u32 address, u16 port);
    // Services every attempt.
    void update();
    size_t attempts() const { return list.size(); }

    // The clock in milliseconds (replaceable by tests).
    u64 (*nowMs)();
    // Asked to redraw the browser's list after a ping changed (may be empty).
    std::function<void()> refreshList;

private:
    struct Attempt
    {
        _ENetHost* host = nullptr;
        _ENetPeer* peer = nullptr;
        u32 address = 0;
        u16 port = 0;
        u64 start = 0;
        u64 connect = 0;
    };
    void setPing(u32 address, u16 port, s16 ping);
    void end(Attempt& attempt);

    std::vector<APIServer>& servers;
    std::mutex& serversMutex;
    std::vector<Attempt> list;
};
