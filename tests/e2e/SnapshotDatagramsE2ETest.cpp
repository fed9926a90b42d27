// Players in game get one datagram a tick: the transport's acknowledgement
// of what a client sent rides with the server's snapshot instead of going
// on its own, and the connections stay as sound as before (answered within
// a short round trip, none lost).
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/FreePort.h"
#include "support/OrvProcess.h"
#include "support/OutputLines.h"
#include "support/ProtocolClient.h"
#include "support/StopProcess.h"

using namespace orvtest;

namespace {

TEST(SnapshotDatagrams, EachPlayerGetsAboutOneDatagramATickAndItsConnectionStaysSound)
{
    constexpr int kClients = 6;
    constexpr uint32_t kSnapshots = 90;
    TempDir dir;
    prepareServerDir(dir.path());
    writeFile(dir.file("autoconfig.cfg"), "sv_canpause = 0\nsv_maxplayers = 12\n");
    const int port = freePort();
    OrvProcess server(dir.path(), {"port", std::to_string(port)});
    ASSERT_TRUE(server.waitForLine("Map loaded: ")) << server.output() << server.errorOutput();
    const auto build = static_cast<uint32_t>(buildFromServerOutput(server.output()));

    std::vector<std::unique_ptr<ProtocolClient>> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(std::make_unique<ProtocolClient>());
        ASSERT_TRUE(clients.back()->connect(port)) << server.output();
        ASSERT_TRUE(clients.back()->joinUntil(JoinStep::InGame, build, "Rider" + std::to_string(i))) << server.output();
        // The ones in already keep answering while the next joins.
        for (auto& c : clients)
            c->service(std::chrono::milliseconds(0));
    }
    const auto serviceAll = [&] {
        for (auto& c : clients)
            c->service(std::chrono::milliseconds(0));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    };
    // In game everyone gets a snapshot a tick; the window starts once the
    // world the join sends has come.
    const auto settle = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < settle)
        serviceAll();
    std::vector<uint64_t> datagramsBefore;
    std::vector<uint32_t> snapshotsBefore;
    for (auto& c : clients) {
        datagramsBefore.push_back(c->datagramsReceived());
        snapshotsBefore.push_back(c->serverSnapshotCounter);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    const auto allHaveTheirWindow = [&] {
        for (int i = 0; i < kClients; ++i)
            if (clients[i]->serverSnapshotCounter < snapshotsBefore[i] + kSnapshots)
                return false;
        return true;
    };
    while (!allHaveTheirWindow() && std::chrono::steady_clock::now() < deadline)
        serviceAll();
    ASSERT_TRUE(allHaveTheirWindow()) << server.output();

    uint64_t datagrams = 0, snapshots = 0;
    for (int i = 0; i < kClients; ++i) {
        datagrams += clients[i]->datagramsReceived() - datagramsBefore[i];
        snapshots += clients[i]->serverSnapshotCounter - snapshotsBefore[i];
        EXPECT_FALSE(clients[i]->ended) << i;
        // The acknowledgement waits for the tick's end at most: the round
        // trip stays far below the transport's time-outs (seconds).
        EXPECT_LT(clients[i]->roundTripMs(), 1000u) << i;
    }
    // Each answer the clients sent was acknowledged with the next snapshot,
    // not in a datagram of its own (that made two a tick). The client the
    // server read last in a tick is still answered at once.
    const double perSnapshot = double(datagrams) / double(snapshots);
    EXPECT_LT(perSnapshot, 1.6) << datagrams << " datagrams for " << snapshots << " snapshots";
    EXPECT_GE(perSnapshot, 1.0);
    EXPECT_EQ(countLines(server.outputLines(), "Connection lost"), 0) << server.output();

    clients.clear();
    interruptAndExpectCleanExit(server);
}

} // namespace
