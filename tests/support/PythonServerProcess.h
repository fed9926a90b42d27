#pragma once
// A python3 server script run as a child process for tests: the script gets
// its arguments, binds 127.0.0.1 on a port the system chooses and prints that
// port as its first line. The child is ended by its own process id (with the
// signal given) when the object goes.
#include <csignal>
#include <string>
#include <sys/types.h>
#include <vector>

namespace orvtest {

class PythonServerProcess
{
public:
    PythonServerProcess() = default;
    ~PythonServerProcess();
    PythonServerProcess(const PythonServerProcess&) = delete;
    PythonServerProcess& operator=(const PythonServerProcess&) = delete;

    // Starts `python3 -c script args...` (once); throws std::runtime_error
    // with `failure` when no port comes back.
    void start(const char* script, const std::vector<std::string>& args, const char* failure, int signalToStop);
    int port() const { return boundPort; }

private:
    pid_t pid = -1;
    int boundPort = 0;
    int stopSignal = SIGTERM;
};

// The python3 the tests run: Debian's own (scripts/install-deps installs it)
// when it is there, else the first on the path. A version manager's shim
// found first on the path costs seconds of start-up for every script.
const char* pythonExecutable();

// A file's whole content; empty when it cannot be read.
std::string readWholeFile(const std::string& path);

} // namespace orvtest
