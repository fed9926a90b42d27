// The server process end to end: start-up lines and files, directories,
// the autoconfig file, Ctrl+C, restart.
#include <gtest/gtest.h>

#include <filesystem>

#include <csignal>
#include <regex>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "game/Application.h"
#include "game/ProcessEntry.h"
#include "support/FreePort.h"
#include "support/OrvProcess.h"
#include "support/TestPaths.h"

using namespace orvtest;

namespace {
// Starts the server and waits until its game loop runs.
void waitUntilRunning(OrvProcess& orv)
{
    ASSERT_TRUE(orv.waitForLine("Game DLL initialized.")) << orv.output() << orv.errorOutput();
}

// For a failed check of how the process ended: how it ended, and everything
// it wrote on both outputs (a failed start-up or a sanitizer report says why).
std::string endReport(const ExitStatus& status, const OrvProcess& orv)
{
    const std::string end = status.exited ? "exited with " + std::to_string(status.code)
                                          : "ended by signal " + std::to_string(status.signal);
    return end + "\n--- standard output:\n" + orv.output() + "\n--- standard error:\n" + orv.errorOutput();
}

ExitStatus interruptAndWait(OrvProcess& orv)
{
    orv.interrupt();
    auto status = orv.waitForExit();
    EXPECT_TRUE(status.has_value()) << "server did not end after Ctrl+C:\n" << orv.output() << orv.errorOutput();
    return status.value_or(ExitStatus{});
}

// Runs the server in dir until it is up, then ends it with Ctrl+C; returns
// its standard output.
std::string runUntilCtrlC(const std::string& dir, const std::vector<std::string>& args = {})
{
    OrvProcess orv(dir, withOwnPort(args));
    waitUntilRunning(orv);
    const ExitStatus status = interruptAndWait(orv);
    EXPECT_TRUE(status.exitedWith(0)) << endReport(status, orv);
    return orv.output();
}

mode_t permissions(const std::string& path)
{
    struct stat status {};
    ::stat(path.c_str(), &status);
    return status.st_mode & 07777;
}
} // namespace

TEST(Startup, PrintsItsLinesWritesItsFilesAndEndsOnCtrlC)
{
    TempDir dir;
    prepareServerDir(dir.path());
    OrvProcess orv(dir.path(), withOwnPort());
    waitUntilRunning(orv);

    const std::string pid = std::to_string(orv.pid());
    EXPECT_EQ(readFile(dir.file("Logs/pid.txt")), pid);
    const auto lines = orv.outputLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Orv started");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "PID: " + pid), lines.end());
    char cwd[4096];
    ASSERT_TRUE(::realpath(dir.path().c_str(), cwd));
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Starting in directory: " + std::string(cwd) + "/"), lines.end());

    const ExitStatus status = interruptAndWait(orv);
    EXPECT_TRUE(status.exitedWith(0)) << endReport(status, orv);
    const auto finalLines = orv.outputLines();
    ASSERT_FALSE(finalLines.empty());
    EXPECT_EQ(finalLines.back(), "THE END");
    EXPECT_EQ(std::count(finalLines.begin(), finalLines.end(), "THE END"), 1);
    EXPECT_EQ(std::count(finalLines.begin(), finalLines.end(), "Ctrl+C detected"), 1);

    // The application log holds the start-up lines, first of all a blank one
    // (the application's name is still empty when the log opens).
    const auto appLog = readFile(dir.file("Logs/app.txt"));
    ASSERT_TRUE(appLog.has_value());
    const auto logLines = splitLines(*appLog);
    ASSERT_GE(logLines.size(), 3u);
    EXPECT_EQ(logLines[0], "");
    EXPECT_EQ(logLines[1], "Generating autoconfig file");
    EXPECT_NE(appLog->find("Game DLL initialized.\n"), std::string::npos);
}

TEST(Startup, SecondRunAppendsToTheApplicationLog)
{
    TempDir dir;
    prepareServerDir(dir.path());
    for (int run = 0; run < 2; ++run)
        runUntilCtrlC(dir.path());
    const auto appLog = readFile(dir.file("Logs/app.txt"));
    ASSERT_TRUE(appLog.has_value());
    const auto lines = splitLines(*appLog);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Game DLL initialized."), 2);
    // Only the first run had to generate the autoconfig file.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Generating autoconfig file"), 1);
}

