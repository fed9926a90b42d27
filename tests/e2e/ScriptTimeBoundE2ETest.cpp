// Scripts that do not return, on the real binaries with their default
// settings (no g_timeoutscripts): a joined client bounds the calls of the
// scripts its server sends and goes on ticking past a loop without end, a ray
// from far away, a split of 16 MiB into single bytes, a search whose
// comparison loops and a destructor that loops as it leaves; a Ctrl+C aborts a
// stuck script on either side and the process stops in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "support/OrvProcess.h"
#include "support/OutputLines.h"
#include "support/ServerWithClient.h"

namespace script_time_bound_e2e_test {

using namespace orvtest;
using Clock = std::chrono::steady_clock;

namespace {

// A rules script whose hook runs its body once, at the given tick of the
// side it runs on (the other side returns at once).
std::string onceAt(const std::string& side, int tick, const std::string& body)
{
    return "int ticks = 0;\n"
           "void onTick(CRules@ this)\n"
           "{\n"
           "\tif (" +
           side + ") return;\n\tticks++;\n\tif (ticks != " + std::to_string(tick) + ") return;\n" + body + "}\n";
}

const char* const kClientSide = "isServer()";
const char* const kServerSide = "!isServer()";

const char* const kLoop = "\tprint(\"bound test: looping\");\n\tint x = 0;\n\twhile (true) { x++; }\n";

// Counts the side's ticks, with a line every 30.
std::string ticker(const std::string& side)
{
    return "int ticks = 0;\n"
           "void onTick(CRules@ this)\n"
           "{\n"
           "\tif (" +
           side + ") return;\n\tif (++ticks % 30 == 0) print(\"bound test: tick \" + ticks);\n}\n";
}

// Lines after the one at `from` that hold `text`.
long countAfter(const std::vector<std::string>& lines, long from, const std::string& text)
{
    long count = 0;
    for (size_t i = size_t(from + 1); i < lines.size(); ++i)
        if (lines[i].find(text) != std::string::npos)
            ++count;
    return count;
}

// Ctrl+C, then the time to the process's end.
double interruptAndTime(OrvProcess& orv, std::optional<ExitStatus>& status)
{
    const Clock::time_point sent = Clock::now();
    orv.interrupt();
    status = orv.waitForExit();
    return std::chrono::duration<double>(Clock::now() - sent).count();
}

TEST(ScriptTimeBoundE2E, AJoinedClientGoesOnPastItsServersScriptsThatDoNotReturn)
{
    bool added = true;
    ServerWithClient game(true, [&](const TempDir& dir) {
        added = addBaseRulesScript(dir.path(), "BoundTicker.as", ticker(kClientSide)) &&
                addBaseRulesScript(dir.path(), "BoundRay.as",
                                   onceAt(kClientSide, 10,
                                          "\tprint(\"bound test: far ray\");\n\tVec2f hit;\n"
                                          "\tgetMap().rayCastSolid(Vec2f(1e17f, 4.0f), Vec2f(0.0f, 4.0f), hit);\n"
                                          "\tgetMap().rayCastSolid(Vec2f(-1e17f, 4.0f), Vec2f(1e17f, 4.0f), hit);\n"
                                          "\tprint(\"bound test: far ray ended\");\n")) &&
                addBaseRulesScript(dir.path(), "BoundSplit.as",
                                   onceAt(kClientSide, 20,
                                          "\tstring s = \"x\";\n\tfor (int i = 0; i < 24; i++) s += s;\n"
                                          "\tprint(\"bound test: splitting \" + s.length());\n"
                                          "\tarray<string>@ parts = s.split(\"\");\n"
                                          "\tprint(\"bound test: split ended \" + parts.length());\n")) &&
                addBaseRulesScript(dir.path(), "BoundLoop.as", onceAt(kClientSide, 40, kLoop)) &&
                // A comparison that never returns, in a search that would call it
                // again for every element.
                addBaseRulesScript(dir.path(), "BoundFind.as",
                                   "class Q { bool opEquals(const Q &in o) const { int n = 0; while (true) { n++; } "
                                   "return true; } }\n" +
                                       onceAt(kClientSide, 60,
                                              "\tarray<Q> a(100000);\n\tprint(\"bound test: finding\");\n"
                                              "\tint at = a.find(Q());\n\tprint(\"bound test: find ended\");\n")) &&
                // A destructor that never returns, of an object the client's
                // scripts still hold when it leaves the server (run by the
                // engine outside any call of the game's).
                addBaseRulesScript(dir.path(), "BoundLeave.as",
                                   "class Evil { Evil@ self; ~Evil() { print(\"bound test: destructor\"); "
                                   "int x = 0; while (true) { x++; } } }\n" +
                                       onceAt(kClientSide, 50, "\t{ Evil e; @e.self = e; }\n"));
    });
    ASSERT_TRUE(added);
    OrvProcess& server = game.server;
    ASSERT_TRUE(server.waitForLine("Map loaded: ")) << server.output() << server.errorOutput();
    OrvProcess& client = game.startClient();
    ASSERT_TRUE(client.waitForLine("Client: joined the server's game")) << client.output() << server.output();

    ASSERT_TRUE(client.waitForLine("bound test: far ray ended")) << client.output();
    ASSERT_TRUE(client.waitForLine("bound test: looping")) << client.output();
    ASSERT_TRUE(client.waitForLine("boundloop.as:")) << client.output();
    ASSERT_TRUE(client.waitForLine("boundfind.as:")) << client.output();
    // The split ends (in a sanitizer build on a loaded machine it may take
    // longer than the bound, and its call is aborted as it returns; where the
    // allocator's sizes are counted as a release build counts them, its 16
    // million parts are more than the scripts' memory bound allows, and it
    // ends with that exception).
    std::vector<std::string> lines = client.outputLines();
    EXPECT_TRUE(findLine(lines, "bound test: split ended 16777216") >= 0 ||
                findLine(lines, "boundsplit.as:10:2: Timeout occurred") >= 0 ||
                findLine(lines, "Exception occurred while executing 'boundsplit.as'; Line 10") >= 0)
        << client.output();
    // Ticking on: two more lines of the ticker after the last abort.
    const long aborted = std::max(findLine(lines, "boundloop.as:"), findLine(lines, "boundfind.as:"));
    const long ticksBefore = countLines(lines, "bound test: tick ") - countAfter(lines, aborted, "bound test: tick ");
    EXPECT_TRUE(client.waitForLines("bound test: tick ", size_t(ticksBefore + 2))) << client.output();
    lines = client.outputLines();
    EXPECT_GE(countAfter(lines, aborted, "bound test: tick "), 2) << client.output();
    for (const char* script : {"boundloop.as:", "boundfind.as:"}) {
        const long at = findLine(lines, script);
        EXPECT_NE(lines[size_t(at)].find("Timeout occurred while in function"), std::string::npos) << lines[size_t(at)];
        EXPECT_EQ(countLines(lines, script), 1) << script << "\n" << client.output();
    }
    EXPECT_EQ(countLines(lines, "bound test: find ended"), 0) << client.output();
    EXPECT_EQ(countLines(lines, "boundray.as:"), 0) << client.output();
    // The server's own copies never ran the client's side.
    EXPECT_EQ(countLines(server.outputLines(), "bound test:"), 0) << server.output();

    // The server goes: the client drops its scripts, and the destructor
    // that loops is aborted too.
    server.interrupt();
    const auto serverStatus = server.waitForExit();
    ASSERT_TRUE(serverStatus.has_value()) << server.output();
    EXPECT_TRUE(serverStatus->exitedWith(0)) << server.output() << server.errorOutput();
    ASSERT_TRUE(client.waitForLine("bound test: destructor")) << client.output();
    EXPECT_TRUE(client.waitForLine("Timeout occurred while in function \"Evil::~Evil()\"", std::chrono::seconds(30)))
        << client.output() << client.errorOutput();

    std::optional<ExitStatus> status;
    const double seconds = interruptAndTime(client, status);
    ASSERT_TRUE(status.has_value()) << client.output();
    EXPECT_TRUE(status->exitedWith(0)) << client.output() << client.errorOutput();
    EXPECT_LT(seconds, 5.0) << client.output();
    EXPECT_EQ(client.outputLines().back(), "THE END") << client.output();
}

// The client's side of a command the server sends every 30 ticks runs the
// body the first time it comes (a command hook keeps the joined client's
// bound of seconds, where its tick hooks have a quarter of a second).
std::string onFirstCommand(const std::string& body)
{
    return "int ticks = 0;\nbool ran = false;\n"
           "void onInit(CRules@ this) { this.addCommandID(\"bound go\"); }\n"
           "void onTick(CRules@ this)\n{\n\tif (!isServer() || ++ticks % 30 != 0) return;\n"
           "\tCBitStream params;\n\tthis.SendCommand(this.getCommandID(\"bound go\"), params);\n}\n"
           "void onCommand(CRules@ this, u8 cmd, CBitStream @params)\n{\n"
           "\tif (isServer() || ran || cmd != this.getCommandID(\"bound go\")) return;\n\tran = true;\n" +
           body + "}\n";
}

// A Ctrl+C while a script loops for ever, on a server and on a joined
// client (before the client's own bound would end it): the script is
// aborted with its line, and the process stops in order.
TEST(ScriptTimeBoundE2E, ACtrlCAbortsAStuckScriptAndTheProcessStopsInOrder)
{
    for (const bool onClient : {false, true}) {
        SCOPED_TRACE(onClient ? "joined client" : "server");
        bool added = true;
        ServerWithClient game(true, [&](const TempDir& dir) {
            added = addBaseRulesScript(dir.path(), "BoundLoop.as",
                                       onClient ? onFirstCommand(kLoop) : onceAt(kServerSide, 40, kLoop));
        });
        ASSERT_TRUE(added);
        OrvProcess& server = game.server;
        ASSERT_TRUE(server.waitForLine("Map loaded: ")) << server.output() << server.errorOutput();
        OrvProcess* stuck = &server;
        if (onClient) {
            stuck = &game.startClient();
            ASSERT_TRUE(stuck->waitForLine("Client: joined the server's game")) << stuck->output() << server.output();
        }
        ASSERT_TRUE(stuck->waitForLine("bound test: looping")) << stuck->output();
        std::optional<ExitStatus> status;
        const double seconds = interruptAndTime(*stuck, status);
        ASSERT_TRUE(status.has_value()) << stuck->output();
        EXPECT_TRUE(status->exitedWith(0)) << stuck->output() << stuck->errorOutput();
        EXPECT_LT(seconds, 5.0) << stuck->output();
        const std::vector<std::string> lines = stuck->outputLines();
        const long report = findLine(lines, "Aborted by Ctrl+C while in function");
        ASSERT_GE(report, 0) << stuck->output();
        std::string reportLine = lines[size_t(report)];
        std::transform(reportLine.begin(), reportLine.end(), reportLine.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        EXPECT_NE(reportLine.find("boundloop.as"), std::string::npos) << reportLine;
        EXPECT_EQ(countLines(lines, "Timeout occurred"), 0) << stuck->output();
        EXPECT_EQ(lines.back(), "THE END") << stuck->output();
        if (onClient) {
            server.interrupt();
            const auto serverStatus = server.waitForExit();
            ASSERT_TRUE(serverStatus.has_value()) << server.output();
            EXPECT_TRUE(serverStatus->exitedWith(0)) << server.output();
        }
    }
}

} // namespace

} // namespace script_time_bound_e2e_test
