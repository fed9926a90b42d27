// Hostile input on the game connection, sent by the protocol test client:
// every packet type short, overlong or garbage at every step of the join,
// empty and oversize packets, a bad compression tag, wrong keys and order,
// join packets after admission, a flood of connects that never answer, and
// in game: once messages only a server sends, snapshot counters and lengths
// out of range, and a client that stops acknowledging.
// Each is dropped or refused with a reason while the server keeps ticking
// and a player already in the game stays connected.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/FreePort.h"
#include "support/OrvProcess.h"
#include "support/ProtocolClient.h"
#include "support/StopProcess.h"

namespace net_hostile_e2e_test {

using namespace orvtest;

namespace {

// A rules script that prints a line every 15 ticks: the server is ticking.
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

class HostileServer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        prepareServerDir(dir.path());
        writeFile(dir.file("autoconfig.cfg"), "sv_canpause = 0\nsv_maxplayers = 8\n");
        ASSERT_TRUE(addBaseRulesScript(dir.path(), "Heartbeat.as", kHeartbeat));
        port = freePort();
        // The test that waits for unanswered joins to reach their deadline
        // gives the server a shorter one than the 30-second default.
        const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        const bool shortJoins = test == "TwoHundredConnectsThatNeverAnswerAreCappedAndTimedOut";
        if (shortJoins)
            ::setenv("ORV_JOIN_TIMEOUT_SECONDS", "10", 1);
        server = std::make_unique<OrvProcess>(dir.path(), std::vector<std::string>{"port", std::to_string(port)});
        if (shortJoins)
            ::unsetenv("ORV_JOIN_TIMEOUT_SECONDS");
        ASSERT_TRUE(server->waitForLine("heartbeat ")) << server->output() << server->errorOutput();
        build = static_cast<uint32_t>(buildFromServerOutput(server->output()));
        ASSERT_TRUE(bystander.connect(port));
        ASSERT_TRUE(bystander.joinUntil(JoinStep::InGame, build, "Bystander")) << server->output();
    }
    void TearDown() override
    {
        if (server)
            interruptAndExpectCleanExit(*server);
    }

    // The server still ticks, and the player in the game was not touched.
    void expectServerWellAndBystanderUntouched()
    {
        const size_t beats = countLines(server->outputLines(), "heartbeat ");
        EXPECT_TRUE(server->waitForLines("heartbeat ", beats + 2)) << server->output();
        bystander.service(std::chrono::milliseconds(50));
        EXPECT_FALSE(bystander.ended);
        EXPECT_FALSE(bystander.disconnectReason.has_value());
        EXPECT_EQ(countLines(server->outputLines(), "User: Bystander"), 0u) << server->output();
    }

    // Keeps the bystander answering its snapshots while it waits for the
    // server's line; true when the line came.
    bool waitForServerLine(const std::string& text, std::chrono::seconds timeout = std::chrono::seconds(30))
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            if (countLines(server->outputLines(), text) > 0)
                return true;
            bystander.service(std::chrono::milliseconds(20));
        }
        return false;
    }
    // While a case drives other clients through their joins, one after the
    // other, a thread keeps the bystander answering its snapshots (its own
    // connection, touched by nothing else meanwhile): on a loaded machine
    // those joins can take longer than the server waits for a player in game
    // that acknowledges nothing. Stopped before the bystander is looked at.
    class KeepAnswering
    {
    public:
        explicit KeepAnswering(ProtocolClient& client)
            : thread_([this, &client] {
                  while (!stop_.load())
                      client.service(std::chrono::milliseconds(10));
              })
        {
        }
        ~KeepAnswering() { stop(); }
        void stop()
        {
            stop_.store(true);
            if (thread_.joinable())
                thread_.join();
        }

    private:
        std::atomic<bool> stop_{false};
        std::thread thread_;
    };

    // Lines about one peer's snapshots are counted per second: the next
    // case starts in a new one.
    void nextSecond() { bystander.service(std::chrono::milliseconds(1100)); }

    TempDir dir;
    int port = 0;
    uint32_t build = 0;
    std::unique_ptr<OrvProcess> server;
    ProtocolClient bystander;
};