TEST(Startup, CreatesItsDirectoriesOnlyBesideItsExecutable)
{
    TempDir with;
    prepareServerDir(with.path());
    runUntilCtrlC(with.path());
    for (const char* name : applicationDirectories)
        EXPECT_TRUE(fileExists(with.file(name))) << name;

    TempDir without;
    // A data directory with the autostart script, which the game needs to start.
    std::filesystem::copy(orvtest::sourceDir() + "/Base", without.file("Base"), std::filesystem::copy_options::recursive);
    // Started by its full path: no "Orv" here.
    EXPECT_NE(runUntilCtrlC(without.path()).find("Generating autoconfig file"), std::string::npos);
    EXPECT_EQ(listDir(without.path()), (std::vector<std::string>{"Base", "autoconfig.cfg"}));
}

TEST(Autoconfig, IsGeneratedWhenMissingReadableByItsOwnerOnly)
{
    TempDir dir;
    prepareServerDir(dir.path());
    EXPECT_NE(runUntilCtrlC(dir.path()).find("Generating autoconfig file"), std::string::npos);
    ASSERT_TRUE(fileExists(dir.file("autoconfig.cfg")));
    EXPECT_EQ(permissions(dir.file("autoconfig.cfg")), 0600u);
}

TEST(Autoconfig, ExistingFileIsReadNotRegenerated)
{
    TempDir dir;
    prepareServerDir(dir.path());
    writeFile(dir.file("autoconfig.cfg"), "sv_name = test\n");
    EXPECT_EQ(runUntilCtrlC(dir.path()).find("Generating autoconfig file"), std::string::npos);
}

TEST(Autoconfig, NamedOnTheCommandLineIncludingABlank)
{
    TempDir dir;
    prepareServerDir(dir.path());
    runUntilCtrlC(dir.path(), {"autoconfig", "my config.cfg"});
    EXPECT_TRUE(fileExists(dir.file("my config.cfg")));
    EXPECT_FALSE(fileExists(dir.file("autoconfig.cfg")));
}

// The second Ctrl+C ends the process even when the orderly shutdown that the
// first one asked for cannot proceed: a rules script that never returns holds
// the game loop (no watchdog is on), so only the second signal can end it.
TEST(Interrupt, SecondCtrlCEndsTheProcessAtOnce)
{
    TempDir dir;
    prepareServerDir(dir.path());
    ASSERT_TRUE(addBaseRulesScript(dir.path(), "Hang.as",
                                   "void onTick(CRules@ this) {\n"
                                   "  print(\"holding the loop\");\n"
                                   "  int i = 0;\n"
                                   "  while (true) { i++; }\n"
                                   "}\n"));
    OrvProcess orv(dir.path(), withOwnPort());
    ASSERT_TRUE(orv.waitForLine("holding the loop")) << orv.output() << orv.errorOutput();
    orv.interrupt();
    ASSERT_TRUE(orv.waitForLine("Ctrl+C detected")) << orv.output();
    orv.interrupt();
    // Ending takes no work: a minute is ample on a loaded machine.
    auto status = orv.waitForExit(std::chrono::seconds(60));
    ASSERT_TRUE(status.has_value()) << "the second Ctrl+C did not end the process:\n" << orv.output();
    EXPECT_TRUE(status->killedBy(SIGINT)) << "exited: " << status->exited << " code " << status->code << "\n"
                                          << orv.output();
    const auto lines = orv.outputLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Ctrl+C again: ending the process now"), 1) << orv.output();
    // Everything printed before the second Ctrl+C reached the pipe; there
    // was no orderly end.
    EXPECT_EQ(lines.front(), "Orv started");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "THE END"), 0) << orv.output();
    // The application log lost nothing.
    const auto appLog = readFile(dir.file("Logs/app.txt"));
    ASSERT_TRUE(appLog.has_value());
    EXPECT_NE(appLog->find("Game DLL initialized.\n"), std::string::npos);
}

