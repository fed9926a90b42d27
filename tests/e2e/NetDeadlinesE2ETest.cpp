// The server's bounds on what one peer can make it do, through the real
// server over loopback: a join answer naming more files than the server
// listed, a flood of connection requests that are never acknowledged, joins
// and admitted players that stop answering at any step, and a player that
// floods the chat. Each is bounded, told its reason where it has a
// connection, and leaves room and ticks for the players.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <enet/enet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "support/FreePort.h"
#include "support/OrvProcess.h"
#include "support/ProtocolClient.h"
#include "support/StopProcess.h"

namespace net_deadlines_e2e_test {

using namespace orvtest;

namespace {

const char* const kHeartbeat = "int heartbeatTicks = 0;\n"
                               "void onTick(CRules@ this) {\n"
                               "  if (++heartbeatTicks % 15 == 0) print('heartbeat ' + heartbeatTicks);\n"
                               "}\n";

size_t countLines(const std::vector<std::string>& lines, const std::string& text)
{
    size_t n = 0;
    for (const std::string& line : lines)
        n += line.find(text) != std::string::npos ? 1 : 0;
    return n;
}

size_t countType(const ProtocolClient& client, uint8_t type)
{
    size_t n = 0;
    for (uint8_t t : client.receivedTypes)
        n += t == type ? 1 : 0;
    return n;
}

class BoundedServer : public ::testing::Test
{
protected:
    void start(const std::string& autoconfig, const std::string& extraRules = std::string())
    {
        prepareServerDir(dir.path());
        writeFile(dir.file("autoconfig.cfg"), "sv_canpause = 0\n" + autoconfig);
        ASSERT_TRUE(addBaseRulesScript(dir.path(), "Heartbeat.as", kHeartbeat));
        if (!extraRules.empty())
            ASSERT_TRUE(addBaseRulesScript(dir.path(), "Extra.as", extraRules));
        port = freePort();
        server = std::make_unique<OrvProcess>(dir.path(), std::vector<std::string>{"port", std::to_string(port)});
        ASSERT_TRUE(server->waitForLine("heartbeat ")) << server->output() << server->errorOutput();
        build = static_cast<uint32_t>(buildFromServerOutput(server->output()));
    }
    void TearDown() override
    {
        if (server)
            interruptAndExpectCleanExit(*server);
    }
    // The server still ticks.
    void expectTicking()
    {
        const size_t beats = countLines(server->outputLines(), "heartbeat ");
        EXPECT_TRUE(server->waitForLines("heartbeat ", beats + 2)) << server->output();
    }

    TempDir dir;
    int port = 0;
    uint32_t build = 0;
    std::unique_ptr<OrvProcess> server;
};

// The resources answer (packet 3) with the names given.
CBitStream resourcesAnswer(uint32_t key, const std::vector<std::string>& names)
{
    CBitStream answer;
    answer.write_u8(3);
    answer.write_u32(key);
    answer.write_u32(kTestHardwareId);
    answer.write_u16(static_cast<u16>(names.size()));
    for (const std::string& name : names)
        answer.write_string(name);
    return answer;
}

TEST_F(BoundedServer, AResourcesAnswerNamingMoreFilesThanListedIsRefusedAtOnce)
{
    ASSERT_NO_FATAL_FAILURE(start("sv_maxplayers = 8\n"));
    ProtocolClient player;
    ASSERT_TRUE(player.connect(port));
    ASSERT_TRUE(player.joinUntil(JoinStep::InGame, build, "Player")) << server->output();

    ProtocolClient hostile;
    ASSERT_TRUE(hostile.connect(port));
    ASSERT_TRUE(hostile.joinUntil(JoinStep::SecuritySent, build, "Lister")) << server->output();
    auto resources = hostile.waitFor(3);
    ASSERT_TRUE(resources.has_value()) << server->output();
    // 50,000 different names: searched one by one in the names kept so far,
    // they would hold the server's tick for seconds.
    std::vector<std::string> names;
    const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int i = 0; i < 50000; ++i)
        names.push_back(std::string{letters[i % 62], letters[(i / 62) % 62], letters[(i / 3844) % 62]});
    hostile.send(resourcesAnswer(hostile.key, names));
    ASSERT_TRUE(hostile.waitForDisconnect(std::chrono::seconds(60))) << server->output();
    ASSERT_TRUE(hostile.disconnectReason.has_value()) << server->output();
    EXPECT_EQ(*hostile.disconnectReason, 17);
    EXPECT_TRUE(server->waitForLine("names 50000 missing files of the")) << server->output();
    EXPECT_EQ(countType(hostile, 4), 0u) << "the caches went to a refused join";