enum class Form { Short, Overlong, Garbage };

// The bytes of one hostile packet of the type (the compression of the
// session is applied by the client's send).
CBitStream hostilePacket(uint8_t type, Form form, uint32_t key, std::mt19937& random)
{
    CBitStream packet;
    packet.write_u8(type);
    switch (form) {
    case Form::Short:
        break;
    case Form::Overlong:
        packet.write_u32(key);
        for (int i = 0; i < 3000; ++i)
            packet.write_u8(0xAB);
        break;
    case Form::Garbage:
        for (int i = 0; i < 64; ++i)
            packet.write_u8(static_cast<uint8_t>(random()));
        break;
    }
    return packet;
}

// Twice the time the server gives a connection attempt.
constexpr std::chrono::seconds kRetryConnectAfter(10);

TEST_F(HostileServer, EveryPacketTypeShortOverlongOrGarbageAtEveryJoinStep)
{
    std::vector<uint8_t> types;
    for (int t = 0; t <= 28; ++t)
        types.push_back(static_cast<uint8_t>(t));
    for (int t : {149, 150, 151, 152, 200, 255})
        types.push_back(static_cast<uint8_t>(t));
    struct Case
    {
        uint8_t type;
        Form form;
    };
    std::vector<Case> cases;
    for (uint8_t type : types)
        for (Form form : {Form::Short, Form::Overlong, Form::Garbage})
            cases.push_back({type, form});
    std::mt19937 random(20261217);

    for (JoinStep step : {JoinStep::Connected, JoinStep::SecuritySent, JoinStep::ResourcesSent, JoinStep::CachesSent,
                          JoinStep::ScriptsSent, JoinStep::InGame}) {
        constexpr size_t kBatch = 24;
        for (size_t first = 0; first < cases.size(); first += kBatch) {
            const size_t count = std::min(kBatch, cases.size() - first);
            std::vector<std::unique_ptr<ProtocolClient>> clients;
            std::vector<std::chrono::steady_clock::time_point> connectStarted;
            for (size_t i = 0; i < count; ++i) {
                clients.push_back(std::make_unique<ProtocolClient>());
                ASSERT_TRUE(clients.back()->startConnect(port));
                connectStarted.push_back(std::chrono::steady_clock::now());
            }
            // Every client to the step, side by side.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            for (;;) {
                size_t ready = 0;
                // A name of its own each: a client that reports itself for
                // speed hacking (packet 27) gets its name banned.
                for (size_t i = 0; i < clients.size(); ++i) {
                    auto& client = clients[i];
                    client->service(std::chrono::milliseconds(0));
                    // The server drops a connection attempt not completed
                    // within 5 s (on a loaded machine the handshake of one
                    // of a batch can take that long): such a client tries
                    // again, as a player's would.
                    if (!client->connected && std::chrono::steady_clock::now() - connectStarted[i] > kRetryConnectAfter) {
                        client = std::make_unique<ProtocolClient>();
                        ASSERT_TRUE(client->startConnect(port));
                        connectStarted[i] = std::chrono::steady_clock::now();
                        continue;
                    }
                    const std::string name = "Hostile" + std::to_string(int(step)) + "x" + std::to_string(first + i);
                    if (client->connected && client->advance(step, build, name))
                        ++ready;
                }
                if (ready == count)
                    break;
                ASSERT_LT(std::chrono::steady_clock::now(), deadline)
                    << "step " << int(step) << " reached by " << ready << " of " << count << "\n"
                    << server->output();
                bystander.service(std::chrono::milliseconds(5));
            }
            // One hostile packet each.
            for (size_t i = 0; i < count; ++i) {
                const Case& c = cases[first + i];
                clients[i]->send(hostilePacket(c.type, c.form, clients[i]->key, random));
            }
            for (int round = 0; round < 20; ++round) {
                for (auto& client : clients)
                    client->service(std::chrono::milliseconds(0));
                bystander.service(std::chrono::milliseconds(10));
            }
        }
        expectServerWellAndBystanderUntouched();
    }
    // Bad input prints a bounded number of lines: at most a few per peer.
    EXPECT_LT(countLines(server->outputLines(), "error"), 6 * cases.size() * 6) << server->output();
}

