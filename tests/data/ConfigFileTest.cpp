/*
 * Tests how config text becomes keys and values, and how those are read, changed, written and
 * loaded by name. Parsing fills two members that the tests check together: values, which holds one
 * text per key, and keyOrder, which gains an entry for each key line or add and may repeat keys.
 * Typed reads convert the stored text on demand, so number, bool, list and colour rules are tested
 * apart from parsing. The last group runs from a temporary data directory, because saving and
 * loading by name depend on the working directory.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <sstream>

#include "ConsoleCapture.h"
#include "TempDir.h"
#include "data/ConfigFile.h"
#include "data/FileMatcher.h"
#include "data/NameHash.h"

namespace {

// A config file parsed from text the way files opened by name are.
ConfigFile parse(const std::string& text, const std::string& endMarker = "EndConfigFile")
{
    ConfigFile cfg;
    // Has to be set before Parse, which looks for the marker while it reads; a default-made object
    // has none and reads to the end.
    cfg.endMarker = endMarker;
    std::istringstream in(text);
    cfg.Parse(in);
    return cfg;
}

std::string valueOf(const ConfigFile& cfg, const std::string& key)
{
    const std::string* value = cfg.find(key);
    // A key stored with a blank value gives a blank text, so the placeholder keeps absent and
    // blank keys apart in the checks.
    return value ? *value : "<missing>";
}

} // namespace

TEST(ConfigFileHash, IsFnv1aUpToTheFirstNul)
{
    EXPECT_EQ(NameHash(""), 0x811C9DC5u);
    EXPECT_EQ(NameHash("a"), 0xE40C292Cu);
    EXPECT_EQ(NameHash("foobar"), 0xBF9CF968u);
    // The explicit length keeps the bytes after the NUL in the string; built from the bare literal
    // it would already end at "ab" and prove nothing.
    EXPECT_EQ(NameHash(std::string("ab\0cd", 5)), NameHash("ab"));
    EXPECT_NE(NameHash("Key"), NameHash("key"));
}

TEST(ConfigFileParse, Lines)
{
    struct Case {
        const char* text;
        const char* key;
        const char* value;
    };
    // The first "=" splits the line, so later ones belong to the value. Comments are cut before
    // the end marker is looked for, which is why a marker inside a comment does not stop the
    // reading. A byte order mark is not skipped and becomes part of the first key.
    const Case cases[] = {
        {"a = 1 # comment", "a", "1"},
        {"a = # only a comment", "a", ""},
        {"a = b = c", "a", "b = c"},
        {"  two words \t=  x y \r", "two words", "x y"},
        {"=", "", ""},
        {"\xEF\xBB\xBFkey = v", "\xEF\xBB\xBFkey", "v"},
        {"a = 1 # EndConfigFile\nb = 2", "b", "2"},
    };
    for (const Case& c : cases) {
        ConfigFile cfg = parse(c.text);
        EXPECT_EQ(valueOf(cfg, c.key), c.value) << c.text;
    }
}

TEST(ConfigFileParse, NulEndsKeyAndValue)
{
    // The "=" stands after the first NUL, so the line is split first and each half is then cut at
    // its own NUL.
    ConfigFile cfg = parse(std::string("ke\0y = va\0lue\n", 15));
    EXPECT_EQ(valueOf(cfg, "ke"), "va");
}

TEST(ConfigFileParse, EndMarkerStopsReadingOnlyWhenSet)
{
    const std::string text = "a = 1\nb = EndConfigFile\nc = 3\nEndConfigFile\nd = 4\n";
    ConfigFile withEnd = parse(text);
    EXPECT_TRUE(withEnd.exists("a"));
    // The marker counts anywhere in a line, not just alone on it: the line for b is dropped whole
    // and nothing after it is read.
    EXPECT_FALSE(withEnd.exists("b"));
    EXPECT_FALSE(withEnd.exists("c"));
    EXPECT_EQ(withEnd.keyOrder, std::vector<std::string>{"a"});

    ConfigFile noEnd = parse(text, "");
    EXPECT_EQ(valueOf(noEnd, "b"), "EndConfigFile");
    EXPECT_TRUE(noEnd.exists("d"));
}

TEST(ConfigFileParse, ContinuationLines)
{
    ConfigFile cfg = parse("text = one\n   two\n\tthree\nnext = 2\n");
    // A line that starts with a blank or tab continues the value, and its line break and
    // indentation are kept as written.
    EXPECT_EQ(valueOf(cfg, "text"), "one\n   two\n\tthree");
    EXPECT_EQ(valueOf(cfg, "next"), "2");

    // An empty line closes the value, so the indented line after it is no longer a continuation.
    ConfigFile blank = parse("text = one\n\n   two\n");
    EXPECT_EQ(valueOf(blank, "text"), "one");

    // A comment-only line inside a value adds only what stands before the marker.
    ConfigFile comment = parse("text = one\n  # note\n  two\n");
    // The two blanks follow "one" directly: three lines of input give a value with one line break.
    EXPECT_EQ(valueOf(comment, "text"), "one  \n  two");

    ConfigFile crlf = parse("text = one\r\n  two\r\nk = v\r\n");
    // The carriage return inside the value stays, while the one at its end is trimmed away.
    EXPECT_EQ(valueOf(crlf, "text"), "one\r\n  two");
    EXPECT_EQ(valueOf(crlf, "k"), "v");

    // The end marker on a continuation line ends the value and the file.
    ConfigFile end = parse("text = one\n  two\n EndConfigFile\nk = v\n");
    EXPECT_EQ(valueOf(end, "text"), "one\n  two");
    EXPECT_FALSE(end.exists("k"));
}

TEST(ConfigFileParse, RepeatedKeysGetAnExclamationMark)
{
    ConfigFile cfg = parse("k = 1\nk = 2\nk = 3\n");
    EXPECT_EQ(valueOf(cfg, "k"), "1");
    EXPECT_EQ(valueOf(cfg, "k!"), "3");
    // The mark is added once, not once per repeat: the third line lands on k! again and replaces
    // its 2 with 3. The order list still gets one entry per line, so it can be longer than the
    // number of values.
    EXPECT_EQ(cfg.keyOrder, (std::vector<std::string>{"k", "k!", "k!"}));
}

TEST(ConfigFileParse, HashCollisionIsStoredUnderTheKeyWithExclamationMark)
{
    // "costarring" and "liquid" share an FNV-1a hash.
    ASSERT_EQ(NameHash("costarring"), NameHash("liquid"));
    ConfigFile cfg = parse("costarring = 1\nliquid = 2\n");
    EXPECT_EQ(valueOf(cfg, "costarring"), "1");
    // A slot counts as taken when the hash matches, even if the key text differs, so liquid has to
    // be looked up under its changed name.
    EXPECT_EQ(valueOf(cfg, "liquid!"), "2");
}

TEST(ConfigFileKeys, RemoveAndAdd)
{
    ConfigFile cfg = parse("a = 1\n");
    cfg.remove("missing");
    EXPECT_EQ(cfg.values.size(), 1u);
    cfg.remove("a");
    EXPECT_FALSE(cfg.exists("a"));
    // Removing a key erases its value but not its place in the order list, so code that walks the
    // list must expect keys without a value.
    EXPECT_EQ(cfg.keyOrder, std::vector<std::string>{"a"});
    cfg.add("a", " 2 ");
    // Unlike parsing, add overwrites an existing key instead of storing a marked one. Both calls
    // append to the order, which gives three entries with the parsed one.
    cfg.add("a", "3");
    EXPECT_EQ(valueOf(cfg, "a"), "3");
    EXPECT_EQ(cfg.keyOrder, (std::vector<std::string>{"a", "a", "a"}));
}

TEST(ConfigFileKeys, TrimRemovesEveryBlankKind)
{
    std::string text = " \t\n\v\f\r in side \r\n";
    ConfigFile::trim(text);
    EXPECT_EQ(text, "in side");
    std::string blank = " \t ";
    ConfigFile::trim(blank);
    EXPECT_EQ(blank, "");
}

TEST(ConfigFileFiles, ConstructorAndReadFile)
{
    ConsoleCapture console;
    ScratchDir dir;
    std::string first = dir.write("a.cfg", "x = 1\ny = 2\n");
    std::string second = dir.write("b.cfg", "y = 3\nz = 4\n");

    ConfigFile cfg(first, "=", "#", "EndConfigFile");
    EXPECT_FALSE(cfg.failed);
    EXPECT_EQ(cfg.fileName, first);
    EXPECT_TRUE(cfg.ReadFile(second));
    EXPECT_EQ(cfg.fileName, second);
    EXPECT_EQ(valueOf(cfg, "y"), "2");
    // Reading a second file adds to the values already held, so its y meets the first file's y and
    // is handled as a repeated key.
    EXPECT_EQ(valueOf(cfg, "y!"), "3");
    EXPECT_EQ(valueOf(cfg, "z"), "4");

    std::string missing = dir.file("missing.cfg");
    EXPECT_FALSE(cfg.ReadFile(missing));
    EXPECT_TRUE(cfg.failed);
    // A failed read sets the flag but leaves the name and values of the last good file in place.
    EXPECT_EQ(cfg.fileName, second);
    ConfigFile none(missing, "=", "#", "EndConfigFile");
    EXPECT_TRUE(none.failed);
    EXPECT_TRUE(none.values.empty());
    // One message comes from ReadFile and one from the constructor, which reports a missing file
    // without throwing.
    EXPECT_EQ(console.count("Config file not found '" + missing + "'"), 2u);
    EXPECT_EQ(console.lines.back().colour, ConsoleColour::WARNING.color);
}

TEST(ConfigFileFiles, WriteFileCreatesDirectoriesAndWritesEveryValueOnce)
{
    ScratchDir dir;
    ConfigFile cfg = parse("k = 1\nk = 2\nempty =\n=\nmulti = a\n  b\n");
    std::string path = dir.file("one/two/out.cfg");
    ASSERT_TRUE(cfg.WriteFile(path));

    std::string written = ScratchDir::read(path);
    // Each line is searched for on its own, so the order of the written lines is not part of the
    // check.
    for (const char* line : {"k = 1\n", "k! = 2\n", "empty = \n", " = \n", "multi = a\n  b\n"})
        EXPECT_NE(written.find(line), std::string::npos) << line;
    // Five values give six line breaks because the value of multi spans two lines; a value written
    // twice would raise the count.
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 6);

    // Reading it back gives the same values.
    ConfigFile back(path, "=", "#", "EndConfigFile");
    // This works because k and k! are written as different keys; two lines both named k would be
    // renamed again on reading.
    EXPECT_EQ(back.values, cfg.values);

    // A plain file where a directory should be: cannot be opened.
    std::string blocker = dir.write("blocker", "x");
    EXPECT_FALSE(cfg.WriteFile(blocker + "/out.cfg"));
}

TEST(ConfigFileConversions, Numbers)
{
    // Conversion takes the leading number and ignores the rest, giving 0 when there is none. It is
    // decimal, so "0x10" stops at the x, and an integer read of "1e3" stops at the e.
    EXPECT_EQ(ConfigFile::string_as_s32("42abc"), 42);
    EXPECT_EQ(ConfigFile::string_as_s32("  -7"), -7);
    EXPECT_EQ(ConfigFile::string_as_s32("0x10"), 0);
    EXPECT_EQ(ConfigFile::string_as_s32(""), 0);
    EXPECT_EQ(ConfigFile::string_as_s32(" "), 0);
    EXPECT_EQ(ConfigFile::string_as_s32("abc"), 0);
    EXPECT_EQ(ConfigFile::string_as_s32("1e3"), 1);
    EXPECT_EQ(ConfigFile::string_as_s32("99999999999"), std::numeric_limits<s32>::max());
    EXPECT_EQ(ConfigFile::string_as_s32("-99999999999"), std::numeric_limits<s32>::min());
    // The 16-bit and 32-bit types clamp values that are too large, but a minus sign on an unsigned
    // type wraps, so "-1" gives the highest value.
    EXPECT_EQ(ConfigFile::string_as_u16("70000"), 65535);
    EXPECT_EQ(ConfigFile::string_as_u16("-1"), 65535);
    EXPECT_EQ(ConfigFile::string_as_s16("-40000"), -32768);
    EXPECT_EQ(ConfigFile::string_as_u32("-1"), 4294967295u);
    EXPECT_EQ(ConfigFile::string_as_u32("99999999999"), 4294967295u);
    // The 8-bit types wrap instead of clamping: 300 - 256 = 44, and 200 - 256 = -56 for the signed
    // one.
    EXPECT_EQ(ConfigFile::string_as_u8("300"), 44);
    EXPECT_EQ(ConfigFile::string_as_u8("-1"), 255);
    EXPECT_EQ(ConfigFile::string_as_s8("200"), -56);
    EXPECT_FLOAT_EQ(ConfigFile::string_as_f32("1e3"), 1000.f);
    EXPECT_FLOAT_EQ(ConfigFile::string_as_f32("-2.5x"), -2.5f);
    // An overflowing float ends at the largest finite value rather than at infinity.
    EXPECT_EQ(ConfigFile::string_as_f32("1e50"), std::numeric_limits<f32>::max());
    EXPECT_EQ(ConfigFile::string_as_f32("-1e50"), -std::numeric_limits<f32>::max());
}

TEST(ConfigFileConversions, BoolWords)
{
    for (const char* word : {"false", "False", "FALSE", "f", "no", "N", "0", "none", "NoNe"})
        EXPECT_FALSE(ConfigFile::string_as_bool(word)) << word;
    // Whatever is not one of the false words counts as true, including "off" and a blank text. The
    // text is not trimmed here, so " 0" with its leading space is true as well.
    for (const char* word : {"off", "2", "-1", "", "true", "yes", " 0"})
        EXPECT_TRUE(ConfigFile::string_as_bool(word)) << word;
}

TEST(ConfigFileTypedReads, AMissingKeyReadEveryTickIsSaidOnce)
{
    ConsoleCapture console;
    ConfigFile cfg = parse("a = 5\n");
    cfg.fileName = "test.cfg";
    s32 n = 0;
    // Only the message is held back for a repeated miss; the exception is thrown on each read.
    for (int i = 0; i < 10000; ++i)
        EXPECT_THROW(cfg.read(n, "b"), ConfigFile::key_not_found);
    // An ASSERT, because the next line indexes the first entry and must not run on an empty list.
    ASSERT_EQ(console.lines.size(), 1u);
    EXPECT_EQ(console.lines[0].text, "Key not found [b] in config file 'test.cfg'");
    // Another key missed is said, and the first again after it.
    EXPECT_THROW(cfg.read(n, "c"), ConfigFile::key_not_found);
    EXPECT_THROW(cfg.read(n, "b"), ConfigFile::key_not_found);
    EXPECT_EQ(console.lines.size(), 3u);
}

TEST(ConfigFileTypedReads, MissingKeyPrintsAndThrows)
{
    ConsoleCapture console;
    ConfigFile cfg = parse("a = 5\n");
    cfg.fileName = "test.cfg";
    std::string out;
    EXPECT_TRUE(cfg.readString(out, "a"));
    EXPECT_EQ(out, "5");
    s32 n = 0;
    cfg.read(n, "a");
    EXPECT_EQ(n, 5);
    try {
        cfg.read("b");
        // FAIL records the failure and returns from the test; it throws nothing that the handler
        // below could catch.
        FAIL() << "no exception";
    } catch (const ConfigFile::key_not_found& e) {
        EXPECT_EQ(e.key, "b");
        EXPECT_EQ(e.fileName, "test.cfg");
    }
    EXPECT_THROW(cfg.read(n, "c"), ConfigFile::key_not_found);
    EXPECT_EQ(console.count("Key not found [b] in config file 'test.cfg'"), 1u);
    EXPECT_EQ(console.count("Key not found [c] in config file 'test.cfg'"), 1u);
}

TEST(ConfigFileLists, S32Table)
{
    struct Case {
        const char* value;
        std::vector<s32> list;
        bool result;
    };
    // An empty item ends the list with a false result but keeps what came before, so "1;;2" leaves
    // just 1. A single trailing separator is accepted, and an item that is no number becomes 0
    // without failing the read.
    const Case cases[] = {
        {"1;2;3", {1, 2, 3}, true}, {"1;2;", {1, 2}, true}, {"1; 2", {1, 2}, true},
        {"1;;2", {1}, false},        {";1", {}, false},      {"", {}, false},
        {"7", {7}, true},            {";", {}, false},       {"1;x;3", {1, 0, 3}, true},
        {"1;\n2;\n3", {1, 2, 3}, true},
    };
    for (const Case& c : cases) {
        ConfigFile cfg;
        cfg.add("k", c.value);
        // Made anew for each case because the list readers append to what they are given.
        std::vector<s32> list;
        EXPECT_EQ(cfg.readArray_s32(list, "k"), c.result) << c.value;
        EXPECT_EQ(list, c.list) << c.value;
    }
}

TEST(ConfigFileLists, OtherTypesAppend)
{
    ConfigFile cfg = parse("s = a b; c\nb = no;1; off\nu = 300; -1\nw = 70000;5\nf = 0.5;1e3\nmissing2 =\n");
    std::vector<std::string> strings{"first"};
    EXPECT_TRUE(cfg.readArray_string(strings, "s"));
    EXPECT_EQ(strings, (std::vector<std::string>{"first", "a b", "c"}));
    std::vector<bool> bools;
    EXPECT_TRUE(cfg.readArray_bool(bools, "b"));
    // "off" is not among the false words, so the last item reads as true.
    EXPECT_EQ(bools, (std::vector<bool>{false, true, true}));
    std::vector<u8> bytes;
    EXPECT_TRUE(cfg.readArray_u8(bytes, "u"));
    EXPECT_EQ(bytes, (std::vector<u8>{44, 255}));
    std::vector<u16> words;
    EXPECT_TRUE(cfg.readArray_u16(words, "w"));
    EXPECT_EQ(words, (std::vector<u16>{65535, 5}));
    std::vector<f32> floats;
    EXPECT_TRUE(cfg.readArray_f32(floats, "f"));
    EXPECT_EQ(floats, (std::vector<f32>{0.5f, 1000.f}));
    std::vector<s32> none{9};
    // Unlike the single-value reads, a missing key gives false here and does not throw; the list
    // stays as it was, just as for a blank value.
    EXPECT_FALSE(cfg.readArray_s32(none, "nothere"));
    EXPECT_FALSE(cfg.readArray_s32(none, "missing2"));
    EXPECT_EQ(none, std::vector<s32>{9});
}

TEST(ConfigFileLists, Colours)
{
    struct Case {
        const char* value;
        bool result;
        u32 colour;
    };
    // Three parts are red, green and blue with alpha set to 255; with four the first is alpha, so
    // 128 becomes the top byte 0x80. Any other number of parts fails, though surplus separators
    // after the third part are tolerated.
    const Case cases[] = {
        {"255;0;0", true, 0xFFFF0000u},
        {"128;255;0;0", true, 0x80FF0000u},
        {"255;0;0;;", true, 0xFFFF0000u},
        {"255;0", false, 0x12345678u},
        {"1;2;3;4;5", false, 0x12345678u},
    };
    for (const Case& c : cases) {
        ConfigFile cfg;
        cfg.add("clr", c.value);
        // A start value that no case produces, so a failed read that touched the output would show
        // up.
        u32 colour = 0x12345678u;
        EXPECT_EQ(cfg.readColor(colour, "clr"), c.result) << c.value;
        EXPECT_EQ(colour, c.colour) << c.value;
    }
    ConfigFile empty;
    u32 colour = 7;
    EXPECT_FALSE(empty.readColor(colour, "clr"));
    EXPECT_EQ(colour, 7u);
}

TEST(ConfigFileReadOrAdd, ReadsPresentKeysAndAddsDefaults)
{
    ConfigFile cfg = parse("g_int = 12\ng_bool = no\ng_float = 2.5\ng_str = hello world\n");
    s32 i = 0;
    bool b = true;
    f32 f = 0;
    std::string s;
    EXPECT_TRUE(cfg.readOrAddInt32(i, "g_int", 3));
    EXPECT_TRUE(cfg.readOrAddBool(b, "g_bool", true));
    EXPECT_TRUE(cfg.readOrAddFloat(f, "g_float", 1.f));
    EXPECT_TRUE(cfg.readOrAddString(s, "g_str", "x"));
    EXPECT_EQ(i, 12);
    EXPECT_FALSE(b);
    EXPECT_EQ(f, 2.5f);
    EXPECT_EQ(s, "hello world");

    u32 u = 0;
    s16 h = 0;
    u8 small = 0;
    bool flag = false;
    f32 half = 0;
    // False means the key was absent: the default goes into the variable and is also stored as
    // text under that key. The value 4000000000 is beyond the signed 32-bit range, so it would not
    // survive a signed conversion.
    EXPECT_FALSE(cfg.readOrAddUInt32(u, "new_u", 4000000000u));
    EXPECT_FALSE(cfg.readOrAddInt16(h, "new_h", -5));
    EXPECT_FALSE(cfg.readOrAddU8(small, "new_u8", 200));
    EXPECT_FALSE(cfg.readOrAddBool(flag, "new_b", true));
    EXPECT_FALSE(cfg.readOrAddFloat(half, "new_f", 0.5f));
    EXPECT_EQ(u, 4000000000u);
    EXPECT_EQ(h, -5);
    EXPECT_EQ(small, 200);
    EXPECT_TRUE(flag);
    EXPECT_EQ(valueOf(cfg, "new_u"), "4000000000");
    EXPECT_EQ(valueOf(cfg, "new_h"), "-5");
    EXPECT_EQ(valueOf(cfg, "new_u8"), "200");
    EXPECT_EQ(valueOf(cfg, "new_f"), "0.5");
    // The stored word is read back through the converter, so the test does not depend on which
    // true word is written.
    EXPECT_TRUE(ConfigFile::string_as_bool(valueOf(cfg, "new_b")));
    EXPECT_EQ(cfg.keyOrder.back(), "new_f");
}

// Script-facing loading and saving, run from a data directory so that
// "../Cache/" lies inside the temporary directory.
class ConfigFileByName : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Taken before the change below, since the working directory belongs to the whole process
        // and later tests need the old one back.
        previous = std::filesystem::current_path();
        // The directory has to exist before it can be entered. Cache is not made here, so a test
        // that needs a file there creates the directory or lets saveFile do it.
        std::filesystem::create_directories(dir.path / "Base");
        std::filesystem::current_path(dir.path / "Base");
    }
    void TearDown() override { std::filesystem::current_path(previous); }
    ScratchDir dir;
    std::filesystem::path previous;
    ConsoleCapture console;
};

TEST_F(ConfigFileByName, SaveAndLoadBelowCache)
{
    // Create hands the caller one reference, which has to be given back with Release.
    ConfigFile* cfg = ConfigFile::Create();
    EXPECT_EQ(cfg->refCount, 1u);
    cfg->add("a", "1");
    EXPECT_TRUE(cfg->saveFile("sub/dir/settings"));
    EXPECT_TRUE(std::filesystem::exists(dir.path / "Cache/sub/dir/settings.cfg"));
    // The extension is compared with its case or added regardless; either way an upper-case one
    // gets a second ending.
    EXPECT_TRUE(cfg->saveFile("x.CFG"));
    EXPECT_TRUE(std::filesystem::exists(dir.path / "Cache/x.CFG.cfg"));

    ConfigFile* loaded = ConfigFile::Create();
    EXPECT_TRUE(loaded->loadFile("../Cache/sub/dir/settings"));
    EXPECT_TRUE(loaded->loadFile("../Cache/sub/dir/settings.cfg"));
    EXPECT_EQ(valueOf(*loaded, "a"), "1");
    // Both names lead to the same file, and the second load added to the first, so its a was
    // stored as a!.
    EXPECT_EQ(valueOf(*loaded, "a!"), "1");
    loaded->AddRef();
    loaded->Release();
    EXPECT_EQ(loaded->refCount, 1u);
    loaded->Release();
    cfg->Release();
}

TEST_F(ConfigFileByName, SaveRefusesNamesThatLeaveCache)
{
    ConfigFile cfg;
    cfg.add("a", "1");
    for (const char* name : {"../autoconfig", "/tmp/x", "\\x", "a/../../b", "c:x", "sub/./x", "sub.\\x"}) {
        // The exact line count below holds for one name at a time, so messages of the previous
        // name must go first.
        console.lines.clear();
        EXPECT_FALSE(cfg.saveFile(name)) << name;
        ASSERT_EQ(console.lines.size(), 2u) << name;
        EXPECT_EQ(console.lines[0].text, std::string("Cannot save files in a different directory than Cache (") + name + ")");
        EXPECT_EQ(console.lines[1].text, std::string("prevented saving unsafe config file ") + name + "!");
    }
    console.lines.clear();
    EXPECT_FALSE(cfg.saveFile(""));
    EXPECT_EQ(console.count("prevented saving unsafe config file !"), 1u);
    // The first name in the list would have ended up here, one level above Cache, had it been
    // written.
    EXPECT_FALSE(std::filesystem::exists(dir.path / "autoconfig.cfg"));
}

TEST_F(ConfigFileByName, LoadRefusesPathsOutsideCache)
{
    // The temporary stream closes at the end of the statement, so the file is complete on disk and
    // its refusal below cannot be put down to a missing file.
    std::ofstream(dir.path / "autoconfig.cfg") << "secret = 1\n";
    ConfigFile cfg;
    for (const char* name : {"../autoconfig.cfg", "../Cache/../autoconfig.cfg", "../Cache//etc/passwd", "/etc/passwd"})
        EXPECT_FALSE(cfg.loadFile(name)) << name;
    EXPECT_TRUE(cfg.values.empty());
}

TEST_F(ConfigFileByName, LoadIntoAnEmptyObjectReadsPastTheEndMarker)
{
    std::filesystem::create_directories(dir.path / "Cache");
    std::ofstream(dir.path / "Cache/e.cfg") << "a = 1\nEndConfigFile\nb = 2\n";
    ConfigFile empty;
    EXPECT_TRUE(empty.loadFile("../Cache/e"));
    // The object was made without an end marker and loadFile does not supply one, so the marker
    // line is passed over. Create with a path does set it, and stops before b.
    EXPECT_TRUE(empty.exists("b"));
    ConfigFile* fromFile = ConfigFile::Create("../Cache/e.cfg");
    EXPECT_FALSE(fromFile->exists("b"));
    fromFile->Release();

    ConfigFile* missing = ConfigFile::Create("../Cache/none.cfg");
    // A failed load still returns an object holding one reference, so callers must test failed and
    // must release it.
    EXPECT_TRUE(missing->failed);
    EXPECT_EQ(missing->refCount, 1u);
    EXPECT_EQ(console.count("Config file not found '../Cache/none.cfg'"), 1u);
    missing->Release();
}

TEST_F(ConfigFileByName, LoadFindsNamesThroughTheFileIndex)
{
    std::filesystem::create_directories(dir.path / "Base/Rules");
    std::ofstream(dir.path / "Base/Rules/gamemode.cfg") << "mode = CTF\n";
    std::ofstream(dir.path / "autoconfig.cfg") << "secret = 1\n";
    // Runs after the files are written and inside Base, so that the index can pick up gamemode.cfg
    // from its subdirectory by bare name.
    CFileMatcher::InitFiles();
    CFileMatcher::ClearModFiles(); // forgets searches cached by earlier tests

    ConfigFile cfg;
    EXPECT_TRUE(cfg.loadFile("gamemode"));
    EXPECT_EQ(valueOf(cfg, "mode"), "CTF");
    // The index holds only files below the data directory.
    EXPECT_FALSE(cfg.loadFile("autoconfig"));
    EXPECT_FALSE(cfg.exists("secret"));
    // Drops the searches cached here, whose files vanish with this test's directory, before later
    // tests run.
    CFileMatcher::ClearModFiles();
}
