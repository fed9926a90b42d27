// The security manager on the real server, driven over the TCP remote
// console: bans by name and address, the files that hold them, the security
// levels and the script interface, and hostile names, reasons, durations and
// paths; and the join of a client over the game connection asking it.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "support/FreePort.h"
#include "support/OrvProcess.h"
#include "support/ProtocolClient.h"
#include "support/TcpLineClient.h"

using namespace orvtest;

namespace {

// The config file and the login line both take the password from here, so the two can't drift
// apart.
const std::string kSecret = "sec-e2e-Granite-4";

// One server process in a directory of its own, with a logged-in remote console. A test builds it,
// writes extra files under dir, calls start(), drives it through run() and settle(), and ends with
// stop(). Files the server reads at startup must be written between the constructor and start().
// Members are destroyed in reverse order, so the console client goes first, then the process, and
// the directory it ran in last.
struct Server
{
    // Declared before orv so that it outlives the process working in it.
    TempDir dir;
    // Stays 0 until start() picks a port, so a ProtocolClient can connect only after that.
    int port = 0;
    std::unique_ptr<OrvProcess> orv;
    std::unique_ptr<TcpLineClient> client;

    // Prepares the directory without launching anything. The Security folder is made here so that
    // a test can put level files in it before start(). extraConfig is appended after the fixed
    // settings and has to consist of whole lines.
    explicit Server(const std::string& extraConfig = "")
    {
        prepareServerDir(dir.path());
        std::filesystem::create_directories(dir.file("Security"));
        // sv_tcpr and sv_rconpassword are what start() depends on: it waits for the TCPR listener
        // and then logs in with this password.
        writeFile(dir.file("autoconfig.cfg"), "sv_tcpr = 1\nsv_rconpassword = " + kSecret +
                                                  "\nsv_canpause = 0\nsv_mapcycle_shuffle = 0\n" + extraConfig);
    }

    // Launches the server and returns once the console accepts commands. The ASSERT macros leave
    // only this function on failure, so callers wrap it in ASSERT_NO_FATAL_FAILURE; without that a
    // test would carry on with client or orv possibly null.
    void start()
    {
        // One number serves both sides: the remote console listens on it, and the tests connect
        // their game clients to it.
        port = freePort();
        orv = std::make_unique<OrvProcess>(dir.path(), std::vector<std::string>{"port", std::to_string(port)});
        // Connecting before the listener is up would fail, so its log line is awaited first. The
        // game start is awaited as well, because the tests' scripts use rules and players.
        ASSERT_TRUE(orv->waitForLine("TCPR started successfully - listening on port " + std::to_string(port)))
            << orv->output() << orv->errorOutput();
        ASSERT_TRUE(orv->waitForLine("Orv autostart: InitializeGame()")) << orv->output();
        client = std::make_unique<TcpLineClient>(port);
        ASSERT_TRUE(client->connected);
        // The password has to be the first line sent. Waiting for the server to confirm this
        // client by name keeps the first command from overtaking the login.
        client->send(kSecret + "\n");
        ASSERT_TRUE(orv->waitForLine("TCPR: client " + client->name() + " is now authenticated.")) << orv->output();
    }

    // Sends a console line and waits for a line of its answer.
    ::testing::AssertionResult run(const std::string& line, const std::string& expect, size_t count = 1)
    {
        // The newline ends the command, so a script passed to run() has to fit on one line.
        client->send(line + "\n");
        // The expected text may be just a part of the line. When a test provokes the same message
        // repeatedly it passes a rising count, because the first occurrence already in the output
        // would otherwise satisfy later waits.
        if (orv->waitForLines(expect, count))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "no '" << expect << "' after " << line << "\n" << orv->output();
    }

    // A file that can't be read gives an empty string rather than an error, which is why the
    // reload test asserts that its contents are not empty before comparing them.
    std::string file(const std::string& name) const { return readFile(dir.file("Security/" + name)).value_or(""); }

    // Waits until every line sent before has been run to its end.
    void settle()
    {
        // The serial is shared by all Server objects in the test process and keeps rising, so each
        // mark is new. An older mark in the output can't end the wait early: after "settled 1" the
        // next wait is for "settled 2".
        static int serial = 0;
        const std::string mark = "settled " + std::to_string(++serial);
        // Console lines run in the order they were sent, so once the mark is printed the earlier
        // commands are done and the files they write can be read.
        ASSERT_TRUE(run("print('" + mark + "');", mark));
    }

