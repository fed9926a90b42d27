#pragma once
// Ports of the system's choosing for servers under test, so that cases run
// side by side (ctest -j) never meet on a port. The system hands out a port
// that is free on 127.0.0.1, for TCP (the remote console) and for UDP (the
// game socket) alike; the socket is closed again before the server starts.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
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

// A port that the system chose and that was free for TCP and UDP on
// 127.0.0.1 when asked.
inline int freePort()
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        const int port = detail::bindLoopback(SOCK_STREAM, 0);
        if (port > 0 && detail::bindLoopback(SOCK_DGRAM, port) == port)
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
