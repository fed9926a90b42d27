// Floods against the real server: connections from several addresses that
// never send a packet or stall in their join, while a real client joins; a
// player sending thousands of team changes or password guesses a second, and
// thousands of remote-console lines in one write, while an observer in game
// notes how long it goes without a snapshot.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "support/FreePort.h"
#include "support/OrvProcess.h"
#include "support/OutputLines.h"
#include "support/ProtocolClient.h"
#include "support/StopProcess.h"
#include "support/SnapshotObserver.h"
#include "support/TcpLineClient.h"

namespace flood_e2e_test {

using namespace orvtest;
using namespace std::chrono_literals;

namespace {

// Each test starts its own server through the fixture and loads it while the observer, already in
// the game, watches. Connections are flooded from a second thread, so that the test's own thread
// can keep servicing its player; packets and console lines go out from the test's thread. The
// request tests start the observer just before the load and stop it just after, which yields the
// gap they check. The other evidence is the server's printed lines, which are counted.
const std::string kSecret = "flood-e2e-Granite-3";

class FloodedServer : public ::testing::Test
{
protected:
    // Each test calls this itself, with its own settings. An ASSERT in here returns only from this
    // method, so callers wrap the call in ASSERT_NO_FATAL_FAILURE; otherwise a test would go on
    // without a server.
    void start(const std::string& settings)
    {
        prepareServerDir(dir.path());
        writeFile(dir.file("autoconfig.cfg"), "sv_canpause = 0\nsv_mapcycle_shuffle = 0\n" + settings);
        port = freePort();
        server = std::make_unique<OrvProcess>(dir.path(), std::vector<std::string>{"port", std::to_string(port)});
        ASSERT_TRUE(server->waitForLine("Orv autostart: InitializeGame()")) << server->output() << server->errorOutput();
        // Parsed from what the server has printed so far, hence after the wait above. Every later
        // join passes this number on.
        build = static_cast<uint32_t>(buildFromServerOutput(server->output()));
        ASSERT_TRUE(observer.join(port, build)) << server->output();
    }
    void TearDown() override
    {
        // The observer stops first, so that it is not watching while the server shuts down. The
        // server is still null if start() failed before creating it.
        observer.stop();
        if (server)
            interruptAndExpectCleanExit(*server);
    }