// One Ctrl+C while a script holds the tick in a loop that never returns:
// the script is aborted, so the main loop takes the request and the process
// stops in order well within the watchdog's grace period (which would end it
// with a line and SIGINT); the files already written are whole.
TEST(Interrupt, ACtrlCDuringATickHeldByAScriptStopsInOrderBeforeTheWatchdog)
{
    TempDir dir;
    prepareServerDir(dir.path());
    ASSERT_TRUE(addBaseRulesScript(dir.path(), "Hang.as",
                                   "void onTick(CRules@ this) {\n"
                                   "  print(\"holding the loop\");\n"
                                   "  int i = 0;\n"
                                   "  while (true) { i++; }\n"
                                   "}\n"));
    // A short grace period: the watchdog would end the process soon.
    ::setenv("ORV_INTERRUPT_GRACE_SECONDS", "3", 1);
    OrvProcess orv(dir.path(), withOwnPort());
    ::unsetenv("ORV_INTERRUPT_GRACE_SECONDS");
    ASSERT_TRUE(orv.waitForLine("holding the loop")) << orv.output() << orv.errorOutput();
    orv.interrupt();
    auto status = orv.waitForExit(std::chrono::seconds(120));
    ASSERT_TRUE(status.has_value()) << "one Ctrl+C and a stuck tick: the process went on:\n" << orv.output();
    EXPECT_TRUE(status->exitedWith(0)) << "exited: " << status->exited << " code " << status->code << "\n"
                                       << orv.output();
    const auto lines = orv.outputLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Ctrl+C detected"), 1) << orv.output();
    EXPECT_EQ(orv.output().find("Ctrl+C: the game did not stop"), std::string::npos) << orv.output();
    EXPECT_NE(orv.output().find("Aborted by Ctrl+C while in function"), std::string::npos) << orv.output();
    EXPECT_EQ(lines.back(), "THE END") << orv.output();
    const auto autoconfig = readFile(dir.file("autoconfig.cfg"));
    ASSERT_TRUE(autoconfig.has_value());
}

// One Ctrl+C while every tick lasts about a second (a frame then runs several
// catch-up ticks): the tick in progress finishes, no other begins, and the
// server ends in order.
TEST(Interrupt, OneCtrlCDuringLongTicksEndsAfterTheTickInProgress)
{
    TempDir dir;
    prepareServerDir(dir.path());
    ASSERT_TRUE(addBaseRulesScript(dir.path(), "SlowTicks.as",
                                   "int slowTicks = 0;\n"
                                   "void onTick(CRules@ this) {\n"
                                   "  slowTicks++;\n"
                                   "  print(\"slow tick \" + slowTicks + \" begins\");\n"
                                   "  const int start = Time();\n"
                                   "  int i = 0;\n"
                                   "  while (Time() < start + 1) { i++; }\n"
                                   "  print(\"slow tick \" + slowTicks + \" ends\");\n"
                                   "}\n"));
    OrvProcess orv(dir.path(), withOwnPort());
    // From the third tick on, frames run catch-up ticks.
    ASSERT_TRUE(orv.waitForLine("slow tick 3 begins")) << orv.output() << orv.errorOutput();
    const auto begun = [&] {
        const auto lines = orv.outputLines();
        return std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.rfind("slow tick ", 0) == 0 && line.find(" begins") != std::string::npos;
        });
    };
    const auto before = begun();
    orv.interrupt();
    auto status = orv.waitForExit();
    ASSERT_TRUE(status.has_value()) << "one Ctrl+C during long ticks did not end the server:\n" << orv.output();
    EXPECT_TRUE(status->exitedWith(0)) << orv.output();
    // The tick in progress (or, at most, the one beginning as the signal
    // came) is the last.
    EXPECT_LE(begun(), before + 1) << orv.output();
    const auto lines = orv.outputLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "THE END") << orv.output();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Ctrl+C detected"), 1) << orv.output();
}

