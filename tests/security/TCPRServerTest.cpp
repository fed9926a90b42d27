// The TCP remote console's line protocol over loopback: logging in, the line
// ends of the answers, lines in pieces and overlong ones, who gets output,
// clients that vanish or never read, the abuse rule, map commands and the
// shutdown notice. Every server listens on a port of the system's choosing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/TextUtils.h"
#include "security/TCPRServer.h"
#include "support/CapturingConsole.h"
#include "support/OutputLines.h"
#include "support/TcpLineClient.h"

namespace tcpr_server_test {

namespace {

using namespace std::chrono_literals;

// Records the lines handed to it to run, and runs a hook for each.
struct RecordingConsole : orvtest::CapturingConsole
{
    // The lines are kept as UTF-8 in the order of the calls, so a test can compare them directly
    // with the text it sent.
    std::vector<std::string> executed;
    // The hook receives a reference into `executed`. A hook that polls the server can cause
    // another Execute() and so a push_back that moves the strings, so it has to finish with its
    // line before it polls.
    std::function<void(const std::string&)> onExecute;
    void Execute(const core::stringw& line) override
    {
        // The line is recorded before the hook runs. Lines executed from a poll inside the hook
        // therefore land after it, and the vector shows the order in which commands began.
        executed.push_back(toUtf8(line));
        if (onExecute)
            onExecute(executed.back());
    }
};

// Installs a recording console for the length of a test. The tests declare it ahead of the server,
// so the server is destroyed first and can still print while it shuts down.
struct ConsoleScope
{
    RecordingConsole console;
    ConsoleScope() { setConsole(&console); }
    ~ConsoleScope() { setConsole(nullptr); }
    bool printedSomething(const std::string& part) const { return orvtest::countLines(console.texts(), part) > 0; }
};

// Several cases are cut out of this text by position, and the checks for leaks look for its
// letters "opensesame", so changing it means going through those as well.
const std::string kPassword = "opensesame-42";

// The tests pass port 0, so the real port has to be read back from the listening socket. Without a
// listener the result is -1.
int listeningPort(const TCPRServer& server) { return server.listener ? orvtest::boundPort(server.listener->fd) : -1; }

using Client = orvtest::TcpLineClient;

// Polls the server until the condition holds; false after a generous deadline.
bool pollUntil(TCPRServer& server, const std::function<bool()>& done)
{
    // The deadline runs on real time, not on the server's own `clock`, so the wait still ends in a
    // test that holds the server's clock still.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
        // The server works on the test's own thread and makes progress only when polled. Polling
        // comes before the check, so at least one poll happens even if the condition already
        // holds.
        server.poll();
        if (done())
            return true;
        std::this_thread::sleep_for(2ms);
    }
    return false;
}

// Sends the password line and polls until `count` clients are logged in.
bool logIn(TCPRServer& server, Client& client, u32 count, const std::string& lineEnd = "\n")
{
    client.send(kPassword + lineEnd);
    // `count` is the total on the server, not this client's own state: a second login has to ask
    // for 2, because 1 would already be true before its password was read.
    return pollUntil(server, [&] { return server.authenticatedCount() == count; });
}

// Reads through `listener` without a check, so it is only for a server that is listening.
bool clientCount(TCPRServer& server, size_t count) { return server.listener->clients.size() == count; }

TEST(TCPRServer, AnEmptyPasswordNeverListens)
{
    ConsoleScope scope;
    TCPRServer server(0, "");
    EXPECT_FALSE(server.isListening());
    EXPECT_FALSE(server.start());
    // Two notices are expected: constructing the server already tries to start it, and the
    // explicit start() tries again.
    EXPECT_EQ(orvtest::countLines(scope.console.texts(),
                                  "TCPR disabled - sv_rconpassword MUST be set to avoid a giant security hole."),
              2);
    // With no listener there is nobody to send to, so a queued line must be discarded rather than
    // pile up. The poll() below must likewise cope without a listener.
    server.queueLine("dropped");
    EXPECT_TRUE(server.output.empty());
    EXPECT_EQ(server.authenticatedCount(), 0u);
    server.poll();
    // And no text ever matches an empty secret.
    EXPECT_FALSE(tcprSameSecret("", ""));
}

TEST(TCPRServer, TheRightPasswordLogsInAndLaterLinesRunAsConsoleInput)
{
    ConsoleScope scope;
    TCPRServer server(0, kPassword);
    ASSERT_TRUE(server.isListening());
    // The configured port (0: the system chose one).
    EXPECT_TRUE(scope.printedSomething("TCPR started successfully - listening on port 0"));
    Client client(listeningPort(server));
    ASSERT_TRUE(client.connected);
    // The password and a command in one segment: both handled in one poll.
    client.send(kPassword + "\n/echo hello\nprint('x');\n");
    ASSERT_TRUE(pollUntil(server, [&] { return scope.console.executed.size() == 2; }));
    // Both lines arrive exactly as typed, with the slash of "/echo hello" kept and the script text
    // untouched; the password line is used up by the login and does not appear among them.
    EXPECT_EQ(scope.console.executed, (std::vector<std::string>{"/echo hello", "print('x');"}));
    EXPECT_EQ(server.authenticatedCount(), 1u);
    const auto texts = scope.console.texts();
    const long connected = orvtest::findLine(texts, "TCPR: client " + client.name() + " connected.");
    const long authenticated = orvtest::findLine(texts, "TCPR: client " + client.name() + " is now authenticated.");
    const long command = orvtest::findLine(texts, "RCON command from " + client.name() + " :");
    // Anchors the chain of comparisons: once `connected` is at least 0, the two greater-than
    // checks prove both that the later lines were found and that they came in this order.
    ASSERT_GE(connected, 0);
    EXPECT_GT(authenticated, connected);
    EXPECT_GT(command, authenticated);
    EXPECT_TRUE(server.commands.empty());
    for (const std::string& text : texts)
        EXPECT_EQ(text.find(kPassword), std::string::npos) << text;
}

TEST(TCPRServer, AWrongPasswordEndsTheConnectionWithoutShowingIt)
{
    struct Case
    {
        std::string sent;
        bool accepted;
    };
    // The blanks go before the CR does. In "opensesame-42 \r\n" the CR is the last character, so
    // the blank in front of it is not at the end; once the CR is removed, "opensesame-42 " is
    // compared and fails. With "  opensesame-42\r\n" the blanks are in front and do go.
    const std::vector<Case> cases = {
        {kPassword + "\n", true},
        {"  " + kPassword + "  \n", true},    // blanks around it
        {"  " + kPassword + "\r\n", true},    // CR LF
        {kPassword + " \r\n", false},         // a blank before the CR stays
        {kPassword + "\t\n", false},          // only blanks are trimmed
        {"Opensesame-42\n", false},           // case counts
        {"opensesame-4\n", false},            // a prefix
        {kPassword + "x\n", false},           // longer
        {"\r\n", false},                      // an empty password line
        {kPassword.substr(0, 5) + std::string(1, '\0') + kPassword.substr(5) + "\n", false}, // cut at the NUL
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sent);
        ConsoleScope scope;
        TCPRServer server(0, kPassword);
        ASSERT_TRUE(server.isListening());
        Client client(listeningPort(server));
        client.send(c.sent);
        if (c.accepted) {
            ASSERT_TRUE(pollUntil(server, [&] { return server.authenticatedCount() == 1; }));
            continue;
        }
        // No clients is also the state before the connection is accepted, so that alone would pass
        // too early. The three lines to wait for are the start message, the connect message and
        // the bad auth message.
        ASSERT_TRUE(pollUntil(server, [&] { return clientCount(server, 0) && scope.console.printed.size() >= 3; }));
        EXPECT_TRUE(scope.printedSomething("TCPR: client " + client.name() + " bad auth, terminating connection."));
        EXPECT_EQ(server.authenticatedCount(), 0u);
        // drain() turns false once the server has closed the connection. Only then is it certain
        // that nothing more can arrive, which makes the check for an empty answer meaningful.
        EXPECT_TRUE(pollUntil(server, [&] { return !client.drain(); }));
        EXPECT_EQ(client.received, "");
        for (const std::string& text : scope.console.texts()) {
            // The search leaves off the "-42", so a near miss such as "opensesame-4" would be
            // caught too if the console repeated it. The second search covers the case with the
            // capital letter.
            EXPECT_EQ(text.find("opensesame"), std::string::npos) << text;
            EXPECT_EQ(text.find("Opensesame"), std::string::npos) << text;
        }
    }
}

