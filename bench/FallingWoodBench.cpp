// Wood falling while players watch: the real Orv server on Base with 32
// protocol test clients in game over loopback; once all 32 are in, the rules
// make 2,000 pieces of wood, a row across the map's width every 10 ticks
// (about 70 a row, 7 pixels apart, 10 pixels below the top), which fall
// onto the ground and onto each other. The world tick rate the server keeps
// meanwhile (its snapshot counter: one snapshot a tick) is measured over
// the fall and the settling after it, as a whole and in one-second windows,
// beside the server's processor time per tick (the whole process, and its
// main thread by windows of 30 ticks: p50 and p99 of those). Goal: at least
// 25 ticks a second while they fall.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "ProcessCpu.h"
#include "QuickMode.h"
#include "support/FreePort.h"
#include "support/OrvProcess.h"
#include "support/ProtocolClient.h"

using namespace orvtest;

namespace {

using orvbench::percentile;
using orvbench::processCpuSeconds;
using orvbench::threadCpuSeconds;

// Quick mode (QuickMode.h): 2 clients, 20 wood, 60 ticks of which 30 fall.
const int kClients = orvbench::quickOr(32, 2);
const int kWood = orvbench::quickOr(2000, 20);
// The fall lasts about 30 rows of 10 ticks; the measurement runs on while
// the heap settles, for as many ticks as 20 seconds hold at 30 a second (so
// that a slower and a faster server are measured over the same world), at
// most 90 seconds.
const uint32_t kMeasuredTicks = orvbench::quickOr(600u, 60u);
constexpr auto kMeasuredAtMost = std::chrono::seconds(90);

std::string woodScript()
{
    const std::string count = std::to_string(kWood);
    const std::string clients = std::to_string(kClients);
    return R"as(
int made = 0;
u32 lastRow = 0;
bool started = false;

void onTick(CRules@ this)
{
	const u32 t = getGameTime();
	if (t == 30)
		print("bench server ready");
	if (!started)
	{
		if (t < 30 || getPlayersCount() < )as" + clients + R"as()
			return;
		started = true;
		print("bench wood falls");
	}
	if (made >= )as" + count + R"as( || t < lastRow + 10)
		return;
	lastRow = t;
	CMap@ map = getMap();
	const f32 width = map.tilemapwidth * map.tilesize;
	for (f32 x = 8; x + 8 < width && made < )as" + count + R"as(; x += 7)
	{
		Vec2f at(x, 10);
		if (map.isTileSolid(at))
			continue;
		server_CreateBlob("Entities/Wood.cfg", -1, at);
		made++;
	}
	if (made >= )as" + count + R"as()
		print("bench wood made");
}
)as";
}

bool outputHas(const OrvProcess& server, const std::string& text)
{
    return server.output().find(text) != std::string::npos;
}

