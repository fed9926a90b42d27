// The compiler under hostile conditions: endless compiled loops stopped by
// an abort, code pages that cannot be mapped, discard-and-rebuild loops, and
// the protection of the pages.
#include "JitTestEngine.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <set>
#include <fstream>
#include <sstream>
#include <thread>

#include <pthread.h>

#include "jit/CodePage.h"

using namespace jittest;

namespace {

std::atomic<bool> g_loopStarted{false};
void loopStarted() { g_loopStarted = true; }

TEST(ScriptJitHostile, AnAbortStopsACompiledEndlessLoop)
{
    JIT_REQUIRED();
    Engine e(11);
    e.engine->RegisterGlobalFunction("void loopStarted()", asFUNCTION(loopStarted), asCALL_CDECL);
    ASSERT_TRUE(e.build("void main() { loopStarted(); int i = 0; while (true) { i++; } }")) << e.messages;
    ASSERT_GT(e.jit->compiledFunctions(), 0u);
    asIScriptContext* ctx = e.engine->CreateContext();
    ctx->Prepare(e.engine->GetModule("test")->GetFunctionByDecl("void main()"));
    g_loopStarted = false;
    // The watchdog's part: abort from another thread once the loop runs.
    std::thread watchdog([&] {
        while (!g_loopStarted)
            std::this_thread::yield();
        ctx->Abort();
    });
    const int state = ctx->Execute();
    watchdog.join();
    EXPECT_EQ(state, asEXECUTION_ABORTED);
    ctx->Release();
}

// A value on the stack whose destructor aborts the running call (as the call
// bound's thread may at any moment): each value is destroyed once, whether
// the function ran in the interpreter or compiled.
int g_guardsAlive = 0;
int g_guardsDestroyed = 0;
bool g_abortInDestructor = false;
struct Guard
{
    int v = 0;
};
void constructGuard(Guard* self)
{
    self->v = 1;
    ++g_guardsAlive;
}
void destroyGuard(Guard* self)
{
    ++g_guardsDestroyed;
    --g_guardsAlive;
    self->v = -1;
    if (g_abortInDestructor)
        if (asIScriptContext* ctx = asGetActiveContext())
            ctx->Abort();
}
void startAborting() { g_abortInDestructor = true; }

TEST(ScriptJitHostile, AnAbortDuringADestructorDestroysEachValueOnce)
{
    for (int options : {-1, 11}) {
        SCOPED_TRACE(options);
        if (options >= 0)
            JIT_REQUIRED();
        Engine e(options);
        e.engine->RegisterObjectType("Guard", sizeof(Guard), asOBJ_VALUE | asOBJ_APP_CLASS_CD);
        e.engine->RegisterObjectBehaviour("Guard", asBEHAVE_CONSTRUCT, "void f()", asFUNCTION(constructGuard),
                                          asCALL_CDECL_OBJLAST);
        e.engine->RegisterObjectBehaviour("Guard", asBEHAVE_DESTRUCT, "void f()", asFUNCTION(destroyGuard),
                                          asCALL_CDECL_OBJLAST);
        e.engine->RegisterGlobalFunction("void startAborting()", asFUNCTION(startAborting), asCALL_CDECL);
        ASSERT_TRUE(e.build("void main() { Guard a; string s = 'x'; for (int i = 0; i < 12; i++) s += s;\n"
                            "  Guard b; string r = s + 'y'; Guard c; startAborting(); }\n"
                            "void inner() { Guard a; Guard b; startAborting(); }\n"
                            "void outer() { Guard a; string s = 'long enough to live on the heap'; inner(); Guard b; }"))
            << e.messages;
        for (const char* decl : {"void main()", "void outer()"}) {
            SCOPED_TRACE(decl);
            g_guardsAlive = g_guardsDestroyed = 0;
            g_abortInDestructor = false;
            asIScriptContext* ctx = e.engine->CreateContext();
            ctx->Prepare(e.engine->GetModule("test")->GetFunctionByDecl(decl));
            EXPECT_EQ(ctx->Execute(), asEXECUTION_ABORTED);
            ctx->Release();
            g_abortInDestructor = false;
            EXPECT_EQ(g_guardsAlive, 0);
        }
    }
}

// Where markStack() was called from, by call.
std::vector<std::uintptr_t> g_stackMarks;
void markStack() { g_stackMarks.push_back(reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0))); }

