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
// dropped when it overflows.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/CoreTypes.h"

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
    // Addresses whose connections are closed at once, for the listener's life.
    std::vector<std::string> ignored;
    bool started = false;
};

struct TCPRCommand
{
    std::string text;
    // The sending client's name.
    std::string from;
};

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

    // Stores the port and a copy of the password, then starts listening.
    TCPRServer(s32 port, const std::string& password);
    // Sends the shutdown notice to every client and closes every socket.
    ~TCPRServer();
    TCPRServer(const TCPRServer&) = delete;
    TCPRServer& operator=(const TCPRServer&) = delete;

    // Opens the listener; true when listening (also when it already was).
    // Never listens without a password.
    bool start();
    // One tick of work: accept, read, send, run. Nothing while not listening.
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

private:
    void acceptClients();
    void readClients();
    void sendOutput();
    void runCommands();
    // Reads what one client sent; false when the client was removed.
    bool readClient(size_t index);
    // Handles one received line; false when the client was removed.
    bool takeLine(size_t index, std::string line);
    // Sends what it can of a client's backlog; false when sending failed.
    bool flushBacklog(TCPRClient& client);
    void removeClient(size_t index);

    size_t queuedBytes = 0;
    // The queued commands are being run (a command may poll again).
    bool running = false;
};

// Equal texts, compared in a time that does not depend on where they differ.
bool tcprSameSecret(std::string_view given, std::string_view secret);
