// The Makefile's run of the server as a new user starts it: settings given to
// make reach the server (through its autoconfig file), so that "make run
// BOTS=4" starts a game with four bots. The run target builds a release
// first; its "serve" step, which starts an executable that is already
// built, runs here on the tested one.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "support/FreePort.h"
#include "support/OrvProcess.h"
#include "support/OutputLines.h"
#include "support/TestPaths.h"

using namespace orvtest;

namespace {

// make and the server it starts run in a process group of their own, as in a
// terminal: Ctrl+C there reaches both. A case that ends before the group did
// ends the group with it.
struct OwnGroup
{
    pid_t group = -1;
    ~OwnGroup()
    {
        if (group > 0)
            ::kill(-group, SIGKILL);
    }
};

TEST(MakeRunE2E, BotsAndSettingsGivenToMakeReachTheServer)
{
    TempDir dir;
    const std::string runDir = dir.file("run");
    const std::string port = std::to_string(freePort());
    std::vector<std::string> words = {"make",
                                      "--no-print-directory",
                                      "-C",
                                      sourceDir(),
                                      "serve",
                                      "ORV=" + orvBinary(),
                                      "RUN_DIR=" + runDir,
                                      "BOTS=4",
                                      "SETTINGS=sv_name=Meadow_Match",
                                      "ARGS=port " + port};
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    OrvProcess make(dir.path(), [&argv] {
        ::setpgid(0, 0);
        ::execvp("make", argv.data());
        return 127;
    });
    ASSERT_GT(make.pid(), 0);
    OwnGroup group{make.pid()};

    // Four bots join, spawn as characters, and the server does not pause.
    ASSERT_TRUE(make.waitForLine("Bot~4 joined")) << make.output() << make.errorOutput();
    ASSERT_TRUE(make.waitForLines("spawned as character of team", 4)) << make.output();
    ASSERT_TRUE(make.waitForLine("### Setting serverPort to " + port)) << make.output();
    ::kill(-make.pid(), SIGINT);
    const auto status = make.waitForExit();
    ASSERT_TRUE(status.has_value()) << make.output();
    group.group = -1;

    const auto lines = make.outputLines();
    EXPECT_EQ(countLines(lines, " joined "), 4) << make.output();
    for (const char* bot : {"Bot joined", "Bot~2 joined", "Bot~3 joined", "Bot~4 joined"})
        EXPECT_EQ(countLines(lines, bot), 1) << bot << "\n" << make.output();
    EXPECT_EQ(countLines(lines, "NO PLAYERS - SERVER PAUSED"), 0) << make.output();
    EXPECT_GE(findLine(lines, "THE END"), 0) << make.output() << make.errorOutput();

    // The settings stay in the run folder's autoconfig file, private to its
    // owner, for the runs after.
    const auto autoconfig = readFile(runDir + "/autoconfig.cfg");
    ASSERT_TRUE(autoconfig.has_value());
    EXPECT_NE(autoconfig->find("\nsv_bots = 4 "), std::string::npos) << *autoconfig;
    EXPECT_NE(autoconfig->find("\nsv_name = Meadow_Match "), std::string::npos) << *autoconfig;
    struct stat info {};
    ASSERT_EQ(::stat((runDir + "/autoconfig.cfg").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

} // namespace