    TempDir dir;
    int port = 0;
    uint32_t build = 0;
    std::unique_ptr<OrvProcess> server;
    SnapshotObserver observer;
};

// ---- connection floods ------------------------------------------------------

struct ConnectionFlood
{
    const char* name;
    int addresses;
    int connectionsEach;
    // Silent: the transport's handshake, then nothing. Slow: the join's
    // first answer, then nothing more.
    bool slow;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the struct's namespace;
// failures then show the case's name instead of raw bytes.
void PrintTo(const ConnectionFlood& flood, std::ostream* out) { *out << flood.name; }

// WithParamInterface rather than TestWithParam, because FloodedServer already derives from Test
// and a second Test base would be ambiguous.
class ConnectionFloodE2E : public FloodedServer, public ::testing::WithParamInterface<ConnectionFlood>
{
};

// Keeps the flood's connections up from a thread: each that ends connects again.
class Flood
{
public:
    // The clients live entirely inside the thread's function, so they need no lock; only the
    // atomics are shared with the test. The shape is captured by value and need not outlive the
    // constructor.
    Flood(const ConnectionFlood& shape, int port, uint32_t build)
        : thread_([this, shape, port, build] {
              std::vector<std::unique_ptr<ProtocolClient>> clients;
              std::vector<std::string> from;
              for (int a = 0; a < shape.addresses; ++a)
                  for (int c = 0; c < shape.connectionsEach; ++c)
                      from.push_back("127.0.1." + std::to_string(a + 1));
              for (const std::string& address : from) {
                  clients.push_back(std::make_unique<ProtocolClient>(address.c_str()));
                  clients.back()->startConnect(port);
              }
              while (!stop_.load()) {
                  int holding = 0;
                  for (const auto& client : clients)
                      holding += client->connected && !client->ended ? 1 : 0;
                  // A separate load and store are enough, as no other thread writes peak_.
                  if (holding > peak_.load())
                      peak_.store(holding);
                  for (size_t i = 0; i < clients.size(); ++i) {
                      ProtocolClient& client = *clients[i];
                      client.service(0ms);
                      if (shape.slow && client.connected && !client.ended && client.reached == JoinStep::Connected)
                          client.advance(JoinStep::SecuritySent, build, "Slow");
                      if (client.ended) {
                          clients[i] = std::make_unique<ProtocolClient>(from[i].c_str());
                          clients[i]->startConnect(port);
                          reconnects_.fetch_add(1);
                      }
                  }
                  std::this_thread::sleep_for(2ms);
              }
          })
    {
    }
    ~Flood() { stop(); }
    void stop()
    {
        // May be called twice, by the test and then by the destructor: joinable() is false after
        // the first join. Destroying a thread that is still joinable would end the whole test
        // program.
        stop_.store(true);
        if (thread_.joinable())
            thread_.join();
    }
    int reconnects() const { return reconnects_.load(); }
    // The most connections the flood held at once.
    int peak() const { return peak_.load(); }

private:
    std::atomic<bool> stop_{false};
    std::atomic<int> reconnects_{0};
    std::atomic<int> peak_{0};
    // Must stay the last member. Members are initialised in declaration order, and the thread uses
    // the three atomics as soon as it starts.
    std::thread thread_;
};

TEST_P(ConnectionFloodE2E, ARealJoinGetsInWithinTwentySeconds)
{
    const ConnectionFlood shape = GetParam();
    ASSERT_NO_FATAL_FAILURE(start("sv_maxplayers = 4\n"));
    ProtocolClient second;
    ASSERT_TRUE(second.connect(port));
    ASSERT_TRUE(second.joinUntil(JoinStep::InGame, build, "Second")) << server->output();
    observer.start();
    Flood flood(shape, port, build);
    // The flood takes what it can for a while, then a player joins.
    const auto floodStart = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - floodStart < 12s)
        second.service(20ms);
    TempDir clientDir;
    prepareServerDir(clientDir.path());
    const auto joinStart = std::chrono::steady_clock::now();
    OrvProcess join(clientDir.path(), withOwnPort({"join", "127.0.0.1:" + std::to_string(port)}));
    bool joined = false;
    while (!joined && std::chrono::steady_clock::now() - joinStart < 20s) {
        second.service(20ms);
        joined = countLines(join.outputLines(), "Client: joined the server's game") > 0;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - joinStart).count();
    // Stopping joins the thread, so the counters read below are final.
    flood.stop();
    EXPECT_TRUE(joined) << shape.name << ": " << seconds << " s\n" << join.output() << server->output();
    // It held peers: a quarter of them, and one from each address beyond;
    // the silent ones were dropped soon and connected again.
    EXPECT_GT(flood.peak(), 0) << shape.name;
    // The division gives 33, so the limit is 43 for ten addresses, 53 for twenty and 73 for forty,
    // while each shape tries to hold 160 connections.
    EXPECT_LE(flood.peak(), 132 / 4 + shape.addresses) << shape.name;
    if (!shape.slow)
        EXPECT_GT(flood.reconnects(), 0) << shape.name;
    // The players already in were left alone.
    EXPECT_FALSE(second.ended);
    EXPECT_FALSE(observer.ended());
    join.interrupt();
    join.waitForExit();
}

INSTANTIATE_TEST_SUITE_P(Floods, ConnectionFloodE2E,
                         ::testing::Values(ConnectionFlood{"TenAddressesSixteenSilentEach", 10, 16, false},
                                           ConnectionFlood{"TwentyAddressesEightSilentEach", 20, 8, false},
                                           ConnectionFlood{"FortyAddressesFourSilentEach", 40, 4, false},
                                           ConnectionFlood{"TenAddressesSixteenSlowEach", 10, 16, true}),
                         [](const ::testing::TestParamInfo<ConnectionFlood>& info) { return info.param.name; });

// ---- request floods ---------------------------------------------------------

CBitStream teamChange(uint32_t connectId, uint8_t team)
{
    // The order and width of these writes are the packet's layout. Only the connect id and the
    // team vary between calls; the name matches the one the flooder joined with, which the test
    // looks for in the server's output.
    CBitStream packet;
    packet.write_u8(21);
    packet.write_u32(connectId);
    packet.write_string("Flooder");
    packet.write_string("");
    packet.write_u8(team);
    packet.write_u16(255);
    packet.write_u8(0);
    packet.write_u16(0);
    packet.write_u8(0);
    packet.write_u8(0);
    packet.write_u8(0);
    return packet;
}

CBitStream consoleLine(const std::string& text)
{
    CBitStream packet;
    packet.write_u8(10);
    packet.write_stringw(core::stringw(text.c_str()));
    return packet;
}

// About 2,000 packets a second for eight seconds from one player in game.
template <typename Make>
void floodFromPlayer(ProtocolClient& flooder, const Make& make)
{
    // Twenty packets per 10 ms round make the rate, about 16,000 in all. The callback gets a
    // running number from 0, so that successive packets can differ; the clock is checked only
    // between batches.
    const auto started = std::chrono::steady_clock::now();
    int sent = 0;
    while (std::chrono::steady_clock::now() - started < 8s) {
        for (int i = 0; i < 20; ++i)
            flooder.send(make(sent++));
        flooder.service(10ms);
    }
}

TEST_F(FloodedServer, ATeamChangeFloodIsTakenWithinItsBudgetAndSnapshotsFlow)
{
    ASSERT_NO_FATAL_FAILURE(start("sv_maxplayers = 8\n"));
    ProtocolClient flooder;
    ASSERT_TRUE(flooder.connect(port));
    ASSERT_TRUE(flooder.joinUntil(JoinStep::InGame, build, "Flooder")) << server->output();
    // Counted after the join and before the flood, so that a line printed for the join itself is
    // subtracted from the result.
    const long before = countLines(server->outputLines(), "Flooder moved to ");
    observer.start();
    // The team alternates 0, 1, 0, 1, so each packet asks for a different team than the one before
    // it.
    floodFromPlayer(flooder, [&](int n) { return teamChange(flooder.connectId(), uint8_t(n % 2)); });
    const auto gap = observer.stop();
    EXPECT_LT(gap, 1s) << std::chrono::duration<double>(gap).count() << " s\n" << server->output();
    EXPECT_FALSE(observer.ended());
    ASSERT_TRUE(server->waitForLine("Server: player info updates of Flooder are over their limit")) << server->output();
    const long moved = countLines(server->outputLines(), "Flooder moved to ") - before;
    EXPECT_GE(moved, 1);
    EXPECT_LE(moved, 50) << server->output();
    // One more round of servicing lets a disconnect that is still on its way show up in the flag
    // read next.
    flooder.service(50ms);
    EXPECT_FALSE(flooder.ended);
}

TEST_F(FloodedServer, AGuessFloodOverTheGameConnectionLeavesSnapshotsFlowing)
{
    ASSERT_NO_FATAL_FAILURE(start("sv_maxplayers = 8\nsv_rconpassword = " + kSecret + "\n"));
    ProtocolClient guesser;
    ASSERT_TRUE(guesser.connect(port));
    ASSERT_TRUE(guesser.joinUntil(JoinStep::InGame, build, "Guesser")) << server->output();
    observer.start();
    // Each guess carries its own number and none equals the password, so a single successful login
    // would be an error.
    floodFromPlayer(guesser, [](int n) { return consoleLine("/login guess-" + std::to_string(n)); });
    const auto gap = observer.stop();
    EXPECT_LT(gap, 1s) << std::chrono::duration<double>(gap).count() << " s\n" << server->output();
    EXPECT_FALSE(observer.ended());
    EXPECT_EQ(countLines(server->outputLines(), "(successfully logged in)"), 0);
    // The guesses compared (a few a second) print their line; those refused
    // unread one every few seconds.
    EXPECT_GE(countLines(server->outputLines(), "[RCON Guesser]"), 2);
    // The sum is 49, against roughly 16,000 guesses sent.
    EXPECT_LE(countLines(server->outputLines(), "[RCON Guesser]"), 10 + 4 * 9 + 3) << server->output();
}

TEST_F(FloodedServer, ThreeThousandRemoteConsoleLinesInOneWriteLeaveSnapshotsFlowing)
{
    ASSERT_NO_FATAL_FAILURE(start("sv_maxplayers = 8\nsv_tcpr = 1\nsv_rconpassword = " + kSecret + "\n"));
    TcpLineClient console(port);
    ASSERT_TRUE(console.connected);
    // The login is confirmed before the flood is sent, so that its lines arrive on an
    // authenticated console.
    console.send(kSecret + "\n");
    ASSERT_TRUE(server->waitForLine("is now authenticated.")) << server->output();
    std::string lines;
    for (int i = 0; i < 3000; ++i) {
        // This test must precede the next one, since 250 also leaves 50 when divided by 100. The
        // 3,000 lines are 6 map changes (250, 750 up to 2750), 24 saves that reuse three map
        // names, and 2,970 echoes, among them 1000, 2000 and 2999, which are searched for below.
        if (i % 500 == 250)
            lines += "/nextmap\n";
        else if (i % 100 == 50)
            lines += "/savemap flood" + std::to_string(i % 3) + "\n";
        else
            lines += "/echo flood-" + std::to_string(i) + "\n";
    }
    observer.start();
    console.send(lines);
    const auto deadline = std::chrono::steady_clock::now() + 240s;
    // The last line sent marks the end of the work. Replies are drained meanwhile so that they do
    // not pile up unread.
    while (countLines(server->outputLines(), "flood-2999") == 0 && std::chrono::steady_clock::now() < deadline) {
        console.drain();
        std::this_thread::sleep_for(20ms);
    }
    const auto gap = observer.stop();
    ASSERT_GT(countLines(server->outputLines(), "flood-2999"), 0) << server->output();
    EXPECT_LT(gap, 1s) << std::chrono::duration<double>(gap).count() << " s";
    EXPECT_FALSE(observer.ended());
    // In order, each once.
    const auto all = server->outputLines();
    // An exact count: one line lost or run twice would change it.
    EXPECT_EQ(countLines(all, "RCON command from "), 3000);
    EXPECT_LT(findLine(all, "flood-1000"), findLine(all, "flood-2000"));
}

} // namespace

} // namespace flood_e2e_test
