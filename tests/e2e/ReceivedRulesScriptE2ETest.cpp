// A rules script of the server's own that the joining client does not have:
// the client builds it from the source the server sent, runs it, and runs
// the server's new text after the operator's "rebuild".
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "support/OrvProcess.h"
#include "support/StopInOrder.h"
#include "support/OutputLines.h"
#include "support/ServerWithClient.h"
#include "support/TcpLineClient.h"

namespace received_rules_script_e2e_test {

using namespace orvtest;

namespace {

// Used twice, in the server's autoconfig.cfg and as the first line the operator's connection
// sends, so both sides always agree.
const std::string kSecret = "extra-secret";

// The version is fixed when the text is made, but the side is chosen by isServer() when the script
// runs. One source therefore gives four distinct lines: extraText(2) reloaded on the client prints
// "extra v2 reload on the client".
std::string extraText(int version)
{
    return "void onInit(CRules@ this) { print(\"extra v" + std::to_string(version) +
           " init on the \" + (isServer() ? \"server\" : \"client\")); }\n"
           "void onReload(CRules@ this) { print(\"extra v" +
           std::to_string(version) + " reload on the \" + (isServer() ? \"server\" : \"client\")); }\n";
}

TEST(ReceivedRulesScriptE2E, AClientWithoutTheServersRulesScriptRunsTheTextItReceived)
{
    std::string extra;
    bool added = false;
    // An ASSERT in this lambda would return from the lambda only and let the test run on, so the
    // result is kept in added and checked in the test body.
    ServerWithClient game(true, [&](const TempDir& dir) {
        added = addBaseRulesScript(dir.path(), "Extra.as", extraText(1));
        extra = dir.file("Base/Rules/Base/Extra.as");
        writeFile(dir.file("autoconfig.cfg"),
                  "sv_compression = 1\nsv_tcpr = 1\nsv_rconpassword = " + kSecret + "\n");
    });
    ASSERT_TRUE(added);
    // With a copy of its own the client could print the v1 line without having received anything.
    ASSERT_FALSE(fileExists(game.clientDir.file("Base/Rules/Base/Extra.as")));
    OrvProcess& server = game.server;
    ASSERT_TRUE(server.waitForLine("TCPR started successfully")) << server.output() << server.errorOutput();
    ASSERT_TRUE(server.waitForLine("Map loaded: ")) << server.output() << server.errorOutput();
    ASSERT_TRUE(server.waitForLine("extra v1 init on the server")) << server.output();

    OrvProcess& client = game.startClient();
    ASSERT_TRUE(client.waitForLine("Client: joined the server's game")) << client.output() << server.output();
    ASSERT_TRUE(client.waitForLine("extra v1 init on the client")) << client.output();
    // Looked for only after the client's init line has come, since an absence checked earlier
    // could pass too soon.
    for (const char* refusal : {"Match not found for file extra.as", "Script error: cannot find file",
                                "Rules partially failed initialization"})
        EXPECT_EQ(countLines(client.outputLines(), refusal), 0) << refusal << "\n" << client.output();

    // The operator changes the script and rebuilds: the client runs the new text.
    writeFile(extra, extraText(2));
    // A stamp 30 s ahead makes the file's time later than the first write's, however close
    // together the two writes fall.
    std::filesystem::last_write_time(extra, std::filesystem::file_time_type::clock::now() + std::chrono::seconds(30));
    TcpLineClient operatorConsole(game.port);
    ASSERT_TRUE(operatorConsole.connected);
    operatorConsole.send(kSecret + "\r\n");
    // The rebuild is sent only once the login is confirmed.
    ASSERT_TRUE(server.waitForLine("is now authenticated.")) << server.output();
    operatorConsole.send("rebuild\r\n");
    // The v2 text is expected from onReload, not onInit: the rules script is reloaded in place.
    ASSERT_TRUE(server.waitForLine("extra v2 reload on the server")) << server.output();
    ASSERT_TRUE(client.waitForLine("extra v2 reload on the client")) << client.output() << server.output();
    EXPECT_EQ(countLines(client.outputLines(), "Received script build compile error"), 0) << client.output();
    EXPECT_EQ(countLines(client.outputLines(), "Did not receive this"), 0) << client.output();

    // The client stops first, while its server is still running.
    stopInOrder(client);
    stopInOrder(server);
}

} // namespace

} // namespace received_rules_script_e2e_test