    // Ends the test by asking the server to shut down and requires a normal exit with code 0, so a
    // crash or hang during shutdown also fails the test.
    void stop()
    {
        orv->interrupt();
        const auto status = orv->waitForExit();
        ASSERT_TRUE(status.has_value());
        EXPECT_TRUE(status->exitedWith(0)) << orv->output() << orv->errorOutput();
    }
};

TEST(SecurityE2E, ABannedNameIsRefusedWhenThatPlayerJoins)
{
    Server server;
    ASSERT_NO_FATAL_FAILURE(server.start());
    // Henry is not online, so there is no address to record: the line shows "-" and the file below
    // holds 0.0.0.0.
    ASSERT_TRUE(server.run("/ban Henry 30 griefing the base", "Player Henry (IP: -) banned for 30 minutes - reason: griefing the base"));
    EXPECT_TRUE(server.orv->waitForLine("Player not found online, ban will only be by username"));
    server.settle();
    EXPECT_NE(server.file("blacklist.cfg").find("blacklist = Henry; 0.0.0.0; "), std::string::npos)
        << server.file("blacklist.cfg");
    // Henry (in any case) is turned away as he joins; Clara is not.
    ASSERT_TRUE(server.run("AddBot(\"HENRY\"); AddBot(\"Clara\");", "Blacklist kick: HENRY"));
    EXPECT_TRUE(server.orv->waitForLine("Removing Bot HENRY")) << server.orv->output();
    EXPECT_EQ(server.orv->output().find("Blacklist kick: Clara"), std::string::npos);
    EXPECT_EQ(server.orv->output().find("Removing Bot Clara"), std::string::npos);
    // After the unban he may play.
    ASSERT_TRUE(server.run("/unban henry", "Unbanned player Henry"));
    // The count of 2 is Clara, who was left alone, plus the new Henry. The refused HENRY must be
    // gone for it to come out right.
    ASSERT_TRUE(server.run("AddBot(\"Henry\"); print('added ' + getPlayersCount());", "added 2"));
    // The search is case-sensitive, so the earlier "Blacklist kick: HENRY" does not match; only a
    // kick after the unban would.
    EXPECT_EQ(server.orv->output().find("Blacklist kick: Henry"), std::string::npos);
    server.stop();
}

TEST(SecurityE2E, ABannedNameIsRefusedAtTheJoinWithTheBansReason)
{
    Server server;
    ASSERT_NO_FATAL_FAILURE(server.start());
    // A joining client has to state the server's build, which is read from the startup output and
    // so is known only after start().
    const uint32_t build = static_cast<uint32_t>(buildFromServerOutput(server.orv->output()));
    ASSERT_TRUE(server.run("/ban Henry 30 griefing the base", "banned for 30 minutes - reason: griefing the base"));
    server.settle();

    // Henry's answer to the security packet is refused: packet 2, "Banned"
    // with the ban's reason, then the disconnect; he never gets the resources.
    ProtocolClient henry;
    ASSERT_TRUE(henry.connect(server.port));
    // The spelling differs from the banned "Henry" on purpose: the match must ignore case on this
    // path too, not just for bots.
    EXPECT_FALSE(henry.joinUntil(JoinStep::InGame, build, "hEnRy"));
    EXPECT_TRUE(henry.waitForDisconnect());
    ASSERT_TRUE(henry.disconnectReason.has_value()) << server.orv->output();
    EXPECT_EQ(*henry.disconnectReason, 7);
    // The client is shown the operator's reason alone, unlike an address ban, whose text also
    // carries the remaining time.
    EXPECT_EQ(henry.disconnectText, "griefing the base");
    for (uint8_t type : henry.receivedTypes)
        EXPECT_NE(type, 3) << "the resources were sent to a banned name";
    EXPECT_TRUE(server.orv->waitForLine("Blacklist kick: hEnRy")) << server.orv->output();
    EXPECT_TRUE(server.orv->waitForLine("Server: Disconnecting player ( User: not found ) ( IP: 127.0.0.1 ) reason: Banned"))
        << server.orv->output();

    // Another name from the same address joins and is sent the levels.
    ProtocolClient clara;
    ASSERT_TRUE(clara.connect(server.port));
    ASSERT_TRUE(clara.joinUntil(JoinStep::InGame, build, "Clara")) << server.orv->output();
    EXPECT_FALSE(clara.disconnectReason.has_value());
    // Packet 20 is the one carrying the security levels; the level test further down reads its
    // contents.
    EXPECT_TRUE(clara.waitFor(20).has_value());
    server.stop();
}

TEST(SecurityE2E, AnAddressBanRefusesTheConnectWithTheReasonAndTimeLeft)
{
    Server server;
    ASSERT_NO_FATAL_FAILURE(server.start());
    const uint32_t build = static_cast<uint32_t>(buildFromServerOutput(server.orv->output()));
    // No player name belongs to this ban, so the refusal can rest on the address alone.
    ASSERT_TRUE(server.run("/banhost 127.0.0.1 30 flooding", "(IP: 127.0.0.1) banned for 30 minutes - reason: flooding"));
    server.settle();

    ProtocolClient refused;
    ASSERT_TRUE(refused.connect(server.port));
    // The client only connects and never calls joinUntil(): the refusal has to come before any
    // name is given.
    EXPECT_TRUE(refused.waitForDisconnect());
    ASSERT_TRUE(refused.disconnectReason.has_value()) << server.orv->output();
    EXPECT_EQ(*refused.disconnectReason, 7);
    // rfind with position 0 is a starts-with test. The text after "about " depends on how much of
    // the 30 minutes is left, so it is not compared.
    EXPECT_EQ(refused.disconnectText.rfind("flooding.\nDuration: about ", 0), 0u) << refused.disconnectText;
    // No join record: no security packet came.
    for (uint8_t type : refused.receivedTypes)
        EXPECT_NE(type, 1);
    EXPECT_TRUE(server.orv->waitForLine("( IP: 127.0.0.1 ) reason: Banned")) << server.orv->output();

    // Once the ban is lifted the same address joins.
    ASSERT_TRUE(server.run("/unbanhost 127.0.0.1", "Unbanned host"));
    ProtocolClient admitted;
    ASSERT_TRUE(admitted.connect(server.port));
    // The name is one not used before, so what is tested is the lifted address ban and nothing
    // else.
    ASSERT_TRUE(admitted.joinUntil(JoinStep::InGame, build, "Later")) << server.orv->output();
    EXPECT_FALSE(admitted.disconnectReason.has_value());
    server.stop();
}

TEST(SecurityE2E, ANameInALevelGivesNothingToAPlayerAdmittedWithoutAVerifiedToken)
{
    Server server;
    // Written before start() so that the levels are loaded at startup. Keepers grants the two
    // rights asked about below; Everyone grants neither.
    writeFile(server.dir.file("Security/seclevs.cfg"),
              "levels_active = 1\nlevels_files = Security/keepers.cfg; Security/everyone.cfg;\n");
    writeFile(server.dir.file("Security/keepers.cfg"),
              "name = Keepers\nusers = Henry;\ncommands = assignseclev; kick;\nfeatures = ban_immunity;\nassign = everyone;\n");
    writeFile(server.dir.file("Security/everyone.cfg"), "name = Everyone\ncommands = help;\n");
    ASSERT_NO_FATAL_FAILURE(server.start());
    const uint32_t build = static_cast<uint32_t>(buildFromServerOutput(server.orv->output()));

    // Henry joins over a local address, which skips the token: the level
    // that lists his name is not his.
    ProtocolClient henry;
    ASSERT_TRUE(henry.connect(server.port));
    ASSERT_TRUE(henry.joinUntil(JoinStep::InGame, build, "Henry")) << server.orv->output();
    // getPlayerSeclev can return a null handle, so the script prints 'none' in that case instead
    // of calling getName on it. run() waits just for the common start of the line; the answers are
    // checked separately below.
    ASSERT_TRUE(server.run("CSecurity@ s = getSecurity(); CPlayer@ h = getPlayerByUsername('Henry'); "
                           "CSeclev@ l = s.getPlayerSeclev(h); "
                           "print('joined henry ' + s.checkAccess_Command(h, 'assignseclev') + ' ' + "
                           "s.checkAccess_Feature(h, 'ban_immunity') + ' ' + (l is null ? 'none' : l.getName()));",
                           "joined henry "));
    EXPECT_TRUE(server.orv->waitForLine("joined henry false false ")) << server.orv->output();
    // Which level he does get is left open, be it none or another. What must not appear is
    // Keepers, although its users line names Henry.
    EXPECT_EQ(server.orv->output().find("joined henry false false Keepers"), std::string::npos);
    // The client was sent the levels: the server's name, then both levels.
    std::optional<CBitStream> levels = henry.waitFor(20);
    ASSERT_TRUE(levels.has_value());
    std::string serverName;
    u8 count = 0;
    // The fields are read in the order they were written: the string has to be taken off the
    // stream before the count can be read.
    ASSERT_TRUE(levels->saferead_string(serverName));
    ASSERT_TRUE(levels->saferead_u8(count));
    // Two level files were listed, Keepers and Everyone, and both are announced even though Henry
    // holds no rights from Keepers.
    EXPECT_EQ(count, 2);
    server.stop();
}

// Runs two full processes, a server with three level files and a client with none, so a count of 3
// on the client can only have come over the connection. It sets up its own processes because
// Server covers just the server side.
TEST(SecurityE2E, OurClientHoldsTheServersLevelsOnceItJoins)
{
    TempDir serverDir, clientDir;
    prepareServerDir(serverDir.path());
    prepareServerDir(clientDir.path());
    std::filesystem::create_directories(serverDir.file("Security"));
    writeFile(serverDir.file("Security/seclevs.cfg"),
              "levels_active = 1\nlevels_files = Security/a.cfg; Security/b.cfg; Security/c.cfg;\n");
    for (const char* name : {"a", "b", "c"})
        writeFile(serverDir.file(std::string("Security/") + name + ".cfg"),
                  std::string("name = Level ") + name + "\ncommands = help;\n");
    // The rules script runs in both processes and says how many levels each holds.
    // (The client has its own copy: files are not sent yet.) The client has
    // no level files of its own.
    const std::string script = "int levelTicks = 0;\n"
                               "void onTick(CRules@ this) {\n"
                               "  if (++levelTicks % 15 == 0) print('levels held ' + getSecurity().getSeclevsSize());\n"
                               "}\n";
    ASSERT_TRUE(addBaseRulesScript(serverDir.path(), "LevelCount.as", script));
    ASSERT_TRUE(addBaseRulesScript(clientDir.path(), "LevelCount.as", script));
    const int port = freePort();
    OrvProcess server(serverDir.path(), {"port", std::to_string(port)});
    // The server must hold its three levels before the client starts, or the client could join too
    // early to be sent them all.
    ASSERT_TRUE(server.waitForLine("levels held 3")) << server.output() << server.errorOutput();
    OrvProcess client(clientDir.path(), withOwnPort({"join", "127.0.0.1:" + std::to_string(port)}));
    ASSERT_TRUE(client.waitForLine("Client: joined the server's game")) << client.output() << server.output();
    EXPECT_TRUE(client.waitForLine("levels held 3")) << client.output();
    // The client leaves first, while the server is still running. Its exit only has to happen,
    // whereas the server's must also be clean.
    client.interrupt();
    ASSERT_TRUE(client.waitForExit().has_value());
    server.interrupt();
    const auto status = server.waitForExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->exitedWith(0)) << server.output();
}

