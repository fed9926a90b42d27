#pragma once
// Ports for servers under test, so that cases run side by side (ctest -j)
// never meet on a port. A port is taken below the system's range of
// ephemeral ports: a port the system handed out for a moment (bind to 0) is
// free again once its socket closes, and the next client socket anywhere on
// the machine may get it before the server binds it. Below that range only
// another test's choice can meet ours, and the choice is random. A port is
// taken only when it is free on 127.0.0.1 for TCP (the remote console) and
// UDP (the game socket) alike; the sockets are closed before the server starts.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvtest {

namespace detail {
// A socket of the type bound to the port on 127.0.0.1 (0: the system picks
// one); the port it got, or -1 when the bind failed.
inline int bindLoopback(int type, int port)
{
    const int fd = ::socket(AF_INET, type, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int bound = -1;
    socklen_t length = sizeof(address);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        bound = ntohs(address.sin_port);
    ::close(fd);
    return bound;
}
} // namespace detail

namespace detail {
// The lowest port of the system's ephemeral range (32768 when it cannot be read).
inline int ephemeralLow()
{
    int low = 32768, high = 60999;
    if (FILE* f = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
        if (std::fscanf(f, "%d %d", &low, &high) != 2)
            low = 32768;
        std::fclose(f);
    }
    return low;
}
} // namespace detail

// A port below the ephemeral range that was free for TCP and UDP on
// 127.0.0.1 when asked.
inline int freePort()
{
    const int high = detail::ephemeralLow() - 1;
    const int low = high > 12000 ? 10000 : 1024;
    static std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<int> pick(low, std::max(low, high));
    for (int attempt = 0; attempt < 200; ++attempt) {
        const int port = pick(random);
        if (detail::bindLoopback(SOCK_STREAM, port) == port && detail::bindLoopback(SOCK_DGRAM, port) == port)
            return port;
    }
    throw std::runtime_error("no free port on 127.0.0.1");
}

// The words that start a server on a port of its own ("port" and a free
// port), followed by the other words.
inline std::vector<std::string> withOwnPort(const std::vector<std::string>& words = {})
{
    std::vector<std::string> all{"port", std::to_string(freePort())};
    all.insert(all.end(), words.begin(), words.end());
    return all;
}

} // namespace orvtest
