// What scripts see of blobs: the fixture that uses the whole interface, the
// handles a script keeps across a blob's removal, the net id look-up, the
// quantity bounds and the list queries.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>

#include "app/Entity.h"
#include "app/InstanceReport.h"
#include "game/WorldTask.h"
#include "blob/BlobScriptWorld.h"
#include "blob/Blob.h"
#include "console/RateBoundedLine.h"
#include "map/Map.h"
#include "net/NetObject.h"
#include "rules/Rules.h"
#include "script/ScriptLibraryMemory.h"
#include "script/ScriptTestHost.h"
#include "support/TestPaths.h"

namespace {

using scripttest::recorded;


using blobtest::readWhole;

// The fixture's blob config with other scripts.
std::string configWithScripts(const std::string& scripts)
{
    return blobtest::configWithScripts("scripts/fixture.cfg", "@$scripts = BlobInterfaceFixture.as", scripts);
}

class BlobScriptInterfaceTest : public blobtest::BlobScriptWorldTest
{
protected:
    // A world with a small map and rules, so that blob scripts start.
    void startWorld(const std::string& blobScripts)
    {
        write("Rules/gamemode.cfg", "gamemode_name = Test\n");
        write("fixture.cfg", configWithScripts(blobScripts));
        BlobScriptWorldTest::startWorld();
        loadRules();
    }

    CScriptFile* script(const std::string& name, const std::string& text)
    {
        write(name, text);
        CScriptFile* file = manager().FindOrCreateScript(name);
        EXPECT_NE(file, nullptr);
        EXPECT_NE(file ? file->getModule() : nullptr, nullptr) << console->joined();
        return file;
    }

    // Calls a function of the file whose arguments setArgs sets; false when
    // it is missing or did not finish.
    template <typename SetArgs>
    bool call(CScriptFile* file, const char* declaration, SetArgs setArgs)
    {
        AngelScript::asIScriptFunction* function = file->getModule()->GetFunctionByDecl(declaration);
        if (!function)
            return false;
        AngelScript::asIScriptContext* context = engine()->CreateContext();
        context->Prepare(function);
        setArgs(context);
        const int result = context->Execute();
        context->Release();
        return result == AngelScript::asEXECUTION_FINISHED;
    }
    bool find(CScriptFile* file, u16 id)
    {
        return call(file, "void find(u16 id)", [&](AngelScript::asIScriptContext* c) { c->SetArgWord(0, id); });
    }

    bool setQuantity(CScriptFile* file, CBlob* blob, int value)
    {
        return call(file, "void set(CBlob@ b, int v)", [&](AngelScript::asIScriptContext* c) {
            c->SetArgObject(0, blob);
            c->SetArgDWord(1, static_cast<AngelScript::asDWORD>(value));
        });
    }

    bool sawLineContaining(const std::string& part) const
    {
        return std::any_of(console->lines.begin(), console->lines.end(),
                           [&](const scripttest::Line& l) { return l.text.find(part) != std::string::npos; });
    }

