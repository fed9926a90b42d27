// The built-in commands over the game module's real wiring: the network
// session's side, the player manager's players with their peers, the net
// object table.
#include <enet/enet.h>

#include <gtest/gtest.h>

#include "game/BuiltinCommandWiring.h"
#include "app/TextUtils.h"
#include "game/WorldTask.h"
#include "map/Map.h"
#include "console/BuiltinCommandServices.h"
#include "data/ConsoleCapture.h"
#include "net/session/Net.h"
#include "rules/Player.h"
#include "rules/PlayerManager.h"
#include "app/ProcessRole.h"
#include "support/FreePort.h"
#include "support/OrvProcess.h"

#include <chrono>
#include <thread>

namespace {

// Starts every test as a hosting server with two players: alice on a hand-filled peer and Robo, a
// bot without one. Commands then run through the real console, and their printed lines are
// compared.
class BuiltinCommandWiringTest : public ::testing::Test
{
protected:
    BuiltinCommandWiringTest()
    {
        processRole().hostsServer = true;
        setPlayerManager(&manager);
        wireBuiltinCommands();

        peer.address.host = 0x0200000A; // 10.0.0.2, network byte order
        peer.address.port = 50571;
        peer.connectID = 77;
        // 65536 is ENet's full scale for packet loss, and /netperf prints this raw number rather
        // than a percentage.
        peer.packetLoss = 65536;
        peer.packetLossVariance = 10;
        CPlayer* human = manager.AddPlayer(&peer);
        human->setUsername("alice");
        human->setCharacterName("Alice");
        // The listings expect 105 for this 5: the hwid shown is not the number stored.
        human->hwid = 5;
        human->SetNetworkID(40);

        // Without a peer the bot is listed as "[local]" and stays out of the average loss: 65536
        // over one player is 65536, while counting the bot as zero would give 32768.
        CPlayer* bot = manager.AddPlayer(nullptr, new CPlayer());
        bot->bot = true;
        bot->setUsername("Robo");
        bot->setCharacterName("Robo2");
        bot->SetNetworkID(41);
    }
    ~BuiltinCommandWiringTest() override
    {
        // The manager is a member and dies right after this body, so the global pointer to it is
        // cleared first, and the wired services go back to their empty defaults for the next test.
        setPlayerManager(nullptr);
        builtinCommandServices() = BuiltinCommandServices{};
    }

    // The lines a command prints, without the echo and the empty row after it.
    std::vector<std::string> run(const wchar_t* line)
    {
        console.lines.clear();
        console.Execute(line);
        std::vector<std::string> texts;
        for (const auto& printed : console.lines)
            texts.push_back(printed.text);
        // The expectation does not stop the function, so the size is tested again below: with a
        // single line, begin + 1 would lie past end - 1.
        EXPECT_GE(texts.size(), 2u);
        if (texts.size() < 2)
            return texts;
        return std::vector<std::string>(texts.begin() + 1, texts.end() - 1);
    }

