// The commands the README gives an operator, run as it gives them: a server
// started by the Makefile's serve step (what "make run" runs once it has
// built) with its remote console on, a client joined from a second folder by
// the same step, scripts/rcon logged in with /players, /savemap and /nextmap,
// Ctrl+C to each; then the command-line words kept in the autoconfig file
// for the next run with a setting scripts/set-settings wrote, and the world
// save kept across a fresh copy of Base.
// Only the port differs from the README's: the test takes a free one.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "support/FreePort.h"
#include "support/OrvProcess.h"
#include "support/OutputLines.h"
#include "support/TestPaths.h"

using namespace orvtest;

namespace {

const std::string kSecret = "operator-e2e-Basalt-4";

// A command in a process group of its own, as in a terminal of its own: a
// Ctrl+C there reaches it and what it started. A group still running when
// the test ends is ended with it.
class Terminal
{
public:
    // `stdinFd`, when not -1, becomes the command's standard input.
    Terminal(const std::string& workDir, std::vector<std::string> words, int stdinFd = -1)
        : words(std::move(words)),
          process(workDir, [this, stdinFd] {
              ::setpgid(0, 0);
              if (stdinFd >= 0)
                  ::dup2(stdinFd, 0);
              std::vector<char*> argv;
              for (std::string& word : this->words)
                  argv.push_back(word.data());
              argv.push_back(nullptr);
              ::execvp(argv[0], argv.data());
              return 127;
          })
    {
    }
    ~Terminal()
    {
        if (running && process.pid() > 0)
            ::kill(-process.pid(), SIGKILL);
    }
    // Ctrl+C in the terminal, and the command's end.
    std::optional<ExitStatus> interrupt()
    {
        ::kill(-process.pid(), SIGINT);
        auto status = process.waitForExit();
        running = !status.has_value();
        return status;
    }