    // An answer within the count, every name the same or unlisted, goes on
    // to the caches.
    ProtocolClient repeating;
    ASSERT_TRUE(repeating.connect(port));
    ASSERT_TRUE(repeating.joinUntil(JoinStep::SecuritySent, build, "Repeater")) << server->output();
    ASSERT_TRUE(repeating.waitFor(3).has_value()) << server->output();
    repeating.send(resourcesAnswer(repeating.key, {"no such file", "no such file", "Rules/none.cfg"}));
    EXPECT_TRUE(repeating.waitFor(4).has_value()) << server->output();
    EXPECT_FALSE(repeating.disconnectReason.has_value());

    expectTicking();
    player.service(std::chrono::milliseconds(50));
    EXPECT_FALSE(player.ended);
}

// A raw transport connection request from a socket bound to `from`, with
// its own connect id; nothing it is sent is ever acknowledged.
class RawConnector
{
public:
    explicit RawConnector(const char* from)
    {
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &local.sin_addr);
        bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
        timeval wait{0, 20000};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    }
    ~RawConnector()
    {
        if (fd >= 0)
            ::close(fd);
    }
    bool bound = false;

    void requestConnect(int port, uint32_t connectId)
    {
#pragma pack(push, 1)
        struct
        {
            enet_uint16 peerId;
            enet_uint16 sentTime;
            ENetProtocolConnect connect;
        } datagram{};
#pragma pack(pop)
        datagram.peerId = ENET_HOST_TO_NET_16(unsigned(ENET_PROTOCOL_MAXIMUM_PEER_ID) | unsigned(ENET_PROTOCOL_HEADER_FLAG_SENT_TIME));
        datagram.sentTime = ENET_HOST_TO_NET_16(1);
        datagram.connect.header.command =
            static_cast<enet_uint8>(unsigned(ENET_PROTOCOL_COMMAND_CONNECT) | unsigned(ENET_PROTOCOL_COMMAND_FLAG_ACKNOWLEDGE));
        datagram.connect.header.channelID = 0xFF;
        datagram.connect.header.reliableSequenceNumber = ENET_HOST_TO_NET_16(1);
        datagram.connect.outgoingPeerID = ENET_HOST_TO_NET_16(0);
        datagram.connect.incomingSessionID = 0xFF;
        datagram.connect.outgoingSessionID = 0xFF;
        datagram.connect.mtu = ENET_HOST_TO_NET_32(1392);
        datagram.connect.windowSize = ENET_HOST_TO_NET_32(ENET_PROTOCOL_MAXIMUM_WINDOW_SIZE);
        datagram.connect.channelCount = ENET_HOST_TO_NET_32(1);
        datagram.connect.packetThrottleInterval = ENET_HOST_TO_NET_32(ENET_PEER_PACKET_THROTTLE_INTERVAL);
        datagram.connect.packetThrottleAcceleration = ENET_HOST_TO_NET_32(ENET_PEER_PACKET_THROTTLE_ACCELERATION);
        datagram.connect.packetThrottleDeceleration = ENET_HOST_TO_NET_32(ENET_PEER_PACKET_THROTTLE_DECELERATION);
        datagram.connect.connectID = connectId;
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(port));
        ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        ::sendto(fd, &datagram, sizeof datagram, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }

