// A script the server recompiles reaches the clients: the server sends the
// new text, and our client rebuilds the file and the files that include it.
// A client whose copy of a script is the server's but whose include is not
// runs the server's code all the same. An include that compiles only inside
// its includer, edited after the join, reaches the joined client with its
// includer however the server rebuilt it (the file watch, "rebuild",
// "reloadall"), and is never built on its own.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "support/OrvProcess.h"
#include "support/StopInOrder.h"
#include "support/OutputLines.h"
#include "support/ServerWithClient.h"
#include "support/TcpLineClient.h"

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

// The include says its word when a module built with it starts, naming the
// side through a function of its includer: alone it does not compile.
std::string onlyInsideIncluder(const std::string& word)
{
    return "bool saidWord = sayWord();\n"
           "bool sayWord() { print(\"INCWORD " + word + " \" + sideName()); return true; }\n";
}

const char* const kIncluder = "#include \"IncInside.as\"\n"
                              "string sideName() { return isServer() ? \"server\" : \"client\"; }\n"
                              "void onInit(CRules@ this) {}\n";

struct IncludeRebuild
{
    const char* name;
    // Rcon lines that switch the file watch on before the edit (empty: off).
    const char* before;
    // Rcon line after the edit (empty: the watch sees it).
    const char* after;
};

void PrintTo(const IncludeRebuild& row, std::ostream* out) { *out << row.name; }

class IncludeInsideE2E : public testing::TestWithParam<IncludeRebuild>
{
};

TEST_P(IncludeInsideE2E, TheJoinedClientRunsTheIncludeTheServerRebuilt)
{
    const IncludeRebuild& row = GetParam();
    const std::string secret = "include-inside-secret";
    std::string include;
    bool added = false;
    ServerWithClient game(true, [&](const TempDir& dir) {
        writeFile(dir.file("Base/Rules/Base/IncInside.as"), onlyInsideIncluder("SAME"));
        added = addBaseRulesScript(dir.path(), "IncIncluder.as", kIncluder);
        include = dir.file("Base/Rules/Base/IncInside.as");
        writeFile(dir.file("autoconfig.cfg"), "sv_compression = 1\nsv_tcpr = 1\nsv_rconpassword = " + secret + "\n");
    });
    ASSERT_TRUE(added);
    writeFile(game.clientDir.file("Base/Rules/Base/IncInside.as"), onlyInsideIncluder("SAME"));
    ASSERT_TRUE(addBaseRulesScript(game.clientDir.path(), "IncIncluder.as", kIncluder));
    OrvProcess& server = game.server;
    ASSERT_TRUE(server.waitForLine("TCPR started successfully")) << server.output() << server.errorOutput();
    ASSERT_TRUE(server.waitForLine("INCWORD SAME server")) << server.output();
    OrvProcess& client = game.startClient();
    ASSERT_TRUE(client.waitForLine("Client: joined the server's game")) << client.output() << server.output();
    ASSERT_TRUE(client.waitForLine("INCWORD SAME client")) << client.output();

    TcpLineClient rcon(game.port);
    ASSERT_TRUE(rcon.connected);
    rcon.send(secret + "\r\n");
    ASSERT_TRUE(server.waitForLine("is now authenticated.")) << server.output();
    if (*row.before) {
        rcon.send(std::string(row.before) + "\r\n/echo watch on\r\n");
        ASSERT_TRUE(server.waitForLine("watch on")) << server.output();
    }
    replaceFileStampedLater(include, onlyInsideIncluder("REB2"), 30);
    if (*row.after)
        rcon.send(std::string(row.after) + "\r\n");
    ASSERT_TRUE(server.waitForLine("INCWORD REB2 server")) << server.output();
    // The joined client runs the new text too, sent with its includer.
    EXPECT_TRUE(client.waitForLine("INCWORD REB2 client")) << client.output();

    // A later "rebuild" finds nothing to build: the include was never built
    // (nor listed) on its own, where it does not compile.
    rcon.send("rebuild\r\n/echo rebuilt again\r\n");
    ASSERT_TRUE(server.waitForLine("rebuilt again")) << server.output();
    const std::vector<std::string> lines = server.outputLines();
    EXPECT_EQ(countLines(lines, "sideName"), 0) << server.output();
    EXPECT_EQ(countLines(lines, "did not compile"), 0) << server.output();
    EXPECT_EQ(countLines(client.outputLines(), "client_RecdScriptCode: error"), 0) << client.output();
    EXPECT_EQ(countLines(client.outputLines(), "Did not receive this"), 0) << client.output();
    stopInOrder(client);
    stopInOrder(server);
}

