// The main thread's share of the web work, against a web service that never
// answers (a listening socket that accepts nothing): an hour of ticks (108,000
// at 30 a second) of the server's web update with status reports on their
// period and minimap uploads of a 64 by 32 map, run as fast as they go.
// Reports the time per tick spent in the web update (mean, p99, max) and the
// size of the request tables at the end and at their largest; both tables
// must stay bounded whatever the service does.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "map/Map.h"
#include "net/session/Net.h"
#include "rules/WorldState.h"
#include "web/APIClient.h"
#include "web/WebServices.h"

namespace {

// A socket that listens on 127.0.0.1 and never accepts: connections hang.
struct BlackHole
{
    int fd = -1;
    int port = 0;
    BlackHole()
    {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0 && ::listen(fd, 4) == 0)
            port = ntohs(address.sin_port);
    }
    ~BlackHole()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

void quiet(const char*) {}

void BM_WebTickAgainstASilentService(benchmark::State& state)
{
    BlackHole hole;
    CNet net;
    net.CreateServer();
    CWorldState world;
    CMap map;
    map.CreateTileMap(64, 32, 8, "");
    for (u32 x = 0; x < 64; ++x)
        for (u32 y = 20; y < 32; ++y)
            map.SetTile(x + y * 64, 16);
    world.map = &map;

    for (auto _ : state) {
        WebServiceSettings settings;
        settings.apiBase = "http://127.0.0.1:" + std::to_string(hole.port);
        settings.whoAmIUrl = settings.apiBase + "/whoami";
        CWebServices web(settings);
        web.http->output = quiet;
        web.api->output = quiet;
        web.api->setServerAddress("127.0.0.1");
        constexpr u64 kTicks = 30ull * 3600;
        std::vector<double> micros;
        micros.reserve(kTicks);
        size_t largestHandlerList = 0, largestTable = 0;
        for (u64 tick = 1; tick <= kTicks; ++tick) {
            const auto start = std::chrono::steady_clock::now();
            web.update(tick);
            micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                                 .count());
            if (tick % 300 == 0) {
                largestHandlerList = std::max(largestHandlerList, web.http->listedRequests());
                largestTable = std::max(largestTable, web.api->tableSize());
            }
        }
        std::vector<double> sorted = micros;
        std::sort(sorted.begin(), sorted.end());
        double total = 0;
        for (double m : micros)
            total += m;
        state.counters["tick_us_mean"] = total / double(micros.size());
        state.counters["tick_us_p99"] = sorted[sorted.size() * 99 / 100];
        state.counters["tick_us_max"] = sorted.back();
        state.counters["requests_listed_end"] = double(web.http->listedRequests());
        state.counters["requests_listed_max"] = double(largestHandlerList);
        state.counters["api_table_max"] = double(largestTable);
        state.counters["status_sent"] = double(web.statusReportsSent);
        state.counters["status_skipped"] = double(web.statusReportsSkipped);
        state.counters["minimaps_sent"] = double(web.minimapUploadsSent);
    }
    world.map = nullptr;
}

} // namespace

BENCHMARK(BM_WebTickAgainstASilentService)->Iterations(1)->Unit(benchmark::kMillisecond);
