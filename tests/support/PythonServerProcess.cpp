/*
 * Forks a python3 child that runs an inline script, and learns the port it serves through a pipe
 * put in place of the child's standard output. start() blocks until the script ends its first line
 * or the pipe closes, so port() means something only after start() returns. The destructor signals
 * and reaps that same child.
 */
#include "support/PythonServerProcess.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace orvtest {

const char* pythonExecutable()
{
    static const char* const path = ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    return path;
}

void PythonServerProcess::start(const char* script, const std::vector<std::string>& args, const char* failure,
                                int signalToStop)
{
    if (pid > 0)
        throw std::runtime_error("the server is already started");
    stopSignal = signalToStop;
    // The argument vector is built before the fork: the child only execs.
    std::vector<char*> argv;
    // This is only the child's argv[0]; the program run is pythonExecutable()'s. After -c and the
    // script, the first of args is sys.argv[1].
    argv.push_back(const_cast<char*>("python3"));
    argv.push_back(const_cast<char*>("-c"));
    argv.push_back(const_cast<char*>(script));
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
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
        ::execvp(pythonExecutable(), argv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    // A child that exits early, as with 127 when exec fails, closes the pipe and ends this loop
    // with a short or empty line.
    std::string line;
    char c;
    while (::read(pipeFds[0], &c, 1) == 1 && c != '\n')
        line += c;
    ::close(pipeFds[0]);
    // An empty or non-numeric line gives 0, which takes the failure branch below.
    boundPort = std::atoi(line.c_str());
    if (boundPort <= 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        // The child is reaped, so the destructor must not signal this id.
        pid = -1;
        throw std::runtime_error(failure);
    }
}

PythonServerProcess::~PythonServerProcess()
{
    if (pid <= 0)
        return;
    // Our own child, by the id fork gave us.
    ::kill(pid, stopSignal);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

std::string readWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace orvtest
