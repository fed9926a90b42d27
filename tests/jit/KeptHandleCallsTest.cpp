// Kept types: natives that hand out and take plain pointers have the engine
// count the handles, in the interpreter and in compiled code alike, so that
// an object its owner let go stays whole while a script global holds it and
// goes with the last handle.
#include "JitTestEngine.h"

#include "jit/KeptHandleTypes.h"

using namespace jittest;

namespace {

struct KeptThing
{
    ~KeptThing() { ++deleted; }
    ScriptHandleCount scriptHandles;
    int value = 5;
    static int deleted;
};
int KeptThing::deleted = 0;

KeptThing* g_keptThing = nullptr;
KeptThing* getKept() { return g_keptThing; }
int keptValue(KeptThing* kept) { return kept->value; }
int passKept(KeptThing* kept) { return kept ? kept->value * 2 : -1; }

const char* const kKeptSource = R"(
Kept@ held;
void main()
{
	int sum = 0;
	for (int i = 0; i < 200; i++)
		sum += getKept().value() + pass(getKept());
	rec(sum);
	@held = getKept();
	rec(pass(null));
}
void readHeld() { rec(held.value()); }
void drop() { @held = null; }
)";

TEST(KeptHandleCalls, EveryHandleCountsInTheInterpreterAndInCompiledCode)
{
    if (!keptHandlesCounted())
        GTEST_SKIP() << "built without the script engine's private headers";
    for (int options : {-1, 11}) {
        SCOPED_TRACE(options);
        Engine e(options);
        ASSERT_GE(registerKeptType<KeptThing>(e.engine, "Kept"), 0);
        ASSERT_GE(e.engine->RegisterObjectMethod("Kept", "int value()", asFUNCTION(keptValue), asCALL_CDECL_OBJLAST), 0);
        ASSERT_GE(e.engine->RegisterGlobalFunction("Kept@ getKept()", asFUNCTION(getKept), asCALL_CDECL), 0);
        ASSERT_GE(e.engine->RegisterGlobalFunction("int pass(Kept@)", asFUNCTION(passKept), asCALL_CDECL), 0);
        EXPECT_EQ(countKeptHandleCalls(e.engine), 2);
        // Counted once only.
        EXPECT_EQ(countKeptHandleCalls(e.engine), 0);
        ASSERT_TRUE(e.build(kKeptSource)) << e.messages;

        KeptThing::deleted = 0;
        g_keptThing = new KeptThing();
        const ScriptRun run = e.run("void main()");
        ASSERT_EQ(run.state, asEXECUTION_FINISHED) << run.exception;
        EXPECT_EQ(run.values, (std::vector<std::uint64_t>{200 * 15, std::uint64_t(std::uint32_t(-1))}));
        // The global holds the one handle left.
        EXPECT_EQ(g_keptThing->scriptHandles.handles, 1);
        if (options >= 0)
            EXPECT_GT(e.jit->directSystemCalls(), 0u);

        // The owner lets go: the object stays whole for the global.
        KeptThing* kept = g_keptThing;
        g_keptThing = nullptr;
        letGoOf(kept);
        EXPECT_EQ(KeptThing::deleted, 0);
        const ScriptRun read = e.run("void readHeld()");
        EXPECT_EQ(read.values, std::vector<std::uint64_t>{5});
        // The last handle deletes it.
        EXPECT_EQ(e.run("void drop()").state, asEXECUTION_FINISHED);
        EXPECT_EQ(KeptThing::deleted, 1);
    }
}

} // namespace
