// Base's rules bring every player back after a death, a joined player as a
// bot: two bots and a headless client play; the operator kills every
// character from the console, and each player has a character again within
// 10 seconds of game time.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>

#include "support/FreePort.h"
#include "support/OrvProcess.h"
#include "support/OutputLines.h"
#include "support/StopInOrder.h"
#include "support/TcpLineClient.h"

using namespace orvtest;

namespace respawn_e2e_test {
namespace {

const std::string kSecret = "respawn-e2e-Slate-3";

// Says each spawn with the player and the game time.
const char* const kSpawnWatch = "void onRespawn(CRules@ this, CRespawnQueueActor@ queue, CPlayer@ player, CBlob@ blob)\n"
                                "{\n"
                                "    if (player !is null)\n"
                                "        print(\"spawn watch: \" + player.getUsername() + \" at \" + getGameTime());\n"
                                "}\n";

// The game time of the latest spawn of each player after `from` (line index).
std::map<std::string, long> spawnsAfter(const std::vector<std::string>& lines, long from)
{
    const std::regex spawn("spawn watch: (\\S+) at ([0-9]+)");
    std::map<std::string, long> times;
    for (size_t i = size_t(from); i < lines.size(); ++i) {
        std::smatch match;
        if (std::regex_search(lines[i], match, spawn))
            times[match[1]] = std::stol(match[2]);
    }
    return times;
}

TEST(RespawnE2E, EveryCharacterKilledFromTheConsoleIsBackWithinTenSecondsBotsAndAJoinedPlayerAlike)
{
    TempDir serverDir;
    prepareServerDir(serverDir.path());
    ASSERT_TRUE(addBaseRulesScript(serverDir.path(), "SpawnWatch.as", kSpawnWatch));
    writeFile(serverDir.file("autoconfig.cfg"),
              "sv_tcpr = 1\nsv_rconpassword = " + kSecret + "\nsv_canpause = 0\nsv_mapcycle_shuffle = 0\n");
    const int port = freePort();
    OrvProcess server(serverDir.path(), {"port", std::to_string(port)});
    ASSERT_TRUE(server.waitForLine("Map loaded: ")) << server.output() << server.errorOutput();
    TcpLineClient rcon(port);
    ASSERT_TRUE(rcon.connected);
    rcon.send(kSecret + "\n");
    ASSERT_TRUE(server.waitForLine("TCPR: client " + rcon.name() + " is now authenticated.")) << server.output();

    TempDir clientDir;
    prepareServerDir(clientDir.path());
    writeFile(clientDir.file("autoconfig.cfg"), "auth_login = Wanderer\n");
    OrvProcess client(clientDir.path(), withOwnPort({"join", "127.0.0.1:" + std::to_string(port)}));
    ASSERT_TRUE(client.waitForLine("Client: joined the server's game")) << client.output() << server.output();
    rcon.send("AddBot(\"Ayla\"); AddBot(\"Boris\");\n");
    // Everyone plays first.
    const auto everyoneSpawnedAfter = [&](long from) {
        const auto times = spawnsAfter(server.outputLines(), from);
        return times.count("Wanderer") && times.count("Ayla") && times.count("Boris");
    };
    ASSERT_TRUE(server.waitForLine("spawn watch: Wanderer at ")) << server.output();
    ASSERT_TRUE(server.waitForLine("spawn watch: Ayla at ")) << server.output();
    ASSERT_TRUE(server.waitForLine("spawn watch: Boris at ")) << server.output();

    rcon.send("int killed = 0; for (int i = 0; i < getPlayersCount(); i++) { CBlob@ b = getPlayer(i).getBlob(); "
              "if (b !is null) { b.server_Die(); killed++; } } print('killed ' + killed + ' at ' + getGameTime());\n");
    ASSERT_TRUE(server.waitForLine("killed 3 at ")) << server.output();
    const std::vector<std::string> atKill = server.outputLines();
    const long killLine = findLine(atKill, "killed 3 at ");
    ASSERT_GE(killLine, 0);
    const std::smatch killMatch = [&] {
        std::smatch m;
        std::regex_search(atKill[size_t(killLine)], m, std::regex("killed 3 at ([0-9]+)"));
        return m;
    }();
    const long killedAt = std::stol(killMatch[1]);

    // Waits on the process's lines (not on a clock): the game's own time says
    // how long each player was without a character.
    for (const char* name : {"Wanderer", "Ayla", "Boris"})
        ASSERT_TRUE(server.waitForLines(std::string("spawn watch: ") + name + " at ", 2)) << name << "\n"
                                                                                        << server.output();
    ASSERT_TRUE(everyoneSpawnedAfter(killLine)) << server.output();
    for (const auto& [name, at] : spawnsAfter(server.outputLines(), killLine)) {
        EXPECT_GT(at, killedAt) << name;
        EXPECT_LE(at - killedAt, 10 * 30) << name << " came back " << (at - killedAt) << " ticks after the kill";
    }
    stopInOrder(client);
    stopInOrder(server);
}

} // namespace
} // namespace respawn_e2e_test
