// The security manager's script functions on a script host of their own.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "script/ScriptFile.h"
#include "script/ScriptManager.h"
#include "script/ScriptTestHost.h"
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