TEST(SecurityE2E, AnAddressBanIsKeptAndListedAndTheNoAddressUnbanRemovesNoNameBan)
{
    Server server;
    ASSERT_NO_FATAL_FAILURE(server.start());
    // Without further words the defaults are 15 minutes and the reason "Banned". The name is
    // empty, hence the two spaces after "Player".
    ASSERT_TRUE(server.run("/banhost 127.0.0.2", "Player  (IP: 127.0.0.2) banned for 15 minutes - reason: Banned"));
    ASSERT_TRUE(server.run("/ban Mira", "Player Mira (IP: -) banned for 15 minutes - reason: Banned"));
    // A LAN address given by the operator is banned as given, never as 0.
    ASSERT_TRUE(server.run("/banhost 192.168.4.9 5", "Player  (IP: 192.168.4.9) banned for 5 minutes"));
    server.settle();
    const std::string list = server.file("blacklist.cfg");
    // The first entry follows the key on the same line and later ones start with a tab. An address
    // ban has an empty name field, so nothing stands before its first semicolon.
    EXPECT_NE(list.find("blacklist = ; 127.0.0.2; "), std::string::npos) << list;
    EXPECT_NE(list.find("\t; 192.168.4.9; "), std::string::npos) << list;
    // 15 minutes, or 14 once a second has gone by.
    ASSERT_TRUE(server.run("/listbans", " Mira, \t0.0.0.0, \tBanned, \tabout 1"));
    EXPECT_TRUE(server.orv->waitForLine(" , \t127.0.0.2, \tBanned, \tabout 1"));
    // 0.0.0.0 is no address: Mira's ban stays.
    ASSERT_TRUE(server.run("/unbanhost 0.0.0.0", ""));
    // isPlayerBanned gives false for a name that has a ban and true for one that has none, so
    // "false" here means that Mira's entry is still there.
    ASSERT_TRUE(server.run("print('bans: ' + getSecurity().isPlayerBanned('Mira'));", "bans: false"));
    // The host is printed as one number with the first byte lowest: 127 + 2 * 16777216 = 33554559
    // for 127.0.0.2. The username after it is empty.
    ASSERT_TRUE(server.run("/unbanhost 127.0.0.2", "Unbanned host 33554559, Username "));
    server.settle();
    EXPECT_EQ(server.file("blacklist.cfg").find("127.0.0.2"), std::string::npos);
    // A host that is not an address is refused, not banned as 0.
    ASSERT_TRUE(server.run("/banhost somewhere", "banhost takes an IPv4 address a.b.c.d: somewhere is not one"));
    server.stop();
}

