// The idle dedicated server: processor time per tick and resident memory of
// the real Orv process running the bundled Base with no players.
#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "ProcessCpu.h"
#include "QuickMode.h"
#include "support/ResidentMemory.h"

namespace fs = std::filesystem;

namespace {

using orvbench::processCpuSeconds;

using orvtest::residentKiB;

// Holds the child's process id, the read end of its standard output and what has been read so far.
// A default one, with pid -1, stands for a server that did not start.
struct Server
{
    pid_t pid = -1;
    int out = -1;
    std::string output;

    // Reads standard output until the text appears (or the time is up).
    bool waitFor(const std::string& text, std::chrono::seconds limit)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        char buffer[4096];
        // Searches all the output gathered so far, so text split across two reads is still found,
        // and text that came with an earlier read returns at once.
        while (output.find(text) == std::string::npos && std::chrono::steady_clock::now() < end) {
            const ssize_t n = ::read(out, buffer, sizeof buffer);
            // Zero is the end of the output, which comes only once no process holds the pipe's
            // write end; that is why startServer closes the parent's copy after the fork.
            if (n <= 0)
                return false;
            output.append(buffer, static_cast<size_t>(n));
        }
        return output.find(text) != std::string::npos;
    }
};

Server startServer(const fs::path& dir)
{
    fs::create_directories(dir);
    fs::copy(fs::path(ORV_SOURCE_DIR) / "Base", dir / "Base", fs::copy_options::recursive);
    // The child changes into this directory and runs ./Orv, so the link puts the program beside
    // its own copy of Base.
    fs::create_symlink(ORV_BINARY_PATH, dir / "Orv");
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return {};
    Server server;
    server.pid = ::fork();
    if (server.pid == 0) {
        ::chdir(dir.c_str());
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::close(pipeFds[0]);
        // A port of the system's choosing: the default one may be another server's.
        ::execl("./Orv", "./Orv", "port", "0", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    server.out = pipeFds[0];
    return server;
}

void BM_IdleServer(benchmark::State& state)
{
    const fs::path dir = fs::temp_directory_path() / ("orv-bench-" + std::to_string(::getpid()));
    // Clears what an earlier process with the same id left, since create_symlink throws if the
    // link already exists.
    fs::remove_all(dir);
    Server server = startServer(dir);
    if (server.pid <= 0 || !server.waitFor("Orv autostart: InitializeGame()", std::chrono::seconds(60))) {
        state.SkipWithError("the server did not start");
        if (server.pid > 0)
            ::kill(server.pid, SIGKILL);
        fs::remove_all(dir);
        return;
    }

    const double window = orvbench::quickOr(5.0, 0.5);
    double cpu = 0;
    for (auto _ : state) {
        const double before = processCpuSeconds(server.pid);
        std::this_thread::sleep_for(std::chrono::duration<double>(window));
        // Assigned, not summed: the figures below divide by one window, which fits the single
        // iteration registered.
        cpu = processCpuSeconds(server.pid) - before;
    }
    // Read before the interrupt, while the process is still running.
    const long rss = residentKiB(server.pid);

    ::kill(server.pid, SIGINT);
    // Goes on collecting output during shutdown, for the tick summary searched for below.
    server.waitFor("THE END", std::chrono::seconds(30));
    int status = 0;
    ::waitpid(server.pid, &status, 0);
    ::close(server.out);

    std::smatch match;
    // Used when no summary is found: one tick per 33 ms, about 30.3 a second.
    double ticksPerSecond = 1000.0 / 33.0;
    if (std::regex_search(server.output, match, std::regex(R"(after (\d+) ticks in ([\d.]+) seconds)")))
        ticksPerSecond = std::stod(match[1]) / std::stod(match[2]);
    // An estimate from the run's average rate: 30 ticks a second over 5 s give 150 ticks, so 0.3 s
    // of processor time is 2000 us a tick and 6 percent.
    const double ticks = ticksPerSecond * window;
    state.counters["ticks_per_s"] = ticksPerSecond;
    state.counters["cpu_us_per_tick"] = ticks > 0 ? cpu * 1e6 / ticks : 0;
    state.counters["cpu_percent"] = cpu / window * 100.0;
    state.counters["rss_MiB"] = static_cast<double>(rss) / 1024.0;
    fs::remove_all(dir);
}
BENCHMARK(BM_IdleServer)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
