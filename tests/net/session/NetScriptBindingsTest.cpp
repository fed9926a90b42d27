// The session's script globals that read other objects: the chat channel
// comes from the chat console, and the command sender outside a command is
// null with a warning and the asking script's trace. A server's script
// never hosts, connects or stops a server, whatever path it takes to the
// sockets, and its leave waits until its call has returned.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <memory>
#include <string>
#include <vector>

#include "app/ScriptOrigin.h"
#include "console/ChatConsole.h"
#include "net/session/Net.h"
#include "net/session/NetScriptBindings.h"
#include "script/ScriptTestHost.h"
#include "security/TCPRServer.h"
#include "support/FreePort.h"

namespace {

using scripttest::recorded;
using scripttest::ScriptHostTest;

class NetScriptBindingsTest : public ScriptHostTest
{
};

TEST_F(NetScriptBindingsTest, TheChatChannelIsTheChatConsolesAndZeroWithoutOne)
{
    write("Channel.as", "void probe() { record(getChatChannel()); }\n");
    start();
    CScriptFile* file = manager().FindOrCreateScript("Channel.as");
    ASSERT_NE(file, nullptr);
    ASSERT_NE(file->getModule(), nullptr);

    ASSERT_EQ(getChatConsole(), nullptr);
    EXPECT_TRUE(file->CallByDeclArgs("void probe()", 0));
    {
        CChatConsole chat;
        chat.chatChannel = 2;
        EXPECT_TRUE(file->CallByDeclArgs("void probe()", 0));
        chat.chatChannel = 1;
        EXPECT_TRUE(file->CallByDeclArgs("void probe()", 0));
    }
    // Gone with its console.
    EXPECT_TRUE(file->CallByDeclArgs("void probe()", 0));
    EXPECT_EQ(recorded(), (std::vector<long long>{0, 2, 1, 0}));
}

TEST_F(NetScriptBindingsTest, TheCommandSenderOutsideACommandIsNullWithAWarningAndTheTrace)
{
    write("Sender.as", "void probe() { record(getNet().getActiveCommandPlayer() is null ? 1 : 0); }\n");
    start();
    CScriptFile* file = manager().FindOrCreateScript("Sender.as");
    ASSERT_NE(file, nullptr);
    ASSERT_NE(file->getModule(), nullptr);
    EXPECT_TRUE(file->CallByDeclArgs("void probe()", 0));
    EXPECT_EQ(recorded(), (std::vector<long long>{1}));
    EXPECT_TRUE(console->has("getCommandSender returns null; make sure you are calling in a command handler"))
        << console->joined();
    EXPECT_TRUE(console->has("PRINTING SCRIPT EXECUTION TRACE")) << console->joined();
    bool frame = false;
    for (const auto& line : console->lines)
        frame = frame || (line.text.rfind("#1: ", 0) == 0 && line.text.find("Sender.as") != std::string::npos &&
                          line.text.find("probe") != std::string::npos);
    EXPECT_TRUE(frame) << console->joined();
}

// The received scripts of one test, from its start to its end.
struct ReceivedScriptsLoaded
{
    ReceivedScriptsLoaded() { scriptorigin::setReceivedScriptsLoaded(true); }
    ~ReceivedScriptsLoaded() { scriptorigin::setReceivedScriptsLoaded(false); }
};

TEST_F(NetScriptBindingsTest, AServersScriptNeitherHostsNorConnectsNorStopsAServerOneLineACall)
{
    setServer(false);
    const std::string target = "127.0.0.1:" + std::to_string(orvtest::freePort());
    struct Call
    {
        const char* statement; // records what the call answered, or 1
        const char* refused;   // the call its line names
        long long answer;
    };
    const std::vector<Call> calls = {
        {"record(net.CreateServer() ? 1 : 0);", "CNet::CreateServer", 0},
        {"net.Connect('127.0.0.1', 1); record(1);", "CNet::Connect", 1},
        {"net.Connect('TARGET'); record(1);", "CNet::Connect", 1},
        {"record(net.SafeConnect('TARGET') ? 1 : 0);", "CNet::SafeConnect", 0},
        {"record(net.SafeConnect('TARGET', 'Rules/Base/gamemode.cfg') ? 1 : 0);", "CNet::SafeConnect", 0},
        {"net.DisconnectServer(); record(1);", "CNet::DisconnectServer", 1},
    };
    std::string body;
    for (size_t i = 0; i < calls.size(); ++i) {
        std::string statement = calls[i].statement;
        for (size_t at; (at = statement.find("TARGET")) != std::string::npos;)
            statement.replace(at, 6, target);
        body += "void probe" + std::to_string(i) + "() { CNet@ net = getNet(); " + statement + " }\n";
    }
    write("Calls.as", body);
    start();
    CScriptFile* file = manager().FindOrCreateScript("Calls.as");
    ASSERT_NE(file, nullptr);
    ASSERT_NE(file->getModule(), nullptr) << console->joined();
    ReceivedScriptsLoaded received;
    for (size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(calls[i].statement);
        recorded().clear();
        const size_t before = linesWith(std::string("The server's script may not call ") + calls[i].refused + ":");
        EXPECT_TRUE(file->CallByDeclArgs(("void probe" + std::to_string(i) + "()").c_str(), 0));
        EXPECT_EQ(recorded(), (std::vector<long long>{calls[i].answer}));
        EXPECT_EQ(linesWith(std::string("The server's script may not call ") + calls[i].refused + ":"), before + 1)
            << console->joined();
        // Nothing was opened, and nothing is left for the next update to do.
        EXPECT_EQ(net->serverHost, nullptr);
        EXPECT_EQ(net->clientHost, nullptr);
        EXPECT_EQ(net->tcprServer, nullptr);
        EXPECT_TRUE(scriptConnectRequest().address.empty());
        EXPECT_TRUE(scriptConnectRequest().rules.empty());
    }
    EXPECT_EQ(linesWith("Connecting to"), 0u) << console->joined();
}

TEST_F(NetScriptBindingsTest, AServersScriptsLeaveWaitsUntilItsCallHasReturned)
{
    write("Leave.as", "void probe() { getNet().DisconnectClient(); record(1); }\n");
    start();
    CScriptFile* file = manager().FindOrCreateScript("Leave.as");
    ASSERT_NE(file, nullptr);
    ReceivedScriptsLoaded received;
    EXPECT_TRUE(file->CallByDeclArgs("void probe()", 0));
    // The call went on; the leave is the network update's.
    EXPECT_EQ(recorded(), (std::vector<long long>{1}));
    EXPECT_TRUE(net->clientLeaveAsked);
    EXPECT_EQ(linesWith("The server's script may not"), 0u) << console->joined();
    // Without a server to leave, it is done with.
    EXPECT_FALSE(net->client_LeaveIfAsked());
    EXPECT_FALSE(net->clientLeaveAsked);
}

// Below the bindings: while a server's code runs, the session opens no
// server host, no client host and no remote console, whatever asks (a
// binding added later, a rules request carried out for it).
TEST_F(NetScriptBindingsTest, WhileAServersCodeRunsNoSocketIsOpenedWhateverAsks)
{
    setServer(false);
    const int port = orvtest::freePort();
    net->sv_port = port;
    net->sv_tcpr = true;
    net->sv_rconpassword = "secret";
    ReceivedCodeScope received;
    EXPECT_FALSE(net->CreateServer());
    EXPECT_EQ(net->serverHost, nullptr);
    EXPECT_EQ(net->tcprServer, nullptr);
    net->client_Connect(htonl(INADDR_LOOPBACK), static_cast<u16>(port));
    EXPECT_EQ(net->clientHost, nullptr);
    // Not even a name is looked up.
    net->Connect("nosuchhost.invalid", static_cast<u16>(port));
    EXPECT_EQ(linesWith("Connection creation failed"), 0u) << console->joined();
    TCPRServer remoteConsole(port, "secret");
    EXPECT_FALSE(remoteConsole.isListening());
    // A rules request carried out while the server's code runs.
    scriptConnectRequest() = ScriptConnectRequest{1, "127.0.0.1:" + std::to_string(port), "Rules/Base/gamemode.cfg"};
    runScriptConnectRequest(*net);
    EXPECT_EQ(net->serverHost, nullptr);
    scriptConnectRequest() = ScriptConnectRequest{};
    // Asked twice to host (once for the rules request) and to connect, once to listen.
    const std::vector<std::pair<const char*, size_t>> lines = {
        {"CNet::CreateServer", 2}, {"CNet::Connect", 2}, {"TCPRServer::start", 1}};
    for (const auto& [call, count] : lines)
        EXPECT_EQ(linesWith(std::string("The server's script may not call ") + call + ":"), count)
            << call << "\n" << console->joined();
}

} // namespace
