#pragma once
// End-to-end test harness: runs the real Orv executable (or a function in a
// forked child) in a fresh temporary working directory, collects its
// standard output and standard error, waits for lines with a time-out, sends
// signals and collects the exit status.
//
//   orvtest::TempDir dir;
//   orvtest::prepareServerDir(dir.path());
//   orvtest::OrvProcess orv(dir.path(), {"autoconfig", "my config.cfg"});
//   ASSERT_TRUE(orv.waitForLine("Orv started"));
//   orv.interrupt();
//   auto status = orv.waitForExit();
//   EXPECT_TRUE(status.exitedWith(0));
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace orvtest {

using namespace std::chrono_literals;
// Generous: the sanitizer build on a busy machine (ctest -j16 beside other
// builds) can take well over a minute to start. Waiting ends at the line.
inline constexpr std::chrono::milliseconds defaultTimeout = 120s;

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return dir; }
    // path() + "/" + relative
    std::string file(const std::string& relative) const { return dir + "/" + relative; }

private:
    std::string dir;
};

// Makes dir a server directory: "Orv" (a link to the built executable) and
// a copy of the project's bundled "Base" data directory.
void prepareServerDir(const std::string& dir);
// Adds a rules script of ours (written beside the Base rules) to the Base
// game mode of a prepared server directory; false when the mode's script
// list is not where it is expected.
bool addBaseRulesScript(const std::string& dir, const std::string& name, const std::string& text);

// Whole file, or nullopt when it cannot be read.
std::optional<std::string> readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& content);
// Replaces a file a running server watches with new content whose
// modification time is the given number of seconds from now, in one step: the
// text goes to a file beside it, gets its time and is renamed over the old
// one, so the server never sees the new text with the old time (a second
// change that would make it load the file twice).
void replaceFileStampedLater(const std::string& path, const std::string& content, int seconds);
bool fileExists(const std::string& path);
// Names in the directory (without "." and ".."), sorted.
std::vector<std::string> listDir(const std::string& dir);
// Splits text into lines (without their line ends).
std::vector<std::string> splitLines(const std::string& text);

struct ExitStatus
{
    bool exited = false;  // ended through exit/return
    int code = -1;        // exit status when exited
    int signal = 0;       // terminating signal otherwise
    bool exitedWith(int status) const { return exited && code == status; }
    bool killedBy(int sig) const { return !exited && signal == sig; }
};

class OrvProcess
{
public:
    // Starts the Orv executable in workDir. argv[0] is "./Orv" when workDir
    // holds "Orv" (see prepareServerDir), else the executable's full path.
    OrvProcess(const std::string& workDir, const std::vector<std::string>& args = {});
    // The same, with `beforeExec` run in the child just before the executable
    // replaces it (to set a resource limit or a signal's disposition, which
    // the executable inherits).
    OrvProcess(const std::string& workDir, const std::vector<std::string>& args,
               const std::function<void()>& beforeExec);
    // Starts `child` in a forked process whose working directory is workDir;
    // its return value becomes the exit status. For testing code that ends in
    // executing another program.
    OrvProcess(const std::string& workDir, std::function<int()> child);
    // Kills the process when it is still running.
    ~OrvProcess();
    OrvProcess(const OrvProcess&) = delete;
    OrvProcess& operator=(const OrvProcess&) = delete;

    pid_t pid() const { return childPid; }

    // Waits until a line of standard output contains `text`; false on time-out.
    bool waitForLine(const std::string& text, std::chrono::milliseconds timeout = defaultTimeout);
    // Waits until at least `count` lines of standard output contain `text`;
    // false on time-out.
    bool waitForLines(const std::string& text, size_t count, std::chrono::milliseconds timeout = defaultTimeout);
    // Standard output so far, and its complete lines.
    std::string output() const;
    std::vector<std::string> outputLines() const;
    std::string errorOutput() const;

    void sendSignal(int signal);
    void interrupt();

    // Waits for the process to end; nullopt on time-out (it keeps running).
    std::optional<ExitStatus> waitForExit(std::chrono::milliseconds timeout = defaultTimeout);

private:
    void launch(const std::string& workDir, const std::function<void()>& inChild);
    void readLoop(int fd, std::string& target);

    pid_t childPid = -1;
    std::optional<ExitStatus> status;
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::string out;
    std::string err;
    std::thread outReader;
    std::thread errReader;
};

} // namespace orvtest
