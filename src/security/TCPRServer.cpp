/*
 * Runs a password-protected TCP console for operators, with every socket call non-blocking and all
 * state held on one object. Each poll takes new connections, drops those too slow to log in, reads
 * lines, sends queued output and then runs commands. A client's first accepted line is the
 * password, and later lines go into one shared command queue in order of reading. Output travels
 * the other way, from queueLine through the output list to a backlog per logged-in client. The
 * listener pointer doubles as the sign that the server is listening, so poll, queueLine and
 * authenticatedCount do nothing useful until start has set it.
 */
#include "security/TCPRServer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <iterator>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

#include "app/TextUtils.h"
#include "console/Console.h"
#include "data/ReceivedScriptRules.h"

namespace {
// Messages are dropped when there is no console, so callers need not check for one during startup
// or shutdown.
template <typename... Args>
void say(const char* format, const Args&... args)
{
    if (CConsole* console = getConsole())
        console->printfDefault(format, args...);
}

std::string errorText(int error) { return std::strerror(error); }

// These two errors mean "nothing to do now" on a non-blocking socket, not a broken connection, so
// callers stop and retry at a later poll.
bool wouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

// Blanks (spaces only) off both ends.
void trimBlanks(std::string& text)
{
    // The tail is cut before the head, so the index in first still fits when it is used. With "
    // ab " first is 2, the tail cut leaves "  ab" and the head cut leaves "ab". A carriage return
    // is not a blank here, which lets takeLine still find it at the end.
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        text.clear();
        return;
    }
    text.erase(text.find_last_not_of(' ') + 1);
    text.erase(0, first);
}