TEST(TCPRServer, OutputGoesOnlyToLoggedInClientsWithTheirOwnLineEnds)
{
    ConsoleScope scope;
    TCPRServer server(0, kPassword);
    const int port = listeningPort(server);
    Client lf(port);
    ASSERT_TRUE(logIn(server, lf, 1));
    Client crlf(port);
    // The CR LF that ends the password line is what makes the server answer this client with CR LF
    // from then on.
    ASSERT_TRUE(logIn(server, crlf, 2, "\r\n"));
    // Not logged in (from another loopback address, so no abuse rule applies).
    Client stranger(port, "127.0.0.2");
    ASSERT_TRUE(pollUntil(server, [&] { return clientCount(server, 3); }));
    // Once CR LF, always CR LF.
    crlf.send("/echo lf only\n");
    ASSERT_TRUE(pollUntil(server, [&] { return scope.console.executed.size() == 1; }));

    // Anything sent during the logins and the command is read and thrown away, so that the exact
    // comparisons below see just the two queued lines.
    lf.drain();
    crlf.drain();
    lf.received.clear();
    crlf.received.clear();
    server.queueLine("first line");
    server.queueLine("second");
    ASSERT_TRUE(pollUntil(server, [&] {
        lf.drain();
        crlf.drain();
        // "first line" and "second" are 10 and 6 characters: 16 plus two LFs makes 18 bytes, and
        // 16 plus two CR LFs makes 20.
        return lf.received.size() >= 18 && crlf.received.size() >= 20;
    }));
    EXPECT_EQ(lf.received, "first line\nsecond\n");
    EXPECT_EQ(crlf.received, "first line\r\nsecond\r\n");
    // Both halves matter: the connection is still open, and nothing came through it. An empty
    // buffer on a closed connection would prove little.
    EXPECT_TRUE(stranger.drain());
    EXPECT_EQ(stranger.received, "");
    EXPECT_TRUE(server.output.empty());
}