// Saves the three lists, reloads them, saves again and compares the bytes. Timed, permanent, named
// and address entries are mixed so that each form has to survive the round trip.
TEST(SecurityE2E, ReloadingTheSecurityFilesGivesThemBackByteForByte)
{
    Server server;
    ASSERT_NO_FATAL_FAILURE(server.start());
    ASSERT_TRUE(server.run("/ban Olga 60 spam", "banned for 60 minutes"));
    ASSERT_TRUE(server.run("/ban Pavel -1", "Player Pavel (IP: -) banned forever - reason: Banned"));
    ASSERT_TRUE(server.run("/banhost 127.0.0.9 10 flood", "banned for 10 minutes - reason: flood"));
    ASSERT_TRUE(server.run("/mute Quinn 20", "Player: Quinn; Muted for 20 minutes"));
    ASSERT_TRUE(server.run("/mute Rosa -1", "Player: Rosa; Muted permanently"));
    // No minutes are given, so the default of 1440 applies, which is one day.
    ASSERT_TRUE(server.run("/hidename Sven", "Player: Sven name hidden for 1440 minutes"));
    server.settle();
    const std::string names[] = {"blacklist.cfg", "ignorelist.cfg", "hidenamelist.cfg"};
    std::string before[3];
    // Two empty strings would compare equal, so each file must be shown to have content first.
    for (int i = 0; i < 3; ++i) {
        before[i] = server.file(names[i]);
        ASSERT_FALSE(before[i].empty()) << names[i];
    }
    ASSERT_TRUE(server.run("/reloadsecurity", "Loading hidenamelist from Base/Security/hidenamelist.cfg"));
    EXPECT_TRUE(server.orv->waitForLine("Blacklist active."));
    // Reloading only reads. The explicit save makes the server write out what it has just parsed,
    // and that is what gets compared. Time passes between the two saves, so the timed entries must
    // not be rewritten with a new value.
    ASSERT_TRUE(server.run("getSecurity().saveSecurity(); print('saved again');", "saved again"));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(server.file(names[i]), before[i]) << names[i];
    // Asking in a different case shows that lookups after the reload still ignore it. "false" for
    // olga is the answer for a banned name.
    ASSERT_TRUE(server.run("print('olga ' + getSecurity().isPlayerBanned('olga') + ' quinn ' + "
                           "getSecurity().isPlayerIgnored('QUINN') + ' sven ' + getSecurity().isPlayerNameHidden('sven'));",
                           "olga false quinn true sven true"));
    // No temporary file is left beside the lists.
    for (const std::string& name : listDir(server.dir.file("Security")))
        EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
    server.stop();
}

TEST(SecurityE2E, PrintseclevsListsTheLevelsAndALevelFileGivesAPlayerItsCommands)
{
    Server server;
    writeFile(server.dir.file("Security/seclevs.cfg"),
              "levels_active = 1\nlevels_files = Security/keepers.cfg; Security/everyone.cfg;\n");
    writeFile(server.dir.file("Security/keepers.cfg"),
              "name = Keepers\nusers = Henry;\ncommands = assignseclev; kick;\nfeatures = ban_immunity;\nassign = everyone;\n");
    writeFile(server.dir.file("Security/everyone.cfg"), "name = Everyone\ncommands = help;\n");
    ASSERT_NO_FATAL_FAILURE(server.start());
    ASSERT_TRUE(server.run("/printseclevs", "Player-Seclev mappings:"));
    EXPECT_TRUE(server.orv->waitForLine("name = Keepers"));
    EXPECT_TRUE(server.orv->waitForLine("commands = assignseclev; kick;"));
    EXPECT_TRUE(server.orv->waitForLine("name = Everyone"));
    // The script interface answers from the level file.
    ASSERT_TRUE(server.run("AddBot('Henry'); AddBot('Ivo'); CSecurity@ s = getSecurity(); "
                           "CPlayer@ h = getPlayerByUsername('Henry'); CPlayer@ i = getPlayerByUsername('Ivo'); "
                           "print('henry ' + s.checkAccess_Command(h, 'assignseclev') + ' ivo ' + "
                           "s.checkAccess_Command(i, 'assignseclev') + ' level ' + s.getPlayerSeclev(h).getName() + "
                           "' count ' + s.getSeclevsSize());",
                           "henry true ivo false level Keepers count 2"));
    ASSERT_TRUE(server.run("/printseclevs", "Henry = Keepers"));
    // Assigning a level through the script saves the level files.
    ASSERT_TRUE(server.run("CSecurity@ s = getSecurity(); s.assignSeclev(getPlayerByUsername('Ivo'), s.getSeclev(0));",
                           "Successfully assigned seclev Keepers to player Ivo"));
    server.settle();
    // The users are written back in lower case: the file said Henry and now says henry.
    EXPECT_NE(server.file("keepers.cfg").find("users = henry; ivo;"), std::string::npos) << server.file("keepers.cfg");
    server.stop();
}

