// Mod files: the transfer rate of the real server to a protocol test client
// over loopback at the default chunk (8 files at once, as the server sends
// them), the server's tick interval p99 while it sends (from a rules script
// that prints every tick), and the SHA-512 rate of the mod verification over
// a mod folder.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "data/BitStream.h"
#include "QuickMode.h"
#include "support/FreePort.h"
#include "support/OrvProcess.h"
#include "support/PatternBytes.h"
#include "support/ProtocolClient.h"
#include "web/ModVerify.h"

using namespace orvtest;

namespace {

// Quick mode (QuickMode.h): 2 files of 64 KiB; a folder of 4 files of 64 KiB to hash.
const int kFiles = orvbench::quickOr(8, 2);
// The full run moves 8 x 2 MiB = 16,777,216 bytes, quick mode 2 x 64 KiB = 131,072; the receive
// loop ends on this product.
const size_t kFileBytes = orvbench::quickOr<size_t>(2u << 20, 64u << 10);

// The benchmark searches the server's output for "bench tick ", first to know that the server
// ticks and then to time the ticks, so the printed text must keep that prefix.
const char* const kTickLines = "int benchTicks = 0;\nvoid onTick(CRules@ this) {\n  print(\"bench tick \" + (++benchTicks));\n}\n";

// Server start, mod folder and join run with the timer paused. The client then requests the files
// itself, adds up the fragment lengths and, between fragments, stamps the tick lines that the
// server printed.
void BM_ModFilesOverLoopbackAtTheDefaultChunk(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        TempDir dir;
        prepareServerDir(dir.path());
        std::filesystem::create_directories(dir.file("Mods/bench"));
        // The index seeds the pattern, so each file is filled from its own seed.
        for (int i = 0; i < kFiles; ++i)
            writeFile(dir.file("Mods/bench/f" + std::to_string(i) + ".ogg"), patternBytes(kFileBytes, unsigned(i)));
        writeFile(dir.file("mods.cfg"), "bench = bench:bench\n");
        writeFile(dir.file("autoconfig.cfg"), "sv_canpause = 0\nsv_verify_mods = 0\n");
        if (!addBaseRulesScript(dir.path(), "BenchTicks.as", kTickLines)) {
            state.SkipWithError("the Base rules script list was not found");
            return;
        }
        const int port = freePort();
        OrvProcess server(dir.path(), {"port", std::to_string(port)});
        if (!server.waitForLine("bench tick ")) {
            state.SkipWithError(("the server did not start ticking: " + server.output()).substr(0, 2000).c_str());
            return;
        }
        const auto build = static_cast<uint32_t>(buildFromServerOutput(server.output()));
        ProtocolClient client;
        // The join stops at ResourcesSent, and the loop below makes the file requests, so the
        // clock starts before the first of them.
        if (!client.connect(port) || !client.joinUntil(JoinStep::ResourcesSent, build)) {
            state.SkipWithError("the client did not get the file list");
            return;
        }
        state.ResumeTiming();

        const auto start = std::chrono::steady_clock::now();
        // All requests go out before any fragment is read, so the server has every file to send at
        // once.
        for (int i = 0; i < kFiles; ++i) {
            CBitStream request;
            request.write_u8(150);
            request.write_string("../Mods/bench/f" + std::to_string(i) + ".ogg");
            request.write_u8(0);
            client.send(request);
        }
        // Lines printed before this point are skipped; only ticks during the transfer are stamped.
        size_t tickLines = server.outputLines().size();
        std::vector<std::chrono::steady_clock::time_point> tickSeen;
        uint64_t received = 0;
        const auto deadline = start + std::chrono::seconds(120);
        while (received < uint64_t(kFiles) * kFileBytes && std::chrono::steady_clock::now() < deadline) {
            // The wait is capped at 200 ms so that the tick lines and the deadline are still
            // checked when no fragment comes.
            auto fragment = client.waitFor(151, std::chrono::milliseconds(200));
            if (fragment) {
                std::string name;
                u32 offset = 0, size = 0, index = 0, count = 0, length = 0;
                u8 tag = 0;
                // The fields must be read in this order to reach the length. A fragment whose
                // header is cut short adds nothing, and the file data after it is not compared.
                if (fragment->saferead_string(name) && fragment->saferead_u32(offset) &&
                    fragment->saferead_u32(size) && fragment->saferead_u32(index) && fragment->saferead_u32(count) &&
                    fragment->saferead_u8(tag) && fragment->saferead_u32(length))
                    received += length;
            }
            // A stamp is the time this loop sees a line, not when the server printed it; lines
            // found in the same pass get almost equal stamps.
            const auto lines = server.outputLines();
            for (size_t i = tickLines; i < lines.size(); ++i)
                if (lines[i].find("bench tick ") != std::string::npos)
                    tickSeen.push_back(std::chrono::steady_clock::now());
            tickLines = lines.size();
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (received < uint64_t(kFiles) * kFileBytes) {
            state.SkipWithError("the files did not arrive");
            return;
        }
        // N stamps give N - 1 intervals, which are sorted for the percentile.
        std::vector<double> intervals;
        for (size_t i = 1; i < tickSeen.size(); ++i)
            intervals.push_back(std::chrono::duration<double, std::milli>(tickSeen[i] - tickSeen[i - 1]).count());
        std::sort(intervals.begin(), intervals.end());
        state.counters["transfer_MB_per_s"] = double(received) / 1e6 / seconds;
        // With 200 intervals the index is 198, with 50 it is 49, the largest one. -1 means that
        // fewer than two tick lines were seen.
        state.counters["tick_interval_ms_p99"] =
            intervals.empty() ? -1 : intervals[std::min(intervals.size() - 1, intervals.size() * 99 / 100)];
        state.counters["ticks_seen"] = double(tickSeen.size());
        state.PauseTiming();
        server.interrupt();
        server.waitForExit();
        state.ResumeTiming();
    }
}
// Real time is used because much of the work happens in the server process, which this process's
// CPU time leaves out.
BENCHMARK(BM_ModFilesOverLoopbackAtTheDefaultChunk)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The folder is written once before the loop, so only the hashing is timed.
void BM_Sha512OverAModFolder(benchmark::State& state)
{
    TempDir dir;
    const size_t files = orvbench::quickOr<size_t>(64, 4), bytes = orvbench::quickOr<size_t>(1u << 20, 64u << 10);
    for (size_t i = 0; i < files; ++i) {
        const std::string path = dir.file("mod/Sprites/s" + std::to_string(i) + ".png");
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        writeFile(path, patternBytes(bytes, unsigned(i)));
    }
    std::string hash;
    for (auto _ : state) {
        if (!CModVerify::hashDirectory(dir.file("mod"), hash)) {
            state.SkipWithError("the mod folder could not be hashed");
            return;
        }
        benchmark::DoNotOptimize(hash);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(files * bytes));
    // The counter takes one iteration's megabytes (64 x 1 MiB is about 67.1) and the library
    // scales it by the iterations, whereas SetBytesProcessed needs the total.
    state.counters["SHA512_MB_per_s"] =
        benchmark::Counter(double(files * bytes) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Sha512OverAModFolder)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