TEST(TCPRServer, ALineMayArriveInPiecesOverSeveralPolls)
{
    ConsoleScope scope;
    TCPRServer server(0, kPassword);
    Client client(listeningPort(server));
    ASSERT_TRUE(pollUntil(server, [&] { return clientCount(server, 1); }));
    client.send(kPassword.substr(0, 4));
    // Waiting until the 4 bytes sit in the input buffer makes sure that this piece was read by
    // itself. Without the wait, the kernel could hand over both pieces in one read.
    ASSERT_TRUE(pollUntil(server, [&] { return server.listener->clients[0].input.size() == 4; }));
    client.send(kPassword.substr(4) + "\n/echo a");
    // One read completes the password and begins a command. The finished line must be cut off the
    // buffer and the unfinished rest kept, without running it.
    ASSERT_TRUE(pollUntil(server, [&] { return server.listener->clients[0].input == "/echo a"; }));
    EXPECT_EQ(server.authenticatedCount(), 1u);
    EXPECT_TRUE(scope.console.executed.empty());
    client.send("bc\r");
    // "/echo a" has 7 characters and "bc\r" adds 3, which makes 10. The CR stays in the buffer
    // until the next byte shows whether a LF follows.
    ASSERT_TRUE(pollUntil(server, [&] { return server.listener->clients[0].input.size() == 10; }));
    client.send("\n");
    ASSERT_TRUE(pollUntil(server, [&] { return scope.console.executed.size() == 1; }));
    EXPECT_EQ(scope.console.executed[0], "/echo abc");
    // The password line ended in a bare LF, so this flag was set by the later command: a client
    // may switch to CR LF after logging in.
    EXPECT_TRUE(server.listener->clients[0].crlf);
}

TEST(TCPRServer, LinesAreBoundedInLength)
{
    ConsoleScope scope;
    TCPRServer server(0, kPassword);
    const int port = listeningPort(server);
    Client client(port);
    ASSERT_TRUE(logIn(server, client, 1));
    // The longest line there may be runs whole.
    const std::string longest = "/echo " + std::string(TCPRServer::kMaxLine - 7, 'a');
    // "/echo " is 6 characters and kMaxLine - 7 more make kMaxLine - 1, so the line and its LF
    // together take exactly kMaxLine bytes.
    ASSERT_EQ(longest.size(), TCPRServer::kMaxLine - 1);
    client.send(longest + "\n");
    ASSERT_TRUE(pollUntil(server, [&] { return scope.console.executed.size() == 1; }));
    EXPECT_EQ(scope.console.executed[0], longest);

    // One byte more without a line end ends the connection: no part of it runs.
    client.send("/echo " + std::string(TCPRServer::kMaxLine, 'b') + "\n/echo after\n");
    ASSERT_TRUE(pollUntil(server, [&] { return clientCount(server, 0); }));
    EXPECT_TRUE(scope.printedSomething("TCPR: error on client connection " + client.name() +
                                       " (error Message too long) - connection terminated."));
    // The count stays at the one line from before, so "/echo after" did not run either, although
    // it was a complete line sent together with the overlong one.
    EXPECT_EQ(scope.console.executed.size(), 1u);

    // A client that never sends a line end cannot make the server hold more.
    Client flood(port);
    // This client has not logged in, so the bound must hold for the password line as well as for
    // commands.
    flood.send(std::string(3 * TCPRServer::kMaxLine, 'x'));
    ASSERT_TRUE(pollUntil(server, [&] { return !flood.drain(); }));
    EXPECT_EQ(server.authenticatedCount(), 0u);
}

TEST(TCPRServer, AClientThatLeavesMidLineIsRemovedAndItsHalfLineDropped)
{
    ConsoleScope scope;
    TCPRServer server(0, kPassword);
    Client client(listeningPort(server));
    client.send(kPassword + "\n/echo half");
    ASSERT_TRUE(pollUntil(server, [&] { return server.authenticatedCount() == 1; }));
    const std::string name = client.name();
    client.close();
    ASSERT_TRUE(pollUntil(server, [&] { return clientCount(server, 0); }));
    EXPECT_TRUE(scope.printedSomething("TCPR: client " + name + " disconnected."));
    EXPECT_TRUE(scope.console.executed.empty());
    EXPECT_EQ(server.authenticatedCount(), 0u);

    // A bare LF leaves too.
    Client second(listeningPort(server));
    // After the password, the second LF forms an empty line, which ends the session. The command
    // behind it is already on its way to the server and must be discarded with the connection.
    second.send(kPassword + "\n\n/echo never\n");
    // Having no clients is also true before this one is accepted; the closed connection seen from
    // the client's side is what proves that it came and went.
    ASSERT_TRUE(pollUntil(server, [&] { return !second.drain() && clientCount(server, 0); }));
    EXPECT_TRUE(scope.console.executed.empty());
}

