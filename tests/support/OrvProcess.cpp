/*
 * Gives tests temporary directories, file helpers and a child process whose output they can wait
 * for. The process constructors all end in launch, which forks and starts two reader threads;
 * these append to out and err under the mutex and wake the waiters. waitForExit records the status
 * once the child is reaped, and from then on neither sendSignal nor the destructor touches the
 * process id.
 */
#include "support/OrvProcess.h"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <string_view>

#include "support/TestPaths.h"

namespace orvtest {

TempDir::TempDir()
{
    // mkdtemp writes the chosen name over the six X's, so it needs a string of its own that it may
    // change.
    std::string pattern = (std::filesystem::temp_directory_path() / "orvtest-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    dir = pattern;
}

TempDir::~TempDir()
{
    // With an error code remove_all reports a failure instead of throwing, which a destructor must
    // not do.
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

void prepareServerDir(const std::string& dir)
{
    // This link is also what makes OrvProcess start "./Orv" from the directory. It must not exist
    // yet, or create_symlink throws.
    std::filesystem::create_symlink(orvBinary(), dir + "/Orv");
    // A copy, not a link: the server reaches "../Cache" and the like from
    // inside Base, which must lead back into dir.
    std::filesystem::copy(sourceDir() + "/Base", dir + "/Base", std::filesystem::copy_options::recursive);
}

// An empty file gives an empty string; only one that cannot be opened gives nullopt.
std::optional<std::string> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void writeFile(const std::string& path, const std::string& content)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

void replaceFileStampedLater(const std::string& path, const std::string& content, int seconds)
{
    // The content and the time stamp are finished under another name first. The rename then swaps
    // the file in one step, so a reader sees the old file or the whole new one, never a
    // half-written one.
    const std::string next = path + ".replacing";
    writeFile(next, content);
    std::filesystem::last_write_time(next, std::filesystem::file_time_type::clock::now() +
                                               std::chrono::seconds(seconds));
    std::filesystem::rename(next, path);
}

bool addBaseRulesScript(const std::string& dir, const std::string& name, const std::string& text)
{
    const std::string mode = dir + "/Base/Rules/Base/gamemode.cfg";
    // A missing config reads as empty, so the search below fails and nothing is written. Otherwise
    // "scripts = BaseRules.as" becomes "scripts = BaseRules.as; probe.as" for the name probe.as.
    std::string config = readFile(mode).value_or("");
    const std::string scripts = "scripts = BaseRules.as";
    const size_t at = config.find(scripts);
    if (at == std::string::npos)
        return false;
    config.replace(at, scripts.size(), scripts + "; " + name);
    writeFile(mode, config);
    writeFile(dir + "/Base/Rules/Base/" + name, text);
    return true;
}

bool fileExists(const std::string& path)
{
    // stat follows links, so a link whose target is gone counts as missing.
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0;
}

std::vector<std::string> listDir(const std::string& dir)
{
    std::vector<std::string> names;
    // A directory that cannot be opened gives an empty list. The names are sorted because the
    // iteration order is unspecified.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(dir, error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(text);
    // A final new line adds no empty line: "a\nb" and "a\nb\n" both give two lines.
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

OrvProcess::OrvProcess(const std::string& workDir, const std::vector<std::string>& args)
    : OrvProcess(workDir, args, std::function<void()>{})
{
}

OrvProcess::OrvProcess(const std::string& workDir, const std::vector<std::string>& args,
                       const std::function<void()>& beforeExec)
{
    const bool local = fileExists(workDir + "/Orv");
    std::vector<std::string> words;
    words.push_back(local ? "./Orv" : orvBinary());
    words.insert(words.end(), args.begin(), args.end());
    const std::string program = local ? workDir + "/Orv" : orvBinary();

    // Everything exec needs is prepared before the fork.
    std::vector<char*> argv;
    // argv points into the strings of words, so words must not change from here on.
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    // A failed start-up pauses one second instead of five (a test that sets
    // the variable itself keeps its value): many tests fail start-ups.
    const std::string pauseName = "ORV_STARTUP_FAILURE_PAUSE_SECONDS";
    std::vector<std::string> environment;
    bool pauseGiven = false;
    for (char** entry = environ; *entry; ++entry) {
        environment.emplace_back(*entry);
        // The "=" keeps a variable whose name merely begins the same way from counting.
        pauseGiven = pauseGiven || environment.back().rfind(pauseName + "=", 0) == 0;
    }
    if (!pauseGiven)
        environment.push_back(pauseName + "=1");
    // The pointers are taken only once environment is complete, since a later push_back could move
    // its strings.
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    launch(workDir, [&] {
        if (beforeExec)
            beforeExec();
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    });
}

OrvProcess::OrvProcess(const std::string& workDir, std::function<int()> child)
{
    // The function runs in a forked copy of the test process and its result becomes the exit
    // status. _exit does not flush stdio, so the buffers are flushed by hand.
    launch(workDir, [&] {
        const int code = child();
        std::fflush(stdout);
        std::fflush(stderr);
        ::_exit(code);
    });
}

void OrvProcess::launch(const std::string& workDir, const std::function<void()>& inChild)
{
    int outPipe[2], errPipe[2];
    // dup2 clears the close-on-exec flag on its copies, so the program keeps just its standard
    // streams. Without the flag, a program started by another OrvProcess could hold a write end
    // open and the reader would never see the end.
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    // Text still buffered at the fork would exist in both processes and could be printed twice.
    std::fflush(stdout);
    std::fflush(stderr);
    childPid = ::fork();
    if (childPid < 0)
        throw std::runtime_error("fork failed");
    // Status 126 tells that the work directory could not be entered, 127 that exec failed. SIGINT
    // gets its default action back because an ignored signal stays ignored across exec, and
    // interrupt relies on it.
    if (childPid == 0) {
        ::dup2(outPipe[1], STDOUT_FILENO);
        ::dup2(errPipe[1], STDERR_FILENO);
        ::signal(SIGINT, SIG_DFL);
        if (::chdir(workDir.c_str()) != 0)
            ::_exit(126);
        inChild();
        ::_exit(127);
    }
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    // The parent's write ends are closed by now, or read would never report the end. The
    // descriptor is captured by value because the array is gone when launch returns.
    outReader = std::thread([this, fd = outPipe[0]] { readLoop(fd, out); });
    errReader = std::thread([this, fd = errPipe[0]] { readLoop(fd, err); });
}

void OrvProcess::readLoop(int fd, std::string& target)
{
    char buffer[4096];
    for (;;) {
        // The read blocks without the mutex, so the getters stay usable while the child is silent.
        const ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        std::lock_guard<std::mutex> lock(mutex);
        target.append(buffer, static_cast<size_t>(n));
        changed.notify_all();
    }
    ::close(fd);
}

OrvProcess::~OrvProcess()
{
    // No status means the child has not been reaped. It is killed before the joins because the
    // readers stop only when the pipes close.
    if (!status && childPid > 0) {
        ::kill(childPid, SIGKILL);
        int raw = 0;
        ::waitpid(childPid, &raw, 0);
    }
    if (outReader.joinable())
        outReader.join();
    if (errReader.joinable())
        errReader.join();
}

bool OrvProcess::waitForLine(const std::string& text, std::chrono::milliseconds timeout)
{
    return waitForLines(text, 1, timeout);
}

// Output from before the call counts too, so a line already printed returns at once. The end of
// the process does not cut the wait short.
bool OrvProcess::waitForLines(const std::string& text, size_t count, std::chrono::milliseconds timeout)
{
    // Each wake reads only the lines that came since the one before: reading
    // all the output at every wake made the test itself spend seconds of
    // processor time on a server that prints much. The lines are those of
    // splitLines, the last one counted while it is still being written.
    std::unique_lock<std::mutex> lock(mutex);
    size_t seen = 0;    // lines before `scanned` that hold the text
    size_t scanned = 0; // the start of the first line not yet read
    auto holds = [&](size_t from, size_t to) {
        return std::string_view(out).substr(from, to - from).find(text) != std::string_view::npos;
    };
    return changed.wait_for(lock, timeout, [&] {
        for (size_t end = out.find('\n', scanned); end != std::string::npos; end = out.find('\n', scanned)) {
            seen += holds(scanned, end) ? 1 : 0;
            scanned = end + 1;
        }
        // The unfinished line is counted afresh at each wake and not added to seen, so it is not
        // counted twice once its new line arrives. For "a x\nb x" and the text "x", seen is 1,
        // scanned is 4 and partial is 1, which satisfies a count of 2.
        const size_t partial = scanned < out.size() && holds(scanned, out.size()) ? 1 : 0;
        return seen + partial >= count;
    });
}

std::string OrvProcess::output() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return out;
}

std::vector<std::string> OrvProcess::outputLines() const { return splitLines(output()); }

std::string OrvProcess::errorOutput() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return err;
}

void OrvProcess::sendSignal(int signal)
{
    // Once the child is reaped the system may give its id to another process, so no signal is sent
    // after that.
    if (!status && childPid > 0)
        ::kill(childPid, signal);
}

void OrvProcess::interrupt() { sendSignal(SIGINT); }

std::optional<ExitStatus> OrvProcess::waitForExit(std::chrono::milliseconds timeout)
{
    // A child can be reaped only once, so later calls answer from the stored status.
    if (status)
        return status;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int raw = 0;
        const pid_t done = ::waitpid(childPid, &raw, WNOHANG);
        if (done == childPid) {
            ExitStatus result;
            result.exited = WIFEXITED(raw);
            // A child ended by a signal has code -1, and one that exited has signal 0, so the two
            // cases stay apart.
            result.code = result.exited ? WEXITSTATUS(raw) : -1;
            result.signal = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
            status = result;
            // The pipes close with the process: collect the last output.
            if (outReader.joinable())
                outReader.join();
            if (errReader.joinable())
                errReader.join();
            return status;
        }
        // The deadline is checked after waitpid, so even a zero timeout looks once. On time-out
        // the child keeps running and the call may be repeated.
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(5ms);
    }
}

} // namespace orvtest
