// A server that joins its own game while it hosts, with sv_max_localplayers
// 3: its join gets two extra local players on addresses 192.0.2.x, and the
// rules' kick of one of them removes it while the server goes on.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/FreePort.h"
#include "support/OrvProcess.h"

using namespace orvtest;

namespace {

// A line counts once however often it holds the text, as the result of the comparison is added as
// 0 or 1.
size_t countWith(const std::vector<std::string>& lines, const std::string& text)
{
    size_t n = 0;
    for (const std::string& line : lines)
        n += line.find(text) != std::string::npos;
    return n;
}

// One process plays both parts. A script in the base rules makes the host connect to its own port
// with the Other rules; the script of those rules then lists the players, kicks one and prints the
// count that is left. The checks read the printed lines and the exit status.
TEST(LocalPlayersE2E, AHostingClientsJoinGetsItsExtraLocalPlayersAndAKickOfOneRemovesIt)
{
    TempDir dir;
    prepareServerDir(dir.path());
    // Three covers the joining player and its two extras, the count the script below waits for
    // before it acts.
    writeFile(dir.file("autoconfig.cfg"), "sv_max_localplayers = 3\n");
    std::filesystem::create_directories(dir.file("Base/Rules/Other"));
    writeFile(dir.file("Base/Rules/Other/gamemode.cfg"),
              "gamemode_name = Other\nteams = Red.cfg; Blue.cfg\nscripts = Other.as\nEndConfigFile\n");
    // The two flags make each step run once, as onTick comes back every tick. Listing and kicking
    // are separate loops, so that all three players are printed before one is removed. The break
    // stops at the first address that starts with 192.0.2., so one of the two extras goes and 3 -
    // 1 = 2 is what the last step waits for.
    writeFile(dir.file("Base/Rules/Other/Other.as"),
              "bool listed = false;\n"
              "bool after = false;\n"
              "void onTick(CRules@ this) {\n"
              "  if (!listed && getPlayerCount() == 3) {\n"
              "    listed = true;\n"
              "    for (int i = 0; i < getPlayerCount(); i++) {\n"
              "      CPlayer@ p = getPlayer(i);\n"
              "      print(\"lp: player \" + p.server_getIP() + \" local \" + (p.isMyPlayer() ? \"yes\" : \"no\"));\n"
              "    }\n"
              "    for (int i = 0; i < getPlayerCount(); i++) {\n"
              "      CPlayer@ p = getPlayer(i);\n"
              "      if (p.server_getIP().find(\"192.0.2.\") == 0) {\n"
              "        print(\"lp: kicking \" + p.server_getIP());\n"
              "        getNet().DisconnectPlayer(p);\n"
              "        break;\n"
              "      }\n"
              "    }\n"
              "  }\n"
              "  if (listed && !after && getPlayerCount() == 2) {\n"
              "    after = true;\n"
              "    print(\"lp: players after the kick \" + getPlayerCount());\n"
              "  }\n"
              "}\n");
    // Picked before the script is built, since the same number goes into the script's address and
    // onto the server's command line.
    const int port = freePort();
    // The flag is set before the call, so later ticks return early and the connection is asked for
    // once.
    const std::string script = "bool asked = false;\n"
                               "void onTick(CRules@ this) {\n"
                               "  if (asked) return;\n"
                               "  asked = true;\n"
                               "  getNet().SafeConnect(\"127.0.0.1:" +
                               std::to_string(port) +
                               "\", \"Rules/Other/gamemode.cfg\");\n"
                               "}\n";
    ASSERT_TRUE(addBaseRulesScript(dir.path(), "SafeConnectRules.as", script));
    OrvProcess host(dir.path(), {"port", std::to_string(port)});
    ASSERT_TRUE(host.waitForLine("Client: joined the server's game")) << host.output() << host.errorOutput();
    ASSERT_TRUE(host.waitForLine("lp: players after the kick 2")) << host.output();
    // The line waited for last is printed only after the listing and the kick, so this copy
    // already holds theirs.
    const auto lines = host.outputLines();
    EXPECT_EQ(countWith(lines, "lp: player 127.0.0.1 local yes"), 1u) << host.output();
    EXPECT_EQ(countWith(lines, "lp: player 192.0.2."), 2u) << host.output();
    EXPECT_EQ(countWith(lines, " local yes"), 3u) << host.output();
    EXPECT_EQ(countWith(lines, "lp: kicking 192.0.2."), 1u) << host.output();
    EXPECT_EQ(countWith(lines, "Player not found server_RecdPlayerInfo"), 0u) << host.output();
    host.interrupt();
    const auto status = host.waitForExit();
    ASSERT_TRUE(status.has_value()) << host.output();
    EXPECT_TRUE(status->exitedWith(0)) << host.output() << host.errorOutput();
}

} // namespace
