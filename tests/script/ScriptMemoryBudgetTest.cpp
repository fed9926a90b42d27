// The script memory budget on a real engine: what a script asks for past it
// is refused with the script's exception and one line, the host goes on,
// and what the script held is given back when it goes.
#include <gtest/gtest.h>

#include <string>

#include "script/ScriptLibraryMemory.h"
#include "script/ScriptString.h"
#include "ScriptTestHost.h"

namespace script_memory_budget_test {

using namespace scripttest;

class ScriptMemoryBudgetTest : public ScriptHostTest
{
protected:
    void SetUp() override
    {
        ScriptHostTest::SetUp();
        setScriptMemoryBudget(kBudget);
    }
    void TearDown() override
    {
        followScriptMemorySettings();
        ScriptHostTest::TearDown();
    }
    static constexpr size_t kBudget = size_t(96) << 20;
};

struct GreedyCase
{
    const char* name;
    const char* body; // records 1 once past the greedy part (it never should be)
    size_t budgetAboveHeld = 0; // the fixture's budget when 0
};

const GreedyCase kGreedy[] = {
    {"array resize", "array<int> a; a.resize(0x3fffffff); record(1);"},
    {"array of a size", "array<int> a(0x3fffffff); record(1);"},
    {"array grown by inserts", "array<array<int>@> a; for (int i = 0; i < 1000000; i++) a.insertLast(array<int>(64)); "
                               "record(1);"},
    // Texts under 4 KiB each: their buffers count as the longer ones do.
    {"texts of 4,000 bytes kept", "array<string> kept; string s = 'x'; for (int i = 0; i < 12; i++) s += s; "
                                  "s = s.substr(0, 4000); for (int i = 0; i < 60000; i++) kept.insertLast(s); record(1);"},
    {"texts of 4,000 bytes in a dictionary", "dictionary d; string s = 'x'; for (int i = 0; i < 12; i++) s += s; "
                                             "s = s.substr(0, 4000); for (int i = 0; i < 60000; i++) d.set('' + i, s); "
                                             "record(1);"},
    {"config values kept", "ConfigFile cfg; string s = 'x'; for (int i = 0; i < 12; i++) s += s; "
                           "for (int i = 0; i < 100000; i++) cfg.add_string('k' + i, s); record(1);"},
    {"configs copied", "ConfigFile a; string s = 'x'; for (int i = 0; i < 12; i++) s += s; "
                       "for (int i = 0; i < 200; i++) a.add_string('k' + i, s); array<ConfigFile@> kept; "
                       "for (int i = 0; i < 1000; i++) { ConfigFile c; c = a; kept.insertLast(c); } record(1);"},
    {"short texts kept", "array<string> kept; for (int i = 0; i < 1500000; i++) "
                         "kept.insertLast('a text of a few words ' + i); record(1);",
     size_t(16) << 20},
    {"text doubled", "string s = 'abcd'; for (int i = 0; i < 40; i++) s += s; record(1);"},
    {"text resized", "string s; s.resize(0xffffffff); record(1);"},
    {"texts kept", "array<string> kept; string s = 'x'; for (int i = 0; i < 20; i++) s += s; "
                   "for (int i = 0; i < 1000; i++) kept.insertLast(s + i); record(1);"},
    {"texts joined", "array<string> parts(1000); string s = 'x'; for (int i = 0; i < 17; i++) s += s; "
                     "for (uint i = 0; i < parts.length; i++) parts[i] = s; string all = join(parts, ''); record(1);"},
    {"text replaced", "string s = 'a'; for (int i = 0; i < 16; i++) s += s; string t = 'b'; "
                      "for (int i = 0; i < 12; i++) t += t; string r = s.replace('a', t); record(1);"},
    // The engine's own objects (the engine asserts on more than a million
    // live objects of one class in a build with checks: a smaller budget).
    {"script objects kept", "array<Blob@> kept; for (int i = 0; i < 10000000; i++) kept.insertLast(Blob()); record(1);",
     size_t(16) << 20},
    {"dictionary entries", "dictionary d; for (int i = 0; i < 10000000; i++) d.set('' + i, i); record(1);"},
    // A stream's cursor set far out: the write would make 512 MiB of room.
    {"bit stream written far out", "CBitStream b; b.SetBitIndex(0xfffff000); b.write_u8(1); record(1);"},
    {"bit stream overwritten far out", "CBitStream b; b.overwrite_at_bit_u32(0xfffff000, 1); record(1);"},
    {"bit streams kept", "array<CBitStream@> kept; string s = 'x'; for (int i = 0; i < 15; i++) s += s; "
                         "for (int i = 0; i < 2000; i++) { CBitStream b; b.write_string(s.substr(0, 60000)); "
                         "kept.insertLast(b); } record(1);",
     size_t(16) << 20},
};

TEST_F(ScriptMemoryBudgetTest, EachKindOfGreedyScriptIsRefusedAndWhatItHeldIsGivenBack)
{
    int n = 0;
    for (const GreedyCase& c : kGreedy) {
        SCOPED_TRACE(c.name);
        const size_t before = scriptMemoryHeld();
        setScriptMemoryBudget(c.budgetAboveHeld ? before + c.budgetAboveHeld : kBudget);
        const size_t refusals = linesWith("Out of script memory");
        const auto recordedValues = runChecks("greedy" + std::to_string(n++),
                                              std::string("class Blob { int a; int b; int c; int d; }\n"
                                                          "void main() { ") +
                                                  c.body + " }");
        EXPECT_TRUE(recordedValues.empty()) << console->joined();
        EXPECT_GE(linesWith("Out of script memory"), refusals + (refusals == 0 ? 1 : 0)) << console->joined();
        // Nothing held is left over but what the new modules hold, once the
        // context has been used again (which lets go of the aborted call's
        // variables) and the collector has had the script's garbage.
        runChecks("next" + std::to_string(n), "void main() {}");
        engine()->GarbageCollect(AngelScript::asGC_FULL_CYCLE);
        EXPECT_LT(scriptMemoryHeld(), before + (size_t(4) << 20)) << before;
        resetRefusalLines();
    }
    // The host goes on: the next script runs.
    EXPECT_EQ(runChecks("after", "void main() { record(7); }"), std::vector<long long>{7});
}

TEST_F(ScriptMemoryBudgetTest, WhatFitsTheBudgetIsGrantedAndCounted)
{
    const size_t before = scriptMemoryHeld();
    // 32 MiB of ints, kept in a global.
    EXPECT_TRUE(runChecks("fits", "array<int> kept; void main() { kept.resize(8 << 20); record(kept.length); }") ==
                std::vector<long long>{8 << 20});
    EXPECT_GE(scriptMemoryHeld(), before + (size_t(32) << 20));
    EXPECT_EQ(linesWith("Out of script memory"), 0u) << console->joined();
}

TEST_F(ScriptMemoryBudgetTest, LongTextsAreCountedWhileTheyLiveAndGivenBackAfter)
{
    const size_t before = scriptLongTextBytes();
    EXPECT_TRUE(runChecks("texts", "array<string> kept; void main() { string s = 'x'; for (int i = 0; i < 20; i++) "
                                   "s += s; for (int i = 0; i < 8; i++) kept.insertLast(s); record(kept.length); }") ==
                std::vector<long long>{8});
    // Eight copies of 1 MiB kept in the global.
    EXPECT_GE(scriptLongTextBytes(), before + (size_t(8) << 20));
    EXPECT_TRUE(runChecks("release", "void main() { record(1); }") == std::vector<long long>{1});
    system.reset(); // the modules and their globals go
    EXPECT_EQ(scriptLongTextBytes(), before);
}

// Script objects are made by the script's own instruction, not in a call of
// a registered function, where the engine takes no exception: the refusal
// aborts the call instead, with its line and the abort's own report, and
// what the call made is let go as after any abort.
struct ObjectCase
{
    const char* name;
    // Records how far it got now and then, and -1 once past the greedy part
    // (it never should be).
    const char* body;
};

const ObjectCase kObjects[] = {
    {"cyclic pairs, none kept",
     "for (int i = 0; i < 100000000; i++) { N a; N b; @a.a = b; @b.a = a; if (i % 4096 == 0) record(i); } record(-1);"},
    {"chains kept in an array",
     "array<N@> kept; for (int c = 0; c < 10000000; c++) { N@ head; "
     "for (int i = 0; i < 64; i++) { N n; @n.a = head; @head = n; } kept.insertLast(head); "
     "if (c % 64 == 0) record(c); } record(-1);"},
    {"pairs made in a method", "M m; for (int i = 0; i < 100000000; i++) { m.pair(); if (i % 4096 == 0) record(i); } "
                               "record(-1);"},
};

TEST_F(ScriptMemoryBudgetTest, AScriptMakingScriptObjectsIsStoppedAtItsBudget)
{
    start();
    int n = 0;
    for (const ObjectCase& c : kObjects) {
        SCOPED_TRACE(c.name);
        // Twice: what the first aborted call made is let go (its locals with
        // the context's next use, its garbage with the collector's cycle):
        // no object of it is left, and the second gets as far before it is
        // stopped. (The collector keeps the room its lists grew to, which
        // counts: each round's budget is above what is held before it.)
        AngelScript::asUINT objectsBefore = 0;
        engine()->GetGCStatistics(&objectsBefore);
        size_t reached[2] = {};
        for (int round = 0; round < 2; ++round) {
            setScriptMemoryBudget(scriptMemoryHeld() + (size_t(16) << 20));
            const auto recordedValues = runChecks("objects" + std::to_string(n++),
                                                  std::string("class N { N@ a; }\n"
                                                              "class M { void pair() { N a; N b; @a.a = b; @b.a = a; } }\n"
                                                              "void main() { ") +
                                                      c.body + " }");
            ASSERT_FALSE(recordedValues.empty()) << console->joined();
            EXPECT_NE(recordedValues.back(), -1) << console->joined();
            reached[round] = recordedValues.size();
            EXPECT_EQ(linesWith("Out of script memory: an allocation of"), 1u) << console->joined();
            EXPECT_EQ(linesWith("Out of script memory while in function"), 1u) << console->joined();
            EXPECT_EQ(linesWith("Timeout occurred"), 0u) << console->joined();
            runChecks("afterObjects" + std::to_string(n), "void main() {}");
            engine()->GarbageCollect(AngelScript::asGC_FULL_CYCLE);
            AngelScript::asUINT objects = 0;
            engine()->GetGCStatistics(&objects);
            EXPECT_EQ(objects, objectsBefore);
            console->lines.clear();
            resetRefusalLines();
        }
        EXPECT_GE(reached[1] * 2, reached[0]);
    }
    // The host goes on: the next script runs, and one that fits is granted.
    setScriptMemoryBudget(scriptMemoryHeld() + (size_t(16) << 20));
    EXPECT_EQ(runChecks("objectsFit", "class N { N@ a; }\n"
                                      "void main() { array<N@> kept; for (int i = 0; i < 1000; i++) kept.insertLast(N()); "
                                      "record(kept.length); }"),
              std::vector<long long>{1000});
    EXPECT_EQ(linesWith("Out of script memory"), 0u) << console->joined();
}

namespace {
// A native call that asks for room twice, as a stream's typed write does (a
// length, then the text) or a call adding an array's elements one by one.
bool g_firstGranted = false;
bool g_secondGranted = false;
constexpr size_t kAsked = size_t(32) << 20;
void askTwice()
{
    g_firstGranted = takeScriptMemory(kAsked, "a test's first block");
    g_secondGranted = takeScriptMemory(kAsked, "a test's second block");
    if (g_firstGranted)
        giveBackScriptMemory(kAsked);
    if (g_secondGranted)
        giveBackScriptMemory(kAsked);
}
} // namespace

// Once a request is refused, the script's exception is on its way out and
// the library's own requests are granted until it is; the script types'
// requests in the same native call are refused still. Were they granted, a
// script catching the exception and calling again would take a little more
// past the budget each time, without end.
TEST_F(ScriptMemoryBudgetTest, ARequestAfterARefusalInTheSameCallIsRefusedToo)
{
    start();
    ASSERT_GE(engine()->RegisterGlobalFunction("void askTwice()", AngelScript::asFUNCTION(askTwice),
                                               AngelScript::asCALL_CDECL),
              0);
    setScriptMemoryBudget(scriptMemoryHeld() + (size_t(16) << 20));
    const auto recordedValues =
        runChecks("twice", "void main() { try { askTwice(); } catch { record(1); } record(2); }");
    EXPECT_EQ(recordedValues, (std::vector<long long>{1, 2})) << console->joined();
    EXPECT_FALSE(g_firstGranted);
    EXPECT_FALSE(g_secondGranted);
    EXPECT_EQ(linesWith("Out of script memory: a test's first block"), 1u) << console->joined();
    EXPECT_EQ(linesWith("Out of script memory: a test's second block"), 0u) << console->joined();
    // Within the budget both are granted.
    setScriptMemoryBudget(scriptMemoryHeld() + (size_t(128) << 20));
    EXPECT_EQ(runChecks("twiceFits", "void main() { askTwice(); record(3); }"), std::vector<long long>{3});
    EXPECT_TRUE(g_firstGranted);
    EXPECT_TRUE(g_secondGranted);
}

// A config's change past the budget is refused alone: the config keeps
// every entry it held, and a script that catches the refusal reads them.
TEST_F(ScriptMemoryBudgetTest, ARefusedConfigChangeKeepsWhatTheConfigHeld)
{
    start();
    setScriptMemoryBudget(scriptMemoryHeld() + (size_t(16) << 20));
    const auto recordedValues = runChecks(
        "config", "void main() { ConfigFile cfg; cfg.add_string('keep', 'kept'); cfg.add_u32('number', 7); "
                  "string s = 'x'; for (int i = 0; i < 12; i++) s += s; "
                  "try { for (int i = 0; i < 100000; i++) cfg.add_string('k' + i, s); } catch { record(1); } "
                  "record(cfg.read_string('keep', 'GONE') == 'kept' ? 2 : 0); record(cfg.read_u32('number', 0)); "
                  "record(cfg.exists('k0') ? 3 : 0); }");
    EXPECT_EQ(recordedValues, (std::vector<long long>{1, 2, 7, 3})) << console->joined();
    EXPECT_EQ(linesWith("Out of script memory"), 1u) << console->joined();

    // A file loaded into the config past the budget: the config stays as it was.
    std::string big;
    for (int i = 0; i < 20000; ++i)
        big += "key" + std::to_string(i) + " = " + std::string(1000, 'v') + "\n";
    write("big.cfg", big);
    setScriptMemoryBudget(scriptMemoryHeld() + (size_t(8) << 20));
    const auto loaded = runChecks(
        "configLoad", "void main() { ConfigFile cfg; cfg.add_string('keep', 'kept'); bool ok = true; "
                      "try { ok = cfg.loadFile('big.cfg'); } catch { record(1); } "
                      "record(ok ? 9 : 0); record(cfg.read_string('keep', 'GONE') == 'kept' ? 2 : 0); "
                      "record(cfg.exists('key0') ? 9 : 4); }");
    EXPECT_EQ(loaded, (std::vector<long long>{1, 9, 2, 4})) << console->joined();
}

} // namespace script_memory_budget_test
