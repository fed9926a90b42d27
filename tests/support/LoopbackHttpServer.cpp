#include "support/LoopbackHttpServer.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace orvtest {

namespace {
// Serves the directory in argv[1]; prints the port it got, then one line per
// request to the log file in argv[2].
const char* const kServer = R"py(
import functools, http.server, sys
root, log = sys.argv[1], sys.argv[2]
class Handler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, format, *args):
        with open(log, "a") as out:
            out.write(self.path + "\n")
server = http.server.HTTPServer(("127.0.0.1", 0), functools.partial(Handler, directory=root))
print(server.server_address[1], flush=True)
server.serve_forever()
)py";

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
} // namespace

LoopbackHttpServer::LoopbackHttpServer(const std::string& root)
{
    logPath = root + "/../http-requests.log";
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        throw std::runtime_error("pipe failed");
    pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        ::execlp("python3", "python3", "-c", kServer, root.c_str(), logPath.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    std::string line;
    char c;
    while (::read(pipeFds[0], &c, 1) == 1 && c != '\n')
        line += c;
    ::close(pipeFds[0]);
    boundPort = std::atoi(line.c_str());
    if (boundPort <= 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        pid = -1;
        throw std::runtime_error("the loopback HTTP server did not start");
    }
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    if (pid <= 0)
        return;
    // Our own child, by the id fork gave us.
    ::kill(pid, SIGTERM);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

std::string LoopbackHttpServer::baseUrl() const { return "http://127.0.0.1:" + std::to_string(boundPort) + "/"; }

std::string LoopbackHttpServer::requestLog() const { return readAll(logPath); }

std::string pythonMd5(const std::string& path)
{
    const std::string command =
        "python3 -c 'import hashlib,sys; print(hashlib.md5(open(sys.argv[1],\"rb\").read()).hexdigest())' '" + path +
        "'";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return std::string();
    char buffer[64] = {};
    const size_t got = std::fread(buffer, 1, sizeof(buffer) - 1, pipe);
    ::pclose(pipe);
    std::string digest(buffer, got);
    while (!digest.empty() && (digest.back() == '\n' || digest.back() == '\r'))
        digest.pop_back();
    return digest;
}

} // namespace orvtest