    // Runs the world's entity pass until the blob is gone from the blob list.
    void tickUntilGone(CBlob* blob)
    {
        for (int tick = 0; tick < 10 && std::count(CBlob::blobList.begin(), CBlob::blobList.end(), blob); ++tick)
            UpdateEntities(world->entities);
    }
};

TEST_F(BlobScriptInterfaceTest, TheFixtureUsesEveryDeclarationAndItsChecksHold)
{
    write("BlobInterfaceFixture.as", readWhole(orvtest::dataFile("scripts/BlobInterfaceFixture.as")));
    startWorld("BlobInterfaceFixture.as");
    CBlob* blob = server_CreateBlob("fixture.cfg", true);
    ASSERT_NE(blob, nullptr);
    EXPECT_TRUE(console->has("Blob interface fixture: 0 failed")) << console->joined();
    EXPECT_EQ(blob->quantity, 65535);

    // Every member the engine knows of CBlob, and every blob global, is
    // named in the fixture (so that each was compiled against there).
    const std::string fixture = readWhole(orvtest::dataFile("scripts/BlobInterfaceFixture.as"));
    AngelScript::asITypeInfo* type = engine()->GetTypeInfoByName("CBlob");
    ASSERT_NE(type, nullptr);
    // The shape's own interface adds the read-only "shape" accessor to CBlob;
    // the shape fixture covers it.
    for (AngelScript::asUINT i = 0; i < type->GetMethodCount(); ++i) {
        const std::string name = type->GetMethodByIndex(i)->GetName();
        if (name != "get_shape")
            EXPECT_NE(fixture.find("." + name + "("), std::string::npos) << name;
    }
    for (AngelScript::asUINT i = 0; i < type->GetPropertyCount(); ++i) {
        const char* name = nullptr;
        type->GetProperty(i, &name);
        EXPECT_NE(fixture.find(std::string(".") + name + " ="), std::string::npos) << name;
    }
    for (const char* global : {"server_CreateBlob(", "server_CreateBlobNoInit(", "getBlobByNetworkID(", "getBlobs(",
                               "getBlobByName(", "getBlobsByName(", "getBlobsByTag(", "getRespawnBlobs("})
        EXPECT_NE(fixture.find(global), std::string::npos) << global;
    // The declarations of the interface, counted from its list: methods of
    // CBlob (overloads each, and the shape's accessor) and fields.
    EXPECT_EQ(type->GetMethodCount(), 273u + 1u);
    EXPECT_EQ(type->GetPropertyCount(), 12u);
}

TEST_F(BlobScriptInterfaceTest, AKeptHandleOutlivesTheBlobAsADetachedBlob)
{
    startWorld("");
    CScriptFile* file = script("Keep.as", R"as(
CBlob@ kept;
u16 keptId;
void keep(CBlob@ b) { @kept = b; keptId = b.getNetworkID(); b.set("self", @b); }
void useAfter()
{
	record(kept is null ? 1 : 0);
	record(kept.getNetworkID());
	record(kept.getName() == "fixture" ? 1 : 0);
	record(getBlobByNetworkID(keptId) is null ? 1 : 0);
	kept.Tag("late");
	record(kept.hasTag("late") ? 1 : 0);
	kept.server_Die();
	kept.server_SetQuantity(3);
	record(kept.getQuantity());
	record(kept.getShape() is null ? 1 : 0);
	record(kept.AddScript("Keep.as") ? 1 : 0);
	kept.SendCommand(kept.addCommandID("x"));
	CBlob@[] all;
	record(getBlobs(all) ? 1 : 0);
	CBlob@ self;
	record(kept.get("self", @self) ? 1 : 0);
}
void drop() { @kept = null; }
)as");
    ASSERT_NE(file, nullptr);
    const s32 deletedBefore = instanceCounter(CountedClass::CActor).deleted;
    CBlob* blob = server_CreateBlob("fixture.cfg", true);
    ASSERT_NE(blob, nullptr);
    ASSERT_TRUE(file->CallByDeclArgs("void keep(CBlob@ b)", 1, blob));
    blob->SetDead(true, 1);
    tickUntilGone(blob);
    EXPECT_EQ(std::count(CBlob::blobList.begin(), CBlob::blobList.end(), blob), 0);
    EXPECT_EQ(instanceCounter(CountedClass::CActor).deleted, deletedBefore);
    ASSERT_TRUE(file->CallByDeclArgs("void useAfter()", 0));
    EXPECT_EQ(recorded(), (std::vector<long long>{0, 0, 1, 1, 1, 3, 1, 1, 0, 0}));
    // The last handle goes: the blob goes with it.
    ASSERT_TRUE(file->CallByDeclArgs("void drop()", 0));
    EXPECT_EQ(instanceCounter(CountedClass::CActor).deleted, deletedBefore + 1);
}

// A script that adds a new command name every call, without end, on a blob
// or on the rules: each name's entry counts against the script memory
// budget, so the script is refused (its exception, the budget's line) long
// before the process's memory goes; the names already added keep their ids,
// and what the tables held is given back when they go.
TEST_F(BlobScriptInterfaceTest, CommandNamesAddedWithoutEndMeetTheScriptMemoryBudget)
{
    startWorld("");
    // A script stopped by an exception is not run again: one file a step.
    const std::string stem = "string stem = 'command'; for (int i = 0; i < 10; i++) stem += stem;";
    CScriptFile* onBlob = script("NamesOnBlob.as", "void fill(CBlob@ b) { " + stem +
                                                      " record(b.addCommandID('first'));"
                                                      " for (int i = 0; i < 100000000; i++) b.addCommandID(stem + i);"
                                                      " record(-1); }");
    CScriptFile* onRules = script("NamesOnRules.as", "void fill() { " + stem +
                                                        " record(getRules().addCommandID('first'));"
                                                        " for (int i = 0; i < 100000000; i++)"
                                                        " getRules().addCommandID(stem + i); record(-1); }");
    CScriptFile* again = script("NamesAgain.as", "void again(CBlob@ b) { record(b.addCommandID('first'));"
                                                 " record(getRules().addCommandID('first')); }");
    ASSERT_TRUE(onBlob && onRules && again);
    CBlob* blob = server_CreateBlob("fixture.cfg", true);
    ASSERT_NE(blob, nullptr);
    const u8 blobFirst = u8(101 + blob->commandNames.size());
    const u8 rulesFirst = u8(CRules::kFirstCommandId + world->rules->command_ids.size());
    setScriptMemoryBudget(scriptMemoryHeld() + (size_t(8) << 20));
    EXPECT_FALSE(onBlob->CallByDeclArgs("void fill(CBlob@ b)", 1, blob)) << "refused: the script's exception";
    setScriptMemoryBudget(scriptMemoryHeld() + (size_t(8) << 20));
    EXPECT_FALSE(onRules->CallByDeclArgs("void fill()", 0));
    EXPECT_EQ(recorded(), (std::vector<long long>{blobFirst, rulesFirst}));
    EXPECT_TRUE(sawLineContaining("Out of script memory: a command name")) << console->joined();
    // The tables stopped at the budget: about a thousand long names each, not 10^8.
    EXPECT_LT(blob->commandNames.size(), size_t(2) << 10);
    EXPECT_LT(world->rules->command_ids.size(), size_t(2) << 10);
    EXPECT_GT(blob->commandNamesShare.bytes(), size_t(6) << 20);
    EXPECT_GT(world->rules->commandIdsShare.bytes(), size_t(6) << 20);
    // The first names keep their ids.
    followScriptMemorySettings();
    ASSERT_TRUE(again->CallByDeclArgs("void again(CBlob@ b)", 1, blob)) << console->joined();
    EXPECT_EQ(recorded(), (std::vector<long long>{blobFirst, rulesFirst, blobFirst, rulesFirst}));
    // The blob's table is given back when the blob goes.
    const size_t withBoth = scriptMemoryHeld();
    const size_t blobTable = blob->commandNamesShare.bytes();
    blob->SetDead(true, 1);
    tickUntilGone(blob);
    EXPECT_LE(scriptMemoryHeld(), withBoth - blobTable + (size_t(64) << 10));
}

// A script that names new typed values without end on a blob (a read makes
// the entry as a write does) or stores long texts and streams under them:
// each entry and the room of its value count against the script memory
// budget, so the script is refused long before the process's memory goes,
// and what the holder held is given back when the blob goes.
TEST_F(BlobScriptInterfaceTest, PropertiesNamedWithoutEndMeetTheScriptMemoryBudget)
{
    startWorld("");
    struct Case
    {
        const char* name;
        const char* body; // given `CBlob@ b`; records -1 once past the greedy part (it never should)
    };
    const Case cases[] = {
        {"values set", "for (int i = 0; i < 100000000; i++) b.set_u8('value' + i, 1);"},
        {"values read", "for (int i = 0; i < 100000000; i++) b.get_u32('value' + i);"},
        {"tags", "for (int i = 0; i < 100000000; i++) b.Tag('tag' + i);"},
        {"long names", "string n = 'name'; for (int i = 0; i < 10; i++) n += n;"
                       " for (int i = 0; i < 100000000; i++) b.set_bool(n + i, true);"},
        {"long texts", "string t = 'text'; for (int i = 0; i < 13; i++) t += t;"
                       " for (int i = 0; i < 100000000; i++) b.set_string('t' + i, t);"},
        {"streams", "CBitStream s; string t = 'text'; for (int i = 0; i < 13; i++) t += t;"
                    " for (int i = 0; i < 8; i++) s.write_string(t);"
                    " for (int i = 0; i < 100000000; i++) b.set_CBitStream('s' + i, s);"},
    };
    // A call after the refused one lets go of its variables (the blob's handle among them).
    CScriptFile* after = script("PropertiesAfter.as", "void after() { record(1); }");
    ASSERT_TRUE(after);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A script stopped by an exception is not run again: one file a case.
        CScriptFile* file = script("Properties" + std::to_string(n++) + ".as",
                                   std::string("void fill(CBlob@ b) { ") + c.body + " record(-1); }");
        ASSERT_TRUE(file);
        CBlob* blob = server_CreateBlob("fixture.cfg", true);
        ASSERT_NE(blob, nullptr);
        const size_t entriesBefore = blob->properties.size();
        setScriptMemoryBudget(scriptMemoryHeld() + (size_t(8) << 20));
        EXPECT_FALSE(file->CallByDeclArgs("void fill(CBlob@ b)", 1, blob)) << "refused: the script's exception";
        followScriptMemorySettings();
        EXPECT_TRUE(recorded().empty());
        EXPECT_TRUE(sawLineContaining("Out of script memory: a property")) << console->joined();
        ASSERT_TRUE(after->CallByDecl("void after()"));
        recorded().clear();
        // The holder stopped at the budget: some ten thousand entries, not 10^8.
        EXPECT_LT(blob->properties.size(), entriesBefore + (size_t(128) << 10));
        EXPECT_GT(blob->propertiesShare.bytes(), size_t(6) << 20);
        const size_t withBlob = scriptMemoryHeld();
        const size_t held = blob->propertiesShare.bytes();
        blob->SetDead(true, 1);
        tickUntilGone(blob);
        EXPECT_LE(scriptMemoryHeld(), withBlob - held + (size_t(64) << 10));
        resetRefusalLines();
    }
}

