/*
 * Checks what script messages look like on the console, how the external editor is started from a
 * template, and how length() calls are rewritten in script text. The message cases hand made-up
 * messages straight to the callback, so no script has to fail to compile. The callback's output
 * also depends on the manager's message log, current script path and current declaration, which
 * carry over from one message to the next within a test.
 */
#include <angelscript.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "game/GameModule.h"
#include "game/Application.h"
#include "script/ScriptLengthRewrite.h"
#include "script/ScriptMessages.h"
#include "ScriptTestHost.h"
#include "gfx/Graphics.h"

using namespace AngelScript;

namespace {

class ScriptMessages : public scripttest::ScriptHostTest
{
protected:
    // The info holds bare pointers to the section and text, which need to live only for the call.
    void message(const char* section, int row, int column, asEMsgType type, const char* text)
    {
        asSMessageInfo info{section, row, column, type, text};
        ScriptMessageCallback(&info, nullptr);
    }
    // Leaves out lines that begin with "Match not found for file", so the expected lists hold only
    // what the messages print.
    std::vector<std::string> texts() const
    {
        std::vector<std::string> out;
        for (const scripttest::Line& l : console->lines)
            if (l.text.rfind("Match not found for file", 0) != 0)
                out.push_back(l.text);
        return out;
    }
};

TEST_F(ScriptMessages, FullFormWithSourceExcerpt)
{
    write("Scripts/e.as", "line one\nline two\nabc\tdef ghi\nline four\nline five\nline six\n");
    start();
    console->lines.clear();
    // One line before the row and two after are shown. The tab is widened to four spaces and the
    // caret moves with it: column 6 is the 'e' of "def", 8 places into the widened line, plus 7
    // for the "   3 | " prefix, gives 15 spaces.
    message("Scripts/e.as", 3, 6, asMSGTYPE_ERROR, "Something is wrong");
    const std::vector<std::string> expected = {
        "",
        "ERROR Scripts/e.as:3:6: Something is wrong",
        "   2 | line two",
        "   3 | abc    def ghi",
        std::string(15, ' ') + "^ HERE",
        "   4 | line four",
        "   5 | line five",
    };
    EXPECT_EQ(texts(), expected);
    // Has to stop the test on a mismatch, since the lines are indexed next.
    ASSERT_EQ(console->lines.size(), expected.size());
    EXPECT_EQ(console->lines[1].colour, ConsoleColour::ERROR.color);
    EXPECT_EQ(console->lines[2].colour, ConsoleColour::SCRIPT.color);
    EXPECT_EQ(console->lines[4].colour, ConsoleColour::WARNING.color);

    // The same message again is not printed; another one at the same place is a note.
    console->lines.clear();
    message("Scripts/e.as", 3, 6, asMSGTYPE_ERROR, "Something is wrong");
    EXPECT_TRUE(console->lines.empty());
    // A message of the information type prints nothing here, not even a note.
    message("Scripts/e.as", 3, 6, asMSGTYPE_INFORMATION, "Just so you know");
    EXPECT_TRUE(console->lines.empty());
    message("Scripts/e.as", 3, 6, asMSGTYPE_ERROR, "Also this");
    // The carets stand in for the position already printed: "Scripts/e.as:3:6:" is 17 characters.
    EXPECT_EQ(texts(), (std::vector<std::string>{"NOTE  " + std::string(17, '^') + " Also this"}));
    // Four messages were sent for this place, but the log holds three.
    EXPECT_EQ(manager().messageLog.size(), 3u);
}

TEST_F(ScriptMessages, FirstAndLastLinesAndColumnOne)
{
    write("Scripts/e.as", "first\nsecond\nthird\nlast");
    start();
    console->lines.clear();
    // Row 1 has no line before it, so the excerpt starts at the row itself.
    message("Scripts/e.as", 1, 1, asMSGTYPE_ERROR, "At the start");
    EXPECT_EQ(texts(), (std::vector<std::string>{"", "ERROR Scripts/e.as:1:1: At the start", "   1 | first",
                                                 "       ^ HERE", "   2 | second", "   3 | third"}));
    console->lines.clear();
    // Column 9 lies beyond the four letters of "last", and the caret drops back to 6 spaces, just
    // left of the text. No rows follow the last one.
    message("Scripts/e.as", 4, 9, asMSGTYPE_WARNING, "Past the end");
    EXPECT_EQ(texts(), (std::vector<std::string>{"", "WARNING Scripts/e.as:4:9: Past the end", "   3 | third",
                                                 "   4 | last", "      ^ HERE"}));
}

TEST_F(ScriptMessages, NoPositionDeclarationAndMissingFileForms)
{
    start();
    console->lines.clear();
    // With row and column 0 the heading leaves out both section and position, and no excerpt
    // follows.
    message("System function", 0, 0, asMSGTYPE_ERROR, "Failed in call");
    EXPECT_EQ(texts(), (std::vector<std::string>{"", "ERROR : Failed in call"}));

    // While a declaration is set, the heading says so in place of row and column.
    manager().currentDeclaration = "void broken(";
    manager().currentScriptPath = "Scripts/x.as";
    console->lines.clear();
    message("Scripts/x.as", 1, 5, asMSGTYPE_ERROR, "Bad declaration");
    EXPECT_EQ(console->lines.back().text, "ERROR Scripts/x.as: (script declaration error): Bad declaration");

    // The current script path is still Scripts/x.as, and the heading names that instead of the
    // section. No such file was written, so a marker replaces the excerpt.
    manager().currentDeclaration.clear();
    console->lines.clear();
    message("Scripts/nowhere.as", 2, 3, asMSGTYPE_ERROR, "Lost");
    EXPECT_EQ(texts(), (std::vector<std::string>{"", "ERROR Scripts/x.as:2:3: Lost", "<script file not found>"}));
}

TEST_F(ScriptMessages, ConsoleStatementsAreNamedAndRepeated)
{
    start();
    manager().currentScriptPath = manager().NextConsoleSectionName();
    EXPECT_EQ(manager().currentScriptPath, "[1]");
    console->lines.clear();
    // A console statement has no excerpt: the caret comes before the heading, indented by column
    // minus one, here 3. Unlike in a file, the exact repeat is printed as a note, with 8 carets
    // for "[1]:1:4:".
    message("ExecuteString", 1, 4, asMSGTYPE_ERROR, "Expected ';'");
    message("ExecuteString", 1, 4, asMSGTYPE_ERROR, "Expected ';'");
    EXPECT_EQ(texts(), (std::vector<std::string>{"   ^ HERE", "ERROR [1]:1:4: Expected ';'", "NOTE  ^^^^^^^^ Expected ';'"}));
    EXPECT_EQ(manager().NextConsoleSectionName(), "[2]");
}

TEST(ExternalEditor, ArgumentsStayWordsAndAreNeverShellText)
{
    struct Case { const char* tmpl; std::vector<std::string> argv; };
    // The spaces and semicolon must stay inside one argument, so the template has to be split into
    // words before the path is filled in.
    const std::string path = "/base/Scripts/a b;rm -rf x.as";
    const std::string text = "$(reboot) `x` | y";
    // The first %s is the path and the second the message; the first %i is the row and the second
    // the column. Further ones stay as they are, as the third case shows with its last two words.
    const Case cases[] = {
        {"editor %s:%i:%i", {"editor", path + ":12:-3"}},
        {"ed -d %s", {"ed", "-d", path}},
        {"ed %s -m %s -l %i -c %i %i %s", {"ed", path, "-m", text, "-l", "12", "-c", "-3", "%i", "%s"}},
        {"plain command", {"plain", "command"}},
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExternalEditorArguments(c.tmpl, path, text, 12, -3), c.argv) << c.tmpl;
}

TEST_F(ScriptMessages, TheEditorRunsOnlyWhereItMay)
{
    start();
    CGameModule game;
    gameModuleAlive = true;
    // The command creates a file named after the row, such as "opened-4", so its existence shows
    // both that the command ran and what it was given.
    const std::string marker = (root / "opened").string();
    game.g_externaleditor = "touch " + marker + "-%i";

    // Never on a dedicated server.
    OpenScriptInEditor("Scripts/a.as", 4, 2, "boom");
    EXPECT_FALSE(std::filesystem::exists(marker + "-4"));

    scriptHostSettings().dedicatedServer = false;
    OpenScriptInEditor("Scripts/a.as", 4, 2, "boom");
    // Looked for right after the call, so the command must have finished by the time the call
    // returns.
    EXPECT_TRUE(std::filesystem::exists(marker + "-4"));

    // Templates of 5 characters or fewer are never run; errors need 7.
    game.g_externaleditor = "touch";
    OpenScriptInEditor("x", 5, 1, "");
    // The template set next is long enough, but with no game module alive it is not run.
    gameModuleAlive = false;
    game.g_externaleditor = "touch " + marker + "-%i";
    OpenScriptInEditor("Scripts/a.as", 6, 2, "boom");
    EXPECT_FALSE(std::filesystem::exists(marker + "-6"));
}

TEST_F(ScriptMessages, LengthCallsAreRewritten)
{
    start();
    CGraphics graphics; // holds g_allowdeprecated and g_warndeprecated
    struct Case { const char* in; const char* out; };
    // Only the exact text ".length()" changes: a property, a space before the bracket, a comment
    // and a string literal are left alone, while both calls in a chain are rewritten.
    const Case cases[] = {
        {"a.length()", "a.size()"},
        {"a.length", "a.length"},
        {"a.length ()", "a.length ()"},
        {"// x.length()\nb.length(); \"c.length()\"", "// x.length()\nb.size(); \"c.length()\""},
        {"p.q.length().length()", "p.q.size().size()"},
    };
    for (const Case& c : cases) {
        std::string text = c.in;
        RewriteLengthCalls(engine(), text, "Scripts/r.as");
        EXPECT_EQ(text, c.out) << c.in;
    }
    // With deprecated calls disallowed the text stays as written.
    graphics.g_allowdeprecated = false;
    std::string kept = "a.length()";
    RewriteLengthCalls(engine(), kept, "Scripts/r.as");
    EXPECT_EQ(kept, "a.length()");

    graphics.g_allowdeprecated = true;
    graphics.g_warndeprecated = true;
    // Two line breaks put the call on row 3; four spaces, 'x' and the dot put the 'l' of length in
    // column 7.
    std::string warned = "\n\n    x.length();\n";
    RewriteLengthCalls(engine(), warned, "Scripts/r.as");
    ASSERT_FALSE(manager().messageLog.empty());
    EXPECT_EQ(manager().messageLog.back().row, 3);
    EXPECT_EQ(manager().messageLog.back().column, 7);
}

} // namespace