    std::vector<std::string> words;
    OrvProcess process;
    bool running = true;
};

std::vector<std::string> serve(const std::string& runDir, const std::vector<std::string>& variables)
{
    std::vector<std::string> words = {"make", "--no-print-directory", "-C", sourceDir(), "serve",
                                      "ORV=" + orvBinary(), "RUN_DIR=" + runDir};
    words.insert(words.end(), variables.begin(), variables.end());
    return words;
}

bool hasLine(const std::string& text, const std::string& start)
{
    for (const std::string& line : splitLines(text))
        if (line.rfind(start, 0) == 0)
            return true;
    return false;
}

TEST(OperatorCommandsE2E, ServeJoinAdministerStopAndRunAgain)
{
    TempDir dir;
    const std::string runDir = dir.file("run");
    const std::string clientDir = dir.file("client");
    const std::string port = std::to_string(freePort());

    {
        // make run SETTINGS="sv_tcpr=1 sv_rconpassword=..." ARGS="port P slots 8"
        Terminal server(dir.path(), serve(runDir, {"SETTINGS=sv_tcpr=1 sv_rconpassword=" + kSecret,
                                                   "ARGS=port " + port + " slots 8"}));
        OrvProcess& orv = server.process;
        ASSERT_TRUE(orv.waitForLine("Server created on " + port)) << orv.output() << orv.errorOutput();
        ASSERT_TRUE(orv.waitForLine("TCPR started successfully - listening on port " + port)) << orv.output();
        ASSERT_TRUE(orv.waitForLine("Map loaded: Maps/")) << orv.output();

        // make run RUN_DIR=client ARGS="join 127.0.0.1:P", in a second folder.
        Terminal client(dir.path(), serve(clientDir, {"ARGS=join 127.0.0.1:" + port}));
        ASSERT_TRUE(client.process.waitForLine("Client: joined the server's game"))
            << client.process.output() << client.process.errorOutput() << orv.output();
        // The joined player gets a team and a character at once.
        EXPECT_TRUE(orv.waitForLine("Peasant joined ")) << orv.output();
        EXPECT_TRUE(orv.waitForLine("Peasant spawned as character of team ")) << orv.output();

        // scripts/rcon 127.0.0.1 P: the password, then console lines.
        int input[2];
        ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
        Terminal rcon(dir.path(), {"bash", sourceDir() + "/scripts/rcon", "127.0.0.1", port}, input[0]);
        ::close(input[0]);
        const std::string lines = kSecret + "\n/players\n/savemap Kept\n";
        ASSERT_EQ(::write(input[1], lines.data(), lines.size()), ssize_t(lines.size()));
        ASSERT_TRUE(orv.waitForLine("is now authenticated.")) << orv.output() << rcon.process.errorOutput();
        // The joined client is listed; the answers reach the operator.
        EXPECT_TRUE(rcon.process.waitForLine("(ip 127.0.0.1)")) << rcon.process.output() << orv.output();
        EXPECT_TRUE(rcon.process.waitForLine("World saved to Saves/Kept.orv")) << rcon.process.output();
        const long mapsBefore = countLines(orv.outputLines(), "Map loaded: ");
        const std::string next = "/nextmap\n";
        ASSERT_EQ(::write(input[1], next.data(), next.size()), ssize_t(next.size()));
        EXPECT_TRUE(orv.waitForLines("Map loaded: ", size_t(mapsBefore) + 1)) << orv.output();

        // Ctrl+C in each terminal: the operator's connection closes, the
        // client leaves, the server ends in order.
        const auto rconStatus = rcon.interrupt();
        ::close(input[1]);
        ASSERT_TRUE(rconStatus.has_value());
        EXPECT_TRUE(orv.waitForLine("disconnected.")) << orv.output();
        const auto clientStatus = client.interrupt();
        ASSERT_TRUE(clientStatus.has_value());
        EXPECT_GE(findLine(client.process.outputLines(), "THE END"), 0) << client.process.output();
        ASSERT_TRUE(orv.waitForLine("reason: Left Game")) << orv.output();
        const auto serverStatus = server.interrupt();
        ASSERT_TRUE(serverStatus.has_value());
        EXPECT_GE(findLine(orv.outputLines(), "THE END"), 0) << orv.output() << orv.errorOutput();
    }

    // The words and settings are in the autoconfig file for the next run.
    const std::string autoconfig = readFile(runDir + "/autoconfig.cfg").value_or("");
    EXPECT_TRUE(hasLine(autoconfig, "sv_port = " + port + " ")) << autoconfig;
    EXPECT_TRUE(hasLine(autoconfig, "sv_maxplayers = 8 ")) << autoconfig;
    EXPECT_TRUE(hasLine(autoconfig, "sv_tcpr = true ")) << autoconfig;
    ASSERT_TRUE(fileExists(runDir + "/Base/Saves/Kept.orv"));
    ASSERT_TRUE(fileExists(runDir + "/Logs/app.txt"));

    // scripts/set-settings run/autoconfig.cfg sv_name=...: written without a start.
    {
        Terminal settings(dir.path(), {"bash", sourceDir() + "/scripts/set-settings", runDir + "/autoconfig.cfg",
                                       "sv_name=Set_By_Script"});
        const auto status = settings.process.waitForExit();
        settings.running = !status.has_value();
        ASSERT_TRUE(status.has_value() && status->exitedWith(0)) << settings.process.errorOutput();
    }

    // make run, with no words: the same port; the save is still there.
    Terminal again(dir.path(), serve(runDir, {}));
    OrvProcess& orv = again.process;
    ASSERT_TRUE(orv.waitForLine("Server created on " + port)) << orv.output() << orv.errorOutput();
    EXPECT_TRUE(fileExists(runDir + "/Base/Saves/Kept.orv"));
    EXPECT_TRUE(fileExists(runDir + "/Base/Rules/Base/gamemode.cfg"));
    const auto status = again.interrupt();
    ASSERT_TRUE(status.has_value());
    EXPECT_GE(findLine(orv.outputLines(), "THE END"), 0) << orv.output();
    // The server read the setting and wrote it back.
    EXPECT_TRUE(hasLine(readFile(runDir + "/autoconfig.cfg").value_or(""), "sv_name = Set_By_Script "));
}

} // namespace
