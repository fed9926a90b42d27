// The security manager's script functions on a script host of their own.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "script/ScriptFile.h"
#include "script/ScriptManager.h"
#include "script/ScriptTestHost.h"
#include "app/ScriptOrigin.h"
#include "security/Security.h"
#include "support/RepeatedRefusal.h"

namespace {

using scripttest::recorded;

class SecurityScript : public scripttest::ScriptHostTest
{
protected:
    void SetUp() override
    {
        ScriptHostTest::SetUp();
        security = std::make_unique<CSecurity>([this](const std::string& name) { return (root / name).string(); });
    }
    void TearDown() override
    {
        security.reset();
        ScriptHostTest::TearDown();
    }
    std::unique_ptr<CSecurity> security;
};

} // namespace

// A script asking every tick for a seclevs file outside the server's folder:
// refused each time, its line said a few times a second.
TEST_F(SecurityScript, LoadSeclevsOutsideTheFolderEveryTickPrintsAFewLinesASecond)
{
    const auto printed = [&] {
        std::vector<std::string> texts;
        for (const auto& line : console->lines)
            texts.push_back(line.text);
        return texts;
    };
    const auto failed = [&] {
        return runChecks("seclevs", "void main()\n{\n"
                                    "    for (int i = 0; i < 10000; i++) LoadSeclevs('../outside.cfg');\n"
                                    "    record(999);\n}\n");
    };
    orvtest::expectFewASecond(printed,
                              {"a path that climbs out", "LoadSeclevs reads a file below the server's folder only",
                               [&] { EXPECT_EQ(failed(), std::vector<long long>{999}) << console->joined(); }},
                              1, LinesASecond::kLinesPerSecond);
    EXPECT_NE(security->seclevsFile, "../outside.cfg");
}

// A joined server's scripts keep the levels the server sent: neither
// LoadSeclevs reads a level file or replaces the client's levels, and the
// player's own scripts still may.
TEST_F(SecurityScript, AServersScriptsLoadNoSecurityLevels)
{
    write("Security/planted.cfg", "levels_active = true\nlevels_files = Security/planted_level.cfg;\n");
    write("Security/planted_level.cfg", "name = planted\ncommands = ALL;\n");
    const std::string file = security->seclevsFile;
    const int levels = security->getSeclevsSize();
    start();
    scriptorigin::setReceivedScriptsLoaded(true);
    const auto failed = runChecks("received_seclevs", "void main()\n{\n"
                                                      "    LoadSeclevs('Security/planted.cfg');\n"
                                                      "    LoadSeclevs();\n}\n");
    scriptorigin::setReceivedScriptsLoaded(false);
    EXPECT_TRUE(failed.empty());
    EXPECT_EQ(security->seclevsFile, file);
    EXPECT_EQ(security->getSeclevsSize(), levels);
    EXPECT_EQ(security->getSeclev("planted"), nullptr);
    EXPECT_GE(linesWith("The server's script may not call LoadSeclevs: refused"), 1u) << console->joined();

    // The same call from the process's own script loads the file.
    runChecks("own_seclevs", "void main()\n{\n    LoadSeclevs('Security/planted.cfg');\n}\n");
    EXPECT_EQ(security->seclevsFile, "Security/planted.cfg");
    EXPECT_NE(security->getSeclev("planted"), nullptr) << console->joined();
}
