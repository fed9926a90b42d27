// Names the join makes and the lists that hold them, on the real server: two
// clients of one 20-byte login join, the second plays as that name with
// "~2"; the operator mutes, hides, levels, kicks and bans him by name and by
// id, and a banned name stays out. And list and level files written before
// the lists took such names: every entry holds through a load and a save,
// and one the readers do not take stays in its file as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "support/FreePort.h"
#include "support/OrvProcess.h"
#include "support/OutputLines.h"
#include "support/RemoteConsole.h"
#include "support/StopInOrder.h"
#include "support/TcpLineClient.h"

using namespace orvtest;

namespace security_names_e2e_test {
namespace {

const std::string kSecret = "names-e2e-Basalt-9";
const std::string kLogin = "abcdefghijklmnopqrst";
const std::string kSecond = kLogin + "~2";

struct Operator
{
    TempDir dir;
    int port = 0;
    std::unique_ptr<OrvProcess> orv;
    std::unique_ptr<TcpLineClient> rcon;

    Operator()
    {
        prepareServerDir(dir.path());
        std::filesystem::create_directories(dir.file("Security"));
        writeFile(dir.file("autoconfig.cfg"), remoteConsoleSettings(kSecret));
    }

    void start()
    {
        port = freePort();
        orv = std::make_unique<OrvProcess>(dir.path(), std::vector<std::string>{"port", std::to_string(port)});
        ASSERT_TRUE(orv->waitForLine("TCPR started successfully - listening on port " + std::to_string(port)))
            << orv->output() << orv->errorOutput();
        ASSERT_TRUE(orv->waitForLine("Map loaded: ")) << orv->output();
        rcon = std::make_unique<TcpLineClient>(port);
        ASSERT_TRUE(authenticateRemoteConsole(*rcon, *orv, kSecret));
    }

    // Sends a console line and waits for one more line holding `expect`
    // than there was.
    ::testing::AssertionResult run(const std::string& line, const std::string& expect)
    {
        const size_t count = size_t(lines(expect)) + 1;
        rcon->send(line + "\n");
        if (orv->waitForLines(expect, count))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "no '" << expect << "' after " << line << "\n" << orv->output();
    }

    // Waits until every line sent before has run.
    void settle()
    {
        static int serial = 0;
        const std::string mark = "names settled " + std::to_string(++serial);
        ASSERT_TRUE(run("print('" + mark + "');", mark));
    }

    std::string file(const std::string& name) const { return readFile(dir.file("Security/" + name)).value_or(""); }
    long lines(const std::string& text) const { return countLines(orv->outputLines(), text); }
};

// A headless client in its own folder that logs in as `login`.
struct Player
{
    TempDir dir;
    std::unique_ptr<OrvProcess> orv;

    explicit Player(const std::string& login)
    {
        prepareServerDir(dir.path());
        writeFile(dir.file("autoconfig.cfg"), "auth_login = " + login + "\n");
    }

    void join(int port)
    {
        orv.reset();
        orv = std::make_unique<OrvProcess>(dir.path(), withOwnPort({"join", "127.0.0.1:" + std::to_string(port)}));
    }

