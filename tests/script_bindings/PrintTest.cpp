// The script print functions on the console and on standard output, the
// remote-console lines of tcpr, and the call-stack functions.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "app/ScriptOrigin.h"
#include "ScriptCheck.h"
#include "console/Console.h"
#include "console/OutputBound.h"
#include "net/session/Net.h"
#include "game/Application.h"
#include "script/ScriptFile.h"
#include "script/ScriptLibraryMemory.h"
#include "script/ScriptManager.h"
#include "script/ScriptPrint.h"
#include "script/ScriptRemoteConsole.h"
#include "script/ScriptSystem.h"

using orvtest::expectScript;
using orvtest::ScriptHarness;

namespace {

using Line = std::pair<std::string, u32>;

class RecordingNet : public CNet
{
public:
    void queueTcprLine(const std::string& text) override { queued.push_back(text); }
    std::vector<std::string> queued;
};



// Runs as the script host runs a call: a server's code once the engine
// holds a server's scripts.
void runBody(ScriptHarness& h, const std::string& body)
{
    ReceivedCodeScope origin(receivedScriptsLoaded());
    ASSERT_TRUE(h.build("void f() {\n" + body + "\n}")) << orvtest::joinLines(h.messages);
    ASSERT_EQ(h.run("void f()"), AngelScript::asEXECUTION_FINISHED) << h.exception;
}

} // namespace

TEST(ScriptPrint, ConsoleForms)
{
    orvtest::GameLoopRunning running;
    orvtest::InstalledConsole console;
    ScriptHarness h;
    runBody(h, R"(
        printf('100% sure %s');
        print('tinted', SColor(0xff010203));
        error('bad'); warn('careful'); warning('careful too');
        printInt('count', 42); printFloat('ratio', 0.5); printString('name', 'orv');
        printVec2f('pos', Vec2f(1, 2.5)); printBool('ready', true); printBool('ready', false);
        string z = 'ab'; z[1] = 0; z += 'cd'; print(z);
        debug('hidden');
    )");
    const u32 script = ConsoleColour::SCRIPT.color;
    std::vector<Line> expected = {
        {"100% sure %s", script},
        {"tinted", 0xff010203},
        {"bad", ConsoleColour::ERROR.color},
        {"careful", ConsoleColour::WARNING.color},
        {"careful too", ConsoleColour::WARNING.color},
        {"count 42", script},
        {"ratio 0.500000", script},
        {"name orv", script},
        {"pos 1.000000:2.500000", script},
        {"ready yes", script},
        {"ready no", script},
        {"a", script},
    };
    EXPECT_EQ(console.printed, expected);

    console.printed.clear();
    CApplication app;
    app.g_debug = -1;
    runBody(h, "debug('shown');");
    EXPECT_EQ(console.printed, (std::vector<Line>{{"shown", script}}));
}

