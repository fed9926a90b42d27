// A script the server recompiles reaches the clients: the server sends the
// new text, and our client rebuilds the file and the files that include it.
// A client whose copy of a script is the server's but whose include is not
// runs the server's code all the same.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/OrvProcess.h"
#include "support/StopInOrder.h"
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

// The include is a listed rules script itself, or a file no list names,
// built only through its users: the edit rebuilds them, the first already.
class IncludeEditE2E : public testing::TestWithParam<bool>
{
};

TEST_P(IncludeEditE2E, AnIncludeTheServerRecompilesIsRebuiltOnTheClientWithItsIncluders)
{
    const bool listed = GetParam();
    auto addInclude = [listed](const TempDir& dir) {
        if (listed)
            return addBaseRulesScript(dir.path(), "HotInclude.as", includeText(1));
        writeFile(dir.file("Base/Rules/Base/HotInclude.as"), includeText(1));
        return true;
    };
    std::string include;
    bool added = false;
    ServerWithClient game(true, [&](const TempDir& dir) {
        // The rules script includes the include.
        added = addInclude(dir) && addBaseRulesScript(dir.path(), "HotRules.as", kRulesScript);
        include = dir.file("Base/Rules/Base/HotInclude.as");
    });
    ASSERT_TRUE(added);
    // The client has the game's files too; its copy of the include stays at
    // the first version.
    ASSERT_TRUE(addInclude(game.clientDir));
    ASSERT_TRUE(addBaseRulesScript(game.clientDir.path(), "HotRules.as", kRulesScript));
    ASSERT_TRUE(game.server.waitForLine("Map loaded: ")) << game.server.output() << game.server.errorOutput();
    ASSERT_TRUE(game.server.waitForLine("hot code 1 server in Rules/Base/HotRules.as")) << game.server.output();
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
    stopInOrder(client);
    stopInOrder(game.server);
}

INSTANTIATE_TEST_SUITE_P(ScriptCodeE2E, IncludeEditE2E, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "ListedInclude" : "UnlistedInclude");
                         });

// The include's word, said by the rules script that includes it.
const char* const kIncludeUser = "#include \"IncWord.as\"\n"
                                 "void onInit(CRules@ this)\n"
                                 "{\n"
                                 "    print(\"INCWORD \" + incWord() + \" \" + (isServer() ? \"server\" : \"client\"));\n"
                                 "}\n";

std::string includeWord(const std::string& word)
{
    return "string incWord() { return \"" + word + "\"; }\n";
}

TEST(ScriptCodeE2E, AClientWithTheServersScriptButAnotherIncludeBuildsTheServersCode)
{
    bool added = false;
    ServerWithClient game(true, [&](const TempDir& dir) {
        writeFile(dir.file("Base/Rules/Base/IncWord.as"), includeWord("SERVERINC"));
        added = addBaseRulesScript(dir.path(), "IncUser.as", kIncludeUser);
    });
    ASSERT_TRUE(added);
    // The same rules script on the client; only the include differs.
    writeFile(game.clientDir.file("Base/Rules/Base/IncWord.as"), includeWord("CLIENTINC"));
    ASSERT_TRUE(addBaseRulesScript(game.clientDir.path(), "IncUser.as", kIncludeUser));
    ASSERT_TRUE(game.server.waitForLine("Map loaded: ")) << game.server.output() << game.server.errorOutput();
    ASSERT_TRUE(game.server.waitForLine("INCWORD SERVERINC server")) << game.server.output();
    OrvProcess& client = game.startClient();
    ASSERT_TRUE(client.waitForLine("Client: joined the server's game")) << client.output() << game.server.output();
    ASSERT_TRUE(client.waitForLine("INCWORD SERVERINC client")) << client.output();
    // Before it joins, the client runs its own game from its own files; in
    // the server's game it runs the server's code only.
    const std::vector<std::string> lines = client.outputLines();
    const long joinedAt = findLine(lines, "Client: joined the server's game");
    ASSERT_GE(joinedAt, 0) << client.output();
    EXPECT_EQ(findLine(lines, "CLIENTINC", joinedAt + 1), -1) << client.output();
    EXPECT_EQ(countLines(client.outputLines(), "Did not receive this"), 0) << client.output();
    stopInOrder(client);
    stopInOrder(game.server);
}

} // namespace
