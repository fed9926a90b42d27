// The game connection under load: the real Orv server on Base with 2,000
// blobs and 32 protocol test clients in game over loopback. Reports the time
// from connect to the first snapshot and the bytes per client per second at
// steady state (goal: under 30 kbit/s).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "support/FreePort.h"
#include "support/OrvProcess.h"
#include "support/ProtocolClient.h"

using namespace orvtest;

namespace {

constexpr int kClients = 32;
constexpr int kBlobs = 2000;

const std::string kManyBlobs = R"as(
void onTick(CRules@ this)
{
	if (getGameTime() == 30)
	{
		for (int i = 0; i < )as" + std::to_string(kBlobs) +
                               R"as(; i++)
			server_CreateBlob("Entities/Wood.cfg", -1, Vec2f(100 + (i % 300), 40));
		print("bench blobs made");
	}
}
)as";

void BM_ThirtyTwoClientsOnBaseWithTwoThousandBlobs(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        TempDir dir;
        prepareServerDir(dir.path());
        writeFile(dir.file("autoconfig.cfg"), "sv_canpause = 0\nsv_maxplayers = 40\n");
        if (!addBaseRulesScript(dir.path(), "BenchBlobs.as", kManyBlobs)) {
            state.SkipWithError("the Base rules script list was not found");
            return;
        }
        const int port = freePort();
        OrvProcess server(dir.path(), {"port", std::to_string(port)});
        if (!server.waitForLine("bench blobs made")) {
            state.SkipWithError("the server did not make its blobs");
            return;
        }
        const auto build = static_cast<uint32_t>(buildFromServerOutput(server.output()));
        state.ResumeTiming();

        std::vector<std::unique_ptr<ProtocolClient>> clients;
        std::vector<std::chrono::steady_clock::time_point> started;
        std::vector<double> firstSnapshotMs(kClients, -1);
        for (int i = 0; i < kClients; ++i) {
            clients.push_back(std::make_unique<ProtocolClient>());
            clients.back()->acknowledgeSnapshots = true;
            clients.back()->startConnect(port);
            started.push_back(std::chrono::steady_clock::now());
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        int withSnapshot = 0;
        while (withSnapshot < kClients && std::chrono::steady_clock::now() < deadline) {
            withSnapshot = 0;
            for (int i = 0; i < kClients; ++i) {
                ProtocolClient& c = *clients[i];
                c.service(std::chrono::milliseconds(0));
                if (c.connected)
                    c.advance(JoinStep::InGame, build, "Bench" + std::to_string(i));
                if (firstSnapshotMs[i] < 0 &&
                    std::find(c.receivedTypes.begin(), c.receivedTypes.end(), 6) != c.receivedTypes.end())
                    firstSnapshotMs[i] = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                                                     started[i])
                                             .count();
                withSnapshot += firstSnapshotMs[i] >= 0 ? 1 : 0;
            }
        }
        if (withSnapshot < kClients) {
            state.SkipWithError("not every client got a snapshot");
            return;
        }
        // Steady state: ten seconds after everyone is in.
        for (int round = 0; round < 200; ++round)
            for (auto& c : clients)
                c->service(std::chrono::milliseconds(0));
        std::vector<uint64_t> before;
        for (auto& c : clients)
            before.push_back(c->bytesReceived);
        const auto steadyStart = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - steadyStart < std::chrono::seconds(10))
            for (auto& c : clients)
                c->service(std::chrono::milliseconds(0));
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - steadyStart).count();
        double totalBytes = 0;
        for (int i = 0; i < kClients; ++i)
            totalBytes += double(clients[i]->bytesReceived - before[i]);
        std::vector<double> sorted = firstSnapshotMs;
        std::sort(sorted.begin(), sorted.end());
        state.counters["kbit_per_client_per_s"] = totalBytes * 8.0 / 1000.0 / seconds / kClients;
        state.counters["connect_to_first_snapshot_ms_p50"] = sorted[kClients / 2];
        state.counters["connect_to_first_snapshot_ms_max"] = sorted.back();
        state.PauseTiming();
        clients.clear();
        server.interrupt();
        server.waitForExit();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ThirtyTwoClientsOnBaseWithTwoThousandBlobs)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
