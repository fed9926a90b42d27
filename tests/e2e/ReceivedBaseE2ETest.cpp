// A client of a server whose every Base script differs from the client's own
// (by a comment) receives every Base script and builds it: the join, a
// spawn, a death, chat and the next map play with no build error and no
// refusal line on the client. Base's scripts reach natives the client's kinds
// refuse only behind their own "if (!isServer()) return;", so nothing of the
// interface is hidden from received code, and nothing it calls is refused.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/TextUtils.h"
#include "data/BitStream.h"
#include "support/FreePort.h"
#include "support/OrvProcess.h"
#include "support/OutputLines.h"
#include "support/ProtocolClient.h"
#include "support/StopInOrder.h"
#include "support/TcpLineClient.h"

namespace received_base_e2e_test {

using namespace orvtest;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr auto kSpawnDeadline = 30s;
const std::string kSecret = "received-base-Quartz-3";

// Every script file of the folder's Base, with a comment added at its end.
size_t markEveryScript(const std::string& dir)
{
    size_t marked = 0;
    for (const auto& entry : fs::recursive_directory_iterator(dir + "/Base")) {
        if (!entry.is_regular_file() || entry.path().extension() != ".as")
            continue;
        writeFile(entry.path().string(), readFile(entry.path().string()).value_or("") + "\n// the server's copy\n");
        ++marked;
    }
    return marked;
}

CBitStream chatPacket(const core::stringw& text)
{
    CBitStream stream;
    stream.write_u8(9);
    stream.write_u8(0);
    stream.write_stringw(text);
    return stream;
}

} // namespace

TEST(ReceivedBaseE2E, EveryBaseScriptReceivedBuildsAndPlaysWithoutARefusal)
{
    TempDir serverDir;
    prepareServerDir(serverDir.path());
    const size_t marked = markEveryScript(serverDir.path());
    ASSERT_GE(marked, 9u);
    writeFile(serverDir.file("autoconfig.cfg"), "sv_tcpr = 1\nsv_rconpassword = " + kSecret +
                                                    "\nsv_canpause = 0\nsv_mapcycle_shuffle = 0\n");
    const int port = freePort();
    OrvProcess server(serverDir.path(), {"port", std::to_string(port)});
    ASSERT_TRUE(server.waitForLine("TCPR started successfully")) << server.output() << server.errorOutput();
    ASSERT_TRUE(server.waitForLine("Map loaded: ")) << server.output();
    TcpLineClient rcon(port);
    ASSERT_TRUE(rcon.connected);
    rcon.send(kSecret + "\r\n");
    ASSERT_TRUE(server.waitForLine("is now authenticated.")) << server.output();
    const auto command = [&](const std::string& line) { rcon.send(line + "\r\n"); };

    TempDir clientDir;
    prepareServerDir(clientDir.path());
    writeFile(clientDir.file("autoconfig.cfg"), "cl_name = Garnet\n");
    OrvProcess client(clientDir.path(), withOwnPort({"join", "127.0.0.1:" + std::to_string(port)}));
    ASSERT_TRUE(client.waitForLine("Client: joined the server's game")) << client.output() << server.output();

    // A spawn.
    ASSERT_TRUE(server.waitForLine("Garnet spawned as character of team", kSpawnDeadline)) << server.output();
    // A death.
    command("getPlayerByUsername(\"Peasant\").getBlob().server_Die();");
    ASSERT_TRUE(server.waitForLine("Garnet died", kSpawnDeadline)) << server.output();

    // Chat: another player's line reaches the client under her name.
    ProtocolClient alice;
    ASSERT_TRUE(alice.connect(port));
    ASSERT_TRUE(alice.joinUntil(JoinStep::InGame, static_cast<uint32_t>(buildFromServerOutput(server.output())),
                                "Alice"));
    bool heard = false;
    for (int i = 0; i < 60 && !heard; ++i) {
        alice.send(chatPacket(L"hello from Alice"));
        const auto until = std::chrono::steady_clock::now() + 1s;
        while (!heard && std::chrono::steady_clock::now() < until) {
            heard = client.waitForLine("<Alice> hello from Alice", 200ms);
            alice.service(50ms);
        }
    }
    EXPECT_TRUE(heard) << client.output();

    // The next map: the client plays it, and the player spawns on it.
    const long maps = countLines(server.outputLines(), "Map loaded: ");
    const long spawns = countLines(server.outputLines(), "Garnet spawned as character of team");
    command("/nextmap");
    ASSERT_TRUE(server.waitForLines("Map loaded: ", size_t(maps) + 1)) << server.output();
    EXPECT_TRUE(server.waitForLines("Garnet spawned as character of team", size_t(spawns) + 1, kSpawnDeadline))
        << server.output() << client.output();
    // The client's copy of the rules hears the death and the next round.
    EXPECT_TRUE(client.waitForLine("Garnet died")) << client.output();

    const std::vector<std::string> lines = client.outputLines();
    // It built the server's copy of every script the game runs (the menu's
    // map and the autostart script are no game's scripts: they stay the
    // client's own), and ran them with nothing refused.
    for (const char* script : {"character", "characterbrain", "charactermovement", "tent", "baserules", "basesky",
                               "mainmenu"})
        EXPECT_GE(countLines(lines, std::string("Rebuilding script: ") + script), 1) << script << "\n"
                                                                                    << client.output();
    EXPECT_EQ(countLines(lines, "may not"), 0) << client.output();
    EXPECT_EQ(countLines(lines, "ERROR "), 0) << client.output();
    EXPECT_EQ(countLines(lines, "has errors"), 0) << client.output();
    EXPECT_EQ(countLines(lines, "DISCONNECTED"), 0) << client.output();
    stopInOrder(client);
    stopInOrder(server);
}

} // namespace received_base_e2e_test
