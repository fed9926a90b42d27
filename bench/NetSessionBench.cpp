// The game connection under load: the real Orv server on Base with protocol
// test clients in game over loopback: 8, 32, 64 and 128 of them, on a world
// of resting blobs (none, 2,000 or 8,000, each made static) and on 2,000
// blobs falling in a heap. Reports the time from connect to the first
// snapshot, the bytes per client per second on the wire at steady state
// (IP and UDP headers counted; goal: under 30 kbit/s at rest) with the world
// tick rate the server kept meanwhile (its snapshot counter: one snapshot a
// tick), the server's processor time a tick, its memory growth and the
// clients it dropped. The falling heap with 32 and 128 clients runs once
// more with what replication writes alike for many peers (an object's
// announcement, its stored states' room) made for each peer alone, as the
// server made it before (shared:0), beside the case as the server runs.
// The resting worlds of 32 clients (none, 2,000 and 8,000 blobs) and 128
// clients on 2,000 run once more with the server looking at every object
// every tick, as before it passed quiet objects by (fullwalk:1). The resting
// worlds run once more with the transport's acknowledgements sent apart
// from the snapshots, as before (BM_ClientsOnBaseImmediateAcks).
//
// One address may hold only so many peers, so the clients are spread over
// loopback addresses 127.0.0.2 and on, 32 to an address; they are serviced
// by a few threads of their own, and the longest gap between two services of
// one client is reported beside the figures, so that a client loop that
// falls behind shows as such and not as a slow server.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ProcessCpu.h"
#include "QuickMode.h"
#include "support/FreePort.h"
#include "support/OrvProcess.h"
#include "support/ProtocolClient.h"
#include "support/ResidentMemory.h"

using namespace orvtest;

namespace {

using orvbench::processCpuSeconds;

// Quick mode (QuickMode.h): at most 2 clients, 20 blobs, half a second for each wait.
const auto kSettleRows = std::chrono::milliseconds(orvbench::quickOr(5000, 500));
const auto kWindow = std::chrono::milliseconds(orvbench::quickOr(10000, 500));
constexpr int kClientsPerAddress = 32;
constexpr int kClientsPerThread = 16;

// Falling: a row every 10 ticks, 7 pixels apart across the map's width,
// onto the ones below; the heap keeps the physics busy. (A heap of 2,000
// bodies made at one spot keeps the physics busy with contacts for minutes:
// the world ticks a few times a minute, which measures the heap, not the
// game connection.) Resting: every blob at once, each made static, on a grid
// of the map's open tiles whose step is the widest at which they all fit
// (7 pixels for 2,000 on Base, less for 8,000), never in a solid tile, never
// near a blob of the map (a tent or crate among them would be pushed against
// them for good) and never outside the map, so that nothing moves and what
// is measured is the connection.
std::string blobScript(int count, bool resting)
{
    return "const bool resting = " + std::string(resting ? "true" : "false") + ";\nconst int wanted = " +
           std::to_string(count) + ";\n" + R"as(
int made = 0;
u32 lastRow = 0;

bool open(CMap@ map, Vec2f at, Vec2f[]@ taken)
{
	if (map.isTileSolid(at))
		return false;
	for (uint i = 0; i < taken.length; i++)
		if ((taken[i] - at).Length() < 16.0f)
			return false;
	return true;
}

void onTick(CRules@ this)
{
	const u32 t = getGameTime();
	if (t < 30 || made >= wanted || (!resting && t < lastRow + 10))
		return;
	lastRow = t;
	CMap@ map = getMap();
	const f32 width = map.tilemapwidth * map.tilesize;
	const f32 height = map.tilemapheight * map.tilesize;
	if (!resting)
	{
		for (f32 x = 8; x + 8 < width && made < wanted; x += 7)
		{
			Vec2f at(x, 10);
			CBlob@[] near;
			if (map.isTileSolid(at) || map.getBlobsInRadius(at, 16.0f, @near))
				continue;
			server_CreateBlob("Entities/Wood.cfg", -1, at);
			made++;
		}
	}
	else
	{
		Vec2f[] taken;
		CBlob@[] all;
		getBlobs(@all);
		for (uint i = 0; i < all.length; i++)
			taken.push_back(all[i].getPosition());
		f32 step = 7;
		for (; step > 1; step -= 1)
		{
			int fits = 0;
			for (f32 y = 8; y + 8 < height && fits < wanted; y += step)
				for (f32 x = 8; x + 8 < width && fits < wanted; x += step)
					if (open(map, Vec2f(x, y), @taken))
						fits++;
			if (fits >= wanted)
				break;
		}
		for (f32 y = 8; y + 8 < height && made < wanted; y += step)
			for (f32 x = 8; x + 8 < width && made < wanted; x += step)
			{
				Vec2f at(x, y);
				if (!open(map, at, @taken))
					continue;
				CBlob@ blob = server_CreateBlob("Entities/Wood.cfg", -1, at);
				if (blob !is null)
					blob.getShape().SetStatic(true);
				made++;
			}
		if (made < wanted)
			print("bench blobs do not fit: " + made + " of " + wanted);
		made = wanted;
	}
	if (made >= wanted)
		print("bench blobs made");
}
)as";
}

