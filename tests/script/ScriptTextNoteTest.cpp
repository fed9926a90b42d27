// The count of a script's texts, kept in a note in each text's own buffer:
// every operation that makes or changes a long text counts it once and
// gives it back once, whatever way the text goes (copied, moved into an
// array, returned, edited in place); a long text a native made (counted by
// nothing) gives nothing back when a script drops it; the parts of a split
// count as any other texts do.
#include <gtest/gtest.h>

#include <angelscript.h>

#include <string>
#include <vector>

#include "script/ScriptLibraryMemory.h"
#include "script/ScriptString.h"
#include "ScriptTestHost.h"

namespace script_text_note_test {

using namespace scripttest;

// A long text made by a native, never noted.
std::string nativeText() { return std::string(200, 'n'); }

class ScriptTextNoteTest : public ScriptHostTest
{
protected:
    void SetUp() override
    {
        ScriptHostTest::SetUp();
        setScriptMemoryBudget(size_t(96) << 20);
    }
    void TearDown() override
    {
        followScriptMemorySettings();
        ScriptHostTest::TearDown();
    }
    void startWithNative()
    {
        start();
        ASSERT_GE(engine()->RegisterGlobalFunction("string nativeText()", asFUNCTION(nativeText),
                                                   AngelScript::asCALL_CDECL),
                  0);
    }
};

struct TextCase
{
    const char* name;
    const char* body; // makes and drops long texts, then records 1
};

// Each body runs 2,000 times a loop of one way texts are made and dropped.
const TextCase kWays[] = {
    {"copy", "string a = '0123456789abcdef0123456789abcdef'; for (int i = 0; i < 2000; i++) { string b = a; }"},
    {"add", "string a = '0123456789abcdef'; for (int i = 0; i < 2000; i++) { string b = a + a + i; }"},
    {"assign and grow", "for (int i = 0; i < 2000; i++) { string b; b = 'x'; for (int k = 0; k < 6; k++) b += b; }"},
    {"substr and case", "string a = '0123456789abcdef0123456789abcdef0123'; for (int i = 0; i < 2000; i++) "
                        "{ string b = a.substr(1, 30).toUpper(); string c = b.toLower().replace('a', 'bb'); }"},
    {"array of texts", "for (int i = 0; i < 200; i++) { array<string> a; for (int k = 0; k < 10; k++) "
                       "a.insertLast('0123456789abcdef' + k); a.reverse(); a.sortAsc(); a.removeAt(0); }"},
    {"split and join", "string a = '0123456789abcdef0123,0123456789abcdef0123,0123456789abcdef0123'; for (int i = 0; "
                       "i < 500; i++) { array<string>@ parts = a.split(','); string b = join(parts, '--'); }"},
    {"resize and insert", "for (int i = 0; i < 2000; i++) { string b = 'x'; b.resize(40); b.insert(3, "
                          "'0123456789abcdef'); b.erase(0, 2); }"},
};

TEST_F(ScriptTextNoteTest, EveryWayOfMakingTextsGivesBackWhatItCounted)
{
    for (const TextCase& way : kWays) {
        SCOPED_TRACE(way.name);
        const size_t before = scriptLongTextBytes();
        EXPECT_EQ(runChecks(std::string("way") + std::to_string(&way - kWays),
                            std::string("void main() { ") + way.body + " record(1); }"),
                  std::vector<long long>{1})
            << console->joined();
        EXPECT_EQ(scriptLongTextBytes(), before);
    }
}

TEST_F(ScriptTextNoteTest, TextsKeptAreCountedWithTheirNote)
{
    const size_t before = scriptLongTextBytes();
    EXPECT_EQ(runChecks("kept", "array<string> kept; void main() { for (int i = 0; i < 1000; i++) "
                                "kept.insertLast('0123456789abcdef0123456789abcdef' + i); record(kept.length); }"),
              std::vector<long long>{1000});
    // Each kept text holds at least its 33 or more bytes, its end and the note's 8.
    EXPECT_GE(scriptLongTextBytes(), before + 1000 * (33 + 1 + kScriptTextNoteBytes));
    EXPECT_LT(scriptLongTextBytes(), before + 1000 * 128);
    system.reset(); // the module and its global go
    EXPECT_EQ(scriptLongTextBytes(), before);
}

TEST_F(ScriptTextNoteTest, ANativesTextGivesNothingBackWhenAScriptDropsIt)
{
    startWithNative();
    const size_t texts = scriptLongTextBytes();
    const size_t held = scriptMemoryHeld();
    EXPECT_EQ(runChecks("native", "void main() { int n = 0; for (int i = 0; i < 5000; i++) { string s = nativeText(); "
                                  "n += s.length; } record(n); }"),
              std::vector<long long>{5000 * 200});
    EXPECT_EQ(scriptLongTextBytes(), texts);
    // What the scripts hold did not fall by the native's texts (5000 of 201 bytes).
    EXPECT_GT(scriptMemoryHeld() + (size_t(64) << 10), held);
}

TEST_F(ScriptTextNoteTest, TheSplitsPartsCount)
{
    const size_t before = scriptLongTextBytes();
    // A text of 100 parts of 40 bytes, split and kept.
    EXPECT_EQ(runChecks("split", "array<string>@ kept; void main() { string part = '0123456789abcdef0123456789abcdef0123456'; "
                                 "string all = part; for (int i = 1; i < 100; i++) all += ',' + part; "
                                 "@kept = all.split(','); record(kept.length); }"),
              std::vector<long long>{100});
    EXPECT_GE(scriptLongTextBytes(), before + 100 * (39 + 1 + kScriptTextNoteBytes));
    system.reset();
    EXPECT_EQ(scriptLongTextBytes(), before);
}

} // namespace script_text_note_test
