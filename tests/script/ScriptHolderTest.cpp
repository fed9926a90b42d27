#include <angelscript.h>
#include <gtest/gtest.h>

#include "blob/Blob.h"
#include "data/HashedStringTable.h"
#include "data/NameHash.h"
#include "script/ScriptHolder.h"
#include "ScriptTestHost.h"

using namespace AngelScript;
using scripttest::recorded;

namespace {

// A blob whose world is ready and whose init calls the file's onInit hook
// (the hooks' holder is a blob: scripts see it as CBlob).
class TestHolder : public CBlob
{
public:
    TestHolder() : CBlob("holder") { owner = this; }
    bool worldHasMapAndRules() override { return worldReady; }
    void InitScripts() override { CScriptHolder::InitScripts(); }
    void InitScript(CScriptFile* file) override
    {
        inits.push_back(file->key);
        CallHook(file, file->hook(ScriptHook::Blob_onInit));
    }
    bool shouldRemoveScript(ScriptData* data) override { return data->runFlags & (1u << 13); }
    bool worldReady = true;
    std::vector<std::string> inits;
};

class ScriptHolders : public scripttest::ScriptHostTest
{
protected:
    void startWithHolderType()
    {
        // Blobs are holders: the object the hooks receive is the holder itself,
        // with the holder's script methods.
        start();
    }
};

TEST_F(ScriptHolders, AdditionsAndRemovalsWaitForTheHousekeeping)
{
    write("Scripts/Foo.as", "void onInit( CBlob@ this ) { record(1); }\n");
    write("Scripts/Bar.as", "void onInit( CBlob@ this ) { record(2); }\n");
    startWithHolderType();
    TestHolder holder;
    EXPECT_TRUE(holder.AddScript("Scripts/Foo.as"));
    EXPECT_FALSE(holder.hasScript("foo"));
    EXPECT_TRUE(holder.AddScript("foo")); // queued once
    EXPECT_EQ(holder.pendingAdd.size(), 1u);
    holder.ScriptHousekeeping();
    EXPECT_TRUE(holder.hasScript("Other/FOO.as"));
    EXPECT_TRUE(holder.initialised);
    EXPECT_EQ(holder.inits, (std::vector<std::string>{"foo"}));
    EXPECT_EQ(recorded(), (std::vector<long long>{1}));

    // Removal and re-adding in one tick: the removal stands.
    EXPECT_TRUE(holder.RemoveScript("foo"));
    EXPECT_TRUE(holder.AddScript("foo"));
    holder.ScriptHousekeeping();
    EXPECT_FALSE(holder.hasScript("foo"));
    EXPECT_EQ(holder.removedScripts.size(), 1u);

    // Added again later: a fresh entry and no second init.
    EXPECT_TRUE(holder.AddScript("foo"));
    holder.ScriptHousekeeping();
    ASSERT_TRUE(holder.hasScript("foo"));
    EXPECT_EQ(holder.scriptDataAt(0)->tickFrequency, 1u);
    EXPECT_FLOAT_EQ(holder.scriptDataAt(0)->runProximityRadius, 32.0f);
    EXPECT_EQ(holder.inits.size(), 1u);

    // Cancelling a queued addition; removing what is not there.
    EXPECT_TRUE(holder.AddScript("bar"));
    EXPECT_TRUE(holder.RemoveScript("bar"));
    EXPECT_FALSE(holder.RemoveScript("nothing"));
    holder.ScriptHousekeeping();
    EXPECT_FALSE(holder.hasScript("bar"));
}

TEST_F(ScriptHolders, ABrokenFileHoldsBackInitialisation)
{
    write("Scripts/good.as", "void onInit( CBlob@ this ) { record(1); }\n");
    write("Scripts/bad.as", "void onInit( CBlob@ this ) { nothing(); }\n");
    startWithHolderType();
    TestHolder holder;
    holder.AddScript("good");
    holder.AddScript("bad");
    holder.InitScripts();
    EXPECT_FALSE(holder.initialised);
    EXPECT_TRUE(holder.brokenScripts);
    EXPECT_TRUE(holder.inits.empty());

    write("Scripts/bad.as", "void onInit( CBlob@ this ) { record(2); }\n");
    manager().FindScript("bad")->Recompile();
    holder.ScriptHousekeeping();
    EXPECT_TRUE(holder.initialised);
    EXPECT_EQ(recorded(), (std::vector<long long>{1, 2}));
}

// A script keeps its entry's handle; the entry stays valid after the holder
// dropped it and after the holder itself is gone.
TEST_F(ScriptHolders, ScriptDataHandlesOutliveTheirEntries)
{
    write("Scripts/keeper.as", R"(
ScriptData@ kept;
void onInit( CBlob@ this )
{
    @kept = this.getCurrentScript();
    kept.tickFrequency = 3;
    kept.runFlags = Script::tick_onground;
    kept.tickIfTag = "awake";
}
void afterwards() { record(kept.tickFrequency); kept.runFlags = 0; }
)");
    startWithHolderType();
    CScriptFile* file = manager().FindOrCreateScript("keeper");
    ASSERT_FALSE(file->broken) << console->joined();
    const long long created = ScriptData::createdCount();
    {
        TestHolder holder;
        holder.AddScript("keeper");
        holder.ScriptHousekeeping();
        ScriptData* data = holder.findScriptData(file);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->tickFrequency, 3u);
        EXPECT_EQ(data->tickIfTag, "awake");
        EXPECT_FALSE(data->tickDue(4));
        EXPECT_TRUE(data->tickDue(6));
        EXPECT_TRUE(data->runFlagsAllow(1u << 5));  // tick_not_onground unmet: not asked for
        EXPECT_FALSE(data->runFlagsAllow(1u << 4)); // tick_onground unmet

        // Entries added later do not move the kept one.
        write("Scripts/more.as", "void f() {}\n");
        holder.AddScript("more");
        holder.ScriptHousekeeping();
        holder.RemoveScript("keeper");
        holder.ScriptHousekeeping();
        EXPECT_EQ(holder.findScriptData(file), nullptr);
    }
    // The script's handle still reads and writes its detached entry.
    EXPECT_TRUE(file->CallByDecl("void afterwards()"));
    EXPECT_EQ(recorded(), (std::vector<long long>{3}));
    manager().ShutdownEngine(); // releases the script's handle
    EXPECT_EQ(ScriptData::createdCount() - created, 2);
    EXPECT_EQ(ScriptData::destroyedCount(), ScriptData::createdCount());
}

