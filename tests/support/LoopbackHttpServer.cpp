/*
 * Runs a python3 HTTP server as a child process over one directory, and computes MD5 digests with
 * python3 as well. The constructor passes the script and its two arguments to the process object,
 * the script appends each request path to the log, and requestLog reads that file anew at each
 * call.
 */
#include "support/LoopbackHttpServer.h"

#include <csignal>
#include <cstdio>

namespace orvtest {

namespace {
// Serves the directory in argv[1]; prints the port it got, then one line per
// request to the log file in argv[2].
const char* const kLoopbackServerScript = R"py(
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

} // namespace

LoopbackHttpServer::LoopbackHttpServer(const std::string& root)
    : logPath(root + "/../http-requests.log")
{
    // The log lies in the parent of root, so it is not among the files served.
    server.start(kLoopbackServerScript, {root, logPath}, "the loopback HTTP server did not start", SIGTERM);
}

std::string LoopbackHttpServer::baseUrl() const { return "http://127.0.0.1:" + std::to_string(port()) + "/"; }

std::string LoopbackHttpServer::requestLog() const { return readWholeFile(logPath); }

std::string pythonMd5(const std::string& path)
{
    // The single quotes carry spaces and dollar signs through the shell unchanged; the path itself
    // must hold no single quote.
    const std::string command =
        std::string(pythonExecutable()) + " -c 'import hashlib,sys; print(hashlib.md5(open(sys.argv[1],\"rb\").read()).hexdigest())' '" + path +
        "'";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return std::string();
    char buffer[64] = {};
    const size_t got = std::fread(buffer, 1, sizeof(buffer) - 1, pipe);
    ::pclose(pipe);
    std::string digest(buffer, got);
    // Python's print ends the digest with a new line, which would spoil a comparison.
    while (!digest.empty() && (digest.back() == '\n' || digest.back() == '\r'))
        digest.pop_back();
    return digest;
}

} // namespace orvtest
