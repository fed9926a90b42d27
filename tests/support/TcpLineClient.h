#pragma once
// A plain TCP client on loopback for tests of line protocols: connects from a
// chosen 127.x.y.z address, sends bytes, and collects what arrives without
// waiting.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

namespace orvtest {

// The local port a socket is bound to, -1 when it has none.
inline int boundPort(int fd)
{
    sockaddr_in address{};
    socklen_t length = sizeof(address);
    if (fd < 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return -1;
    return ntohs(address.sin_port);
}

class TcpLineClient
{
public:
    explicit TcpLineClient(int port, const char* from = "127.0.0.1")
    {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &local.sin_addr);
        ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local));
        sockaddr_in remote{};
        remote.sin_family = AF_INET;
        remote.sin_port = htons(static_cast<uint16_t>(port));
        ::inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
        connected = ::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof(remote)) == 0;
    }
    ~TcpLineClient() { close(); }
    TcpLineClient(const TcpLineClient&) = delete;
    TcpLineClient& operator=(const TcpLineClient&) = delete;

    void close()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    // Sends all bytes (gives up when the connection is gone).
    void send(const std::string& bytes) const
    {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            done += static_cast<size_t>(n);
        }
    }
    // The name a server gives this client: address ":" port.
    std::string name() const
    {
        sockaddr_in local{};
        socklen_t length = sizeof(local);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
        char dotted[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &local.sin_addr, dotted, sizeof(dotted));
        return std::string(dotted) + ":" + std::to_string(ntohs(local.sin_port));
    }
    // Reads what is there without waiting; false once the server closed.
    bool drain()
    {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT);
            if (n > 0) {
                received.append(buffer, static_cast<size_t>(n));
                continue;
            }
            // An end of stream, or a reset when the server closed with bytes unread.
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
                closedByServer = true;
            return !closedByServer;
        }
    }
    // Reads until the text has arrived or the server closed; false on time-out or close.
    bool waitFor(const std::string& text, std::chrono::milliseconds timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (received.find(text) == std::string::npos) {
            if (!drain() || std::chrono::steady_clock::now() >= deadline)
                return received.find(text) != std::string::npos;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    // Reads until the server closes; false on time-out.
    bool waitForClose(std::chrono::milliseconds timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (drain()) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    int fd = -1;
    bool connected = false;
    bool closedByServer = false;
    std::string received;
};

} // namespace orvtest