// A script adding attachment points without end: the blob takes as many as
// its clients can be told of (a one-byte index), the rest refused with a
// rate-bounded line.
TEST_F(BlobScriptInterfaceTest, AttachmentPointsAddedWithoutEndStopAtWhatAPointIndexHolds)
{
    startWorld("");
    resetRefusalLines();
    write("bare.cfg", readWhole(orvtest::dataFile("blobs/bare.cfg")));
    CScriptFile* file = script("Points.as", "void fill(CBlob@ b) { CAttachment@ a = b.getAttachments();"
                                            " for (int i = 0; i < 100000; i++)"
                                            " if (a.AddAttachmentPoint('p' + i, false) is null) { record(i); break; } }");
    ASSERT_TRUE(file);
    CBlob* blob = server_CreateBlob("bare.cfg", true);
    ASSERT_NE(blob, nullptr);
    ASSERT_NE(blob->attachment, nullptr);
    const int before = blob->attachment->getPointCount();
    ASSERT_TRUE(file->CallByDeclArgs("void fill(CBlob@ b)", 1, blob)) << console->joined();
    EXPECT_EQ(recorded(), (std::vector<long long>{255 - before}));
    EXPECT_EQ(blob->attachment->getPointCount(), 255);
    EXPECT_TRUE(sawLineContaining("AddAttachmentPoint refused: the blob has 255 points")) << console->joined();
}