TEST_F(HostileServer, EmptyOversizeAndBadlyTaggedPacketsDropTheirPeer)
{
    // An empty packet.
    ProtocolClient empty;
    ASSERT_TRUE(empty.connect(port));
    ASSERT_TRUE(empty.joinUntil(JoinStep::SecuritySent, build));
    empty.sendRaw({});
    EXPECT_TRUE(empty.waitForDisconnect());
    EXPECT_TRUE(server->waitForLine("no packet_type received 0 0")) << server->output();

    // A packet far larger than a joining peer may send.
    ProtocolClient large;
    ASSERT_TRUE(large.connect(port));
    ASSERT_TRUE(large.joinUntil(JoinStep::SecuritySent, build));
    std::vector<uint8_t> big(300 * 1024, 0x5A);
    big[0] = 3;
    large.sendRaw(big);
    EXPECT_TRUE(large.waitForDisconnect());
    EXPECT_TRUE(server->waitForLine("is too large")) << server->output();

    // Tagged as compressed, but junk.
    ProtocolClient junk;
    ASSERT_TRUE(junk.connect(port));
    ASSERT_TRUE(junk.joinUntil(JoinStep::SecuritySent, build));
    ASSERT_TRUE(junk.compression) << "the server compresses by default";
    std::vector<uint8_t> tagged{0x03, 0x99, 0x42, 0x17, 0xFF, 0x00, 0x13, 0x37, 0x01};
    junk.sendRaw(tagged);
    EXPECT_TRUE(junk.waitForDisconnect());
    EXPECT_TRUE(server->waitForLine("no compression tag")) << server->output();

    expectServerWellAndBystanderUntouched();
}

TEST_F(HostileServer, WrongKeyWrongOrderAndJoinPacketsAfterAdmission)
{
    KeepAnswering keepBystander(bystander);
    // A wrong key: reason 1, sent before the disconnect.
    ProtocolClient wrongKey;
    ASSERT_TRUE(wrongKey.connect(port));
    auto security = wrongKey.waitFor(1);
    ASSERT_TRUE(security.has_value());
    u32 key = 0;
    ASSERT_TRUE(security->saferead_u32(key));
    CBitStream answer;
    answer.write_u8(1);
    answer.write_u32((key + 1) % 10000);
    answer.write_u32(build);
    answer.write_string("");
    answer.write_u32(kTestHardwareId + (key + 1) % 10000);
    answer.write_string("Wrong");
    answer.write_string("");
    answer.write_u8(0);
    answer.write_bool(false);
    wrongKey.compression = true;
    wrongKey.send(answer);
    EXPECT_TRUE(wrongKey.waitForDisconnect());
    ASSERT_TRUE(wrongKey.disconnectReason.has_value());
    EXPECT_EQ(*wrongKey.disconnectReason, 1);
    EXPECT_TRUE(server->waitForLine("reason: Wrong Key")) << server->output();

    // The security answer twice: the second is out of order, reason 19.
    ProtocolClient twice;
    ASSERT_TRUE(twice.connect(port));
    ASSERT_TRUE(twice.joinUntil(JoinStep::ResourcesSent, build, "Twice"));
    CBitStream again;
    again.write_u8(1);
    again.write_u32(twice.key);
    again.write_u32(build);
    again.write_string("");
    again.write_u32(kTestHardwareId + twice.key);
    again.write_string("Twice");
    again.write_string("");
    again.write_u8(0);
    again.write_bool(false);
    twice.send(again);
    EXPECT_TRUE(twice.waitForDisconnect());
    ASSERT_TRUE(twice.disconnectReason.has_value());
    EXPECT_EQ(*twice.disconnectReason, 19);

    // Another build: refused with the build reason.
    ProtocolClient newer;
    ASSERT_TRUE(newer.connect(port));
    ASSERT_TRUE(newer.joinUntil(JoinStep::SecuritySent, build + 1, "Newer"));
    EXPECT_TRUE(newer.waitForDisconnect());
    ASSERT_TRUE(newer.disconnectReason.has_value());
    EXPECT_EQ(*newer.disconnectReason, 3);

    // Join packets from an admitted player are ignored: it stays, keeps its
    // name, and nothing is sent back.
    ProtocolClient admitted;
    ASSERT_TRUE(admitted.connect(port));
    ASSERT_TRUE(admitted.joinUntil(JoinStep::InGame, build, "Admitted"));
    // Snapshots (type 6) keep coming to a player in game; nothing else may.
    auto notSnapshots = [&] {
        size_t n = 0;
        for (uint8_t type : admitted.receivedTypes)
            n += type != 6 ? 1 : 0;
        return n;
    };
    const size_t received = notSnapshots();
    CBitStream late1;
    late1.write_u8(1);
    late1.write_u32(admitted.key);
    late1.write_u32(build);
    late1.write_string("");
    late1.write_u32(kTestHardwareId + admitted.key);
    late1.write_string("Impostor");
    late1.write_string("");
    late1.write_u8(0);
    late1.write_bool(false);
    admitted.send(late1);
    CBitStream late5;
    late5.write_u8(5);
    late5.write_u32(admitted.key);
    late5.write_string("Impostor");
    admitted.send(late5);
    CBitStream late3;
    late3.write_u8(3);
    late3.write_u32(admitted.key);
    late3.write_u32(kTestHardwareId);
    late3.write_u16(0);
    admitted.send(late3);
    admitted.service(std::chrono::milliseconds(800));
    EXPECT_FALSE(admitted.ended);
    EXPECT_FALSE(admitted.disconnectReason.has_value());
    EXPECT_EQ(notSnapshots(), received);
    // The player in game gets its snapshots.
    EXPECT_GT(admitted.receivedTypes.size(), received);
    EXPECT_EQ(countLines(server->outputLines(), "Impostor"), 0u) << server->output();

    keepBystander.stop();
    expectServerWellAndBystanderUntouched();
}

