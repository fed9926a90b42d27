#pragma once
// The server browser's pings: each listed server is timed by an ENet
// connection to it; the time to its acceptance, less 100 ms, becomes the
// entry's ping (1 when that is exactly 0), and a server that does not accept
// within a second gets 10000. Runs on the main thread, once a tick; the
// server list it writes is guarded by the list's own mutex.
#include <deque>
#include <functional>
#include <mutex>
#include <utility>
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
    // byte) and port. Any thread, but never while holding the server-list
    // mutex. Beyond kMaxOpenAttempts open at once, an attempt waits for a
    // free place (each holds a socket).
    void add(u32 address, u16 port);
    // Services every attempt (main thread, once a tick).
    void update();
    // Ends every attempt and forgets those waiting.
    void clear();
    size_t attempts();
    size_t waitingAttempts();

    static constexpr size_t kMaxOpenAttempts = 128;

    // The server browser's quick join: asked when no attempt is left whether
    // one is due (a list arrived since the last request and the browser has
    // a quick join pending), then run. Unset without a browser.
    std::function<bool()> quickJoinDue;
    std::function<void()> runQuickJoin;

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
    void start(u32 address, u16 port);

    std::vector<APIServer>& servers;
    std::mutex& serversMutex;
    // Guards the attempts; taken before the server-list mutex, never after.
    std::mutex attemptsMutex;
    std::vector<Attempt> list;
    std::deque<std::pair<u32, u16>> waiting;
};