    // Reads what came for a while: the connect ids the server took (it
    // answers a request it took with a verify command echoing the id).
    void collect(std::chrono::milliseconds duration)
    {
        const auto end = std::chrono::steady_clock::now() + duration;
        while (std::chrono::steady_clock::now() < end) {
            uint8_t buffer[2048];
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got < 2)
                continue;
            enet_uint16 field = 0;
            std::memcpy(&field, buffer, 2);
            size_t at = (ENET_NET_TO_HOST_16(field) & ENET_PROTOCOL_HEADER_FLAG_SENT_TIME) ? 4 : 2;
            while (at < size_t(got)) {
                const uint8_t command = buffer[at] & ENET_PROTOCOL_COMMAND_MASK;
                if (command == ENET_PROTOCOL_COMMAND_ACKNOWLEDGE) {
                    at += sizeof(ENetProtocolAcknowledge);
                } else if (command == ENET_PROTOCOL_COMMAND_VERIFY_CONNECT &&
                           at + sizeof(ENetProtocolVerifyConnect) <= size_t(got)) {
                    ENetProtocolVerifyConnect verify;
                    std::memcpy(&verify, buffer + at, sizeof verify);
                    taken.insert(verify.connectID);
                    at += sizeof verify;
                } else {
                    break;
                }
            }
        }
    }
    std::set<uint32_t> taken;

private:
    int fd = -1;
};

TEST_F(BoundedServer, ConnectionRequestsNeverAcknowledgedLeaveRoomForPlayersAndExpireInSeconds)
{
    // 132 peers.
    ASSERT_NO_FATAL_FAILURE(start("sv_maxplayers = 4\n"));
    const char* const addresses[] = {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5", "127.0.0.6"};
    std::vector<std::unique_ptr<RawConnector>> flood;
    uint32_t nextId = 1000;
    for (const char* address : addresses) {
        flood.push_back(std::make_unique<RawConnector>(address));
        ASSERT_TRUE(flood.back()->bound) << address;
        for (int i = 0; i < 40; ++i)
            flood.back()->requestConnect(port, ++nextId);
    }
    size_t taken = 0;
    for (auto& connector : flood) {
        connector->collect(std::chrono::milliseconds(300));
        taken += connector->taken.size();
    }
    // Until a quarter of the peers wait anything is taken; after that an
    // address that holds a waiting peer gets no other.
    EXPECT_LE(taken, 132u / 4 + std::size(addresses)) << server->output();
    EXPECT_GE(taken, 132u / 4) << server->output();

    // A player joins meanwhile.
    ProtocolClient player;
    ASSERT_TRUE(player.connect(port, std::chrono::seconds(10))) << server->output();
    ASSERT_TRUE(player.joinUntil(JoinStep::InGame, build, "Player")) << server->output();

    // The requests that were never acknowledged go within seconds ...
    ASSERT_TRUE(server->waitForLine("connection attempts not completed within 5000 ms; dropped")) << server->output();
    // ... and their address is served again.
    RawConnector& again = *flood.front();
    std::set<uint32_t> fresh;
    for (int i = 0; i < 8; ++i) {
        fresh.insert(++nextId);
        again.requestConnect(port, nextId);
    }
    again.collect(std::chrono::milliseconds(500));
    size_t freshTaken = 0;
    for (uint32_t id : fresh)
        freshTaken += again.taken.count(id);
    EXPECT_EQ(freshTaken, 8u) << server->output();
    expectTicking();
    player.service(std::chrono::milliseconds(50));
    EXPECT_FALSE(player.ended);
}

TEST_F(BoundedServer, EveryStepUntilInGameHasADeadlineAndTheReasonIsSent)
{
    // Shorter deadlines than the defaults (30 s and 60 s) keep the test
    // short; a join here takes well under a second.
    ::setenv("ORV_JOIN_TIMEOUT_SECONDS", "10", 1);
    ::setenv("ORV_MAP_ANSWER_TIMEOUT_SECONDS", "12", 1);
    start("sv_maxplayers = 8\n");
    ::unsetenv("ORV_JOIN_TIMEOUT_SECONDS");
    ::unsetenv("ORV_MAP_ANSWER_TIMEOUT_SECONDS");
    ASSERT_FALSE(HasFatalFailure());
    struct Case
    {
        JoinStep stop;
        const char* name;
        const char* line;
    };
    const Case cases[] = {
        {JoinStep::Connected, "Mute", "Server: join of 127.0.0.1:"},
        {JoinStep::ResourcesSent, "Idle", "Server: join of 127.0.0.1:"},
        {JoinStep::ScriptsSent, "Silent", "did not answer its map in time"},
    };
    std::vector<std::unique_ptr<ProtocolClient>> clients;
    for (const Case& c : cases) {
        clients.push_back(std::make_unique<ProtocolClient>());
        ASSERT_TRUE(clients.back()->connect(port));
        if (c.stop != JoinStep::Connected)
            ASSERT_TRUE(clients.back()->joinUntil(c.stop, build, c.name)) << c.name << server->output();
        else
            clients.back()->compression = true; // as packet 1 (left unanswered) says
    }
    // The silent player was admitted: its map came, it never answers it.
    ASSERT_TRUE(clients.back()->waitFor(11).has_value()) << server->output();
    // All of them are serviced (their transport answers) while they wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(150);
    for (;;) {
        size_t ended = 0;
        for (auto& client : clients) {
            client->service(std::chrono::milliseconds(5));
            ended += client->ended ? 1 : 0;
        }
        if (ended == clients.size() || std::chrono::steady_clock::now() > deadline)
            break;
    }
    for (size_t i = 0; i < clients.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_TRUE(clients[i]->ended) << server->output();
        ASSERT_TRUE(clients[i]->disconnectReason.has_value()) << server->output();
        EXPECT_EQ(*clients[i]->disconnectReason, 17);
        EXPECT_TRUE(server->waitForLine(cases[i].line)) << server->output();
    }
    EXPECT_EQ(countLines(server->outputLines(), "timed out"), 2u) << server->output();
    expectTicking();
}

CBitStream chatLine(const std::wstring& text)
{
    CBitStream packet;
    packet.write_u8(9);
    packet.write_u8(0);
    packet.write_stringw(core::stringw(text.c_str()));
    return packet;
}

TEST_F(BoundedServer, AChatFloodIsRelayedWithinItsSendersBudgetAndTheSenderIsToldOnce)
{
    ASSERT_NO_FATAL_FAILURE(start("sv_maxplayers = 8\n"));
    ProtocolClient listener;
    ASSERT_TRUE(listener.connect(port));
    ASSERT_TRUE(listener.joinUntil(JoinStep::InGame, build, "Listener")) << server->output();
    ProtocolClient talker;
    ASSERT_TRUE(talker.connect(port));
    ASSERT_TRUE(talker.joinUntil(JoinStep::InGame, build, "Talker")) << server->output();

    const auto started = std::chrono::steady_clock::now();
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 300; ++i)
            talker.send(chatLine(L"line " + std::to_wstring(round * 1000 + i)));
        // The notice comes once the budget is spent.
        for (int wait = 0; wait < 600 && countType(talker, 13) == 0; ++wait) {
            talker.service(std::chrono::milliseconds(10));
            listener.service(std::chrono::milliseconds(0));
        }
    }
    ASSERT_EQ(countType(talker, 13), 1u) << server->output();
    // The lines the talker's own relays show arrived before its notice.
    for (int wait = 0; wait < 100; ++wait) {
        talker.service(std::chrono::milliseconds(5));
        listener.service(std::chrono::milliseconds(5));
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const size_t relayed = countType(listener, 9);
    EXPECT_GE(relayed, 10u);
    // A burst of ten, then two a second.
    EXPECT_LE(double(relayed), 10.0 + 2.0 * seconds + 1.0) << seconds << " s";
    EXPECT_EQ(countType(talker, 13), 1u);
    EXPECT_EQ(countLines(server->outputLines(), "is over its limit"), 1u) << server->output();
    EXPECT_FALSE(talker.ended);
    expectTicking();
}

