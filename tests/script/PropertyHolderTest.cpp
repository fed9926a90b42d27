/*
 * Tests property holders first through direct C++ calls and then through a script engine, covering
 * typed values, tags, sync ids and the untyped values kept in a dictionary. The fixture's net
 * decides whether the process counts as server, which decides whether a write is accepted, and its
 * console captures the lines the tests count. Tests that use untyped values must register the
 * array and dictionary bindings and name the engine before making a holder. The holders must go
 * first at the end, then the engine setting, then the engine itself.
 */
#include <gtest/gtest.h>

#include <angelscript.h>

#include <memory>
#include <string>
#include <vector>

#include "data/ConsoleCapture.h"
#include "data/ScriptTestTypes.h"
#include "data/BitStreamBindings.h"
#include "script/PropertyHolder.h"
#include "data/PropertySyncNet.h"
#include "script/ScriptArray.h"
#include "script/ScriptDictionary.h"
#include "script/ScriptString.h"
#include "script_bindings/Vec2fBindings.h"

using namespace AngelScript;

namespace {

// Answers the server question from a plain flag, so a test can turn the same fixture into a client
// by changing one bool.
struct ServerNet : PropertySyncNet {
    bool server = true;
    bool isServer() const override { return server; }
};

class PropertyHolder : public testing::Test
{
protected:
    void SetUp() override { setPropertySyncNet(&net); }
    // The global setting points at a member of this fixture, so it must be cleared before the
    // fixture is destroyed.
    void TearDown() override { setPropertySyncNet(nullptr); }
    ServerNet net;
    ConsoleCapture console;
};

} // namespace

TEST_F(PropertyHolder, ReadingAMissingNameLeavesAnEntryButHasTagDoesNot)
{
    CPropertyHolder holder(0);
    // The read itself creates the entry with the value 0, which is why exists is asked only
    // afterwards.
    EXPECT_EQ(holder.get_u8("a"), 0);
    EXPECT_TRUE(holder.exists("a"));
    EXPECT_FALSE(holder.hasTag("b"));
    EXPECT_FALSE(holder.exists("b"));
    EXPECT_TRUE(console.lines.empty());
}

TEST_F(PropertyHolder, ArithmeticWrapsInTheTypesWidth)
{
    CPropertyHolder holder(0);
    holder.set_u8("u", 250);
    // 250 + 10 = 260, and 260 - 256 = 4; the returned value and the stored one must agree.
    EXPECT_EQ(holder.add_u8("u", 10), 4);
    EXPECT_EQ(holder.get_u8("u"), 4);
    holder.set_s16("s", -32768);
    // -32768 - 1 falls below the signed range and comes round to its top, 32767.
    EXPECT_EQ(holder.sub_s16("s", 1), 32767);
    EXPECT_EQ(holder.get_s16("s"), 32767);
    holder.set_f32("f", 1.25f);
    // 1.25, 0.5 and 1.75 are exact in binary, so plain equality is enough here.
    EXPECT_EQ(holder.add_f32("f", 0.5f), 1.75f);
    holder.set_u32("w", 1);
    EXPECT_EQ(holder.sub_u32("w", 2), 0xFFFFFFFFu);
    holder.set_s8("c", 127);
    EXPECT_EQ(holder.add_s8("c", 1), -128);
    // Neither "i" nor "h" was set before: arithmetic on a missing name starts from 0.
    EXPECT_EQ(holder.sub_s32("i", 5), -5);
    EXPECT_EQ(holder.add_u16("h", 3), 3);
}

TEST_F(PropertyHolder, WritesOnAClientWaitForInitialisedScripts)
{
    net.server = false;
    CPropertyHolder holder(0);
    // Goes past the holder to the property itself, because the holder's own setter would be
    // refused on a client.
    holder.properties.getOrCreate("u").set_u8(250); // as received from the server
    holder.set_u8("u", 1);
    EXPECT_EQ(holder.get_u8("u"), 250);
    EXPECT_EQ(holder.add_u8("u", 10), 4); // the result of a refused update
    EXPECT_EQ(holder.get_u8("u"), 250);
    holder.Tag("t");
    EXPECT_FALSE(holder.hasTag("t"));
    // The refused Tag still leaves an entry behind, only without a true value in it.
    EXPECT_TRUE(holder.exists("t"));

    // net.server is still false: this flag alone is enough to let a client's write through.
    holder.scriptsInitialised = true;
    holder.set_u8("u", 1);
    EXPECT_EQ(holder.get_u8("u"), 1);
}

