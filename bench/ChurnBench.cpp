// Churn with headless clients: the real Orv server on Base (Meadow) with a
// rules script that makes 10 crates or pieces of wood a tick above the map
// and kills the oldest beyond 300, and 16 headless clients (`Orv join`) in
// game. Reported: the server's main thread processor time a tick, the ticks
// a second it kept, the clients it dropped, its resident memory at the start,
// once the clients are in, every 10 s and at the end (and the growth), the
// traffic a client on the wire (each client reaches the server through a
// relay of the bench's own, which counts every datagram with its IP and UDP
// headers), each client's share of a core; then the same churn without
// clients.
//
// ORV_CHURN_BENCH_CLIENTS=<n> sets the number of clients (16 by default; 0 for
// the memory trend of the churn alone).
// ORV_CHURN_BENCH_SECONDS=<s> sets the time measured with the clients (45 s
// by default; 1800 for the half-hour memory run). ORV_CHURN_BENCH_SERVER_CORE
// =<n> pins the server to core n and ORV_CHURN_BENCH_CLIENT_CORES=<a>-<b> the
// clients to cores a to b (both unpinned by default). ORV_BENCH_PERF_CTL
// (BenchSupport.h) sees the measured time with the clients.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <sched.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "BenchSupport.h"
#include "ProcessCpu.h"
#include "QuickMode.h"
#include "support/FreePort.h"
#include "support/OrvProcess.h"
#include "support/ResidentMemory.h"

using namespace orvtest;

namespace {

using orvbench::processCpuSeconds;
using orvbench::threadCpuSeconds;

// A whole number from the environment variable `name` within [low, high];
// `fallback` when it is not set or not such a number.
int numberFromEnvironment(const char* name, int fallback, long low, long high)
{
    const char* text = std::getenv(name);
    if (!text || !*text)
        return fallback;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    return *end == '\0' && value >= low && value <= high ? int(value) : fallback;
}

// Quick mode (QuickMode.h): 2 clients, a few seconds each.
const int kClients = numberFromEnvironment("ORV_CHURN_BENCH_CLIENTS", orvbench::quickOr(16, 2), 0, 38);
constexpr int kMadeATick = 10;
constexpr int kKept = 300;
const int kWithoutSeconds = orvbench::quickOr(15, 2);
constexpr int kSampleSeconds = 10;
// IP and UDP headers of a datagram over IPv4.
constexpr double kHeaderBytes = 28.0;

int secondsFromEnvironment()
{
    return numberFromEnvironment("ORV_CHURN_BENCH_SECONDS", orvbench::quickOr(45, 3), 1, 24 * 3600);
}

// A set of cores from "<n>" or "<a>-<b>"; empty when not given or not read.
std::vector<int> coresFromEnvironment(const char* name)
{
    const char* text = std::getenv(name);
    std::vector<int> cores;
    int a = 0, b = 0;
    if (!text || !*text)
        return cores;
    const int got = std::sscanf(text, "%d-%d", &a, &b);
    if (got == 1)
        b = a;
    if (got < 1 || a < 0 || b < a || b > 1023)
        return cores;
    for (int c = a; c <= b; ++c)
        cores.push_back(c);
    return cores;
}

std::function<void()> pinnedTo(const std::vector<int>& cores)
{
    if (cores.empty())
        return {};
    return [cores] {
        cpu_set_t set;
        CPU_ZERO(&set);
        for (int c : cores)
            CPU_SET(c, &set);
        sched_setaffinity(0, sizeof(set), &set);
    };
}

const char* const kChurnRules = R"as(
CBlob@[] made;
uint madeCount = 0;

void onTick(CRules@ this)
{
	const u32 t = getGameTime();
	CMap@ map = getMap();
	if (map is null)
		return;
	if (!isServer())
	{
		// What a client holds of the churn: its live blobs.
		if (t % 30 == 0)
		{
			CBlob@[] live;
			getBlobs(live);
			print("churn bench: client blobs " + live.length);
		}
		return;
	}
	if (t % 30 == 0)
	{
		CBlob@[] live;
		getBlobs(live);
		print("churn bench: tick " + t + " players " + getPlayersCount() + " blobs " + made.length() + " live " + live.length);
	}
	if (t < 30)
		return;
	const f32 width = map.tilemapwidth * map.tilesize;
	for (int i = 0; i < 10; i++)
	{
		const f32 x = 16 + ((madeCount * 37) % uint(width - 32));
		CBlob@ blob = server_CreateBlob(madeCount % 2 == 0 ? "Entities/Crate.cfg" : "Entities/Wood.cfg", -1,
		                                Vec2f(x, 16 + (madeCount % 5) * 8));
		madeCount++;
		if (blob !is null)
			made.push_back(blob);
	}
	if (made.length() > 300)
	{
		const uint over = made.length() - 300;
		for (uint i = 0; i < over; i++)
			if (made[i] !is null)
				made[i].server_Die();
		made.removeRange(0, over);
	}
}
)as";