TEST(TCPRServer, AClientThatNeverReadsIsDroppedOnceItsBacklogIsFull)
{
    ConsoleScope scope;
    TCPRServer server(0, kPassword);
    const int port = listeningPort(server);
    Client sleeper(port);
    // A small receive buffer lets the kernel take less on the client's behalf, so the unsent data
    // builds up in the server's own backlog sooner.
    const int small = 4096;
    ::setsockopt(sleeper.fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
    ASSERT_TRUE(logIn(server, sleeper, 1));
    const std::string line(4000, 'z');
    bool dropped = false;
    // Each round offers 16 lines of 4000 characters, 64,000 in all. The 2000 rounds are just an
    // upper limit that keeps the test from running on if the client is never dropped.
    for (int round = 0; round < 2000 && !dropped; ++round) {
        for (int i = 0; i < 16; ++i)
            server.queueLine(line);
        server.poll();
        dropped = clientCount(server, 0);
        if (!dropped)
            EXPECT_LE(server.listener->clients[0].backlog.size(), TCPRServer::kMaxClientBacklog);
    }
    ASSERT_TRUE(dropped);
    EXPECT_TRUE(scope.printedSomething("TCPR: error on client connection " + sleeper.name() +
                                       " (error No buffer space available) - connection terminated."));
    // Output lines are cut, and what one poll may queue is bounded too.
    server.poll();
    server.queueLine(std::string(TCPRServer::kMaxOutputLine + 10, 'y'));
    // The poll above emptied the queue, so this single entry must be the overlong line, cut to the
    // limit instead of refused or split.
    ASSERT_EQ(server.output.size(), 1u);
    EXPECT_EQ(server.output[0].size(), TCPRServer::kMaxOutputLine);
    // Offers 8,000,000 characters to a queue that must stop growing at its cap.
    for (int i = 0; i < 2000; ++i)
        server.queueLine(line);
    size_t queued = 0;
    for (const std::string& text : server.output)
        queued += text.size();
    EXPECT_LE(queued, TCPRServer::kMaxQueuedOutput);
    // The lower bound shows that lines were refused because the queue was nearly full: at most two
    // lines' worth of room may be left unused.
    EXPECT_GT(queued, TCPRServer::kMaxQueuedOutput - 2 * line.size());
}

TEST(TCPRServer, RepeatedUnauthorisedConnectionsFromOneAddressAreRefusedThenIgnored)
{
    ConsoleScope scope;
    TCPRServer server(0, kPassword);
    const int port = listeningPort(server);
    Client first(port);
    // The first connection has to be accepted before the second one comes, because the rule acts
    // on a new connection while another from the same address is still not logged in.
    ASSERT_TRUE(pollUntil(server, [&] { return clientCount(server, 1); }));
    Client second(port);
    ASSERT_TRUE(pollUntil(server, [&] { return !second.drain(); }));
    EXPECT_EQ(orvtest::countLines(scope.console.texts(), "possible attempted abuse from " + second.name()), 1);
    // The second connection is refused with a warning, but the one already waiting keeps its
    // place. It is closed only when the third attempt comes.
    EXPECT_TRUE(first.drain());
    Client third(port);
    ASSERT_TRUE(pollUntil(server, [&] { return !third.drain() && !first.drain(); }));
    EXPECT_TRUE(clientCount(server, 0));
    EXPECT_TRUE(scope.printedSomething("TCPR: abuse from 127.0.0.1 detected - repeated unauthorised connections."));
    EXPECT_TRUE(scope.printedSomething("TCPR: (further connections from 127.0.0.1 will be ignored)"));
    const size_t printed = scope.console.printed.size();
    Client fourth(port);
    ASSERT_TRUE(pollUntil(server, [&] { return !fourth.drain(); }));
    // An ignored address is closed without a word, so that repeated connections cannot fill the
    // console.
    EXPECT_EQ(scope.console.printed.size(), printed);
    // Another address is still welcome.
    Client other(port, "127.0.0.3");
    ASSERT_TRUE(logIn(server, other, 1));
}

TEST(TCPRServer, DropPendingMapCommandRemovesTheFirstQueuedMapCommand)
{
    ConsoleScope scope;
    TCPRServer server(0, kPassword);
    ASSERT_TRUE(server.isListening());
    auto texts = [&] {
        std::vector<std::string> out;
        for (const TCPRCommand& c : server.commands)
            out.push_back(c.text);
        return out;
    };
    // Only the first 8 characters count, trimmed of blanks, tabs, CR and LF.
    for (const char* text : {"/nextma", "\t/loadmap Maps/A.png", "  /nextmap", "/NEXTMAP", "/loadmap Maps/B.png",
                             "/nextmap\r", " /nextmap", "/nextmap"})
        server.commands.push_back({text, "127.0.0.1:1"});
    // These stay through all the drops. The first 8 characters of "  /nextmap" are "  /nextm",
    // trimmed to "/nextm"; those of "\t/loadmap Maps/A.png" give "/loadma"; "/nextma" is too
    // short, and "/NEXTMAP" differs in case. " /nextmap" fails in the same way, as "/nextma", but
    // is listed apart because entries around it do get removed.
    const std::vector<std::string> never = {"/nextma", "\t/loadmap Maps/A.png", "  /nextmap", "/NEXTMAP"};
    auto with = [&](std::vector<std::string> rest) {
        std::vector<std::string> all = never;
        all.insert(all.end(), rest.begin(), rest.end());
        return all;
    };
    // The first match is "/loadmap Maps/B.png", whose first 8 characters are exactly "/loadmap";
    // the arguments play no part.
    server.dropPendingMapCommand();
    EXPECT_EQ(texts(), with({"/nextmap\r", " /nextmap", "/nextmap"}));
    server.dropPendingMapCommand();
    EXPECT_EQ(texts(), with({" /nextmap", "/nextmap"}));
    server.dropPendingMapCommand();
    EXPECT_EQ(texts(), with({" /nextmap"}));
    // Nothing that matches is left, so the call must leave the queue as it is rather than take the
    // front entry.
    server.dropPendingMapCommand();
    EXPECT_EQ(texts(), with({" /nextmap"}));

    // A server without a password does not touch its queue here, even though the entry would
    // match.
    TCPRServer off(0, "");
    off.commands.push_back({"/nextmap", "x"});
    off.dropPendingMapCommand();
    EXPECT_EQ(off.commands.size(), 1u);
}

TEST(TCPRServer, AMapCommandThatDropsItselfLeavesTheOthersToRunOnceInOrder)
{
    ConsoleScope scope;
    TCPRServer server(0, kPassword);
    // As the map commands do, and a map load that services the network again.
    scope.console.onExecute = [&](const std::string& line) {
        if (line.rfind("/nextmap", 0) == 0) {
            // The drop must hit the command that is running. If it took the next match instead,
            // the second "/nextmap" in the queue would disappear and be missing from the list at
            // the end.
            server.dropPendingMapCommand();
            server.poll();
        }
    };
    Client client(listeningPort(server));
    client.send(kPassword + "\n/nextmap\n/echo one\n/nextmap\n/echo two\n");
    // At least 4, not exactly 4: a command that ran twice then ends the wait and shows up in the
    // comparison below. The extra polls give a leftover command the chance to appear.
    ASSERT_TRUE(pollUntil(server, [&] { return scope.console.executed.size() >= 4; }));
    for (int i = 0; i < 5; ++i)
        server.poll();
    EXPECT_EQ(scope.console.executed, (std::vector<std::string>{"/nextmap", "/echo one", "/nextmap", "/echo two"}));
}

TEST(TCPRServer, MapCommandsThatArriveDuringALoadEachRunOnceInOrder)
{
    ConsoleScope scope;
    TCPRServer server(0, kPassword);
    Client client(listeningPort(server));
    bool sentDuringLoad = false;
    // The map commands remove themselves, then load; the first load's
    // network service reads two more map commands into the queue.
    scope.console.onExecute = [&](const std::string& line) {
        if (line.rfind("/nextmap", 0) != 0 && line.rfind("/loadmap", 0) != 0)
            return;
        server.dropPendingMapCommand();
        if (!sentDuringLoad) {
            // Set before the nested polling, so that a map command run from inside it would not
            // send the two lines again.
            sentDuringLoad = true;
            client.send("/loadmap three\n/nextmap four\n");
            // "/nextmap one" has just removed itself and "/nextmap two" is still waiting, so the
            // two new lines bring the queue to 3.
            pollUntil(server, [&] { return server.commands.size() >= 3; });
        }
        server.poll();
    };
    client.send(kPassword + "\n/nextmap one\n/nextmap two\n");
    ASSERT_TRUE(pollUntil(server, [&] { return scope.console.executed.size() >= 4; })) << scope.console.executed.size();
    for (int i = 0; i < 5; ++i)
        server.poll();
    EXPECT_EQ(scope.console.executed,
              (std::vector<std::string>{"/nextmap one", "/nextmap two", "/loadmap three", "/nextmap four"}));
    EXPECT_TRUE(server.commands.empty());
}

TEST(TCPRServer, ThousandsOfLinesRunAFewAPollInOrderWithABoundedQueue)
{
    ConsoleScope scope;
    TCPRServer server(0, kPassword);
    Client client(listeningPort(server));
    ASSERT_TRUE(logIn(server, client, 1));
    // A command that loads a map (it polls again) is the last of its poll.
    size_t polls = 0;
    size_t mostInOnePoll = 0;
    size_t mostQueued = 0;
    size_t before = 0;
    scope.console.onExecute = [&](const std::string& line) {
        if (line.rfind("/nextmap", 0) == 0) {
            server.dropPendingMapCommand();
            server.poll();
        }
    };
    std::string lines;
    std::vector<std::string> expected;
    for (int i = 0; i < 3000; ++i) {
        expected.push_back(i % 100 == 7 ? "/nextmap " + std::to_string(i) : "/echo " + std::to_string(i));
        lines += expected.back() + "\n";
    }
    client.send(lines);
    // While the queue is full, another operator still logs in.
    ASSERT_TRUE(pollUntil(server, [&] {
        // A poll can read lines and then run up to kMaxCommandsPerPoll of them, so a queue that
        // was filled to the brim may look that much shorter once poll() returns.
        return server.commands.size() >= TCPRServer::kMaxQueuedCommands - TCPRServer::kMaxCommandsPerPoll;
    }));
    Client second(listeningPort(server), "127.0.0.3");
    ASSERT_TRUE(logIn(server, second, 2));
    // Shows that the second operator got in while at least two thirds of the 3000 lines were still
    // to run.
    EXPECT_LT(scope.console.executed.size(), 1000u);
    before = scope.console.executed.size();
    // The polls made while waiting above are not counted in `polls`, so the commands they ran have
    // to be left out of the bound at the end.
    const size_t ranBeforeLoop = before;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (scope.console.executed.size() < expected.size() && std::chrono::steady_clock::now() < deadline) {
        server.poll();
        ++polls;
        const size_t ran = scope.console.executed.size() - before;
        before = scope.console.executed.size();
        mostInOnePoll = std::max(mostInOnePoll, ran);
        mostQueued = std::max(mostQueued, server.commands.size());
        // Line i is the command number i + 1, so after "/nextmap 107" the count is 108, and 108 %
        // 100 is 8. Any other remainder means that something ran out of turn or after the map
        // command in the same poll.
        if (ran > 0 && scope.console.executed.back().rfind("/nextmap", 0) == 0)
            EXPECT_EQ(scope.console.executed.size() % 100, 8u);
        // Reading whatever the server sends back keeps this client's backlog from filling up,
        // which would get it dropped before its lines have run.
        client.drain();
    }
    EXPECT_EQ(scope.console.executed, expected);
    EXPECT_LE(mostInOnePoll, TCPRServer::kMaxCommandsPerPoll);
    EXPECT_LE(mostQueued, TCPRServer::kMaxQueuedCommands);
    // With at most kMaxCommandsPerPoll commands to a poll, the remaining lines need at least this
    // many polls; fewer would mean that some ran outside the limit.
    EXPECT_GE(polls, (expected.size() - ranBeforeLoop) / TCPRServer::kMaxCommandsPerPoll);
    EXPECT_TRUE(scope.printedSomething("commands waiting to run; reading from " + client.name() + " paused"));
}

TEST(TCPRServer, ShuttingDownTellsEveryClientLoggedInOrNot)
{
    ConsoleScope scope;
    // Held by pointer so that the test can destroy the server while both clients are still there
    // to read the notice.
    auto server = std::make_unique<TCPRServer>(0, kPassword);
    const int port = listeningPort(*server);
    Client in(port);
    in.send(kPassword + "\n");
    ASSERT_TRUE(pollUntil(*server, [&] { return server->authenticatedCount() == 1; }));
    Client out(port, "127.0.0.2");
    ASSERT_TRUE(pollUntil(*server, [&] { return clientCount(*server, 2); }));
    in.drain();
    in.received.clear();
    server.reset();
    for (Client* client : {&in, &out}) {
        ASSERT_TRUE(client->waitForClose(20s));
        const std::string& got = client->received;
        // The notice has 8 characters in front, with colons at positions 2 and 5 as in 12:34:56.
        // The exact size also shows that no line end follows and that nothing else was sent.
        ASSERT_EQ(got.size(), 8u + std::string("TCPR: server shutting down.").size()) << got;
        EXPECT_EQ(got.substr(8), "TCPR: server shutting down.");
        EXPECT_EQ(got[2], ':');
        EXPECT_EQ(got[5], ':');
    }
}

} // namespace

