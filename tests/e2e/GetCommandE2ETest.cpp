// The moderators' "/get" on the real server: an operator on the remote
// console asks for a file below the mods folder, and it goes in fragments to
// the players whose account the web service gave a moderator's role, and to
// nobody else. With the debug setting off, or for a name outside the mods
// folder, nothing is sent.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>

#include "data/BitStream.h"
#include "support/FreePort.h"
#include "support/OrvProcess.h"
#include "support/PatternBytes.h"
#include "support/ProtocolClient.h"
#include "support/ScriptedWebService.h"
#include "support/TcpLineClient.h"

using namespace orvtest;

namespace {

const std::string kSecret = "get-Rcon-Pass-9";
const std::string kFile = "../Mods/testmod/Sounds/tone.ogg";

const char* const kAccounts = R"([
    {"path": "/v1/player/Warden/token/good", "body": "{\"playerTokenStatus\": true, \"statusMessage\": \"Token found\"}"},
    {"path": "/v1/player/Warden/info", "body": "{\"playerInfo\": {\"username\": \"Warden\", \"role\": 2}}"},
    {"path": "/v1/player/Pleb/token/good", "body": "{\"playerTokenStatus\": true, \"statusMessage\": \"Token found\"}"},
    {"path": "/v1/player/Pleb/info", "body": "{\"playerInfo\": {\"username\": \"Pleb\", \"role\": 0}}"}
])";

// The bytes of one file, put together from the fragments a client received.
struct Received
{
    std::string bytes;
    size_t fragments = 0;
    bool wellFormed = true;
};

// Reads the packets 151 the client gets until none comes for 200 ms, adding
// each fragment's bytes to its file in `files`.
void takeFragments(ProtocolClient& client, std::map<std::string, Received>& files)
{
    while (auto fragment = client.waitFor(151, std::chrono::milliseconds(200))) {
        std::string name;
        u32 offset = 0, size = 0, index = 0, count = 0, length = 0;
        u8 tag = 0;
        if (!fragment->saferead_string(name) || !fragment->saferead_u32(offset) || !fragment->saferead_u32(size) ||
            !fragment->saferead_u32(index) || !fragment->saferead_u32(count) || !fragment->saferead_u8(tag) ||
            !fragment->saferead_u32(length)) {
            files[name].wellFormed = false;
            continue;
        }
        Received& file = files[name];
        ++file.fragments;
        // "/get" sends with tag 0, the fragments in order.
        if (tag != 0 || offset != file.bytes.size())
            file.wellFormed = false;
        for (u32 i = 0; i < length; ++i) {
            u8 byte = 0;
            if (!fragment->saferead_u8(byte)) {
                file.wellFormed = false;
                break;
            }
            file.bytes += static_cast<char>(byte);
        }
    }
}

} // namespace

TEST(GetCommandE2E, TheFileGoesToModeratorsOnlyAndOnlyWithTheDebugSettingOn)
{
    TempDir dir;
    TempDir serviceDir;
    ScriptedWebService service(serviceDir.path());
    service.setRules(kAccounts);
    prepareServerDir(dir.path());
    std::filesystem::create_directories(dir.file("App"));
    std::filesystem::create_directories(dir.file("Mods/testmod/Sounds"));
    const std::string sound = patternBytes(70000, 3);
    writeFile(dir.file("Mods/testmod/Sounds/tone.ogg"), sound);
    writeFile(dir.file("autoconfig.cfg"),
              "sv_canpause = 0\ng_debug = 0\nsv_tcpr = 1\nsv_rconpassword = " + kSecret + "\n");
    writeFile(dir.file("App/services.cfg"), "local_join_shortcut = 0\napi_base = " + service.baseUrl() + "\n");
    const int port = freePort();
    OrvProcess server(dir.path(), {"port", std::to_string(port)});
    ASSERT_TRUE(server.waitForLine("TCPR started successfully")) << server.output() << server.errorOutput();
    ASSERT_TRUE(server.waitForLine("Map loaded: ")) << server.output();
    const auto build = static_cast<uint32_t>(buildFromServerOutput(server.output()));

    // A guard (role 2) and a player without a role join through the account check.
    ProtocolClient warden;
    warden.token = "good";
    ASSERT_TRUE(warden.connect(port));
    ASSERT_TRUE(warden.joinUntil(JoinStep::InGame, build, "Warden")) << server.output();
    ProtocolClient pleb;
    pleb.token = "good";
    ASSERT_TRUE(pleb.connect(port));
    ASSERT_TRUE(pleb.joinUntil(JoinStep::InGame, build, "Pleb")) << server.output();
    ASSERT_TRUE(server.waitForLine("* Warden connected (admin: 0 guard 1 gold 0 tester 0)")) << server.output();

    TcpLineClient operatorConsole(port);
    ASSERT_TRUE(operatorConsole.connected);
    operatorConsole.send(kSecret + "\r\n");
    ASSERT_TRUE(server.waitForLine("is now authenticated.")) << server.output();

    // With g_debug 0 the command refuses.
    operatorConsole.send("/get " + kFile + "\r\n");
    ASSERT_TRUE(server.waitForLine("/get is disabled for security reasons")) << server.output();
    std::map<std::string, Received> got;
    takeFragments(warden, got);
    EXPECT_TRUE(got.empty());

    // With g_debug on: a name that leaves the mods folder is not sent, a
    // name below it goes to the guard only.
    operatorConsole.send("/g_debug 1\r\n/get ../Mods/testmod/../../autoconfig.cfg\r\n/get " + kFile + "\r\n");
    ASSERT_TRUE(server.waitForLine("Requested file download: " + kFile)) << server.output();
    for (int i = 0; i < 100 && got[kFile].bytes.size() < sound.size(); ++i) {
        takeFragments(warden, got);
        pleb.service(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(got.size(), 1u) << "a file outside the mods folder was sent";
    EXPECT_TRUE(got[kFile].wellFormed);
    EXPECT_TRUE(got[kFile].bytes == sound) << got[kFile].bytes.size() << " of " << sound.size() << " bytes";
    EXPECT_GT(got[kFile].fragments, 1u);
    pleb.service(std::chrono::milliseconds(500));
    for (uint8_t type : pleb.receivedTypes)
        EXPECT_NE(type, 151) << "a player without a moderator's role was sent the file";

    server.interrupt();
    const auto status = server.waitForExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->exitedWith(0)) << server.output();
}