TEST_F(PropertyHolder, TagsAndMismatches)
{
    CPropertyHolder holder(0);
    holder.Tag("dead");
    EXPECT_TRUE(holder.hasTag("dead"));
    EXPECT_TRUE(holder.get_bool("dead"));
    holder.Untag("dead");
    EXPECT_FALSE(holder.hasTag("dead"));

    holder.set_s32("x", 5);
    holder.set_u16("x", 6);
    EXPECT_EQ(console.count("Type mismatch when setting/getting property 'x' (initially s32, tried u16)"), 1u);
    // The mismatch is reported, yet the write wins and the property takes the new type.
    EXPECT_EQ(holder.properties.find("x")->type, PROPERTY_U16);
    holder.set_u16("n", 7);
    EXPECT_EQ(holder.get_u16("n"), 7);
    holder.set_u8("m", 1);
    // A non-zero u8 does not count as a tag: hasTag asks for a bool, so the mismatch is logged and
    // the answer is false.
    EXPECT_FALSE(holder.hasTag("m"));
    EXPECT_EQ(console.count("Type mismatch when setting/getting property 'm' (initially u8, tried bool)"), 1u);
}

TEST_F(PropertyHolder, HoldersRegisterTheirSyncIds)
{
    {
        // The inner block ends both lifetimes, so the lookup after it shows that a destroyed
        // holder takes its id out of the registry.
        CPropertyHolder rules(500000);
        EXPECT_EQ(CProperties::findBySyncId(500000), &rules.properties);
        CPropertyHolder blob(-1);
        // A negative id leaves the sync id at 0.
        EXPECT_EQ(blob.properties.syncId, 0u);
    }
    EXPECT_EQ(CProperties::findBySyncId(500000), nullptr);
}

namespace {

// An owner whose holder does not start at its own address.
struct Padding {
    virtual ~Padding() = default;
    double pad[3] = {};
};
struct Owner : Padding, CPropertyHolder {
    Owner() : CPropertyHolder(0) {}
};

// Measures how far the holder base lies from the start of an Owner, by comparing the address
// before and after the cast. No Owner is constructed. The buffer supplies a non-null address,
// since casting a null pointer would give null again and an offset of 0.
int holderOffset()
{
    alignas(Owner) static char probe[sizeof(Owner)];
    Owner* owner = reinterpret_cast<Owner*>(probe);
    return int(reinterpret_cast<char*>(static_cast<CPropertyHolder*>(owner)) - reinterpret_cast<char*>(owner));
}

std::vector<std::string> scriptMessages;
void onMessage(const asSMessageInfo* msg, void*) { scriptMessages.push_back(std::string(msg->section) + ": " + msg->message); }

} // namespace

TEST_F(PropertyHolder, ScriptMethodsOnAnOwnerType)
{
    // With an offset of 0 the script calls would work even if the registration ignored it, and the
    // test would prove nothing.
    ASSERT_NE(holderOffset(), 0);
    asIScriptEngine* engine = asCreateScriptEngine();
    scriptMessages.clear();
    // Set before the registrations, so that their complaints also land in the list that must be
    // empty at the end.
    engine->SetMessageCallback(asFUNCTION(onMessage), nullptr, asCALL_CDECL);
    registerStreamScriptTypes(engine);
    RegisterArrayBindings(engine, true);
    RegisterDictionaryBindings(engine);
    // The engine counts no references to this type; the owner's lifetime stays with the C++ block
    // below.
    engine->RegisterObjectType("Owner", 0, asOBJ_REF | asOBJ_NOCOUNT);
    RegisterPropertyHolderMethods(engine, "Owner", holderOffset());
    setPropertyHolderScriptEngine(engine);

    {
        Owner owner;
        engine->RegisterGlobalProperty("Owner owner", &owner);
        // Each check that fails sets its own bit, so the returned number names the failures: 5
        // would mean add_u8 (1) and Vec2f (4). 0 means that all passed.
        const char* code = R"(
int main()
{
    int fails = 0;
    owner.set_u8("hp", 250);
    if (owner.add_u8("hp", 10) != 4) fails |= 1;
    owner.set_string("name", "knight");
    if (owner.get_string("name") != "knight") fails |= 2;
    owner.set_Vec2f("pos", Vec2f(1, 2));
    if (owner.get_Vec2f("pos") != Vec2f(1, 2)) fails |= 4;
    owner.Tag("alive");
    if (!owner.hasTag("alive")) fails |= 8;
    owner.set_netid("id", 7);
    if (owner.get_u16("id") != 7) fails |= 16;
    int64 big = 1234567890123;
    owner.set("big", big);
    int64 back = 0;
    if (!owner.get("big", back) || back != 1234567890123) fails |= 32;
    string text = "dictionary";
    owner.set("text", text);
    string got;
    if (!owner.get("text", got) || got != "dictionary") fails |= 64;
    if (!owner.exists("text") || !owner.exists("hp") || owner.exists("none")) fails |= 128;
    CBitStream bs;
    bs.write_u16(0xBEEF);
    owner.set_CBitStream("bits", bs);
    CBitStream result;
    owner.get_CBitStream("bits", result);
    if (result.read_u16() != 0xBEEF) fails |= 256;
    owner.Sync("text", true);
    // A script that tries it every tick says it once every few seconds.
    for (int i = 0; i < 2000; ++i)
        owner.Sync("text", true);
    return fails;
}
)";
        asIScriptModule* mod = engine->GetModule("test", asGM_ALWAYS_CREATE);
        mod->AddScriptSection("test", code);
        int built = mod->Build();
        for (auto& m : scriptMessages) std::printf("%s\n", m.c_str());
        ASSERT_GE(built, 0);
        asIScriptContext* ctx = engine->CreateContext();
        ctx->Prepare(mod->GetFunctionByDecl("int main()"));
        ASSERT_EQ(ctx->Execute(), asEXECUTION_FINISHED);
        EXPECT_EQ(ctx->GetReturnDWord(), 0u);
        ctx->Release();
        EXPECT_EQ(owner.get_u8("hp"), 4);
        // The script calls Sync 2001 times in quick succession, and one line is all that may be
        // printed.
        EXPECT_EQ(console.count("Sync(\"text\") Cannot sync dictionary objects"), 1u);
        mod->Discard();
    }
    setPropertyHolderScriptEngine(nullptr);
    // The streamed front() is evaluated only when the check fails, so never on an empty list.
    EXPECT_TRUE(scriptMessages.empty()) << scriptMessages.front();
    engine->ShutDownAndRelease();
}