    ConsoleCapture console;
    CNet net;
    CPlayerManager manager;
    // Zeroed by the braces, so only the fields set in the constructor hold anything; it belongs to
    // no ENet host.
    ENetPeer peer{};
};

using Lines = std::vector<std::string>;

TEST_F(BuiltinCommandWiringTest, ListingsOfTheRealPlayersAndNetObjects)
{
    struct Case
    {
        const wchar_t* line;
        Lines expected;
    };
    // The first seven characters of a player row are a column: blank for alice, "BOT" for the bot.
    // Without a map, /loadmap and /savemap answer with the argument message even though a name was
    // given.
    const Case cases[] = {
        {L"/players",
         {"List of Players ------ use RCON to get IP and hwid info", "       [alice] (id 40) (ip 10.0.0.2) (hwid 105)",
          "BOT    [Robo] (id 41)"}},
        {L"/netperf",
         {"Listing players with network performance information",
          "[ net ] alice (charname 'Alice'): id 40, ip 10.0.0.2, hwid 105, packet loss 65536 (var 10)",
          "[local] Robo (charname 'Robo2')", "Average packet loss is 65536.000000"}},
        {L"/netobjects", {"'player' [id 40] [type 1] [killed 0]", "'player' [id 41] [type 1] [killed 0]"}},
        // No world task: no map, no rules.
        {L"/mapscripts", {"Current map scripts:"}},
        {L"/rulesscripts", {"Current rules scripts:"}},
        {L"/loadmap Maps/first.png", {"Incorrect number of arguments"}},
        {L"/savemap mine", {"Incorrect number of arguments"}},
        {L"/restartmap", {}},
        {L"/logout", {}},
        {L"/rcon /players", {"Command must be executed clientside"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run(c.line), c.expected) << toUtf8(core::stringw(c.line));
}

TEST_F(BuiltinCommandWiringTest, SidesFollowTheNetworkSession)
{
    // The commands were wired while this was true, so the changed answers show that the role is
    // read when a command runs. The player list now marks alice as "REMOTE" and leaves out her ip
    // and hwid.
    processRole().hostsServer = false;
    EXPECT_EQ(run(L"/netperf"), (Lines{"Command works only on server, use /rcon"}));
    EXPECT_EQ(run(L"/logout"), (Lines{"Command must be executed serverside"}));
    EXPECT_EQ(run(L"/players"), (Lines{"List of Players ------ use RCON to get IP and hwid info",
                                       "REMOTE [alice] (id 40)", "BOT    [Robo] (id 41)"}));
    processRole().isClient = true;
    // A client without a pump to its server sends nothing and says nothing.
    EXPECT_EQ(run(L"/rcon /players"), Lines{});
}

TEST_F(BuiltinCommandWiringTest, NoPlayerManagerPrintsNothing)
{
    // Cleared after the wiring, so the commands must look the manager up on each run; without one,
    // not even the heading is printed.
    setPlayerManager(nullptr);
    EXPECT_EQ(run(L"/players"), Lines{});
    EXPECT_EQ(run(L"/netperf"), Lines{});
}

// "/connect" on a client connects to a real server of ours; a dedicated
// server (hosting, no client host, no drawing driver) refuses it and keeps
// hosting.
TEST_F(BuiltinCommandWiringTest, ConnectJoinsARealServerFromAClientAndADedicatedServerRefuses)
{
    orvtest::TempDir serverDir;
    orvtest::prepareServerDir(serverDir.path());
    const int port = orvtest::freePort();
    orvtest::OrvProcess server(serverDir.path(), {"port", std::to_string(port)});
    // The server process has to be up with its map before a client can join it.
    ASSERT_TRUE(server.waitForLine("Map loaded: ")) << server.output() << server.errorOutput();
    const std::wstring line = L"/connect 127.0.0.1:" + std::to_wstring(port);

    // Hosting without a client: refused, the host stays.
    ENetAddress own{};
    own.host = ENET_HOST_ANY;
    // The system picks this port, which keeps the local host off the one the server process
    // listens on.
    own.port = ENET_PORT_ANY;
    ENetHost* hosted = enet_host_create(&own, 4, 2, 0, 0);
    ASSERT_NE(hosted, nullptr);
    net.serverHost = hosted;
    EXPECT_EQ(run(line.c_str()), (Lines{"connect: a dedicated server does not join another server"}));
    EXPECT_EQ(net.serverHost, hosted);
    EXPECT_EQ(net.clientHost, nullptr);
    // Cleared before the host is destroyed, so net never points at a dead host, and so that the
    // next /connect no longer finds a server here.
    net.serverHost = nullptr;
    enet_host_destroy(hosted);

    // A client connects.
    processRole().hostsServer = false;
    run(line.c_str());
    ASSERT_NE(net.clientHost, nullptr);
    ASSERT_NE(net.serverPeer, nullptr);
    // ENet keeps an address's port in host byte order, so it compares directly with the number
    // typed.
    EXPECT_EQ(net.serverPeer->address.port, port);
    // The handshake only advances while client_Update is called, so the loop pumps it every 5 ms,
    // for at most 90 seconds. The peer is checked for null on each round and once more after the
    // loop, before its state is read.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (!(net.serverPeer && net.serverPeer->state == ENET_PEER_STATE_CONNECTED) &&
           std::chrono::steady_clock::now() < end) {
        net.client_Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_NE(net.serverPeer, nullptr);
    EXPECT_EQ(net.serverPeer->state, ENET_PEER_STATE_CONNECTED);
    net.DisconnectClient();
    // The line comes from the other process, which shows that the disconnect reached the server
    // and did not just end the client's side.
    EXPECT_TRUE(server.waitForLine("Server: Player disconnected")) << server.output();
    // A wrong number of words changes nothing.
    EXPECT_EQ(run(L"/connect"), (Lines{"Incorrect number of arguments"}));
    EXPECT_EQ(net.clientHost, nullptr);
}

TEST(BuiltinCommandWiringWorld, MapCommandsReachTheWorldsMap)
{
    ConsoleCapture console;
    CNet net;
    processRole().hostsServer = true;
    CWorldTask world;
    wireBuiltinCommands();
    world.map = new CMap();

    // Unlike the fixture's run, this one keeps the echoed command and the closing empty row, so
    // the expected lists contain both.
    auto run = [&](const wchar_t* line) {
        console.lines.clear();
        console.Execute(line);
        std::vector<std::string> texts;
        for (const auto& printed : console.lines)
            texts.push_back(printed.text);
        return texts;
    };
    EXPECT_EQ(run(L"/mapscripts"), (Lines{"/mapscripts", "Current map scripts:", ""}));
    // The map is there now, so the name is searched; the file index knows no such map.
    EXPECT_EQ(run(L"/loadmap nowhere"),
              (Lines{"/loadmap nowhere", "Match not found for file nowhere", "Could not load map from file!", ""}));
    // The map's own path check refuses a way out of its folder.
    EXPECT_EQ(run(L"/savemap ../outside"),
              (Lines{"/savemap ../outside",
                     "savemap: the name must be a plain relative name (no \"..\", no absolute path)", ""}));
    // An absolute path gets the same refusal as one that climbs out with "..".
    EXPECT_EQ(run(L"/savemap /etc/x"),
              (Lines{"/savemap /etc/x", "savemap: the name must be a plain relative name (no \"..\", no absolute path)",
                     ""}));
    // The services are global and would otherwise outlive the world and net they were wired to.
    builtinCommandServices() = BuiltinCommandServices{};
}

} // namespace
