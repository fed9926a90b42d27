/*
 * Checks how the script manager turns a requested name into a script record, and what it does with
 * the records it lists. Most cases put script files into the index with write(), start the engine,
 * then ask for records and compare pointers, paths and list sizes. Scripts report back through
 * record(), which appends to one shared list that SetUp clears, so an expected vector is the order
 * of the calls in that test.
 */
#include <angelscript.h>
#include <gtest/gtest.h>

#include "script/ScriptHolder.h"
#include "ScriptTestHost.h"

using namespace AngelScript;
using scripttest::recorded;

namespace {

class ScriptLookup : public scripttest::ScriptHostTest
{
};

TEST_F(ScriptLookup, BareNameNameWithExtensionAndPathShareOneRecord)
{
    write("Scripts/Things/Crate.as", "void f() {}\n");
    start();
    CScriptFile* first = manager().FindOrCreateScript("Crate");
    EXPECT_EQ(first->path, "Scripts/Things/Crate.as");
    EXPECT_EQ(manager().FindOrCreateScript("Crate.as"), first);
    EXPECT_EQ(manager().FindOrCreateScript("Scripts/Things/Crate.as"), first);
    // FindScript takes the key, here the file name in lower case without folder and extension, so
    // "crate" reaches Scripts/Things/Crate.as.
    EXPECT_EQ(manager().FindScript("crate"), first);
    EXPECT_EQ(manager().getScriptFiles().size(), 1u);
}

// A name the file index does not know gives one broken record, shared by
// every later request; nothing is discarded under another record.
TEST_F(ScriptLookup, RepeatedRequestsForAMissingNameReuseTheFirstRecord)
{
    start();
    // The count is taken before the first request because only the difference matters: the broken
    // record brings one module of its own, and the five repeats add none.
    const asUINT modules = engine()->GetModuleCount();
    CScriptFile* first = manager().FindOrCreateScript("missing");
    EXPECT_TRUE(first->broken);
    EXPECT_TRUE(first->path.empty());
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(manager().FindOrCreateScript("missing"), first);
    EXPECT_EQ(manager().getScriptFiles().size(), 1u);
    EXPECT_EQ(engine()->GetModuleCount(), modules + 1);
    // The name was asked for without an extension, yet the line shows 'missing.as'.
    EXPECT_TRUE(console->has("Script filename was blank for matched script'missing.as'.")) << console->joined();
    // TearDown still destroys the script system after this, so that has to work with the engine
    // already shut down.
    manager().ShutdownEngine();
}

// Two files with one key: the newer record is found first; both keep their
// own modules, and tearing everything down frees each exactly once.
TEST_F(ScriptLookup, TwoPathsWithOneKeyKeepTwoRecords)
{
    write("Scripts/a/thing.as", "void which() { record(1); }\n");
    write("Mods/m/thing.as", "void which() { record(2); }\n");
    start();
    CScriptFile* first = manager().FindOrCreateScript("Scripts/a/thing.as");
    CScriptFile* second = manager().FindOrCreateScript("Mods/m/thing.as");
    EXPECT_NE(first, second);
    // The line names the path of the record already held first, then the path just requested.
    EXPECT_TRUE(console->has("Script filename conflict! filename: 'Scripts/a/thing.as' (requested 'Mods/m/thing.as')"))
        << console->joined();
    EXPECT_EQ(manager().FindScript("thing"), second);
    // A full path is not a key, so this finds nothing although a record with that path is listed.
    EXPECT_EQ(manager().FindScript("Scripts/a/thing.as"), nullptr);
    first->CallByDecl("void which()");
    second->CallByDecl("void which()");
    EXPECT_EQ(recorded(), (std::vector<long long>{1, 2}));
    // Rebuilding one leaves the other's module alone.
    first->Recompile();
    second->CallByDecl("void which()");
    EXPECT_EQ(recorded().back(), 2);
}

TEST_F(ScriptLookup, UnlistedRecordsAreBuiltAnewAndOwnedByTheCaller)
{
    write("Scripts/stats.as", "void f() {}\n");
    start();
    // With false the record is not listed and the caller must delete it. The pointers are locals,
    // so both records go before TearDown destroys the engine.
    std::unique_ptr<CScriptFile> a(manager().FindOrCreateScript("stats", false));
    std::unique_ptr<CScriptFile> b(manager().FindOrCreateScript("stats", false));
    EXPECT_NE(a.get(), b.get());
    EXPECT_FALSE(a->broken);
    EXPECT_FALSE(b->broken);
    EXPECT_TRUE(manager().getScriptFiles().empty());
}

TEST_F(ScriptLookup, RunScriptFunction)
{
    write("Scripts/autostart.as", "void Configure() { record(7); }\n");
    // CLIENT_ONLY makes the run fail while this process hosts the server, which SetUp turns on;
    // the same call succeeds after setServer(false).
    write("Scripts/client.as", "#define CLIENT_ONLY\nvoid Run() { record(8); }\n");
    start();
    EXPECT_TRUE(manager().RunScriptFunction("Scripts/autostart.as", "void Configure()", false));
    EXPECT_TRUE(manager().getScriptFiles().empty()); // a temporary file, gone again
    EXPECT_TRUE(manager().RunScriptFunction("autostart", "void Configure()", true));
    EXPECT_FALSE(manager().RunScriptFunction("autostart", "void Missing()", true));
    EXPECT_FALSE(manager().RunScriptFunction("client", "void Run()", true));
    setServer(false);
    EXPECT_TRUE(manager().RunScriptFunction("client", "void Run()", true));
    // The first 7 is from the temporary file, the second from the bare name, and the 8 from the
    // client run. The missing function and the refused run recorded nothing.
    EXPECT_EQ(recorded(), (std::vector<long long>{7, 7, 8}));
    EXPECT_FALSE(manager().RunScriptFunction("nowhere", "void Run()", true));
    EXPECT_TRUE(console->has("Script not found, unable to create nowhere")) << console->joined();
}

TEST_F(ScriptLookup, GetCurrentScriptNameFollowsBuildsAndCalls)
{
    // The script records the length of the name it sees: "Scripts/" and "outer.as" are 8
    // characters each, hence 16 below.
    write("Scripts/outer.as", "void outer() { record(getCurrentScriptName().length); }\n");
    start();
    EXPECT_EQ(manager().currentScriptName, "");
    CScriptFile* file = manager().FindOrCreateScript("outer");
    ASSERT_FALSE(file->broken) << console->joined();
    // The name stays set once the build is over.
    EXPECT_EQ(manager().currentScriptName, "Scripts/outer.as");
    EXPECT_TRUE(file->CallByDecl("void outer()"));
    EXPECT_EQ(recorded(), (std::vector<long long>{16}));
}

TEST_F(ScriptLookup, QueueOnReloadMarksLoadedFiles)
{
    write("Scripts/plain.as", "void f() {}\n");
    write("Scripts/always.as", "#define ALWAYS_ONRELOAD\nvoid f() {}\n");
    start();
    CScriptFile* plain = manager().FindOrCreateScript("plain");
    CScriptFile* always = manager().FindOrCreateScript("always");
    CScriptFile* missing = manager().FindOrCreateScript("gone");
    plain->ReleaseModule(); // no module: never marked
    // An entry to lose: QueueOnReload must leave the log empty.
    manager().messageLog.push_back({"x", "y", 1, 1});

    manager().QueueOnReload(true);
    EXPECT_FALSE(plain->reloadPending);
    EXPECT_TRUE(always->reloadPending);
    EXPECT_TRUE(manager().messageLog.empty());
    EXPECT_TRUE(console->has("------ ONRELOAD -------"));

    // Building again gives plain a module, so the next call can mark it.
    ASSERT_TRUE(plain->Build(plain->path));
    // Cleared by hand, or the check below would pass on the mark left by the first call.
    always->reloadPending = false;
    manager().QueueOnReload(false);
    EXPECT_TRUE(plain->reloadPending);
    EXPECT_TRUE(always->reloadPending);
    EXPECT_TRUE(missing->reloadPending); // it holds its (empty) module

    // Without the server role the call marks nothing and only says why.
    setServer(false);
    plain->reloadPending = false;
    manager().QueueOnReload(false);
    EXPECT_FALSE(plain->reloadPending);
    EXPECT_EQ(console->lines.back().text, "Only server can reload scripts");
}

} // namespace