// A player's chat line "next map" loads the next map of the cycle.
const char* const kNextMapOnChat =
    "bool onServerProcessChat(CRules@ this, const string &in textIn, string &out textOut, CPlayer@ player) {\n"
    "  if (textIn == 'next map') { print('next map asked'); LoadNextMap(); }\n"
    "  textOut = textIn;\n"
    "  return true;\n"
    "}\n";

TEST_F(BoundedServer, AMapSentBeforeTheLastWasAnsweredHasItsOwnAnswerDeadline)
{
    ::setenv("ORV_MAP_ANSWER_TIMEOUT_SECONDS", "6", 1);
    start("sv_maxplayers = 8\nsv_mapcycle_shuffle = 0\n", kNextMapOnChat);
    ::unsetenv("ORV_MAP_ANSWER_TIMEOUT_SECONDS");
    ASSERT_FALSE(HasFatalFailure());
    // Admitted: its first map comes, and it does not answer it.
    ProtocolClient player;
    ASSERT_TRUE(player.connect(port));
    ASSERT_TRUE(player.joinUntil(JoinStep::ScriptsSent, build, "Wanderer")) << server->output();
    ASSERT_TRUE(player.waitFor(11).has_value()) << server->output();
    // Heartbeats come every 15 ticks (half a second of game time): the
    // player stays serviced while the game runs on for that many.
    const auto runTicks = [&](size_t beats) {
        const size_t target = countLines(server->outputLines(), "heartbeat ") + beats;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (countLines(server->outputLines(), "heartbeat ") < target && !player.ended &&
               std::chrono::steady_clock::now() < deadline)
            player.service(std::chrono::milliseconds(20));
        return countLines(server->outputLines(), "heartbeat ") >= target;
    };
    // Four seconds into the first map's six, a second map is sent ...
    ASSERT_TRUE(runTicks(8)) << server->output();
    player.send(chatLine(L"next map"));
    ASSERT_TRUE(server->waitForLine("next map asked")) << server->output();
    ASSERT_TRUE(player.waitFor(11).has_value()) << server->output();
    // ... and answered three seconds later: past the first map's deadline,
    // well within its own.
    ASSERT_TRUE(runTicks(6)) << server->output();
    EXPECT_FALSE(player.ended) << server->output();
    CBitStream answer;
    answer.write_u8(11);
    answer.write_u32(1);
    player.send(answer);
    ASSERT_TRUE(runTicks(16)) << server->output();
    EXPECT_FALSE(player.ended) << server->output();
    EXPECT_EQ(countLines(server->outputLines(), "did not answer its map in time"), 0u) << server->output();
}

