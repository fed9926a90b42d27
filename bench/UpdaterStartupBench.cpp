// Start-up cost of the self-updater with a 1,000-file version list, against a
// loopback update service (python3's http.server, ended by its process id):
// the usual start (the installation is current: the list is fetched, read and
// compared by key) and the start after a release (every listed file hashed;
// none differs, so nothing is fetched).
#include <benchmark/benchmark.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "data/Md5.h"
#include "web/Updater.h"

namespace fs = std::filesystem;

namespace {

// Builds a throwaway installation and a served release directory under /tmp, then times updater
// runs against a local HTTP child process. Both benchmarks share one Service, made at first use,
// and differ only in the version list they write into the installation before runUpdater. The port
// read from the child shows whether it came up; both benchmarks check it before running.
const int kFiles = 1000;
const std::string kPrefix = "linux32-dedicated-release";

// The port is flushed at once because stdout is a pipe here and the constructor waits for that
// line before going on.
const char* const kServer = R"py(
import functools, http.server, sys
class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(("127.0.0.1", 0), functools.partial(Quiet, directory=sys.argv[1]))
print(server.server_address[1], flush=True)
server.serve_forever()
)py";

struct Service
{
    std::string dir;
    std::string root;
    std::string list;
    pid_t pid = -1;
    int port = 0;

    Service()
    {
        char pattern[] = "/tmp/orvbench-update-XXXXXX";
        dir = ::mkdtemp(pattern);
        root = dir + "/root";
        const std::string release = dir + "/www/" + kPrefix;
        fs::create_directories(root + "/App");
        fs::create_directories(root + "/Base/Data");
        fs::create_directories(release + "/App");
        list = "version_file 424242\n";
        const std::string content(1024, 'x');
        for (int i = 0; i < kFiles; ++i) {
            char name[64];
            std::snprintf(name, sizeof(name), "Base/Data/f%04d.cfg", i);
            const std::string text = content + std::to_string(i);
            // The temporary stream closes at the end of this statement, so the file is complete on
            // disk before it is hashed below. The index at the end gives each file its own digest:
            // file 7 holds 1,024 letters and "7", 1,025 bytes.
            std::ofstream(root + "/" + name) << text;
            MD5Digest md5;
            list += std::string("./") + name + " " + md5.HashFile((root + "/" + name).c_str()) + "\n";
        }
        // Only the list is put in the served tree, none of the files it names.
        std::ofstream(release + "/App/version.txt") << list;

        int fds[2];
        if (::pipe(fds) != 0)
            std::abort();
        pid = ::fork();
        if (pid == 0) {
            ::dup2(fds[1], STDOUT_FILENO);
            ::close(fds[0]);
            ::close(fds[1]);
            const std::string www = dir + "/www";
            ::execlp("python3", "python3", "-c", kServer, www.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        std::string line;
        char c;
        // Ends at the newline, or at end of file when the child exits without printing; the
        // parent's write end must be closed by then, or that end would never come. An empty line
        // gives port 0, which the benchmarks report as an error.
        while (::read(fds[0], &c, 1) == 1 && c != '\n')
            line += c;
        ::close(fds[0]);
        port = std::atoi(line.c_str());
    }
    ~Service()
    {
        // After a failed fork pid is -1, and kill with -1 would signal every process the user may
        // signal.
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    std::string prefix() const { return "http://127.0.0.1:" + std::to_string(port) + "/" + kPrefix + "/"; }
};

Service& service()
{
    static Service s;
    return s;
}

// One start of the updater in the installation; the updater's lines are
// silenced (the application log is absent, so they go to standard output).
void runUpdater(benchmark::State& state, const Service& s)
{
    const fs::path before = fs::current_path();
    fs::current_path(s.root);
    // Text still buffered must go out before descriptor 1 is redirected; the second flush, before
    // the restore, sends the updater's own buffered lines to /dev/null.
    std::fflush(stdout);
    const int saved = ::dup(STDOUT_FILENO);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    CAutoUpdate update("App/autoupdate.cfg", "App/version.txt", ".", s.prefix());
    std::fflush(stdout);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    ::close(null);
    fs::current_path(before);
    if (update.error != 0)
        state.SkipWithError(update.errorText.c_str());
    benchmark::DoNotOptimize(update.files.size());
}

void BM_UpdaterStartCurrentInstallation(benchmark::State& state)
{
    Service& s = service();
    if (s.port <= 0) {
        state.SkipWithError("python3 http.server did not start");
        return;
    }
    // Same text as the served list, so the installation counts as current.
    std::ofstream(s.root + "/App/version.txt") << s.list;
    for (auto _ : state)
        runUpdater(state, s);
    state.counters["files"] = kFiles;
}
BENCHMARK(BM_UpdaterStartCurrentInstallation)->Unit(benchmark::kMillisecond);

void BM_UpdaterStartAfterARelease(benchmark::State& state)
{
    Service& s = service();
    if (s.port <= 0) {
        state.SkipWithError("python3 http.server did not start");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        // Written anew before each iteration, untimed, so that each starts from the outdated list
        // whatever the run before left there.
        std::ofstream(s.root + "/App/version.txt") << "version_file 1\n";
        state.ResumeTiming();
        runUpdater(state, s);
    }
    state.counters["files"] = kFiles;
}
BENCHMARK(BM_UpdaterStartAfterARelease)->Unit(benchmark::kMillisecond);

} // namespace
