// Players talking over the game connection: the real Orv server with 32
// protocol test clients in game over loopback. Reports the server's CPU time
// per chat line it relays to all 32 peers, the time until every peer has the
// line, and the round trip of a remote-console line over the game connection.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <thread>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "QuickMode.h"
#include "app/TextUtils.h"
#include "data/BitStream.h"
#include "support/FreePort.h"
#include "support/OrvProcess.h"
#include "support/ProtocolClient.h"

using namespace orvtest;

namespace {

// Quick mode (QuickMode.h): 2 clients, 10 lines and round trips, windows of 0.2 s.
const int kClients = orvbench::quickOr(32, 2);
const int kLines = orvbench::quickOr(200, 10);
const int kRoundTrips = orvbench::quickOr(200, 10);
constexpr const char* kPassword = "BenchPassword";

// CPU time of a process's main thread, in microseconds (nanosecond clock).
double cpuMicros(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
    unsigned long long onCpuNs = 0;
    in >> onCpuNs;
    return double(onCpuNs) / 1000.0;
}

// Services every client for the window; true when each had `lines` chat
// packets by its end.
bool serviceFor(std::vector<std::unique_ptr<ProtocolClient>>& clients, std::chrono::milliseconds window, long lines)
{
    const auto end = std::chrono::steady_clock::now() + window;
    while (std::chrono::steady_clock::now() < end) {
        for (auto& client : clients)
            client->service(std::chrono::milliseconds(0));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (auto& client : clients)
        if (std::count(client->receivedTypes.begin(), client->receivedTypes.end(), 9) < lines)
            return false;
    return true;
}

CBitStream chat(int i)
{
    CBitStream stream;
    stream.write_u8(9);
    stream.write_u8(0);
    stream.write_stringw(fromUtf8("bench line number " + std::to_string(i)));
    return stream;
}

CBitStream rcon(const std::string& line)
{
    CBitStream stream;
    stream.write_u8(10);
    stream.write_stringw(fromUtf8(line));
    return stream;
}

struct Game
{
    TempDir dir;
    int port = 0;
    std::unique_ptr<OrvProcess> server;
    std::vector<std::unique_ptr<ProtocolClient>> clients;

    bool start(int count)
    {
        prepareServerDir(dir.path());
        writeFile(dir.file("autoconfig.cfg"),
                  std::string("sv_canpause = 0\nsv_maxplayers = 40\nsv_rconpassword = ") + kPassword + "\n");
        port = freePort();
        server = std::make_unique<OrvProcess>(dir.path(), std::vector<std::string>{"port", std::to_string(port)});
        if (!server->waitForLine("Map loaded: "))
            return false;
        const auto build = static_cast<uint32_t>(buildFromServerOutput(server->output()));
        for (int i = 0; i < count; ++i) {
            auto client = std::make_unique<ProtocolClient>();
            if (!client->connect(port) || !client->joinUntil(JoinStep::InGame, build, "Bench" + std::to_string(i)))
                return false;
            clients.push_back(std::move(client));
            // The peers already in game answer their snapshots meanwhile.
            for (auto& joined : clients)
                joined->service(std::chrono::milliseconds(0));
        }
        return true;
    }
};

void BM_ChatLineRelayedToThirtyTwoPeers(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        Game game;
        if (!game.start(kClients)) {
            state.SkipWithError("the clients did not get in game");
            return;
        }
        // Let the joins settle before counting.
        for (int round = 0; round < 20; ++round)
            for (auto& client : game.clients)
                client->service(std::chrono::milliseconds(1));
        state.ResumeTiming();

        // The server's CPU over a quiet window, then over an equal window in
        // which it relays the lines: the difference is the relaying.
        const auto window = std::chrono::milliseconds(orvbench::quickOr(3000, 200));
        const double quietStart = cpuMicros(game.server->pid());
        serviceFor(game.clients, window, 0);
        const double quiet = cpuMicros(game.server->pid()) - quietStart;
        const double busyStart = cpuMicros(game.server->pid());
        const auto started = std::chrono::steady_clock::now();
        // The peers take turns to send: the server relays a burst of at most
        // ten lines from one sender (its chat budget), and the lines past it are
        // not relayed.
        for (int i = 0; i < kLines; ++i)
            game.clients[size_t(i) % game.clients.size()]->send(chat(i));
        // Every peer is serviced in turn (as a client does each frame) until each has every line.
        const auto deadline = started + std::chrono::seconds(120);
        for (;;) {
            size_t complete = 0;
            for (auto& client : game.clients) {
                client->service(std::chrono::milliseconds(0));
                if (std::count(client->receivedTypes.begin(), client->receivedTypes.end(), 9) >= kLines)
                    ++complete;
            }
            if (complete == game.clients.size())
                break;
            if (std::chrono::steady_clock::now() >= deadline) {
                size_t ended = 0;
                for (auto& client : game.clients)
                    ended += client->ended ? 1 : 0;
                std::fprintf(stderr, "complete %zu of %zu, ended %zu, first has %ld\n", complete, game.clients.size(), ended,
                             long(std::count(game.clients[0]->receivedTypes.begin(), game.clients[0]->receivedTypes.end(), 9)));
                state.SkipWithError("a relayed line did not arrive");
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const double elapsedMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        if (elapsedMs < double(window.count()))
            serviceFor(game.clients, window - std::chrono::milliseconds(long(elapsedMs)), kLines);
        const double busy = cpuMicros(game.server->pid()) - busyStart;
        state.counters["server_cpu_us_per_line"] = std::max(0.0, busy - quiet) / kLines;
        state.counters["ms_until_all_peers_have_all_lines"] = elapsedMs;
        size_t inGame = 0;
        for (auto& client : game.clients)
            inGame += client->ended ? 0 : 1;
        state.counters["peers"] = double(inGame);
    }
}

void BM_RconRoundTripOverTheGameConnection(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        Game game;
        if (!game.start(1)) {
            state.SkipWithError("the client did not get in game");
            return;
        }
        ProtocolClient& admin = *game.clients[0];
        admin.send(rcon(std::string("/login ") + kPassword));
        if (!admin.waitFor(10, std::chrono::seconds(60))) {
            state.SkipWithError("no answer to the login");
            return;
        }
        state.ResumeTiming();
        const auto started = std::chrono::steady_clock::now();
        for (int i = 0; i < kRoundTrips; ++i) {
            // Answered at once by the server: the player is logged in already.
            admin.send(rcon(std::string("/login ") + kPassword));
            if (!admin.waitFor(10, std::chrono::seconds(60))) {
                state.SkipWithError("a remote-console answer did not arrive");
                return;
            }
        }
        const double elapsedMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        state.counters["ms_per_rcon_round_trip"] = elapsedMs / kRoundTrips;
    }
}

} // namespace

BENCHMARK(BM_ChatLineRelayedToThirtyTwoPeers)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RconRoundTripOverTheGameConnection)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
