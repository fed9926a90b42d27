#pragma once
// Ports for servers under test, so that cases run side by side (ctest -j)
// never meet on a port. A port is taken below the system's range of
// ephemeral ports: a port the system handed out for a moment (bind to 0) is
// free again once its socket closes, and the next client socket anywhere on
// the machine may get it before the server binds it. Below that range only
// another test's choice can meet ours, and the choice is random. A port is
// taken only when it is free on 127.0.0.1 for TCP (the remote console) and
// UDP (the game socket) alike; the sockets are closed before the server starts.
//
// Free when asked is not enough: between the question and the server's bind
// (a second or more on a loaded machine) another test process may pick the
// same port, and one of the two servers then fails its start-up ("port
// taken?"). So every test process on the machine claims the port it picks
// (a lock on the port's byte of one shared file, held until the process
// ends), and no process picks a port another one has claimed.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <random>
#include <set>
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

// Claims on ports, kept as write locks on single bytes (the byte at the
// port's number) of one file. The locks belong to the open file, so two
// PortClaims conflict even within one process; they go when the object
// goes or the process ends, however it ends, and a program the process
// executes does not keep them. Without the file (it cannot be opened, or
// holds no locks) every claim succeeds, as if nobody else were choosing.
class PortClaims
{
public:
    explicit PortClaims(const std::string& path)
        : fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666))
    {
        // Whoever made the file, every test process may claim in it.
        if (fd >= 0)
            (void)::fchmod(fd, 0666);
    }
    ~PortClaims()
    {
        if (fd >= 0)
            ::close(fd);
    }
    PortClaims(const PortClaims&) = delete;
    PortClaims& operator=(const PortClaims&) = delete;

    // True when the port is now ours: not claimed before, by us or anybody.
    bool claim(int port)
    {
        if (port <= 0 || ours.count(port))
            return false;
        // Refused only for another's claim: a file system without these
        // locks leaves the choice unguarded, as without the file.
        if (fd >= 0 && !lock(port, F_WRLCK) && (errno == EAGAIN || errno == EACCES))
            return false;
        ours.insert(port);
        return true;
    }
    void release(int port)
    {
        if (ours.erase(port) && fd >= 0)
            lock(port, F_UNLCK);
    }

private:
    bool lock(int port, short type)
    {
        struct flock range {};
        range.l_type = type;
        range.l_whence = SEEK_SET;
        range.l_start = port;
        range.l_len = 1;
        return ::fcntl(fd, F_OFD_SETLK, &range) == 0;
    }

    int fd;
    std::set<int> ours;
};

namespace detail {
// The file every test process of the machine claims its ports in: ports are
// the machine's, whatever temporary directory a process was given.
inline std::string portClaimsPath()
{
    std::error_code error;
    const std::filesystem::path shared = std::filesystem::is_directory("/tmp", error)
                                             ? std::filesystem::path("/tmp")
                                             : std::filesystem::temp_directory_path(error);
    return (shared / "orvtest-port-claims").string();
}
} // namespace detail

// A port below the ephemeral range that was free for TCP and UDP on
// 127.0.0.1 when asked, and that no other test process has chosen (it stays
// this process's until the process ends).
inline int freePort()
{
    static std::mutex mutex;
    const std::lock_guard<std::mutex> lock(mutex);
    static PortClaims claims(detail::portClaimsPath());
    const int high = detail::ephemeralLow() - 1;
    const int low = high > 12000 ? 10000 : 1024;
    static std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<int> pick(low, std::max(low, high));
    for (int attempt = 0; attempt < 200; ++attempt) {
        const int port = pick(random);
        if (!claims.claim(port))
            continue;
        if (detail::bindLoopback(SOCK_STREAM, port) == port && detail::bindLoopback(SOCK_DGRAM, port) == port)
            return port;
        claims.release(port);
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
