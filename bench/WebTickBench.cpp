// The main thread's share of the web work, against a web service that never
// answers (a listening socket that accepts nothing): an hour of ticks (108,000
// at 30 a second) of the server's web update with status reports on their
// period and minimap uploads of a 64 by 32 map, run as fast as they go.
// Reports the time per tick spent in the web update (mean, p99, max) and the
// size of the request tables at the end and at their largest; both tables
// must stay bounded whatever the service does.
//
// Then the real server, ticking with its status reports and minimap uploads,
// against a loopback service that answers, one that accepts and never
// answers, and a black hole that never accepts (its backlog full, further
// connection attempts are dropped): the tick interval p99 and maximum of
// each, from a rules script that prints every tick. The web work runs on its
// own thread, so the three must be alike.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>
#include <utility>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "QuickMode.h"
#include "map/Map.h"
#include "net/session/Net.h"
#include "rules/WorldState.h"
#include "web/APIClient.h"
#include "web/WebServices.h"
#include "support/FreePort.h"
#include "support/OrvProcess.h"
#include "support/ScriptedWebService.h"

namespace {

// A socket that listens on 127.0.0.1 and never accepts: connections hang.
struct BlackHole
{
    int fd = -1;
    int port = 0;
    explicit BlackHole(int backlog = 4)
    {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0 && ::listen(fd, backlog) == 0)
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
        // Quick mode (QuickMode.h): 300 ticks.
        const u64 kTicks = orvbench::quickOr<u64>(30ull * 3600, 300);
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

namespace {

// The milliseconds between successive tick lines, as they were seen.
std::vector<double> intervalsBetween(const std::vector<std::chrono::steady_clock::time_point>& seen)
{
    std::vector<double> intervals;
    for (size_t i = 1; i < seen.size(); ++i)
        intervals.push_back(std::chrono::duration<double, std::milli>(seen[i] - seen[i - 1]).count());
    return intervals;
}

// The real server for `seconds` against the web service at `apiBase`: the
// intervals between its tick lines, in milliseconds.
std::vector<double> serverTickIntervals(const std::string& apiBase, int seconds, std::string& failure)
{
    using namespace orvtest;
    TempDir dir;
    prepareServerDir(dir.path());
    std::filesystem::create_directories(dir.file("App"));
    writeFile(dir.file("autoconfig.cfg"), "sv_canpause = 0\nsv_register = 1\nsv_sendminimap = 1\n");
    // The who-am-I answer gives the server the address its minimap goes under.
    writeFile(dir.file("App/services.cfg"), "api_base = " + apiBase + "\nwhoami_url = " + apiBase + "/whoami\n");
    if (!addBaseRulesScript(dir.path(), "BenchTicks.as",
                            "int benchTicks = 0;\nvoid onTick(CRules@ this) {\n  print(\"bench tick \" + (++benchTicks));\n}\n")) {
        failure = "the Base rules script list was not found";
        return {};
    }
    OrvProcess server(dir.path(), {"port", std::to_string(freePort())});
    if (!server.waitForLine("bench tick ")) {
        failure = ("the server did not start ticking: " + server.output()).substr(0, 2000);
        return {};
    }
    std::vector<std::chrono::steady_clock::time_point> seen;
    size_t lineCount = server.outputLines().size();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        const auto lines = server.outputLines();
        const auto now = std::chrono::steady_clock::now();
        for (size_t i = lineCount; i < lines.size(); ++i)
            if (lines[i].find("bench tick ") != std::string::npos)
                seen.push_back(now);
        lineCount = lines.size();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    server.interrupt();
    server.waitForExit();
    return intervalsBetween(seen);
}

// Ticks 10, 300, 600 and 900 report the status; 10 and 900 upload a minimap.
// Quick mode (QuickMode.h): 2 seconds.
const int kServerSeconds = orvbench::quickOr(32, 2);

void BM_ServerTickWithTheServiceAnsweringSilentAndBlackHoled(benchmark::State& state)
{
    using namespace orvtest;
    for (auto _ : state) {
        TempDir serviceDir;
        ScriptedWebService answering(serviceDir.path());
        answering.setRules(
            R"([{"path": "/whoami", "body": "{\"IPv4Address\": \"127.0.0.1\"}"}, {"path": "*", "body": "{}"}])");
        TempDir silentDir;
        ScriptedWebService silent(silentDir.path());
        silent.setRules(R"([{"path": "*", "hang": true}])");
        BlackHole hole(0);
        const std::pair<const char*, std::string> services[] = {
            {"answering", answering.baseUrl()},
            {"silent", silent.baseUrl()},
            {"black_hole", "http://127.0.0.1:" + std::to_string(hole.port)},
        };
        double answeringP99 = 0;
        for (const auto& [name, base] : services) {
            std::string failure;
            const std::vector<double> intervals = serverTickIntervals(base, kServerSeconds, failure);
            if (intervals.empty()) {
                state.SkipWithError(failure.c_str());
                return;
            }
            const double p99 = orvbench::percentile(intervals, 0.99);
            state.counters[std::string(name) + "_tick_ms_p99"] = p99;
            state.counters[std::string(name) + "_tick_ms_max"] = orvbench::percentile(intervals, 1.0);
            state.counters[std::string(name) + "_ticks"] = double(intervals.size() + 1);
            if (std::string(name) == "answering")
                answeringP99 = p99;
            else if (answeringP99 > 0)
                state.counters[std::string(name) + "_p99_vs_answering"] = p99 / answeringP99;
        }
        size_t minimaps = 0;
        for (const WebRequest& request : answering.requests())
            minimaps += request.path.find("/minimap") != std::string::npos ? 1 : 0;
        std::printf("answering service: %zu requests (%zu minimaps); silent service: %zu requests\n",
                    answering.requests().size(), minimaps, silent.requests().size());
    }
}

} // namespace

BENCHMARK(BM_ServerTickWithTheServiceAnsweringSilentAndBlackHoled)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

namespace {

// The most memory the process has held (its resident peak), in megabytes;
// -1 when unknown.
double peakResidentMegabytes(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return -1;
}

// The real server's ticks while a rules script's list request gets a 4 MB
// answer of 1.39 million empty entries (within the reply cap): the answer is
// read, cut at the bound and swapped in off the main thread, and the script
// copies the bounded list every tick. Reports the tick interval p99 and
// maximum while the answer is read and after (with the copies), from the
// request until 60 ticks after the list arrived (goal: no tick over 50 ms;
// the ticks are 33 ms apart), the servers the script then sees, how long
// the list took to arrive and the server's peak resident memory. The first
// run, an answer of 20 entries, is the same machine's figure without the
// large answer.
void BM_ServerTickWhileAHugeServerListIsRead(benchmark::State& state)
{
    using namespace orvtest;
    for (auto _ : state) {
        std::string reply = "{\\\"serverList\\\":[";
        // Quick mode (QuickMode.h): at most 2,000 entries, 5 ticks after the list.
        const int64_t entries = orvbench::quickOr<int64_t>(state.range(0), std::min<int64_t>(state.range(0), 2000));
        for (int64_t i = 0; i < entries; ++i)
            reply += i ? ",{}" : "{}";
        reply += "]}";
        TempDir serviceDir;
        ScriptedWebService service(serviceDir.path());
        service.setRules("[{\"path\": \"/servers/*\", \"body\": \"" + reply + "\"}]");
        TempDir dir;
        prepareServerDir(dir.path());
        std::filesystem::create_directories(dir.file("App"));
        writeFile(dir.file("autoconfig.cfg"), "sv_canpause = 0\n");
        writeFile(dir.file("App/services.cfg"), "api_base = " + service.baseUrl() + "\n");
        if (!addBaseRulesScript(dir.path(), "BenchList.as",
                                "int benchTicks = 0;\nvoid onTick(CRules@ this) {\n  ++benchTicks;\n"
                                "  if (benchTicks == 30) getBrowser().RequestList();\n"
                                "  APIServer@[] servers;\n  getBrowser().getServersList(servers);\n"
                                "  print(\"bench tick \" + benchTicks + \" servers \" + servers.length);\n}\n")) {
            state.SkipWithError("the Base rules script list was not found");
            return;
        }
        OrvProcess server(dir.path(), {"port", std::to_string(freePort())});
        if (!server.waitForLine("bench tick 30 ")) {
            state.SkipWithError("the server did not start ticking");
            return;
        }
        std::vector<std::chrono::steady_clock::time_point> seen;
        size_t arrivalIndex = 0;
        size_t lineCount = 0;
        int afterList = -1;
        size_t listed = 0;
        double arrivalMs = -1;
        const auto start = std::chrono::steady_clock::now();
        const auto end = start + std::chrono::seconds(120);
        while (std::chrono::steady_clock::now() < end && afterList < orvbench::quickOr(60, 5)) {
            const auto lines = server.outputLines();
            const auto now = std::chrono::steady_clock::now();
            for (size_t i = lineCount; i < lines.size(); ++i) {
                const size_t at = lines[i].find("bench tick ");
                if (at == std::string::npos)
                    continue;
                seen.push_back(now);
                const size_t servers = lines[i].find(" servers ");
                const size_t count = servers == std::string::npos ? 0 : std::stoul(lines[i].substr(servers + 9));
                if (count > 0 && afterList < 0) {
                    listed = count;
                    arrivalMs = std::chrono::duration<double, std::milli>(now - start).count();
                    arrivalIndex = seen.size() - 1;
                    afterList = 0;
                } else if (afterList >= 0) {
                    ++afterList;
                }
            }
            lineCount = lines.size();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const double peakMegabytes = peakResidentMegabytes(server.pid());
        server.interrupt();
        server.waitForExit();
        const std::vector<double> intervals = intervalsBetween(seen);
        if (intervals.empty() || afterList < 0) {
            state.SkipWithError("the list did not arrive within two minutes");
            return;
        }
        // While the answer is read (up to the tick before the one that first
        // sees the list), that tick (the first copy of the new list), and
        // after, with the script copying the list every tick.
        const size_t lastReading = arrivalIndex > 0 ? arrivalIndex - 1 : 0;
        const std::vector<double> reading(intervals.begin(), intervals.begin() + std::ptrdiff_t(lastReading));
        const std::vector<double> copying(intervals.begin() + std::ptrdiff_t(arrivalIndex), intervals.end());
        if (arrivalIndex > 0)
            state.counters["arrival_tick_ms"] = intervals[lastReading];
        if (!reading.empty()) {
            state.counters["reading_tick_ms_p99"] = orvbench::percentile(reading, 0.99);
            state.counters["reading_tick_ms_max"] = orvbench::percentile(reading, 1.0);
        }
        if (!copying.empty()) {
            state.counters["copying_tick_ms_p99"] = orvbench::percentile(copying, 0.99);
            state.counters["copying_tick_ms_max"] = orvbench::percentile(copying, 1.0);
        }
        state.counters["ticks"] = double(seen.size());
        state.counters["servers_seen"] = double(listed);
        state.counters["list_arrival_ms"] = arrivalMs;
        state.counters["server_peak_rss_mb"] = peakMegabytes;
    }
}

} // namespace

BENCHMARK(BM_ServerTickWhileAHugeServerListIsRead)
    ->Arg(20)
    ->Arg(1390000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
