// A script the server recompiles reaches the clients: the server sends the
// new text, and our client rebuilds the file and the files that include it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "support/OrvProcess.h"
#include "support/OutputLines.h"
#include "support/ServerWithClient.h"

using namespace orvtest;

namespace {

// The include switches the server's file reloader on and says, in every
// module that is built with it, its version and where it runs.
std::string includeText(int version)
{
    return "bool said = say();\n"
           "bool say()\n"
           "{\n"
           "    if (isServer()) { g_reloadfiles_count = 5; g_reloadfiles_wait = 1; }\n"
           "    print(\"hot code " + std::to_string(version) + " \" + (isServer() ? \"server\" : \"client\") +\n"
           "          \" in \" + getCurrentScriptName());\n"
           "    return true;\n"
           "}\n";
}

const char* const kRulesScript = "#include \"HotInclude.as\"\n"
                                 "void onInit(CRules@ this) {}\n";

void stop(OrvProcess& orv)
{
    orv.interrupt();
    const auto status = orv.waitForExit();
    ASSERT_TRUE(status.has_value()) << orv.output();
    EXPECT_TRUE(status->exitedWith(0)) << orv.output() << orv.errorOutput();
}

TEST(ScriptCodeE2E, AnIncludeTheServerRecompilesIsRebuiltOnTheClientWithItsIncluders)
{
    std::string include;
    bool added = false;
    ServerWithClient game(true, [&](const TempDir& dir) {
        // Both are listed rules scripts; the first includes the second.
        added = addBaseRulesScript(dir.path(), "HotInclude.as", includeText(1)) &&
                addBaseRulesScript(dir.path(), "HotRules.as", kRulesScript);
        include = dir.file("Base/Rules/Base/HotInclude.as");
    });
    ASSERT_TRUE(added);
    // The client has the game's files too; its copy of the include stays at
    // the first version.
    ASSERT_TRUE(addBaseRulesScript(game.clientDir.path(), "HotInclude.as", includeText(1)));
    ASSERT_TRUE(addBaseRulesScript(game.clientDir.path(), "HotRules.as", kRulesScript));
    ASSERT_TRUE(game.server.waitForLine("Map loaded: ")) << game.server.output() << game.server.errorOutput();
    OrvProcess& client = game.startClient();
    ASSERT_TRUE(client.waitForLine("Client: joined the server's game")) << client.output() << game.server.output();
    ASSERT_TRUE(client.waitForLine("hot code 1 client in Rules/Base/HotRules.as")) << client.output();

    replaceFileStampedLater(include, includeText(2), 30);
    ASSERT_TRUE(game.server.waitForLine("hot code 2 server in Rules/Base/HotRules.as")) << game.server.output();
    // The client never reads the server's files: the new text came in the
    // script code packet, and the rules script that includes it was rebuilt.
    ASSERT_TRUE(client.waitForLine("hot code 2 client in Rules/Base/HotRules.as")) << client.output();
    EXPECT_GE(countLines(client.outputLines(), "Receiving script: "), 1) << client.output();
    EXPECT_EQ(countLines(client.outputLines(), "client_RecdScriptCode: error"), 0) << client.output();
    stop(client);
    stop(game.server);
}

} // namespace