TEST_F(ScriptHolders, GetCurrentScriptOutsideAScript)
{
    startWithHolderType();
    TestHolder holder;
    EXPECT_EQ(holder.getCurrentScript(), nullptr);
    EXPECT_TRUE(console->has("No scripts in stack!"));
    EXPECT_EQ(console->lines.back().colour, ConsoleColour::WARNING.color);
}

TEST_F(ScriptHolders, RemoveAfterThisRemovesAtTheNextHousekeeping)
{
    write("Scripts/once.as", "void onInit( CBlob@ this ) { this.getCurrentScript().runFlags |= Script::remove_after_this; }\n");
    startWithHolderType();
    TestHolder holder;
    holder.AddScript("once");
    holder.ScriptHousekeeping();
    EXPECT_TRUE(holder.hasScript("once"));
    holder.ScriptHousekeeping();
    EXPECT_FALSE(holder.hasScript("once"));
}

TEST_F(ScriptHolders, BuildsEnterTheirNamesInTheHashedStringTable)
{
    write("Scripts/named.as", "#include \"helper\"\n#define CUSTOM_WORD\nvoid f() {}\n");
    write("Scripts/helper.as", "void g() {}\n");
    start();
    manager().FindOrCreateScript("named");
    for (const char* name : {"named", "helper", "CUSTOM_WORD", "DOVEREV"})
        EXPECT_EQ(getHashedStringTable().lookup(NameHash(name)), name);
}

} // namespace