// Runs a script function on a thread whose stack is `stackBytes` long.
ScriptRun runOnSmallStack(Engine& e, const char* decl, std::size_t stackBytes)
{
    struct Job
    {
        Engine* e;
        const char* decl;
        ScriptRun result;
    } job{&e, decl, {}};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, stackBytes);
    pthread_t thread;
    const int made = pthread_create(
        &thread, &attr,
        [](void* arg) -> void* {
            Job* j = static_cast<Job*>(arg);
            j->result = j->e->run(j->decl);
            asThreadCleanup();
            return nullptr;
        },
        &job);
    pthread_attr_destroy(&attr);
    EXPECT_EQ(made, 0);
    if (made == 0)
        pthread_join(thread, nullptr);
    return job.result;
}

// Compiled calls nest native frames. With the engine's call-depth limit off,
// a recursion twice as deep as the whole native stack could hold as nested
// compiled calls must not overflow it: past a margin the interpreter takes
// the callee over. The script runs on a thread with a small stack; a first
// run measures the native stack one compiled call takes.
TEST(ScriptJitHostile, CompiledRecursionDeeperThanTheNativeStackWithoutTheEngineLimit)
{
    const char* source = R"(
int g = 0;
int deepest = 0;
void down() { if (g == 0) return; g--; deepest++; if (deepest == 1 || deepest == 65) markStack(); down(); }
void measure() { g = 65; deepest = 0; down(); }
void main() { g = depth; deepest = 0; down(); rec(g); rec(deepest); }
)";
    JIT_REQUIRED();
    // The floor lies 256 KiB above the end of a stack this small: 64 KiB of
    // compiled calls, then the interpreter.
    constexpr std::size_t kStackBytes = 320u << 10;
    int depth = 0;
    Engine e(11);
    e.engine->SetEngineProperty(asEP_MAX_CALL_STACK_SIZE, 0);
    e.engine->SetEngineProperty(asEP_MAX_STACK_SIZE, 0);
    e.engine->RegisterGlobalFunction("void markStack()", asFUNCTION(markStack), asCALL_CDECL);
    e.engine->RegisterGlobalProperty("int depth", &depth);
    ASSERT_TRUE(e.build(source)) << e.messages;
    ASSERT_GT(e.jit->compiledFunctions(), 0u);

    g_stackMarks.clear();
    const ScriptRun measured = runOnSmallStack(e, "void measure()", kStackBytes);
    ASSERT_EQ(measured.state, asEXECUTION_FINISHED) << measured.exception;
    ASSERT_EQ(g_stackMarks.size(), 2u);
    ASSERT_GT(g_stackMarks[0], g_stackMarks[1]);
    const std::size_t perCall = (g_stackMarks[0] - g_stackMarks[1]) / 64;
    ASSERT_GE(perCall, 16u) << "compiled calls are expected to nest native frames";

    depth = int(std::clamp<std::size_t>(2 * kStackBytes / perCall, 1000, 200000));
    const ScriptRun got = runOnSmallStack(e, "void main()", kStackBytes);
    EXPECT_EQ(got.state, asEXECUTION_FINISHED) << got.exception;
    EXPECT_EQ(got.values, (std::vector<std::uint64_t>{0, std::uint64_t(depth)})) << perCall << " bytes a call";
}

TEST(ScriptJitHostile, AFailedMappingLeavesFunctionsToTheInterpreter)
{
    JIT_REQUIRED();
    setCodePageMapper([](void*, std::size_t) -> void* { return nullptr; });
    ScriptRun got;
    std::size_t compiled = 1, declined = 0;
    {
        Engine e(11);
        const bool built = e.build("int twice(int x) { return x * 2; } void main() { for (int i = 0; i < 5; i++) rec(twice(i)); }");
        got = e.run("void main()");
        compiled = e.jit->compiledFunctions();
        declined = e.jit->declinedFunctions();
        EXPECT_TRUE(built) << e.messages;
    }
    setCodePageMapper(nullptr);
    EXPECT_EQ(compiled, 0u);
    EXPECT_GE(declined, 2u);
    EXPECT_EQ(got.state, asEXECUTION_FINISHED);
    EXPECT_EQ(got.values, (std::vector<std::uint64_t>{0, 2, 4, 6, 8}));
}