// A relay between one client and the server: the client joins the relay's
// port, the relay sends on from a socket of its own. Bytes and datagrams
// each way are counted.
struct Relay {
    int down = -1; // the client's side
    int up = -1;   // the server's side
    int port = 0;
    sockaddr_in client{};
    bool clientKnown = false;
    std::atomic<unsigned long long> toClientBytes{0}, toClientDatagrams{0};
    std::atomic<unsigned long long> toServerBytes{0}, toServerDatagrams{0};
};

class Relays
{
public:
    Relays(int count, int serverPort)
    {
        for (int i = 0; i < count; ++i) {
            auto relay = std::make_unique<Relay>();
            relay->port = freePort();
            relay->down = bound(relay->port);
            relay->up = bound(0);
            sockaddr_in server = loopback(serverPort);
            if (relay->down < 0 || relay->up < 0 ||
                ::connect(relay->up, reinterpret_cast<sockaddr*>(&server), sizeof(server)) != 0)
                throw std::runtime_error("the relay's sockets could not be made");
            relays.push_back(std::move(relay));
        }
        worker = std::thread([this] { run(); });
    }
    ~Relays()
    {
        stopping = true;
        worker.join();
        for (auto& relay : relays) {
            ::close(relay->down);
            ::close(relay->up);
        }
    }
    Relays(const Relays&) = delete;
    Relays& operator=(const Relays&) = delete;

    const Relay& at(int i) const { return *relays[size_t(i)]; }
    // Bytes on the wire to the clients and from them, all clients together.
    double wireToClients() const
    {
        double sum = 0;
        for (const auto& r : relays)
            sum += double(r->toClientBytes) + kHeaderBytes * double(r->toClientDatagrams);
        return sum;
    }
    double wireFromClients() const
    {
        double sum = 0;
        for (const auto& r : relays)
            sum += double(r->toServerBytes) + kHeaderBytes * double(r->toServerDatagrams);
        return sum;
    }

private:
    static sockaddr_in loopback(int port)
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(uint16_t(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return address;
    }
    static int bound(int port)
    {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        sockaddr_in address = loopback(port);
        const int big = 4 << 20;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &big, sizeof(big));
        if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }
    void run()
    {
        std::vector<pollfd> fds;
        for (auto& relay : relays) {
            fds.push_back({relay->down, POLLIN, 0});
            fds.push_back({relay->up, POLLIN, 0});
        }
        std::vector<char> buffer(65536);
        while (!stopping) {
            if (::poll(fds.data(), fds.size(), 50) <= 0)
                continue;
            for (size_t f = 0; f < fds.size(); ++f) {
                if (!(fds[f].revents & POLLIN))
                    continue;
                Relay& relay = *relays[f / 2];
                for (;;) {
                    sockaddr_in from{};
                    socklen_t fromSize = sizeof(from);
                    const ssize_t got = ::recvfrom(fds[f].fd, buffer.data(), buffer.size(), 0,
                                                   reinterpret_cast<sockaddr*>(&from), &fromSize);
                    if (got < 0)
                        break;
                    if (f % 2 == 0) {
                        relay.client = from;
                        relay.clientKnown = true;
                        ::send(relay.up, buffer.data(), size_t(got), 0);
                        relay.toServerBytes += size_t(got);
                        ++relay.toServerDatagrams;
                    } else if (relay.clientKnown) {
                        ::sendto(relay.down, buffer.data(), size_t(got), 0,
                                 reinterpret_cast<sockaddr*>(&relay.client), sizeof(relay.client));
                        relay.toClientBytes += size_t(got);
                        ++relay.toClientDatagrams;
                    }
                }
            }
        }
    }

