/*
 * Checks console properties, which tie a name to a variable of the program, from the command line,
 * the autoconfig file and scripts. Registering a property takes its value from the autoconfig key
 * or, without one, writes its default there; a console word then changes the variable, and
 * recordConfigValue turns the variable back into text for the file. The fixture therefore has its
 * autoconfig in place before a test registers anything, and tests add their keys first. The last
 * tests run the same kind of statements as the process's own code and as received code, and
 * compare the live variable with the text the dump would save.
 */
#include <functional>
#include <limits>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "ConsoleTestSupport.h"
#include "console/ConsoleColour.h"
#include <angelscript.h>

#include "app/ScriptOrigin.h"
#include "console/RateBoundedLine.h"
#include "net/session/Net.h"
#include "support/OutputLines.h"
#include "script/ScriptManager.h"
#include "script/ScriptPropertyViews.h"
#include "script/ScriptSystem.h"
#include "app/ProcessRole.h"

namespace {

// GoogleTest builds a new fixture for each test, so the console, its commands and the autoconfig
// start afresh. The ConsoleFixture base is constructed before the test body runs, which is what
// lets addGameProperty find the file's keys.
class GamePropertiesTest : public ::testing::Test, public ConsoleFixture
{
protected:
    // Runs "/name word" and returns the lines printed after the echo.
    std::vector<std::string> run(const std::string& line)
    {
        // Earlier output has to go first, since the line erased below is taken to be the echo of
        // this command. The console itself keeps the echo, so a test that looks at console.lines
        // afterwards finds the answer from index 1.
        console.lines.clear();
        console.runLine(line);
        std::vector<std::string> texts = console.texts();
        // Needs at least one printed line, because erasing from an empty vector is undefined; use
        // this helper just for input that the console echoes.
        texts.erase(texts.begin());
        return texts;
    }
    // Hands the word to the property as a single argument, past the console's own splitting of a
    // line, so that "" and " 7" arrive exactly as written in the tables.
    void set(CConsoleCommand* property, const std::string& word)
    {
        core::array<core::stringw> args;
        args.push_back(CapturingConsole::fromUtf8Line(word));
        property->Execute(args, console, console);
    }
};

// The middle one of the three lines a refused change prints; the other two are empty.
const char* constantRefusal =
    "Error: cannot modify constant game property from console - use the config file or command line";

// The leading number of the word counts and the rest is dropped: "2abc" gives 2 and "0x24" gives
// 0, as reading stops at the x. Without a number the value is 0, and numbers out of range stop at
// the nearest limit.
TEST_F(GamePropertiesTest, Int32FromText)
{
    s32 value = 0;
    auto* property = addGameProperty<CGamePropertyInt32>("g_debug", &value, 0, "g_debug [0/1]. Ex. g_debug 1",
                                                         "Sets the level of debug information (0 - none).");
    ASSERT_NE(property, nullptr);
    const std::pair<const char*, s32> cases[] = {
        {"2abc", 2},        {"-3", -3},           {" 7", 7},     {"abc", 0},
        {"", 0},            {"99999999999", std::numeric_limits<s32>::max()},
        {"-99999999999", std::numeric_limits<s32>::min()}, {"0x24", 0}};
    // The variable starts at 123 in each round, a value that no case expects, so an expected 0
    // proves that the property wrote it.
    for (const auto& [word, expected] : cases) {
        value = 123;
        set(property, word);
        EXPECT_EQ(value, expected) << word;
        // The word is recorded as typed until the dump records the value.
        EXPECT_EQ(console.getConfigValue("g_debug"), word);
    }
    // The last word typed was "0x24" and the variable holds 0, so recording replaces the typed
    // text with "0".
    property->recordConfigValue();
    EXPECT_EQ(console.getConfigValue("g_debug"), "0");
}

// From the console a bool is a number, true when it is not zero. So "true" and "false" both read
// as 0 and give false, while "-1" and "1x" give true.
TEST_F(GamePropertiesTest, BoolReadsANumber)
{
    bool value = false;
    auto* property = addGameProperty<CGamePropertyBool>("sv_test", &value, false, "u", "h");
    const std::pair<const char*, bool> cases[] = {{"true", false}, {"2", true},   {"1", true}, {"0", false},
                                                  {"false", false}, {"-1", true}, {"", false}, {"1x", true}};
    for (const auto& [word, expected] : cases) {
        // Starting from the opposite value makes a property that ignores the word fail the case.
        value = !expected;
        set(property, word);
        EXPECT_EQ(value, expected) << word;
    }
    // The dump writes the word "true" and not 1; the file's reader takes words, unlike the
    // console.
    value = true;
    property->recordConfigValue();
    EXPECT_EQ(console.getConfigValue("sv_test"), "true");
    // What the dump writes reads back the same way.
    EXPECT_TRUE(ConfigFile::string_as_bool("true"));
    EXPECT_FALSE(ConfigFile::string_as_bool("false"));
}

// The three types differ at their limits: a negative word wraps round for the unsigned one, while
// the 16-bit one is held within -32768 to 32767.
TEST_F(GamePropertiesTest, UInt32FloatAndInt16FromText)
{
    u32 unsignedValue = 0;
    f32 floatValue = 0;
    s16 shortValue = 0;
    auto* u = addGameProperty<CGamePropertyUInt32>("cl_classnum", &unsignedValue, 0u, "u", "h");
    auto* f = addGameProperty<CGamePropertyFloat>("sv_gravity", &floatValue, 9.81f, "u", "h");
    auto* s = addGameProperty<CGamePropertyInt16>("c_key", &shortValue, s16(36), "u", "h");

    // "-1" wraps to 4294967295, the same value at which the too large "99999999999" stops.
    const std::pair<const char*, u32> unsignedCases[] = {{"-1", 4294967295u}, {"5x", 5}, {"abc", 0},
                                                         {"99999999999", 4294967295u}};
    for (const auto& [word, expected] : unsignedCases) {
        set(u, word);
        EXPECT_EQ(unsignedValue, expected) << word;
    }
    // Exponents are read, so "1e2" is 100. The expected values can be compared exactly, as each of
    // them has an exact binary form.
    const std::pair<const char*, f32> floatCases[] = {{"9.5abc", 9.5f}, {"abc", 0.f}, {"-0.25", -0.25f}, {"1e2", 100.f}};
    for (const auto& [word, expected] : floatCases) {
        set(f, word);
        EXPECT_EQ(floatValue, expected) << word;
    }
    // "40000" must become 32767; a plain cut to 16 bits would give -25536 instead.
    const std::pair<const char*, s16> shortCases[] = {{"12abc", 12},     {"-3", -3}, {"+5", 5}, {"40000", 32767},
                                                      {"-40000", -32768}, {"abc", 0}, {"", 0},   {"0x24", 0}};
    for (const auto& [word, expected] : shortCases) {
        set(s, word);
        EXPECT_EQ(shortValue, expected) << word;
    }
    // The record uses a short decimal text: 9.81f is written as "9.81", without the digits that
    // its binary form would add.
    floatValue = 9.81f;
    f->recordConfigValue();
    EXPECT_EQ(console.getConfigValue("sv_gravity"), "9.81");
    shortValue = -1;
    EXPECT_EQ(run("/c_key").at(0), " c_key = -1");
}

// A property named without a word is a query: it prints value, usage and description and changes
// nothing.
TEST_F(GamePropertiesTest, QueryPrintsValueAndDescription)
{
    s32 value = 0;
    addGameProperty<CGamePropertyInt32>("g_debug", &value, 0, "g_debug [0/1]. Ex. g_debug 1",
                                        "Sets the level of debug information (0 - none).");
    EXPECT_EQ(run("/g_debug"), (std::vector<std::string>{" g_debug = 0", "Command : g_debug", "usage : ",
                                                          " g_debug [0/1]. Ex. g_debug 1", "description :",
                                                          " Sets the level of debug information (0 - none).", ""}));
    // Only the first word counts.
    run("/g_debug 2 5");
    // Of "2 5" the property takes the 2; a string property, in contrast, joins its words.
    EXPECT_EQ(value, 2);
}

// A constant property takes its value at registration and refuses later changes from the console,
// whatever its type.
TEST_F(GamePropertiesTest, ConstantsRefuseTheConsole)
{
    s32 players = 0;
    bool tcpr = false;
    f32 timeout = 0;
    std::string editor;
    // These keys must be there before the registrations below, which read them: sv_maxplayers
    // becomes 12 in place of its default 4.
    autoconfig.add("sv_maxplayers", "12");
    autoconfig.add("g_externaleditor", "geany %s");
    addStringGameProperty("g_externaleditor", &editor, "", "u", "h", /*constant*/ true);
    addGameProperty<CGamePropertyConstInt32>("sv_maxplayers", &players, 4, "u", "h");
    addGameProperty<CGamePropertyConstBool>("sv_tcpr", &tcpr, false, "u", "h");
    addGameProperty<CGamePropertyConstFloat>("g_timeoutscripts", &timeout, 0.f, "u", "h");
    EXPECT_EQ(players, 12);
    // The values typed differ from the current ones, so the checks after the loop would notice a
    // refusal that was printed while the change still went through.
    for (const char* line : {"/sv_maxplayers 16", "/sv_tcpr 1", "/g_timeoutscripts 3.5", "/g_externaleditor xterm -e sh"})
        EXPECT_EQ(run(line), (std::vector<std::string>{"", constantRefusal, ""})) << line;
    EXPECT_EQ(players, 12);
    EXPECT_EQ(editor, "geany %s");
    EXPECT_FALSE(tcpr);
    EXPECT_EQ(timeout, 0.f);
    EXPECT_EQ(console.getConfigValue("sv_maxplayers"), "12");
    // Refusing changes does not block the query, which still prints the value.
    EXPECT_EQ(run("/g_timeoutscripts").at(0), " g_timeoutscripts = 0");
}

// A string property joins the words after its name with blanks, so a name of two words needs no
// quotes.
TEST_F(GamePropertiesTest, StringsJoinWordsAndPasswordsStayHidden)
{
    std::string name, password;
    addStringGameProperty("sv_name", &name, "Default Server", "sv_name [string]", "h");
    addStringGameProperty("sv_rconpassword", &password, "", "sv_rconpassword [password]", "h");
    EXPECT_EQ(name, "Default Server");
    // The record is the plain text, as the file must get it.
    EXPECT_EQ(console.getConfigValue("sv_name"), "Default Server");
    // The key was missing from the file, so registration added it with the default.
    EXPECT_TRUE(autoconfig.exists("sv_name"));

    run("/sv_name My Server");
    EXPECT_EQ(name, "My Server");
    EXPECT_EQ(console.getConfigValue("sv_name"), "My Server");
    EXPECT_EQ(run("/sv_name").at(0), " sv_name = My Server");

    // An empty password is shown as empty, and the mask stands just for one that is set. The query
    // thus tells whether there is a password, but not which.
    EXPECT_EQ(run("/sv_rconpassword").at(0), " sv_rconpassword = ");
    console.lines.clear();
    console.runLine("/sv_rconpassword hunter2");
    EXPECT_EQ(password, "hunter2");
    EXPECT_EQ(run("/sv_rconpassword").at(0), std::string(" sv_rconpassword = ") + passwordMask);
    for (const auto& line : console.lines)
        EXPECT_EQ(line.text.find("hunter2"), std::string::npos) << line.text;
}

// In the file "#" begins a comment and a line end can begin another key, so a typed value holding
// either is refused before it reaches the variable.
TEST_F(GamePropertiesTest, ValuesTheFileCannotHoldAreRefused)
{
    std::string name;
    s32 number = 0;
    addStringGameProperty("sv_name", &name, "Default Server", "u", "h");
    addGameProperty<CGamePropertyInt32>("m_seed", &number, 0, "u", "h");
    // The second line would smuggle a key of its own into the file if it were stored. "/m_seed 5#"
    // is refused as a whole, although its leading 5 would read as a number.
    for (const char* line : {"/sv_name evil # comment", "/sv_name \"a\nsv_password = x\"", "/m_seed 5#", "/sv_name a\rb"}) {
        const std::vector<std::string> answer = run(line);
        ASSERT_FALSE(answer.empty()) << line;
        EXPECT_NE(answer[0].find("line end or \"#\""), std::string::npos) << line;
        // Index 0 is the echo of the command, which run() removes from its answer but not from
        // console.lines.
        EXPECT_EQ(console.lines[1].colour, ConsoleColour::ERROR);
    }
    EXPECT_EQ(name, "Default Server");
    EXPECT_EQ(number, 0);

    // A value set by code that the file cannot keep is not recorded: the
    // record keeps the last value the file could keep, plain, and one warning
    // says so, however often the value is recorded.
    name = "Clan #1 server";
    // Cleared so that the count below covers the two recordings alone.
    console.lines.clear();
    console.findCommand("sv_name")->recordConfigValue();
    console.findCommand("sv_name")->recordConfigValue();
    EXPECT_EQ(console.getConfigValue("sv_name"), "Default Server");
    ASSERT_EQ(console.lines.size(), 1u);
    EXPECT_EQ(console.lines[0].colour, ConsoleColour::WARNING);
    EXPECT_NE(console.lines[0].text.find("sv_name"), std::string::npos);
}

// A text is storable when the file would read it back as written, apart from blanks at its ends.
// Further lines are allowed as long as none is blank or holds a "=".
TEST(StorableConfigValue, WhatTheFileReadsBackAsWritten)
{
    struct Case
    {
        const char* text;
        bool storable;
    };
    const Case cases[] = {
        {"plain", true},
        {"  padded  ", true}, // the blanks at either end are never kept
        {"", true},
        {"pa#ss", false},
        {"#", false},
        {"first\nsecond", true},
        {"first\n  second\nthird", true},
        {"first\r\nsecond", true},
        {"trailing line end\n", true},
        {"first\n\nsecond", false}, // a blank line ends the value
        {"first\n \t\nsecond", false},
        {"first\nkey = value", false}, // would start a key
        {"a = b", true},                // the first "=" of a line is the delimiter
        {"first\nsecond # x", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isStorableConfigValue(c.text), c.storable) << c.text;
    // The length is given by hand because a view made from the plain literal would end at the zero
    // character and test just "a".
    EXPECT_FALSE(isStorableConfigValue(std::string_view("a\0b", 3)));
}

// Present keys win over the defaults; a missing key is added with its default in the form the dump
// uses.
TEST_F(GamePropertiesTest, AutoconfigKeysGiveValuesAndMissingKeysAreAdded)
{
    autoconfig.add("g_debug", "3");
    // The file's reader accepts "yes", a word that the console would read as 0. The record below
    // then holds "true", the form made from the value, not the text found in the file.
    autoconfig.add("sv_test", "yes");
    s32 debug = 0;
    bool test = false;
    f32 gravity = 0;
    addGameProperty<CGamePropertyInt32>("g_debug", &debug, 0, "u", "h");
    addGameProperty<CGamePropertyBool>("sv_test", &test, false, "u", "h");
    addGameProperty<CGamePropertyFloat>("sv_gravity", &gravity, 9.81f, "u", "h");
    EXPECT_EQ(debug, 3);
    EXPECT_TRUE(test);
    EXPECT_EQ(gravity, 9.81f);
    ASSERT_NE(autoconfig.find("sv_gravity"), nullptr);
    EXPECT_EQ(*autoconfig.find("sv_gravity"), "9.81");
    // New keys go to the end, behind the ones that the file already had.
    EXPECT_EQ(autoconfig.keyOrder.back(), "sv_gravity");
    EXPECT_EQ(console.getRecordedNames(), (std::vector<std::string>{"g_debug", "sv_test", "sv_gravity"}));
    EXPECT_EQ(console.getConfigValue("sv_test"), "true");
}

// Colours are four numbers with alpha first, and these two property types bring their own name and
// default.
TEST_F(GamePropertiesTest, ColourProperties)
{
    SColor background, font;
    addGameProperty<CGamePropertyBgColor>(&background);
    addGameProperty<CGamePropertyFontColor>(&font);
    EXPECT_EQ(background, SColor(220, 10, 10, 10));
    EXPECT_EQ(run("/c_fontcolor").at(0), " c_fontcolor = 255 211 211 211");
    EXPECT_EQ(console.getConfigValue("c_fontcolor"), ""); // nothing recorded before the dump asks

    struct Case
    {
        const char* line;
        SColor expected;
    };
    // The rows run in order on one variable. Each number keeps its low 8 bits: 256 becomes 0, -1
    // becomes 255, 300 becomes 44, and "x" reads as 0. The last row has three numbers, too few for
    // the command, so it expects the colour that the row before it left.
    const Case cases[] = {{"/c_bgcolor 255 0 0 0", SColor(255, 0, 0, 0)},
                          {"/c_bgcolor 128 255 0 0 7", SColor(128, 255, 0, 0)},
                          {"/c_bgcolor 256 -1 300 x", SColor(0, 255, 44, 0)},
                          {"/c_bgcolor 1 2 3", SColor(0, 255, 44, 0)}};
    for (const Case& c : cases) {
        run(c.line);
        EXPECT_EQ(background, c.expected) << c.line;
    }
    // Colours are recorded on request, so the empty record seen above is filled here.
    console.findCommand("c_fontcolor")->recordConfigValue();
    EXPECT_EQ(console.getConfigValue("c_fontcolor"), "255 211 211 211");
}

// Text from the file is read by other rules than the command's: semicolons or blanks separate the
// numbers, and three numbers are an opaque colour. "10;20;30" gives alpha 255 with 0a, 14 and 1e,
// thus 0xff0a141e.
TEST_F(GamePropertiesTest, ColourTextsReadBack)
{
    const std::pair<const char*, u32> cases[] = {{"10;20;30", 0xff0a141e}, {"1;2;3;4", 0x01020304},
                                                 {"255 0 128 7", 0xff008007}, {" 5 ; 6; 7 ", 0xff050607}};
    for (const auto& [text, expected] : cases) {
        SColor colour(0);
        EXPECT_TRUE(CGamePropertyColour::parseColour(text, colour)) << text;
        EXPECT_EQ(colour.color, expected) << text;
    }
    // Two numbers, none and five are all refused. The colour starts at 7 to show that a failed
    // parse leaves the caller's value alone.
    for (const char* text : {"1;2", "", "1 2 3 4 5"}) {
        SColor colour(7);
        EXPECT_FALSE(CGamePropertyColour::parseColour(text, colour)) << text;
        EXPECT_EQ(colour.color, 7u);
    }
    autoconfig.add("c_bgcolor", "10;20;30");
    autoconfig.add("c_fontcolor", "1;2");
    SColor background, font;
    addGameProperty<CGamePropertyBgColor>(&background);
    addGameProperty<CGamePropertyFontColor>(&font);
    EXPECT_EQ(background, SColor(255, 10, 20, 30));
    // "1;2" cannot be read as a colour, so the property falls back to its default.
    EXPECT_EQ(font, SColor(255, 211, 211, 211));
}

// Each registered property is also a script global bound to the same variable, so a statement
// changes the program's value directly.
TEST_F(GamePropertiesTest, ScriptsSeeThePropertiesAsGlobals)
{
    CNet net;
    processRole().hostsServer = true;
    // Held by pointer so that the test can end the script system early and check what registration
    // answers without it.
    auto scripts = std::make_unique<CScriptSystem>();
    s32 debug = 0;
    s32 players = 4;
    std::string name;
    s16 key = 0;
    u32 classnum = 0;
    f32 timeout = 0;
    bool test = false;
    addGameProperty<CGamePropertyInt32>("g_debug", &debug, 0, "u", "h");
    addGameProperty<CGamePropertyConstInt32>("sv_maxplayers", &players, 4, "u", "h");
    addStringGameProperty("sv_name", &name, "x", "u", "h");
    addGameProperty<CGamePropertyInt16>("c_key", &key, s16(36), "u", "h");
    addGameProperty<CGamePropertyUInt32>("cl_classnum", &classnum, 0u, "u", "h");
    addGameProperty<CGamePropertyConstFloat>("g_timeoutscripts", &timeout, 0.f, "u", "h");
    addGameProperty<CGamePropertyBool>("sv_test", &test, false, "u", "h");

    // Without a leading slash the line is run as script. Its statements run in order, so c_key
    // reads the new g_debug: 5 + 2 is 7.
    console.runLine("g_debug = 5; c_key = g_debug + 2; cl_classnum = 9; sv_test = true;");
    EXPECT_EQ(debug, 5);
    EXPECT_EQ(key, 7);
    EXPECT_EQ(classnum, 9u);
    EXPECT_TRUE(test);
    // Constants can be read but not assigned.
    console.runLine("g_debug = sv_maxplayers + int(g_timeoutscripts);");
    // The sum is sv_maxplayers 4 plus int(0.0), which shows that both constants can be read.
    EXPECT_EQ(debug, 4);
    console.runLine("sv_maxplayers = 1;");
    console.runLine("g_timeoutscripts = 2.0f;");
    EXPECT_EQ(players, 4);
    EXPECT_EQ(timeout, 0.f);

    // Strings and colours are globals too: a script copies one colour
    // property into the other.
    console.runLine("sv_name = \"from script\";");
    EXPECT_EQ(name, "from script");
    SColor background, font(0);
    addGameProperty<CGamePropertyBgColor>(&background);
    addGameProperty<CGamePropertyFontColor>(&font);
    // Set after the registrations, which write the default colours into both variables.
    background = SColor(255, 1, 2, 3);
    console.runLine("c_fontcolor = c_bgcolor;");
    EXPECT_EQ(font, SColor(255, 1, 2, 3));

    // A property whose type the engine does not know is not offered to it,
    // so the engine's configuration stays valid and scripts still build.
    s32 odd = 0;
    auto* unknown = addGameProperty<CGamePropertyInt32>("g_odd", &odd, 0, "u", "h");
    // The declaration is replaced by hand and registered once more, so that the engine meets a
    // type name it does not know.
    unknown->declaration = "NoSuchType g_odd";
    EXPECT_EQ(unknown->registerScriptGlobal(), AngelScript::asINVALID_TYPE);
    console.runLine("g_debug = 6;");
    EXPECT_EQ(debug, 6);

    // After an engine restart every property is bound again; plain commands answer -1.
    scripts->getManager().ShutdownEngine();
    // A new engine starts without the globals, so registerAllScriptGlobals has to follow before a
    // statement can name a property.
    scripts->getManager().StartEngine();
    auto* plain = new CScriptConsoleCommand("plain", "", "void f()", "f.as");
    console.AddCommand(plain);
    CConsoleCommand::registerAllScriptGlobals();
    EXPECT_EQ(plain->registerScriptGlobal(), -1);
    console.runLine("g_debug = 11;");
    EXPECT_EQ(debug, 11);

    scripts.reset();
    // With the script system gone there is no engine to register with, and the answer is -1 as for
    // a plain command.
    EXPECT_EQ(console.findCommand("g_debug")->registerScriptGlobal(), -1);
}

// One table of statements, run as the process's own code and as received
// code, in each stretch of the engine's life on a client: from the start (no
// server's scripts yet), during a join, after the leave's restart and during
// a second join. The process's own code changes the variables themselves, in
// place and with ++, -- and compound assignments; received code changes what
// its rules let it change, for the game only, reads no secret, and its
// refused changes change nothing and say so.
TEST_F(GamePropertiesTest, OwnCodeChangesTheVariablesAndReceivedCodeKeepsItsRules)
{
    CNet net;
    processRole().hostsServer = true;
    auto scripts = std::make_unique<CScriptSystem>();
    SColor background;
    std::string name, password, filter, seclevs;
    s32 fpsLimit = 0, debug = 0;
    s16 key = 0;
    f32 gravity = 0;
    addGameProperty<CGamePropertyBgColor>(&background);
    addStringGameProperty("cl_name", &name, "", "u", "h");
    addStringGameProperty("cl_password", &password, "", "u", "h");
    addStringGameProperty("g_filtermode", &filter, "", "u", "h");
    addStringGameProperty("security_seclevs", &seclevs, "", "u", "h");
    addGameProperty<CGamePropertyInt32>("v_fpslimit", &fpsLimit, 0, "u", "h");
    addGameProperty<CGamePropertyInt32>("g_debug", &debug, 0, "u", "h");
    addGameProperty<CGamePropertyInt16>("c_key", &key, s16(0), "u", "h");
    addGameProperty<CGamePropertyFloat>("sv_gravity", &gravity, 0.f, "u", "h");
    // Writes the variables directly, as the process's own code would, so these count as own values
    // that the dump must keep.
    const auto startValues = [&] {
        background = SColor(220, 10, 10, 10);
        name = "own";
        password = "Secret-Quartz";
        filter = "none";
        seclevs = "Security/seclevs.cfg";
        fpsLimit = 60;
        debug = 1;
        key = 36;
        gravity = 9.5f;
    };

    // One statement with the value before it, the value after it as own code and the value after
    // it as received code. A null in the last place means that the change is refused and the value
    // stays as before.
    struct Row
    {
        const char* statement;
        const char* property; // the property the row changes
        std::function<std::string()> value;
        const char* before;
        const char* own;
        const char* received; // null: refused
    };
    const auto colour = [&] {
        return fmt::format("{} {} {} {}", background.getAlpha(), background.getRed(), background.getGreen(),
                           background.getBlue());
    };
    // Worked results: c_key goes from 36 to 40 and, shifted by one, to 80; character 65 is "A", so
    // "own" becomes "Awn". The g_filtermode row shows the secret: received code reads cl_password
    // as empty and gets "|own".
    const Row rows[] = {
        {"c_bgcolor.setRed(5);", "c_bgcolor", colour, "220 10 10 10", "220 5 10 10", "220 5 10 10"},
        {"cl_name[0] = 65;", "cl_name", [&] { return name; }, "own", "Awn", "Awn"},
        {"v_fpslimit++;", "v_fpslimit", [&] { return std::to_string(fpsLimit); }, "60", "61", "61"},
        {"g_debug--;", "g_debug", [&] { return std::to_string(debug); }, "1", "0", "0"},
        {"c_key += 4; c_key <<= 1;", "c_key", [&] { return std::to_string(key); }, "36", "80", "80"},
        {"g_filtermode = cl_password + '|' + cl_name;", "g_filtermode", [&] { return filter; }, "none",
         "Secret-Quartz|own", "|own"},
        {"cl_name = 'Game';", "cl_name", [&] { return name; }, "own", "Game", "Game"},
        {"security_seclevs += '.planted';", "security_seclevs", [&] { return seclevs; }, "Security/seclevs.cfg",
         "Security/seclevs.cfg.planted", nullptr},
        {"sv_gravity *= 2;", "sv_gravity", [&] { return fmt::format("{}", gravity); }, "9.5", "19", nullptr},
    };
    // The line end in front keeps a name from matching as the tail of a longer one, and the blank
    // behind keeps "6" from matching "60".
    const auto configHas = [&](const std::string& property, const std::string& value) {
        return console.buildConfigText().find("\n" + property + " = " + value + " ") != std::string::npos;
    };
    // A failed ASSERT inside a lambda leaves just that lambda, so the remaining stretches still
    // run.
    const auto runRows = [&](const std::string& stretch, bool received) {
        for (const Row& row : rows) {
            const std::string where = stretch + (received ? ", received: " : ", own: ") + row.statement;
            // Ends the received changes of the previous row before the start values are written,
            // so that each row begins from the same state.
            CScriptVisibleProperty::restoreOwnValues();
            startValues();
            ASSERT_TRUE(configHas(row.property, row.before)) << where;
            // Lines of one kind are bounded per second, and the refusals are counted exactly
            // below, so the bound starts anew for each row.
            resetRefusalLines();
            console.lines.clear();
            if (received) {
                // The statement counts as received while this object lives; the braces end that
                // before the checks run.
                ReceivedCodeScope scope;
                console.runLine(row.statement);
            } else {
                console.runLine(row.statement);
            }
            const char* expected = received ? (row.received ? row.received : row.before) : row.own;
            EXPECT_EQ(row.value(), expected) << where << "\n" << ::testing::PrintToString(console.texts());
            EXPECT_EQ(orvtest::countLines(console.texts(), "Script console command failed"), 0) << where;
            EXPECT_EQ(orvtest::countLines(console.texts(), std::string("The server's script may not assign a property ") +
                                                               row.property + ":"),
                      received && !row.received ? 1 : 0)
                << where;
            // What the autoconfig file keeps: the process's own change, never
            // received code's.
            EXPECT_TRUE(configHas(row.property, received ? row.before : expected)) << where;
        }
    };

    // Received code's global variables are initialised in its build, and
    // read the game's values there.
    const auto buildReceived = [&](const std::string& stretch) {
        CScriptVisibleProperty::restoreOwnValues();
        startValues();
        AngelScript::asIScriptEngine* engine = scripts->getManager().getEngine();
        // ALWAYS_CREATE replaces a module of that name, so the second join does not build on the
        // first one's.
        AngelScript::asIScriptModule* module = engine->GetModule("received", AngelScript::asGM_ALWAYS_CREATE);
        // The ++ stands behind the name, so fps gets the old 60 while the property itself moves on
        // to 61.
        const std::string text = "string built = cl_name + '|' + cl_password; int fps = v_fpslimit++;";
        module->AddScriptSection("received", text.c_str(), text.size());
        {
            // Has to live through Build, because the engine runs the initialisers of the globals
            // there.
            scriptpropertyviews::CompileScope views(true);
            ASSERT_GE(module->Build(), 0) << stretch;
        }
        const auto* built = static_cast<std::string*>(module->GetAddressOfGlobalVar(module->GetGlobalVarIndexByName("built")));
        const auto* fps = static_cast<s32*>(module->GetAddressOfGlobalVar(module->GetGlobalVarIndexByName("fps")));
        ASSERT_TRUE(built && fps) << stretch << "\n" << ::testing::PrintToString(console.texts());
        EXPECT_EQ(*built, "own|") << stretch;
        EXPECT_EQ(*fps, 60) << stretch;
        EXPECT_EQ(fpsLimit, 61) << stretch << ": the initialisation's change is for the game";
        EXPECT_TRUE(configHas("v_fpslimit", "60")) << stretch;
        // Comes after the last use of built and fps, which point into the module's own storage.
        module->Discard();
    };

    runRows("start", false);
    scriptorigin::setReceivedScriptsLoaded(true);
    buildReceived("join");
    runRows("join", true);
    runRows("join", false);
    // The leave, as the client's clean-up does it.
    CScriptVisibleProperty::restoreOwnValues();
    scripts->getManager().ShutdownEngine();
    scripts->getManager().StartEngine();
    CConsoleCommand::registerAllScriptGlobals();
    // The test does not clear the flag by hand: the steps of the leave must have done it, or own
    // code would still run as if on a server.
    EXPECT_FALSE(receivedScriptsLoaded());
    runRows("after the leave", false);
    scriptorigin::setReceivedScriptsLoaded(true);
    buildReceived("second join");
    runRows("second join", true);
    runRows("second join", false);
    // The role of received scripts is state of the process and outlives this fixture, so it is put
    // back for the tests that follow.
    CScriptVisibleProperty::restoreOwnValues();
    scriptorigin::setReceivedScriptsLoaded(false);
}

// One engine runs the server's scripts and the player's own statements: a
// received script reads a secret as empty and its changes are refused or for
// the game only, while the player's own statements and commands, and the
// process's own code, change what the autoconfig file keeps.
TEST_F(GamePropertiesTest, AReceivedScriptReadsNoSecretAndItsChangesAreForTheGameOnly)
{
    CNet net;
    processRole().hostsServer = true;
    auto scripts = std::make_unique<CScriptSystem>();
    // The refusals below are counted exactly, so none may be held back because of lines from an
    // earlier test.
    resetRefusalLines();
    std::string password, name, seclevs, seen;
    s32 autologin = 0;
    addStringGameProperty("cl_password", &password, "", "u", "h");
    addStringGameProperty("cl_name", &name, "", "u", "h");
    addStringGameProperty("security_seclevs", &seclevs, "Security/seclevs.cfg", "u", "h");
    addStringGameProperty("g_filtermode", &seen, "", "u", "h");
    addGameProperty<CGamePropertyInt32>("auth_autologin", &autologin, 0, "u", "h");
    password = "Secret-Quartz";
    name = "Own";
    autologin = 7;
    const auto configHas = [&](const std::string& entry) {
        return console.buildConfigText().find("\n" + entry + " ") != std::string::npos;
    };
    const auto received = [&](const std::string& statement) {
        ReceivedCodeScope scope;
        console.runLine(statement);
    };
    scriptorigin::setReceivedScriptsLoaded(true);

    // Secrets read as the empty value of their type: "" for the password and 0 for auth_autologin,
    // which is really 7. cl_name is no secret and reads as "Own".
    received("g_filtermode = cl_password + '|' + auth_autologin + '|' + cl_name;");
    EXPECT_EQ(seen, "|0|Own");
    // The received scripts still count as loaded here; what differs is that no ReceivedCodeScope
    // surrounds the statement.
    console.runLine("g_filtermode = cl_password + '|' + auth_autologin;");
    EXPECT_EQ(seen, "Secret-Quartz|7") << "the player's own statement reads his secrets";

    console.lines.clear();
    // auth_autologin reads as 0 to it: the refused change is to another value.
    received("cl_name = 'Game'; security_seclevs = '../../planted.cfg'; auth_autologin = 3; cl_password = 'x';");
    EXPECT_EQ(name, "Game");
    EXPECT_EQ(seclevs, "Security/seclevs.cfg");
    EXPECT_EQ(autologin, 7);
    // Unlike auth_autologin, cl_password may be assigned by received code, but for the game only:
    // the file keeps the old password, as checked below.
    EXPECT_EQ(password, "x");
    EXPECT_EQ(orvtest::countLines(console.texts(), "The server's script may not assign a property security_seclevs"), 1);
    EXPECT_EQ(orvtest::countLines(console.texts(), "The server's script may not assign a property auth_autologin"), 1);
    EXPECT_EQ(orvtest::countLines(console.texts(), "The server's script may not assign a property cl_name"), 0);
    EXPECT_TRUE(configHas("cl_name = Own"));
    EXPECT_TRUE(configHas("cl_password = Secret-Quartz"));
    // The dump does not end the game: its value stays for the game.
    EXPECT_EQ(name, "Game");

    // A way for the player or the process to change cl_name, with the value that the file must
    // then hold.
    struct OwnChange
    {
        const char* how;
        std::function<void()> change;
        const char* saved;
    };
    const OwnChange ownChanges[] = {
        {"console command", [&] { console.runLine("/cl_name Mine"); }, "Mine"},
        {"console statement", [&] { console.runLine("cl_name = 'Stated';"); }, "Stated"},
        {"the process's own code", [&] { name = "Coded"; }, "Coded"},
    };
    // Each own change is made between two received ones. The file must take the own value although
    // a received one was in force, and must keep it when received code assigns again.
    for (const OwnChange& own : ownChanges) {
        received("cl_name = 'Before';");
        own.change();
        EXPECT_TRUE(configHas(std::string("cl_name = ") + own.saved)) << own.how;
        received("cl_name = 'After';");
        EXPECT_EQ(name, "After") << own.how;
        EXPECT_TRUE(configHas(std::string("cl_name = ") + own.saved)) << own.how;
    }

    // The game ends: the player's own values come back.
    CScriptVisibleProperty::restoreOwnValues();
    EXPECT_EQ(name, "Coded");
    EXPECT_EQ(password, "Secret-Quartz");
    scriptorigin::setReceivedScriptsLoaded(false);
}

} // namespace
