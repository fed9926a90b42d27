/*
 * Drives the console's command side through a fixture and reads the results from the rows that the
 * console collects. Tests register small recording commands, pass typed lines to runLine and
 * compare the echo, the answer and the words that arrived. Lines with a slash or backslash go to a
 * command, others to the script host. The cases also cover the global list of constructed
 * commands, name lookup and listing, completion, the masking of passwords in the echo and the
 * colours of engine messages.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include "ConsoleTestSupport.h"
#include "app/TextUtils.h"
#include "console/ConsoleColour.h"
#include "net/session/Net.h"
#include "script/ScriptSystem.h"
#include "app/ProcessRole.h"

namespace {

// Keeps the words it was given and answers one line.
class RecordingCommand : public CConsoleCommand
{
public:
    // The name goes to the base class, whose construction alone enters the object in
    // allConsoleCommands(); being found by a console takes a separate AddCommand.
    explicit RecordingCommand(std::string_view name) : CConsoleCommand(name) {}
    bool Execute(const core::array<core::stringw>& args, CConsole&, CConsoleOutput& output) override
    {
        // The count tells a command that ran without words from one that never ran, as received is
        // empty in both cases.
        ++runs;
        // Cleared on each run, so received holds the words of the latest line only and a run
        // without arguments leaves it empty.
        received.clear();
        for (u32 i = 0; i < args.size(); ++i)
            received.push_back(toUtf8(args[i]));
        output.printDefault("answer");
        return true;
    }
    int runs = 0;
    std::vector<std::string> received;
};

class CommandsTest : public ::testing::Test, public ConsoleFixture
{
protected:
    // Empties the console's command table first, so that listings, completions and name clashes
    // depend only on what a test adds itself.
    CommandsTest() { console.forgetCommands(); }

    // Registers a new command and returns it, so that the test can set its usage or read its words
    // later. A name that is already taken fails the expectation, yet the unregistered object is
    // still returned.
    RecordingCommand* add(const char* name)
    {
        auto* command = new RecordingCommand(name);
        EXPECT_TRUE(console.AddCommand(command));
        return command;
    }
};

TEST_F(CommandsTest, UsageAndDescriptionLines)
{
    RecordingCommand* command = add("kick");
    command->usage = "kick [name]";
    command->addDescriptionLine("Kicks a player.");
    command->addDescriptionLine("Second line.");
    command->printDescription(console);
    EXPECT_EQ(console.texts(), (std::vector<std::string>{"Command : kick", "usage : ", " kick [name]", "description :",
                                                          " Kicks a player.", " Second line."}));

    console.lines.clear();
    // Without a usage the row under "usage : " is still printed and holds just the leading blank,
    // and "description :" has nothing below it.
    RecordingCommand* bare = add("bare");
    bare->printDescription(console);
    EXPECT_EQ(console.texts(), (std::vector<std::string>{"Command : bare", "usage : ", " ", "description :"}));
}

TEST_F(CommandsTest, AllCommandsKeepConstructionOrderOnRemoval)
{
    // Commands constructed earlier may already be in the global list, so the test looks only at
    // what lies behind this count.
    const size_t before = allConsoleCommands().size();
    auto* a = new RecordingCommand("a");
    auto* b = new RecordingCommand("b");
    auto* c = new RecordingCommand("c");
    auto* d = new RecordingCommand("d");
    // Begins from begin() on every call, since adding and deleting commands changes the list and
    // could invalidate a kept iterator.
    auto tail = [&] {
        return std::vector<CConsoleCommand*>(allConsoleCommands().begin() + before, allConsoleCommands().end());
    };
    EXPECT_EQ(tail(), (std::vector<CConsoleCommand*>{a, b, c, d}));
    // Deleting a command takes it out of the global list. Removing the first, the last, and then
    // one with a single neighbour checks that the others keep their order at both ends.
    delete a; // first
    EXPECT_EQ(tail(), (std::vector<CConsoleCommand*>{b, c, d}));
    delete d; // last
    EXPECT_EQ(tail(), (std::vector<CConsoleCommand*>{b, c}));
    delete b;
    EXPECT_EQ(tail(), (std::vector<CConsoleCommand*>{c}));
    delete c; // only
    EXPECT_EQ(allConsoleCommands().size(), before);
}

TEST_F(CommandsTest, AddCommandRefusesNullAndTakenNames)
{
    EXPECT_FALSE(console.AddCommand(nullptr));
    RecordingCommand* first = add("c");
    // Lives on the stack, so it must be refused: a table that accepted it would keep a pointer to
    // an object that dies with this test.
    RecordingCommand second("c");
    EXPECT_FALSE(console.AddCommand(&second));
    EXPECT_EQ(console.findCommand("c"), first);
    EXPECT_TRUE(console.hasCommand("c"));
    // Lookup is case-sensitive, and findCommand throws for an unknown name instead of returning
    // null, so a caller that is unsure has to ask hasCommand first.
    EXPECT_FALSE(console.hasCommand("C"));
    EXPECT_THROW(console.findCommand("missing"), std::out_of_range);
}

TEST_F(CommandsTest, ListingFollowsNameOrder)
{
    // Added as c, a, b and listed as a, b, c, so the listing cannot simply be following the order
    // of registration.
    add("c");
    add("a");
    add("b");
    console.listCommands(console, false);
    EXPECT_EQ(console.texts(), (std::vector<std::string>{"   a", "   b", "   c"}));

    console.lines.clear();
    console.findCommand("a")->usage = "a [x]";
    console.listCommands(console, true);
    const std::vector<std::string> lines = console.texts();
    // Three commands with four rows each: the name, the usage heading, the usage text and an empty
    // row. The blocks therefore start at rows 0, 4 and 8.
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4),
              (std::vector<std::string>{"Command : a", "usage : ", " a [x]", ""}));
    EXPECT_EQ(lines[4], "Command : b");
    EXPECT_EQ(lines[8], "Command : c");
}

TEST_F(CommandsTest, KnownCommandEchoAnswerAndOneEmptyRow)
{
    RecordingCommand* command = add("say");
    // The echo keeps the quotes as typed, while the command gets hello there as one word without
    // them.
    console.runLine("/say you \"hello there\"");
    EXPECT_EQ(console.texts(), (std::vector<std::string>{"/say you \"hello there\"", "answer", ""}));
    EXPECT_EQ(command->received, (std::vector<std::string>{"you", "hello there"}));

    console.lines.clear();
    // A backslash works as a prefix just like the slash. With no words after the name the command
    // still runs, and the words of the first line must be gone.
    console.runLine("\\say");
    EXPECT_EQ(console.texts(), (std::vector<std::string>{"\\say", "answer", ""}));
    EXPECT_TRUE(command->received.empty());
    EXPECT_EQ(command->runs, 2);
}

TEST_F(CommandsTest, UnknownCommands)
{
    add("g_debug");
    struct Case
    {
        const char* line;
        const char* name;
    };
    // The name has to match whole and in the same letter case, so G_DEBUG and g_debu both miss the
    // registered g_debug. A lone slash gives an empty name and is reported like any other unknown
    // one.
    const Case cases[] = {{"/nope", "nope"}, {"/G_DEBUG 1", "G_DEBUG"}, {"\\g_debu", "g_debu"}, {"/", ""}};
    for (const Case& c : cases) {
        console.lines.clear();
        console.runLine(c.line);
        ASSERT_EQ(console.lines.size(), 3u) << c.line;
        EXPECT_EQ(console.lines[0].text, c.line);
        EXPECT_EQ(console.lines[1].text, std::string("command [") + c.name + "] is not a valid command");
        EXPECT_EQ(console.lines[1].colour, ConsoleColour::GENERIC);
        EXPECT_EQ(console.lines[2].text, "for a list of messages type \"help\" or \"list\"");
        EXPECT_EQ(console.lines[2].colour, console.defaultColour);
    }
    EXPECT_EQ(static_cast<RecordingCommand*>(console.findCommand("g_debug"))->runs, 0);
}

TEST_F(CommandsTest, LinesWithoutPrefixGoToTheScriptHost)
{
    // Registered under the very word typed below, so a run count of 0 shows that the missing
    // prefix alone keeps the line away from the command.
    RecordingCommand* command = add("sv_test");
    CNet net;
    processRole().hostsServer = true;
    CScriptSystem scripts;
    console.runLine("sv_test");
    console.runLine("");
    EXPECT_EQ(command->runs, 0);
    // The echo, then the script host's answer: no such script symbol.
    ASSERT_GE(console.lines.size(), 2u);
    EXPECT_EQ(console.lines[0].text, "sv_test");
    EXPECT_EQ(console.lines.back().text, "");
    // Searched for in all rows, because the script host may print rows of its own between the echo
    // and the closing empty row.
    bool failed = false;
    for (const auto& line : console.lines)
        failed |= line.text == "Script console command failed.";
    EXPECT_TRUE(failed);
}

TEST_F(CommandsTest, PasswordsAreMaskedInTheEchoButReachTheCommand)
{
    struct Case
    {
        const char* line;
        const char* echo;
        std::vector<std::string> words;
    };
    // The mask is one fixed run of asterisks whatever the number or length of the words, so "two
    // words" and "secret" look alike in the echo. It covers the user name of a login as well. A
    // command without arguments has nothing to hide and gets no mask, and the command itself
    // receives the real words in every case.
    const Case cases[] = {
        {"/sv_rconpassword secret", "/sv_rconpassword ********", {"secret"}},
        {"\\sv_password two words", "\\sv_password ********", {"two", "words"}},
        {"/cl_password \"quoted pass\"", "/cl_password ********", {"quoted pass"}},
        {"/login user pw", "/login ********", {"user", "pw"}},
        {"/rcon /login pw", "/rcon /login ********", {"/login", "pw"}},
        {"/rcon \\login pw", "/rcon \\login ********", {"\\login", "pw"}},
        {"/rcon login pw", "/rcon login ********", {"login", "pw"}},
        {"/rcon /sv_rconpassword new", "/rcon /sv_rconpassword ********", {"/sv_rconpassword", "new"}},
        {"/sv_password", "/sv_password", {}},
        {"/rcon /status", "/rcon /status", {"/status"}},
    };
    std::map<std::string, RecordingCommand*> commands;
    for (const char* name : {"sv_rconpassword", "sv_password", "cl_password", "login", "rcon"})
        commands[name] = add(name);
    for (const Case& c : cases) {
        console.lines.clear();
        console.runLine(c.line);
        ASSERT_FALSE(console.lines.empty());
        EXPECT_EQ(console.lines[0].text, c.echo) << c.line;
        // Drops the prefix and cuts at the first blank to find the command that ran: "/login user
        // pw" gives login. Without a blank, find returns npos and the whole rest is the name.
        std::string word = std::string(c.line).substr(1);
        word = word.substr(0, word.find(' '));
        EXPECT_EQ(commands[word]->received, c.words) << c.line;
    }
    // Quoting a word changes nothing for the command, so it changes nothing
    // for the mask either: the echo never holds the secret.
    const Case quoted[] = {
        {"/\"sv_rconpassword\" hunter2", "/sv_rconpassword ********", {"", "hunter2"}},
        {"/\"sv_password\" \"hunter2\"", "/sv_password ********", {"", "hunter2"}},
        {"/\"login\" user hunter2", "/login ********", {"", "user", "hunter2"}},
        {"/rcon \"login\" hunter2", "/rcon login ********", {"login", "", "hunter2"}},
        {"/rcon \"/login hunter2\"", "/rcon /login ********", {"/login hunter2"}},
        {"/rcon \"/sv_rconpassword\" hunter2", "/rcon /sv_rconpassword ********", {"/sv_rconpassword", "", "hunter2"}},
        {"\\rcon \"\\sv_password\" \"hunter2\"", "\\rcon \\sv_password ********", {"\\sv_password", "", "hunter2"}},
    };
    for (const Case& c : quoted) {
        console.lines.clear();
        console.runLine(c.line);
        ASSERT_FALSE(console.lines.empty());
        EXPECT_EQ(console.lines[0].text, c.echo) << c.line;
        // Every row is searched, not just the echo, as an answer or an error message could repeat
        // the secret too.
        for (const auto& line : console.lines)
            EXPECT_EQ(line.text.find("hunter2"), std::string::npos) << c.line << ": " << line.text;
        // Taken from the echo because the typed name may stand in quotes. In "/login ********" the
        // blank is at index 6, so five characters from index 1 give login.
        const std::string name = std::string(c.echo).substr(1, std::string(c.echo).find(' ') - 1);
        EXPECT_EQ(commands[name]->received, c.words) << c.line;
    }
    // Lines that carry no password keep their text.
    EXPECT_EQ(maskCommandLinePasswords("/sv_name my server"), "/sv_name my server");
    // A script statement or a command that names a password property shows none of its words.
    EXPECT_EQ(maskCommandLinePasswords("sv_password x"), "********");
    // Property names are found in any letter case but only as whole words: SV_RconPassword hides
    // the whole statement, while my_sv_password and sv_passwordx are left as they are. After rcon
    // the prefix stays, and a property name that follows it directly stays too.
    EXPECT_EQ(maskCommandLinePasswords("string s = \"x\"; SV_RconPassword = s;"), "********");
    EXPECT_EQ(maskCommandLinePasswords("/rcon sv_rconpassword = \"x\";"), "/rcon sv_rconpassword ********");
    EXPECT_EQ(maskCommandLinePasswords("/rcon if (true) cl_password = \"x\";"), "/rcon ********");
    EXPECT_EQ(maskCommandLinePasswords("/echo cl_password x"), "/echo ********");
    EXPECT_EQ(maskCommandLinePasswords("sv_name = \"x\";"), "sv_name = \"x\";");
    EXPECT_EQ(maskCommandLinePasswords("my_sv_password = 1;"), "my_sv_password = 1;");
    EXPECT_EQ(maskCommandLinePasswords("/sv_password   "), "/sv_password");
    EXPECT_EQ(maskCommandLinePasswords("/sv_passwordx y"), "/sv_passwordx y");
    // A login in any letter case shows no argument, directly or through rcon.
    const std::pair<const char*, const char*> anyCase[] = {
        {"/LoGiN hunter2", "/LoGiN ********"},
        {"\\LOGIN hunter2 more", "\\LOGIN ********"},
        {"/rcon /Login hunter2", "/rcon /Login ********"},
        {"/rcon SV_RCONPASSWORD hunter2", "/rcon SV_RCONPASSWORD ********"},
    };
    for (const auto& [line, shown] : anyCase)
        EXPECT_EQ(maskCommandLinePasswords(line), shown) << line;
}

TEST_F(CommandsTest, Completion)
{
    add("g_debug");
    add("g_locale");
    struct Case
    {
        const wchar_t* input;
        const wchar_t* completed;
    };
    // A completed name comes back with a backslash even when a slash was typed. Input that already
    // is a whole name, matches nothing or lacks a prefix stays exactly as it was, including its
    // slash. A bare prefix matches everything and takes g_debug.
    const Case cases[] = {
        {L"/g", L"\\g_debug"},       {L"/g_debug", L"/g_debug"}, {L"/", L"\\g_debug"},
        {L"\\g_l", L"\\g_locale"},   {L"g", L"g"},               {L"", L""},
        {L"/x", L"/x"},              {L"/g_debugx", L"/g_debugx"},
    };
    for (const Case& c : cases) {
        console.inputLine = c.input;
        console.completeCommand();
        EXPECT_EQ(toUtf8(console.inputLine), toUtf8(core::stringw(c.completed))) << toUtf8(core::stringw(c.input));
    }
}

TEST_F(CommandsTest, ScriptedCommandsAreDisabled)
{
    // The explicit length of 14 carries the NUL and "tail" into the view (9 + 1 + 4 characters),
    // and the usage must stop at the NUL. Constructing the command already prints the three rows
    // checked below, before it is added to the console.
    auto* scripted = new CScriptConsoleCommand("mycmd", std::string_view("mycmd [x]\0tail", 14), "void f()", "file.as");
    EXPECT_EQ(scripted->usage, "mycmd [x]");
    ASSERT_EQ(console.lines.size(), 3u);
    EXPECT_EQ(console.lines[0].text, "binding void f() from file.as to mycmd with usage \"mycmd [x]\" ");
    EXPECT_EQ(console.lines[0].colour, ConsoleColour::SCRIPT);
    EXPECT_EQ(console.lines[1].colour, ConsoleColour::WARNING);
    EXPECT_EQ(console.lines[2].text.substr(0, 9), "         ");
    EXPECT_TRUE(console.AddCommand(scripted));
    EXPECT_EQ(scripted->registerScriptGlobal(), -1);

    console.lines.clear();
    // The name is found and the line echoed, but the answer is only the warning, whatever words
    // follow.
    console.runLine("/mycmd a b c");
    EXPECT_EQ(console.texts(), (std::vector<std::string>{
                                   "/mycmd a b c", "warning: script commands are currently disabled due to security issues",
                                   ""}));
}

TEST_F(CommandsTest, EngineStringsTakeTheColourOfTheirLevel)
{
    // Only 3 and 2 have a colour of their own; 1 and values outside the range, including negative
    // ones, fall back to the generic colour.
    const std::pair<int, SColor> cases[] = {{3, ConsoleColour::ERROR},   {2, ConsoleColour::WARNING},
                                            {1, ConsoleColour::GENERIC}, {0, ConsoleColour::GENERIC},
                                            {4, ConsoleColour::GENERIC}, {-7, ConsoleColour::GENERIC}};
    for (const auto& [level, colour] : cases) {
        console.lines.clear();
        console.printEngineString(level, "text \xc3\xa9");
        ASSERT_EQ(console.lines.size(), 1u);
        EXPECT_EQ(console.lines[0].text, "text \xc3\xa9");
        EXPECT_EQ(console.lines[0].colour, colour) << level;
    }
    console.lines.clear();
    // Wide text comes without a level and takes the generic colour.
    console.printWideString(L"wide");
    EXPECT_EQ(console.lines.at(0).colour, ConsoleColour::GENERIC);
}

} // namespace
