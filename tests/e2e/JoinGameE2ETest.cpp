// A player's game on a stock server, end to end: a joined client is given a
// team and a character at once and again after every map change; a peer whose
// snapshots trail far behind is kicked for its ping and told so, one that
// trails a little is not; a kicked or banned client reads why and ends on its
// own with a failure status, as a client without a window ends whenever its
// game does.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/FreePort.h"
#include "support/ClientEnd.h"
#include "support/OrvProcess.h"
#include "support/StopInOrder.h"
#include "support/OutputLines.h"
#include "support/ProtocolClient.h"
#include "support/TcpLineClient.h"

using namespace orvtest;
using namespace std::chrono_literals;

namespace joingame {

// Far beyond the few seconds a spawn takes (the respawn time is 3.5 s), far
// below the round of minutes after which the rules bring everyone back.
constexpr auto kSpawnDeadline = 30s;

// A stock Base server with its remote console, ticking without players.
struct StockServer
{
    // `prepare` adds to the server's folder before the server starts.
    explicit StockServer(const std::function<void(const TempDir&)>& prepare = {})
    {
        prepareServerDir(dir.path());
        writeFile(dir.file("autoconfig.cfg"), "sv_tcpr = 1\nsv_rconpassword = " + secret +
                                                  "\nsv_canpause = 0\nsv_mapcycle_shuffle = 0\n");
        if (prepare)
            prepare(dir);
        orv = std::make_unique<OrvProcess>(dir.path(), std::vector<std::string>{"port", std::to_string(port)});
    }

    // Logs the remote console in, once the map is loaded; false when either
    // did not come.
    bool startConsole()
    {
        if (!orv->waitForLine("TCPR started successfully") || !orv->waitForLine("Map loaded: "))
            return false;
        rcon = std::make_unique<TcpLineClient>(port);
        if (!rcon->connected)
            return false;
        rcon->send(secret + "\r\n");
        return orv->waitForLine("is now authenticated.");
    }

    void command(const std::string& line) const { rcon->send(line + "\r\n"); }

    // True once the server's game time has gone on by `ticks` from the time
    // it answers now (polled).
    bool ticksOn(int ticks)
    {
        const std::string mark = "game time now ";
        auto ask = [&](size_t answers) -> long {
            command("print(\"" + mark + "\" + getGameTime());");
            if (!orv->waitForLines(mark, answers))
                return -1;
            const std::vector<std::string> lines = orv->outputLines();
            long last = -1;
            for (const std::string& line : lines)
                if (const auto at = line.find(mark); at != std::string::npos)
                    last = std::atol(line.c_str() + at + mark.size());
            return last;
        };
        size_t answers = size_t(countLines(orv->outputLines(), mark));
        const long start = ask(++answers);
        const auto deadline = std::chrono::steady_clock::now() + defaultTimeout;
        while (start >= 0 && std::chrono::steady_clock::now() < deadline) {
            const long now = ask(++answers);
            if (now < 0)
                return false;
            if (now >= start + ticks)
                return true;
            // Asked a few times a second: a flood of questions would slow
            // the ticks it waits for.
            std::this_thread::sleep_for(200ms);
        }
        return false;
    }