TEST_F(HostileServer, TwoHundredConnectsThatNeverAnswerAreCappedAndTimedOut)
{
    std::vector<std::unique_ptr<ProtocolClient>> silent;
    for (int i = 0; i < 200; ++i) {
        silent.push_back(std::make_unique<ProtocolClient>());
        ASSERT_TRUE(silent.back()->startConnect(port));
    }
    for (int round = 0; round < 100; ++round) {
        for (auto& client : silent)
            client->service(std::chrono::milliseconds(0));
        bystander.service(std::chrono::milliseconds(10));
    }
    size_t connected = 0;
    for (auto& client : silent)
        connected += client->connected ? 1 : 0;
    // One address holds at most 40 peers; the bystander is one of them.
    EXPECT_GT(connected, 0u);
    EXPECT_LE(connected, 39u);
    expectServerWellAndBystanderUntouched();

    // The joins that never answer (their ENet connections kept alive) are
    // dropped once their time is up.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    size_t ended = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        ended = 0;
        for (auto& client : silent) {
            client->service(std::chrono::milliseconds(0));
            ended += client->connected && client->ended ? 1 : 0;
        }
        bystander.service(std::chrono::milliseconds(10));
        if (ended == connected)
            break;
    }
    EXPECT_EQ(ended, connected);
    // Each was told why before it was dropped.
    for (auto& client : silent)
        if (client->connected) {
            ASSERT_TRUE(client->disconnectReason.has_value());
            EXPECT_EQ(*client->disconnectReason, 17);
        }
    // A few lines a second about time-outs; the rest are counted in one line.
    auto accounted = [&] {
        size_t n = 0;
        for (const std::string& line : server->outputLines()) {
            size_t more = 0;
            if (line.find("timed out") != std::string::npos)
                ++n;
            else if (const auto at = line.find("Server: "); at != std::string::npos &&
                     std::sscanf(line.c_str() + at, "Server: %zu more time-outs not shown", &more) == 1)
                n += more;
        }
        return n;
    };
    const auto linesDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (accounted() < connected && std::chrono::steady_clock::now() < linesDeadline)
        bystander.service(std::chrono::milliseconds(20));
    EXPECT_EQ(accounted(), connected) << server->output();
    // They connected within a second or two, so they time out within as few.
    if (connected > 20)
        EXPECT_LT(countLines(server->outputLines(), "timed out"), connected) << server->output();
    expectServerWellAndBystanderUntouched();
}

