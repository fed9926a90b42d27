// A client joining a server whose mods the web service verified checks its
// own copy of those mods with its own web service before it answers the
// server's resources: it joins when its copy passes, and leaves with the
// failure's message when it does not. A server whose mods are not verified
// asks nothing of the client.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/FreePort.h"
#include "support/OrvProcess.h"
#include "support/ScriptedWebService.h"

using namespace orvtest;

namespace {

const std::string kVerify = "/v1/game/qel/orv/mod/dev/tanks/verifyhash";

void writeMod(const TempDir& dir, const std::string& script)
{
    std::filesystem::create_directories(dir.file("Mods/tanks"));
    writeFile(dir.file("Mods/tanks/registration.json"),
              "{\"developer\":\"dev\",\"nameURL\":\"tanks\",\"devHash\":\"H1\"}");
    writeFile(dir.file("Mods/tanks/Tank.as"), script);
}

std::string verifyRule(bool valid)
{
    return "[{\"path\":\"" + kVerify + "\",\"body\":\"{\\\"validHash\\\":" + (valid ? "true" : "false") + "}\"}]";
}

// The "localHash" of a verification request's body.
std::string localHashOf(const WebRequest& request)
{
    const std::string key = "\"localHash\":\"";
    const size_t at = request.body.find(key);
    if (at == std::string::npos)
        return std::string();
    const size_t start = at + key.size();
    return request.body.substr(start, request.body.find('"', start) - start);
}

struct VerifiedServerAndClient
{
    TempDir serverDir;
    TempDir clientDir;
    TempDir serverServiceDir;
    TempDir clientServiceDir;
    ScriptedWebService serverService{serverServiceDir.path()};
    ScriptedWebService clientService{clientServiceDir.path()};
    int port = freePort();

    // The client's copy holds `clientScript`; its service answers `clientValid`.
    VerifiedServerAndClient(const std::string& clientScript, bool clientValid, bool serverVerifies = true)
    {
        prepareServerDir(serverDir.path());
        prepareServerDir(clientDir.path());
        for (const TempDir* dir : {&serverDir, &clientDir})
            std::filesystem::create_directories(dir->file("App"));
        writeMod(serverDir, "// tanks\n");
        writeMod(clientDir, clientScript);
        writeFile(serverDir.file("mods.cfg"), "tanks = dev:tanks\n");
        writeFile(serverDir.file("autoconfig.cfg"),
                  std::string("sv_canpause = 0\nsv_verify_mods = ") + (serverVerifies ? "1" : "0") + "\n");
        writeFile(serverDir.file("App/services.cfg"), "api_base = " + serverService.baseUrl() + "\n");
        writeFile(clientDir.file("App/services.cfg"), "api_base = " + clientService.baseUrl() + "\n");
        serverService.setRules(verifyRule(true));
        clientService.setRules(verifyRule(clientValid));
    }
};

void stop(OrvProcess& process)
{
    process.interrupt();
    const auto status = process.waitForExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->exitedWith(0)) << process.output();
}

} // namespace

TEST(ModVerifyJoinE2E, AClientWhoseCopyPassesJoinsAVerifiedServer)
{
    VerifiedServerAndClient game("// tanks\n", true);
    OrvProcess server(game.serverDir.path(), {"port", std::to_string(game.port)});
    ASSERT_TRUE(server.waitForLine("Map loaded: ")) << server.output() << server.errorOutput();
    ASSERT_TRUE(server.waitForLine("Mod verification successful")) << server.output();

    OrvProcess client(game.clientDir.path(), withOwnPort({"join", "127.0.0.1:" + std::to_string(game.port)}));
    ASSERT_TRUE(client.waitForLine("Client: joined the server's game")) << client.output() << server.output();
    EXPECT_NE(client.output().find("Mod verification successful"), std::string::npos) << client.output();
    // The client asked its own service about its own copy, which is the server's.
    const auto asked = game.clientService.requestsTo(kVerify);
    const auto serverAsked = game.serverService.requestsTo(kVerify);
    ASSERT_EQ(asked.size(), 1u);
    ASSERT_EQ(serverAsked.size(), 1u);
    EXPECT_EQ(localHashOf(asked[0]).size(), 128u);
    EXPECT_EQ(localHashOf(asked[0]), localHashOf(serverAsked[0]));
    stop(client);
    stop(server);
}

TEST(ModVerifyJoinE2E, AClientWhoseCopyFailsLeavesAVerifiedServer)
{
    // The client's copy differs from the server's, and its service says so.
    VerifiedServerAndClient game("// tanks, changed\n", false);
    OrvProcess server(game.serverDir.path(), {"port", std::to_string(game.port)});
    ASSERT_TRUE(server.waitForLine("Mod verification successful")) << server.output() << server.errorOutput();

    OrvProcess client(game.clientDir.path(), withOwnPort({"join", "127.0.0.1:" + std::to_string(game.port)}));
    ASSERT_TRUE(client.waitForLine("Mods verification failure")) << client.output() << server.output();
    EXPECT_NE(client.output().find("You have been disconnected because the server's mods failed verification"),
              std::string::npos)
        << client.output();
    EXPECT_NE(client.output().find("tanks/ failed verification"), std::string::npos) << client.output();
    EXPECT_EQ(client.output().find("Client: joined the server's game"), std::string::npos) << client.output();
    const auto asked = game.clientService.requestsTo(kVerify);
    const auto serverAsked = game.serverService.requestsTo(kVerify);
    ASSERT_EQ(asked.size(), 1u);
    ASSERT_EQ(serverAsked.size(), 1u);
    EXPECT_NE(localHashOf(asked[0]), localHashOf(serverAsked[0]));
    stop(client);
    stop(server);
}

// The client's copy of the mod's script differs too: the script comes with
// the join's scripts, not as a file (the client never asks for one and would
// drop its fragments, and the join would stall).
TEST(ModVerifyJoinE2E, AServerWhoseModsAreNotVerifiedAsksNoCheckOfTheClient)
{
    VerifiedServerAndClient game("// tanks, changed\n", false, false);
    OrvProcess server(game.serverDir.path(), {"port", std::to_string(game.port)});
    ASSERT_TRUE(server.waitForLine("**** This is a modded server ****")) << server.output() << server.errorOutput();
    ASSERT_TRUE(server.waitForLine("Map loaded: ")) << server.output();

    OrvProcess client(game.clientDir.path(), withOwnPort({"join", "127.0.0.1:" + std::to_string(game.port)}));
    ASSERT_TRUE(client.waitForLine("Client: joined the server's game")) << client.output() << server.output();
    EXPECT_TRUE(game.clientService.requestsTo(kVerify).empty());
    EXPECT_TRUE(game.serverService.requestsTo(kVerify).empty());
    EXPECT_EQ(server.output().find("SENDING "), std::string::npos) << server.output();
    EXPECT_EQ(client.output().find("not asked for"), std::string::npos) << client.output();
    stop(client);
    stop(server);
}
