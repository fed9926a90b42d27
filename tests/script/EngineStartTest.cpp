#include <algorithm>
#include <csignal>

#include <angelscript.h>
#include <gtest/gtest.h>

#include "app/Interrupt.h"
#include "script/ScriptFile.h"
#include "ScriptTestHost.h"

using namespace AngelScript;
using scripttest::recorded;

namespace {

class EngineStart : public scripttest::ScriptHostTest
{
};

TEST_F(EngineStart, PrintsOneVersionLineAndNothingToTheConsole)
{
    testing::internal::CaptureStdout();
    start();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "INITIALIZING ANGELSCRIPT 2.35.0 WIP\n");
    EXPECT_TRUE(console->lines.empty()) << console->joined();
}

TEST_F(EngineStart, FixedEngineSettings)
{
    start();
    struct Case { asEEngineProp property; asPWORD value; };
    const Case cases[] = {
        {asEP_OPTIMIZE_BYTECODE, 1},        {asEP_BUILD_WITHOUT_LINE_CUES, 1},    {asEP_COMPILER_WARNINGS, 0},
        {asEP_PROPERTY_ACCESSOR_MODE, 2},   {asEP_MAX_NESTED_CALLS, 30},          {asEP_ALWAYS_IMPL_DEFAULT_CONSTRUCT, 1},
        {asEP_PRIVATE_PROP_AS_PROTECTED, 1}, {asEP_AUTO_GARBAGE_COLLECT, 0},     {asEP_INCLUDE_JIT_INSTRUCTIONS, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(engine()->GetEngineProperty(c.property), c.value) << "property " << int(c.property);
    EXPECT_NE(engine()->GetJITCompiler(), nullptr);
    EXPECT_NE(manager().getSharedContext(), nullptr);
    EXPECT_NE(manager().getDebugger(), nullptr);
}

// The typedefs, run flags and language settings as a script sees them.
TEST_F(EngineStart, ScriptsSeeTheTypedefsRunFlagsAndLanguageSettings)
{
    write("Scripts/types.as", R"(
class OnlyWithArgs { int v; OnlyWithArgs(int a) { v = a; } }
class Base { private int secret = 7; }
class Derived : Base { int peek() { return secret; } }
void main()
{
    long big = 1; big <<= 40; record(big);
    c8 small = -1; record(small);
    TileType tile = 65535; tile++; record(tile);
    Sound::Time t = 0.5; record(int(t * 4));
    u8 byte = 255; byte++; record(byte);
    s16 half = 32767; half++; record(half);
    record(Script::tick_not_ininventory);
    record(Script::remove_after_this);
    record(Script::tick_not_sleeping);
    OnlyWithArgs o;
    Derived d; record(d.peek());
}
)");
    start();
    CScriptFile* file = manager().FindOrCreateScript("types");
    ASSERT_FALSE(file->broken) << console->joined();
    recorded().clear();
    file->CallByDecl("void main()");
    std::vector<long long> expected = {1LL << 40, -1, 0, 2, 0, -32768, 33554432, 8192, 16384, 7};
    ASSERT_GE(recorded().size(), expected.size()) << console->joined();
    recorded().resize(expected.size());
    EXPECT_EQ(recorded(), expected);
}

TEST_F(EngineStart, TimeLivesOnlyInTheSoundNamespace)
{
    write("Scripts/time.as", "void main() { Time t = 1.0; }\n");
    start();
    EXPECT_TRUE(manager().FindOrCreateScript("time")->broken);
}

TEST_F(EngineStart, RestartRegistersEverythingAgainAndKeepsHookDeclarations)
{
    write("Scripts/a.as", "void onInit( CBlob@ this ) { record(1); }\n");
    start();
    ASSERT_FALSE(manager().FindOrCreateScript("a")->broken);
    const size_t functions = engine()->GetGlobalFunctionCount();
    const size_t typedefs = engine()->GetTypedefCount();
    const size_t types = engine()->GetObjectTypeCount();
    const size_t hooks = manager().hookDeclarations.size();
    EXPECT_EQ(hooks, 139u);

    for (int i = 0; i < 3; ++i) {
        manager().ShutdownEngine();
        EXPECT_EQ(manager().getEngine(), nullptr);
        EXPECT_TRUE(manager().getScriptFiles().empty());
        EXPECT_TRUE(manager().messageLog.empty());
        testing::internal::CaptureStdout();
        manager().StartEngine();
        testing::internal::GetCapturedStdout();
        engine()->RegisterGlobalFunction("void record(int64)", asFUNCTION(scripttest::recordValue), asCALL_CDECL);
        EXPECT_EQ(engine()->GetGlobalFunctionCount(), functions);
        EXPECT_EQ(engine()->GetTypedefCount(), typedefs);
        EXPECT_EQ(engine()->GetObjectTypeCount(), types);
        EXPECT_EQ(manager().hookDeclarations.size(), hooks);
        CScriptFile* file = manager().FindOrCreateScript("a");
        ASSERT_FALSE(file->broken) << console->joined();
    }
}

TEST_F(EngineStart, GarbageIsCollectedOnlyByTheHostsStep)
{
    // Nodes can form cycles, so the collector tracks each one and holds it
    // until a collection step finds that nothing else refers to it.
    write("Scripts/nodes.as", R"(
int destroyed = 0;
class Node { Node@ next; ~Node() { destroyed++; } }
void makeGarbage() { for (int i = 0; i < 50; i++) { Node a; Node b; @a.next = b; } }
void report() { record(destroyed); }
)");
    start();
    CScriptFile* file = manager().FindOrCreateScript("nodes");
    ASSERT_TRUE(file->CallByDecl("void makeGarbage()"));
    asUINT size = 0;
    engine()->GetGCStatistics(&size);
    EXPECT_EQ(size, 100u); // nothing collected without the host

    // One step per tick: the step remembers the size it read before
    // collecting, and collects while garbage keeps coming.
    for (int tick = 0; tick < 30; ++tick) {
        ASSERT_TRUE(file->CallByDecl("void makeGarbage()"));
        asUINT before = 0;
        engine()->GetGCStatistics(&before);
        manager().GarbageCollectStep();
        EXPECT_EQ(manager().collectorHeapSize, before);
    }
    engine()->GetGCStatistics(&size);
    EXPECT_LT(size, 3100u) << "nothing collected while the heap grew";

    // With no new garbage, further steps destroy the rest.
    for (int tick = 0; tick < 20000 && size > 0; ++tick) {
        manager().GarbageCollectStep();
        engine()->GetGCStatistics(&size);
    }
    EXPECT_EQ(size, 0u);
    ASSERT_TRUE(file->CallByDecl("void report()"));
    EXPECT_EQ(recorded(), (std::vector<long long>{3100}));
}

TEST_F(EngineStart, GarbageStaysBoundedWhileObjectsKeepDyingAsFastAsTheyAreMade)
{
    // Churn as a rules script makes it: ten objects a tick, each dropped
    // 300 objects later, so the heap's size stays flat while garbage keeps
    // coming. The step must still find the dead ones.
    write("Scripts/churn.as", R"(
int destroyed = 0;
class Node { Node@ next; ~Node() { destroyed++; } }
array<Node@> live;
void churn() { for (int i = 0; i < 10; i++) live.insertLast(Node()); while (live.length > 300) live.removeAt(0); }
void report() { record(destroyed); }
)");
    start();
    CScriptFile* file = manager().FindOrCreateScript("churn");
    ASSERT_FALSE(file->broken) << console->joined();
    const int ticks = 3000; // 30,000 objects made
    asUINT size = 0, largest = 0;
    for (int tick = 0; tick < ticks; ++tick) {
        ASSERT_TRUE(file->CallByDecl("void churn()"));
        manager().GarbageCollectStep();
        engine()->GetGCStatistics(&size);
        largest = std::max(largest, size);
    }
    // 300 live nodes and the array; the dead may wait a few sweeps, not forever.
    EXPECT_LT(largest, 3000u) << "the collector's heap grew with the churn";
    ASSERT_TRUE(file->CallByDecl("void report()"));
    ASSERT_EQ(recorded().size(), 1u);
    EXPECT_GT(recorded()[0], 10 * ticks - 3000);
}

// A pending Ctrl+C ends a collector step at once (the main loop carries it
// out): the step does none of its work and carries all of it to the next
// steps, which destroy every object of the heap, cycles and all. (That a step
// ends at its time shows on the real binary, whose tick times give each
// step's processor time.)
TEST_F(EngineStart, ACtrlCEndsTheCollectorsStepAndTheNextStepsDoWhatItLeft)
{
    write("Scripts/pairs.as", R"(
int destroyed = 0;
class Node { Node@ other; ~Node() { destroyed++; } }
void makePairs() { for (int i = 0; i < 100000; i++) { Node a; Node b; @a.other = b; @b.other = a; } }
void report() { record(destroyed); }
)");
    start();
    CScriptFile* file = manager().FindOrCreateScript("pairs");
    ASSERT_FALSE(file->broken) << console->joined();
    ASSERT_TRUE(file->CallByDecl("void makePairs()"));
    asUINT size = 0, destroyedBefore = 0;
    engine()->GetGCStatistics(&size, &destroyedBefore);
    ASSERT_EQ(size, 200000u);

    onSigInt(SIGINT);
    manager().GarbageCollectStep();
    EXPECT_TRUE(takeInterruptRequest());
    EXPECT_EQ(manager().collectorBacklog, 200000u);
    asUINT destroyed = 0;
    engine()->GetGCStatistics(&size, &destroyed);
    EXPECT_EQ(size, 200000u);
    EXPECT_EQ(destroyed, destroyedBefore);

    int steps = 0;
    for (; steps < 100000 && size > 0; ++steps) {
        manager().GarbageCollectStep();
        engine()->GetGCStatistics(&size);
    }
    EXPECT_EQ(size, 0u) << "after " << steps << " steps";
    ASSERT_TRUE(file->CallByDecl("void report()"));
    EXPECT_EQ(recorded(), (std::vector<long long>{200000}));
}

TEST_F(EngineStart, CallFunctionRunsAFunctionOfTheFileWithItsObject)
{
    write("Scripts/hooked.as", "void onInit( CBlob@ this ) { record(this is null ? 1 : 2); }\n");
    start();
    CScriptFile* file = manager().FindOrCreateScript("hooked");
    ASSERT_FALSE(file->broken) << console->joined();
    // The hook slot, as the callers hand it.
    asIScriptFunction* function = file->hook(ScriptHook::Blob_onInit);
    ASSERT_NE(function, nullptr);
    recorded().clear();
    EXPECT_TRUE(file->CallFunction(function, nullptr));
    EXPECT_FALSE(file->CallFunction(nullptr, nullptr));
    EXPECT_EQ(recorded(), (std::vector<long long>{1}));
}

} // namespace