TEST(ScriptJitHostile, AnEngineLayoutMismatchLeavesEveryFunctionToTheInterpreter)
{
    JIT_REQUIRED();
    Engine e(11);
    e.jit->failLayoutCheckForTesting();
    testing::internal::CaptureStdout();
    const bool built = e.build("int twice(int x) { return x * 2; } void main() { for (int i = 0; i < 3; i++) rec(twice(i)); }");
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(built) << e.messages;
    EXPECT_NE(out.find("Script JIT: the script engine's layout does not match its headers; scripts run in the interpreter"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("does not match", out.find("does not match") + 1), std::string::npos) << "reported once";
    EXPECT_EQ(e.jit->compiledFunctions(), 0u);
    EXPECT_GE(e.jit->declinedFunctions(), 2u);
    const ScriptRun r = e.run("void main()");
    EXPECT_EQ(r.state, asEXECUTION_FINISHED);
    EXPECT_EQ(r.values, (std::vector<std::uint64_t>{0, 2, 4}));
}

// A counted type whose behaviours are registered after a declaration has
// named a template instance (whose factory stub is compiled at once).
struct Late
{
    int refs = 1;
};
void lateAddRef(Late* self) { ++self->refs; }
void lateRelease(Late* self)
{
    if (--self->refs == 0)
        delete self;
}
Late* makeLate() { return new Late; }
ScriptArray* noInts() { return nullptr; }
void collectMessage(const asSMessageInfo* msg, std::string* out)
{
    *out += std::to_string(msg->row) + ": " + msg->message + "\n";
}

TEST(ScriptJitHostile, AFirstCompileInTheMiddleOfRegistrationLeavesTheEngineValid)
{
    JIT_REQUIRED();
    CScriptJIT jit(11);
    asIScriptEngine* engine = asCreateScriptEngine();
    std::string messages;
    engine->SetMessageCallback(asFUNCTION(collectMessage), &messages, asCALL_CDECL_OBJLAST);
    engine->SetEngineProperty(asEP_INCLUDE_JIT_INSTRUCTIONS, 1);
    engine->SetJITCompiler(&jit);
    RegisterArrayBindings(engine, true);
    ASSERT_GE(engine->RegisterObjectType("Late", 0, asOBJ_REF), 0);
    // The instance appears here, with Late still missing its behaviours.
    ASSERT_GE(engine->RegisterGlobalFunction("array<int>@ noInts()", asFUNCTION(noInts), asCALL_CDECL), 0);
    EXPECT_GE(jit.compiledFunctions() + jit.declinedFunctions(), 1u) << "the instance's stub was compiled at once";
    engine->RegisterObjectBehaviour("Late", asBEHAVE_FACTORY, "Late@ f()", asFUNCTION(makeLate), asCALL_CDECL);
    engine->RegisterObjectBehaviour("Late", asBEHAVE_ADDREF, "void f()", asFUNCTION(lateAddRef), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("Late", asBEHAVE_RELEASE, "void f()", asFUNCTION(lateRelease),
                                    asCALL_CDECL_OBJLAST);
    asIScriptModule* mod = engine->GetModule("test", asGM_ALWAYS_CREATE);
    const char* source = "int main() { Late@ l = Late(); array<int> a = {4, 5, 6}; return a[0] + a[1] + a[2]; }";
    mod->AddScriptSection("test", source);
    EXPECT_GE(mod->Build(), 0) << messages;
    asIScriptFunction* f = mod->GetFunctionByDecl("int main()");
    asIScriptContext* ctx = f ? engine->CreateContext() : nullptr;
    if (ctx) {
        ctx->Prepare(f);
        EXPECT_EQ(ctx->Execute(), asEXECUTION_FINISHED);
        EXPECT_EQ(ctx->GetReturnDWord(), 15u);
        ctx->Release();
    }
    EXPECT_EQ(messages.find("Invalid configuration"), std::string::npos) << messages;
    engine->ShutDownAndRelease();
}

TEST(ScriptJitHostile, DiscardAndRebuildKeepsPagesBounded)
{
    JIT_REQUIRED();
    Engine e(11);
    std::size_t firstPages = 0;
    for (int round = 0; round < 150; ++round) {
        std::ostringstream src;
        src << "int fn" << round << "(int x) { int s = 0; for (int i = 0; i < x; i++) s += i ^ " << round
            << "; return s; }\n"
            << "void main() { rec(fn" << round << "(10)); }";
        ASSERT_TRUE(e.build(src.str())) << e.messages;
        ScriptRun r = e.run("void main()");
        ASSERT_EQ(r.state, asEXECUTION_FINISHED);
        int expected = 0;
        for (int i = 0; i < 10; i++)
            expected += i ^ round;
        ASSERT_EQ(r.values, (std::vector<std::uint64_t>{std::uint64_t(std::uint32_t(expected))}));
        e.discard();
        e.engine->GarbageCollect();
        if (round == 0)
            firstPages = e.jit->livePages();
    }
    EXPECT_GT(e.jit->compiledFunctions(), 150u);
    EXPECT_LE(e.jit->livePages(), firstPages + 1);
}

// Compiled code is never writable and executable at once: every mapping
// that overlaps a code page is either read-write (not yet used) or
// read-execute (sealed code).
TEST(ScriptJitHostile, NoCodePageIsWritableAndExecutable)
{
    JIT_REQUIRED();
    Engine e(11);
    std::ostringstream src;
    // Enough functions to fill more than one code page.
    for (int i = 0; i < 400; ++i)
        src << "int g" << i << "(int x) { int s = x; for (int k = 0; k < 3; k++) { s = s * 3 + " << i
            << "; if (s > 1000) s -= 999; } return s; }\n";
    src << "void main() { int t = 0;";
    for (int i = 0; i < 400; i += 37)
        src << " t += g" << i << "(" << i << ");";
    src << " rec(t); }";
    ASSERT_TRUE(e.build(src.str())) << e.messages;
    EXPECT_EQ(e.jit->declinedFunctions(), 0u);
    EXPECT_EQ(e.run("void main()").state, asEXECUTION_FINISHED);
    EXPECT_GE(e.jit->livePages(), 2u);
    const auto spans = e.jit->pageSpans();
    ASSERT_FALSE(spans.empty());
    std::ifstream maps("/proc/self/maps");
    std::string line;
    int overlapping = 0, executable = 0;
    while (std::getline(maps, line)) {
        std::istringstream fields(line);
        std::string range, perms;
        fields >> range >> perms;
        const auto dash = range.find('-');
        const std::uintptr_t lo = std::stoull(range.substr(0, dash), nullptr, 16);
        const std::uintptr_t hi = std::stoull(range.substr(dash + 1), nullptr, 16);
        for (const auto& span : spans) {
            const std::uintptr_t a = reinterpret_cast<std::uintptr_t>(span.first);
            if (lo < a + span.second && a < hi) {
                ++overlapping;
                executable += perms[2] == 'x';
                EXPECT_FALSE(perms[1] == 'w' && perms[2] == 'x') << line;
            }
        }
    }
    EXPECT_GE(overlapping, int(spans.size()));
    EXPECT_GT(executable, 0);
}

// A jump table reached in compiled code. The engine's compiler puts an
// arithmetic instruction (not compiled yet) before every JMPP; with a switch
// whose cases start at 0 it subtracts 0, so the test replaces it by the
// equivalent copy and a SUSPEND of the same length and compiles again.
TEST(ScriptJitHostile, JumpTablesRunCompiled)
{
    JIT_REQUIRED();
    Engine e(11);
    ASSERT_TRUE(e.build(R"(
int pick(int v) {
    switch (v) { case 0: return 10; case 1: return 11; case 2: return 12; case 3: return 13; case 5: return 15; default: return -1; }
    return 0;
}
void main() { for (int i = -2; i < 8; i++) rec(pick(i)); }
)")) << e.messages;
    asIScriptFunction* pick = e.engine->GetModule("test")->GetFunctionByDecl("int pick(int)");
    asUINT length = 0;
    asDWORD* bc = pick->GetByteCode(&length);
    bool patched = false, hasTable = false;
    for (asDWORD* p = bc; p < bc + length; p += asBCTypeSize[asBCInfo[*reinterpret_cast<asBYTE*>(p)].type]) {
        const asBYTE op = *reinterpret_cast<asBYTE*>(p);
        hasTable |= op == asBC_JMPP;
        if (op == asBC_SUBIi && p[2] == 0) {
            const short a = reinterpret_cast<short*>(p)[1], b = reinterpret_cast<short*>(p)[2];
            p[0] = asBC_CpyVtoV4;
            reinterpret_cast<short*>(p)[1] = a;
            reinterpret_cast<short*>(p)[2] = b;
            p[2] = asBC_SUSPEND;
            patched = true;
        }
    }
    ASSERT_TRUE(hasTable);
    ASSERT_TRUE(patched);
    ASSERT_TRUE(e.jit->recompileForTesting(pick));
    const ScriptRun r = e.run("void main()");
    ASSERT_EQ(r.state, asEXECUTION_FINISHED);
    const int expected[] = {-1, -1, 10, 11, 12, 13, -1, 15, -1, -1};
    ASSERT_EQ(r.values.size(), std::size(expected));
    for (std::size_t i = 0; i < r.values.size(); ++i)
        EXPECT_EQ(std::int32_t(r.values[i]), expected[i]) << "pick(" << int(i) - 2 << ")";
}

TEST(ScriptJitHostile, RegisteredFunctionsAreCalledDirectlyWhereTheirConventionAllows)
{
    JIT_REQUIRED();
    // Plain, virtual, offset-adjusted and object-first/last methods and
    // global functions within the argument registers are called directly;
    // seven integer or nine floating arguments, a value type by value and
    // a generic function keep the engine's routine. Each call is in its own
    // function so that the counts are per call site.
    Engine e;
    ASSERT_TRUE(e.build(R"(
int direct(Probe@ p) {
    return p.twist(1) + p.extra(2) + p.add(1, 2) + p.plusLast(1) + p.plusFirst(2) + p.sum5(1, 2, 3, 4, 5)
         + int(mix8(1, 2, 3, 4, 5, 6, 7, 8));
}
)", "direct")) << e.messages;
    EXPECT_EQ(e.jit->directSystemCalls(), 7u);
    ASSERT_TRUE(e.build(R"(
int viaEngine(Vec2f v) { return sum7(1, 2, 3, 4, 5, 6, 7) + int(mix9(1, 2, 3, 4, 5, 6, 7, 8, 9)) + int(sumVec(v)); }
)", "viaEngine")) << e.messages;
    EXPECT_EQ(e.jit->directSystemCalls(), 7u);

    asIScriptContext* ctx = e.engine->CreateContext();
    auto* probe = new Probe();
    ctx->Prepare(e.engine->GetModule("direct")->GetFunctionByName("direct"));
    ctx->SetArgObject(0, probe);
    ASSERT_EQ(ctx->Execute(), asEXECUTION_FINISHED);
    EXPECT_EQ(std::int32_t(ctx->GetReturnDWord()), (5 - 7) + (2 - 100) + (3 + 7) + (10 + 7) + (200 + 7) + 55 + 204);
    Vec2f v(1, 2);
    ctx->Prepare(e.engine->GetModule("viaEngine")->GetFunctionByName("viaEngine"));
    ctx->SetArgObject(0, &v);
    ASSERT_EQ(ctx->Execute(), asEXECUTION_FINISHED);
    EXPECT_EQ(std::int32_t(ctx->GetReturnDWord()), (21 + 49) + (36 + 81) + 5);
    ctx->Release();
    probe->release();
}

TEST(ScriptJitHostile, ImportedFunctionsRunAsInTheInterpreterBoundOrNot)
{
    // Unbound, the call raises the interpreter's exception at the same point;
    // bound, the imported script function runs (compiled calls recursing
    // through the import included) with the same results.
    const char* lib = R"(
int helper(int x) { if (x <= 0) return 1; return x * 2 + helper(x - 1); }
)";
    const char* user = R"(
import int helper(int) from "lib";
void main() { rec(1); for (int i = 0; i < 4; i++) { int h = helper(i); rec(h); } rec(2); }
)";
    auto runBoth = [&](Engine& e) {
        std::vector<ScriptRun> runs;
        EXPECT_TRUE(e.build(lib, "lib")) << e.messages;
        EXPECT_TRUE(e.build(user, "user")) << e.messages;
        runs.push_back(e.run("void main()", "user"));
        EXPECT_GE(e.engine->GetModule("user")->BindAllImportedFunctions(), 0);
        runs.push_back(e.run("void main()", "user"));
        e.engine->GetModule("user")->UnbindAllImportedFunctions();
        runs.push_back(e.run("void main()", "user"));
        return runs;
    };
    Engine plain(-1);
    const std::vector<ScriptRun> expected = runBoth(plain);
    ASSERT_EQ(expected.size(), 3u);
    EXPECT_EQ(expected[0].state, asEXECUTION_EXCEPTION);
    EXPECT_EQ(expected[1].state, asEXECUTION_FINISHED);
    EXPECT_EQ(expected[1].values.size(), 6u);
    Engine compiled;
    const std::vector<ScriptRun> got = runBoth(compiled);
    ASSERT_EQ(got.size(), 3u);
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].state, expected[i].state) << "run " << i;
        EXPECT_EQ(got[i].exception, expected[i].exception) << "run " << i;
        EXPECT_EQ(got[i].values, expected[i].values) << "run " << i;
    }
    if (CScriptJIT::isNativeAvailable())
        EXPECT_EQ(compiled.jit->declinedFunctions(), 0u);
}

TEST(ScriptJitHostile, InstructionTable)
{
    // Every instruction the engine's compiler produces is translated; STR
    // (deprecated) and the engine's temporary codes from 201 on exit to the
    // interpreter at themselves.
    if (!CScriptJIT::isNativeAvailable()) {
        EXPECT_FALSE(CScriptJIT::translatesInstruction(0));
        return;
    }
    for (int op = 0; op < 256; ++op)
        EXPECT_EQ(CScriptJIT::translatesInstruction(op), op <= 200 && op != 60) << "opcode " << op;
}

} // namespace