TEST_F(BlobScriptInterfaceTest, ABlobWithoutScriptHandlesIsDeletedAtOnce)
{
    startWorld("");
    const s32 deletedBefore = instanceCounter(CountedClass::CActor).deleted;
    CBlob* blob = server_CreateBlob("fixture.cfg", true);
    ASSERT_NE(blob, nullptr);
    EXPECT_EQ(blob->scriptRefCount(), 0);
    blob->SetDead(true, 1);
    tickUntilGone(blob);
    EXPECT_EQ(instanceCounter(CountedClass::CActor).deleted, deletedBefore + 1);
}

TEST_F(BlobScriptInterfaceTest, GetBlobByNetworkIdInTheCreationTickAndAfterRemoval)
{
    startWorld("");
    CScriptFile* file = script("Find.as", "void find(u16 id) { record(getBlobByNetworkID(id) is null ? 0 : 1); }");
    ASSERT_NE(file, nullptr);
    CBlob* blob = server_CreateBlob("fixture.cfg", true);
    ASSERT_NE(blob, nullptr);
    const u16 id = blob->netId;
    blob->SetDead(true, 100);
    ASSERT_TRUE(find(file, id)); // killed, still its creation tick
    UpdateEntities(world->entities);
    ASSERT_TRUE(find(file, id)); // the next tick
    EXPECT_EQ(recorded(), (std::vector<long long>{1, 0}));

    recorded().clear();
    CBlob* live = server_CreateBlob("fixture.cfg", true);
    ASSERT_NE(live, nullptr);
    const u16 liveId = live->netId;
    ASSERT_TRUE(find(file, liveId));
    live->SetDead(true, 1);
    tickUntilGone(live);
    ASSERT_TRUE(find(file, liveId)); // removed
    EXPECT_EQ(recorded(), (std::vector<long long>{1, 0}));

    // Another class under a free id is no blob.
    struct Other : CNetObject
    {
    } other;
    other.netClass = CNetObject::kClassPlayer;
    other.SetNetworkID(4000);
    recorded().clear();
    ASSERT_TRUE(find(file, 4000));
    EXPECT_EQ(recorded(), (std::vector<long long>{0}));

    console->lines.clear();
    ASSERT_TRUE(find(file, 0));
    EXPECT_FALSE(sawLineContaining("Net object not found"));
    ASSERT_TRUE(find(file, 65530));
    EXPECT_TRUE(console->has("Net object not found. Id = 0"));
}