TEST(SecurityE2E, HostileNamesAndReasonsNeverShiftTheFiles)
{
    Server server;
    ASSERT_NO_FATAL_FAILURE(server.start());
    ASSERT_TRUE(server.run("/ban Keep 30", "Player Keep (IP: -) banned"));
    const std::string refusal = "Refused: a name in the security files cannot hold";
    // Names with control characters are refused by ban, mute and hidename alike.
    const std::string badNames[] = {"bell\x07name", "esc\x1b[2Jname"};
    // Counts the refusals expected so far, since each gives the same message. Two names with three
    // commands make 6, and the two script calls further down bring it to 8.
    size_t refusals = 0;
    for (const std::string& name : badNames)
        for (const char* command : {"/ban ", "/mute ", "/hidename "}) {
            ++refusals;
            ASSERT_TRUE(server.run(command + name, refusal, refusals)) << command << name;
        }
    // The bytes of the files' own syntax are a player's name all the same
    // (the join keeps them): the files hold them escaped, and read them back.
    const std::string syntaxNames[] = {"semi;colon", "hash#tag", "equal=sign", "EndConfigFile", "back\\slash"};
    for (const std::string& name : syntaxNames) {
        ASSERT_TRUE(server.run("/ban " + name + " 30", "Player " + name + " (IP: -) banned for 30 minutes")) << name;
        ASSERT_TRUE(server.run("/mute " + name + " 30", "Player: " + name + "; Muted for 30 minutes")) << name;
        ASSERT_TRUE(server.run("/hidename " + name + " 30", "Player: " + name + " name hidden for 30 minutes")) << name;
    }
    // From a script a name can even hold line ends.
    ++refusals;
    // The doubled backslash reaches the script as \n inside its string literal, which turns it
    // into a line end there. A real newline would end the console line instead.
    ASSERT_TRUE(server.run("getSecurity().ban('two\\nlines', 5);", refusal, refusals));
    ++refusals;
    ASSERT_TRUE(server.run("getSecurity().ignore('cr\\rname', 5);", refusal, refusals));
    // Invalid UTF-8 reaches the console as "?" and is kept so.
    ASSERT_TRUE(server.run("/mute bad\xC3\x28utf", "Player: bad?(utf; Muted for 15 minutes"));
    // Reasons are cleaned, not refused.
    ASSERT_TRUE(server.run("getSecurity().ban('Liv', 5, 'a;b#c=d\\re\\nf');", "Player Liv (IP: -) banned"));
    ASSERT_TRUE(server.run("/ban Mona 5 bad;reason=#here", "Player Mona (IP: -) banned"));
    server.settle();
    const std::string list = server.file("blacklist.cfg");
    // The escape is a backslash and the character's hex code: 3B for ; and 23 for # and 3D for =
    // and 5C for the backslash. For EndConfigFile it is enough to escape the first letter, E as
    // 45, since the word is then no longer the end marker.
    for (const char* kept : {"\tsemi\\3Bcolon; 0.0.0.0; ", "\thash\\23tag; 0.0.0.0; ", "\tequal\\3Dsign; 0.0.0.0; ",
                             "\t\\45ndConfigFile; 0.0.0.0; ", "\tback\\5Cslash; 0.0.0.0; "})
        EXPECT_NE(list.find(kept), std::string::npos) << kept << "\n" << list;
    EXPECT_NE(server.file("ignorelist.cfg").find("semi\\3Bcolon; "), std::string::npos) << server.file("ignorelist.cfg");
    EXPECT_NE(list.find("Liv; 0.0.0.0; "), std::string::npos) << list;
    // The match runs to the end of the entry, so nothing of the reason may be left over as an
    // extra field or line.
    EXPECT_NE(list.find("; abcdef;\n"), std::string::npos) << list;
    EXPECT_NE(list.find("; badreasonhere;\n"), std::string::npos) << list;
    ASSERT_TRUE(server.run("/reloadsecurity", "Loading hidenamelist from"));
    // The three banned names answer false. 'semi' has no ban and answers true, which shows that
    // "semi;colon" was not cut at its semicolon when read back.
    ASSERT_TRUE(server.run("CSecurity@ s = getSecurity(); print('after reload ' + s.isPlayerBanned('Keep') + "
                           "s.isPlayerBanned('Liv') + s.isPlayerBanned('Mona') + ' ' + s.isPlayerBanned('semi'));",
                           "after reload falsefalsefalse true"));
    // The backslash name is escaped twice, once for C++ and once for the script, so four in this
    // source become one in the name. The mute and hidden-name lookups answer true for an entry,
    // the opposite sense of isPlayerBanned.
    ASSERT_TRUE(server.run("CSecurity@ s = getSecurity(); print('syntax names ' + s.isPlayerBanned('semi;colon') + "
                           "s.isPlayerBanned('hash#tag') + s.isPlayerBanned('equal=sign') + "
                           "s.isPlayerBanned('EndConfigFile') + s.isPlayerBanned('back\\\\slash') + ' ' + "
                           "s.isPlayerIgnored('SEMI;COLON') + s.isPlayerNameHidden('equal=sign'));",
                           "syntax names falsefalsefalsefalsefalse truetrue"));
    ASSERT_TRUE(server.run("print('muted ' + getSecurity().isPlayerIgnored('BAD?(UTF'));", "muted true"));
    ASSERT_TRUE(server.run("/listbans", " Mona, \t0.0.0.0, \tbadreasonhere, \tabout "));
    EXPECT_TRUE(server.orv->waitForLine(" Keep, \t0.0.0.0, \tBanned, \tabout "));
    server.stop();
}

