// Base's rules bring every player back after a death, a joined player as a
// bot: two bots and a headless client play; the operator kills every
// character from the console, and each player has a character again within
// 10 seconds of game time.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>

#include "support/OrvProcess.h"
#include "support/OutputLines.h"
#include "support/RemoteConsole.h"
#include "support/ServerWithClient.h"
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
    bool added = false;
    // The server's settings are the remote console's alone (the compression
    // the helper would set is left at the game's default).
    ServerWithClient game(false, [&](const TempDir& dir) {
        added = addBaseRulesScript(dir.path(), "SpawnWatch.as", kSpawnWatch);
        writeFile(dir.file("autoconfig.cfg"), remoteConsoleSettings(kSecret));
    });
    ASSERT_TRUE(added);
    OrvProcess& server = game.server;
    ASSERT_TRUE(server.waitForLine("Map loaded: ")) << server.output() << server.errorOutput();
    TcpLineClient rcon(game.port);
    ASSERT_TRUE(authenticateRemoteConsole(rcon, server, kSecret));

    writeFile(game.clientDir.file("autoconfig.cfg"), "auth_login = Wanderer\n");
    OrvProcess& client = game.startClient();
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