// While this process runs a joined server's scripts, what they print a
// second is bounded in lines and bytes (a server's script printing without
// end would bury the console and fill the client's console log); the lines
// held back are told with the first one after that second. The process's
// own scripts print as much as they like.
TEST(ScriptPrint, AJoinedServersScriptsPrintABoundedAmountASecond)
{
    orvtest::GameLoopRunning running;
    orvtest::InstalledConsole console;
    ScriptHarness h;
    const auto countOf = [&](const std::string& text) {
        return std::count_if(console.printed.begin(), console.printed.end(),
                             [&](const Line& l) { return l.first == text; });
    };
    // Their own: every line.
    runBody(h, "for (int i = 0; i < 1000; i++) print('own');");
    EXPECT_EQ(countOf("own"), 1000);

    scriptorigin::setReceivedScriptsLoaded(true);
    receivedOutputBound() = OutputBound{};
    console.printed.clear();
    // However long a run takes, each second it began lets its share out
    // (and the line that tells of the held-back ones).
    const auto secondsOf = [](auto run) {
        const auto start = std::chrono::steady_clock::now();
        run();
        return size_t(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()) + 2;
    };
    size_t seconds = secondsOf(
        [&] { runBody(h, "for (int i = 0; i < 100000; i++) { print('flood'); warn('flood'); printInt('n', i); }"); });
    EXPECT_LE(console.printed.size(), seconds * (OutputBound::kLinesPerSecond + 1));
    EXPECT_GE(countOf("flood"), 1);
    // A long text counts by its bytes: a few a second.
    console.printed.clear();
    receivedOutputBound() = OutputBound{};
    seconds = secondsOf([&] {
        runBody(h, "string s = 'x'; for (int i = 0; i < 14; i++) s += s; for (int i = 0; i < 10000; i++) print(s);");
    });
    EXPECT_LE(console.printed.size(), seconds * ((OutputBound::kBytesPerSecond >> 14) + 1));
    EXPECT_GE(console.printed.size(), 1u);
    scriptorigin::setReceivedScriptsLoaded(false);

    // The bound itself on a clock of its own: 200 lines in a second, the
    // rest held back and told with the first line of the next.
    OutputBound bound;
    u32 allowed = 0;
    for (int i = 0; i < 1000; ++i)
        allowed += bound.allowAt(5000, 10) ? 1 : 0;
    EXPECT_EQ(allowed, OutputBound::kLinesPerSecond);
    EXPECT_EQ(bound.heldBack(), 800u);
    console.printed.clear();
    EXPECT_TRUE(bound.allowAt(6000, 10));
    EXPECT_EQ(console.printed,
              (std::vector<Line>{{"800 lines of the server's scripts were not printed", ConsoleColour::WARNING.color}}));
    EXPECT_EQ(bound.heldBack(), 0u);
    EXPECT_FALSE(bound.allowAt(6001, OutputBound::kBytesPerSecond));
}

// A joined server's script line longer than the bound would never fit in a
// second's bytes: it goes out clipped, with a marker, and counts against the
// bound by what went out. A labelled value counts by its text too.
TEST(ScriptPrint, AJoinedServersOverlongLineIsPrintedClipped)
{
    orvtest::GameLoopRunning running;
    orvtest::InstalledConsole console;
    ScriptHarness h;
    scriptorigin::setReceivedScriptsLoaded(true);
    struct Case
    {
        const char* what;
        const char* call; // of the 128 KiB string s
        const char* starts;
    };
    const Case cases[] = {
        {"print", "print(s);", "xxxx"},
        {"warn", "warn(s);", "xxxx"},
        {"a labelled string", "printString('label', s);", "label xxxx"},
    };
    for (const Case& c : cases) {
        receivedOutputBound() = OutputBound{};
        console.printed.clear();
        runBody(h, std::string("string s = 'x'; for (int i = 0; i < 17; i++) s += s;\n") + c.call);
        ASSERT_EQ(console.printed.size(), 1u) << c.what;
        const std::string& text = console.printed[0].first;
        EXPECT_EQ(text.rfind(c.starts, 0), 0u) << c.what;
        EXPECT_LE(text.size(), OutputBound::kLineBytes + 3) << c.what;
        EXPECT_GT(text.size(), OutputBound::kLineBytes - 3) << c.what;
        EXPECT_EQ(text.substr(text.size() - 3), "...") << c.what;
        EXPECT_EQ(receivedOutputBound().textBytes, text.size()) << c.what;
    }
    scriptorigin::setReceivedScriptsLoaded(false);
}

// A joined server's script printing its call stack without end: the stacks
// count against the same bound, whole or not at all.
TEST(ScriptPrint, AJoinedServersCallStacksCountAgainstTheBound)
{
    orvtest::GameLoopRunning running;
    orvtest::InstalledConsole console;
    ScriptHarness h;
    runBody(h, "printTrace();");
    const size_t oneTrace = console.printed.size();
    ASSERT_GE(oneTrace, 4u);
    EXPECT_EQ(console.printed[1].first, "PRINTING SCRIPT EXECUTION TRACE");

    scriptorigin::setReceivedScriptsLoaded(true);
    receivedOutputBound() = OutputBound{};
    console.printed.clear();
    const auto start = std::chrono::steady_clock::now();
    runBody(h, "for (int i = 0; i < 10000; i++) printTrace();");
    const size_t seconds =
        size_t(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()) + 2;
    scriptorigin::setReceivedScriptsLoaded(false);
    EXPECT_GE(console.printed.size(), oneTrace);
    EXPECT_LE(console.printed.size(), seconds * (OutputBound::kLinesPerSecond + 1));
}