// The clients, serviced by threads of their own while `run` holds; each
// thread notes the longest time one pass over its clients took (a client
// waits that long at most between two services).
class ClientLoops
{
public:
    explicit ClientLoops(std::vector<std::unique_ptr<ProtocolClient>>& clients) : clients(clients) {}
    ~ClientLoops() { stop(); }

    // Runs `each` on every client, again and again, until stop().
    template <class Each> void start(Each each)
    {
        stop();
        run = true;
        worstPassUs = 0;
        for (size_t first = 0; first < clients.size(); first += kClientsPerThread)
            threads.emplace_back([this, first, each] {
                const size_t end = std::min(clients.size(), first + kClientsPerThread);
                while (run.load(std::memory_order_relaxed)) {
                    const auto passStart = std::chrono::steady_clock::now();
                    for (size_t i = first; i < end; ++i)
                        each(i, *clients[i]);
                    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                                        std::chrono::steady_clock::now() - passStart)
                                        .count();
                    long long seen = worstPassUs.load(std::memory_order_relaxed);
                    while (us > seen && !worstPassUs.compare_exchange_weak(seen, us))
                        ;
                    // A pass that found nothing to do gives the core back for a moment.
                    if (us < 200)
                        std::this_thread::sleep_for(std::chrono::microseconds(500));
                }
            });
    }
    void stop()
    {
        run = false;
        for (auto& t : threads)
            t.join();
        threads.clear();
    }
    double worstPassMs() const { return double(worstPassUs.load()) / 1000.0; }

private:
    std::vector<std::unique_ptr<ProtocolClient>>& clients;
    std::vector<std::thread> threads;
    std::atomic<bool> run{false};
    std::atomic<long long> worstPassUs{0};
};

