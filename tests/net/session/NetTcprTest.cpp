// The session's remote console: hosting with sv_tcpr creates it, console
// lines reach it only while it listens, the network update polls it and
// tells the rules once per tick when logged-in clients came or went, and a
// remote console that could not start is retried once a minute of ticks.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "net/session/Net.h"
#include "security/TCPRServer.h"
#include "support/CapturingConsole.h"
#include "support/OutputLines.h"
#include "support/TcpLineClient.h"

namespace net_tcpr_test {

namespace {

std::vector<bool> g_changes;
void recordChange(bool more) { g_changes.push_back(more); }

struct Session
{
    orvtest::CapturingConsole console;
    CNet net;
    Session(const std::string& password)
    {
        setConsole(&console);
        g_changes.clear();
        net.tcprClientsChanged = recordChange;
        net.sv_tcpr = true;
        net.sv_port = 0; // a port of the system's choosing
        net.sv_rconpassword = password;
    }
    ~Session() { setConsole(nullptr); }
    // Runs network updates until the condition holds (false after a generous deadline).
    template <typename Done>
    bool updateUntil(u64& tick, Done done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            net.server_UpdateTcpr(++tick, 30);
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
};

TEST(NetTcpr, HostingCreatesTheRemoteConsoleAndTheRulesHearOfLoginsOncePerTick)
{
    Session s("hunter-77");
    EXPECT_FALSE(s.net.hasTcpr());
    ASSERT_TRUE(s.net.CreateServer());
    ASSERT_TRUE(s.net.hasTcpr());
    ASSERT_TRUE(s.net.tcprServer->isListening());
    const int port = orvtest::boundPort(s.net.tcprServer->listener->fd);

    orvtest::TcpLineClient a(port, "127.0.0.1");
    orvtest::TcpLineClient b(port, "127.0.0.2");
    a.send("hunter-77\n");
    b.send("hunter-77\n");
    // Loopback connections and their bytes are there before the first
    // update: both clients log in during the same tick, and the rules hear once.
    u64 tick = 0;
    ASSERT_TRUE(s.updateUntil(tick, [&] { return s.net.tcprServer->authenticatedCount() == 2; }));
    EXPECT_EQ(g_changes, std::vector<bool>{true});

    // Console lines reach the logged-in clients while sv_tcpr is on.
    s.net.queueTcprLine("to the operators");
    ASSERT_TRUE(s.updateUntil(tick, [&] {
        a.drain();
        return a.received.find("to the operators\n") != std::string::npos;
    }));
    s.net.sv_tcpr = false;
    s.net.queueTcprLine("not queued");
    EXPECT_TRUE(s.net.tcprServer->output.empty());
    s.net.sv_tcpr = true;

    a.close();
    b.close();
    ASSERT_TRUE(s.updateUntil(tick, [&] { return s.net.tcprServer->authenticatedCount() == 0; }));
    EXPECT_EQ(g_changes, (std::vector<bool>{true, false}));
}

TEST(NetTcpr, WithoutAPasswordItIsRetriedOnceAMinuteAndNeverListens)
{
    Session s("");
    ASSERT_TRUE(s.net.CreateServer());
    ASSERT_TRUE(s.net.hasTcpr());
    EXPECT_FALSE(s.net.tcprServer->isListening());
    const char* attempt = "Attempting to establish TCPR connection...";
    const char* disabled = "TCPR disabled - sv_rconpassword MUST be set to avoid a giant security hole.";
    EXPECT_EQ(orvtest::countLines(s.console.texts(), disabled), 1);
    for (u64 tick = 1; tick < 60 * 30; ++tick)
        s.net.server_UpdateTcpr(tick, 30);
    EXPECT_EQ(orvtest::countLines(s.console.texts(), attempt), 0);
    s.net.server_UpdateTcpr(60 * 30, 30);
    s.net.server_UpdateTcpr(120 * 30, 30);
    EXPECT_EQ(orvtest::countLines(s.console.texts(), attempt), 2);
    EXPECT_EQ(orvtest::countLines(s.console.texts(), disabled), 3);
    s.net.queueTcprLine("dropped");
    EXPECT_TRUE(s.net.tcprServer->output.empty());
    EXPECT_TRUE(g_changes.empty());
}

TEST(NetTcpr, WithoutSvTcprHostingMakesNoRemoteConsole)
{
    Session s("hunter-77");
    s.net.sv_tcpr = false;
    ASSERT_TRUE(s.net.CreateServer());
    EXPECT_FALSE(s.net.hasTcpr());
    s.net.server_UpdateTcpr(60 * 30, 30);
    // Hosting says it is up; nothing tries to open a remote console.
    for (const std::string& text : s.console.texts())
        EXPECT_EQ(text.find("TCPR"), std::string::npos) << text;
    EXPECT_FALSE(s.net.hasTcpr());
}

} // namespace

} // namespace net_tcpr_test