// A snapshot from a client in game: its own counter, an acknowledgement, the
// body length (the body's own unless given) and the body.
CBitStream clientSnapshot(uint32_t counter, uint32_t ack, const CBitStream& body,
                          std::optional<uint32_t> bodyBits = std::nullopt)
{
    CBitStream packet;
    packet.write_u8(6);
    packet.write_u32(counter);
    packet.write_u32(ack);
    packet.write_u32(bodyBits.value_or(body.getBitsUsed()));
    if (body.getBitsUsed() > 0)
        packet.writeBitStream(&body, 0, static_cast<s32>(body.getBitsUsed()));
    return packet;
}

// Services the hostile client and the bystander until the hostile client's
// connection ended or the time is up; true when it ended.
bool serviceUntilEnded(ProtocolClient& hostile, ProtocolClient& bystander, std::chrono::seconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!hostile.ended && std::chrono::steady_clock::now() < deadline) {
        hostile.service(std::chrono::milliseconds(0));
        bystander.service(std::chrono::milliseconds(10));
    }
    return hostile.ended;
}

TEST_F(HostileServer, OnceMessagesOnlyAServerSendsAreRefusedFromAClientUntilItIsDropped)
{
    struct Case {
        uint8_t type;
        std::string line;
    };
    // 72 from a client follows the authority rule of 71: this holder is
    // no object of the sender's.
    const Case cases[] = {
        {53, "Refused once message 53 from a client"}, {54, "Refused once message 54 from a client"},
        {58, "Refused once message 58 from a client"}, {65, "Refused once message 65 from a client"},
        {68, "Refused once message 68 from a client"}, {69, "Refused once message 69 from a client"},
        {72, "(PACKET_SNAPSHOT_ONCE_PROPERTY_CREATE)"},
    };
    for (const Case& c : cases) {
        nextSecond();
        ProtocolClient hostile;
        ASSERT_TRUE(hostile.connect(port));
        ASSERT_TRUE(hostile.joinUntil(JoinStep::InGame, build, "Sender" + std::to_string(c.type))) << server->output();
        // It answers nothing by itself from here on: its fail count does not
        // grow with good snapshots.
        hostile.acknowledgeSnapshots = false;
        uint32_t counter = hostile.ownSnapshotCounter;
        for (int sent = 0; sent < 60 && !hostile.ended; ++sent) {
            // The type with a few plausible bytes after it.
            CBitStream message;
            message.write_u8(c.type);
            for (int i = 0; i < 12; ++i)
                message.write_u8(static_cast<uint8_t>(1 + i));
            CBitStream body;
            body.write_u8(52);
            body.write_u32(++counter);
            body.write_u32(message.getBitsUsed());
            body.write_u16(1);
            body.writeBitStream(&message, 0, static_cast<s32>(message.getBitsUsed()));
            hostile.service(std::chrono::milliseconds(0));
            hostile.send(clientSnapshot(counter, hostile.serverSnapshotCounter, body));
            bystander.service(std::chrono::milliseconds(5));
        }
        // Sixteen bad snapshots in a row end a fresh peer.
        EXPECT_TRUE(serviceUntilEnded(hostile, bystander, std::chrono::seconds(30))) << int(c.type) << server->output();
        EXPECT_TRUE(waitForServerLine(c.line)) << c.line << server->output();
    }
    expectServerWellAndBystanderUntouched();
}