// A million minutes and more is permanent for bans, mutes and hidden names,
// as a negative number is; less is a timed entry, 0 one that ends at once.
TEST(SecurityE2E, AMillionMinutesOrMoreIsPermanentAndZeroIsNot)
{
    Server server;
    ASSERT_NO_FATAL_FAILURE(server.start());
    // The highest number that is still a timed ban; the next line is the first permanent one.
    ASSERT_TRUE(server.run("/ban Almost 999999", "Player Almost (IP: -) banned for 999999 minutes"));
    ASSERT_TRUE(server.run("/ban Million 1000000", "Player Million (IP: -) banned forever"));
    ASSERT_TRUE(server.run("/ban Long 10000000", "Player Long (IP: -) banned forever"));
    // Twenty digits don't fit in a 64-bit integer, so this checks that an oversized number counts
    // as permanent and does not wrap to some short time.
    ASSERT_TRUE(server.run("/ban Longer 99999999999999999999", "Player Longer (IP: -) banned forever"));
    ASSERT_TRUE(server.run("/mute Loud 1000000", "Player: Loud; Muted permanently"));
    ASSERT_TRUE(server.run("/mute Chatty 999999", "Player: Chatty; Muted for 999999 minutes"));
    ASSERT_TRUE(server.run("/hidename Masked 1000000", "Player: Masked name hidden permanently"));
    // A script's minutes are its own: a huge number is the longest timed ban.
    ASSERT_TRUE(server.run("getSecurity().ban('Script', 2000000000); print('script ban done');", "script ban done"));
    EXPECT_TRUE(server.orv->waitForLine("Player Script (IP: -) banned for 1193046 minutes"));
    // 0 minutes: a ban that ends at once, never a permanent one.
    ASSERT_TRUE(server.run("/ban Zero 0", "Player Zero (IP: -) banned for 0 minutes"));
    ASSERT_TRUE(server.run("/mute Zed 0", "Player: Zed; Muted for 0 minutes"));
    // A minutes word that is no number is refused.
    ASSERT_TRUE(server.run("/ban Word soon", "Minutes must be a whole number of minutes: soon"));
    // The refusal must come instead of a ban, not along with one that uses the default minutes.
    EXPECT_EQ(server.orv->output().find("Player Word"), std::string::npos);
    ASSERT_TRUE(server.run("/listbans", " Million, \t0.0.0.0, \tBanned, \tForever"));
    // A year has 525600 minutes, so 999999 is about 1.9 years, and the list shows whole years
    // rounded down.
    EXPECT_TRUE(server.orv->waitForLine(" Almost, \t0.0.0.0, \tBanned, \tabout 1 years"));
    server.settle();
    // The files keep the permanent entries as the readers know them, and
    // read back the same.
    const std::string bans = server.file("blacklist.cfg");
    // Permanent entries hold -1 in the time field, whichever number the operator typed.
    for (const char* name : {"Million", "Long", "Longer"})
        EXPECT_NE(bans.find(std::string(name) + "; 0.0.0.0; -1; "), std::string::npos) << name << "\n" << bans;
    EXPECT_EQ(bans.find("Almost; 0.0.0.0; -1; "), std::string::npos) << bans;
    // The mute and hidden-name files store names in lower case, while the blacklist keeps the
    // spelling given in the command.
    EXPECT_NE(server.file("ignorelist.cfg").find("loud; -1;"), std::string::npos) << server.file("ignorelist.cfg");
    EXPECT_NE(server.file("hidenamelist.cfg").find("masked; -1;"), std::string::npos)
        << server.file("hidenamelist.cfg");
    ASSERT_TRUE(server.run("/reloadsecurity", "Loading hidenamelist from"));
    ASSERT_TRUE(server.run("/listbans", " Longer, \t0.0.0.0, \tBanned, \tForever"));
    server.stop();
}

// A ban of a player online from this machine names its address in the line,
// while the list keeps the player's name only.
TEST(SecurityE2E, TheBanLineOfALocalPlayerShowsItsAddress)
{
    Server server;
    ASSERT_NO_FATAL_FAILURE(server.start());
    const uint32_t build = static_cast<uint32_t>(buildFromServerOutput(server.orv->output()));
    ProtocolClient henry;
    ASSERT_TRUE(henry.connect(server.port));
    ASSERT_TRUE(henry.joinUntil(JoinStep::InGame, build, "Henry")) << server.orv->output();
    ASSERT_TRUE(server.run("/ban Henry 30 griefing", "Player Henry (IP: 127.0.0.1) banned for 30 minutes - reason: griefing"));
    EXPECT_TRUE(henry.waitForDisconnect());
    server.settle();
    EXPECT_NE(server.file("blacklist.cfg").find("blacklist = Henry; 0.0.0.0; "), std::string::npos)
        << server.file("blacklist.cfg");
    EXPECT_EQ(server.orv->output().find("(IP: -) banned"), std::string::npos) << server.orv->output();
    server.stop();
}