void BM_TwoThousandWoodFallingWithThirtyTwoClients(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        TempDir dir;
        prepareServerDir(dir.path());
        writeFile(dir.file("autoconfig.cfg"), "sv_canpause = 0\nsv_maxplayers = 40\n");
        if (!addBaseRulesScript(dir.path(), "BenchWood.as", woodScript())) {
            state.SkipWithError("the Base rules script list was not found");
            return;
        }
        const int port = freePort();
        OrvProcess server(dir.path(), {"port", std::to_string(port)});
        if (!server.waitForLine("bench server ready")) {
            state.SkipWithError("the server did not start its rules");
            return;
        }
        const auto build = static_cast<uint32_t>(buildFromServerOutput(server.output()));
        state.ResumeTiming();

        std::vector<std::unique_ptr<ProtocolClient>> clients;
        for (int i = 0; i < kClients; ++i) {
            clients.push_back(std::make_unique<ProtocolClient>());
            clients.back()->acknowledgeSnapshots = true;
            clients.back()->startConnect(port);
        }
        auto serviceAll = [&] {
            for (int i = 0; i < kClients; ++i) {
                ProtocolClient& c = *clients[i];
                c.service(std::chrono::milliseconds(0));
                if (c.connected)
                    c.advance(JoinStep::InGame, build, "Bench" + std::to_string(i));
            }
        };
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!outputHas(server, "bench wood falls") && std::chrono::steady_clock::now() < deadline)
            serviceAll();
        if (!outputHas(server, "bench wood falls")) {
            state.SkipWithError("not every client came in game");
            return;
        }
        // The fall: the tick rate from the first row on, by one-second
        // windows of the clients' view of the server's snapshot counter.
        auto counter = [&] {
            uint32_t most = 0;
            for (auto& c : clients)
                most = std::max(most, c->serverSnapshotCounter);
            return most;
        };
        const double cpuStart = processCpuSeconds(server.pid());
        const uint32_t counterStart = counter();
        const auto start = std::chrono::steady_clock::now();
        auto windowStart = start;
        uint32_t windowCounter = counterStart;
        // The main thread's processor time by windows of 30 ticks (a second
        // at full rate): the clients see the counter in bursts on a loaded
        // machine, which one-second windows would split unevenly.
        constexpr uint32_t kCpuWindowTicks = 30;
        uint32_t cpuWindowCounter = counterStart;
        double cpuWindowStart = threadCpuSeconds(server.pid(), server.pid());
        std::vector<double> windows, windowCpuPerTick, fallCpuPerTick;
        double woodMadeAfter = -1;
        // The fall alone: the first 300 ticks, in which the rows are made
        // (the server's output, which says when, may reach us late).
        const uint32_t kFallTicks = orvbench::quickOr(300u, 30u);
        double fallCpu = 0, fallSeconds = 0;
        uint32_t fallTicks = 0;
        while (counter() - counterStart < kMeasuredTicks && std::chrono::steady_clock::now() - start < kMeasuredAtMost) {
            serviceAll();
            const auto now = std::chrono::steady_clock::now();
            if (const uint32_t c = counter(); c - cpuWindowCounter >= kCpuWindowTicks) {
                const double mainCpu = threadCpuSeconds(server.pid(), server.pid());
                windowCpuPerTick.push_back((mainCpu - cpuWindowStart) * 1000.0 / double(c - cpuWindowCounter));
                if (c - counterStart <= kFallTicks)
                    fallCpuPerTick.push_back(windowCpuPerTick.back());
                cpuWindowStart = mainCpu;
                cpuWindowCounter = c;
            }
            if (woodMadeAfter < 0 && outputHas(server, "bench wood made"))
                woodMadeAfter = std::chrono::duration<double>(now - start).count();
            if (fallTicks == 0 && counter() - counterStart >= kFallTicks) {
                fallCpu = processCpuSeconds(server.pid()) - cpuStart;
                fallSeconds = std::chrono::duration<double>(now - start).count();
                fallTicks = counter() - counterStart;
            }
            if (now - windowStart >= std::chrono::seconds(1)) {
                const uint32_t c = counter();
                windows.push_back(double(c - windowCounter) / std::chrono::duration<double>(now - windowStart).count());
                windowCounter = c;
                windowStart = now;
            }
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double cpu = processCpuSeconds(server.pid()) - cpuStart;
        const double ticks = double(counter() - counterStart);
        const double rate = ticks / seconds;
        const double slowest = windows.empty() ? 0 : *std::min_element(windows.begin(), windows.end());
        int dropped = 0;
        for (auto& c : clients)
            dropped += c->ended ? 1 : 0;
        state.counters["ticks_per_s"] = rate;
        state.counters["slowest_second_ticks"] = slowest;
        if (ticks > 0)
            state.counters["server_cpu_ms_per_tick"] = cpu * 1000.0 / ticks;
        state.counters["clients_dropped"] = dropped;
        const double mainP50 = windowCpuPerTick.empty() ? 0 : percentile(windowCpuPerTick, 0.50);
        const double mainP99 = windowCpuPerTick.empty() ? 0 : percentile(windowCpuPerTick, 0.99);
        state.counters["main_cpu_ms_per_tick_p50"] = mainP50;
        state.counters["main_cpu_ms_per_tick_p99"] = mainP99;
        std::printf("[ figure ] 2,000 wood falling with %d clients: %.1f ticks a second over %.0f s (slowest second "
                    "%.1f), server CPU %.2f ms a tick (%.2f s of CPU), all wood made after %.1f s, %d clients dropped\n",
                    kClients, rate, seconds, slowest, ticks > 0 ? cpu * 1000.0 / ticks : 0.0, cpu, woodMadeAfter,
                    dropped);
        std::printf("[ figure ] the server's main thread: CPU ms a tick by windows of 30 ticks p50 %.2f, p99 %.2f "
                    "(%zu windows)\n",
                    mainP50, mainP99, windowCpuPerTick.size());
        if (fallTicks > 0) {
            const double fallP50 = percentile(fallCpuPerTick, 0.50), fallP99 = percentile(fallCpuPerTick, 0.99);
            state.counters["fall_ticks_per_s"] = double(fallTicks) / fallSeconds;
            state.counters["fall_cpu_ms_per_tick"] = fallCpu * 1000.0 / double(fallTicks);
            std::printf("[ figure ] while the wood falls (the first %u ticks): %.1f ticks a second, server CPU %.2f ms a tick; "
                        "main thread by windows of 30 ticks p50 %.2f, p99 %.2f (%zu windows)\n",
                        fallTicks, double(fallTicks) / fallSeconds, fallCpu * 1000.0 / double(fallTicks), fallP50,
                        fallP99, fallCpuPerTick.size());
        }
        state.PauseTiming();
        clients.clear();
        server.interrupt();
        server.waitForExit();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_TwoThousandWoodFallingWithThirtyTwoClients)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
