// Script statements sent over the TCP remote console on the real server: one
// that never ends is aborted by the script time-out, and the server goes on
// answering; one that names a password property shows its secret nowhere:
// not on standard output, not in the console log, not to the operator.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "support/FreePort.h"
#include "support/OrvProcess.h"
#include "support/StopInOrder.h"
#include "support/OutputLines.h"
#include "support/TcpLineClient.h"

using namespace orvtest;

namespace {

const std::string kPassword = "tcpr-script-Garnet-3";

void writeConfig(const TempDir& dir, const std::string& extra)
{
    writeFile(dir.file("autoconfig.cfg"), "sv_tcpr = 1\nsv_rconpassword = " + kPassword +
                                              "\nsv_canpause = 0\nsv_mapcycle_shuffle = 0\n" + extra);
}

// Starts a server on the port and logs a remote operator in.
struct LoggedIn
{
    LoggedIn(const TempDir& dir, int port) : orv(dir.path(), {"port", std::to_string(port)})
    {
        if (!orv.waitForLine("TCPR started successfully - listening on port " + std::to_string(port)) ||
            !orv.waitForLine("Orv autostart: InitializeGame()"))
            return;
        client = std::make_unique<TcpLineClient>(port);
        if (!client->connected)
            return;
        client->send(kPassword + "\r\n");
        ok = orv.waitForLine("TCPR: client " + client->name() + " is now authenticated.");
    }
    OrvProcess orv;
    std::unique_ptr<TcpLineClient> client;
    bool ok = false;
};

struct EndlessCase
{
    const char* name;
    const char* statement;
};

// Statements that never end, each in its own form: a bare loop, a loop that
// keeps calling into the game, a loop nested in blocks.
const EndlessCase kEndless[] = {
    {"bare loop", "int n = 0; while (true) { n++; }"},
    {"native calls", "uint t = 0; for (;;) { t += getGameTime(); }"},
    {"nested blocks", "int n = 0; if (n == 0) { do { n = (n + 1) % 7; } while (n >= 0); }"},
};

TEST(ConsoleScriptLineE2E, AStatementThatNeverEndsIsAbortedByTheScriptTimeout)
{
    for (const EndlessCase& c : kEndless) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        prepareServerDir(dir.path());
        writeConfig(dir, "g_timeoutscripts = 2\n");
        LoggedIn session(dir, freePort());
        ASSERT_TRUE(session.ok) << session.orv.output() << session.orv.errorOutput();
        TcpLineClient& client = *session.client;
        client.send(std::string(c.statement) + "\r\n");
        ASSERT_TRUE(session.orv.waitForLine("Timeout occurred while in a console statement"))
            << session.orv.output();
        // The server is not stuck: the next statement runs and the operator sees it.
        client.send("print('alive after ' + 'the loop');\r\n");
        ASSERT_TRUE(session.orv.waitForLine("alive after the loop")) << session.orv.output();
        EXPECT_TRUE(client.waitFor("alive after the loop", defaultTimeout)) << client.received;
        stopInOrder(session.orv);
    }
}

// Statements that ask for more memory than the server's scripts may hold,
// each in its own form.
const EndlessCase kGreedy[] = {
    {"array resize", "array<int> a; a.resize(0x3fffffff); print('greedy ' + 'granted ' + a.length);"},
    {"array of a size", "array<int> a(0x3fffffff); print('greedy ' + 'granted ' + a.length);"},
    {"text doubled", "string s = 'abcd'; for (int i = 0; i < 40; i++) s += s; print('greedy ' + 'granted ' + s.length);"},
};

TEST(ConsoleScriptLineE2E, AStatementPastTheScriptMemoryBudgetIsAbortedAndTheServerGoesOn)
{
    TempDir dir;
    prepareServerDir(dir.path());
    writeConfig(dir, "");
    LoggedIn session(dir, freePort());
    ASSERT_TRUE(session.ok) << session.orv.output() << session.orv.errorOutput();
    TcpLineClient& client = *session.client;
    int answers = 0;
    for (const EndlessCase& c : kGreedy) {
        SCOPED_TRACE(c.name);
        const size_t refusals = countLines(session.orv.outputLines(), "Out of script memory");
        client.send(std::string(c.statement) + "\r\n");
        ASSERT_TRUE(session.orv.waitForLines("Out of script memory", refusals + 1)) << session.orv.output();
        const std::string answer = "answers after greedy " + std::to_string(++answers);
        client.send("print('" + answer + "');\r\n");
        ASSERT_TRUE(session.orv.waitForLine(answer)) << session.orv.output();
    }
    EXPECT_EQ(countLines(session.orv.outputLines(), "greedy granted"), 0) << session.orv.output();
    stopInOrder(session.orv);
}

