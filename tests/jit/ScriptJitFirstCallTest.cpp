// The compiler compiling each function at its first call: only what runs is
// compiled, compiled callers reach callees not compiled yet, discarded
// modules whose functions never ran hold nothing, and a declined engine
// leaves every function to the interpreter.
#include "JitTestEngine.h"

using namespace jittest;

namespace {

constexpr int kFirstCall = 11 | int(CScriptJIT::kCompileOnFirstCall);

const char* const kSource = R"(
int leaf(int x) { return x * 3 + 1; }
int mid(int x) { int s = 0; for (int i = 0; i < x; i++) s += leaf(i); return s; }
int never(int x) { return x - 1; }
int neverEither(int x) { return never(x) * 2; }
void main() { rec(mid(10)); rec(mid(20)); rec(leaf(-4)); }
)";

TEST(ScriptJitFirstCall, OnlyTheFunctionsThatRunAreCompiledAndTheyGiveTheInterpretersResults)
{
    JIT_REQUIRED();
    Engine plain(-1);
    ASSERT_TRUE(plain.build(kSource)) << plain.messages;
    const ScriptRun expected = plain.run("void main()");
    ASSERT_EQ(expected.state, asEXECUTION_FINISHED);

    Engine e(kFirstCall);
    ASSERT_TRUE(e.build(kSource)) << e.messages;
    EXPECT_EQ(e.jit->compiledFunctions(), 0u);
    EXPECT_EQ(e.jit->livePages(), 0u);
    // main, then mid and leaf as main calls them from its compiled code.
    EXPECT_EQ(e.run("void main()"), expected);
    EXPECT_EQ(e.jit->compiledFunctions(), 3u);
    EXPECT_EQ(e.jit->declinedFunctions(), 0u);
    EXPECT_GT(e.jit->livePages(), 0u);
    // Compiled once: later runs enter the compiled code.
    EXPECT_EQ(e.run("void main()"), expected);
    EXPECT_EQ(e.jit->compiledFunctions(), 3u);

    ScriptRun never = e.run("int neverEither(int)");
    EXPECT_EQ(never.state, asEXECUTION_FINISHED);
    EXPECT_EQ(e.jit->compiledFunctions(), 5u);
}

TEST(ScriptJitFirstCall, ModulesDiscardedBeforeTheirFunctionsRanAndAfterwardsHoldNothing)
{
    JIT_REQUIRED();
    Engine e(kFirstCall);
    for (int round = 0; round < 20; ++round) {
        ASSERT_TRUE(e.build(kSource)) << e.messages;
        if (round % 2 == 1) {
            const ScriptRun r = e.run("void main()");
            ASSERT_EQ(r.state, asEXECUTION_FINISHED);
            ASSERT_EQ(r.values.size(), 3u);
        }
        e.discard();
        e.engine->GarbageCollect();
    }
    EXPECT_EQ(e.jit->compiledFunctions(), 30u);
    // At most the page the next function would be written to is left.
    EXPECT_LE(e.jit->livePages(), 1u);
}

TEST(ScriptJitFirstCall, AnEngineThatDoesNotMatchItsHeadersRunsEveryFunctionInTheInterpreter)
{
    JIT_REQUIRED();
    Engine plain(-1);
    ASSERT_TRUE(plain.build(kSource)) << plain.messages;
    const ScriptRun expected = plain.run("void main()");

    Engine e(kFirstCall);
    e.jit->failLayoutCheckForTesting();
    testing::internal::CaptureStdout();
    const bool built = e.build(kSource);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(built) << e.messages;
    EXPECT_NE(out.find("Script JIT: the script engine's layout does not match its headers"), std::string::npos) << out;
    EXPECT_EQ(e.run("void main()"), expected);
    EXPECT_EQ(e.jit->compiledFunctions(), 0u);
    EXPECT_GE(e.jit->declinedFunctions(), 5u);
}

} // namespace
