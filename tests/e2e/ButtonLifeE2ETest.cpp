// The interaction buttons of a joined player's character go with it: the
// server's rules script, run by the headless client, fills the HUD with
// buttons over the local player's character until the HUD refuses one; the
// operator kills the character, and the player's next character makes
// buttons of its own.
#include <gtest/gtest.h>

#include <string>

#include "support/OrvProcess.h"
#include "support/OutputLines.h"
#include "support/RemoteConsole.h"
#include "support/ServerWithClient.h"
#include "support/StopInOrder.h"
#include "support/TcpLineClient.h"

using namespace orvtest;

namespace button_life_e2e_test {
namespace {

const std::string kSecret = "buttons-e2e-Quartz-5";

// On the client: each new character of the local player makes buttons until
// the HUD refuses one (the refusal ends the call) or 6,000 of them, and the
// next tick says how many; the second character says first whether it could
// make one at all.
const char* const kFiller = "u16 lastBlob = 0;\n"
                            "int made = 0;\n"
                            "bool said = true;\n"
                            "void onTick(CRules@ this)\n"
                            "{\n"
                            "    if (isServer())\n"
                            "        return;\n"
                            "    CBlob@ b = getLocalPlayerBlob();\n"
                            "    if (b is null || b.hasTag(\"dead\"))\n"
                            "        return;\n"
                            "    if (b.getNetworkID() == lastBlob)\n"
                            "    {\n"
                            "        if (!said)\n"
                            "            print(\"button life: made \" + made);\n"
                            "        said = true;\n"
                            "        return;\n"
                            "    }\n"
                            "    const bool again = lastBlob != 0;\n"
                            "    lastBlob = b.getNetworkID();\n"
                            "    said = again;\n"
                            "    if (again)\n"
                            "    {\n"
                            "        CButton@ next = b.CreateGenericButton(1, Vec2f(0, 0), b, 0, \"Next\");\n"
                            "        print(\"button life: next life makes one \" + (next !is null));\n"
                            "        return;\n"
                            "    }\n"
                            "    made = 0;\n"
                            "    while (made < 6000 && b.CreateGenericButton(1, Vec2f(0, 0), b, 0, \"Fill\") !is null)\n"
                            "        made++;\n"
                            "}\n";

TEST(ButtonLifeE2E, ADeadCharactersButtonsGoAndTheNextCharacterMakesItsOwn)
{
    bool added = false;
    // The server's settings are the remote console's alone (the compression
    // the helper would set is left at the game's default).
    ServerWithClient game(false, [&](const TempDir& dir) {
        added = addBaseRulesScript(dir.path(), "ButtonFiller.as", kFiller);
        writeFile(dir.file("autoconfig.cfg"), remoteConsoleSettings(kSecret));
    });
    ASSERT_TRUE(added);
    OrvProcess& server = game.server;
    ASSERT_TRUE(server.waitForLine("Map loaded: ")) << server.output() << server.errorOutput();
    TcpLineClient rcon(game.port);
    ASSERT_TRUE(authenticateRemoteConsole(rcon, server, kSecret));

    writeFile(game.clientDir.file("autoconfig.cfg"), "auth_login = Presser\n");
    OrvProcess& client = game.startClient();
    ASSERT_TRUE(client.waitForLine("Client: joined the server's game")) << client.output() << server.output();
    // The first character fills the HUD: the HUD's bound refuses the rest.
    ASSERT_TRUE(client.waitForLine("button life: made ")) << client.output();
    const auto lines = client.outputLines();
    const long made = findLine(lines, "button life: made ");
    ASSERT_GE(made, 0);
    EXPECT_EQ(lines[size_t(made)].find("button life: made 6000"), std::string::npos)
        << "the HUD holds a bounded number of buttons\n" << client.output();

    rcon.send("CBlob@ b = getPlayerByUsername('Presser').getBlob(); if (b !is null) b.server_Die(); "
              "print('killed the presser');\n");
    ASSERT_TRUE(server.waitForLine("killed the presser")) << server.output();
    ASSERT_TRUE(client.waitForLine("button life: next life makes one ")) << client.output();
    EXPECT_EQ(countLines(client.outputLines(), "button life: next life makes one true"), 1) << client.output();
    stopInOrder(client);
    stopInOrder(server);
}

} // namespace
} // namespace button_life_e2e_test