TEST(ConsoleScriptLineE2E, TheOperatorsScriptMemorySettingHoldsAndStaysInTheFile)
{
    TempDir dir;
    prepareServerDir(dir.path());
    writeConfig(dir, "g_scriptmemory = 64\n");
    LoggedIn session(dir, freePort());
    ASSERT_TRUE(session.ok) << session.orv.output() << session.orv.errorOutput();
    // 128 MiB fits the default budget, not the operator's 64 MiB.
    session.client->send("array<int> a(32 << 20); print('small ' + 'budget granted ' + a.length);\r\n");
    ASSERT_TRUE(session.orv.waitForLine("of their 64 MiB)")) << session.orv.output();
    session.client->send("print('answers after ' + 'the refusal');\r\n");
    ASSERT_TRUE(session.orv.waitForLine("answers after the refusal")) << session.orv.output();
    EXPECT_EQ(countLines(session.orv.outputLines(), "small budget granted"), 0) << session.orv.output();
    stopInOrder(session.orv);
    const auto written = readFile(dir.file("autoconfig.cfg"));
    ASSERT_TRUE(written.has_value());
    EXPECT_NE(written->find("\ng_scriptmemory = 64 "), std::string::npos) << *written;
}

// Without the script time-out (its default), a statement that never ends is
// still aborted after a few seconds; the server goes on ticking and answers
// the next statement.
TEST(ConsoleScriptLineE2E, AStatementThatNeverEndsIsAbortedWithoutTheScriptTimeout)
{
    TempDir dir;
    prepareServerDir(dir.path());
    writeConfig(dir, "");
    ASSERT_TRUE(addBaseRulesScript(dir.path(), "Ticker.as",
                                   "int ticks = 0;\nvoid onTick(CRules@ this) { if (++ticks % 30 == 0) "
                                   "print(\"console test: tick \" + ticks); }\n"));
    LoggedIn session(dir, freePort());
    ASSERT_TRUE(session.ok) << session.orv.output() << session.orv.errorOutput();
    TcpLineClient& client = *session.client;
    client.send(std::string(kEndless[0].statement) + "\r\n");
    ASSERT_TRUE(session.orv.waitForLine("Timeout occurred while in a console statement")) << session.orv.output();
    const size_t ticks = size_t(countLines(session.orv.outputLines(), "console test: tick "));
    EXPECT_TRUE(session.orv.waitForLines("console test: tick ", ticks + 2)) << session.orv.output();
    client.send("print('alive after ' + 'the loop');\r\n");
    ASSERT_TRUE(session.orv.waitForLine("alive after the loop")) << session.orv.output();
    EXPECT_TRUE(client.waitFor("alive after the loop", defaultTimeout)) << client.received;
    stopInOrder(session.orv);
}

struct SecretCase
{
    const char* name;
    std::string statement;
    std::string secret;
};

TEST(ConsoleScriptLineE2E, AStatementNamingAPasswordShowsItsSecretNowhere)
{
    const SecretCase cases[] = {
        {"assigned", "sv_rconpassword = \"Assigned-Onyx-11\";", "Assigned-Onyx-11"},
        {"through a local", "string s = \"Local-Jade-12\"; sv_password = s;", "Local-Jade-12"},
        {"in a block", "if (true) { cl_password = \"Block-Opal-13\"; }", "Block-Opal-13"},
        // The compiler would quote the unknown word.
        {"unknown word", "sv_password = Word_Ruby_14;", "Word_Ruby_14"},
        // The exception report would echo the statement.
        {"then an exception", "sv_password = \"Throw-Topaz-15\"; array<int> a; a[3] = 1;", "Throw-Topaz-15"},
        {"sent by rcon", "/rcon sv_rconpassword = \"Rcon-Agate-16\";", "Rcon-Agate-16"},
    };
    for (const SecretCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        prepareServerDir(dir.path());
        writeConfig(dir, "sv_tcpr_everything = 1\n");
        {
            LoggedIn session(dir, freePort());
            ASSERT_TRUE(session.ok) << session.orv.output() << session.orv.errorOutput();
            TcpLineClient& client = *session.client;
            client.send(c.statement + "\r\nprint('statement ' + 'done');\r\n");
            ASSERT_TRUE(session.orv.waitForLine("statement done")) << session.orv.output();
            ASSERT_TRUE(client.waitFor("statement done", defaultTimeout)) << client.received;
            // The operator was shown the console's lines, the masked echo among them.
            EXPECT_NE(client.received.find("********"), std::string::npos) << client.received;
            stopInOrder(session.orv);
            ASSERT_TRUE(client.waitForClose(defaultTimeout));
            EXPECT_EQ(client.received.find(c.secret), std::string::npos) << client.received;
            EXPECT_EQ(session.orv.output().find(c.secret), std::string::npos) << session.orv.output();
            EXPECT_EQ(session.orv.errorOutput().find(c.secret), std::string::npos) << session.orv.errorOutput();
        }
        // No file the server wrote holds it, but the configuration that keeps passwords.
        bool sawConsoleLog = false;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
            if (entry.is_symlink() || !entry.is_regular_file() || entry.path().filename() == "autoconfig.cfg")
                continue;
            const std::string text = readFile(entry.path().string()).value_or("");
            if (entry.path().filename().string().rfind("console-", 0) == 0) {
                sawConsoleLog = true;
                EXPECT_NE(text.find("statement done"), std::string::npos) << entry.path();
            }
            EXPECT_EQ(text.find(c.secret), std::string::npos) << entry.path();
        }
        EXPECT_TRUE(sawConsoleLog);
    }
}

} // namespace