// A holder's untyped values live in a dictionary the script collector looks
// at for as long as it lives: one is made by the first untyped-value call,
// never for a holder that has none, and only of the engine the holder was
// made under while that engine still runs.
TEST_F(PropertyHolder, ADictionaryIsMadeOnlyForAHolderThatUsesUntypedValues)
{
    asIScriptEngine* engine = asCreateScriptEngine();
    RegisterArrayBindings(engine, true);
    RegisterDictionaryBindings(engine);
    setPropertyHolderScriptEngine(engine);
    // Counts the objects the collector tracks now; each dictionary made for a holder shows up as
    // one more.
    auto collected = [engine] {
        asUINT size = 0;
        engine->GetGCStatistics(&size);
        return size;
    };
    const asUINT before = collected();
    {
        std::vector<std::unique_ptr<CPropertyHolder>> quiet;
        for (int i = 0; i < 50; ++i)
            quiet.push_back(std::make_unique<CPropertyHolder>(0));
        // Typed values, a failed exists and a Sync of a missing name must all get by without a
        // dictionary.
        quiet[0]->set_u8("hp", 3);
        EXPECT_FALSE(quiet[1]->exists("none"));
        quiet[2]->Sync("none", true);
        EXPECT_EQ(collected(), before);

        CPropertyHolder used(0);
        s64 value = 42, back = 0;
        // Even a lookup that finds nothing is an untyped-value call, so it makes the dictionary.
        EXPECT_FALSE(used.dictGetInt64("n", back));
        EXPECT_EQ(collected(), before + 1);
        used.dictSetInt64("n", value);
        EXPECT_TRUE(used.dictGetInt64("n", back));
        EXPECT_EQ(back, 42);
        EXPECT_TRUE(used.exists("n"));
        EXPECT_EQ(collected(), before + 1);

        // Released: its values are gone for good.
        CPropertyHolder released(0);
        // Released before any dictionary was made, and the later calls must not make one after
        // all.
        released.ReleaseDictionary();
        released.dictSetInt64("n", value);
        EXPECT_FALSE(released.dictGetInt64("n", back));
        EXPECT_FALSE(released.exists("n"));

        // Made under an engine that is no longer the one running.
        CPropertyHolder older(0);
        // The engine pointer ends up the same, yet the holder counts as made under an earlier
        // setting, so comparing pointers alone would not be enough.
        setPropertyHolderScriptEngine(nullptr);
        setPropertyHolderScriptEngine(engine);
        older.dictSetInt64("n", value);
        EXPECT_FALSE(older.dictGetInt64("n", back));
        EXPECT_EQ(collected(), before + 1);

        // Reset: a dictionary of the running engine at once.
        older.ResetDictionary();
        // One dictionary for used and one for older, counted before any value is written to it.
        EXPECT_EQ(collected(), before + 2);
        older.dictSetInt64("n", value);
        EXPECT_TRUE(older.dictGetInt64("n", back));
    }
    setPropertyHolderScriptEngine(nullptr);
    // The holders are gone by now, so a full cycle must bring the count back to where it started.
    engine->GarbageCollect(asGC_FULL_CYCLE);
    EXPECT_EQ(collected(), before);
    engine->ShutDownAndRelease();
}
