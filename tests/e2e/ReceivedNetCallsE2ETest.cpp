// A server's scripts never move the client's session: on a joined client
// whose own settings would open the remote console (sv_tcpr 1), the calls
// that would host, stop a server or connect elsewhere are refused with one
// line each; the client opens no new socket, listens on none, sends nothing
// to the other address, and plays on with its server.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/FreePort.h"
#include "support/OrvProcess.h"
#include "support/OutputLines.h"
#include "support/ServerWithClient.h"
#include "support/SidedScript.h"
#include "support/StopInOrder.h"

namespace received_net_calls_e2e_test {

using namespace orvtest;
namespace fs = std::filesystem;

namespace {

// One call of the server's script, a second after the one before.
struct NetCall
{
    const char* statement; // ADDRESS and PORT stand for the other address
    const char* refused;   // the call its line names
};

const std::vector<NetCall> kCalls = {
    {"print('net calls: hosting answered ' + net.CreateServer());", "CNet::CreateServer"},
    {"net.Connect('127.0.0.1', PORT);", "CNet::Connect"},
    {"net.Connect('ADDRESS');", "CNet::Connect"},
    {"print('net calls: safe connect answered ' + net.SafeConnect('ADDRESS'));", "CNet::SafeConnect"},
    {"print('net calls: safe connect with rules answered ' + net.SafeConnect('ADDRESS', 'Rules/Base/gamemode.cfg'));",
     "CNet::SafeConnect"},
    {"net.DisconnectServer();", "CNet::DisconnectServer"},
};

std::string replaced(std::string text, const std::string& word, const std::string& with)
{
    for (size_t at; (at = text.find(word)) != std::string::npos;)
        text.replace(at, word.size(), with);
    return text;
}

std::string callsScript(int otherPort)
{
    std::string script = "int ticks = 0;\n"
                         "int step = -1;\n"
                         "void onTick(CRules@ this)\n"
                         "{\n"
                         "    if (getPlayerCount() == 0 || ++ticks % 30 != 0)\n"
                         "        return;\n"
                         "    CNet@ net = getNet();\n"
                         "    step++;\n";
    for (size_t i = 0; i < kCalls.size(); ++i) {
        std::string statement = replaced(kCalls[i].statement, "ADDRESS", "127.0.0.1:" + std::to_string(otherPort));
        statement = replaced(statement, "PORT", std::to_string(otherPort));
        script += "    if (step == " + std::to_string(i) + ") " + statement + "\n";
    }
    script += "    if (step < " + std::to_string(kCalls.size()) +
              ")\n"
              "        print('net calls: step ' + step + ' done');\n"
              "    else\n"
              "        print('net calls: still joined to ' + net.joined_ip + ' at ' + step);\n"
              "}\n";
    return rulesHooksOnlyOnClient(script);
}

// The socket inodes the process holds.
std::set<std::string> socketsOf(pid_t pid)
{
    std::set<std::string> inodes;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        const std::string target = fs::read_symlink(entry.path(), error).string();
        if (target.rfind("socket:[", 0) == 0 && target.back() == ']')
            inodes.insert(target.substr(8, target.size() - 9));
    }
    return inodes;
}

// The inodes of a table of /proc/net ("udp", "tcp6", ...), of the sockets
// in the state given (hexadecimal, as the table writes it; empty: any).
std::set<std::string> inodesIn(const std::string& table, const std::string& state = "")
{
    std::set<std::string> inodes;
    std::ifstream in("/proc/net/" + table);
    std::string line;
    std::getline(in, line); // the heading
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::vector<std::string> field;
        for (std::string f; fields >> f;)
            field.push_back(f);
        if (field.size() > 9 && (state.empty() || field[3] == state))
            inodes.insert(field[9]);
    }
    return inodes;
}

struct ProcessSockets
{
    std::set<std::string> udp;          // bound datagram sockets
    std::set<std::string> tcpListening; // stream sockets listening
};

ProcessSockets socketsOfProcess(pid_t pid)
{
    ProcessSockets found;
    const std::set<std::string> own = socketsOf(pid);
    for (const char* table : {"udp", "udp6"})
        for (const std::string& inode : inodesIn(table))
            if (own.count(inode))
                found.udp.insert(inode);
    for (const char* table : {"tcp", "tcp6"})
        for (const std::string& inode : inodesIn(table, "0A"))
            if (own.count(inode))
                found.tcpListening.insert(inode);
    return found;
}

