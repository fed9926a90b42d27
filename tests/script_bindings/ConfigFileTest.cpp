// The ConfigFile script type: typed values and lists, reads with and without
// defaults, copies, and loading and saving through the file index and Cache.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "support/OrvProcess.h"
#include "ScriptCheck.h"
#include "console/Console.h"
#include "data/BitStream.h"
#include "data/FileMatcher.h"

using orvtest::exceptionOf;
using orvtest::expectScript;
using orvtest::ScriptHarness;

namespace {

// A data directory with a sibling Cache, made the working directory.
class DataDirectory
{
public:
    // Puts Base and Cache side by side under the temporary directory and makes Base the working
    // directory, so a script path such as ../Cache/direct.cfg reaches the sibling Cache.
    // Base/Rules has to exist beforehand because write() opens files but creates no directories.
    DataDirectory()
    {
        std::filesystem::create_directories(dir.file("Base/Rules"));
        std::filesystem::create_directories(dir.file("Cache"));
        char buf[4096];
        // getcwd returns null on failure; "." then stands in, so the destructor still has a path
        // that chdir accepts and simply stays where it is.
        previous = getcwd(buf, sizeof(buf)) ? buf : ".";
        EXPECT_EQ(chdir(dir.file("Base").c_str()), 0);
    }
    // The destructor body runs before the members are destroyed, so the process has left the
    // temporary tree by the time dir goes away. The working directory belongs to the whole
    // process, and later tests would otherwise start inside Base.
    ~DataDirectory() { EXPECT_EQ(chdir(previous.c_str()), 0); }
    // Paths are relative to the temporary root, not to the working directory, hence the "Base/"
    // and "Cache/" prefixes at the callers. The unnamed stream is closed at the end of the
    // statement, so the text is on disk when the call returns.
    void write(const std::string& relative, const std::string& text)
    {
        std::ofstream(dir.file(relative)) << text;
    }
    // A file that cannot be opened gives an empty string, the same as an empty file; check
    // exists() first where the difference matters.
    std::string read(const std::string& relative) const
    {
        std::ifstream in(dir.file(relative));
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool exists(const std::string& relative) const { return std::filesystem::exists(dir.file(relative)); }

private:
    orvtest::TempDir dir;
    std::string previous;
};

} // namespace

// Checks that a value added through one type can be read as text and through another type. Narrow
// reads wrap instead of clamping: 200 read as s8 is 200 - 256 = -56, '300' read as u8 is 300 - 256
// = 44, and '-1' read as u8 is 255. Text that holds no number reads as 0.
TEST(ConfigFileScript, ValueTextsAndConversions)
{
    ScriptHarness h;
    // The steps share one object and depend on their order: 'f' and 'g' are added again and again,
    // and each read must see the latest text. Adding ' k ' lands on the existing 'k' and replaces
    // -7, because add trims the key; exists(' k ') stays false because a lookup does not trim.
    // Among the bool texts tried, 'false', 'no' and 'None' are false, while 'yes', '2' and even
    // the empty text are true.
    expectScript(h, R"(
        ConfigFile c;
        c.add_f32('a', 1.0); expect(c.read_string('a') == '1.0' && c.read_f32('a') == 1.0, 'whole float keeps .0');
        c.add_f32('b', 0.1); expect(c.read_string('b') == '0.1', '0.1');
        c.add_f32('c', 1e16); expect(c.read_string('c') == '1e+16', '1e16: ' + c.read_string('c'));
        c.add_f32('d', 0.00001); expect(c.read_string('d') == '1e-05', '1e-05: ' + c.read_string('d'));
        c.add_u8('e', 200); expect(c.read_string('e') == '200' && c.read_s8('e') == -56 && c.read_u8('e') == 200, 'u8 as number');
        c.add_string('f', '300'); expect(c.read_u8('f') == 44, '300 as u8');
        c.add_string('f', '-1'); expect(c.read_u8('f') == 255, '-1 as u8');
        c.add_string('f', 'abc'); expect(c.read_u8('f') == 0 && c.read_s32('f') == 0, 'no number');
        c.add_bool('g', false); expect(c.read_string('g') == 'false' && !c.read_bool('g'), 'bool text');
        c.add_string('g', 'no'); expect(!c.read_bool('g'), 'no');
        c.add_string('g', 'None'); expect(!c.read_bool('g'), 'None');
        c.add_string('g', 'yes'); expect(c.read_bool('g'), 'yes');
        c.add_string('g', '2'); expect(c.read_bool('g'), '2');
        c.add_string('g', ''); expect(c.read_bool('g'), 'empty is true');
        c.add_s16('h', -5); c.add_u16('i', 65535); c.add_u32('j', 4000000000); c.add_s32('k', -7);
        expect(c.read_s16('h') == -5 && c.read_u16('i') == 65535 && c.read_u32('j') == 4000000000 && c.read_s32('k') == -7, 'integers');
        c.add_string(' k ', '  v  ');
        expect(c.read_string('k') == 'v' && !c.exists(' k ') && c.exists('k'), 'key and value trimmed');
        expect(c.read_s32('missing', 7) == 7 && c.read_string('missing', 'x') == 'x', 'defaults');
        c.add_s32('twice', 1); c.add_s32('twice', 2); expect(c.read_s32('twice') == 2, 'later value');
        c.remove('twice'); c.remove('twice'); expect(!c.exists('twice'), 'removed');
    )");
}

TEST(ConfigFileScript, MissingKeysRaise)
{
    orvtest::InstalledConsole console;
    ScriptHarness h;
    // The failure shows up in two places: the script context gets only a general exception text,
    // while the console line names the key. The quotes at the end of that line are empty because
    // this object was not loaded from a file.
    EXPECT_EQ(exceptionOf(h, "ConfigFile c; c.read_s32('nope');"), "Caught an exception from the application");
    EXPECT_EQ(console.texts(), std::vector<std::string>{"Key not found [nope] in config file ''"});
    // texts() is compared as a whole below, so the line from the previous script has to go first.
    console.printed.clear();
    // The key was stored as 'k', but the read looks for ' k ' with its spaces and raises. The
    // brackets in the console line keep those spaces visible.
    EXPECT_EQ(exceptionOf(h, "ConfigFile c; c.add_string(' k ', 'v'); c.read_string(' k ');"),
              "Caught an exception from the application");
    EXPECT_EQ(console.texts(), std::vector<std::string>{"Key not found [ k ] in config file ''"});
    console.printed.clear();
    // An empty result from exceptionOf means the script ended without an exception. The second
    // read, which has no default, is reached only if the first one returns something other than 7,
    // so a wrong default would turn into an exception here.
    EXPECT_EQ(exceptionOf(h, "ConfigFile c; int x = c.read_s32('nope', 7); if (x != 7) c.read_s32('nope');"), "");
    EXPECT_TRUE(console.printed.empty());
}

// Covers the list text format in both directions. Writing puts a semicolon after each item and a
// space between items, so {1, 2, 3} becomes '1; 2; 3;'. Reading trims the pieces and takes no
// extra piece from a closing semicolon.
TEST(ConfigFileScript, Lists)
{
    ScriptHarness h;
    // Reading a list appends to the target: {9} followed by 1, 2, 3 has length 4 and keeps 9 in
    // front. A missing key or an empty list returns false and leaves the target's length alone. In
    // '1;;2' the empty piece fails the whole read, so not even the leading 1 reaches the array.
    // Items convert like single values: '300;-1;+4' read as u8 gives 44, 255 and 4.
    expectScript(h, R"(
        ConfigFile c;
        array<s32> ints = {1, 2, 3};
        c.addArray_s32('ints', ints);
        expect(c.read_string('ints') == '1; 2; 3;', 'list text: ' + c.read_string('ints'));
        array<s32> into = {9};
        expect(c.readIntoArray_s32(into, 'ints') && into.length == 4 && into[0] == 9 && into[3] == 3, 'appended');
        array<s32> none;
        c.addArray_s32('none', none);
        expect(c.read_string('none') == '' && !c.readIntoArray_s32(into, 'none') && into.length == 4, 'empty list');
        array<f32> floats = {0.5, 2};
        c.addArray_f32('floats', floats); expect(c.read_string('floats') == '0.5; 2.0;', 'floats');
        array<bool> bools = {true, false};
        c.addArray_bool('bools', bools); expect(c.read_string('bools') == 'true; false;', 'bools');
        c.add_string('u8s', '300;-1;+4');
        array<u8> bytes;
        expect(c.readIntoArray_u8(bytes, 'u8s') && bytes.length == 3 && bytes[0] == 44 && bytes[1] == 255 && bytes[2] == 4, 'u8 list');
        c.add_string('strs', 'a; b ;c;');
        array<string> strs;
        expect(c.readIntoArray_string(strs, 'strs') && join(strs, '|') == 'a|b|c', 'string list');
        c.add_string('gap', '1;;2');
        array<string> gap;
        expect(!c.readIntoArray_string(gap, 'gap') && gap.length == 0, 'empty piece fails');
        c.add_string('one', '5');
        array<s32> one;
        expect(c.readIntoArray_s32(one, 'one') && one.length == 1 && one[0] == 5, 'one character');
        c.add_string('flags', 'true; false; no');
        array<bool> flags;
        expect(c.readIntoArray_bool(flags, 'flags') && flags.length == 3 && flags[0] && !flags[1] && !flags[2], 'bool list');
        expect(!c.readIntoArray_s32(one, 'missing') && one.length == 1, 'missing key');
        array<string> names = {'x', 'y'};
        c.addArray_string('names', names); expect(c.read_string('names') == 'x; y;', 'string list text');
    )");
}

// Assignment replaces the whole content, so 'y' is gone from b, and it copies the values, so a
// later change to a does not show in b. Handles share one object instead: h2 still reads 5 after
// h1 is set to null.
TEST(ConfigFileScript, CopiesAndReferences)
{
    ScriptHarness h;
    expectScript(h, R"(
        ConfigFile a; a.add_s32('x', 1);
        ConfigFile b; b.add_s32('y', 2);
        b = a;
        expect(b.exists('x') && !b.exists('y') && b.read_s32('x') == 1, 'copied');
        a.add_s32('x', 5);
        expect(b.read_s32('x') == 1, 'independent');
        a = a;
        expect(a.read_s32('x') == 5, 'self assignment');
        ConfigFile@ h1 = a; ConfigFile@ h2 = h1; @h1 = null;
        expect(h2.read_s32('x') == 5, 'handles');
    )");
}

TEST(ConfigFileScript, FilesThroughTheIndexAndCache)
{
    DataDirectory data;
    // The key 'late' stands after the EndConfigFile marker, so its presence tells whether a load
    // stopped at the marker or read on.
    data.write("Base/Rules/foo.cfg", "# settings\nspeed = 3\nname = orv\ntail = x\nEndConfigFile\nlate = 1\n");
    data.write("Cache/direct.cfg", "a = 1\nEndConfigFile\nb = 2\n");
    // Runs after the files are written and with Base as the working directory, since
    // loadFile('foo') below has to find Rules/foo.cfg by its bare name.
    CFileMatcher::InitFiles();
    orvtest::InstalledConsole console;
    ScriptHarness h;
    // The same Cache file is read in two ways: the constructor stops at EndConfigFile and lacks
    // 'b', while loadFile on an empty object reads past the marker and has it. Saving as
    // 'sub/name' must create the directory sub and add the .cfg ending, which the read back
    // through ../Cache/sub/name.cfg relies on.
    expectScript(h, R"(
        ConfigFile c;
        expect(c.loadFile('foo') && c.read_s32('speed') == 3 && c.read_string('name') == 'orv', 'found through the index');
        expect(c.exists('late'), 'an empty config reads past the end marker');
        ConfigFile byPath('../Cache/direct.cfg');
        expect(byPath.exists('a') && !byPath.exists('b'), 'created from a path stops at the end marker');
        ConfigFile d;
        expect(d.loadFile('../Cache/direct.cfg') && d.exists('b'), 'direct cache path');
        expect(!d.loadFile('nothing_like_this'), 'unknown name');
        expect(!c.saveFile('../x') && !c.saveFile(''), 'unsafe names');
        ConfigFile saved; saved.add_s32('n', 4);
        expect(saved.saveFile('sub/name'), 'saved');
        ConfigFile back;
        expect(back.loadFile('../Cache/sub/name.cfg') && back.read_s32('n') == 4, 'read back');
        ConfigFile missing('no_such_file.cfg');
        expect(!missing.exists('x'), 'missing file gives an empty config');
    )");
    EXPECT_TRUE(data.exists("Cache/sub/name.cfg"));
    // The saved text is the plain key line without an end marker.
    EXPECT_EQ(data.read("Cache/sub/name.cfg"), "n = 4\n");
    // The comparison is exact in content and order, so successful loads and saves must print
    // nothing. Saving as '../x' gives two lines, one for the directory and one for the refusal;
    // the empty name gives only the second. A constructor that finds no file adds its own line
    // after the index's warning, whereas loadFile('nothing_like_this') leaves it at the warning.
    std::vector<std::string> expected = {
        "Match not found for file nothing_like_this.cfg", // the file index's own warning
        "Cannot save files in a different directory than Cache (../x)",
        "prevented saving unsafe config file ../x!",
        "prevented saving unsafe config file !",
        "Match not found for file no_such_file.cfg",
        "Config file not found 'no_such_file.cfg'",
    };
    EXPECT_EQ(console.texts(), expected);
}

// A script reads only what loadFile may read: a plain name below ../Cache/ or
// a file of the index. Everything else gives an empty object (or false) with
// a line, and the script goes on.
TEST(ConfigFileScript, PathsOutsideTheDataAndCacheAreRefused)
{
    DataDirectory data;
    // The file is placed in the temporary root, one level above Base, so ../autoconfig.cfg really
    // exists. A refusal below therefore comes from the path and not from an absent file.
    data.write("autoconfig.cfg", "sv_rconpassword = hunter2\n");
    // Has to be computed after DataDirectory has changed the working directory, because ".." is
    // resolved from Base. lexically_normal then removes the "Base/.." part from the text.
    const std::string absolute = std::filesystem::absolute("../autoconfig.cfg").lexically_normal().string();
    CFileMatcher::InitFiles();
    CFileMatcher::ClearModFiles(); // forgets searches cached by earlier tests
    struct Case
    {
        std::string path;
        std::string line; // the line the refusal prints
    } cases[] = {
        {"../autoconfig.cfg", "Config file not found '../autoconfig.cfg'"},
        {absolute, "Config file not found '" + absolute + "'"},
        {"../Cache/../../x", "Cannot load files from a different directory than Cache (../Cache/../../x)"},
        {"../Cache/../autoconfig.cfg", "Cannot load files from a different directory than Cache (../Cache/../autoconfig.cfg)"},
        {"/etc/os-release", "Config file not found '/etc/os-release'"},
    };
    // Console and harness are new for each path, so the lines examined belong to this case alone.
    for (const Case& c : cases) {
        orvtest::InstalledConsole console;
        ScriptHarness h;
        // Tries the path through the constructor and through loadFile, which must refuse alike.
        // The read passes a default, so a missing key gives 'none' instead of raising, and the
        // final add and read show that a refused constructor still leaves a working object.
        expectScript(h, "ConfigFile c('" + c.path + "');\n"
                        "expect(!c.exists('sv_rconpassword') && c.read_string('sv_rconpassword', 'none') == 'none', 'factory');\n"
                        "ConfigFile d;\n"
                        "expect(!d.loadFile('" + c.path + "') && !d.exists('sv_rconpassword'), 'loadFile');\n"
                        "c.add_s32('n', 1);\n"
                        "expect(c.read_s32('n') == 1, 'the empty object is usable');\n");
        std::vector<std::string> texts = console.texts();
        // Looks for the line anywhere in the output, because other lines may be printed along with
        // it.
        EXPECT_NE(std::find(texts.begin(), texts.end(), c.line), texts.end()) << c.path << "\n" << orvtest::joinLines(texts);
        // Even a refusal may not echo the content of the file, so each printed line is searched
        // for the value written above.
        for (const std::string& t : texts)
            EXPECT_EQ(t.find("hunter2"), std::string::npos) << t;
    }
}

TEST(ConfigFileScript, ExportToBitStream)
{
    orvtest::InstalledConsole console;
    ScriptHarness h;
    // The start of the key selects how a value is written: 'u16_a' goes out as a u16, and 'plain'
    // is left out. Adding 'u16_a' twice, with 7 and then 9, leaves two places in the export but
    // one value, hence 9 and 9. In fails(), the removed key still has its place in the export, so
    // looking up its value raises.
    ASSERT_TRUE(h.build(R"(
        void fill(CBitStream@ s) {
            ConfigFile c;
            c.add_u16('u16_a', 7); c.add_string('plain', 'skipped'); c.add_u16('u16_a', 9);
            c.ExtractToBitStream(s);
        }
        void fails(CBitStream@ s) {
            ConfigFile c; c.add_f32('f32_x', 1); c.remove('f32_x');
            c.ExtractToBitStream(s);
        })")) << orvtest::joinLines(h.messages);
    CBitStream stream;
    auto* mod = h.engine->GetModule("test");
    h.ctx->Prepare(mod->GetFunctionByDecl("void fill(CBitStream@)"));
    h.ctx->SetArgObject(0, &stream);
    ASSERT_EQ(h.ctx->Execute(), AngelScript::asEXECUTION_FINISHED);
    // A key added twice is written twice, with the value in force.
    stream.ResetBitIndex();
    // ResetBitIndex moved the position back to the start, so this reads what the script wrote and
    // not what follows it.
    EXPECT_EQ(stream.read_u16(), 9u);
    EXPECT_EQ(stream.read_u16(), 9u);
    // Two u16 values make 2 * 16 = 32 bits, which also shows that 'plain' wrote nothing.
    EXPECT_EQ(stream.getBitsUsed(), 32u);

    CBitStream other;
    h.ctx->Prepare(mod->GetFunctionByDecl("void fails(CBitStream@)"));
    h.ctx->SetArgObject(0, &other);
    // EXPECT is used here instead of ASSERT because leaving the test at this point would skip the
    // Unprepare below.
    EXPECT_EQ(h.ctx->Execute(), AngelScript::asEXECUTION_EXCEPTION);
    EXPECT_EQ(std::string(h.ctx->GetExceptionString()), "Caught an exception from the application");
    EXPECT_EQ(console.texts(), std::vector<std::string>{"Key not found [f32_x] in config file ''"});
    // The context keeps the failed call's frame, and with it its handle to
    // other, until it is unprepared: that must happen while other exists.
    h.ctx->Unprepare();
}
