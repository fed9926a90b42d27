/*
 * Drives the script debugger without a terminal. The first tests hand it commands directly or
 * through a temporary file and compare the text it writes; the later ones run scripts in a script
 * host, one with the debugger hooked in as the context's line callback and one with no debug level
 * set. RecordingDebugger replaces both ends: output collects in a string, and input comes from
 * what was fed beforehand.
 */
#include <angelscript.h>
#include <gtest/gtest.h>

#include <cstdio>

#include "script/ScriptDebugger.h"
#include "ScriptTestHost.h"

using namespace AngelScript;

namespace {

// Keeps what the debugger writes and feeds it commands from a string.
class RecordingDebugger : public CScriptDebugger
{
public:
    void Write(const std::string& text) override { output += text; }
    // Replaces earlier input with these commands. The file has to stay open while the debugger
    // reads, so it is closed at the next feed or in the destructor; rewind is needed because
    // writing leaves the position at the end.
    void feed(const std::string& commands)
    {
        if (file)
            std::fclose(file);
        file = std::tmpfile();
        std::fputs(commands.c_str(), file);
        std::rewind(file);
        setInput(file);
    }
    ~RecordingDebugger() override
    {
        if (file)
            std::fclose(file);
    }
    std::string output;
    std::FILE* file = nullptr;
};

TEST(ScriptDebugger, CommandsAndTheirMessages)
{
    RecordingDebugger debugger;
    struct Case { const char* line; bool resumes; const char* output; };
    // One debugger takes the lines in order, so the rows depend on each other. The three valid b
    // commands become points 0, 1 and 2; the folder and the blank in "Scripts/other.as: 7" are
    // dropped. The malformed ones add nothing, and 7 is out of range for r, so the list still has
    // three entries until "r 2" takes the last away.
    const Case cases[] = {
        {"b main.as:12", false, "Setting break point in file 'main.as' at line 12\n"},
        {"b Update", false, "Adding deferred break point for function 'Update'\n"},
        {"b Scripts/other.as: 7", false, "Setting break point in file 'other.as' at line 7\n"},
        {"l b", false, "0 - main.as:12\n1 - Update\n2 - other.as:7\n"},
        {"b :3", false, "Incorrect format for setting break point, expected one of:\nb <file name>:<line number>\nb <function name>\n"},
        {"b", false, "Incorrect format for setting break point, expected one of:\nb <file name>:<line number>\nb <function name>\n"},
        {"r 7", false, "0 - main.as:12\n1 - Update\n2 - other.as:7\n"},
        {"r 2", false, "0 - main.as:12\n1 - Update\n"},
        {"r", false, "Incorrect format for removing break points, expected:\nr <all|number of break point>\n"},
        {"l", false, "Incorrect format for list, expected:\nl <list option>\n"},
        {"l x", false, "Unknown list option, expected one of:\nb - breakpoints\nv - local variables\nm - member properties\ng - global variables\ns - statistics\n"},
        {"p", false, "Incorrect format for print, expected:\np <expression>\n"},
        {"z", false, "Unknown command\n"},
        {"r all", false, "All break points have been removed\n"},
        {"", true, ""},
        {"s", true, ""},
        {"c", true, ""},
    };
    for (const Case& c : cases) {
        debugger.output.clear();
        EXPECT_EQ(debugger.RunCommand(c.line, nullptr), c.resumes) << c.line;
        EXPECT_EQ(debugger.output, c.output) << c.line;
    }
    EXPECT_TRUE(debugger.breakPoints.empty());
    EXPECT_EQ(debugger.mode, CMD_CONTINUE);
}

TEST(ScriptDebugger, EndOfInputResumesInsteadOfWaiting)
{
    RecordingDebugger debugger;
    debugger.feed("h\n");
    debugger.ReadCommands(nullptr); // "h", then the end of input resumes
    // The prompt comes twice: before the help text, and again before the read that meets the end
    // of input.
    EXPECT_EQ(debugger.output.rfind(" dbg> c - Continue\n", 0), 0u);
    EXPECT_EQ(debugger.output.substr(debugger.output.size() - 6), " dbg> ");
}

class DebuggerRuns : public scripttest::ScriptHostTest
{
};

TEST_F(DebuggerRuns, FunctionBreakPointStopsAndPrintsValues)
{
    write("Scripts/main.as", "int counter = 3;\n"
                             "void Update(int x)\n"
                             "{\n"
                             "    int doubled = x * 2;\n"
                             "    record(doubled);\n"
                             "}\n"
                             "void onInit( CBlob@ this ) { Update(21); }\n");
    start();
    CScriptFile* file = manager().FindOrCreateScript("main");
    ASSERT_FALSE(file->broken) << console->joined();
    RecordingDebugger debugger;
    debugger.AddFunctionBreakPoint("Update");
    debugger.feed("p counter\np 5\nw\nc\n");
    AngelScript::asIScriptContext* context = manager().getSharedContext();
    context->SetLineCallback(asMETHOD(CScriptDebugger, OnScriptLine), &debugger, AngelScript::asCALL_THISCALL);
    ASSERT_TRUE(file->CallByDecl("void onInit( CBlob@ this )", nullptr));
    // The shared context can outlive this local debugger, so it must not keep a callback that
    // points to it.
    context->ClearLineCallback();
    // 21 * 2 = 42, recorded once: after "c" the script ran on to its end.
    EXPECT_EQ(scripttest::recorded(), (std::vector<long long>{42}));
    const std::string& out = debugger.output;
    EXPECT_NE(out.find("Entering function 'Update'. Transforming it into break point\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Reached break point 0 in file 'main.as' at line 4\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Scripts/main.as:4; void Update(int)\n"), std::string::npos) << out;
    EXPECT_NE(out.find(" dbg> 3\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Invalid expression. Expected identifier\n"), std::string::npos) << out;
}

TEST_F(DebuggerRuns, NoDebugLevelMeansNoPromptAndNoOutput)
{
    write("Scripts/bad.as", "void onInit( CBlob@ this ) { int[] a; a[3] = 1; }\n");
    start();
    CScriptFile* file = manager().FindOrCreateScript("bad");
    // Capture starts after the script is loaded, so the checks see the call's own output. Index 3
    // of an empty array raises a script exception, which makes the call return false.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(file->CallByDecl("void onInit( CBlob@ this )", nullptr));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("dbg>"), std::string::npos) << out;
    EXPECT_EQ(out.find("DEBUGGER STARTED"), std::string::npos) << out;
}

} // namespace
