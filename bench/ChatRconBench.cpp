// Players talking over the game connection: the real Orv server with 32
// protocol test clients in game over loopback. Reports the server's CPU time
// per chat line it relays to all 32 peers, the time until every peer has the
// line, and the round trip of a remote-console line over the game connection.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/TextUtils.h"
#include "data/BitStream.h"
#include "support/FreePort.h"
#include "support/OrvProcess.h"
#include "support/ProtocolClient.h"

using namespace orvtest;

namespace {

constexpr int kClients = 32;
constexpr int kLines = 200;
constexpr int kRoundTrips = 200;
constexpr const char* kPassword = "BenchPassword";

// User plus system CPU time of a process, in microseconds.
double cpuMicros(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            utime = std::stoull(field);
        if (i == 15)
            stime = std::stoull(field);
    }
    return double(utime + stime) * 1e6 / double(sysconf(_SC_CLK_TCK));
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
        for (auto& client : game.clients)
            client->service(std::chrono::milliseconds(20));
        state.ResumeTiming();

        const double cpuBefore = cpuMicros(game.server->pid());
        const auto started = std::chrono::steady_clock::now();
        for (int i = 0; i < kLines; ++i)
            game.clients[0]->send(chat(i));
        for (auto& client : game.clients) {
            for (int i = 0; i < kLines; ++i) {
                if (!client->waitFor(9, std::chrono::seconds(60))) {
                    state.SkipWithError("a relayed line did not arrive");
                    return;
                }
            }
        }
        const double elapsedMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        const double cpuAfter = cpuMicros(game.server->pid());
        state.counters["server_cpu_us_per_line"] = (cpuAfter - cpuBefore) / kLines;
        state.counters["ms_until_all_peers_have_all_lines"] = elapsedMs;
        state.counters["peers"] = kClients;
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