namespace {

// A clock the test turns forward by hand.
struct TestClock
{
    // Time stands still between a test's own steps, so limits can be checked to the second however
    // long the real polling takes.
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
    void install(TCPRServer& server)
    {
        // The server reads the time through the captured pointer, so this object must stay where
        // it is once installed; a copy turned forward would have no effect.
        server.clock = [this] { return now; };
    }
};

TEST(TCPRServerLimits, AClientThatDoesNotLogInInTimeIsDisconnected)
{
    ConsoleScope scope;
    TCPRServer server(0, kPassword);
    TestClock clock;
    clock.install(server);
    const int port = listeningPort(server);
    Client idle(port);
    ASSERT_TRUE(pollUntil(server, [&] { return clientCount(server, 1); }));
    // One second short of the deadline the client must still be there. The further second below
    // lands exactly on it, and that is already too late.
    clock.now += TCPRServer::kLoginDeadline - 1s;
    server.poll();
    EXPECT_TRUE(clientCount(server, 1));
    clock.now += 1s;
    ASSERT_TRUE(pollUntil(server, [&] { return !idle.drain(); }));
    EXPECT_TRUE(clientCount(server, 0));
    EXPECT_TRUE(scope.printedSomething("TCPR: client " + idle.name() + " did not log in in time"));
    // A logged-in client has no deadline.
    Client operatorClient(port);
    ASSERT_TRUE(logIn(server, operatorClient, 1));
    clock.now += 1h;
    server.poll();
    EXPECT_EQ(server.authenticatedCount(), 1u);
}

TEST(TCPRServerLimits, WrongPasswordsEarnTheirAddressAGrowingWait)
{
    ConsoleScope scope;
    TCPRServer server(0, kPassword);
    TestClock clock;
    clock.install(server);
    const int port = listeningPort(server);
    // Each attempt is a new connection that closes when the lambda returns. It waits for either
    // outcome, a closed connection or a login, so a refusal does not have to run into the timeout.
    auto attempt = [&](const std::string& password) {
        Client client(port, "127.0.0.4");
        client.send(password + "\n");
        EXPECT_TRUE(pollUntil(server, [&] { return !client.drain() || server.authenticatedCount() == 1; }));
        return server.authenticatedCount() == 1;
    };
    // The two counters tell the outcomes apart: `tooSoon` counts passwords turned away without
    // being compared, `badAuth` those that were compared and found wrong.
    auto tooSoon = [&] { return orvtest::countLines(scope.console.texts(), "too soon after a wrong password"); };
    auto badAuth = [&] { return orvtest::countLines(scope.console.texts(), "bad auth, terminating connection."); };
    // A mistyped password costs no wait.
    EXPECT_FALSE(attempt("typo-1"));
    EXPECT_EQ(tooSoon(), 0);
    EXPECT_FALSE(attempt("typo-2"));
    EXPECT_EQ(badAuth(), 2);
    // After two, within the first second the next password is not even looked at.
    EXPECT_FALSE(attempt(kPassword));
    EXPECT_EQ(tooSoon(), 1);
    // The right password was sent, yet `badAuth` stays at 2 and nobody is logged in: during the
    // wait the answer gives no hint whether the guess was correct.
    EXPECT_EQ(badAuth(), 2);
    clock.now += 1s;
    EXPECT_FALSE(attempt("wrong-1"));
    EXPECT_EQ(badAuth(), 3);
    // Now two seconds.
    clock.now += 1s;
    EXPECT_FALSE(attempt("wrong-2"));
    EXPECT_EQ(tooSoon(), 2);
    EXPECT_EQ(badAuth(), 3);
    // This makes two seconds since "wrong-1". The attempt refused halfway must not have started
    // the wait afresh, or this one would be too soon as well.
    clock.now += 1s;
    EXPECT_FALSE(attempt("wrong-2"));
    EXPECT_EQ(badAuth(), 4);
    // The wait never passes its ceiling; once over, the right password logs in.
    for (int i = 0; i < 10; ++i) {
        clock.now += TCPRServer::kMaxLoginDelay;
        EXPECT_FALSE(attempt("wrong-again"));
    }
    // Four compared so far plus ten in the loop. Each step forward is the full ceiling, so had the
    // wait grown beyond it, some attempts would be refused and the sum would fall short.
    EXPECT_EQ(badAuth(), 14);
    // Another address is not kept waiting.
    Client other(port, "127.0.0.5");
    ASSERT_TRUE(logIn(server, other, 1));
    clock.now += TCPRServer::kMaxLoginDelay;
    Client back(port, "127.0.0.4");
    ASSERT_TRUE(logIn(server, back, 2));
}

TEST(TCPRServerLimits, GuessesFrom250AddressesAreComparedAFewASecondAndTheOperatorLogsIn)
{
    ConsoleScope scope;
    TCPRServer server(0, kPassword);
    TestClock clock;
    clock.install(server);
    const int port = listeningPort(server);
    auto compared = [&] { return orvtest::countLines(scope.console.texts(), "bad auth, terminating connection."); };
    // Refusals beyond the first few are summed up in lines of the form "TCPR: N more ...". This
    // adds up the N of those that mention `kind`, so the folded attempts can be counted as well.
    auto held = [&](const char* kind) {
        long n = 0;
        for (const std::string& text : scope.console.texts()) {
            long more = 0;
            if (std::sscanf(text.c_str(), "TCPR: %ld more ", &more) == 1 && text.find(kind) != std::string::npos)
                n += more;
        }
        return n;
    };
    // Twenty rounds, a tenth of a second apart: each of 250 addresses sends a
    // wrong password, and from the tenth round the operator tries too.
    long attempts = 0;
    bool operatorIn = false;
    for (int round = 0; round < 20 && !operatorIn; ++round) {
        // Batches of 50 are opened and then seen closed before the next begins, which keeps the
        // number of connections open at once well below 250.
        for (int a = 0; a < 250; a += 50) {
            std::vector<std::unique_ptr<Client>> batch;
            for (int b = a; b < a + 50; ++b) {
                // Accepted as they come: the listen queue is short.
                batch.push_back(std::make_unique<Client>(port, ("127.0.5." + std::to_string(b + 1)).c_str()));
                batch.back()->send("guess-" + std::to_string(round) + "\n");
                ++attempts;
                server.poll();
            }
            ASSERT_TRUE(pollUntil(server, [&] {
                for (auto& client : batch)
                    if (client->drain())
                        return false;
                return true;
            }));
        }
        if (round >= 10) {
            Client operatorClient(port, "127.0.0.9");
            // A refused try costs the whole real-time wait in pollUntil(), since logIn() looks
            // only for success. The client goes away at the end of the round and the next round
            // tries with a new one.
            operatorIn = logIn(server, operatorClient, 1);
        }
        clock.now += 100ms;
    }
    EXPECT_TRUE(operatorIn);
    // Each address's first guess, then a few a second for them all together.
    const long wrong = compared() + held("wrong password");
    EXPECT_GE(wrong, 250);
    // Twenty steps of 100 ms are 2 seconds at most, so three seconds' worth of the shared rate
    // leaves some room above what the rounds can use.
    EXPECT_LE(wrong, 250 + 3 * long(LoginThrottle::kSharedPerSecond)) << wrong;
    // Every refusal is counted, in a few lines a second.
    clock.now += 2s;
    server.poll();
    const long refusedLines = orvtest::countLines(scope.console.texts(), "tried again too soon");
    // Each guess must be found exactly once: compared, refused in its own line, or folded into a
    // summary. There are 250 a round and at least 11 rounds, so 2750 or more guesses fit into a
    // handful of lines.
    EXPECT_EQ(wrong + refusedLines + held("too early password"), attempts);
    EXPECT_LE(refusedLines, 3 * 3);
    EXPECT_LE(compared(), 3 * 3);
}

TEST(TCPRServerLimits, IdleConnectionsDoNotLockTheRightPasswordOutForGood)
{
    ConsoleScope scope;
    TCPRServer server(0, kPassword);
    TestClock clock;
    clock.install(server);
    const int port = listeningPort(server);
    // One connection that stays idle and two more from the same address are enough to have that
    // address ignored.
    Client first(port, "127.0.0.6");
    ASSERT_TRUE(pollUntil(server, [&] { return clientCount(server, 1); }));
    Client second(port, "127.0.0.6");
    ASSERT_TRUE(pollUntil(server, [&] { return !second.drain(); }));
    Client third(port, "127.0.0.6");
    ASSERT_TRUE(pollUntil(server, [&] { return !third.drain() && !first.drain(); }));
    EXPECT_TRUE(scope.printedSomething("TCPR: (further connections from 127.0.0.6 will be ignored)"));
    {
        Client ignored(port, "127.0.0.6");
        // The right password does not help while the address is ignored, because the connection is
        // closed before a login can happen.
        ignored.send(kPassword + "\n");
        ASSERT_TRUE(pollUntil(server, [&] { return !ignored.drain(); }));
        EXPECT_EQ(server.authenticatedCount(), 0u);
    }
    // The ignoring ends once the full time has passed, so this lands exactly on the boundary.
    clock.now += TCPRServer::kIgnoreTime;
    Client later(port, "127.0.0.6");
    ASSERT_TRUE(logIn(server, later, 1));
}

TEST(TCPRServerLimits, ConnectionsAreCappedPerAddressAndInTotal)
{
    ConsoleScope scope;
    TCPRServer server(0, kPassword);
    const int port = listeningPort(server);
    std::vector<std::unique_ptr<Client>> clients;
    for (u32 i = 0; i < TCPRServer::kMaxClientsPerAddress; ++i) {
        clients.push_back(std::make_unique<Client>(port, "127.0.0.7"));
        // Each client logs in before the next one connects. Were one still waiting, the rule on
        // repeated unauthorised connections would step in before the cap was reached.
        ASSERT_TRUE(logIn(server, *clients.back(), i + 1));
    }
    Client extra(port, "127.0.0.7");
    ASSERT_TRUE(pollUntil(server, [&] { return !extra.drain(); }));
    EXPECT_EQ(orvtest::countLines(scope.console.texts(), "refused - too many connections."), 1);
    EXPECT_EQ(server.authenticatedCount(), TCPRServer::kMaxClientsPerAddress);
    // The total: one unauthenticated connection from each of many addresses.
    std::vector<std::unique_ptr<Client>> many;
    for (int i = 0; i < 100; ++i) {
        // Accepted as they come: the listen queue is short.
        many.push_back(std::make_unique<Client>(port, ("127.0.1." + std::to_string(i + 1)).c_str()));
        server.poll();
    }
    for (int i = 0; i < 20; ++i)
        server.poll();
    // The server's own `clientCap` is what counts here; it may be lower than kMaxClients, which is
    // only its upper bound.
    EXPECT_EQ(server.listener->clients.size(), server.clientCap);
    EXPECT_LE(server.clientCap, TCPRServer::kMaxClients);
    // Full of idle connections, the newest operator still gets in: the one
    // waiting longest makes room.
    Client operatorClient(port, "127.0.0.8");
    ASSERT_TRUE(logIn(server, operatorClient, TCPRServer::kMaxClientsPerAddress + 1));
    // The total is unchanged although one more client logged in, so an idle connection must have
    // been closed for it.
    EXPECT_EQ(server.listener->clients.size(), server.clientCap);
    // The front entry connected before all the other idle ones, so it has to be among those that
    // made room. The logged-in clients are older still but are not the ones to go.
    EXPECT_TRUE(pollUntil(server, [&] { return !many.front()->drain(); }));
}

} // namespace

