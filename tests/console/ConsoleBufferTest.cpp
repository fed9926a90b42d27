// The console's printing side: buffer rows, stamps, the console log and
// standard output, colour, limits, wrapping and forwarding.
#include <gtest/gtest.h>

#include <IGUIFont.h>
#include <angelscript.h>
#include <regex>

#include "game/Application.h"
#include "app/LogFile.h"
#include "console/CommandLineTokenizer.h"
#include "console/Console.h"
#include "gfx/Graphics.h"
#include "net/session/Net.h"
#include "security/TCPRServer.h"
#include "support/OrvProcess.h"
#include "app/ProcessRole.h"

namespace console_buffer_test {

using namespace orvtest;

namespace {
// Checks only the shape, two digits three times, and not the ranges. regex_match has to cover the
// whole stamp, so extra characters fail.
const std::regex stampPattern(R"(\d\d:\d\d:\d\d)");

struct ConsoleLogTest : ::testing::Test
{
    // Declared first because logPath is built from it, and so destroyed last, after the console
    // whose log lies inside it.
    TempDir dir;
    CConsole console;
    std::string logPath = dir.file("console.txt");

    void SetUp() override { console.setLog(new CLogFile(logPath.c_str(), true)); }

    // Prints and returns what reached standard output.
    std::string printed(std::string_view text, SColor colour)
    {
        // Only standard output is captured; the same print also adds the buffer row and the log
        // line, which tests read from getLines() and logText().
        testing::internal::CaptureStdout();
        console.print(text, colour);
        return testing::internal::GetCapturedStdout();
    }
    // A missing file yields a marker text, so a test that expects an empty log cannot pass just
    // because no file was created.
    std::string logText() { return readFile(logPath).value_or("<no file>"); }
};

// Every character is 10 pixels wide and 10 high.
struct FixedFont : irr::gui::IGUIFont
{
    void draw(const core::stringw&, const core::rect<s32>&, SColor, bool, bool, const core::rect<s32>*) override {}
    core::dimension2d<u32> getDimension(const wchar_t* text) const override
    {
        // Width depends on the number of characters alone, which lets wrapping cases be worked out
        // by counting: 10 characters are 100 pixels.
        return core::dimension2d<u32>(10 * static_cast<u32>(std::wcslen(text)), 10);
    }
    s32 getCharacterFromPos(const wchar_t*, s32) const override { return -1; }
    void setKerningWidth(s32) override {}
    void setKerningHeight(s32) override {}
    s32 getKerningWidth(const wchar_t*, const wchar_t*) const override { return 0; }
    s32 getKerningHeight() const override { return 0; }
    void setInvisibleCharacters(const wchar_t*) override {}
};
} // namespace

TEST_F(ConsoleLogTest, LineIsStampedInBufferLogAndStandardOutput)
{
    const std::string out = printed("hello world", ConsoleColour::WARNING);
    ASSERT_EQ(console.getLines().size(), 1u);
    const ConsoleLine& row = console.getLines()[0];
    EXPECT_EQ(row.text, core::stringw(L"hello world"));
    EXPECT_EQ(row.colour, ConsoleColour::WARNING);
    EXPECT_TRUE(std::regex_match(row.stamp, stampPattern)) << row.stamp;
    EXPECT_TRUE(row.callStack.empty());

    // Built from the stamp kept in the row, not from the clock, so a second that passes during the
    // test cannot break the comparison. It also proves that all three places carry the same stamp.
    const std::string expected = "[" + row.stamp + "] hello world\n";
    EXPECT_EQ(logText(), expected);
    EXPECT_EQ(out, expected); // no graphics object: no colour
}

TEST_F(ConsoleLogTest, EmptyTextAndEmbeddedNewlines)
{
    printed("", console.defaultColour);
    // One print makes one row and one stamp, even with a newline inside: the second line of the
    // text stands in the log without a stamp. Empty text still takes a row and a stamped log line.
    printed("two\nlines", console.defaultColour);
    ASSERT_EQ(console.getLines().size(), 2u);
    EXPECT_EQ(console.getLines()[0].text, core::stringw(L""));
    EXPECT_EQ(console.getLines()[1].text, core::stringw(L"two\nlines"));
    const std::string& stamp0 = console.getLines()[0].stamp;
    const std::string& stamp1 = console.getLines()[1].stamp;
    EXPECT_EQ(logText(), "[" + stamp0 + "] \n[" + stamp1 + "] two\nlines\n");
}

TEST_F(ConsoleLogTest, SilentColourLeavesEverythingUntouched)
{
    // The silent colour is tested before anything is written: no output, no row, and a log that
    // exists but is empty.
    EXPECT_EQ(printed("never", ConsoleColour::SILENT), "");
    EXPECT_TRUE(console.getLines().empty());
    EXPECT_EQ(logText(), "");
}

TEST_F(ConsoleLogTest, OutsideTextLosesControlSequencesTheBufferKeepsTheText)
{
    CGraphics graphics; // g_ansiconsole on
    // The literal is split before 2J because a hex escape takes every hex digit that follows, so
    // the 2 would become part of \x9b. The bytes c2 9b are the UTF-8 form of U+009B, a single
    // control character that starts a sequence just as ESC [ does.
    const std::string out = printed("bell\a \x1b[31mred\x1b[0m \xc2\x9b" "2J end", SColor(0xffffffff));
    const std::string stamp = console.getLines()[0].stamp;
    // The bell follows the four letters of "bell", so it is at index 4 and shows that the buffer
    // row is not filtered.
    EXPECT_EQ(console.getLines()[0].text[4], L'\a');
    // Only the control characters go; the printable rest of each sequence stays as harmless text,
    // so ESC [31m leaves [31m and U+009B 2J leaves 2J.
    const std::string plain = "[" + stamp + "] bell [31mred[0m 2J end";
    EXPECT_EQ(logText(), plain + "\n");
    // The console's own colour sequence is the only one on standard output.
    EXPECT_EQ(out, "\x1b[38;2;255;255;255m" + plain + "\x1b[0m\n");
}

TEST_F(ConsoleLogTest, AnsiColourOffGivesTheSameLineOnBothSides)
{
    CGraphics graphics;
    // With a graphics object present only this switch decides about colour, and without the colour
    // sequence the output equals the log line byte for byte.
    graphics.g_ansiconsole = false;
    const std::string out = printed("same", ConsoleColour::ERROR);
    EXPECT_EQ(out, logText());
}

TEST(AnsiColouredLine, DarkColoursAreLifted)
{
    CConsole console; // sets the colours
    struct Case { SColor colour; const char* rgb; };
    // A dark colour gets 50 added to each channel, capped at 255: 45 becomes 95, and a blue of 210
    // would be 260 and becomes 255. Darkness is judged by weighted brightness, not by a single
    // channel, so green at 210 counts as bright and blue at 210 as dark. The rows put the limit
    // above 45 and no higher than 65.
    const Case cases[] = {
        {ConsoleColour::INFO, "95;95;95"},       // 45, 45, 45 is dark
        {ConsoleColour::CHATSPEC, "65;65;65"},   // 65 is not
        {SColor(0xffffffff), "255;255;255"},
        {SColor(0xff000000), "50;50;50"},
        {SColor(0xff00d200), "0;210;0"},         // brightness 123.9: unchanged
        {SColor(0xff0000d2), "50;50;255"},       // brightness 23.1: 210 becomes 255
        {ConsoleColour::ERROR, "245;45;45"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ansiColouredLine("x", c.colour), std::string("\x1b[38;2;") + c.rgb + "mx\x1b[0m") << c.rgb;
}

TEST(ConsoleBuffer, KeepsAtMostMaxLinesDroppingTheOldest)
{
    CConsole console; // no log: rows only
    // Prints 0 to 2500, one line more than the buffer holds, so just "0" is dropped and row 0
    // reads "1".
    for (int i = 0; i < 2501; ++i)
        console.print(std::to_string(i), console.defaultColour);
    ASSERT_EQ(console.getLines().size(), 2500u);
    EXPECT_EQ(console.getLines()[0].text, core::stringw(L"1"));
    EXPECT_EQ(console.getLines()[2499].text, core::stringw(L"2500"));
    console.clearLines();
    EXPECT_TRUE(console.getLines().empty());
}

TEST(ConsoleBuffer, AFullBufferDropsTheOldestWithoutMovingTheRest)
{
    // A print into a full buffer costs what its own line costs: the kept
    // lines stay where they are instead of shifting down one by one.
    CConsole console;
    for (u32 i = 0; i < console.maxLines; ++i)
        console.print(std::to_string(i), console.defaultColour);
    // Taken once the buffer is full. After one more print this same object must be row 0; if the
    // rows were shifted down, the text "1" would have moved to the address of the old first row.
    const ConsoleLine* second = &console.getLines()[1];
    console.print("last", console.defaultColour);
    ASSERT_EQ(console.getLines().size(), console.maxLines);
    EXPECT_EQ(&console.getLines()[0], second);
    EXPECT_EQ(console.getLines()[0].text, core::stringw(L"1"));
    EXPECT_EQ(console.getLines()[console.maxLines - 1].text, core::stringw(L"last"));
}

// Long lines are held within a bound of bytes, whatever the line count: a
// script printing 1 MiB lines keeps the newest few, and a line longer than
// the bound is kept cut to it.
TEST(ConsoleBuffer, LongLinesAreHeldWithinABoundOfBytes)
{
    CConsole console;
    // 1048576 characters. Rows hold wide text, so each takes 4 MiB where wchar_t has four bytes,
    // and the byte bound is reached long before the line count.
    const std::string mebibyte(size_t(1) << 20, 'm');
    for (int i = 0; i < 40; ++i)
        console.print(mebibyte, console.defaultColour);
    EXPECT_LE(console.heldLineBytes(), CConsole::kMaxLineBytes);
    // The lower limit shows that old lines are dropped only as far as needed: a buffer emptied on
    // every overflow could fall below half.
    EXPECT_GE(console.heldLineBytes(), CConsole::kMaxLineBytes / 2);
    EXPECT_LT(console.getLines().size(), 4u);
    EXPECT_EQ(console.getLines().back().text.size(), mebibyte.size());
    // Longer than the whole bound: kept alone, cut.
    console.print(std::string(CConsole::kMaxLineBytes, 'w'), console.defaultColour);
    // Nothing fits beside such a line, so all older rows go, and the line is shortened instead of
    // refused. Its length is limited by the bound divided by the size of a wide character.
    ASSERT_EQ(console.getLines().size(), 1u);
    EXPECT_LE(console.heldLineBytes(), CConsole::kMaxLineBytes);
    EXPECT_GT(console.getLines().back().text.size(), 0u);
    EXPECT_LT(console.getLines().back().text.size(), CConsole::kMaxLineBytes / sizeof(wchar_t));
    // Short lines fill up to the line count again.
    for (u32 i = 0; i < console.maxLines; ++i)
        console.print("short " + std::to_string(i), console.defaultColour);
    EXPECT_EQ(console.getLines().size(), console.maxLines);
    EXPECT_EQ(console.getLines().front().text, core::stringw(L"short 0"));
    // The byte count has to return to 0 together with the rows; a leftover would make later prints
    // drop lines too early.
    console.clearLines();
    EXPECT_EQ(console.heldLineBytes(), 0u);
}

namespace {
// The registered function is a plain C function without an object, so it reaches the console
// through this pointer, which the test sets before a script runs.
CConsole* scriptConsole = nullptr;
void printFromScript() { scriptConsole->print("from script", scriptConsole->defaultColour); }
} // namespace

TEST(ConsoleBuffer, RowsKeepTheScriptCallStackOnlyWhileDebugging)
{
    using namespace AngelScript;
    // Holds the g_debug setting that is switched below.
    CApplication app;
    CConsole console;
    scriptConsole = &console;
    console.print("no script runs", console.defaultColour);

    asIScriptEngine* engine = asCreateScriptEngine();
    // Registered before Build, since the script calls report() and would not compile without it.
    ASSERT_GE(engine->RegisterGlobalFunction("void report()", asFUNCTION(printFromScript), asCALL_CDECL), 0);
    asIScriptModule* module = engine->GetModule("test", asGM_ALWAYS_CREATE);
    module->AddScriptSection("probe.as", "void inner() {\n  report();\n}\nvoid main() { inner(); }\n");
    ASSERT_GE(module->Build(), 0);
    asIScriptContext* context = engine->CreateContext();
    // The same script runs twice, first with debugging off and then on, giving rows 1 and 2; row 0
    // was printed with no script running. A context has to be prepared again before each run.
    for (int debug : {0, 1}) {
        app.g_debug = debug;
        context->Prepare(module->GetFunctionByDecl("void main()"));
        ASSERT_EQ(context->Execute(), asEXECUTION_FINISHED);
    }
    context->Release();
    engine->ShutDownAndRelease();

    ASSERT_EQ(console.getLines().size(), 3u);
    EXPECT_TRUE(console.getLines()[0].callStack.empty());
    EXPECT_TRUE(console.getLines()[1].callStack.empty()); // g_debug off
    // The innermost function comes first, numbered from 1, and each entry ends in its own newline.
    EXPECT_EQ(console.getLines()[2].callStack,
              (std::vector<std::string>{"#1: probe.as:2: void inner()\n", "#2: probe.as:4: void main()\n"}));
}

TEST(ConsoleBreakText, WrapsWordsAgainstTheWindowWidth)
{
    CConsole console;
    FixedFont font;
    console.font = &font;
    console.windowRight = 106; // limit: 100 pixels = 10 characters
    struct Case { const wchar_t* text; std::vector<const wchar_t*> rows; };
    // "aaaa  bbbb" is exactly 10 characters and still fits. "aaaaaa bbbbbb" needs 130 pixels, so
    // it breaks at the blank, which is dropped. A newline inside the text leaves a blank at the
    // end of its row and starts another.
    const Case cases[] = {
        {L"short one", {L"short one"}},
        {L"aaaa  bbbb", {L"aaaa  bbbb"}},                       // two blanks stay when the words share a row
        {L"aaaaaa bbbbbb", {L"aaaaaa", L"bbbbbb"}},
        {L"abcdefghijklmnop", {L"abcdefghijklmnop"}},           // wider than the window: unbroken
        {L"abc\n", {L"abc ", L""}},                             // ends in a newline: empty last row
        {L"", {L""}},
    };
    for (const Case& c : cases) {
        core::array<core::stringw> rows;
        console.breakText(c.text, rows);
        std::vector<std::wstring> got, want(c.rows.begin(), c.rows.end());
        for (u32 i = 0; i < rows.size(); ++i)
            got.emplace_back(rows[i].c_str());
        EXPECT_EQ(got, want) << toUtf8Stringc(c.text).c_str();
    }
    // Without a font nothing can be measured, so the text stays one row although its 29 characters
    // would be far too wide. It also keeps the console from pointing at the local font, which is
    // destroyed first.
    console.font = nullptr;
    core::array<core::stringw> rows;
    console.breakText(L"no font: aaaaaa bbbbbb cccccc", rows);
    ASSERT_EQ(rows.size(), 1u);
}

namespace {
struct RecordingNet : CNet
{
    std::vector<std::string> queued;
    // Records the line instead of queueing it, so the test sees exactly what print hands over.
    void queueTcprLine(const std::string& text) override { queued.push_back(text); }
};
} // namespace

TEST(ConsoleForwarding, RemoteConsoleGetsThePlainTextWhenEverythingIsOn)
{
    CConsole console;
    console.setLog(new CLogFile(nullptr, false));
    RecordingNet net;
    processRole().hostsServer = true;
    // Forwarding needs the hosting role, this server object and both settings. The first print has
    // them all; the next two each lack one, the "everything" setting and then the role, and must
    // not be queued. The trailing escape character is gone from the forwarded text.
    net.tcprServer = new TCPRServer(0, "");
    net.sv_tcpr = true;
    console.print("to remote\x1b", console.defaultColour);
    net.sv_tcpr_everything = false;
    console.print("not forwarded", console.defaultColour);
    net.sv_tcpr_everything = true;
    processRole().hostsServer = false;
    console.print("no server", console.defaultColour);
    EXPECT_EQ(net.queued, std::vector<std::string>{"to remote"});
}

TEST(ConsoleHistory, KeepsDistinctLinesUpToItsSizeDroppingTheOldest)
{
    CConsole console;
    // A small size makes dropping visible: with /a, /b, /a held, adding /c pushes out the oldest
    // /a and leaves /b, /a, /c.
    console.historySize = 3;
    // An empty line is not stored and takes no place in the history.
    console.addHistory(L"");
    EXPECT_EQ(console.getHistory().size(), 0u);
    console.addHistory(L"/a");
    console.addHistory(L"/a");
    ASSERT_EQ(console.getHistory().size(), 1u);
    console.addHistory(L"/b");
    console.addHistory(L"/a"); // equal to an older entry, not to the newest: kept
    ASSERT_EQ(console.getHistory().size(), 3u);
    console.addHistory(L"/c");
    ASSERT_EQ(console.getHistory().size(), 3u);
    EXPECT_EQ(console.getHistory()[0], core::stringw(L"/b"));
    EXPECT_EQ(console.getHistory()[1], core::stringw(L"/a"));
    EXPECT_EQ(console.getHistory()[2], core::stringw(L"/c"));
    // A size lowered below what is kept drops the oldest down to it; a size of 0 keeps nothing.
    console.historySize = 1;
    console.addHistory(L"/d");
    ASSERT_EQ(console.getHistory().size(), 1u);
    EXPECT_EQ(console.getHistory()[0], core::stringw(L"/d"));
    // Applied on the next add: the kept /d goes and the new /e is not held either.
    console.historySize = 0;
    console.addHistory(L"/e");
    EXPECT_EQ(console.getHistory().size(), 0u);
}

} // namespace console_buffer_test
