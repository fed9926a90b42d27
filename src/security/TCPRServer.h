#pragma once
// The TCP remote console: an operator connects with a plain TCP connection to
// the port with the game port's number, sends the remote-console password as
// the first line and console input lines after it, and gets the console's
// output back line by line. One non-blocking IPv4 listener, polled once a
// tick on the main thread by the network session; no threads, no waiting.
//
// Every byte from a client is hostile: lines are bounded (an overlong line
// ends the connection), a line may arrive in pieces over several polls, and
// a client that does not read its output has a bounded backlog and is
// dropped when it overflows. A client that has not logged in has a deadline;
// the connections are capped in total and per address, so that descriptors
// cannot run out; wrong passwords earn their address a growing wait before
// the next attempt is looked at; an address put on the ignore list by the
// abuse rule is ignored for a while, not for good.
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/CoreTypes.h"
#include "security/LoginThrottle.h"

struct TCPRClient
{
    // The connection's socket, non-blocking.
    int fd = -1;
    // The peer's IPv4 address as dotted text.
    std::string address;
    // address, ":" and the peer's port: the name the log texts use.
    std::string name;
    // The password line has been accepted; never lapses.
    bool authenticated = false;
    // The client has sent a line ending in CR LF: its output lines end so too.
    bool crlf = false;
    // Further connections from this address while this client is not authenticated.
    s32 unauthorisedCount = 0;
    // When the connection was accepted: the login deadline counts from here.
    std::chrono::steady_clock::time_point connectedAt{};
    // The start of a line still arriving (always shorter than a line may be).
    std::string input;
    // Output the socket has not taken yet.
    std::string backlog;
};

struct TCPRListener
{
    // The listening socket, -1 while none.
    int fd = -1;
    // Connected clients in the order of acceptance.
    std::vector<TCPRClient> clients;
    // Addresses whose connections are closed at once, until their time ends.
    std::map<std::string, std::chrono::steady_clock::time_point> ignored;
    // Wrong passwords per address and the wait before the next one is looked at.
    LoginThrottle logins;
    // The last accept error or refusal line, printed at most once a second.
    std::chrono::steady_clock::time_point lastAcceptWarning{};
    bool acceptWarned = false;
    // Lines printed for each kind of refusal in the current second, and
    // those held back (counted in one line when the second is over).
    struct LineWindow
    {
        std::chrono::steady_clock::time_point start{};
        bool started = false;
        u32 shown = 0;
        u32 held = 0;
    };
    LineWindow refusalLines[5];
    // An open descriptor held back, given up to take and close a pending
    // connection when the process has run out of descriptors.
    int reserveFd = -1;
    bool started = false;
};

struct TCPRCommand
{
    std::string text;
    // The sending client's name.
    std::string from;
    // Tells a queued command from a copy of it (0: not numbered yet).
    u64 number = 0;
};

// The kinds of line a flood of connections and guesses prints, each bounded
// on its own.
enum class TCPRLineKind : size_t { Refused, Connected, BadAuth, TooSoon, QueueFull };