// A process started with SIGINT ignored (a background job of a script): a
// Ctrl+C while it starts is still carried out. The application log is a pipe
// here, so start-up waits in opening it until the test reads it, with the
// signal already sent.
TEST(Interrupt, CtrlCDuringStartUpCountsWhenStartedWithTheSignalIgnored)
{
    TempDir dir;
    prepareServerDir(dir.path());
    std::filesystem::create_directory(dir.file("Logs"));
    ASSERT_EQ(::mkfifo(dir.file("Logs/app.txt").c_str(), 0600), 0);
    OrvProcess orv(dir.path(), withOwnPort(), [] { ::signal(SIGINT, SIG_IGN); });
    ASSERT_TRUE(orv.waitForLine("Orv started")) << orv.output() << orv.errorOutput();
    orv.interrupt();
    const bool seen = orv.waitForLine("Ctrl+C detected", std::chrono::seconds(60));
    // Let start-up go on either way, so the process can end.
    std::string appLog;
    std::thread reader([&] {
        const int fd = ::open(dir.file("Logs/app.txt").c_str(), O_RDONLY | O_CLOEXEC);
        char buffer[4096];
        for (ssize_t n; fd >= 0 && (n = ::read(fd, buffer, sizeof(buffer))) > 0;)
            appLog.append(buffer, size_t(n));
        if (fd >= 0)
            ::close(fd);
    });
    auto status = orv.waitForExit(seen ? defaultTimeout : std::chrono::milliseconds(1));
    if (!status) {
        orv.sendSignal(SIGKILL);
        status = orv.waitForExit();
    }
    reader.join();
    ASSERT_TRUE(seen) << "the Ctrl+C sent during start-up was lost:\n" << orv.output();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->exitedWith(0)) << orv.output();
    EXPECT_EQ(orv.outputLines().back(), "THE END") << orv.output();
    EXPECT_NE(appLog.find("Game DLL initialized."), std::string::npos) << appLog;
}

// A process started with SIGINT blocked (a parent's signal mask goes over
// exec): Ctrl+C still ends it in order, also one sent before the program
// could take it, which waited over exec.
TEST(Interrupt, CtrlCCountsWhenStartedWithTheSignalBlocked)
{
    for (const bool beforeStart : {true, false}) {
        SCOPED_TRACE(beforeStart ? "Ctrl+C pending when the program starts" : "Ctrl+C once the game runs");
        TempDir dir;
        prepareServerDir(dir.path());
        OrvProcess orv(dir.path(), withOwnPort(), [beforeStart] {
            sigset_t only;
            sigemptyset(&only);
            sigaddset(&only, SIGINT);
            ::sigprocmask(SIG_BLOCK, &only, nullptr);
            if (beforeStart)
                ::kill(::getpid(), SIGINT);
        });
        if (!beforeStart) {
            waitUntilRunning(orv);
            orv.interrupt();
        }
        const bool seen = orv.waitForLine("Ctrl+C detected", std::chrono::seconds(60));
        auto status = orv.waitForExit(seen ? defaultTimeout : std::chrono::milliseconds(1));
        if (!status) {
            orv.sendSignal(SIGKILL);
            status = orv.waitForExit();
        }
        ASSERT_TRUE(seen) << "the Ctrl+C stayed pending:\n" << orv.output();
        ASSERT_TRUE(status.has_value());
        EXPECT_TRUE(status->exitedWith(0)) << endReport(*status, orv);
        const auto lines = orv.outputLines();
        EXPECT_EQ(lines.back(), "THE END") << orv.output();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "Ctrl+C detected"), 1) << orv.output();
    }
}

namespace {
// An application whose run only leaves a restart reason, as a finished game
// that asked for a restart does.
struct RestartingApplication : CApplication
{
    std::string dir;
    const char* reason;
    RestartingApplication(std::string dir, const char* reason) : dir(std::move(dir)), reason(reason) {}
    void Run(int, char**) override
    {
        workingDir = (dir + "/").c_str();
        restartReason = reason;
    }
};

std::vector<std::string> linesAfter(const std::vector<std::string>& lines, const std::string& first)
{
    auto it = std::find(lines.begin(), lines.end(), first);
    return it == lines.end() ? std::vector<std::string>{} : std::vector<std::string>(it, lines.end());
}
} // namespace

