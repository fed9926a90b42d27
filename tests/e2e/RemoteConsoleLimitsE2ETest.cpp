// The TCP remote console of the real server under abuse: a thousand wrong
// passwords in a row, and six hundred idle connections while the operator
// logs in, with the server short of descriptors; the server keeps serving
// the operator and still writes its autoconfig file at exit.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <atomic>
#include <memory>
#include <string>
#include <chrono>
#include <thread>
#include <vector>

#include "support/FreePort.h"
#include "support/OrvProcess.h"
#include "support/OutputLines.h"
#include "support/TcpLineClient.h"

namespace remote_console_limits_e2e_test {

using namespace orvtest;

namespace {

const std::string kSecret = "limits-e2e-Basalt-8";

void writeConfig(const TempDir& dir)
{
    writeFile(dir.file("autoconfig.cfg"), "sv_tcpr = 1\nsv_rconpassword = " + kSecret +
                                              "\nsv_canpause = 0\nsv_mapcycle_shuffle = 0\n");
}

void stop(OrvProcess& orv)
{
    orv.interrupt();
    const auto status = orv.waitForExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->exitedWith(0)) << orv.output() << orv.errorOutput();
}

// The server listens on its remote console's port and its game has started.
bool listensAndRuns(OrvProcess& orv, int port)
{
    return orv.waitForLine("TCPR started successfully - listening on port " + std::to_string(port)) &&
           orv.waitForLine("Orv autostart: InitializeGame()");
}

// The lines of a kind the server held back and counted ("TCPR: N more <kind> lines not shown").
long heldBack(const std::vector<std::string>& lines, const std::string& kind)
{
    long held = 0;
    for (const std::string& line : lines) {
        const size_t at = line.find("TCPR: ");
        long n = 0;
        if (at != std::string::npos && line.find(" more " + kind + " lines not shown") != std::string::npos &&
            std::sscanf(line.c_str() + at, "TCPR: %ld more ", &n) == 1)
            held += n;
    }
    return held;
}

// Logs in from 127.0.0.1 and runs one command; true when its answer came back.
bool operatorGetsThrough(OrvProcess& orv, int port, const std::string& mark)
{
    TcpLineClient client(port);
    if (!client.connected)
        return false;
    client.send(kSecret + "\n/echo " + mark + "\n");
    const bool answered = client.waitFor(mark + "\n", defaultTimeout);
    if (!answered)
        ADD_FAILURE() << client.received << orv.output();
    return answered;
}

TEST(RemoteConsoleLimitsE2E, AThousandWrongPasswordsInARowGetNowhereAndTheOperatorStillLogsIn)
{
    TempDir dir;
    prepareServerDir(dir.path());
    writeConfig(dir);
    const int port = freePort();
    OrvProcess orv(dir.path(), {"port", std::to_string(port)});
    ASSERT_TRUE(listensAndRuns(orv, port)) << orv.output() << orv.errorOutput();
    // Four guessers, 250 guesses each, one after another from their address.
    std::atomic<int> refused{0};
    std::vector<std::thread> guessers;
    for (int g = 0; g < 4; ++g)
        guessers.emplace_back([&, g] {
            const std::string from = "127.0.4." + std::to_string(g + 1);
            for (int i = 0; i < 250; ++i) {
                TcpLineClient client(port, from.c_str());
                if (!client.connected)
                    continue;
                client.send("guess-" + std::to_string(i) + "\n");
                if (client.waitForClose(defaultTimeout))
                    ++refused;
            }
        });
    for (std::thread& guesser : guessers)
        guesser.join();
    EXPECT_EQ(refused.load(), 1000);
    // The waits grow: only a few of the guesses were even compared. A few
    // lines a second of each kind are shown; the rest are counted.
    // (the counts of the last second come once it is over).
    std::vector<std::string> lines;
    long compared = 0;
    long refusedUnread = 0;
    const auto deadline = std::chrono::steady_clock::now() + defaultTimeout;
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        lines = orv.outputLines();
        compared = countLines(lines, "bad auth, terminating connection.") + heldBack(lines, "wrong password");
        refusedUnread =
            countLines(lines, "tried again too soon after a wrong password") + heldBack(lines, "too early password");
    } while (compared + refusedUnread < 1000 && std::chrono::steady_clock::now() < deadline);
    EXPECT_LE(compared, 4 * 12) << compared;
    EXPECT_GE(refusedUnread, 1000 - 4 * 12);
    EXPECT_EQ(compared + refusedUnread, 1000);
    EXPECT_LT(countLines(lines, "tried again too soon after a wrong password"), 500);
    EXPECT_EQ(countLines(orv.outputLines(), "is now authenticated."), 0);
    EXPECT_TRUE(operatorGetsThrough(orv, port, "operator-after-guesses"));
    stop(orv);
}