INSTANTIATE_TEST_SUITE_P(ScriptCodeE2E, IncludeInsideE2E,
                         testing::Values(IncludeRebuild{"FileWatch", "g_reloadfiles_count = 5; g_reloadfiles_wait = 1;", ""},
                                         IncludeRebuild{"Rebuild", "", "rebuild"},
                                         IncludeRebuild{"ReloadAll", "", "reloadall"}),
                         [](const testing::TestParamInfo<IncludeRebuild>& info) {
                             return std::string(info.param.name);
                         });


// A rules script that includes nothing at the join gains an include with an
// edit: the script code packet brings both texts, and the joined client's
// lines name the include, as they name every script they receive.
std::string gainingRules(bool withInclude)
{
    return std::string(withInclude ? "#include \"LateInclude.as\"\n" : "") +
           "bool saidGain = sayGain();\n"
           "bool sayGain()\n"
           "{\n"
           "    if (isServer()) { g_reloadfiles_count = 5; g_reloadfiles_wait = 1; }\n"
           "    print(\"GAIN \" + " + (withInclude ? "lateWord()" : "\"none\"") +
           " + \" \" + (isServer() ? \"server\" : \"client\"));\n"
           "    return true;\n"
           "}\n";
}

TEST(ScriptCodeE2E, AnIncludeAnEditAddsAfterTheJoinIsNamedOnTheClient)
{
    std::string rules;
    bool added = false;
    ServerWithClient game(true, [&](const TempDir& dir) {
        writeFile(dir.file("Base/Rules/Base/LateInclude.as"), "string lateWord() { return \"LATE\"; }\n");
        added = addBaseRulesScript(dir.path(), "GainRules.as", gainingRules(false));
        rules = dir.file("Base/Rules/Base/GainRules.as");
    });
    ASSERT_TRUE(added);
    ASSERT_TRUE(game.server.waitForLine("GAIN none server")) << game.server.output() << game.server.errorOutput();
    OrvProcess& client = game.startClient();
    ASSERT_TRUE(client.waitForLine("Client: joined the server's game")) << client.output() << game.server.output();
    ASSERT_TRUE(client.waitForLine("GAIN none client")) << client.output();

    replaceFileStampedLater(rules, gainingRules(true), 30);
    ASSERT_TRUE(game.server.waitForLine("GAIN LATE server")) << game.server.output();
    ASSERT_TRUE(client.waitForLine("GAIN LATE client")) << client.output();
    const std::vector<std::string> lines = client.outputLines();
    const long joined = findLine(lines, "Client: joined the server's game");
    long named = 0;
    const std::regex colour("\x1b\\[[0-9;]*m");
    for (size_t i = size_t(joined); i < lines.size(); ++i) {
        const std::string line = std::regex_replace(lines[i], colour, "");
        for (const std::string word : {"Receiving script: ", "include: "}) {
            const size_t at = line.find(word);
            if (at == std::string::npos)
                continue;
            const std::string named_ = line.substr(at + word.size());
            EXPECT_NE(named_.find_first_not_of(" \t"), std::string::npos)
                << "a line without its name: " << line << "\n" << client.output();
            named += named_ == "lateinclude";
        }
    }
    // The includer's line of its include, and the include's own record.
    EXPECT_GE(named, 2) << client.output();
    EXPECT_EQ(countLines(lines, "client_RecdScriptCode: error"), 0) << client.output();
    stopInOrder(client);
    stopInOrder(game.server);
}

} // namespace