// The result is a view into the caller's text and must not outlive it. Text made of blanks alone
// gives an empty view.
std::string_view trimmedCommandWord(std::string_view text)
{
    const char* blanks = " \t\r\n";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

void wipe(std::string& secret)
{
    // Writing through a volatile pointer keeps the zeroing from being dropped as dead stores,
    // since the string is cleared right after and its bytes are not read again.
    volatile char* bytes = secret.data();
    for (size_t i = 0; i < secret.size(); ++i)
        bytes[i] = 0;
    secret.clear();
}

// One send without waiting and without the broken-pipe signal: bytes taken, or -1.
ssize_t sendNow(int fd, const char* data, size_t size)
{
    ssize_t sent;
    // A signal can interrupt the call before a byte is taken, so that case is tried again. Other
    // errors go back to the caller with errno still set by send.
    do {
        sent = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (sent < 0 && errno == EINTR);
    return sent;
}
} // namespace

// Differences are gathered into one value and looked at only after the loop. It starts with the
// XOR of the lengths because missing bytes count as 0: without that, "ab" would equal "ab"
// followed by a zero byte. For "ab" against "abc" it starts at 2 ^ 3 = 1 and can no longer return
// to 0. An empty secret matches nothing, not even an empty text.
bool tcprSameSecret(std::string_view given, std::string_view secret)
{
    // Every byte of the longer text is looked at, whatever differs first.
    size_t difference = given.size() ^ secret.size();
    const size_t length = std::max(given.size(), secret.size());
    for (size_t i = 0; i < length; ++i) {
        const unsigned char a = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
        const unsigned char b = i < secret.size() ? static_cast<unsigned char>(secret[i]) : 0;
        difference |= static_cast<size_t>(a ^ b);
    }
    return difference == 0 && !secret.empty();
}

// The result of start is not kept, so a failed start still leaves a valid object. Callers learn
// the outcome from isListening and may call start again.
TCPRServer::TCPRServer(s32 port, const std::string& password) : password(password), port(port) { start(); }

// Each client gets a single send that does not wait, so a peer that has stopped reading cannot
// delay shutdown, and whatever its socket does not take is lost. The password is wiped even when
// the server never listened.
TCPRServer::~TCPRServer()
{
    if (listener) {
        std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        const std::string notice = fmt::format("{:02}:{:02}:{:02}TCPR: server shutting down.", local.tm_hour,
                                               local.tm_min, local.tm_sec);
        for (TCPRClient& client : listener->clients) {
            // What the client has not taken yet goes first, in the same send.
            const std::string last = client.backlog + notice;
            sendNow(client.fd, last.data(), last.size());
            ::close(client.fd);
        }
        if (listener->fd >= 0)
            ::close(listener->fd);
        if (listener->reserveFd >= 0)
            ::close(listener->reserveFd);
    }
    listener.reset();
    wipe(password);
}

bool TCPRServer::start()
{
    if (listener)
        return true;
    // The remote console never listens because a server's scripts asked.
    if (!receivedScriptMayCall(NativeKind::Network, "TCPRServer::start"))
        return false;
    if (password.empty()) {
        say("TCPR disabled - sv_rconpassword MUST be set to avoid a giant security hole.");
        return false;
    }
    // Everything is built in a local listener and moved into the member only at the end. A failure
    // on the way therefore leaves listener null, and the other methods never see a half-open one.
    auto created = std::make_unique<TCPRListener>();
    const std::string service = std::to_string(port);

    // AI_PASSIVE together with a null host name asks for the wildcard address, so the socket
    // accepts connections on all local IPv4 interfaces.
    addrinfo hints{};
    hints.ai_flags = AI_PASSIVE;
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    if (::getaddrinfo(nullptr, service.c_str(), &hints, &found) != 0 || !found) {
        say("TCPR Failure: failed to get address info for server port %s", service);
        if (found)
            ::freeaddrinfo(found);
        return false;
    }
    // Shared exit for failures after the address lookup has succeeded, as it frees found. Callers
    // print their message first, because the close in here may overwrite errno.
    auto fail = [&] {
        ::freeaddrinfo(found);
        if (created->fd >= 0)
            ::close(created->fd);
        return false;
    };
    created->fd = ::socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, found->ai_protocol);
    if (created->fd < 0) {
        say("TCPR Failure: failed to create server socket on %s (error %s)", service, errorText(errno));
        return fail();
    }
    // Address reuse before binding, so that a restarted server gets its port
    // back while connections of the previous one linger in TIME_WAIT.
    const int on = 1;
    ::setsockopt(created->fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    if (::bind(created->fd, found->ai_addr, found->ai_addrlen) != 0) {
        say("TCPR Failure: binding server socket failed (error %s)", errorText(errno));
        return fail();
    }
    if (::listen(created->fd, 5) != 0) {
        say("TCPR Failure: listening on server socket failed (error %s)", errorText(errno));
        return fail();
    }
    ::fcntl(created->fd, F_SETFL, ::fcntl(created->fd, F_GETFL) | O_NONBLOCK);
    ::freeaddrinfo(found);
    say("TCPR started successfully - listening on port %d", port);
    // Clients never take more than a quarter of the descriptors the process
    // may open, so the rest of the server (the autoconfig dump at exit among
    // it) always finds one.
    rlimit limit{};
    // The cap is a quarter of the soft descriptor limit, held between 1 and kMaxClients. A limit
    // of 1024 gives 256 and is cut to 64, a limit of 100 gives 25, and a limit of 3 gives 0 and is
    // raised to 1. If the limit is unknown or infinite, kMaxClients stands.
    clientCap = kMaxClients;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        clientCap = std::max<size_t>(1, std::min<size_t>(kMaxClients, size_t(limit.rlim_cur) / 4));
    created->reserveFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    created->started = true;
    listener = std::move(created);
    return true;
}

// The order matters. Reading comes before sending, so a client that logs in during this poll
// already gets the lines queued before it. Commands run last, so lines they queue go out with the
// next poll. A nested poll, made while a command runs, still does all the network stages and may
// add to the command queue.
void TCPRServer::poll()
{
    if (!listener)
        return;
    acceptClients();
    dropLateClients();
    readClients();
    sendOutput();
    // A command that polls again (a map load services the network) leaves
    // the commands to the poll that runs them, so each runs once, in order.
    if (running)
        ++pollsWhileRunning;
    else
        runCommands();
}

void TCPRServer::acceptClients()
{
    // Takes every pending connection in one poll and leaves the loop when accept would block or
    // fails in a way that a retry will not cure.
    for (;;) {
        sockaddr_storage peer{};
        socklen_t length = sizeof(peer);
        const int fd = ::accept4(listener->fd, reinterpret_cast<sockaddr*>(&peer), &length,
                                 SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            // Saved at once, because the calls below may change errno before it is tested again.
            const int error = errno;
            if (error == EINTR || error == ECONNABORTED)
                continue;
            if (wouldBlock(error))
                return;
            const auto now = clock();
            // The flag is needed beside the time because lastAcceptWarning starts at the clock's
            // epoch, which says nothing about whether a warning was ever printed.
            if (!listener->acceptWarned || now - listener->lastAcceptWarning >= std::chrono::seconds(1)) {
                listener->acceptWarned = true;
                listener->lastAcceptWarning = now;
                say("TCPR Warning: error accepting client connection (error %s)", errorText(error));
            }
            // Out of descriptors: the pending connection is taken with the
            // held-back one and closed, so it does not wait there for ever.
            if (error == EMFILE || error == ENFILE)
                shedPendingConnection();
            return;
        }
        if (peer.ss_family != AF_INET) {
            ::close(fd);
            continue;
        }
        const auto* in = reinterpret_cast<const sockaddr_in*>(&peer);
        char dotted[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &in->sin_addr, dotted, sizeof(dotted));
        TCPRClient client;
        client.fd = fd;
        client.address = dotted;
        client.name = client.address + ":" + std::to_string(ntohs(in->sin_port));

        const auto now = clock();
        client.connectedAt = now;
        if (auto ignoredUntil = listener->ignored.find(client.address); ignoredUntil != listener->ignored.end()) {
            // An ignored address is closed without a message, so it cannot fill the log. An entry
            // whose time is over is erased here and the connection goes on through the normal
            // checks.
            if (now < ignoredUntil->second) {
                ::close(fd);
                continue;
            }
            listener->ignored.erase(ignoredUntil);
        }
        // Counts logged-in and waiting clients alike. This test comes before the abuse rule, so an
        // address already holding four connections is refused without adding to its unauthorised
        // count.
        const size_t fromAddress = static_cast<size_t>(std::count_if(
            listener->clients.begin(), listener->clients.end(),
            [&](const TCPRClient& c) { return c.address == client.address; }));
        if (fromAddress >= kMaxClientsPerAddress) {
            sayBounded(TCPRLineKind::Refused,
                       fmt::format("TCPR: connection from {} refused - too many connections.", client.name));
            ::close(fd);
            continue;
        }
        if (listener->clients.size() >= clientCap) {
            // Full: the connection waiting longest to log in makes room, so
            // idle connections cannot keep an operator out.
            auto oldest = std::find_if(listener->clients.begin(), listener->clients.end(),
                                       [](const TCPRClient& c) { return !c.authenticated; });
            if (oldest == listener->clients.end()) {
                sayBounded(TCPRLineKind::Refused,
                           fmt::format("TCPR: connection from {} refused - too many connections.", client.name));
                ::close(fd);
                continue;
            }
            sayBounded(TCPRLineKind::Refused,
                       fmt::format("TCPR: client {} dropped - too many connections waiting to log in.", oldest->name));
            removeClient(static_cast<size_t>(oldest - listener->clients.begin()));
        }
        // An address may have only one connection waiting to log in. Further ones are possible
        // once the earlier one has authenticated, up to the limit per address.
        auto waiting = std::find_if(listener->clients.begin(), listener->clients.end(), [&](const TCPRClient& c) {
            return !c.authenticated && c.address == client.address;
        });
        if (waiting == listener->clients.end()) {
            sayBounded(TCPRLineKind::Connected, fmt::format("TCPR: client {} connected.", client.name));
            listener->clients.push_back(std::move(client));
            continue;
        }
        // The old count decides. The first extra connection sees 0, so it is closed with a warning
        // while the waiting client stays. The second sees 1, so the address is ignored for
        // kIgnoreTime and the waiting client is removed too.
        const s32 before = waiting->unauthorisedCount++;
        say("TCPR: possible attempted abuse from %s detected - multiple unauthorised connections. Consider "
            "updating your firewall rules.",
            client.name);
        if (before >= 1) {
            listener->ignored[client.address] = now + kIgnoreTime;
            removeClient(static_cast<size_t>(waiting - listener->clients.begin()));
            say("TCPR: abuse from %s detected - repeated unauthorised connections. Consider updating your "
                "firewall rules.",
                client.address);
            say("TCPR: (further connections from %s will be ignored)", client.address);
        }
        ::close(fd);
    }
}

void TCPRServer::readClients()
{
    size_t i = 0;
    // The index moves on only if the client is still there. After a removal the next client has
    // slid into the same place and would otherwise be skipped.
    while (listener && i < listener->clients.size()) {
        if (readClient(i))
            ++i;
    }
}

bool TCPRServer::readClient(size_t index)
{
    // Whole lines read before (while the queue was full) go first.
    if (!takeLines(index))
        return false;
    char buffer[kMaxLine];
    size_t readNow = 0;
    // The limit is tested before each recv, so one poll can pass it by less than kMaxLine bytes.
    // It keeps one busy client from holding up the others.
    while (readNow < kMaxReadPerPoll) {
        TCPRClient& client = listener->clients[index];
        // A full queue pauses the logged-in clients only: a password is
        // still read, so the operator logs in while a client floods.
        if (client.authenticated && commands.size() >= kMaxQueuedCommands)
            return true;
        // Never more than completes one line of the longest length.
        const size_t room = kMaxLine - client.input.size();
        // room is at least 1 here, because takeLines leaves less than kMaxLine bytes in the buffer
        // unless the queue is full, and that case has returned above. This matters because a recv
        // of 0 bytes returns 0, which would be taken for a disconnect. With 16000 bytes held, at
        // most 384 more are read.
        const ssize_t got = ::recv(client.fd, buffer, room, MSG_DONTWAIT);
        if (got == 0) {
            say("TCPR: client %s disconnected.", client.name);
            removeClient(index);
            return false;
        }
        if (got < 0) {
            if (errno == EINTR)
                continue;
            if (wouldBlock(errno))
                return true;
            say("TCPR: error on client connection %s (error %s) - connection terminated.", client.name,
                errorText(errno));
            removeClient(index);
            return false;
        }
        readNow += static_cast<size_t>(got);
        client.input.append(buffer, static_cast<size_t>(got));
        if (!takeLines(index))
            return false;
    }
    return true;
}

// Fetches the client anew in each round, since takeLine may remove it and so make the reference
// stale. The queue is checked before each line, so one large read cannot push the queue past its
// limit.
bool TCPRServer::takeLines(size_t index)
{
    for (;;) {
        TCPRClient& current = listener->clients[index];
        if (current.authenticated && commands.size() >= kMaxQueuedCommands) {
            // The rest waits in the client's buffer and socket until the
            // queue has room: nothing is lost, and memory stays bounded.
            sayBounded(TCPRLineKind::QueueFull,
                       fmt::format("TCPR: {} commands waiting to run; reading from {} paused until they have run",
                                   commands.size(), current.name));
            return true;
        }
        const size_t end = current.input.find('\n');
        if (end == std::string::npos) {
            // No line end yet: a shorter piece waits for more data, but kMaxLine bytes without one
            // can never become a valid line, so the client is dropped.
            if (current.input.size() < kMaxLine)
                return true;
            say("TCPR: error on client connection %s (error %s) - connection terminated.", current.name,
                errorText(EMSGSIZE));
            removeClient(index);
            return false;
        }
        std::string line = current.input.substr(0, end);
        current.input.erase(0, end + 1);
        if (!takeLine(index, std::move(line)))
            return false;
    }
}

bool TCPRServer::takeLine(size_t index, std::string line)
{
    TCPRClient& client = listener->clients[index];
    // The line ends at its first zero byte, and the rest of it is discarded. A line that starts
    // with one becomes empty and is handled as such below.
    if (const size_t nul = line.find('\0'); nul != std::string::npos)
        line.erase(nul);
    // An empty line is the client's way to say goodbye. This is tested before trimming, so a line
    // of spaces or a lone carriage return does not end the connection.
    if (line.empty()) {
        say("TCPR: client %s disconnected.", client.name);
        removeClient(index);
        return false;
    }
    trimBlanks(line);
    if (!line.empty() && line.back() == '\r') {
        client.crlf = true;
        line.pop_back();
    }
    if (client.authenticated) {
        // Numbers start at 1, since 0 marks a command that was queued without one.
        commands.push_back({std::move(line), client.name, ++lastCommandNumber});
        return true;
    }
    const auto now = clock();
    // Asked before the password is compared, so a guess that comes too early learns nothing, even
    // if it is right. It is not counted as a further failure either.
    if (!listener->logins.mayTry(client.address, now)) {
        // Not looked at: a password from this address is not due yet, or
        // the addresses that guessed wrong have had their share for now.
        sayBounded(TCPRLineKind::TooSoon,
                   fmt::format("TCPR: client {} tried again too soon after a wrong password, terminating connection.",
                               client.name));
        removeClient(index);
        return false;
    }
    if (tcprSameSecret(line, password)) {
        listener->logins.succeeded(client.address);
        client.authenticated = true;
        say("TCPR: client %s is now authenticated.", client.name);
        return true;
    }
    listener->logins.failed(client.address, now);
    sayBounded(TCPRLineKind::BadAuth, fmt::format("TCPR: client {} bad auth, terminating connection.", client.name));
    removeClient(index);
    return false;
}

// Runs before readClients, so a password still unread in the socket when the deadline has passed
// does not save the connection. It also does the regular upkeep of the throttle, the held-back
// line counts and the ignore list.
void TCPRServer::dropLateClients()
{
    const auto now = clock();
    for (size_t i = 0; i < listener->clients.size();) {
        const TCPRClient& client = listener->clients[i];
        if (!client.authenticated && now - client.connectedAt >= kLoginDeadline) {
            say("TCPR: client %s did not log in in time, terminating connection.", client.name);
            removeClient(i);
            continue;
        }
        ++i;
    }
    // Waits that are over and quiet for long are forgotten, so the map stays small.
    listener->logins.forgetQuiet(now);
    flushHeldLines(now);
    for (auto it = listener->ignored.begin(); it != listener->ignored.end();)
        it = now >= it->second ? listener->ignored.erase(it) : std::next(it);
}

// Closing the reserve frees one descriptor, which the accept then uses. Left alone, the pending
// connection would make accept fail again in every poll. The reserve is reopened last, once the
// accepted socket has given its descriptor back. Without a reserve the call does nothing.
void TCPRServer::shedPendingConnection()
{
    if (listener->reserveFd < 0)
        return;
    ::close(listener->reserveFd);
    listener->reserveFd = -1;
    const int fd = ::accept4(listener->fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0)
        ::close(fd);
    listener->reserveFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

namespace {
// Indexed by TCPRLineKind, so the order and number of names must follow that enum, as must the
// size of refusalLines.
const char* const kLineKindNames[] = {"refused connection", "connection", "wrong password", "too early password",
                                      "full queue"};
} // namespace

void TCPRServer::flushHeldLines(std::chrono::steady_clock::time_point now)
{
    for (size_t kind = 0; kind < std::size(listener->refusalLines); ++kind) {
        TCPRListener::LineWindow& window = listener->refusalLines[kind];
        // A window is closed only once a full second has passed since its first line. It then
        // stays unstarted until sayBounded opens it with the next line of that kind.
        if (!window.started || now - window.start < std::chrono::seconds(1))
            continue;
        if (window.held > 0)
            say("TCPR: %u more %s lines not shown", window.held, kLineKindNames[kind]);
        window.started = false;
        window.shown = 0;
        window.held = 0;
    }
}

// With ten lines of one kind within a second, three are printed and seven are counted, and a later
// flush reports "7 more". Flushing first puts that report ahead of the first line of the new
// second.
void TCPRServer::sayBounded(TCPRLineKind kind, const std::string& line)
{
    const auto now = clock();
    flushHeldLines(now);
    TCPRListener::LineWindow& window = listener->refusalLines[static_cast<size_t>(kind)];
    if (!window.started) {
        window.started = true;
        window.start = now;
    }
    if (window.shown >= kLinesPerSecondOfAKind) {
        ++window.held;
        return;
    }
    ++window.shown;
    // The line is passed as an argument and not as the format, so a percent sign in it is printed
    // as it stands.
    say("%s", line);
}

// Later clients move down by one, so indexes, iterators and references to this client or those
// after it are stale afterwards. Callers must copy or print what they need before the call.
void TCPRServer::removeClient(size_t index)
{
    ::close(listener->clients[index].fd);
    listener->clients.erase(listener->clients.begin() + static_cast<std::ptrdiff_t>(index));
}

bool TCPRServer::flushBacklog(TCPRClient& client)
{
    // A send may take only part of the data, so the taken bytes are cut off and the rest is
    // offered again until the backlog is empty or the socket is full. On a real error the backlog
    // is thrown away, as the connection can no longer deliver it.
    while (!client.backlog.empty()) {
        const ssize_t sent = sendNow(client.fd, client.backlog.data(), client.backlog.size());
        if (sent < 0) {
            if (wouldBlock(errno))
                return true;
            say("TCPR: sending to client %s failed (error %s)", client.name, errorText(errno));
            client.backlog.clear();
            return false;
        }
        client.backlog.erase(0, static_cast<size_t>(sent));
    }
    return true;
}

void TCPRServer::sendOutput()
{
    // Only the lines queued before this stage: its own failure messages come
    // back through the console and wait for the next poll.
    std::vector<std::string> lines;
    // The swap empties the member list, so lines queued during the loop go into a fresh list and
    // do not disturb the one being walked. The byte count is reset with it, as both describe the
    // same queue.
    lines.swap(output);
    queuedBytes = 0;

    size_t i = 0;
    while (listener && i < listener->clients.size()) {
        TCPRClient& client = listener->clients[i];
        if (!client.authenticated) {
            ++i;
            continue;
        }
        const char* end = client.crlf ? "\r\n" : "\n";
        bool overflow = false;
        for (const std::string& line : lines) {
            // The 2 allows for the longer line end, CR LF, whichever one the client uses.
            if (client.backlog.size() + line.size() + 2 > kMaxClientBacklog) {
                overflow = true;
                break;
            }
            client.backlog += line;
            client.backlog += end;
        }
        flushBacklog(client);
        if (overflow) {
            // A client that takes none of its output cannot hold it without bound.
            say("TCPR: error on client connection %s (error %s) - connection terminated.", client.name,
                errorText(ENOBUFS));
            removeClient(i);
            continue;
        }
        ++i;
    }
}

void TCPRServer::runCommands()
{
    // The command runs from its place at the front of the queue: a map
    // command removes itself there before it loads (so the poll of the load
    // cannot run it again), and is taken off afterwards otherwise.
    running = true;
    // Reads the real clock and not the clock member, so turning that one forward does not cut the
    // time for commands short.
    const auto started = std::chrono::steady_clock::now();
    for (size_t ran = 0; ran < kMaxCommandsPerPoll && !commands.empty(); ++ran) {
        // The time is checked only from the second command on, so each run makes progress even if
        // a single command takes longer than the whole allowance.
        if (ran > 0 && std::chrono::steady_clock::now() - started >= kCommandTimePerPoll)
            break;
        if (commands.front().number == 0)
            commands.front().number = ++lastCommandNumber;
        // A copy is needed because the command may change the queue while it runs: a nested poll
        // can append and move the storage, and a map command can erase its own entry.
        const TCPRCommand command = commands.front();
        pollsWhileRunning = 0;
        say("RCON command from %s :", command.from);
        if (CConsole* console = getConsole())
            console->Execute(fromUtf8(command.text));
        // The number shows whether the front is still the command just run. If the command removed
        // itself, the front is now the next one, and erasing it would lose a command that has not
        // run.
        if (!commands.empty() && commands.front().number == command.number)
            commands.erase(commands.begin());
        // It loaded a map: the game has its ticks before the next command.
        if (pollsWhileRunning > 0)
            break;
    }
    running = false;
}

void TCPRServer::dropPendingMapCommand()
{
    if (!listener)
        return;
    for (auto it = commands.begin(); it != commands.end(); ++it) {
        // Both names are 8 characters long, so a shorter text cannot hold either. Only the first 8
        // characters are compared, so "/loadmap" followed by arguments matches too.
        if (it->text.size() < 8)
            continue;
        const std::string_view word = trimmedCommandWord(std::string_view(it->text).substr(0, 8));
        if (word == "/nextmap" || word == "/loadmap") {
            commands.erase(it);
            return;
        }
    }
}

void TCPRServer::queueLine(std::string_view line)
{
    if (!listener)
        return;
    // The cut comes before the size test, so an overlong line is charged only for what is kept.
    // When the queue is nearly full, a long line is dropped while a later, shorter one may still
    // fit.
    line = line.substr(0, kMaxOutputLine);
    if (queuedBytes + line.size() > kMaxQueuedOutput)
        return;
    queuedBytes += line.size();
    output.emplace_back(line);
}

u32 TCPRServer::authenticatedCount() const
{
    if (!listener)
        return 0;
    return static_cast<u32>(std::count_if(listener->clients.begin(), listener->clients.end(),
                                          [](const TCPRClient& c) { return c.authenticated; }));
}
