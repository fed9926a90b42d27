// The game connection under load: the real Orv server on Base with 2,000
// blobs and 32 protocol test clients in game over loopback. Reports the time
// from connect to the first snapshot and the bytes per client per second at
// steady state (goal: under 30 kbit/s) with the world tick rate the server
// kept meanwhile (its snapshot counter: one snapshot a tick).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ProcessCpu.h"
#include "QuickMode.h"
#include "support/FreePort.h"
#include "support/OrvProcess.h"
#include "support/ProtocolClient.h"

using namespace orvtest;

namespace {

using orvbench::processCpuSeconds;

// Quick mode (QuickMode.h): 2 clients, 20 blobs, half a second for each wait.
const int kClients = orvbench::quickOr(32, 2);
const int kBlobs = orvbench::quickOr(2000, 20);
const auto kSettleRows = std::chrono::milliseconds(orvbench::quickOr(5000, 500));
const auto kWindow = std::chrono::milliseconds(orvbench::quickOr(10000, 500));

// The blobs come a row at a time, 7 pixels apart across the map's width,
// never on a blob of the map: a tent or crate inside the rows would be
// pushed against them for good, which keeps the physics busy. (A heap of
// 2,000 bodies made at one spot keeps the physics busy with contacts for
// minutes: the world ticks a few times a minute, which measures the heap,
// not the game connection.) Falling: a new row every 10 ticks onto the ones
// below, and the heap keeps the physics busy. Resting: every row at once,
// one below the other, each blob made static, so that the world ticks at its
// rate and what is measured is the connection.
std::string blobScript(bool resting)
{
    const std::string count = std::to_string(kBlobs);
    return std::string("const bool resting = ") + (resting ? "true" : "false") + ";\n" + R"as(
int made = 0;
u32 lastRow = 0;

void onTick(CRules@ this)
{
	const u32 t = getGameTime();
	if (t < 30 || made >= )as" + count + R"as( || (!resting && t < lastRow + 10))
		return;
	lastRow = t;
	CMap@ map = getMap();
	const f32 width = map.tilemapwidth * map.tilesize;
	for (f32 y = 10; made < )as" + count + R"as(; y += 7)
	{
		for (f32 x = 8; x + 8 < width && made < )as" + count + R"as(; x += 7)
		{
			Vec2f at(x, y);
			CBlob@[] near;
			if (map.isTileSolid(at) || map.getBlobsInRadius(at, 16.0f, @near))
				continue;
			CBlob@ blob = server_CreateBlob("Entities/Wood.cfg", -1, at);
			if (blob !is null && resting)
				blob.getShape().SetStatic(true);
			made++;
		}
		if (!resting)
			break;
	}
	if (made >= )as" + count + R"as()
		print("bench blobs made");
}
)as";
}

void BM_ThirtyTwoClientsOnBaseWithTwoThousandBlobs(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        TempDir dir;
        prepareServerDir(dir.path());
        writeFile(dir.file("autoconfig.cfg"), "sv_canpause = 0\nsv_maxplayers = 40\n");
        if (!addBaseRulesScript(dir.path(), "BenchBlobs.as", blobScript(state.range(0) != 0))) {
            state.SkipWithError("the Base rules script list was not found");
            return;
        }
        const int port = freePort();
        OrvProcess server(dir.path(), {"port", std::to_string(port)});
        if (!server.waitForLine("bench blobs made")) {
            state.SkipWithError("the server did not make its blobs");
            return;
        }
        // The last rows settle before anyone comes.
        std::this_thread::sleep_for(kSettleRows);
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
        // Steady state: ten seconds after everyone is in, when each client
        // has received the world the join sends it over many snapshots.
        const auto settleStart = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - settleStart < kWindow)
            for (auto& c : clients)
                c->service(std::chrono::milliseconds(0));
        std::vector<uint64_t> before;
        std::vector<uint32_t> countersBefore;
        std::array<uint64_t, 256> byTypeBefore{};
        for (auto& c : clients) {
            for (size_t t = 0; t < byTypeBefore.size(); ++t)
                byTypeBefore[t] += c->bytesByType[t];
            before.push_back(c->bytesReceived);
            countersBefore.push_back(c->serverSnapshotCounter);
        }
        const double cpuBefore = processCpuSeconds(server.pid());
        const auto steadyStart = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - steadyStart < kWindow)
            for (auto& c : clients)
                c->service(std::chrono::milliseconds(0));
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - steadyStart).count();
        const double serverCpu = processCpuSeconds(server.pid()) - cpuBefore;
        double totalBytes = 0;
        double totalSnapshots = 0;
        int dropped = 0;
        for (int i = 0; i < kClients; ++i) {
            totalBytes += double(clients[i]->bytesReceived - before[i]);
            totalSnapshots += double(clients[i]->serverSnapshotCounter - countersBefore[i]);
            dropped += clients[i]->ended ? 1 : 0;
        }
        std::array<uint64_t, 256> byType{};
        for (auto& c : clients)
            for (size_t t = 0; t < byType.size(); ++t)
                byType[t] += c->bytesByType[t];
        for (size_t t = 0; t < byType.size(); ++t)
            if (byType[t] > byTypeBefore[t])
                std::printf("[ figure ] packet type %zu: %.2f kbit/s per client\n", t,
                            double(byType[t] - byTypeBefore[t]) * 8.0 / 1000.0 / seconds / kClients);
        // One snapshot a world tick: the rate the server kept (30 is the goal).
        state.counters["server_ticks_per_s"] = totalSnapshots / seconds / kClients;
        // The server's processor time per tick, on average (its idle naps use none).
        if (totalSnapshots > 0)
            state.counters["server_cpu_ms_per_tick"] = serverCpu * 1000.0 / (totalSnapshots / kClients);
        state.counters["clients_dropped"] = dropped;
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
BENCHMARK(BM_ThirtyTwoClientsOnBaseWithTwoThousandBlobs)
    ->ArgName("resting")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
