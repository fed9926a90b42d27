// Mods and the web service end to end: at start-up the server brings its
// listed mod up to date from the loopback web service (a "not modified"
// answer keeps the copy; a new package replaces it only once the service
// confirms its hash), then reports itself modded, verifies its mods and
// tells the server list so.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "support/FreePort.h"
#include "support/OrvProcess.h"
#include "support/ScriptedWebService.h"
#include "support/TarBuilder.h"

using namespace orvtest;

namespace {

const std::string kMod = "/v1/game/qel/orv/mod/dev/tanks/";

std::string registration(const std::string& hash)
{
    return "{\"developer\":\"dev\",\"nameURL\":\"tanks\",\"devHash\":\"" + hash + "\"}";
}

struct ModServer
{
    TempDir dir;
    TempDir serviceDir;
    ScriptedWebService service{serviceDir.path()};
    ModServer()
    {
        prepareServerDir(dir.path());
        std::filesystem::create_directories(dir.file("App"));
        std::filesystem::create_directories(dir.file("Mods/tanks"));
        // The server list hears of a server only once it knows its address.
        writeFile(dir.file("App/services.cfg"),
                  "api_base = " + service.baseUrl() + "\nwhoami_url = " + service.baseUrl() + "/whoami\n");
        writeFile(dir.file("autoconfig.cfg"), "sv_canpause = 0\n");
        writeFile(dir.file("mods.cfg"), "tanks = dev:tanks\n");
        writeFile(dir.file("Mods/tanks/registration.json"), registration("H1"));
        writeFile(dir.file("Mods/tanks/a.as"), "// old\n");
    }
    void rules(const std::string& packageRule, bool validHash)
    {
        service.setRules("[{\"path\":\"/whoami\",\"body\":\"{\\\"IPv4Address\\\":\\\"127.0.0.1\\\"}\"},"
                         "{\"path\":\"" + kMod + "info\",\"body\":\"{\\\"modInfo\\\":{\\\"downloadAvailable\\\":true}}\"}," +
                         packageRule + ",{\"path\":\"" + kMod + "verifyhash\",\"body\":\"{\\\"validHash\\\":" +
                         (validHash ? "true" : "false") + "}\"}]");
    }
    // Runs the server until its map is loaded and stops it; its output.
    std::string run()
    {
        OrvProcess server(dir.path(), withOwnPort());
        EXPECT_TRUE(server.waitForLine("Map loaded: ")) << server.output() << server.errorOutput();
        server.interrupt();
        const auto status = server.waitForExit();
        EXPECT_TRUE(status.has_value() && status->exitedWith(0)) << server.output();
        return server.output();
    }
};

std::string newPackageRule()
{
    const std::string archive =
        gzipBytes(makeTarArchive({{"registration.json", registration("H2")}, {"a.as", "// new\n"}}));
    return "{\"path\":\"" + kMod + "full\",\"bodyhex\":\"" + toHex(archive) + "\"}";
}

} // namespace

TEST(ModUpdateE2E, ANotModifiedAnswerKeepsTheCopyAndTheModdedServerVerifiesAndReportsIt)
{
    ModServer game;
    game.rules("{\"path\":\"" + kMod + "full\",\"status\":304,\"body\":\"\"}", true);
    OrvProcess server(game.dir.path(), withOwnPort());
    ASSERT_TRUE(server.waitForLine("Map loaded: ")) << server.output() << server.errorOutput();
    const std::string output = server.output();
    EXPECT_NE(output.find("Mod dev:tanks (tanks) is up-to-date already"), std::string::npos) << output;
    EXPECT_NE(output.find("**** This is a modded server ****"), std::string::npos) << output;
    EXPECT_NE(output.find("Mod verification successful"), std::string::npos) << output;
    EXPECT_EQ(readFile(game.dir.file("Mods/tanks/a.as")).value_or("?"), "// old\n");
    const auto gets = game.service.requestsTo(kMod + "full");
    ASSERT_EQ(gets.size(), 1u);
    EXPECT_EQ(gets[0].ifNoneMatch, "\"H1\"");
    // The server list hears that its mods are verified, and the description
    // names the mod by its developer and name and its folder.
    bool reported = false;
    bool described = false;
    for (int i = 0; i < 600 && !reported; ++i) {
        for (const WebRequest& request : game.service.requests())
            if (request.method == "PUT" && request.body.find("\"modsVerified\":true") != std::string::npos &&
                request.body.find("\"usingMods\":true") != std::string::npos) {
                reported = true;
                described = request.body.find("MODS USED: dev:tanks (tanks)\"") != std::string::npos;
            }
        if (!reported)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(reported) << server.output();
    EXPECT_TRUE(described) << server.output();
    server.interrupt();
    const auto status = server.waitForExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->exitedWith(0)) << server.output();
}

TEST(ModUpdateE2E, ANewPackageIsSwappedInOnlyAfterItsHashMatches)
{
    ModServer game;
    game.rules(newPackageRule(), false);
    const std::string refused = game.run();
    EXPECT_NE(refused.find("does not match its published hash"), std::string::npos) << refused;
    EXPECT_EQ(readFile(game.dir.file("Mods/tanks/a.as")).value_or("?"), "// old\n");
    EXPECT_FALSE(std::filesystem::exists(game.dir.file("Base/old")));
    // Nothing moved, and nothing says it did; the package is no JSON and
    // was never meant to be.
    EXPECT_EQ(refused.find("Moving old copy of mod"), std::string::npos) << refused;
    EXPECT_EQ(refused.find("a reply that is no readable JSON was refused"), std::string::npos) << refused;

    game.rules(newPackageRule(), true);
    const std::string swapped = game.run();
    EXPECT_EQ(readFile(game.dir.file("Mods/tanks/a.as")).value_or("?"), "// new\n") << swapped;
    EXPECT_EQ(readFile(game.dir.file("Base/old/Mods/tanks/a.as")).value_or("?"), "// old\n") << swapped;
    EXPECT_NE(swapped.find("Moving old copy of mod dev:tanks (tanks) to Base/old/Mods/tanks"), std::string::npos)
        << swapped;
    EXPECT_EQ(swapped.find("a reply that is no readable JSON was refused"), std::string::npos) << swapped;
    EXPECT_EQ(listDir(game.dir.file("Mods")), std::vector<std::string>{"tanks"});
}
