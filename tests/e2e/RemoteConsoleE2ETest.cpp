// The TCP remote console on the real server: an operator logs in over a plain
// TCP connection, saves the world with savemap and sees the console's answer;
// the next start loads that save with the same tiles. A wrong password is
// refused and the connection closed, with no secret in any log; without a
// password the remote console never listens.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <thread>

#include "support/FreePort.h"
#include "support/OrvProcess.h"
#include "support/TcpLineClient.h"

using namespace orvtest;

namespace {

const std::string kSecret = "tcpr-e2e-Quartz-9";

// One line of script that prints a digest of every tile's stored fields.
const std::string kTileDigest =
    "CMap@ m = getMap(); uint h = 17; for (uint i = 0; i < m.tilemapwidth * m.tilemapheight; i++) { "
    "Tile t = m.getTile(i); h = h * 31 + t.type; h = h * 31 + t.flags; h = h * 31 + t.support; "
    "h = h * 31 + t.dirt; h = h * 31 + t.damage; } print('tile digest ' + h + ' of ' + m.tilemapwidth + 'x' + "
    "m.tilemapheight);";

// The digest in a text, once its line has ended (a complete number only).
std::string digestIn(const std::string& text)
{
    std::smatch match;
    if (std::regex_search(text, match, std::regex("tile digest (\\d+ of \\d+x\\d+)\\D")))
        return match[1];
    return {};
}

void writeConfig(const TempDir& dir, const std::string& password)
{
    writeFile(dir.file("autoconfig.cfg"), "sv_tcpr = 1\nsv_rconpassword = " + password +
                                              "\nsv_canpause = 0\nsv_mapcycle_shuffle = 0\n");
}

void stop(OrvProcess& orv)
{
    orv.interrupt();
    const auto status = orv.waitForExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->exitedWith(0)) << orv.output() << orv.errorOutput();
}

TEST(RemoteConsoleE2E, AnOperatorSavesTheWorldAndTheNextStartLoadsTheSameTiles)
{
    TempDir dir;
    prepareServerDir(dir.path());
    writeConfig(dir, kSecret);
    const int port = freePort();
    const std::string portWord = std::to_string(port);
    std::string savedDigest;
    {
        OrvProcess orv(dir.path(), {"port", portWord});
        ASSERT_TRUE(orv.waitForLine("TCPR started successfully - listening on port " + portWord))
            << orv.output() << orv.errorOutput();
        ASSERT_TRUE(orv.waitForLine("Map loaded: Maps/Meadow.orv (64x32 tiles)")) << orv.output();
        TcpLineClient client(port);
        ASSERT_TRUE(client.connected);
        client.send(kSecret + "\r\n");
        ASSERT_TRUE(orv.waitForLine("TCPR: client " + client.name() + " is now authenticated.")) << orv.output();
        // Saved and digested in one batch: no tick runs between them.
        client.send("/savemap TcprWorld\r\n" + kTileDigest + "\r\n");
        ASSERT_TRUE(client.waitFor("World saved to Saves/TcprWorld.orv\r\n", defaultTimeout))
            << client.received << orv.output();
        const auto deadline = std::chrono::steady_clock::now() + defaultTimeout;
        while (digestIn(client.received).empty() && client.drain() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_NE(client.received.find("RCON command from " + client.name() + " :"), std::string::npos);
        savedDigest = digestIn(client.received);
        ASSERT_TRUE(orv.waitForLine("tile digest " + savedDigest)) << client.received << orv.output();
        ASSERT_NE(savedDigest.find("of 64x32"), std::string::npos) << client.received;
        stop(orv);
        // The operator is told, and the connection closes.
        ASSERT_TRUE(client.waitForClose(defaultTimeout));
        EXPECT_NE(client.received.find("TCPR: server shutting down."), std::string::npos) << client.received;
    }
    ASSERT_TRUE(fileExists(dir.file("Base/Saves/TcprWorld.orv")));

    // The next start loads the save; its tiles are digested before any tick.
    writeFile(dir.file("Base/Scripts/server_autostart.as"),
              "void Configure() {}\n"
              "void InitializeGame() {\n"
              "  LoadRules(\"Rules/Base/gamemode.cfg\");\n"
              "  LoadMap(\"Saves/TcprWorld.orv\");\n  " +
                  kTileDigest + "\n}\n");
    OrvProcess orv(dir.path(), {"port", portWord});
    ASSERT_TRUE(orv.waitForLine("Map loaded: Saves/TcprWorld.orv (64x32 tiles)")) << orv.output() << orv.errorOutput();
    ASSERT_TRUE(orv.waitForLine("tile digest ")) << orv.output();
    EXPECT_EQ(digestIn(orv.output()), savedDigest);
    // The remote console listens again on the same port after the restart.
    ASSERT_TRUE(orv.waitForLine("TCPR started successfully - listening on port " + portWord)) << orv.output();
    stop(orv);
}

TEST(RemoteConsoleE2E, AWrongPasswordIsRefusedAndNoSecretIsLogged)
{
    TempDir dir;
    prepareServerDir(dir.path());
    writeConfig(dir, kSecret);
    const std::string attempt = "guess-Marble-7";
    const int port = freePort();
    OrvProcess orv(dir.path(), {"port", std::to_string(port)});
    ASSERT_TRUE(orv.waitForLine("TCPR started successfully - listening on port " + std::to_string(port)))
        << orv.output() << orv.errorOutput();
    {
        TcpLineClient client(port);
        ASSERT_TRUE(client.connected);
        client.send(attempt + "\n/savemap Stolen\n");
        ASSERT_TRUE(orv.waitForLine("TCPR: client " + client.name() + " bad auth, terminating connection."))
            << orv.output();
        ASSERT_TRUE(client.waitForClose(defaultTimeout));
        EXPECT_EQ(client.received, "");
    }
    // A logged-in operator changing the password is not shown it either.
    {
        TcpLineClient client(port);
        client.send(kSecret + "\n/sv_rconpassword " + attempt + "\n/echo done\n");
        ASSERT_TRUE(client.waitFor("done\n", defaultTimeout)) << client.received << orv.output();
        EXPECT_EQ(client.received.find(attempt), std::string::npos) << client.received;
    }
    stop(orv);
    EXPECT_FALSE(fileExists(dir.file("Base/Saves/Stolen.orv")));
    std::string everything = orv.output() + orv.errorOutput();
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
        // Every file the server may have written, but the configuration that holds the password.
        if (!entry.is_symlink() && entry.is_regular_file() && entry.path().filename() != "autoconfig.cfg")
            everything += readFile(entry.path().string()).value_or("");
    }
    EXPECT_EQ(everything.find(kSecret), std::string::npos);
    EXPECT_EQ(everything.find(attempt), std::string::npos);
    EXPECT_NE(everything.find("bad auth"), std::string::npos);
}

TEST(RemoteConsoleE2E, WithoutAPasswordTheRemoteConsoleNeverListens)
{
    TempDir dir;
    prepareServerDir(dir.path());
    writeConfig(dir, "");
    const int port = freePort();
    OrvProcess orv(dir.path(), {"port", std::to_string(port)});
    ASSERT_TRUE(orv.waitForLine("TCPR disabled - sv_rconpassword MUST be set to avoid a giant security hole."))
        << orv.output() << orv.errorOutput();
    ASSERT_TRUE(orv.waitForLine("Orv autostart: InitializeGame()")) << orv.output();
    TcpLineClient client(port);
    EXPECT_FALSE(client.connected);
    stop(orv);
}

} // namespace
