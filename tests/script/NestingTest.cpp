// Texts nested deeper than the limit are refused with a compile error before
// the engine's compiler sees them (it recurses once per bracket and would
// overflow the stack), wherever the text comes from: script files, sources
// received from a server, console code.
#include <angelscript.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "data/BitStream.h"
#include "data/HashedStringTable.h"
#include "script/ScriptModuleBuilder.h"
#include "script/ScriptNesting.h"
#include "script/ScriptSource.h"
#include "ScriptTestHost.h"
#include "support/TestPaths.h"

namespace {

// "void f() { int x = ((...(1)...)); }": the body's brace and depth brackets.
std::string nestedFunction(int depth, char open = '(', char close = ')')
{
    // The function's own brace counts as a level too, so depth brackets make depth + 1 levels:
    // kMaxScriptNesting - 1 is the deepest text that still passes. The parentheses of f() are
    // closed before the body opens and add nothing.
    return "void f() { int x = " + std::string(size_t(depth), open) + "1" + std::string(size_t(depth), close) + "; }\n";
}

std::string repeated(const std::string& text, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

// Runs the nesting and declaration limits through a real engine. receive() only hands a source
// record to the script manager; nothing is compiled until the test calls RebuildReceivedScript.
class ScriptNesting : public scripttest::ScriptHostTest
{
protected:
    // A client receives the source record of a script from its server.
    void receive(const std::string& name, const std::string& text)
    {
        getHashedStringTable().add(name);
        CBitStream packet;
        ASSERT_TRUE((CScriptSource{name, text, {}, {}}).WriteToBitStream(packet));
        // The same stream is written and then read, so the index has to go back to the start
        // first.
        packet.ResetBitIndex();
        int bits = 0;
        std::string received;
        ASSERT_TRUE(manager().ReceiveScriptCode(packet, bits, received));
    }
};

// Checks the scanner alone, without an engine. Brackets of all three kinds share one depth, while
// statements without braces have a limit of their own.
TEST(ScriptNestingDepth, CountsBracketsOutsideCommentsAndStrings)
{
    // One bracket more than allowed, so the last one is the bracket that gets reported.
    const std::string deep(kMaxScriptNesting + 1, '(');
    struct Case
    {
        const char* name;
        std::string text;
        bool excess;
        // Both count from 1 and point at the first bracket or keyword past the limit. In "one past
        // it" the line break moves to row 2, two spaces come first, and bracket number
        // kMaxScriptNesting + 1 stands at column kMaxScriptNesting + 3. In the loop case each
        // "while (x) for (;;) " is 19 columns and two levels, so half the limit in pairs fills it
        // and the next while is the excess one.
        int row, column;
    } cases[] = {
        {"at the limit", std::string(kMaxScriptNesting, '{') + std::string(kMaxScriptNesting, '}'), false, 0, 0},
        {"one past it", "\n  " + deep, true, 2, kMaxScriptNesting + 3},
        {"mixed kinds", std::string(50, '(') + std::string(50, '[') + std::string(50, '{'), true, 1, kMaxScriptNesting + 1},
        {"closed brackets give the depth back", repeated("(())", 1000), false, 0, 0},
        {"closing first never goes below zero", std::string(500, ')') + std::string(kMaxScriptNesting, '('), false, 0, 0},
        {"in a line comment", "// " + deep + "\nint x;", false, 0, 0},
        {"in a block comment", "/* \n" + deep + " */ int x;", false, 0, 0},
        {"in a string", "string s = \"" + deep + "\";", false, 0, 0},
        {"in a character string with escapes", "string s = '\\'" + deep + "';", false, 0, 0},
        {"in a heredoc", "string s = \"\"\"\n" + deep + "\n\"\"\";", false, 0, 0},
        {"a string ends at its line", "string s = \"x\n" + deep, true, 2, kMaxScriptNesting + 1},
        {"after an unclosed comment", "/* " + deep, false, 0, 0},
        // Statements: the first `if` past the limit (each "if (x) " is 7 columns).
        {"braceless ifs one past the statement limit", repeated("if (x) ", kMaxScriptStatementNesting + 1), true, 1,
         7 * kMaxScriptStatementNesting + 1},
        {"braceless ifs at the statement limit", repeated("if (x) ", kMaxScriptStatementNesting) + "y;", false, 0, 0},
        {"ended statements give their level back", repeated("if (x) y; ", 5000), false, 0, 0},
        {"braces end a chain", repeated("if (x) { y; } ", 5000), false, 0, 0},
        {"loops nest like ifs", repeated("while (x) for (;;) ", kMaxScriptStatementNesting), true, 1,
         19 * (kMaxScriptStatementNesting / 2) + 1},
        {"words in strings and comments do not count", repeated("s = \"if if\"; // if if\n", 5000), false, 0, 0},
        {"an identifier that contains a keyword does not count", repeated("iffy(x) ", 5000), false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int row = 0, column = 0;
        EXPECT_EQ(findExcessScriptNesting(c.text, row, column), c.excess);
        // The position is compared only for texts that go past a limit.
        if (c.excess) {
            EXPECT_EQ(row, c.row);
            EXPECT_EQ(column, c.column);
        }
    }
}

// Takes script files through the module builder, with pairs on either side of each limit. A
// refused text must give the nesting message and leave no source record; an accepted one must
// compile and leave a record.
TEST_F(ScriptNesting, ScriptFilesAreRefusedBeforeTheCompiler)
{
    struct Case
    {
        const char* name;
        std::string text;
        bool builds;
    } cases[] = {
        {"5,000 parentheses", nestedFunction(5000), false},
        {"5,000 square brackets", "void f() { int[] a; int x = a" + std::string(5000, '[') + "0" + std::string(5000, ']') + "; }", false},
        {"5,000 braces", "void f() " + std::string(5000, '{') + std::string(5000, '}'), false},
        {"just past the limit", nestedFunction(kMaxScriptNesting), false},
        {"at the limit", nestedFunction(kMaxScriptNesting - 1), true},
        {"20,000 braceless ifs", "void f() { int x = 0; " + repeated("if (x == 0) ", 20000) + "x = 1; }", false},
        {"an else-if chain of 20,000 links",
         "void f() { int x = 0; if (x == 1) x = 2; " + repeated("else if (x == 3) x = 4; ", 20000) + "else x = 5; }", false},
        {"braceless ifs at the statement limit",
         "void f() { int x = 0; " + repeated("if (x == 0) ", kMaxScriptStatementNesting) + "x = 1; }", true},
        {"an else-if chain of 400 links builds",
         "void f() { int x = 0; if (x == 1) x = 2; " + repeated("else if (x == 3) x = 4; ", 400) + "else x = 5; }", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write("Scripts/deep.as", c.text);
        // Bracket nesting and statement nesting have different messages. None of the bracket cases
        // contains "if (", so that text tells which message to look for; the else-if chains
        // contain it as well.
        const bool byStatements = c.text.find("if (") != std::string::npos;
        start();
        // Drops what the start printed, so that only this build's messages are searched.
        console->lines.clear();
        CScriptModuleBuilder builder(manager());
        ASSERT_EQ(builder.BeginModule(engine(), "deep"), 0);
        const int added = builder.AddFile("Scripts/deep.as");
        // A negative result from AddFile is kept as the outcome and Compile is skipped, so a
        // refusal at either step counts as a failed build.
        const int compiled = added < 0 ? added : builder.Compile();
        EXPECT_EQ(compiled == 0, c.builds) << console->joined();
        // Holds in both directions: the message is there for each refused text and absent for each
        // one that builds.
        EXPECT_EQ(console->joined().find(excessNestingMessage(byStatements)) != std::string::npos, !c.builds)
            << console->joined();
        EXPECT_EQ(manager().findSource("deep") != nullptr, c.builds);
        // Each case gets an engine of its own, so the "deep" module and source record of one case
        // cannot be seen by the next.
        system.reset();
    }
}

TEST_F(ScriptNesting, ScriptsBuiltByNameGetTheErrorAndStayBroken)
{
    write("Scripts/deep.as", nestedFunction(5000));
    start();
    CScriptFile* file = manager().FindOrCreateScript("deep");
    ASSERT_NE(file, nullptr);
    // FindOrCreateScript returns an object even when the build fails, so callers have to look at
    // broken and not only at the pointer.
    EXPECT_TRUE(file->broken);
    EXPECT_NE(console->joined().find(excessNestingMessage()), std::string::npos) << console->joined();
}

TEST_F(ScriptNesting, ReceivedSourcesAreRefusedBeforeTheCompiler)
{
    // The role is chosen before the engine starts, because a client is the side that receives
    // sources.
    setServer(false);
    start();
    CScriptFile* file = manager().FindOrCreateScript("deep");
    ASSERT_NE(file, nullptr);
    // One text far past the limit and one just past it: kMaxScriptNesting brackets plus the
    // function's brace make one level too many.
    for (const std::string& text : {nestedFunction(5000), nestedFunction(kMaxScriptNesting)}) {
        console->lines.clear();
        manager().messageLog.clear(); // a message already shown is not shown again
        receive("deep", text);
        EXPECT_FALSE(manager().RebuildReceivedScript(*file));
        EXPECT_TRUE(file->broken);
        EXPECT_NE(console->joined().find(excessNestingMessage()), std::string::npos) << console->joined();
        EXPECT_TRUE(console->has("Received script build compile error: deep")) << console->joined();
    }
    // A sound text received afterwards builds.
    receive("deep", nestedFunction(3));
    // The same CScriptFile that was broken twice builds now, so a refusal does not stick to the
    // script. The text has four levels: the brace and three parentheses.
    EXPECT_TRUE(manager().RebuildReceivedScript(*file)) << console->joined();
}

// The scanner counts what is declared at file, namespace and class level, and the namespace or
// class counts as well. For "class C { int x; void m() { int y; } C() {} }" that is C, x, m and
// the constructor, 4 in all; y is inside a body. An enum is 1 whatever its values.
TEST(ScriptDeclarationCount, CountsDeclarationsOutsideBodiesOfCode)
{
    const struct
    {
        const char* text;
        size_t declarations;
    } cases[] = {
        {"", 0},
        {"void f() { int a; int b; if (a < b) { a = b; } }", 1},
        {"int a = 1; float b; funcdef void F();", 3},
        {"class C { int x; void m() { int y; } C() {} }", 4},
        {"namespace n { void f() {} void g() {} }", 3},
        {"// void f() {}\nstring s = \"{ void g(); }\";", 1},
        {"enum E { A = 1, B }", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(countScriptDeclarations(c.text), c.declarations) << c.text;
}

// The game's own scripts stay far below what a received script may declare.
TEST(ScriptDeclarationCount, TheGamesScriptsDeclareFarFewerThanTheBound)
{
    // Keeps the highest count and the file it came from, so that a failure names the script to
    // look at.
    size_t most = 0;
    std::string largest;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(orvtest::sourceDir() + "/Base")) {
        // Only regular files ending in .as are counted; other assets and folders under Base are
        // passed over.
        if (!entry.is_regular_file() || entry.path().extension() != ".as")
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t count = countScriptDeclarations(text);
        if (count > most) {
            most = count;
            largest = entry.path().string();
        }
    }
    // Shows that the walk really read some scripts; with none found, most would be 0 and the next
    // check would pass without testing anything.
    EXPECT_GT(most, 5u);
    // Asks for a fourfold margin. With the 4096 that the refusal line names, the largest script
    // may declare at most 1023.
    EXPECT_LT(most * 4, kMaxReceivedScriptDeclarations) << largest;
}

// A received text that declares more than a client builds in a bounded time
// (the engine's compiler slows down more than linearly with declarations)
// is refused with a line; one below the bound builds.
TEST_F(ScriptNesting, ReceivedSourcesDeclaringTooMuchAreRefused)
{
    setServer(false);
    start();
    CScriptFile* file = manager().FindOrCreateScript("many");
    ASSERT_NE(file, nullptr);
    // Makes count functions with empty bodies, one declaration each. The number in the name keeps
    // them distinct, so the text at the bound can compile without name conflicts.
    auto functions = [](size_t count) {
        std::string text;
        for (size_t i = 0; i < count; ++i)
            text += "void fn" + std::to_string(i) + "() {}\n";
        return text;
    };
    // One over the bound is the smallest text to be refused; the bound itself, sent further down
    // under the same name, is still accepted.
    receive("many", functions(kMaxReceivedScriptDeclarations + 1));
    EXPECT_FALSE(manager().RebuildReceivedScript(*file));
    EXPECT_TRUE(console->has("Received script refused: many declares more than 4096 functions, variables and types"))
        << console->joined();
    console->lines.clear();
    receive("many", functions(kMaxReceivedScriptDeclarations));
    EXPECT_TRUE(manager().RebuildReceivedScript(*file)) << console->joined();
}

// Console code goes through the same limit. A refused line makes ExecuteConsoleLine return false
// and ends with the general failure line after the nesting message.
TEST_F(ScriptNesting, ConsoleCodeIsRefusedBeforeTheCompiler)
{
    start();
    const std::string deep = "int x = " + std::string(5000, '(') + "1" + std::string(5000, ')') + "; record(x);";
    EXPECT_FALSE(system->ExecuteConsoleLine(deep));
    EXPECT_NE(console->joined().find(excessNestingMessage()), std::string::npos) << console->joined();
    EXPECT_EQ(console->lines.back().text, "Script console command failed.");
    EXPECT_TRUE(system->ExecuteConsoleLine("int x = (((4))); record(x);"));
    // Only the 4 from the shallow line is there. The deep line would have recorded 1, so its
    // record(x) never ran.
    EXPECT_EQ(scripttest::recorded(), (std::vector<long long>{4}));
}

} // namespace

namespace {

// Covers a folder in both places where the builder expects a file: as an include, where the build
// goes on without it, and as the script itself, where the build fails.
TEST_F(ScriptNesting, AFolderNamedAsAScriptOrIncludeIsAnErrorNotACrash)
{
    // Reading a folder as a stream throws on its first read: the builder must
    // not open one, whether it is the script itself or one it includes.
    write("Scripts/main.as", "#include \"Scripts/folder\"\nvoid f() {}\n");
    // These paths are relative, so the test relies on the current directory being the folder that
    // write() fills.
    std::filesystem::create_directories("Scripts/folder");
    std::filesystem::create_directories("Scripts/self.as");
    start();
    struct Case
    {
        const char* name;
        bool builds;
        // Text the console must show, or null when the case expects no particular line.
        const char* line;
    } cases[] = {
        // A missing include is a warning, as for any include not found.
        {"Scripts/main.as", true, nullptr},
        {"Scripts/self.as", false, "Failed to open script file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        console->lines.clear();
        CScriptModuleBuilder builder(manager());
        ASSERT_EQ(builder.BeginModule(engine(), "m"), 0);
        const int added = builder.AddFile(c.name);
        const int compiled = added < 0 ? added : builder.Compile();
        EXPECT_EQ(compiled == 0, c.builds) << console->joined();
        // A null pointer must not reach find, so the case without a line skips the check.
        if (c.line)
            EXPECT_NE(console->joined().find(c.line), std::string::npos) << console->joined();
    }
}

} // namespace
