// The security manager's lists at 10,000 entries: the ban lookup a server
// makes for every connecting peer (an address that is not banned walks the
// whole list), the ban test by name, and loading and saving the black and
// ignore list files. And a joined server's script adding new names to a
// client's ignore list after 10 and after 100,000 names (the list keeps at
// most CSecurity::kMaxGameNames of them): the two figures are alike.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include <unistd.h>

#include "QuickMode.h"
#include "app/ProcessRole.h"
#include "app/ScriptOrigin.h"
#include "security/AddressText.h"
#include "security/Security.h"

namespace {
// Quick mode (QuickMode.h): 100 entries.
const int kEntries = orvbench::quickOr(10000, 100);

std::string scratchFolder()
{
    static std::string folder = [] {
        char name[] = "/tmp/orv-bench-security-XXXXXX";
        const char* made = ::mkdtemp(name);
        return std::string(made ? made : "/tmp");
    }();
    return folder;
}

// A manager of a hosting server holding kEntries bans and mutes.
CSecurity& filled()
{
    static CSecurity* security = [] {
        processRole().hostsServer = true;
        auto* made = new CSecurity([](const std::string& name) { return scratchFolder() + "/" + name; });
        for (int i = 0; i < kEntries; ++i) {
            BlacklistEntry entry;
            entry.name = "player" + std::to_string(i);
            entry.address = stringToAddress("11." + std::to_string(i / 256 % 256) + "." + std::to_string(i % 256) + ".7");
            entry.expiry = i % 2 ? -1 : 4102444800;
            entry.reason = "reason number " + std::to_string(i);
            made->blacklist.push_back(entry);
            made->ignores.push_back({"muted" + std::to_string(i), i % 2 ? -1 : 4102444800});
        }
        made->blacklistFile = "Security/blacklist.cfg";
        made->ignorelistFile = "Security/ignorelist.cfg";
        made->saveBlacklist();
        made->saveIgnorelist();
        return made;
    }();
    return *security;
}

void ConnectBanLookupMiss(benchmark::State& state)
{
    CSecurity& security = filled();
    const u32 address = stringToAddress("203.0.113.9");
    BlacklistEntry entry;
    for (auto _ : state)
        benchmark::DoNotOptimize(security.findBanByIP(address, &entry));
}
BENCHMARK(ConnectBanLookupMiss);

void ConnectBanLookupLastEntry(benchmark::State& state)
{
    CSecurity& security = filled();
    const u32 address = security.blacklist.back().address;
    BlacklistEntry entry;
    for (auto _ : state)
        benchmark::DoNotOptimize(security.findBanByIP(address, &entry));
}
BENCHMARK(ConnectBanLookupLastEntry);

void NameTestNotBanned(benchmark::State& state)
{
    CSecurity& security = filled();
    for (auto _ : state)
        benchmark::DoNotOptimize(security.checkListKick("somebody_else"));
}
BENCHMARK(NameTestNotBanned);

void LoadBlacklist(benchmark::State& state)
{
    CSecurity& security = filled();
    for (auto _ : state)
        security.loadBlacklist();
    state.counters["entries"] = static_cast<double>(security.blacklist.size());
}
BENCHMARK(LoadBlacklist)->Unit(benchmark::kMillisecond);

void SaveBlacklist(benchmark::State& state)
{
    CSecurity& security = filled();
    for (auto _ : state)
        security.saveBlacklist();
    state.counters["entries"] = static_cast<double>(security.blacklist.size());
}
BENCHMARK(SaveBlacklist)->Unit(benchmark::kMillisecond);

void LoadIgnorelist(benchmark::State& state)
{
    CSecurity& security = filled();
    for (auto _ : state)
        security.loadIgnorelist();
    state.counters["entries"] = static_cast<double>(security.ignores.size());
}
BENCHMARK(LoadIgnorelist)->Unit(benchmark::kMillisecond);

void SaveIgnorelist(benchmark::State& state)
{
    CSecurity& security = filled();
    for (auto _ : state)
        security.saveIgnorelist();
    state.counters["entries"] = static_cast<double>(security.ignores.size());
}
BENCHMARK(SaveIgnorelist)->Unit(benchmark::kMillisecond);

// A client whose joined server's script has already asked for `state.range(0)`
// new names; each iteration asks for one more.
void ReceivedIgnoreAdd(benchmark::State& state)
{
    processRole().hostsServer = false;
    CSecurity security([](const std::string& name) { return scratchFolder() + "/received-" + name; });
    ReceivedCodeScope received;
    long long made = 0;
    for (; made < state.range(0); ++made)
        security.ignore("n" + std::to_string(made), 1800);
    for (auto _ : state)
        security.ignore("n" + std::to_string(made++), 1800);
    state.counters["entries"] = static_cast<double>(security.ignores.size());
    processRole().hostsServer = true;
}
BENCHMARK(ReceivedIgnoreAdd)->Arg(10)->Arg(orvbench::quickOr(100000, 2000));
} // namespace