    std::vector<std::unique_ptr<Relay>> relays;
    std::atomic<bool> stopping{false};
    std::thread worker;
};

// The last "churn bench: tick <t> players <p> blobs <b>" line of the server.
// The game time starts again with a new round's map: `tick` counts the
// ticks of the whole run, each restart taken as a count from 0.
struct TickLine {
    long tick = -1;
    int players = -1;
    int blobs = -1;
    int live = -1; // the server's live blobs, the map's own among them
};

TickLine lastTickLine(const OrvProcess& server)
{
    TickLine last;
    long previous = -1;
    for (const std::string& line : server.outputLines()) {
        const size_t at = line.find("churn bench: tick ");
        TickLine read;
        if (at == std::string::npos ||
            std::sscanf(line.c_str() + at, "churn bench: tick %ld players %d blobs %d live %d", &read.tick,
                        &read.players, &read.blobs, &read.live) != 4)
            continue;
        const long total = previous < 0 ? read.tick
                           : read.tick >= previous ? last.tick + (read.tick - previous)
                                                   : last.tick + read.tick;
        previous = read.tick;
        last = read;
        last.tick = total;
    }
    return last;
}

// The last count of live blobs a client printed (-1 without one).
int clientLiveBlobs(const OrvProcess& client)
{
    const auto lines = client.outputLines();
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        const size_t at = it->find("churn bench: client blobs ");
        int live = -1;
        if (at != std::string::npos && std::sscanf(it->c_str() + at, "churn bench: client blobs %d", &live) == 1)
            return live;
    }
    return -1;
}

struct Mark {
    double serverCpu = 0;
    long tick = -1;
    std::chrono::steady_clock::time_point wall;
};

