#pragma once
// A loopback HTTP server for tests of the update service client: python3's
// http.server serving one directory on 127.0.0.1, on a port the system
// chooses. The test fills the directory (its replies are files); the server
// is ended by its own process id when the object goes.
#include <string>

#include "support/PythonServerProcess.h"

namespace orvtest {

class LoopbackHttpServer
{
public:
    // Serves `root`; throws when the server does not come up.
    explicit LoopbackHttpServer(const std::string& root);
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    int port() const { return server.port(); }
    // "http://127.0.0.1:<port>/"
    std::string baseUrl() const;
    // Request paths the server has answered so far, in order (from its log).
    std::string requestLog() const;

private:
    std::string logPath;
    PythonServerProcess server;
};

// The hex MD5 of a file's content, computed by python3's hashlib (an
// implementation independent of the program's own).
std::string pythonMd5(const std::string& path);

} // namespace orvtest