TEST_F(BlobScriptInterfaceTest, SetQuantityKeepsToSixteenBits)
{
    startWorld("");
    CScriptFile* file = script("Quantity.as", "void set(CBlob@ b, int v) { b.server_SetQuantity(v); }");
    ASSERT_NE(file, nullptr);
    CBlob* blob = server_CreateBlob("fixture.cfg", true);
    ASSERT_NE(blob, nullptr);
    struct Case { int value; u16 stored; const char* line; };
    for (const Case c : {Case{65535, 65535, nullptr}, Case{0, 0, nullptr}, Case{65536, 0, "(65536)"},
                         Case{-1, 0, "(-1)"}}) {
        blob->quantity = 7;
        console->lines.clear();
        ASSERT_TRUE(setQuantity(file, blob, c.value));
        EXPECT_EQ(blob->quantity, c.stored) << c.value;
        const std::string wanted = c.line ? std::string("A script has called server_SetQuantity with an invalid value ") +
                                                c.line + ".\n Please make sure its within 0 and 65535."
                                          : std::string();
        EXPECT_EQ(c.line != nullptr, console->has(wanted)) << c.value << console->joined();
        // The refusal comes with the script trace.
        EXPECT_EQ(c.line != nullptr, console->has("PRINTING SCRIPT EXECUTION TRACE")) << c.value;
    }
    // A client changes nothing and says nothing.
    setServer(false);
    blob->quantity = 7;
    console->lines.clear();
    ASSERT_TRUE(setQuantity(file, blob, 65536));
    EXPECT_EQ(blob->quantity, 7);
    EXPECT_TRUE(console->lines.empty()) << console->joined();
}

TEST_F(BlobScriptInterfaceTest, ABadQuantitySetEveryTickPrintsABoundedLine)
{
    startWorld("");
    CScriptFile* file = script("Quantities.as",
                               "void set(CBlob@ b, int v) { for (int i = 0; i < 10000; ++i) b.server_SetQuantity(v); }");
    ASSERT_NE(file, nullptr);
    CBlob* blob = server_CreateBlob("fixture.cfg", true);
    ASSERT_NE(blob, nullptr);
    for (int value : {70000, -5}) {
        resetRefusalLines();
        console->lines.clear();
        ASSERT_TRUE(setQuantity(file, blob, value));
        const std::string wanted = "A script has called server_SetQuantity with an invalid value (" +
                                   std::to_string(value) + ").\n Please make sure its within 0 and 65535.";
        ASSERT_FALSE(console->lines.empty()) << value;
        EXPECT_EQ(console->lines[0].text, wanted) << value;
        size_t refusals = 0, traces = 0;
        for (const auto& line : console->lines) {
            refusals += line.text == wanted;
            traces += line.text == "PRINTING SCRIPT EXECUTION TRACE";
        }
        EXPECT_GE(refusals, 1u) << value;
        EXPECT_LE(refusals, 2u) << value;
        EXPECT_LE(traces, refusals) << value;
        EXPECT_EQ(blob->quantity, 0);
    }
}