void BM_ClientsOnBase(benchmark::State& state)
{
    const int kClients = orvbench::quickOr(static_cast<int>(state.range(0)), 2);
    const int kBlobs = orvbench::quickOr(static_cast<int>(state.range(1)), state.range(1) ? 20 : 0);
    const bool resting = state.range(2) != 0;
    const bool sharedWrites = state.range(3) != 0;
    // 1: the server looks at every object every tick (resting ones too), as
    // it did before it passed quiet objects by: the figure before beside
    // the figure after, in the same run.
    const bool fullWalk = state.range(4) != 0;
    // What one line of figures names the case by.
    // Set by BM_ClientsOnBaseImmediateAcks: the server sends the transport's
    // acknowledgements as it reads, apart from the snapshots, as before.
    const bool immediateAcks = std::getenv("ORV_NET_IMMEDIATE_ACKS") != nullptr;
    const std::string what = std::string(resting ? " resting" : " falling") +
                             (sharedWrites ? "" : ", what the peers share made for each peer alone as before") +
                             (fullWalk ? ", every object looked at every tick as before" : "") +
                             (immediateAcks ? ", acknowledgements in datagrams of their own as before" : "");
    for (auto _ : state) {
        state.PauseTiming();
        TempDir dir;
        prepareServerDir(dir.path());
        writeFile(dir.file("autoconfig.cfg"),
                  "sv_canpause = 0\nsv_maxplayers = " + std::to_string(kClients + 8) + "\n");
        if (!addBaseRulesScript(dir.path(), "BenchBlobs.as", blobScript(kBlobs, resting))) {
            state.SkipWithError("the Base rules script list was not found");
            return;
        }
        const int port = freePort();
        if (!sharedWrites)
            setenv("ORV_REPLICATION_PER_PEER_WRITES", "1", 1);
        if (fullWalk)
            setenv("ORV_REPLICATION_FULL_WALK", "1", 1);
        OrvProcess server(dir.path(), {"port", std::to_string(port)});
        unsetenv("ORV_REPLICATION_PER_PEER_WRITES");
        unsetenv("ORV_REPLICATION_FULL_WALK");
        if (kBlobs > 0 && !server.waitForLine("bench blobs made")) {
            state.SkipWithError("the server did not make its blobs");
            return;
        }
        if (kBlobs == 0 && !server.waitForLine("Map loaded")) {
            state.SkipWithError("the server did not load its map");
            return;
        }
        // The last rows settle before anyone comes.
        std::this_thread::sleep_for(kSettleRows);
        const auto build = static_cast<uint32_t>(buildFromServerOutput(server.output()));
        const long rssBefore = residentKiB(server.pid());
        state.ResumeTiming();

        // Client i joins from address i % addresses, once the client before
        // it on that address has its first snapshot: one join at a time an
        // address, as players come, never a burst of half-open connections.
        const int addressCount = (kClients + kClientsPerAddress - 1) / kClientsPerAddress;
        std::vector<std::unique_ptr<ProtocolClient>> clients;
        std::vector<std::chrono::steady_clock::time_point> started(kClients);
        std::vector<std::atomic<double>> firstSnapshotMs(kClients);
        std::vector<char> begun(kClients, 0);
        for (int i = 0; i < kClients; ++i) {
            const std::string address = "127.0.0." + std::to_string(2 + i % addressCount);
            clients.push_back(std::make_unique<ProtocolClient>(address.c_str()));
            clients.back()->acknowledgeSnapshots = true;
            firstSnapshotMs[i] = -1;
        }
        ClientLoops loops(clients);
        loops.start([&](size_t i, ProtocolClient& c) {
            if (!begun[i]) {
                if (i >= size_t(addressCount) && firstSnapshotMs[i - addressCount] < 0)
                    return;
                begun[i] = 1;
                c.startConnect(port);
                started[i] = std::chrono::steady_clock::now();
            }
            c.service(std::chrono::milliseconds(0));
            if (c.connected)
                c.advance(JoinStep::InGame, build, "Bench" + std::to_string(i));
            if (firstSnapshotMs[i] < 0 && c.serverSnapshotCounter > 0)
                firstSnapshotMs[i] =
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started[i]).count();
        });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        int withSnapshot = 0;
        while (withSnapshot < kClients && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            withSnapshot = 0;
            for (int i = 0; i < kClients; ++i)
                withSnapshot += firstSnapshotMs[i] >= 0 ? 1 : 0;
        }
        if (withSnapshot < kClients) {
            loops.stop();
            state.SkipWithError("not every client got a snapshot");
            return;
        }
        // Steady state: a window after everyone is in, when each client has
        // received the world the join sends it over many snapshots.
        loops.start([](size_t, ProtocolClient& c) { c.service(std::chrono::milliseconds(0)); });
        std::this_thread::sleep_for(kWindow);
        loops.stop();
        std::vector<uint64_t> before;
        std::vector<uint32_t> countersBefore;
        std::array<uint64_t, 256> byTypeBefore{};
        for (auto& c : clients) {
            for (size_t t = 0; t < byTypeBefore.size(); ++t)
                byTypeBefore[t] += c->bytesByType[t];
            before.push_back(c->wireBytesReceived());
            countersBefore.push_back(c->serverSnapshotCounter);
        }
        const double cpuBefore = processCpuSeconds(server.pid());
        const auto steadyStart = std::chrono::steady_clock::now();
        loops.start([](size_t, ProtocolClient& c) { c.service(std::chrono::milliseconds(0)); });
        std::this_thread::sleep_for(kWindow);
        loops.stop();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - steadyStart).count();
        const double serverCpu = processCpuSeconds(server.pid()) - cpuBefore;
        const long rssAfter = residentKiB(server.pid());
        double totalBytes = 0;
        double totalSnapshots = 0;
        int dropped = 0;
        for (int i = 0; i < kClients; ++i) {
            totalBytes += double(clients[i]->wireBytesReceived() - before[i]);
            totalSnapshots += double(clients[i]->serverSnapshotCounter - countersBefore[i]);
            dropped += clients[i]->ended ? 1 : 0;
        }
        // Why the server dropped those it dropped (255: no reason came).
        std::array<int, 256> reasons{};
        for (auto& c : clients)
            if (c->ended)
                reasons[c->disconnectReason.value_or(255)]++;
        for (size_t r = 0; r < reasons.size(); ++r)
            if (reasons[r] > 0)
                std::printf("[ figure ] %d clients, %d blobs%s: %d dropped with reason %zu\n", kClients, kBlobs,
                            what.c_str(), reasons[r], r);
        std::array<uint64_t, 256> byType{};
        for (auto& c : clients)
            for (size_t t = 0; t < byType.size(); ++t)
                byType[t] += c->bytesByType[t];
        for (size_t t = 0; t < byType.size(); ++t)
            if (byType[t] > byTypeBefore[t])
                std::printf("[ figure ] %d clients, %d blobs%s: packet type %zu: %.2f kbit/s per client (ENet payload)\n",
                            kClients, kBlobs, what.c_str(), t,
                            double(byType[t] - byTypeBefore[t]) * 8.0 / 1000.0 / seconds / kClients);
        // One snapshot a world tick: the rate the server kept (30 is the goal).
        state.counters["server_ticks_per_s"] = totalSnapshots / seconds / kClients;
        // The server's processor time per tick, on average (its idle naps use none).
        if (totalSnapshots > 0)
            state.counters["server_cpu_ms_per_tick"] = serverCpu * 1000.0 / (totalSnapshots / kClients);
        state.counters["clients_dropped"] = dropped;
        state.counters["server_rss_MiB"] = double(rssAfter) / 1024.0;
        state.counters["server_rss_growth_MiB"] = double(rssAfter - rssBefore) / 1024.0;
        state.counters["client_loop_worst_pass_ms"] = loops.worstPassMs();
        std::vector<double> sorted;
        for (auto& ms : firstSnapshotMs)
            sorted.push_back(ms);
        std::sort(sorted.begin(), sorted.end());
        state.counters["kbit_per_client_per_s"] = totalBytes * 8.0 / 1000.0 / seconds / kClients;
        state.counters["connect_to_first_snapshot_ms_p50"] = sorted[kClients / 2];
        state.counters["connect_to_first_snapshot_ms_max"] = sorted.back();
        if (std::getenv("BENCH_SERVER_OUTPUT"))
            std::fprintf(stderr, "%s\n", server.output().c_str());
        state.PauseTiming();
        clients.clear();
        server.interrupt();
        server.waitForExit();
        state.ResumeTiming();
    }
}
// Quick mode runs one case of each kind.
BENCHMARK(BM_ClientsOnBase)
    ->ArgNames({"clients", "blobs", "resting", "shared", "fullwalk"})
    ->Apply([](benchmark::internal::Benchmark* b) {
        const std::vector<int> counts = orvbench::quickMode() ? std::vector<int>{32} : std::vector<int>{8, 32, 64, 128};
        for (const int resting : {1, 0})
            for (const int clients : counts) {
                b->Args({clients, 2000, resting, 1, 0});
                // The falling heap once more with what replication writes
                // alike for many peers made for each of them alone, as
                // before (ORV_REPLICATION_PER_PEER_WRITES=1).
                if (!resting && (clients == 32 || clients == 128))
                    b->Args({clients, 2000, resting, 0, 0});
            }
        // What resting blobs cost with 32 clients: none, 2,000 (above) and
        // 8,000; and beside them the runs that look at every object every
        // tick (ORV_REPLICATION_FULL_WALK=1), with 128 clients too.
        b->Args({32, 0, 1, 1, 0});
        b->Args({32, 8000, 1, 1, 0});
        for (const int blobs : {0, 2000, 8000})
            b->Args({32, blobs, 1, 1, 1});
        b->Args({128, 2000, 1, 1, 1});
    })
    ->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The resting world again with the server sending the transport's
// acknowledgements the moment it reads (ORV_NET_IMMEDIATE_ACKS=1), each in a
// datagram of its own, as before they rode with the snapshots: the figure
// before beside the one after, in the same run.
void BM_ClientsOnBaseImmediateAcks(benchmark::State& state)
{
    setenv("ORV_NET_IMMEDIATE_ACKS", "1", 1);
    BM_ClientsOnBase(state);
    unsetenv("ORV_NET_IMMEDIATE_ACKS");
}
BENCHMARK(BM_ClientsOnBaseImmediateAcks)
    ->ArgNames({"clients", "blobs", "resting", "shared", "fullwalk"})
    ->Apply([](benchmark::internal::Benchmark* b) {
        const std::vector<int> counts = orvbench::quickMode() ? std::vector<int>{32} : std::vector<int>{8, 32, 64, 128};
        for (const int clients : counts)
            b->Args({clients, 2000, 1, 1, 0});
    })
    ->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