TEST(Restart, ExecutesTheProgramAgainWithTheSameArguments)
{
    TempDir dir;
    prepareServerDir(dir.path());
    const std::string path = dir.path();
    const std::string port = std::to_string(freePort());
    OrvProcess orv(path, [path, port] {
        static std::string words[] = {"./Orv", "port", port, "autoconfig", "my config.cfg"};
        static char* argv[] = {words[0].data(), words[1].data(), words[2].data(), words[3].data(), words[4].data(), nullptr};
        return runProcessEntry(new RestartingApplication(path, "restart"), 5, argv, environ);
    });
    ASSERT_TRUE(orv.waitForLine("Game DLL initialized.")) << orv.output() << orv.errorOutput();

    const auto lines = linesAfter(orv.outputLines(), "***************** RESTARTING *******************");
    ASSERT_GE(lines.size(), 4u) << orv.output();
    EXPECT_EQ(lines[1], "restart");
    EXPECT_EQ(lines[2], "cmd: ./Orv port " + port + " autoconfig my config.cfg ");
    EXPECT_EQ(lines[3], "Orv started");
    // The new process got the file name in one piece.
    EXPECT_TRUE(fileExists(dir.file("my config.cfg")));

    const ExitStatus status = interruptAndWait(orv);
    EXPECT_TRUE(status.exitedWith(0)) << endReport(status, orv);
    EXPECT_EQ(orv.outputLines().back(), "THE END");
}

TEST(Restart, CommandLineShownWithoutThePassword)
{
    TempDir dir;
    prepareServerDir(dir.path());
    const std::string path = dir.path();
    const std::string port = std::to_string(freePort());
    OrvProcess orv(path, [path, port] {
        static std::string words[] = {"./Orv", "password", "s3cret", "autoconfig", "pw.cfg", "port", port};
        static char* argv[] = {words[0].data(), words[1].data(), words[2].data(), words[3].data(),
                               words[4].data(), words[5].data(), words[6].data(), nullptr};
        return runProcessEntry(new RestartingApplication(path, "Major file update - please restart the game\n"), 7, argv,
                               environ);
    });
    ASSERT_TRUE(orv.waitForLine("Game DLL initialized.")) << orv.output() << orv.errorOutput();
    const auto lines = linesAfter(orv.outputLines(), "***************** RESTARTING *******************");
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[1], "Major file update - please restart the game");
    EXPECT_EQ(lines[2], ""); // the reason's own line end
    EXPECT_EQ(lines[3], "cmd: ./Orv password *** autoconfig pw.cfg port " + port + " ");
    EXPECT_EQ(orv.output().find("s3cret"), std::string::npos);
    // The new process still received every word.
    EXPECT_TRUE(fileExists(dir.file("pw.cfg")));
    const ExitStatus status = interruptAndWait(orv);
    EXPECT_TRUE(status.exitedWith(0)) << endReport(status, orv);
}

TEST(Restart, FailedExecutionEndsNormally)
{
    TempDir dir;
    const std::string path = dir.path();
    OrvProcess orv(path, [path] {
        static std::string words[] = {"./missing-program"};
        static char* argv[] = {words[0].data(), nullptr};
        return runProcessEntry(new RestartingApplication(path, "restart"), 1, argv, environ);
    });
    auto status = orv.waitForExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->exitedWith(0));
    const auto lines = linesAfter(orv.outputLines(), "cmd: ./missing-program ");
    EXPECT_EQ(lines, (std::vector<std::string>{"cmd: ./missing-program ", "THE END"}));
}

TEST(ConsoleLog, DatedFileOfStampedLinesAlsoShownOnStandardOutput)
{
    TempDir dir;
    prepareServerDir(dir.path());
    const std::string output = runUntilCtrlC(dir.path());
    const std::regex dated(R"(console-\d\d-\d\d-\d\d-\d\d-\d\d-\d\d\.txt)");
    std::vector<std::string> consoleLogs;
    for (const std::string& name : listDir(dir.file("Logs")))
        if (std::regex_match(name, dated))
            consoleLogs.push_back(name);
    ASSERT_EQ(consoleLogs.size(), 1u);

    // Every console entry starts with its stamp; a text with line ends in it
    // runs on over the following lines of the file.
    const auto log = readFile(dir.file("Logs/" + consoleLogs[0]));
    ASSERT_TRUE(log.has_value());
    const auto lines = splitLines(*log);
    ASSERT_FALSE(lines.empty()) << "the server printed nothing on its console";
    const std::regex stamped(R"(\[\d\d:\d\d:\d\d\] .*)");
    EXPECT_TRUE(std::regex_match(lines[0], stamped)) << lines[0];
    for (const std::string& line : lines)
        if (std::regex_match(line, stamped))
            EXPECT_NE(output.find(line), std::string::npos) << line;
}
