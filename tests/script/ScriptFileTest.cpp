#include <angelscript.h>
#include <gtest/gtest.h>

#include "app/ScriptOrigin.h"
#include "data/FileMatcher.h"

#include "game/GamePropertyTables.h"

#include "game/WorldTask.h"

#include <filesystem>
#include <atomic>
#include <chrono>
#include <thread>

#include "script/ScriptHooks.h"
#include "script/ScriptKey.h"
#include "script/ScriptLibraryMemory.h"
#include "ScriptTestHost.h"

using namespace AngelScript;
using scripttest::recorded;

namespace {

TEST(ScriptKey, FromPath)
{
    struct Case { const char* path; const char* key; };
    const Case cases[] = {
        {"Scripts/Things/Crate.as", "crate"}, {"D:\\Mods\\Foo.AS", "foo"}, {"crate", "crate"},
        {"/Test.as", "test"},                 {".as", ""},                 {"Dir.2/readme", "rea"},
        {"\\Lead.as", "\\lead"},              {"", ""},                    {"A\xc3\x84.as", "a\xc3\x84"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScriptKeyFromPath(c.path), c.key) << c.path;
}

class ScriptFiles : public scripttest::ScriptHostTest
{
};

TEST_F(ScriptFiles, SideWordsDecideWhereAFileRuns)
{
    write("Scripts/both.as", "void f() {}\n");
    write("Scripts/server.as", "#define SERVER_ONLY\nvoid f() {}\n");
    write("Scripts/client.as", "#define CLIENT_ONLY\nvoid f() {}\n");
    write("Scripts/each.as", "#define SERVER_ONLY\n#define CLIENT_ONLY\nvoid f() {}\n");
    write("Scripts/reload.as", "#define ALWAYS_ONRELOAD\nvoid f() {}\n");
    write("Scripts/bad.as", "void f() { nothing(); }\n");
    start();
    struct Case { const char* name; bool onServer, onClient, activeOnServer, activeOnClient, alwaysOnReload; };
    const Case cases[] = {
        {"both", true, true, true, true, false},      {"server", true, false, true, true, false},
        {"client", false, true, false, true, false},  {"each", false, false, true, true, false},
        {"reload", true, true, true, true, true},     {"bad", true, true, false, true, false},
    };
    for (const Case& c : cases) {
        CScriptFile* file = manager().FindOrCreateScript(c.name);
        EXPECT_EQ(file->runsOnServer, c.onServer) << c.name;
        EXPECT_EQ(file->runsOnClient, c.onClient) << c.name;
        EXPECT_EQ(file->alwaysOnReload, c.alwaysOnReload) << c.name;
        setServer(true);
        EXPECT_EQ(file->isActive(), c.activeOnServer) << c.name;
        setServer(false);
        EXPECT_EQ(file->isActive(), c.activeOnClient) << c.name;
    }
}

TEST_F(ScriptFiles, AFileThatCannotBeOpenedStaysBrokenWithAnEmptyModule)
{
    start();
    CScriptFile file("Scripts/gone.as");
    EXPECT_FALSE(file.Build("Scripts/gone.as"));
    EXPECT_TRUE(file.broken);
    EXPECT_NE(file.getModule(), nullptr);
    EXPECT_FALSE(file.isActive());
    EXPECT_TRUE(console->has("Script error: cannot find file : Scripts/gone.as")) << console->joined();
    EXPECT_EQ(console->lines.back().colour, ConsoleColour::ERROR.color);
}

TEST_F(ScriptFiles, IncludeListIsDepthFirstAndEachOnce)
{
    write("Scripts/bbb.as", "int b() { return 2; }\n");
    write("Scripts/aaa.as", "#include \"bbb\"\nint a() { return b(); }\n");
    write("Scripts/main.as", "#include \"aaa\"\n#include \"bbb\"\nvoid main() { a(); }\n");
    start();
    CScriptFile* file = manager().FindOrCreateScript("main");
    ASSERT_FALSE(file->broken) << console->joined();
    EXPECT_EQ(file->includes, (std::vector<std::string>{"Scripts/main.as", "Scripts/aaa.as", "Scripts/bbb.as"}));
    for (const std::string& include : file->includes)
        EXPECT_NE(manager().includeStamps[include], 0u) << include;
    EXPECT_FALSE(file->isModified());
}

// A blob's folder often holds its config and its image under the script's
// own name, and a mod's files come before the base's: the include list names
// the scripts, and their stamps are the scripts' (a change of a config must
// not count as a change of the script, nor hide one).
TEST_F(ScriptFiles, TheIncludeListNamesTheScriptsNotFilesOfTheSameNameBesideThem)
{
    write("Entities/Knight/knight.cfg", "$name = knight\n");
    write("Entities/Knight/knightlogic.png", "png");
    write("Entities/Knight/KnightLogic.as", "int logic() { return 1; }\n");
    write("Entities/Knight/Knight.as", "#include \"KnightLogic.as\"\nvoid onInit( CBlob@ this ) { logic(); }\n");
    start();
    CFileMatcher::AddModFile("../Mods/m/Knight/knight.cfg");
    CFileMatcher::AddModFile("../Mods/m/Knight/knightlogic.png");
    CScriptFile* file = manager().FindOrCreateScript("Knight");
    CFileMatcher::ClearModFiles();
    ASSERT_FALSE(file->broken) << console->joined();
    EXPECT_EQ(file->includes,
              (std::vector<std::string>{"Entities/Knight/Knight.as", "Entities/Knight/KnightLogic.as"}));
    for (const auto& [path, stamp] : manager().includeStamps)
        EXPECT_EQ(path.substr(path.size() - 3), ".as") << path;
}

TEST_F(ScriptFiles, ModifiedBrokenAndRecompiled)
{
    write("Scripts/shared.as", "int shared() { return 1; }\n");
    write("Scripts/one.as", "#include \"shared\"\nvoid onInit( CBlob@ this ) {}\n");
    write("Scripts/two.as", "#include \"shared\"\nvoid onTick( CBlob@ this ) {}\n");
    start();
    CScriptFile* one = manager().FindOrCreateScript("one");
    CScriptFile* two = manager().FindOrCreateScript("two");
    ASSERT_FALSE(one->broken);
    EXPECT_FALSE(one->isModified());

    // A shared include changed on disk: both users count as modified.
    std::filesystem::last_write_time(root / "Scripts/shared.as",
                                     std::filesystem::last_write_time(root / "Scripts/shared.as") +
                                         std::chrono::seconds(5));
    EXPECT_TRUE(one->isModified());
    EXPECT_TRUE(two->isModified());
    one->Recompile();
    EXPECT_FALSE(one->broken);
    EXPECT_TRUE(one->reloadPending);
    EXPECT_FALSE(one->isModified());
    EXPECT_FALSE(two->isModified()); // the recompile refreshed the shared stamp

    // A recompile that fails leaves the file broken and asks for no reload.
    write("Scripts/two.as", "void onTick( CBlob@ this ) { nothing(); }\n");
    two->Recompile();
    EXPECT_TRUE(two->broken);
    EXPECT_FALSE(two->reloadPending);
    EXPECT_TRUE(two->isModified()); // broken files are always tried again
    EXPECT_EQ(two->hook(ScriptHook::Blob_onTick), nullptr);
}

TEST_F(ScriptFiles, ReleaseAndDestructionLeaveNoModuleBehind)
{
    write("Scripts/a.as", "void f() {}\n");
    start();
    const asUINT modules = engine()->GetModuleCount();
    {
        CScriptFile file("Scripts/a.as");
        ASSERT_TRUE(file.Build("Scripts/a.as"));
        EXPECT_EQ(engine()->GetModuleCount(), modules + 1);
        EXPECT_TRUE(file.ReleaseModule());
        EXPECT_EQ(engine()->GetModuleCount(), modules);
        EXPECT_TRUE(file.broken);
        EXPECT_EQ(manager().findSource("a"), nullptr);
        EXPECT_FALSE(file.ReleaseModule());
        ASSERT_TRUE(file.Build("Scripts/a.as"));
    }
    EXPECT_EQ(engine()->GetModuleCount(), modules);
}

TEST_F(ScriptFiles, HooksAreFoundByDeclaration)
{
    write("Scripts/hooks.as", R"(
void onTick(CBlob   @ blob) {}
void onCollision( CBlob@ this, CBlob@ other, bool solid ) {}
void onConnectFail() {}
)");
    start();
    CScriptFile* file = manager().FindOrCreateScript("hooks");
    ASSERT_FALSE(file->broken) << console->joined();
    EXPECT_NE(file->hook(ScriptHook::Blob_onTick), nullptr);
    EXPECT_NE(file->hook(ScriptHook::Blob_onCollision), nullptr);
    EXPECT_EQ(file->hook(ScriptHook::Blob_onCollision2), nullptr);
    EXPECT_EQ(file->hook(ScriptHook::Blob_onCollision3), nullptr);
    EXPECT_EQ(file->hook(ScriptHook::Blob_onCollision4), nullptr);
    EXPECT_NE(file->hook(ScriptHook::Free_onConnectFail), nullptr);
    EXPECT_EQ(file->hook(ScriptHook::Blob_onInit), nullptr);
    // The hook set holds each declaration once, in byte order.
    const std::set<std::string>& set = manager().hookDeclarations;
    EXPECT_EQ(set.size(), 139u);
    EXPECT_EQ(*set.begin(), "TileType server_onTileHit(CMap@ this, f32 damage, u32 index, TileType oldTileType)");
    auto upper = set.find("void OnCloseMenu(CRules@ this)");
    auto lower = set.find("void onBan(const string username, const int minutes, const string reason)");
    ASSERT_NE(upper, set.end());
    ASSERT_NE(lower, set.end());
    EXPECT_LT(std::distance(set.begin(), upper), std::distance(set.begin(), lower));

    // A rebuild without the hook empties its slot.
    write("Scripts/hooks.as", "void onInit( CBlob@ this ) {}\n");
    file->Recompile();
    EXPECT_EQ(file->hook(ScriptHook::Blob_onTick), nullptr);
    EXPECT_NE(file->hook(ScriptHook::Blob_onInit), nullptr);
}

TEST_F(ScriptFiles, AFunctionNamedLikeAHookBindsOnlyWithTheHooksDeclaration)
{
    struct Case
    {
        const char* source;
        std::vector<ScriptHook::Slot> bound;   // slots that hold a function
        std::vector<ScriptHook::Slot> unbound; // slots of the same names that stay empty
    };
    const std::vector<Case> cases = {
        // Another parameter list, another return type: not the hook.
        {"void onTick(CBlob@ this, int extra) {}\nint onInit(CBlob@ this) { return 0; }\n",
         {},
         {ScriptHook::Blob_onTick, ScriptHook::Blob_onInit}},
        // Overloads of one name: each binds its own slot, a wrong one beside them changes nothing.
        {"void onTick(CBlob@ this) {}\nvoid onTick(CSprite@ this) {}\nvoid onTick(int x) {}\n",
         {ScriptHook::Blob_onTick, ScriptHook::Sprite_onTick},
         {ScriptHook::Rules_onTick, ScriptHook::Map_onTick}},
        // A method or a namespaced function of a hook's name is no hook.
        {"class K { void onTick(CBlob@ this) {} }\nnamespace N { void onInit(CBlob@ this) {} }\n",
         {},
         {ScriptHook::Blob_onTick, ScriptHook::Blob_onInit}},
        // A hook whose declaration returns a value, and a free one without parameters.
        {"bool onReceiveCreateData(CBlob@ this, CBitStream@ stream) { return true; }\n"
         "void onReceiveCreateData(CSprite@ this, CBitStream@ stream) {}\nvoid onConnectFail() {}\n",
         {ScriptHook::Blob_onReceiveCreateData, ScriptHook::Free_onConnectFail},
         {ScriptHook::Sprite_onReceiveCreateData}},
    };
    start();
    int index = 0;
    for (const Case& c : cases) {
        const std::string name = "named" + std::to_string(index++);
        write("Scripts/" + name + ".as", c.source);
        CScriptFile* file = manager().FindOrCreateScript(name);
        ASSERT_FALSE(file->broken) << c.source << console->joined();
        int boundSlots = 0;
        for (int slot = 0; slot < ScriptHook::Count; ++slot)
            boundSlots += file->hook(static_cast<ScriptHook::Slot>(slot)) != nullptr;
        EXPECT_EQ(boundSlots, static_cast<int>(c.bound.size())) << c.source;
        for (ScriptHook::Slot slot : c.bound) {
            ASSERT_NE(file->hook(slot), nullptr) << c.source << " slot " << slot;
            // The bound function is the one of the hook's own declaration.
            EXPECT_EQ(file->hook(slot), file->getModule()->GetFunctionByDecl(scriptHookDeclarations[slot]));
        }
        for (ScriptHook::Slot slot : c.unbound)
            EXPECT_EQ(file->hook(slot), nullptr) << c.source << " slot " << slot;
    }
    // Every hook declaration is remembered, whichever hooks a module defines.
    EXPECT_EQ(manager().hookDeclarations.size(), 139u);
}

// Nesting: a script calls into the engine, which calls another file's hook.
CScriptFile* g_inner = nullptr;
void callInner()
{
    g_inner->CallByDecl("void inner()");
}

TEST_F(ScriptFiles, ExceptionsReportTheFileAndMarkOnlyThatFileBroken)
{
    write("Scripts/outer.as", "void outer() { record(1); callInner(); record(2); }\n");
    write("Scripts/inner.as", "void inner()\n{\n    record(10);\n    int z = 0;\n    record(10 / z);\n}\n");
    start();
    engine()->RegisterGlobalFunction("void callInner()", asFUNCTION(callInner), asCALL_CDECL);
    CScriptFile* outer = manager().FindOrCreateScript("outer");
    g_inner = manager().FindOrCreateScript("inner");
    ASSERT_FALSE(outer->broken) << console->joined();
    CWorldTask world;

    EXPECT_TRUE(outer->CallByDecl("void outer()"));
    EXPECT_EQ(recorded(), (std::vector<long long>{1, 10, 2}));
    EXPECT_TRUE(g_inner->broken);
    EXPECT_FALSE(outer->broken);
    EXPECT_TRUE(manager().runningFiles.empty());
    EXPECT_EQ(manager().currentScriptName, "Scripts/inner.as");
    EXPECT_TRUE(console->has("Script: Exception occurred while executing 'Scripts/inner.as'; Line 5 Column 5; in "
                             "function: void inner()\nDivide by zero"))
        << console->joined();
    // The trace follows, with the call stack of the failed run.
    EXPECT_TRUE(console->has("PRINTING SCRIPT EXECUTION TRACE"));
    EXPECT_TRUE(console->has("#1: Scripts/inner.as:5: void inner()")) << console->joined();

    // On a server the broken file no longer runs; the wrapper says so.
    recorded().clear();
    EXPECT_FALSE(g_inner->CallByDecl("void inner()"));
    EXPECT_TRUE(recorded().empty());
}

TEST_F(ScriptFiles, ExceptionBeforeTheWorldExistsGoesToStandardOutput)
{
    write("Scripts/fail.as", "void f() { int z = 0; record(1 / z); }\n");
    start();
    CScriptFile* file = manager().FindOrCreateScript("fail");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(file->CallByDecl("void f()"));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("\n SCRIPT WARNING: Script: Exception occurred while executing 'Scripts/fail.as'; Line 1"),
              std::string::npos)
        << out;
}

TEST_F(ScriptFiles, WrappersRefuseWhatMustNotRun)
{
    write("Scripts/client.as", "#define CLIENT_ONLY\nvoid f() { record(1); }\n");
    start();
    CScriptFile* client = manager().FindOrCreateScript("client");
    CScriptFile empty("nothing");
    const size_t lines = console->lines.size();
    EXPECT_FALSE(empty.CallByDecl("void f()"));
    EXPECT_FALSE(client->CallByDecl("void f()"));
    EXPECT_FALSE(client->CallByDecl("void missing()"));
    EXPECT_EQ(console->lines.size(), lines);
    setServer(false);
    EXPECT_TRUE(client->CallByDecl("void f()"));
    EXPECT_EQ(recorded(), (std::vector<long long>{1}));
}

TEST_F(ScriptFiles, TimeoutBookkeepingFollowsTheOutermostCall)
{
    write("Scripts/outer.as", "void outer() { callInner(); }\n");
    write("Scripts/inner.as", "void inner() { record(1); }\n");
    start();
    engine()->RegisterGlobalFunction("void callInner()", asFUNCTION(callInner), asCALL_CDECL);
    CScriptFile* outer = manager().FindOrCreateScript("outer");
    g_inner = manager().FindOrCreateScript("inner");

    EXPECT_TRUE(outer->CallByDecl("void outer()"));
    EXPECT_EQ(manager().callCounter.load(), 0u);
    timeoutScripts = 2.0f;
    EXPECT_TRUE(outer->CallByDecl("void outer()"));
    EXPECT_TRUE(outer->CallByDecl("void outer()"));
    EXPECT_EQ(manager().callCounter.load(), 2u);
    EXPECT_EQ(manager().scriptRunning.load(), 0);
}

// The watchdog's abort from another thread ends an endless loop. Like the
// watchdog, the thread asks again while the call has not come back: an
// abort that lands before the context starts executing is cleared by it.
TEST_F(ScriptFiles, AnAbortedRunIsReportedAsATimeout)
{
    write("Scripts/loop.as", "void spin() { while (true) {} }\n");
    start();
    CScriptFile* file = manager().FindOrCreateScript("loop");
    timeoutScripts = 1.0f;
    std::atomic<bool> returned{false};
    std::thread watchdog([this, &returned] {
        while (!returned.load()) {
            if (manager().scriptRunning.load() != 0)
                manager().AbortRunningScript();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    EXPECT_FALSE(file->CallByDecl("void spin()"));
    returned = true;
    watchdog.join();
    EXPECT_TRUE(file->broken);
    EXPECT_TRUE(console->has("ERROR Scripts/loop.as:1:15: Timeout occurred while in function \"void spin()\""))
        << console->joined();
    EXPECT_EQ(manager().scriptRunning.load(), 0);
    // The file is broken: it no longer runs on a server.
    EXPECT_FALSE(file->CallByDecl("void spin()"));
}

// The budget's refusal stops the call that met it, not the script: the file
// stays sound and runs on (on a server too, where a broken file runs no
// more), while any other exception still marks it broken.
TEST_F(ScriptFiles, TheBudgetsRefusalLeavesTheScriptFileSound)
{
    write("Scripts/greedy.as", "array<int> kept;\n"
                               "void fill() { kept.resize(64 << 20); }\n"
                               "void ok() { record(kept.length); }\n"
                               "void fault() { array<int> a; a[3] = 1; }\n");
    start();
    setServer(true);
    CScriptFile* file = manager().FindOrCreateScript("greedy");
    ASSERT_NE(file, nullptr);
    ASSERT_FALSE(file->broken) << console->joined();
    setScriptMemoryBudget(scriptMemoryHeld() + (size_t(16) << 20));
    EXPECT_FALSE(file->CallByDecl("void fill()"));
    followScriptMemorySettings();
    EXPECT_NE(console->joined().find("Out of script memory: an array"), std::string::npos) << console->joined();
    EXPECT_FALSE(file->broken);
    recorded().clear();
    EXPECT_TRUE(file->CallByDecl("void ok()"));
    EXPECT_EQ(recorded(), std::vector<long long>{0});
    EXPECT_FALSE(file->CallByDecl("void fault()"));
    EXPECT_TRUE(file->broken);
}

// A destructor the engine runs outside any call of the game's (the
// collector's, here) in a client that runs its server's scripts is under the
// client's bound: it is aborted with its line and the collection ends.
TEST_F(ScriptFiles, ADestructorRunOutsideAnyCallIsBoundedInAClientOfAServer)
{
    write("Scripts/evil.as", "class Evil { Evil@ self; ~Evil() { while (true) {} } }\n"
                             "void make() { Evil e; @e.self = e; }\n");
    setServer(false);
    start();
    CScriptFile* file = manager().FindOrCreateScript("evil");
    ASSERT_NE(file, nullptr);
    scriptorigin::setReceivedScriptsLoaded(true);
    EXPECT_TRUE(file->CallByDecl("void make()"));
    engine()->GarbageCollect(asGC_FULL_CYCLE | asGC_DESTROY_GARBAGE | asGC_DETECT_GARBAGE);
    EXPECT_NE(console->joined().find("Timeout occurred while in function \"Evil::~Evil()\""), std::string::npos)
        << console->joined();
    EXPECT_TRUE(manager().requestedContexts.empty());
    EXPECT_FALSE(manager().scriptCallRunning());
}

// What the code running now is, as a destructor asks it: 1 for a server's
// code, 0 for the process's own.
void recordOrigin() { scripttest::recordValue(receivedCodeRunning() ? 1 : 0); }

// A call that throws leaves its locals on the context's stack; whenever they
// go (the caller's next call, the engine's shutdown letting go of the shared
// context), their destructors are the code that made them: a server's, on a
// client that runs its scripts.
TEST_F(ScriptFiles, TheLocalsOfACallThatThrewAreDestroyedAsTheCodeThatMadeThem)
{
    write("Scripts/fail.as", "class Probe { ~Probe() { origin(); } }\n"
                             "void throws() { Probe p; array<int> a; a[1] = 0; }\n");
    setServer(false);
    start();
    ASSERT_GE(engine()->RegisterGlobalFunction("void origin()", asFUNCTION(recordOrigin), asCALL_CDECL), 0);
    CScriptFile* file = manager().FindOrCreateScript("fail");
    ASSERT_NE(file, nullptr);
    ASSERT_FALSE(file->broken) << console->joined();
    scriptorigin::setReceivedScriptsLoaded(true);
    // Through a call of its own, which puts the shared context back after.
    EXPECT_FALSE(file->CallByDecl("void throws()"));
    EXPECT_EQ(recorded(), (std::vector<long long>{1}));
    // Through the shared context as the hooks call it: prepared and run.
    asIScriptContext* context = manager().getSharedContext();
    ASSERT_NE(context, nullptr);
    asIScriptFunction* throws = file->getModule()->GetFunctionByDecl("void throws()");
    ASSERT_GE(context->Prepare(throws), 0);
    file->Execute(context);
    EXPECT_EQ(recorded(), (std::vector<long long>{1, 1}));
    // Run past the host's calls, its stack left as it is, until the engine's
    // shutdown lets go of the shared context.
    ASSERT_GE(context->Prepare(throws), 0);
    {
        ReceivedCodeScope received;
        context->Execute();
    }
    EXPECT_EQ(recorded(), (std::vector<long long>{1, 1}));
    manager().ShutdownEngine();
    EXPECT_EQ(recorded(), (std::vector<long long>{1, 1, 1}));
    EXPECT_FALSE(receivedCodeRunning());
}

} // namespace