TEST(SecurityE2E, ReloadseclevsReadsOnlyPlainNamesFromTheSecurityFolder)
{
    Server server;
    writeFile(server.dir.file("Security/mine.cfg"), "levels_active = 1\nlevels_files = Security/solo.cfg;\n");
    writeFile(server.dir.file("Security/solo.cfg"), "name = Solo\n");
    // A valid level list placed beside the Security folder. "../x.cfg" therefore names a real
    // file, and its refusal can't be put down to a missing one.
    writeFile(server.dir.file("x.cfg"), "levels_active = 1\nlevels_files = Security/solo.cfg;\n");
    ASSERT_NO_FATAL_FAILURE(server.start());
    // The words climb out of the folder, start at the root, name a subfolder or use a backslash as
    // separator. Each must be refused with the word quoted as typed.
    for (const char* word : {"../../x.cfg", "../x.cfg", "/etc/passwd", "a/b.cfgx", "..\\x.cfg"}) {
        const std::string line = std::string("/reloadseclevs ") + word;
        ASSERT_TRUE(server.run(line, std::string("reloadseclevs reads a plain file name from the Security folder: ") +
                                         word + " is not one"))
            << word;
    }
    EXPECT_EQ(server.orv->output().find("Loading security levels from Base/../"), std::string::npos);
    // The command adds .cfg to a bare name itself.
    ASSERT_TRUE(server.run("/reloadseclevs mine", "Loading security levels from Base/Security/mine.cfg"));
    // One level named Solo shows that the file was really loaded, not merely announced.
    ASSERT_TRUE(server.run("print('levels ' + getSecurity().getSeclevsSize() + ' ' + getSecurity().getSeclev(0).getName());",
                           "levels 1 Solo"));
    server.stop();
}

TEST(SecurityE2E, TheModerationCommandsActOnPlayersById)
{
    Server server;
    writeFile(server.dir.file("Base/Scripts/Greet.as"), "void greet() { print('greetings from a command'); }\n");
    ASSERT_NO_FATAL_FAILURE(server.start());
    // Network IDs are given out by the server, so the script prints them and the test reads them
    // back. The closing "end" lets the pattern require all three numbers complete.
    ASSERT_TRUE(server.run("AddBot('Kim'); AddBot('Lou'); AddBot('Max'); CPlayer@ k = getPlayerByUsername('Kim'); "
                           "CPlayer@ l = getPlayerByUsername('Lou'); CPlayer@ m = getPlayerByUsername('Max'); "
                           "print('ids ' + k.getNetworkID() + ' ' + l.getNetworkID() + ' ' + m.getNetworkID() + ' end');",
                           "ids "));
    server.settle();
    // The match object keeps iterators into the searched string, so the output has to live in a
    // named variable until the IDs have been taken out.
    const std::string out = server.orv->output();
    std::smatch match;
    ASSERT_TRUE(std::regex_search(out, match, std::regex("ids (\\d+) (\\d+) (\\d+) end"))) << out;
    const int kim = std::stoi(match[1]), lou = std::stoi(match[2]), max = std::stoi(match[3]);
    ASSERT_GT(kim, 0);
    // freezeid and unfreezeid set and clear the flag.
    ASSERT_TRUE(server.run("/freezeid " + std::to_string(lou), ""));
    ASSERT_TRUE(server.run("print('frozen ' + getPlayerByUsername('Lou').freeze);", "frozen true"));
    ASSERT_TRUE(server.run("/unfreezeid " + std::to_string(lou), ""));
    ASSERT_TRUE(server.run("print('thawed ' + getPlayerByUsername('Lou').freeze);", "thawed false"));
    // swapid moves the player to the next of the rules' two teams, round to
    // the first; no team (255) goes to 256 modulo 2. (The bot's first spawn
    // request has placed it first: a later one does not place it again.)
    ASSERT_TRUE(server.orv->waitForLine("Lou joined")) << server.orv->output();
    struct SwapRow
    {
        int from;
        const char* to;
    };
    for (const SwapRow& row : {SwapRow{0, "1"}, SwapRow{1, "0"}, SwapRow{255, "0"}}) {
        // The starting team is part of the mark, so each round waits for a line of its own and
        // can't be satisfied by the one before.
        const std::string mark = "swapped from " + std::to_string(row.from) + " to ";
        // Setting the team first makes each round independent of the last. The swap gives (from +
        // 1) modulo 2: 0 becomes 1 and 1 becomes 0.
        ASSERT_TRUE(server.run("getPlayerByUsername('Lou').server_setTeamNum(" + std::to_string(row.from) + ");", ""));
        ASSERT_TRUE(server.run("/swapid " + std::to_string(lou), ""));
        ASSERT_TRUE(server.run("print('" + mark + "' + getPlayerByUsername('Lou').getTeamNum());", mark + row.to));
    }
    // muteid and hidenameid take the player's name; unmuteid and shownameid give it back.
    ASSERT_TRUE(server.run("/muteid " + std::to_string(lou) + " 5", "Player: Lou; Muted for 5 minutes"));
    ASSERT_TRUE(server.run("/unmuteid " + std::to_string(lou), "Unmuted player lou"));
    // Lou's was the only mute, so the list is empty now and a second unmute says so.
    ASSERT_TRUE(server.run("/unmute Lou", "No users are muted."));
    ASSERT_TRUE(server.run("/hidenameid " + std::to_string(max), "Player: Max name hidden for 1440 minutes"));
    ASSERT_TRUE(server.run("/shownameid " + std::to_string(max), "player max name shown"));
    ASSERT_TRUE(server.run("/muteid 9999", "No player with that ID present. Use /players to get IDs."));
    // banid bans the player's name and kicks it; a kick of a bot removes it.
    ASSERT_TRUE(server.run("/banid " + std::to_string(kim) + " 10 spam", "Player Kim (IP: -) banned for 10 minutes - reason: spam"));
    EXPECT_TRUE(server.orv->waitForLine("Removing Bot Kim")) << server.orv->output();
    ASSERT_TRUE(server.run("/kick Max", "Removing Bot Max"));
    ASSERT_TRUE(server.run("/kick Nobody", "Player 'Nobody' not found. Use /kickid [id] to kick by ID. /players for list of ID's."));
    // registercommand binds a script function to a new console command name.
    ASSERT_TRUE(server.run("/registercommand greet void greet() Scripts/Greet.as", ""));
    // The bound command exists; script commands themselves say they are switched off.
    ASSERT_TRUE(server.run("/greet", "warning: script commands are currently disabled due to security issues"));
    ASSERT_TRUE(server.run("/registercommand bad void f g", "Incorrectly formatted arguments, usage is: registercommand"));
    server.stop();
}

