// "reloadall" typed on the remote console, with a player in game: the rules
// are made anew with a rules script's changed text, the map in play is
// loaded again, and the modded notice comes once.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "support/OrvProcess.h"
#include "support/OutputLines.h"
#include "support/ServerWithClient.h"
#include "support/TcpLineClient.h"

using namespace orvtest;

namespace {

const std::string kSecret = "reload-secret";
const char* const kModded = "Cannot rebuild or reload and remain vanilla; server marked as modded.";

std::string reloadText(int version)
{
    return "void onInit(CRules@ this) { print(\"reloaded rules v" + std::to_string(version) + " init\"); }\n";
}

TEST(ReloadAllE2E, TheRulesTakeTheirChangedTextAndTheMapInPlayLoadsAgain)
{
    std::string script;
    bool added = false;
    ServerWithClient game(true, [&](const TempDir& dir) {
        added = addBaseRulesScript(dir.path(), "Reload.as", reloadText(1));
        script = dir.file("Base/Rules/Base/Reload.as");
        writeFile(dir.file("autoconfig.cfg"),
                  "sv_compression = 1\nsv_tcpr = 1\nsv_rconpassword = " + kSecret + "\n");
    });
    ASSERT_TRUE(added);
    OrvProcess& server = game.server;
    ASSERT_TRUE(server.waitForLine("TCPR started successfully")) << server.output() << server.errorOutput();
    ASSERT_TRUE(server.waitForLine("Map loaded: ")) << server.output();
    ASSERT_TRUE(server.waitForLine("reloaded rules v1 init")) << server.output();
    const std::string loadedLine = server.outputLines()[size_t(findLine(server.outputLines(), "Map loaded: "))];
    const std::string firstMap = loadedLine.substr(loadedLine.find("Map loaded: "));
    OrvProcess& client = game.startClient();
    ASSERT_TRUE(client.waitForLine("Client: joined the server's game")) << client.output() << server.output();

    TcpLineClient operatorConsole(game.port);
    ASSERT_TRUE(operatorConsole.connected);
    operatorConsole.send(kSecret + "\r\n");
    ASSERT_TRUE(server.waitForLine("is now authenticated.")) << server.output();

    for (int version : {2, 3}) {
        replaceFileStampedLater(script, reloadText(version), 10 * version);
        operatorConsole.send("reloadall\r\n");
        ASSERT_TRUE(server.waitForLine("reloaded rules v" + std::to_string(version) + " init"))
            << server.output();
        ASSERT_TRUE(server.waitForLines("Map loaded: ", size_t(version))) << server.output();
        // The client was sent the new text and runs it with the new rules.
        EXPECT_TRUE(client.waitForLine("reloaded rules v" + std::to_string(version) + " init"))
            << client.output();
    }
    const auto lines = server.outputLines();
    // The map in play each time, and the notice once.
    EXPECT_EQ(countLines(lines, firstMap), 3) << server.output();
    EXPECT_EQ(countLines(lines, kModded), 1) << server.output();
    EXPECT_GE(countLines(lines, "Preloading all..."), 3) << server.output();
    // The player is still in the game.
    EXPECT_EQ(countLines(client.outputLines(), "DISCONNECTED FROM SERVER"), 0) << client.output();

    client.interrupt();
    ASSERT_TRUE(client.waitForExit().has_value());
    server.interrupt();
    const auto status = server.waitForExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->exitedWith(0)) << server.output() << server.errorOutput();
}

} // namespace