class TCPRServer
{
public:
    // A line (without its LF) must be shorter than this; a client that sends
    // this many bytes without a line end is disconnected.
    static constexpr size_t kMaxLine = 16384;
    // Bytes read from one client in one poll; the rest waits in its socket.
    static constexpr size_t kMaxReadPerPoll = 4 * kMaxLine;
    // Output waiting for one client that does not read; beyond it the client is dropped.
    static constexpr size_t kMaxClientBacklog = 1 << 20;
    // Output queued between two polls; later lines are dropped.
    static constexpr size_t kMaxQueuedOutput = 4 << 20;
    // Longer output lines are cut to this length.
    static constexpr size_t kMaxOutputLine = 4 * kMaxLine;
    // A client that has not logged in within this time is disconnected.
    static constexpr std::chrono::seconds kLoginDeadline{10};
    // Connections held at once, in total and from one address.
    static constexpr size_t kMaxClients = 64;
    static constexpr size_t kMaxClientsPerAddress = 4;
    // Lines of one kind (refusals, connections, wrong passwords) printed a
    // second; the rest are counted in one line.
    static constexpr u32 kLinesPerSecondOfAKind = 3;
    // Commands run in one poll at most, and the time after which no further
    // one starts; a command that loads a map (and so polls again) is the last
    // of its poll. The rest wait, in order, for the next polls.
    static constexpr size_t kMaxCommandsPerPoll = 16;
    static constexpr std::chrono::milliseconds kCommandTimePerPoll{20};
    // Commands waiting to run at most; while the queue is full nothing more
    // is read from the clients (their lines wait in their sockets).
    static constexpr size_t kMaxQueuedCommands = 512;
    // The abuse rule ignores an address for this long.
    static constexpr std::chrono::seconds kIgnoreTime{60};
    // The wait after wrong passwords: from the kFreeFailures-th in a row one
    // second, doubled with each further wrong one, at most this long;
    // forgotten after a quiet while.
    static constexpr std::chrono::seconds kMaxLoginDelay = LoginThrottle::kMaxDelay;
    static constexpr u32 kFreeFailures = LoginThrottle::kFreeFailures;
    static constexpr std::chrono::seconds kForgetFailures = LoginThrottle::kForgetAfter;

    // Stores the port and a copy of the password, then starts listening.
    TCPRServer(s32 port, const std::string& password);
    // Sends the shutdown notice to every client and closes every socket.
    ~TCPRServer();
    TCPRServer(const TCPRServer&) = delete;
    TCPRServer& operator=(const TCPRServer&) = delete;

    // Opens the listener; true when listening (also when it already was).
    // Never listens without a password.
    bool start();
    // One tick of work: accept, read, send, run a bounded share of the queued
    // commands. Nothing while not listening.
    void poll();
    // Removes the first queued "/nextmap" or "/loadmap" command.
    void dropPendingMapCommand();
    // Queues one output line for the authenticated clients while listening.
    void queueLine(std::string_view line);
    // Authenticated clients; 0 while not listening.
    u32 authenticatedCount() const;
    bool isListening() const { return listener != nullptr; }

    std::unique_ptr<TCPRListener> listener;
    // Lines from authenticated clients waiting to be run, oldest first.
    std::vector<TCPRCommand> commands;
    // Lines waiting to be sent, oldest first.
    std::vector<std::string> output;
    std::string password;
    s32 port = 0;
    // The clock of the deadlines and waits (tests may turn it forward).
    std::function<std::chrono::steady_clock::time_point()> clock = [] { return std::chrono::steady_clock::now(); };
    // The most clients held at once: kMaxClients, or fewer when the process
    // may open few descriptors (set when listening starts).
    size_t clientCap = kMaxClients;

private:
    void acceptClients();
    void readClients();
    void sendOutput();
    void runCommands();
    // Reads what one client sent; false when the client was removed.
    bool readClient(size_t index);
    // Handles one received line; false when the client was removed.
    bool takeLine(size_t index, std::string line);
    // Takes the whole lines in a client's buffer while the queue has room;
    // false when the client was removed.
    bool takeLines(size_t index);
    // Sends what it can of a client's backlog; false when sending failed.
    bool flushBacklog(TCPRClient& client);
    void removeClient(size_t index);
    void dropLateClients();
    // Takes and closes one pending connection with the held-back descriptor.
    void shedPendingConnection();
    // A line of a kind flooders can make: a few a second of each kind.
    void sayBounded(TCPRLineKind kind, const std::string& line);
    // Prints the count of the lines held back in seconds that are over.
    void flushHeldLines(std::chrono::steady_clock::time_point now);

    size_t queuedBytes = 0;
    // The queued commands are being run (a command may poll again).
    bool running = false;
    // Polls made while a command ran (a map load polls again).
    u32 pollsWhileRunning = 0;
    u64 lastCommandNumber = 0;
};

// Equal texts, compared in a time that does not depend on where they differ.
bool tcprSameSecret(std::string_view given, std::string_view secret);