    const std::string secret = "join-game-Basalt-7";
    TempDir dir;
    const int port = freePort();
    std::unique_ptr<OrvProcess> orv;
    std::unique_ptr<TcpLineClient> rcon;
};

// Our client, joining the server as the named player.
struct JoinedClient
{
    JoinedClient(const StockServer& server, const std::string& name)
    {
        prepareServerDir(dir.path());
        writeFile(dir.file("autoconfig.cfg"), "cl_name = " + name + "\n");
        orv = std::make_unique<OrvProcess>(dir.path(), withOwnPort({"join", "127.0.0.1:" + std::to_string(server.port)}));
    }
    TempDir dir;
    std::unique_ptr<OrvProcess> orv;
};

TEST(JoinGameE2E, AJoinedPlayerGetsATeamAndACharacterAtOnceAndAfterEveryMapChange)
{
    StockServer server;
    ASSERT_TRUE(server.startConsole()) << server.orv->output() << server.orv->errorOutput();
    OrvProcess& orv = *server.orv;
    JoinedClient fourth(server, "Fourth");
    OrvProcess& client = *fourth.orv;
    ASSERT_TRUE(client.waitForLine("Client: joined the server's game")) << client.output() << orv.output();
    // The join itself asks to spawn: the rules place the player and queue it.
    ASSERT_TRUE(orv.waitForLine("Fourth joined ", kSpawnDeadline)) << orv.output();
    EXPECT_EQ(countLines(orv.outputLines(), "Fourth joined no team"), 0) << orv.output();
    ASSERT_TRUE(orv.waitForLine("Fourth spawned as character of team", kSpawnDeadline)) << orv.output();

    const auto spawns = [&] { return countLines(orv.outputLines(), "Fourth spawned as character of team"); };
    const std::vector<std::string> changes = {"/nextmap", "/loadmap Maps/Ridge.orv", "/nextmap"};
    for (const std::string& change : changes) {
        SCOPED_TRACE(change);
        const long mapsBefore = countLines(orv.outputLines(), "Map loaded: ");
        const long before = spawns();
        server.command(change);
        ASSERT_TRUE(orv.waitForLines("Map loaded: ", size_t(mapsBefore) + 1)) << orv.output();
        EXPECT_TRUE(orv.waitForLines("Fourth spawned as character of team", size_t(before) + 1, kSpawnDeadline))
            << orv.output() << client.output();
    }
    // A heavy spawn: a thousand crates at once reach the client. Its ping
    // (its snapshots' round trip) stays below the kick's 15 for the 20
    // seconds of checks a kick takes.
    server.command("for (int i = 0; i < 1000; i++) server_CreateBlob(\"Entities/Crate.cfg\", -1, "
                   "Vec2f(64 + (i % 50) * 8, 16 + (i / 50) * 8));");
    server.command("/echo crates made");
    ASSERT_TRUE(orv.waitForLine("crates made")) << orv.output();
    EXPECT_FALSE(orv.waitForLine("reason: High Ping", 25s)) << orv.output();
    server.command("print(\"ping of Peasant \" + getPlayerByUsername(\"Peasant\").getPing());");
    ASSERT_TRUE(orv.waitForLine("ping of Peasant ")) << orv.output();
    const std::string pingLine = orv.outputLines()[size_t(findLine(orv.outputLines(), "ping of Peasant "))];
    const int ping = std::atoi(pingLine.substr(pingLine.find("ping of Peasant ") + 16).c_str());
    EXPECT_GE(ping, 0) << pingLine;
    EXPECT_LT(ping, 15) << pingLine;
    // The client's copy of the rules places nobody; its ping never ran high.
    EXPECT_EQ(countLines(client.outputLines(), "joined no team"), 0) << client.output();
    EXPECT_EQ(countLines(orv.outputLines(), "reason: High Ping"), 0) << orv.output();
    EXPECT_EQ(countLines(client.outputLines(), "Your ping is too high"), 0) << client.output();
    stopInOrder(client);
    stopInOrder(orv);
}

// The ways an operator makes the game anew, each with the line that says it
// is done.
struct GameRemade
{
    const char* name;
    const char* command;
    const char* doneLine;
};

// Every player in game, two bots and a joined client, has a character again
// within the respawn time after each of them, as after the map cycle's next
// map (the round of minutes never ends in the test).
TEST(JoinGameE2E, EveryPlayerHasACharacterAgainAfterEachWayTheGameIsMadeAnew)
{
    StockServer server([](const TempDir& dir) {
        writeFile(dir.file("autoconfig.cfg"), readFile(dir.file("autoconfig.cfg")).value_or("") + "sv_bots = 2\n");
    });
    ASSERT_TRUE(server.startConsole()) << server.orv->output() << server.orv->errorOutput();
    OrvProcess& orv = *server.orv;
    JoinedClient sixth(server, "Sixth");
    OrvProcess& client = *sixth.orv;
    ASSERT_TRUE(client.waitForLine("Client: joined the server's game")) << client.output() << orv.output();

    // Asks the server how many players have a character, until all three
    // have; the statement's echo does not hold the answer's words.
    size_t asked = 0;
    const auto everyoneHasACharacter = [&] {
        const auto deadline = std::chrono::steady_clock::now() + kSpawnDeadline;
        while (std::chrono::steady_clock::now() < deadline) {
            server.command("int n = 0; for (int i = 0; i < getPlayersCount(); i++) if (getPlayer(i).getBlob() "
                           "!is null) n++; print(\"with a charac\" + \"ter: \" + n + \" of \" + getPlayersCount());");
            if (!orv.waitForLines("with a character: ", ++asked))
                return false;
            const std::vector<std::string> lines = orv.outputLines();
            for (auto line = lines.rbegin(); line != lines.rend(); ++line)
                if (line->find("with a character: ") != std::string::npos) {
                    if (line->find("with a character: 3 of 3") != std::string::npos)
                        return true;
                    break;
                }
            // Asked a few times a second: a flood of questions would slow
            // the ticks it waits for.
            std::this_thread::sleep_for(200ms);
        }
        return false;
    };
    ASSERT_TRUE(everyoneHasACharacter()) << orv.output();

    const GameRemade rows[] = {
        {"next map", "/nextmap", "Map loaded: "},
        {"named map", "/loadmap Maps/Ridge.orv", "Map loaded: "},
        {"rules loaded by a script", "LoadRules(\"Rules/Base/gamemode.cfg\");",
         "Loading game rules from Rules/Base/gamemode.cfg"},
        {"rules and map loaded by one statement",
         "LoadRules(\"Rules/Base/gamemode.cfg\"); LoadMap(\"Maps/Ridge.orv\");", "Map loaded: "},
        {"reloadall", "reloadall", "Map loaded: "},
        {"named map after reloadall", "/loadmap Maps/Meadow.orv", "Map loaded: "},
    };
    for (const GameRemade& row : rows) {
        SCOPED_TRACE(row.name);
        const long before = countLines(orv.outputLines(), row.doneLine);
        server.command(row.command);
        ASSERT_TRUE(orv.waitForLines(row.doneLine, size_t(before) + 1)) << orv.output();
        EXPECT_TRUE(everyoneHasACharacter()) << orv.output() << client.output();
    }
    stopInOrder(client);
    stopInOrder(orv);
}

// The character of a joined player is updated on the server after each
// snapshot of its client that carries it: it counts its ticks and joins the map (a blob
// on no map is seen by no player whose blob is on one: the others' blobs
// would reach that client with none of their changes, deaths included).
TEST(JoinGameE2E, TheServerUpdatesAJoinedPlayersCharacterAndKeepsItOnTheMap)
{
    StockServer server;
    ASSERT_TRUE(server.startConsole()) << server.orv->output() << server.orv->errorOutput();
    OrvProcess& orv = *server.orv;
    JoinedClient joined(server, "Fifth");
    OrvProcess& client = *joined.orv;
    ASSERT_TRUE(client.waitForLine("Client: joined the server's game")) << client.output() << orv.output();
    ASSERT_TRUE(orv.waitForLine("Fifth spawned as character of team", kSpawnDeadline)) << orv.output();
    ASSERT_TRUE(server.ticksOn(60)) << orv.output();
    server.command("CBlob@ b = getPlayerByUsername(\"Peasant\").getBlob(); CBlob@[] l; getMap().getBlobs(l); "
                   "bool on = false; for (uint i = 0; i < l.length; i++) if (l[i] is b) on = true; "
                   "print(\"character of Peasant: ticks \" + b.getTickSinceCreated() + (on ? \" on\" : \" off\") + "
                   "\" the map\");");
    // The console echoes the statement first: the answer is the second line.
    const std::string mark = "character of Peasant: ticks ";
    ASSERT_TRUE(orv.waitForLines(mark, 2)) << orv.output();
    std::string line;
    for (const std::string& each : orv.outputLines())
        if (each.find(mark) != std::string::npos && each.find("print(") == std::string::npos)
            line = each;
    EXPECT_GT(std::atoi(line.substr(line.find(mark) + mark.size()).c_str()), 0) << line;
    EXPECT_NE(line.find(" on the map"), std::string::npos) << line;
    stopInOrder(client);
    stopInOrder(orv);
}

// A peer that keeps acknowledging snapshots some way behind the newest.
struct LaggingPeer
{
    uint32_t lag;
    bool kicked;
};

class PingKick : public ::testing::TestWithParam<LaggingPeer>
{
};

TEST_P(PingKick, APeerWhoseSnapshotsTrailTooFarIsKickedForItsPingAndToldWhy)
{
    const LaggingPeer peer = GetParam();
    StockServer server;
    OrvProcess& orv = *server.orv;
    ASSERT_TRUE(orv.waitForLine("Map loaded: ")) << orv.output() << orv.errorOutput();
    const int build = buildFromServerOutput(orv.output());
    ProtocolClient client;
    ASSERT_TRUE(client.connect(server.port));
    client.acknowledgementLag = peer.lag;
    ASSERT_TRUE(client.joinUntil(JoinStep::InGame, build, "Laggard")) << orv.output();
    // 15 snapshots (450 ms at 30 a second) is the default limit of 350 ms
    // and its 100 ms margin; 600 checks above it, one a tick, make the kick.
    const bool ended = client.waitForDisconnect(peer.kicked ? 60s : 30s);
    EXPECT_EQ(ended, peer.kicked) << orv.output();
    if (peer.kicked) {
        ASSERT_TRUE(client.disconnectReason.has_value()) << orv.output();
        EXPECT_EQ(*client.disconnectReason, 6);
        EXPECT_TRUE(orv.waitForLine("Server: Disconnecting player ( User: Laggard ) ( IP: 127.0.0.1 ) reason: High Ping"))
            << orv.output();
    } else {
        EXPECT_EQ(countLines(orv.outputLines(), "reason: High Ping"), 0) << orv.output();
    }
    stopInOrder(orv);
}

INSTANTIATE_TEST_SUITE_P(Lags, PingKick, ::testing::Values(LaggingPeer{20, true}, LaggingPeer{14, false}),
                         [](const auto& info) { return "TrailingBy" + std::to_string(info.param.lag); });

// An operator's kick or ban of a joined client.
struct Removal
{
    const char* name;
    const char* command;
    std::vector<std::string> clientLines; // what the client reads
    const char* serverReason;
};

class Removed : public ::testing::TestWithParam<Removal>
{
};

TEST_P(Removed, TheClientReadsWhyAndEndsWithAFailureStatus)
{
    const Removal& removal = GetParam();
    StockServer server;
    ASSERT_TRUE(server.startConsole()) << server.orv->output() << server.orv->errorOutput();
    OrvProcess& orv = *server.orv;
    JoinedClient fifth(server, "Fifth");
    OrvProcess& client = *fifth.orv;
    ASSERT_TRUE(client.waitForLine("Client: joined the server's game")) << client.output() << orv.output();
    ASSERT_TRUE(orv.waitForLine("Fifth spawned as character of team", kSpawnDeadline)) << orv.output();
    server.command(removal.command);
    // A client without a login goes by the user name "Peasant".
    EXPECT_TRUE(orv.waitForLine(std::string("Server: Disconnecting player ( User: Peasant ) ( IP: 127.0.0.1 ) reason: ") +
                                removal.serverReason))
        << orv.output();
    expectClientEndsOnItsOwn(client);
    const std::vector<std::string> lines = client.outputLines();
    for (const std::string& line : removal.clientLines)
        EXPECT_NE(countLines(lines, line), 0) << line << "\n" << client.output();
    EXPECT_NE(countLines(lines, "Client: the game is over; the client stops"), 0) << client.output();
    stopInOrder(orv);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, Removed,
    ::testing::Values(Removal{"Kick", "/kick Fifth", {"You have been kicked from this server."}, "Kicked"},
                      Removal{"Ban",
                              "/ban Peasant 10 griefing",
                              {"You are banned on this server.", "Reason: griefing"},
                              "Banned"}),
    [](const auto& info) { return std::string(info.param.name); });

// The largest maps a server's script makes reach a joining client whole.
class HugeMap : public ::testing::TestWithParam<int>
{
};

TEST_P(HugeMap, AMapTheServerMakesReachesTheClient)
{
    const int side = GetParam();
    StockServer server;
    ASSERT_TRUE(server.startConsole()) << server.orv->output() << server.orv->errorOutput();
    OrvProcess& orv = *server.orv;
    const std::string sides = std::to_string(side);
    server.command("getMap().CreateTileMap(" + sides + ", " + sides + ", 8, \"world.png\");");
    server.command("/echo map made");
    ASSERT_TRUE(orv.waitForLine("map made")) << orv.output();
    // The server builds the new map's world in the ticks that follow; the
    // client joins once a second of game time has passed after them.
    ASSERT_TRUE(server.ticksOn(30)) << orv.output();
    JoinedClient sixth(server, "Sixth");
    OrvProcess& client = *sixth.orv;
    ASSERT_TRUE(client.waitForLine("Client: joined the server's game")) << client.output() << orv.output();
    EXPECT_TRUE(orv.waitForLine("Sixth spawned as character of team", kSpawnDeadline)) << orv.output() << client.output();
    EXPECT_EQ(countLines(orv.outputLines(), "was not sent"), 0) << orv.output();
    EXPECT_EQ(countLines(client.outputLines(), "Error on receiving map"), 0) << client.output();
    stopInOrder(client);
    stopInOrder(orv);
}

INSTANTIATE_TEST_SUITE_P(Sides, HugeMap, ::testing::Values(1400, 2000),
                         [](const auto& info) { return "Side" + std::to_string(info.param); });

// A client that cannot take what its server sends for the join leaves at
// once and ends: it neither waits for the server to give up on it nor takes
// the rest fragment by fragment.
TEST(JoinGameE2E, AClientRefusingTheServersScriptsLeavesAndEnds)
{
    // A rules script over the 4 MiB a client takes (a comment: the server
    // builds it at once).
    bool added = false;
    StockServer server([&](const TempDir& dir) {
        added = addBaseRulesScript(dir.path(), "Huge.as",
                                   "// " + std::string(4u * 1024u * 1024u + 16u, 'x') + "\nvoid onInit(CRules@ this) {}\n");
    });
    ASSERT_TRUE(added);
    OrvProcess& orv = *server.orv;
    ASSERT_TRUE(orv.waitForLine("Map loaded: ")) << orv.output() << orv.errorOutput();
    JoinedClient seventh(server, "Seventh");
    OrvProcess& client = *seventh.orv;
    expectClientEndsOnItsOwn(client);
    const std::vector<std::string> lines = client.outputLines();
    EXPECT_NE(countLines(lines, "over the limit of 4194304 bytes"), 0) << client.output();
    EXPECT_NE(countLines(lines, "Client: the server's scripts could not be taken; leaving the server"), 0)
        << client.output();
    EXPECT_EQ(countLines(lines, "Client: joined the server's game"), 0) << client.output();
    EXPECT_EQ(countLines(lines, "Disconnected for an unknown reason."), 0) << client.output();
    EXPECT_TRUE(orv.waitForLine("reason: Left Game")) << orv.output();
    stopInOrder(orv);
}

TEST(JoinGameE2E, AClientRefusingTheServersFilesLeavesAndEnds)
{
    // Three mod files of 100,000,000 bytes each (holes on the disk): more
    // than the 256 MiB one join downloads.
    StockServer server([](const TempDir& dir) {
        for (int i = 0; i < 3; ++i) {
            const std::string path = dir.file("Mods/bulky/Sounds/s" + std::to_string(i) + ".ogg");
            std::filesystem::create_directories(std::filesystem::path(path).parent_path());
            writeFile(path, "");
            std::filesystem::resize_file(path, 100000000);
        }
        writeFile(dir.file("mods.cfg"), "bulky = tester:bulky\n");
    });
    OrvProcess& orv = *server.orv;
    ASSERT_TRUE(orv.waitForLine("Map loaded: ")) << orv.output() << orv.errorOutput();
    JoinedClient eighth(server, "Eighth");
    OrvProcess& client = *eighth.orv;
    expectClientEndsOnItsOwn(client);
    const std::vector<std::string> lines = client.outputLines();
    EXPECT_NE(countLines(lines, "the server's files exceed 268435456 bytes; leaving the server"), 0) << client.output();
    EXPECT_LT(countLines(lines, "File fragment of a file not asked for"), 10) << client.output();
    EXPECT_EQ(countLines(lines, "Client: joined the server's game"), 0) << client.output();
    stopInOrder(orv);
}

} // namespace joingame