// A kick and a ban of one name make two entries; the unban command takes
// both away and says how many.
TEST(SecurityE2E, UnbanRemovesEveryEntryOfTheNameAfterAKickAndABan)
{
    Server server;
    ASSERT_NO_FATAL_FAILURE(server.start());
    const uint32_t build = static_cast<uint32_t>(buildFromServerOutput(server.orv->output()));
    // Olga's ban is the bystander: it has to survive the removal of both entries of Ivan.
    ASSERT_TRUE(server.run("/ban Olga 60 spam", "banned for 60 minutes"));
    // A real client is used because the kick must leave an entry with an address in its line;
    // kicking a bot is only seen to remove it.
    ProtocolClient ivan;
    ASSERT_TRUE(ivan.connect(server.port));
    ASSERT_TRUE(ivan.joinUntil(JoinStep::InGame, build, "Ivan")) << server.orv->output();
    ASSERT_TRUE(server.run("/kick Ivan", "Player Ivan (IP: "));
    ASSERT_TRUE(server.run("/ban Ivan 30 griefing", "reason: griefing"));
    server.settle();
    const std::string before = server.file("blacklist.cfg");
    // The first and last occurrence differ only if there are at least two. With no entry at all
    // both searches return npos, and the assertion fails as it should.
    ASSERT_NE(before.find("Ivan;"), before.rfind("Ivan;")) << "two entries of Ivan expected\n" << before;

    // Lower case again: both entries are stored as "Ivan" and must still be found.
    ASSERT_TRUE(server.run("/unban ivan", "Removed 2 bans of ivan"));
    server.settle();
    EXPECT_EQ(server.file("blacklist.cfg").find("Ivan;"), std::string::npos) << server.file("blacklist.cfg");
    EXPECT_NE(server.file("blacklist.cfg").find("Olga;"), std::string::npos) << server.file("blacklist.cfg");
    ASSERT_TRUE(server.run("/unban Ivan", "No ban of Ivan was found"));
    // A single entry is reported in the singular, and this also confirms that Olga had exactly
    // one.
    ASSERT_TRUE(server.run("/unban Olga", "Removed 1 ban of Olga"));
    server.stop();
}

// At a first start the lists' files are missing: each is written blank, for
// its owner's eyes only, so that the next start reads them.
TEST(SecurityE2E, MissingListFilesAreWrittenBlankAndReadAtTheNextStart)
{
    Server server;
    ASSERT_NO_FATAL_FAILURE(server.start());
    server.settle();
    for (const char* label : {"blacklist", "ignorelist", "hidenamelist"}) {
        EXPECT_TRUE(server.orv->waitForLine(std::string("Loading ") + label + " failed - file missing or corrupt."))
            << label << "\n" << server.orv->output();
        const std::string path = server.dir.file(std::string("Security/") + label + ".cfg");
        ASSERT_TRUE(fileExists(path)) << path;
        // The mask limits the comparison to the ordinary permission bits. They must be exactly
        // read and write for the owner, 0600, with nothing for group or others.
        const auto mode = std::filesystem::status(path).permissions();
        EXPECT_EQ(mode & std::filesystem::perms::all,
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
            << path;
        // A blank list still has its key and equals sign, so the next start finds a valid file
        // rather than a corrupt one.
        EXPECT_NE(server.file(std::string(label) + ".cfg").find(std::string(label) + " = "), std::string::npos)
            << server.file(std::string(label) + ".cfg");
    }
    server.stop();

    // A second server stands in for the next start: it gets the first one's Security folder,
    // copied after that server has stopped and before this one starts.
    Server again;
    // The constructor has already made the target folder, so the copy must merge into it and
    // replace any file of the same name.
    std::filesystem::copy(server.dir.file("Security"), again.dir.file("Security"),
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing);
    ASSERT_NO_FATAL_FAILURE(again.start());
    again.settle();
    EXPECT_EQ(again.orv->output().find("failed - file missing or corrupt"), std::string::npos) << again.orv->output();
    EXPECT_TRUE(again.orv->waitForLine("Blacklist empty.")) << again.orv->output();
    again.stop();
}

TEST(SecurityE2E, TheRulesScriptsHearOfBansAndMutes)
{
    Server server;
    // Added before start() so that the hooks are part of the rules when they load.
    ASSERT_TRUE(addBaseRulesScript(server.dir.path(), "SecurityHooks.as",
                                   "void onBan(const string username, const int minutes, const string reason) "
                                   "{ print('heard ban ' + username + ' ' + minutes + ' ' + reason); }\n"
                                   "void onUnban(const string username) { print('heard unban ' + username); }\n"
                                   "void onMute(const string username, const int minutes) "
                                   "{ print('heard mute ' + username + ' ' + minutes); }\n"
                                   "void onUnmute(const string username) { print('heard unmute ' + username); }\n"));
    ASSERT_NO_FATAL_FAILURE(server.start());
    // The third value the hook prints is 7, not the text "noise", and it is the same for the ban
    // without a reason below.
    ASSERT_TRUE(server.run("/ban Hugo 12 noise", "heard ban Hugo 12 7"));
    // A permanent ban reaches the script as -1 minutes, unchanged.
    ASSERT_TRUE(server.run("/ban Ines -1", "heard ban Ines -1 7"));
    // The hook is given the name as stored in the ban, "Hugo", not as typed in the unban.
    ASSERT_TRUE(server.run("/unban hugo", "heard unban Hugo"));
    ASSERT_TRUE(server.run("/mute Jo 3", "heard mute Jo 3"));
    // Mutes are stored in lower case, so this hook hears "jo" although the mute was given for "Jo"
    // and lifted as "JO".
    ASSERT_TRUE(server.run("/unmute JO", "heard unmute jo"));
    server.stop();
}

} // namespace