    // The process ends (the server let him go or turned him away).
    void waitForEnd()
    {
        ASSERT_TRUE(orv->waitForExit().has_value()) << orv->output();
    }
};

// The id the server's /players gives the name.
int idOf(Operator& server, const std::string& name)
{
    if (!server.run("/players", "List of Players"))
        return -1;
    server.settle();
    const std::regex row("\\[" + std::regex_replace(name, std::regex("[~]"), "\\~") + "\\] \\(id ([0-9]+)\\)");
    int id = -1;
    for (const std::string& line : server.orv->outputLines()) {
        std::smatch match;
        if (std::regex_search(line, match, row))
            id = std::stoi(match[1]);
    }
    return id;
}

TEST(SecurityNamesE2E, TheSecondOfTwoLoginsOfOneLongNameIsMutedHiddenLevelledKickedAndBanned)
{
    Operator server;
    ASSERT_NO_FATAL_FAILURE(server.start());
    Player first(kLogin);
    first.join(server.port);
    ASSERT_TRUE(first.orv->waitForLine("Client: joined the server's game")) << first.orv->output();
    Player second(kLogin);
    second.join(server.port);
    ASSERT_TRUE(second.orv->waitForLine("Client: joined the server's game")) << second.orv->output();
    ASSERT_GE(idOf(server, kSecond), 0) << server.orv->output();

    // Mute and hide him, and give him a level: each list keeps the name.
    ASSERT_TRUE(server.run("/mute " + kSecond + " 30", "Player: " + kSecond + "; Muted for 30 minutes"));
    ASSERT_TRUE(server.run("/hidename " + kSecond + " 30", "Player: " + kSecond + " name hidden for 30 minutes"));
    ASSERT_TRUE(server.run("CSeclev@ guard = getSecurity().getSeclev('Guard'); guard.addUser('" + kSecond +
                               "'); guard.print();",
                           "users = " + kSecond + ";"));
    EXPECT_NE(server.file("ignorelist.cfg").find(kSecond + "; "), std::string::npos) << server.file("ignorelist.cfg");
    EXPECT_NE(server.file("hidenamelist.cfg").find(kSecond + "; "), std::string::npos)
        << server.file("hidenamelist.cfg");

    // Kicked by id: the kick's own line, nothing refused.
    const int id = idOf(server, kSecond);
    ASSERT_GE(id, 0) << server.orv->output();
    ASSERT_TRUE(server.run("/kickid " + std::to_string(id), "Player " + kSecond + " (IP: 127.0.0.1) banned"));
    ASSERT_NO_FATAL_FAILURE(second.waitForEnd());
    server.settle();
    EXPECT_EQ(server.lines("Refused: a name"), 0) << server.orv->output();
    EXPECT_EQ(server.lines("Nothing to ban"), 0) << server.orv->output();
    // The kick is kept as a ban of 0 minutes, in force to the end of its
    // second: taken off, so that he may come back at once (by the unban, or
    // by its own end when that came first on a loaded machine).
    server.rcon->send("/unban " + kSecond + "\n");
    server.settle();
    EXPECT_GE(server.lines("Removed 1 ban of " + kSecond) + server.lines("Unbanned player " + kSecond), 1)
        << server.orv->output();

    // Banned by name: he is turned away when he comes back.
    second.join(server.port);
    ASSERT_TRUE(second.orv->waitForLine("Client: joined the server's game")) << second.orv->output();
    ASSERT_TRUE(server.run("/ban " + kSecond + " 30", "Player " + kSecond + " (IP: 127.0.0.1) banned for 30 minutes"));
    ASSERT_NO_FATAL_FAILURE(second.waitForEnd());
    server.settle();
    EXPECT_NE(server.file("blacklist.cfg").find("blacklist = " + kSecond + "; 0.0.0.0; "), std::string::npos)
        << server.file("blacklist.cfg");
    second.join(server.port);
    ASSERT_TRUE(server.orv->waitForLine("Blacklist kick: " + kSecond)) << server.orv->output();
    ASSERT_NO_FATAL_FAILURE(second.waitForEnd());
    EXPECT_EQ(countLines(second.orv->outputLines(), "Client: joined the server's game"), 0) << second.orv->output();

    // Unbanned, back, and banned by id: out again.
    ASSERT_TRUE(server.run("/unban " + kSecond, "Unbanned player " + kSecond));
    second.join(server.port);
    ASSERT_TRUE(second.orv->waitForLine("Client: joined the server's game")) << second.orv->output();
    const int again = idOf(server, kSecond);
    ASSERT_GE(again, 0) << server.orv->output();
    ASSERT_TRUE(server.run("/banid " + std::to_string(again) + " 30",
                           "Player " + kSecond + " (IP: 127.0.0.1) banned for 30 minutes"));
    ASSERT_NO_FATAL_FAILURE(second.waitForEnd());
    second.join(server.port);
    ASSERT_TRUE(server.orv->waitForLines("Blacklist kick: " + kSecond, 2)) << server.orv->output();
    ASSERT_NO_FATAL_FAILURE(second.waitForEnd());
    EXPECT_EQ(countLines(second.orv->outputLines(), "Client: joined the server's game"), 0) << second.orv->output();

    // Kicked by name, after the unban.
    ASSERT_TRUE(server.run("/unban " + kSecond, "Unbanned player " + kSecond));
    second.join(server.port);
    ASSERT_TRUE(second.orv->waitForLine("Client: joined the server's game")) << second.orv->output();
    ASSERT_TRUE(server.run("/kick " + kSecond, "Player " + kSecond + " (IP: 127.0.0.1) banned"));
    ASSERT_NO_FATAL_FAILURE(second.waitForEnd());
    server.settle();
    EXPECT_EQ(server.lines("Refused: a name"), 0) << server.orv->output();
    EXPECT_EQ(server.lines("Nothing to ban"), 0) << server.orv->output();
    stopInOrder(*first.orv);
    stopInOrder(*server.orv);
}

// A login holding the bytes of the list files' syntax joins under that name:
// muted, hidden and banned by id, he stays out, and the files read back.
TEST(SecurityNamesE2E, ANameWithTheFilesSyntaxIsMutedHiddenAndBannedById)
{
    const std::string name = "semi;colon=eq";
    Operator server;
    ASSERT_NO_FATAL_FAILURE(server.start());
    Player player(name);
    player.join(server.port);
    ASSERT_TRUE(player.orv->waitForLine("Client: joined the server's game")) << player.orv->output();
    const int id = idOf(server, name);
    ASSERT_GE(id, 0) << server.orv->output();
    ASSERT_TRUE(server.run("/muteid " + std::to_string(id) + " 30", "Player: " + name + "; Muted for 30 minutes"));
    ASSERT_TRUE(server.run("/hidenameid " + std::to_string(id) + " 30", "Player: " + name + " name hidden for 30 minutes"));
    ASSERT_TRUE(server.run("/banid " + std::to_string(id) + " 30", "Player " + name + " (IP: 127.0.0.1) banned for 30 minutes"));
    ASSERT_NO_FATAL_FAILURE(player.waitForEnd());
    server.settle();
    EXPECT_EQ(server.lines("Refused: a name"), 0) << server.orv->output();
    EXPECT_NE(server.file("blacklist.cfg").find("blacklist = semi\\3Bcolon\\3Deq; 0.0.0.0; "), std::string::npos)
        << server.file("blacklist.cfg");
    // Read again from the files: he is still out, still muted and hidden.
    ASSERT_TRUE(server.run("/reloadsecurity", "Loading hidenamelist from"));
    ASSERT_TRUE(server.run("CSecurity@ s = getSecurity(); print('read back ' + s.isPlayerIgnored('" + name +
                               "') + s.isPlayerNameHidden('" + name + "'));",
                           "read back truetrue"));
    player.join(server.port);
    ASSERT_TRUE(server.orv->waitForLine("Blacklist kick: " + name)) << server.orv->output();
    ASSERT_NO_FATAL_FAILURE(player.waitForEnd());
    EXPECT_EQ(countLines(player.orv->outputLines(), "Client: joined the server's game"), 0) << player.orv->output();
    stopInOrder(*server.orv);
}

// Files of the format before: a ban of a 22-byte name with an address, one of
// a name no join makes, and a level whose users hold such names.
const std::string kOldBlacklist =
    "# Blacklist format: name; IP; expiration time and date h:m:s:d:M:y; reason;\n\n"
    "blacklist = " + kSecond + "; 203.0.113.7; -1; griefing;\n"
    "\tthis name is far longer than any the join makes; 198.51.100.4; -1; spam;\n"
    "\tHenry; 0.0.0.0; -1; old;\n";

const std::string kOldLevel = "name = Helpers\n"
                              "users = " + kSecond + "; this name is far longer than any the join makes; clara;\n"
                              "roles = \ncommands = help;\nfeatures = \nassign = \n";

TEST(SecurityNamesE2E, OldListAndLevelFilesWithLongNamesHoldThroughALoadAndASave)
{
    Operator server;
    writeFile(server.dir.file("Security/blacklist.cfg"), kOldBlacklist);
    writeFile(server.dir.file("Security/helpers.cfg"), kOldLevel);
    writeFile(server.dir.file("Security/seclevs.cfg"), "levels_active = 1\nlevels_files = Security/helpers.cfg;\n");
    ASSERT_NO_FATAL_FAILURE(server.start());
    server.settle();
    // The entry whose name no join makes is kept, and its line says which.
    EXPECT_EQ(server.lines("Blacklist entry 0"), 0) << server.orv->output();
    EXPECT_EQ(server.lines("Blacklist entry 1 (\"this name is far longer than any the join makes\")"), 1)
        << server.orv->output();
    EXPECT_EQ(server.lines("\"this name is far longer than any the join makes\") is not taken"), 2)
        << server.orv->output();
    ASSERT_TRUE(server.run("/listbans", " " + kSecond + ", \t203.0.113.7, \tgriefing, \tForever"));

    // A save of each: a new ban, the level's file.
    ASSERT_TRUE(server.run("/ban Clara 30", "Player Clara (IP: -) banned for 30 minutes"));
    ASSERT_TRUE(server.run("CSeclev@ helpers = getSecurity().getSeclev('Helpers'); helpers.addUser('Dora~12'); "
                           "getSecurity().saveSeclevs(); helpers.print();",
                           "users = " + kSecond + "; clara; dora~12;"));
    server.settle();
    const std::string blacklist = server.file("blacklist.cfg");
    for (const std::string& entry : {kSecond + "; 203.0.113.7; -1; griefing;",
                                     std::string("this name is far longer than any the join makes; 198.51.100.4; -1; spam;"),
                                     std::string("Henry; 0.0.0.0; -1; old;"), std::string("Clara; 0.0.0.0; ")})
        EXPECT_NE(blacklist.find(entry), std::string::npos) << entry << "\n" << blacklist;
    const std::string level = server.file("helpers.cfg");
    for (const std::string& user : {kSecond, std::string("this name is far longer than any the join makes"),
                                    std::string("clara"), std::string("dora~12")})
        EXPECT_NE(level.find(" " + user + ";"), std::string::npos) << user << "\n" << level;

    // Read again from what was saved: the same bans, the same users.
    ASSERT_TRUE(server.run("/reloadsecurity", "Loading blacklist from"));
    server.settle();
    ASSERT_TRUE(server.run("/listbans", " " + kSecond + ", \t203.0.113.7, \tgriefing, \tForever"));
    ASSERT_TRUE(server.run("getSecurity().getSeclev('Helpers').print();", "users = " + kSecond + "; clara; dora~12;"));
    EXPECT_EQ(server.file("blacklist.cfg"), blacklist);
    stopInOrder(*server.orv);
}

} // namespace
} // namespace security_names_e2e_test
