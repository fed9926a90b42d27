// The server browser's list of 2,000 servers: the web worker builds the new
// list from the answer (keeping the pings of servers listed before) and
// sorts it, off the main thread; then it swaps the list into the shared one
// under the server-list lock, the only hold of that lock per answer (goal:
// well under 1 ms, the main thread may wait on it). The main thread's refill
// of the rows (sorted again, searched, icons and colours) is reported too.
#include <benchmark/benchmark.h>

#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "QuickMode.h"
#include "menus/ServerList.h"
#include "web/ServerBlockList.h"

namespace {

// Quick mode (QuickMode.h): 50 servers, 10 swaps.
const int kServers = orvbench::quickOr(2000, 50);

APIServerList makeReply()
{
    APIServerList reply;
    const char* modes[] = {"CTF", "TTH", "Challenge", "Team Deathmatch", "Sandbox"};
    for (int i = 0; i < kServers; ++i) {
        APIServerRecord record;
        record.name = "Server number " + std::to_string((i * 7919) % kServers) + " of the list";
        record.description = "A description of some length for the search to look through, server " +
                             std::to_string(i);
        record.IPv4Address = "10." + std::to_string(i / 256) + "." + std::to_string(i % 256) + ".1";
        record.port = static_cast<u16>(50000 + i % 1000);
        record.gameMode = modes[i % 5];
        record.maxPlayers = 32;
        record.currentPlayers = static_cast<u16>(i % 33);
        record.mapW = static_cast<u16>(100 + i % 400);
        record.mapH = static_cast<u16>(50 + i % 100);
        for (int p = 0; p < i % 8; ++p)
            record.playerList.push_back("player" + std::to_string(i * 8 + p));
        reply.servers.push_back(record);
    }
    return reply;
}

std::map<u64, s16> oldPings(const APIServerList& reply)
{
    std::map<u64, s16> out;
    for (size_t i = 0; i < reply.servers.size(); i += 2)
        out[serverAddressKey(reply.servers[i].IPv4Address, reply.servers[i].port)] = static_cast<s16>(i % 400);
    return out;
}

// The worker's share, on a thread of its own as the web worker runs it.
void BM_WorkerBuildsAndSortsTheList(benchmark::State& state)
{
    const APIServerList reply = makeReply();
    const std::map<u64, s16> pings = oldPings(reply);
    for (auto _ : state) {
        std::vector<APIServer> built;
        std::thread worker([&] { built = buildReceivedList(&reply, &pings, static_cast<s32>(state.range(0))); });
        worker.join();
        benchmark::DoNotOptimize(built.data());
    }
    state.counters["servers"] = kServers;
}
BENCHMARK(BM_WorkerBuildsAndSortsTheList)->Arg(SortByPing)->Arg(SortByServerName)->Unit(benchmark::kMillisecond);

// The one hold of the server-list lock per answer: the built list swapped in.
void BM_SwapUnderTheLock(benchmark::State& state)
{
    const APIServerList reply = makeReply();
    std::mutex listMutex;
    std::vector<APIServer> shared = buildReceivedList(&reply, nullptr, SortByPing);
    std::vector<APIServer> fresh;
    for (auto _ : state) {
        fresh = buildReceivedList(&reply, nullptr, SortByPlayerCount);
        const auto start = std::chrono::steady_clock::now();
        {
            std::lock_guard<std::mutex> lock(listMutex);
            shared.swap(fresh);
        }
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        fresh.clear(); // the old entries go outside the lock
    }
    state.counters["servers"] = kServers;
}
BENCHMARK(BM_SwapUnderTheLock)->UseManualTime()->Iterations(orvbench::quickOr(300, 10))->Unit(benchmark::kMicrosecond);

// The main thread's refill of the rows from the swapped-in list.
void BM_MainThreadRefillsTheRows(benchmark::State& state)
{
    const APIServerList reply = makeReply();
    std::vector<APIServer> list = buildReceivedList(&reply, nullptr, SortByPlayerCount);
    std::set<u64> favourites;
    for (size_t i = 0; i < list.size(); i += 10)
        favourites.insert(serverAddressKey(list[i]));
    const std::string search = state.range(0) ? "player77" : "";
    for (auto _ : state) {
        sortServers(list, SortByPlayerCount);
        ServerRows rows = buildServerRows(list, SortByPlayerCount, search, favourites);
        benchmark::DoNotOptimize(rows.rows.data());
    }
}
BENCHMARK(BM_MainThreadRefillsTheRows)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
