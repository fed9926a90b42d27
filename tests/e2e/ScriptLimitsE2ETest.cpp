// Scripts that would take the server down are stopped at their limits:
// recursion without end becomes a script exception, and statements nested
// too deeply for the compiler are refused before it sees them.
#include <gtest/gtest.h>

#include "support/FreePort.h"
#include "support/OrvProcess.h"

using namespace orvtest;

TEST(ScriptLimitsE2E, RecursionWithoutEndIsAScriptExceptionAndTheServerTicksOn)
{
    TempDir dir;
    prepareServerDir(dir.path());
    // The watchdog is off (the default): only the call-depth limit stops this.
    // The file whose call failed is marked broken; another one goes on ticking.
    ASSERT_TRUE(addBaseRulesScript(dir.path(), "Recurse.as",
                                   "int deeper(int n) { return deeper(n + 1) + 1; }\n"
                                   "int ticks = 0;\n"
                                   "void onTick(CRules@ this) {\n"
                                   "  if (++ticks == 5) { print(\"recursing\"); deeper(0); }\n"
                                   "}\n"));
    ASSERT_TRUE(addBaseRulesScript(dir.path(), "Count.as",
                                   "int ticks = 0;\n"
                                   "void onTick(CRules@ this) {\n"
                                   "  if (++ticks == 40) print(\"still ticking\");\n"
                                   "}\n"));
    OrvProcess orv(dir.path(), withOwnPort());
    ASSERT_TRUE(orv.waitForLine("still ticking")) << orv.output() << orv.errorOutput();
    const std::string out = orv.output();
    EXPECT_NE(out.find("Stack overflow"), std::string::npos) << out;
    // The trace of 4,000 frames is printed short.
    EXPECT_NE(out.find("frames left out"), std::string::npos) << out;
    EXPECT_LT(orvtest::splitLines(out).size(), 400u);
    orv.interrupt();
    auto status = orv.waitForExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->exitedWith(0)) << orv.output() << orv.errorOutput();
}

TEST(ScriptLimitsE2E, StatementsNestedTooDeeplyAreRefusedNotCompiled)
{
    struct Case
    {
        const char* name;
        std::string body;
    } cases[] = {
        {"braceless ifs", [] {
             std::string text;
             for (int i = 0; i < 20000; ++i)
                 text += "if (x == 0) ";
             return text + "x = 1;";
         }()},
        {"an else-if chain", [] {
             std::string text = "if (x == 1) x = 2;\n";
             for (int i = 0; i < 20000; ++i)
                 text += "else if (x == 3) x = 4;\n";
             return text + "else x = 5;";
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        prepareServerDir(dir.path());
        writeFile(dir.file("Base/Scripts/server_autostart.as"),
                  "void Configure() {}\nvoid InitializeGame()\n{\n\tint x = 0;\n" + c.body + "\n}\n");
        OrvProcess orv(dir.path(), withOwnPort());
        auto status = orv.waitForExit();
        ASSERT_TRUE(status.has_value());
        // Refused with its line; the start-up fails in order instead of the
        // compiler overflowing its stack.
        EXPECT_NE(orv.output().find("Script nested too deeply: more than 512 levels of statements"), std::string::npos)
            << orv.output();
        EXPECT_TRUE(status->exited) << "signal " << status->signal << "\n" << orv.errorOutput();
    }
}