TEST(RemoteConsoleLimitsE2E, GuessesFrom250AddressesAreComparedAFewASecondWhileTheOperatorLogsIn)
{
    TempDir dir;
    prepareServerDir(dir.path());
    writeConfig(dir);
    const int port = freePort();
    OrvProcess orv(dir.path(), {"port", std::to_string(port)});
    ASSERT_TRUE(listensAndRuns(orv, port)) << orv.output() << orv.errorOutput();
    // Four guessers (the listen queue holds five), each for a quarter of 250
    // addresses in turn, guessing as fast as the server answers, for twelve
    // seconds.
    std::atomic<bool> done{false};
    std::atomic<int> attempts{0};
    std::vector<std::thread> guessers;
    const auto started = std::chrono::steady_clock::now();
    for (int g = 0; g < 4; ++g)
        guessers.emplace_back([&, g] {
            for (int i = 0; !done.load(); ++i) {
                const int address = (i * 4 + g) % 250;
                const std::string from = "127.0.6." + std::to_string(address + 1);
                TcpLineClient client(port, from.c_str());
                if (!client.connected)
                    continue;
                client.send("guess-" + std::to_string(i) + "\n");
                client.waitForClose(defaultTimeout);
                ++attempts;
            }
        });
    // Meanwhile the operator logs in and is answered.
    std::this_thread::sleep_for(std::chrono::seconds(4));
    EXPECT_TRUE(operatorGetsThrough(orv, port, "operator-among-guessers"));
    while (std::chrono::steady_clock::now() - started < std::chrono::seconds(12))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    done.store(true);
    for (std::thread& guesser : guessers)
        guesser.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // Every address's first guess, then four a second for them all together.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const auto lines = orv.outputLines();
    const long compared = countLines(lines, "bad auth, terminating connection.") + heldBack(lines, "wrong password");
    EXPECT_GT(attempts.load(), 500);
    EXPECT_GE(compared, 250);
    EXPECT_LE(double(compared), 250.0 + 4.0 * (seconds + 1.0) + 4.0) << compared << " in " << seconds << " s";
    stop(orv);
}

TEST(RemoteConsoleLimitsE2E, SixHundredIdleConnectionsLeaveTheOperatorAndTheExitDumpAlone)
{
    TempDir dir;
    prepareServerDir(dir.path());
    writeConfig(dir);
    const int port = freePort();
    std::unique_ptr<OrvProcess> orv;
    {
        // The server starts short of descriptors: 160 at most.
        rlimit saved{};
        ::getrlimit(RLIMIT_NOFILE, &saved);
        rlimit lowered = saved;
        lowered.rlim_cur = std::min<rlim_t>(160, saved.rlim_cur);
        ::setrlimit(RLIMIT_NOFILE, &lowered);
        orv = std::make_unique<OrvProcess>(dir.path(), std::vector<std::string>{"port", std::to_string(port)});
        ::setrlimit(RLIMIT_NOFILE, &saved);
    }
    ASSERT_TRUE(orv->waitForLine("TCPR started successfully - listening on port " + std::to_string(port)))
        << orv->output() << orv->errorOutput();
    ASSERT_TRUE(orv->waitForLine("Orv autostart: InitializeGame()")) << orv->output();
    // Six hundred connections from three hundred addresses, none sending a byte.
    std::vector<std::unique_ptr<TcpLineClient>> idle(600);
    std::vector<std::thread> openers;
    for (int t = 0; t < 30; ++t)
        openers.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                const int n = t * 20 + i;
                const std::string from = "127.0." + std::to_string(10 + n / 200) + "." + std::to_string(1 + n % 200 / 2);
                idle[size_t(n)] = std::make_unique<TcpLineClient>(port, from.c_str());
            }
        });
    for (std::thread& opener : openers)
        opener.join();
    // Meanwhile the operator logs in and is answered.
    EXPECT_TRUE(operatorGetsThrough(*orv, port, "operator-among-idlers"));
    // The server holds a bounded number of them and said so in few lines.
    EXPECT_LE(countLines(orv->outputLines(), "too many connections"), 120);
    EXPECT_LE(countLines(orv->outputLines(), "TCPR Warning: error accepting client connection"), 60);
    // A setting changed now reaches the autoconfig file written at exit.
    {
        TcpLineClient client(port);
        client.send(kSecret + "\n/security_banflags griefer spammer\n/echo changed\n");
        ASSERT_TRUE(client.waitFor("changed\n", defaultTimeout)) << orv->output();
    }
    stop(*orv);
    EXPECT_EQ(countLines(orv->outputLines(), "Could not write the autoconfig file"), 0) << orv->output();
    const std::string config = readFile(dir.file("autoconfig.cfg")).value_or("");
    EXPECT_NE(config.find("security_banflags = griefer spammer"), std::string::npos) << config;
}

} // namespace

} // namespace remote_console_limits_e2e_test