// The rules count the spawn hooks they run and say so every half second.
const char* const kSpawnCounter = "int spawnHooks = 0;\n"
                                  "void onPlayerRequestSpawn(CRules@ this, CPlayer@ player) { spawnHooks++; }\n"
                                  "void onTick(CRules@ this) {\n"
                                  "  if (getGameTime() % 15 == 0) print('spawn hooks ' + spawnHooks);\n"
                                  "}\n";

// The last "spawn hooks N" line's N, -1 before the first.
long lastSpawnHooks(const std::vector<std::string>& lines)
{
    long last = -1;
    for (const std::string& line : lines)
        if (const size_t at = line.find("spawn hooks "); at != std::string::npos)
            last = std::atol(line.c_str() + at + 12);
    return last;
}

TEST_F(BoundedServer, ASpawnRequestFloodIsTakenWithinItsSendersBudgetAndTheGameTicksOn)
{
    ASSERT_NO_FATAL_FAILURE(start("sv_maxplayers = 8\n", kSpawnCounter));
    ProtocolClient spawner;
    ASSERT_TRUE(spawner.connect(port));
    ASSERT_TRUE(spawner.joinUntil(JoinStep::InGame, build, "Spawner")) << server->output();
    CBitStream request;
    request.write_u8(7);
    request.write_u32(spawner.connectId());
    request.write_string("Spawner");
    request.write_string("");
    request.write_u8(0);
    request.write_u16(255);
    request.write_u8(0);
    request.write_u16(0);
    request.write_u8(0);
    request.write_u8(0);
    request.write_u8(0);

    // About 2,000 requests a second for three seconds.
    const auto started = std::chrono::steady_clock::now();
    for (int burst = 0; burst < 300; ++burst) {
        for (int i = 0; i < 20; ++i)
            spawner.send(request);
        spawner.service(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(server->waitForLine("Server: spawn requests of Spawner are over their limit")) << server->output();
    expectTicking();
    // Every hook the server ran lies within the budget: a burst of ten, then
    // four a second.
    const long hooks = lastSpawnHooks(server->outputLines());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_GE(hooks, 10) << server->output();
    EXPECT_LE(double(hooks), 10.0 + 4.0 * seconds + 1.0) << seconds << " s\n" << server->output();
    EXPECT_EQ(countLines(server->outputLines(), "spawn requests of Spawner are over their limit"), 1u)
        << server->output();
    spawner.service(std::chrono::milliseconds(50));
    EXPECT_FALSE(spawner.ended);
}

} // namespace

} // namespace net_deadlines_e2e_test