namespace {

// Runs the process out of descriptors for the scope: the soft limit is
// lowered and every free descriptor below it is taken.
struct DescriptorLimit
{
    rlimit saved{};
    std::vector<int> fillers;
    explicit DescriptorLimit(rlim_t soft)
    {
        ::getrlimit(RLIMIT_NOFILE, &saved);
        // Only the soft limit changes. The hard limit is carried over from the saved value, so the
        // destructor can raise the soft one again without special rights.
        rlimit lowered = saved;
        lowered.rlim_cur = soft;
        ::setrlimit(RLIMIT_NOFILE, &lowered);
        // open() returns the lowest free number, so the loop also fills gaps between descriptors
        // in use. It ends when open() fails because none is left below the limit.
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            fillers.push_back(fd);
    }
    ~DescriptorLimit()
    {
        for (int fd : fillers)
            ::close(fd);
        ::setrlimit(RLIMIT_NOFILE, &saved);
    }
};

// The highest descriptor in use plus one: what a limit must allow.
rlim_t descriptorsInUse()
{
    int highest = 0;
    // F_GETFD fails for a number that is not open, which makes it a harmless test for use. The
    // scan ends at 4095, so a higher descriptor would not be noticed.
    for (int fd = 0; fd < 4096; ++fd)
        if (::fcntl(fd, F_GETFD) != -1)
            highest = fd;
    // A limit of N allows the numbers 0 to N - 1, hence the one added: with 12 as the highest in
    // use, the result is 13.
    return static_cast<rlim_t>(highest + 1);
}

TEST(TCPRServerLimits, OutOfDescriptorsTheListenerShedsConnectionsAndWarnsOnceASecond)
{
    ConsoleScope scope;
    TCPRServer server(0, kPassword);
    TestClock clock;
    clock.install(server);
    const int port = listeningPort(server);
    std::vector<std::unique_ptr<Client>> waiting;
    // The clients need descriptors of their own, so they are created before the limit comes down.
    // The server has not been polled yet, so the connections wait in the kernel's listen queue.
    for (int i = 0; i < 3; ++i)
        waiting.push_back(std::make_unique<Client>(port, ("127.0.3." + std::to_string(i + 1)).c_str()));
    const auto warnings = [&] {
        return orvtest::countLines(scope.console.texts(), "TCPR Warning: error accepting client connection");
    };
    {
        // If the highest descriptor in use is 12, the limit becomes 15 and the fillers take 13 and
        // 14 along with any gaps, so the server finds none free for an accepted connection.
        DescriptorLimit limit(descriptorsInUse() + 2);
        for (int i = 0; i < 10; ++i)
            server.poll();
        // The clock stands still during the ten polls, so they all fall into the same second and
        // may print one warning between them.
        EXPECT_EQ(warnings(), 1);
        clock.now += 1s;
        server.poll();
        EXPECT_LE(warnings(), 2);
    }
    // The pending connections were taken and closed, not left waiting.
    for (auto& client : waiting)
        EXPECT_TRUE(pollUntil(server, [&] { return !client->drain(); }));
    // The connections that were shed never counted as clients, so they take up no place under the
    // caps.
    EXPECT_TRUE(clientCount(server, 0));
    // With descriptors again, an operator logs in.
    Client operatorClient(port);
    ASSERT_TRUE(logIn(server, operatorClient, 1));
}

} // namespace

} // namespace tcpr_server_test