TEST(ScriptPrint, StandardOutputWhileTheGameLoopIsNotRunning)
{
    orvtest::GameLoopRunning stopped(false);
    orvtest::InstalledConsole console;
    ScriptHarness h;
    testing::internal::CaptureStdout();
    runBody(h, "print('hello'); error('e'); warn('w'); printInt('n', 3); printBool('b', true); debug('quiet');");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "\nhello\n\n SCRIPT ERROR: e\n\n SCRIPT WARNING: w\n\n n 3\n\n b yes\n");
    EXPECT_TRUE(console.printed.empty());
}

TEST(ScriptPrint, RemoteConsoleLines)
{
    orvtest::GameLoopRunning running;
    orvtest::InstalledConsole console;
    RecordingNet net;
    ScriptHarness h;

    net.sv_print_tcpr_specific = false;
    runBody(h, "tcpr('only remote');");
    EXPECT_EQ(net.queued, std::vector<std::string>{"only remote"});
    EXPECT_TRUE(console.printed.empty());

    // Printed on the console, which forwards every line itself: queued once.
    net.queued.clear();
    net.sv_print_tcpr_specific = true;
    net.sv_tcpr_everything = true;
    runBody(h, "tcpr('both');");
    EXPECT_TRUE(net.queued.empty());
    EXPECT_EQ(console.printed.size(), 1u);

    net.sv_tcpr_everything = false;
    runBody(h, "tcpr('both again');");
    EXPECT_EQ(net.queued, std::vector<std::string>{"both again"});

    net.queued.clear();
    net.sv_print_tcpr_specific = false;
    net.tcprTimestamps = true;
    runBody(h, "tcpr('stamped');");
    ASSERT_EQ(net.queued.size(), 1u);
    const std::string& line = net.queued[0];
    ASSERT_EQ(line.size(), std::string("[00:00:00] stamped").size());
    EXPECT_EQ(line[0], '[');
    EXPECT_EQ(line.substr(9), "] stamped");
}

// The script host reaches the remote console through its own interface: any
// remote console output takes the lines, no network session needed.
TEST(ScriptPrint, RemoteConsoleLinesNeedNoSession)
{
    class Recording : public CScriptRemoteConsole
    {
    public:
        void queueTcprLine(const std::string& text) override { queued.push_back(text); }
        std::vector<std::string> queued;
    };

    orvtest::GameLoopRunning running;
    orvtest::InstalledConsole console;
    ScriptHarness h;
    {
        Recording remote;
        ASSERT_EQ(getScriptRemoteConsole(), &remote);
        runBody(h, "tcpr('to the remote console');");
        TcprSendLine("from native code");
        EXPECT_EQ(remote.queued, (std::vector<std::string>{"to the remote console", "from native code"}));
        EXPECT_TRUE(console.printed.empty());
    }
    // Without one the lines go nowhere, and tcpr() prints nothing either.
    EXPECT_EQ(getScriptRemoteConsole(), nullptr);
    runBody(h, "tcpr('dropped');");
    EXPECT_TRUE(console.printed.empty());
}

TEST(ScriptCallStack, StacksAndTrace)
{
    orvtest::GameLoopRunning running;
    CScriptSystem scriptSystem;
    CScriptFile outer("Scripts/A.as"), inner("Scripts/B.as");
    scriptSystem.getManager().runningFiles = {&outer, &inner};
    orvtest::InstalledConsole console;
    ScriptHarness h;
    expectScript(h, R"(
        array<string>@ stack = inner(1);
        expect(stack.length == 3, 'three levels: ' + stack.length);
        expect(stack[0] == 'string[]@ inner(int)' && stack[1] == 'void main()', 'innermost first: ' + join(stack, '|'));
        array<string>@ files = getScriptStack();
        expect(files.length == 2 && files[0] == 'b' && files[1] == 'a', 'innermost file first');
        printTrace();
    )", "array<string>@ inner(int depth) { array<string>@ s = getCallStack(); s.insertLast('x'); return s; }");
    std::vector<std::string> texts = console.texts();
    ASSERT_GE(texts.size(), 5u);
    EXPECT_EQ(texts[1], "PRINTING SCRIPT EXECUTION TRACE");
    EXPECT_NE(texts[4].find("void main()"), std::string::npos) << texts[4];
    scriptSystem.getManager().runningFiles.clear();
}