TEST_F(BlobScriptInterfaceTest, AConfigOutsideTheFoldersAskedEveryTickPrintsABoundedLine)
{
    startWorld("");
    CScriptFile* file = script("Outside.as", "void make(const string &in name) { for (int i = 0; i < 2000; ++i) "
                                             "if (server_CreateBlob(name) !is null) record(1); }");
    ASSERT_NE(file, nullptr);
    for (const std::string name : {"../outside.cfg", "/etc/outside.cfg"}) {
        resetRefusalLines();
        console->lines.clear();
        recorded().clear();
        ASSERT_TRUE(call(file, "void make(const string &in name)",
                         [&](AngelScript::asIScriptContext* c) { c->SetArgObject(0, const_cast<std::string*>(&name)); }));
        EXPECT_TRUE(recorded().empty()) << name;
        const std::string wanted = "Refused blob config '" + name + "': outside the data and mods folders";
        ASSERT_FALSE(console->lines.empty()) << name;
        EXPECT_EQ(console->lines[0].text, wanted) << name;
        EXPECT_LE(console->lines.size(), 2u) << name << console->joined().substr(0, 600);
    }
}

TEST_F(BlobScriptInterfaceTest, ListQueriesAppendAndAnswerForTheWholeArray)
{
    startWorld("");
    CScriptFile* file = script("Lists.as", R"as(
void lists(CBlob@ a, CBlob@ b)
{
	CBlob@[] filled = { a };
	record(getBlobsByName("unknown", filled) ? 1 : 0); record(filled.length());
	CBlob@[] empty;
	record(getBlobsByName("unknown", empty) ? 1 : 0); record(empty.length());
	record(getBlobsByName("fixture", filled) ? 1 : 0); record(filled.length());
	CBlob@[]@ none = null;
	record(getBlobs(none) ? 1 : 0);
	record(getBlobsByTag("t", none) ? 1 : 0);
	a.Tag("t"); b.Tag("t"); b.Untag("t");
	CBlob@[] tagged;
	record(getBlobsByTag("t", tagged) ? 1 : 0); record(tagged.length()); record(tagged[0] is a ? 1 : 0);
	b.set_u8("t2", 1);
	CBlob@[] mismatched;
	record(getBlobsByTag("t2", mismatched) ? 1 : 0);
	CBlob@[] respawns;
	record(getRespawnBlobs(respawns, -1) ? 1 : 0);
	CBlob@[] overlapping = { b };
	record(a.getOverlapping(overlapping) ? 1 : 0); record(overlapping.length());
	int[] times = { 9 };
	record(a.getTimesOfDamage(times) ? 1 : 0);
	record(a.getDistanceTo(a) == 0.0f ? 1 : 0);
	record(a.getDistanceTo(b) == 0.0f ? 1 : 0);
}
)as");
    ASSERT_NE(file, nullptr);
    CBlob* a = server_CreateBlob("fixture.cfg", true);
    CBlob* b = server_CreateBlob("fixture.cfg", true);
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(file->CallByDeclArgs("void lists(CBlob@ a, CBlob@ b)", 2, a, b));
    EXPECT_EQ(recorded(),
              (std::vector<long long>{1, 1, 0, 0, 1, 3, 0, 0, 1, 1, 1, 0, 0, 1, 1, 0, 1, 1}));
    // The tag of another type: the warning names the types.
    EXPECT_TRUE(console->has("Type mismatch when setting/getting property 't2' (initially u8, tried bool)"))
        << console->joined();
    a->damageTimes = {4, 5};
    recorded().clear();
    CScriptFile* damage = script("Damage.as", R"as(
void times(CBlob@ a) { int[] t; record(a.getTimesOfDamage(t) ? 1 : 0); record(t.length()); record(t[1]); }
)as");
    ASSERT_TRUE(damage->CallByDeclArgs("void times(CBlob@ a)", 1, a));
    EXPECT_EQ(recorded(), (std::vector<long long>{1, 2, 5}));
}

} // namespace