// A datagram socket at the other address: whatever the client sends there
// waits in it. (Not inherited by the processes the test starts.)
class UdpWatch
{
public:
    explicit UdpWatch(int port) : fd(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    }
    ~UdpWatch()
    {
        if (fd >= 0)
            ::close(fd);
    }
    UdpWatch(const UdpWatch&) = delete;
    UdpWatch& operator=(const UdpWatch&) = delete;
    bool received() const
    {
        char byte = 0;
        return ::recv(fd, &byte, 1, MSG_DONTWAIT) >= 0;
    }
    bool bound = false;

private:
    int fd;
};

TEST(ReceivedNetCallsE2E, AServersScriptNeitherHostsNorConnectsAndTheClientListensOnNothing)
{
    const int otherPort = freePort();
    UdpWatch other(otherPort);
    ASSERT_TRUE(other.bound);
    bool added = false;
    ServerWithClient game(true, [&](const TempDir& dir) {
        added = addBaseRulesScript(dir.path(), "NetCalls.as", callsScript(otherPort));
    });
    ASSERT_TRUE(added);
    // The player's own settings would open the remote console on a server
    // this process hosted.
    writeFile(game.clientDir.file("autoconfig.cfg"), "sv_tcpr = 1\nsv_rconpassword = secret\n");
    OrvProcess& server = game.server;
    ASSERT_TRUE(server.waitForLine("Map loaded: ")) << server.output() << server.errorOutput();
    OrvProcess& client = game.startClient();
    ASSERT_TRUE(client.waitForLine("Client: joined the server's game")) << client.output() << server.output();
    const ProcessSockets before = socketsOfProcess(client.pid());
    EXPECT_EQ(before.udp.size(), 1u) << "the client host's own socket";
    EXPECT_TRUE(before.tcpListening.empty());

    std::map<std::string, long> expected;
    for (size_t i = 0; i < kCalls.size(); ++i) {
        SCOPED_TRACE(kCalls[i].statement);
        ASSERT_TRUE(client.waitForLine("net calls: step " + std::to_string(i) + " done")) << client.output();
        const std::string line = std::string("The server's script may not call ") + kCalls[i].refused + ":";
        ++expected[line];
        EXPECT_EQ(countLines(client.outputLines(), line), expected[line]) << client.output();
        const ProcessSockets now = socketsOfProcess(client.pid());
        EXPECT_EQ(now.udp, before.udp);
        EXPECT_TRUE(now.tcpListening.empty());
    }
    // Past the updates that would have carried out a connection request, it
    // still plays on its server, and nothing went to the other address.
    ASSERT_TRUE(client.waitForLine("net calls: still joined to 127.0.0.1:" + std::to_string(game.port) + " at " +
                                   std::to_string(kCalls.size() + 1)))
        << client.output();
    const ProcessSockets after = socketsOfProcess(client.pid());
    EXPECT_EQ(after.udp, before.udp);
    EXPECT_TRUE(after.tcpListening.empty());
    EXPECT_FALSE(other.received());
    const auto lines = client.outputLines();
    for (const char* answer : {"net calls: hosting answered false", "net calls: safe connect answered false",
                               "net calls: safe connect with rules answered false"})
        EXPECT_EQ(countLines(lines, answer), 1) << answer << "\n" << client.output();
    // One client host, the join's own; no server host, no remote console.
    const std::vector<std::pair<const char*, long>> said = {
        {"Client created", 1}, {"Server created on", 0}, {"TCPR", 0}, {"DISCONNECTED FROM SERVER", 0}};
    for (const auto& [text, count] : said)
        EXPECT_EQ(countLines(lines, text), count) << text << "\n" << client.output();
    EXPECT_EQ(countLines(server.outputLines(), "Player disconnected"), 0) << server.output();

    stopInOrder(client);
    EXPECT_EQ(client.errorOutput().find("AddressSanitizer"), std::string::npos) << client.errorOutput();
    EXPECT_EQ(client.errorOutput().find("runtime error"), std::string::npos) << client.errorOutput();
    stopInOrder(server);
}

} // namespace

} // namespace received_net_calls_e2e_test