// Waits for the server's next tick line and reads the marks at once.
Mark markNow(const OrvProcess& server)
{
    const long before = lastTickLine(server).tick;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    Mark mark;
    for (;;) {
        mark.serverCpu = threadCpuSeconds(server.pid(), server.pid());
        mark.wall = std::chrono::steady_clock::now();
        mark.tick = lastTickLine(server).tick;
        if (mark.tick != before || mark.wall > deadline)
            return mark;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

struct Run {
    double cpuMsATick = 0;
    double ticksASecond = 0;
    int dropped = 0;
    long rssStartKiB = 0, rssInKiB = 0, rssEndKiB = 0;
    std::vector<long> rssEvery10s;
    double toClientKbit = 0, fromClientKbit = 0; // a client, a second
    std::vector<double> clientShares;            // of a core
    int blobsAtEnd = -1;
    int serverLiveAtEnd = -1;
    int clientLiveMost = -1; // of the clients' last counts, the largest
};

bool runChurn(int clients, int seconds, Run& run, std::string& error)
{
    TempDir dir;
    prepareServerDir(dir.path());
    writeFile(dir.file("autoconfig.cfg"), "sv_canpause = 0\nsv_mapcycle_shuffle = 0\nsv_maxplayers = 40\n");
    writeFile(dir.file("Base/Rules/Base/mapcycle.cfg"), "mapcycle = Maps/Meadow.orv\nEndConfigFile\n");
    if (!addBaseRulesScript(dir.path(), "ChurnBench.as", kChurnRules)) {
        error = "the Base rules script list was not found";
        return false;
    }
    const int port = freePort();
    OrvProcess server(dir.path(), {"port", std::to_string(port)},
                      pinnedTo(coresFromEnvironment("ORV_CHURN_BENCH_SERVER_CORE")));
    auto fail = [&](const std::string& why) {
        const std::string out = server.output();
        error = why + "; the server's last output:\n" + out.substr(out.size() > 3000 ? out.size() - 3000 : 0) +
                server.errorOutput();
        return false;
    };
    if (!server.waitForLine("churn bench: tick 60 ", std::chrono::seconds(120)))
        return fail("the churn did not start");
    run.rssStartKiB = residentKiB(server.pid());

    std::optional<Relays> relays;
    std::vector<std::unique_ptr<TempDir>> clientDirs;
    std::vector<std::unique_ptr<OrvProcess>> joined;
    const auto clientCores = pinnedTo(coresFromEnvironment("ORV_CHURN_BENCH_CLIENT_CORES"));
    if (clients > 0) {
        relays.emplace(clients, port);
        for (int i = 0; i < clients; ++i) {
            clientDirs.push_back(std::make_unique<TempDir>());
            prepareServerDir(clientDirs.back()->path());
            writeFile(clientDirs.back()->file("autoconfig.cfg"), "cl_name = Churn" + std::to_string(i) + "\n");
            joined.push_back(std::make_unique<OrvProcess>(
                clientDirs.back()->path(),
                withOwnPort({"join", "127.0.0.1:" + std::to_string(relays->at(i).port)}), clientCores));
        }
        for (int i = 0; i < clients; ++i)
            if (!joined[size_t(i)]->waitForLine("Client: joined the server's game", std::chrono::seconds(180)))
                return fail("client " + std::to_string(i) + " did not join; its output:\n" +
                            joined[size_t(i)]->output());
    }
    run.rssInKiB = residentKiB(server.pid());

    std::optional<orvbench::ProfileWindow> profiled;
    if (clients > 0)
        profiled.emplace();
    std::vector<double> clientCpuBefore;
    for (auto& c : joined)
        clientCpuBefore.push_back(processCpuSeconds(c->pid()));
    const double toClientsBefore = relays ? relays->wireToClients() : 0.0;
    const double fromClientsBefore = relays ? relays->wireFromClients() : 0.0;
    const Mark first = markNow(server);
    const auto end = first.wall + std::chrono::seconds(seconds);
    auto nextSample = first.wall + std::chrono::seconds(kSampleSeconds);
    while (std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (std::chrono::steady_clock::now() >= nextSample) {
            run.rssEvery10s.push_back(residentKiB(server.pid()));
            nextSample += std::chrono::seconds(kSampleSeconds);
        }
    }
    const Mark last = markNow(server);
    profiled.reset();
    const double wall = std::chrono::duration<double>(last.wall - first.wall).count();
    std::vector<double> clientCpuAfter;
    for (auto& c : joined)
        clientCpuAfter.push_back(processCpuSeconds(c->pid()));
    if (relays && clients > 0) {
        run.toClientKbit = (relays->wireToClients() - toClientsBefore) * 8.0 / 1000.0 / wall / clients;
        run.fromClientKbit = (relays->wireFromClients() - fromClientsBefore) * 8.0 / 1000.0 / wall / clients;
    }
    for (size_t i = 0; i < joined.size(); ++i)
        run.clientShares.push_back((clientCpuAfter[i] - clientCpuBefore[i]) / wall);
    const long ticks = last.tick - first.tick;
    if (ticks <= 0)
        return fail("the server's tick did not go on");
    run.cpuMsATick = (last.serverCpu - first.serverCpu) * 1000.0 / double(ticks);
    run.ticksASecond = double(ticks) / wall;
    run.rssEndKiB = residentKiB(server.pid());
    const TickLine end_ = lastTickLine(server);
    run.blobsAtEnd = end_.blobs;
    run.serverLiveAtEnd = end_.live;
    for (auto& c : joined)
        run.clientLiveMost = std::max(run.clientLiveMost, clientLiveBlobs(*c));
    run.dropped = clients > 0 ? clients - end_.players : 0;
    for (auto& c : joined)
        c->interrupt();
    for (auto& c : joined)
        c->waitForExit(std::chrono::seconds(30));
    server.interrupt();
    server.waitForExit(std::chrono::seconds(60));
    return true;
}

void BM_ChurnWithSixteenHeadlessClients(benchmark::State& state)
{
    const int seconds = secondsFromEnvironment();
    for (auto _ : state) {
        Run with, without;
        std::string error;
        if (!runChurn(kClients, seconds, with, error) || !runChurn(0, kWithoutSeconds, without, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        double shareSum = 0, shareMax = 0;
        for (double s : with.clientShares) {
            shareSum += s;
            shareMax = std::max(shareMax, s);
        }
        const double shareMean = with.clientShares.empty() ? 0.0 : shareSum / double(with.clientShares.size());
        std::printf("[ figure ] churn (%d crates or woods a tick, the oldest beyond %d killed) with %d headless "
                    "clients on the real server, %d s measured:\n",
                    kMadeATick, kKept, kClients, seconds);
        std::printf("[ figure ]   server main thread %.2f ms CPU a tick, %.1f ticks a second, %d clients dropped, "
                    "%d churned blobs at the end%s\n",
                    with.cpuMsATick, with.ticksASecond, with.dropped, with.blobsAtEnd,
                    with.cpuMsATick <= 5.0 ? "  goal <= 5 ms: met" : "  goal <= 5 ms: NOT met");
        std::printf("[ figure ]   live blobs at the end: %d on the server, at most %d on a client\n",
                    with.serverLiveAtEnd, with.clientLiveMost);
        std::printf("[ figure ]   server resident memory %.1f MiB at the start, %.1f MiB with the clients in, %.1f "
                    "MiB at the end: %+.1f MiB since the clients came in\n",
                    with.rssStartKiB / 1024.0, with.rssInKiB / 1024.0, with.rssEndKiB / 1024.0,
                    (with.rssEndKiB - with.rssInKiB) / 1024.0);
        std::string trend;
        for (size_t i = 0; i < with.rssEvery10s.size(); ++i) {
            char item[48];
            std::snprintf(item, sizeof(item), "%s%zus %.1f", i ? ", " : "", (i + 1) * kSampleSeconds,
                          with.rssEvery10s[i] / 1024.0);
            trend += item;
        }
        std::printf("[ figure ]   server resident memory every %d s (MiB): %s\n", kSampleSeconds, trend.c_str());
        std::printf("[ figure ]   a client on the wire (IP/UDP): %.1f kbit/s from the server, %.1f kbit/s to it\n",
                    with.toClientKbit, with.fromClientKbit);
        std::string shares;
        for (size_t i = 0; i < with.clientShares.size(); ++i) {
            char item[16];
            std::snprintf(item, sizeof(item), "%s%.1f", i ? " " : "", with.clientShares[i] * 100.0);
            shares += item;
        }
        std::printf("[ figure ]   a headless client's share of a core: mean %.1f %%, most %.1f %% (%s)%s\n",
                    shareMean * 100.0, shareMax * 100.0, shares.c_str(),
                    shareMax <= 0.05 ? "  goal <= 5 %: met" : "  goal <= 5 %: NOT met");
        std::printf("[ figure ] the same churn without clients, %d s: server main thread %.2f ms CPU a tick, %.1f "
                    "ticks a second, resident memory %.1f -> %.1f MiB\n",
                    kWithoutSeconds, without.cpuMsATick, without.ticksASecond, without.rssStartKiB / 1024.0,
                    without.rssEndKiB / 1024.0);
        state.counters["cpu_ms_a_tick"] = with.cpuMsATick;
        state.counters["ticks_a_second"] = with.ticksASecond;
        state.counters["dropped"] = with.dropped;
        state.counters["client_live_blobs"] = with.clientLiveMost;
        state.counters["rss_growth_mib"] = (with.rssEndKiB - with.rssInKiB) / 1024.0;
        state.counters["kbit_to_a_client"] = with.toClientKbit;
        state.counters["client_core_share"] = shareMean;
        state.counters["without_cpu_ms_a_tick"] = without.cpuMsATick;
    }
}
BENCHMARK(BM_ChurnWithSixteenHeadlessClients)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