TEST_F(HostileServer, RulesPacketsAndCommandsTheRulesNeverAddedAreRefusedFromAClientThatStaysConnected)
{
    ProtocolClient hostile;
    ASSERT_TRUE(hostile.connect(port));
    ASSERT_TRUE(hostile.joinUntil(JoinStep::InGame, build, "Commander")) << server->output();
    hostile.acknowledgeSnapshots = false;
    uint32_t counter = hostile.ownSnapshotCounter;
    // Net id 0 (the rules), no parameters: an engine id and two script ids
    // the server's rules never added.
    for (uint8_t wireId : {uint8_t(5), uint8_t(120), uint8_t(250)}) {
        CBitStream message;
        message.write_u8(70);
        message.write_u16(0);
        message.write_u32(0);
        message.write_u8(wireId);
        CBitStream body;
        body.write_u8(52);
        body.write_u32(++counter);
        body.write_u32(message.getBitsUsed());
        body.write_u16(1);
        body.writeBitStream(&message, 0, static_cast<s32>(message.getBitsUsed()));
        hostile.service(std::chrono::milliseconds(0));
        hostile.send(clientSnapshot(counter, hostile.serverSnapshotCounter, body));
        EXPECT_TRUE(waitForServerLine("Refused rules command " + std::to_string(wireId) + " from Commander"))
            << server->output();
    }
    // The rules are the server's to send.
    CBitStream rules;
    rules.write_u8(22);
    for (int i = 0; i < 40; ++i)
        rules.write_u8(static_cast<uint8_t>(0x5A + i));
    hostile.send(rules);
    EXPECT_TRUE(waitForServerLine("Ignored a rules packet from a client")) << server->output();
    hostile.service(std::chrono::milliseconds(200));
    EXPECT_FALSE(hostile.ended);
    EXPECT_FALSE(hostile.disconnectReason.has_value());
    expectServerWellAndBystanderUntouched();
}

TEST_F(HostileServer, SnapshotCountersAndLengthsOutOfRangeAreBadUntilThePeerIsDropped)
{
    enum class Bad { AckAhead, AckFar, BodyOverrun, ShortHeader };
    struct Case {
        Bad bad;
        const char* line;
    };
    const Case cases[] = {
        {Bad::AckAhead, "Bad snapshot: acknowledges "},
        {Bad::AckFar, "Bad snapshot: acknowledges 4294967295"},
        {Bad::BodyOverrun, "Bad snapshot: body of 1073741824 bits"},
        {Bad::ShortHeader, "Bad snapshot: the header is short"},
    };
    for (const Case& c : cases) {
        nextSecond();
        ProtocolClient hostile;
        ASSERT_TRUE(hostile.connect(port));
        ASSERT_TRUE(hostile.joinUntil(JoinStep::InGame, build, "Counter" + std::to_string(int(c.bad))))
            << server->output();
        hostile.acknowledgeSnapshots = false;
        uint32_t counter = hostile.ownSnapshotCounter;
        for (int sent = 0; sent < 60 && !hostile.ended; ++sent) {
            hostile.service(std::chrono::milliseconds(0));
            CBitStream empty;
            CBitStream packet;
            switch (c.bad) {
            case Bad::AckAhead:
                packet = clientSnapshot(++counter, hostile.serverSnapshotCounter + 1000, empty);
                break;
            case Bad::AckFar:
                packet = clientSnapshot(++counter, 0xFFFFFFFFu, empty);
                break;
            case Bad::BodyOverrun:
                packet = clientSnapshot(++counter, hostile.serverSnapshotCounter, empty, 1u << 30);
                break;
            case Bad::ShortHeader:
                packet.write_u8(6);
                packet.write_u32(++counter);
                packet.write_u8(1);
                break;
            }
            hostile.send(packet);
            bystander.service(std::chrono::milliseconds(5));
        }
        EXPECT_TRUE(serviceUntilEnded(hostile, bystander, std::chrono::seconds(30))) << c.line << server->output();
        EXPECT_TRUE(waitForServerLine(c.line)) << c.line << server->output();
    }
    expectServerWellAndBystanderUntouched();
}

TEST_F(HostileServer, AClientThatStopsAcknowledgingIsDroppedAndTheOtherPlays)
{
    ProtocolClient silent;
    ASSERT_TRUE(silent.connect(port));
    ASSERT_TRUE(silent.joinUntil(JoinStep::InGame, build, "Silent")) << server->output();
    silent.acknowledgeSnapshots = false;
    // 391 snapshots unanswered, at 30 a second.
    EXPECT_TRUE(serviceUntilEnded(silent, bystander, std::chrono::seconds(60))) << server->output();
    EXPECT_TRUE(waitForServerLine("Disconnecting peer : no response for ")) << server->output();
    expectServerWellAndBystanderUntouched();
}

} // namespace

} // namespace net_hostile_e2e_test
