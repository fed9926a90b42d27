// A script renaming a player on the running server: the name goes through
// the rule a joining player's name goes through, so escape sequences and
// control characters never reach the name, blanks around it go and it is cut
// to 20 bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/FreePort.h"
#include "support/OrvProcess.h"
#include "support/OutputLines.h"

using namespace orvtest;

namespace {

struct Case
{
    const char* script;   // the name as an AngelScript literal
    const char* expected; // the name the player bears
};

const Case kCases[] = {
    {"\"Esc\\x1b[31mRed\"", "EscRed"},
    {"\"Bell\\x07Ring\"", "BellRing"},
    {"\"  Padded  \"", "Padded"},
    {"\"ABCDEFGHIJKLMNOPQRSTUVWXYZ\"", "ABCDEFGHIJKLMNOPQRST"},
    {"\"Plain\"", "Plain"},
};

TEST(CharacterNameE2E, AScriptsNameFollowsThePlayerNameRule)
{
    std::string body = "\tLoadMap(\"Maps/Meadow.orv\");\n\tCPlayer@ p = AddBot(\"Robin\");\n";
    for (size_t i = 0; i < std::size(kCases); ++i)
        body += "\tp.server_setCharacterName(" + std::string(kCases[i].script) + ");\n"
                "\tprint(\"name case " + std::to_string(i) + ": [\" + p.getCharacterName() + \"] length \" + "
                "p.getCharacterName().length());\n";
    TempDir dir;
    prepareServerDir(dir.path());
    writeFile(dir.file("Base/Scripts/server_autostart.as"),
              "void Configure() {}\nvoid InitializeGame()\n{\n" + body + "\tprint(\"name test: done\");\n}\n");
    writeFile(dir.file("autoconfig.cfg"), "sv_canpause = 0\n");
    OrvProcess orv(dir.path(), withOwnPort());
    const bool done = orv.waitForLine("name test: done");
    orv.interrupt();
    const auto status = orv.waitForExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->exitedWith(0)) << orv.output() << orv.errorOutput();
    ASSERT_TRUE(done) << orv.output() << orv.errorOutput();
    const std::vector<std::string> lines = orv.outputLines();
    for (size_t i = 0; i < std::size(kCases); ++i) {
        const std::string expected = std::string("name case ") + std::to_string(i) + ": [" + kCases[i].expected +
                                     "] length " + std::to_string(std::string(kCases[i].expected).size());
        EXPECT_EQ(countLines(lines, expected), 1) << expected << "\n" << orv.output();
    }
}

} // namespace
