#include <angelscript.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>

#include <set>
#include <vector>

#include "data/BitStream.h"
#include "data/ContentCache.h"
#include "data/HashedStringTable.h"
#include "game/ScriptInterfaceRegistration.h"
#include "net/session/ServerSendToAll.h"
#include "script/ScriptHooks.h"
#include "script/ScriptHostSettings.h"
#include "script/ScriptSource.h"
#include "script/ScriptSourceTransfer.h"
#include "ScriptTestHost.h"

namespace {

// The name of a script code packet's first record, read after the packet's
// names (the cursor after the type byte).
std::string firstRecordName(CBitStream& packet)
{
    HashedStringTable taught;
    std::string why;
    EXPECT_TRUE(ReadScriptCodeNames(packet, taught, why)) << why;
    const u32 hash = packet.read_u32();
    EXPECT_EQ(taught.lookup(hash), getHashedStringTable().lookup(hash)) << "the packet names it as the join did";
    return taught.lookup(hash);
}

class HotReload : public scripttest::ScriptHostTest
{
protected:
    void SetUp() override
    {
        ScriptHostTest::SetUp();
        pendingServerPackets().clear();
    }
    void TearDown() override
    {
        pendingServerPackets().clear();
        ScriptHostTest::TearDown();
    }
    // Rewrites a file with a later modification time.
    void edit(const std::string& path, const std::string& text)
    {
        write(path, text);
        std::filesystem::last_write_time(root / path, std::filesystem::file_time_type::clock::now() +
                                                          std::chrono::seconds(++editCount * 10));
    }
    int editCount = 0;

    // The queued script code packets: by the name of each one's first
    // record, the names of the records after it; and the first line of the
    // text of each record sent after another.
    struct Sent
    {
        std::map<std::string, std::vector<std::string>> followers;
        std::map<std::string, std::string> followerText;
    };
    static Sent sentRecords()
    {
        Sent sent;
        for (CBitStream& packet : pendingServerPackets()) {
            packet.ResetBitIndex();
            EXPECT_EQ(packet.read_u8(), 24);
            HashedStringTable taught;
            std::string why;
            EXPECT_TRUE(ReadScriptCodeNames(packet, taught, why)) << why;
            std::string first;
            while (packet.getBitIndex() + 8 <= packet.getBitsUsed()) {
                CScriptSource record;
                std::string name, reason;
                s32 bits = 0;
                if (!ReadScriptSourceRecord(packet, getHashedStringTable(), record, name, bits, reason, &taught)) {
                    ADD_FAILURE() << reason;
                    break;
                }
                if (first.empty()) {
                    first = name;
                    sent.followers[first];
                } else {
                    sent.followers[first].push_back(name);
                    sent.followerText[name] = record.text.substr(0, record.text.find('\n'));
                }
            }
        }
        return sent;
    }

    static bool call(CScriptFile* file, const char* declaration)
    {
        return file->CallByDecl(declaration, nullptr);
    }
};

TEST_F(HotReload, AnEditedIncludeRebuildsEveryUserAndSendsTheirSources)
{
    write("Scripts/common.as", "int value() { return 1; }\n");
    write("Scripts/middle.as", "#include \"common\"\nint twice() { return value() * 2; }\n");
    write("Scripts/a.as", "#include \"middle\"\nvoid onInit( CBlob@ this ) { record(twice()); }\n");
    write("Scripts/b.as", "#include \"common\"\nvoid onInit( CBlob@ this ) { record(value()); }\n");
    write("Scripts/server.as", "#define SERVER_ONLY\n#include \"common\"\nvoid onInit( CBlob@ this ) {}\n");
    write("Scripts/other.as", "void onInit( CBlob@ this ) { record(99); }\n");
    start();
    CScriptFile* a = manager().FindOrCreateScript("a");
    CScriptFile* b = manager().FindOrCreateScript("b");
    CScriptFile* server = manager().FindOrCreateScript("server");
    CScriptFile* other = manager().FindOrCreateScript("other");
    ASSERT_TRUE(call(a, "void onInit( CBlob@ this )")) << console->joined();
    ASSERT_TRUE(call(b, "void onInit( CBlob@ this )"));
    EXPECT_EQ(scripttest::recorded(), (std::vector<long long>{2, 1}));

    // Every edit of the include rebuilds its users and sends the sources of
    // the users that run on clients, a and b, not the server-only one, each
    // with the sources of its includes: the new text of common.as goes with
    // each of them. common.as is no listed file and is never built (nor sent)
    // on its own: the first edit too rebuilds only its users.
    auto expectRebuilt = [&](long long value, CScriptFile* result) {
        for (CScriptFile* file : {a, b, server}) {
            EXPECT_FALSE(file->broken) << file->path << console->joined();
            EXPECT_TRUE(file->reloadPending) << file->path;
            EXPECT_NE(file->hook(ScriptHook::Blob_onTick), nullptr) << file->path; // the new hook, seen through the include
        }
        EXPECT_FALSE(other->reloadPending);
        EXPECT_EQ(other->hook(ScriptHook::Blob_onTick), nullptr);
        scripttest::recorded().clear();
        ASSERT_TRUE(call(a, "void onInit( CBlob@ this )"));
        ASSERT_TRUE(call(b, "void onInit( CBlob@ this )"));
        EXPECT_EQ(scripttest::recorded(), (std::vector<long long>{value * 2, value}));
        Sent sent = sentRecords();
        EXPECT_EQ(pendingServerPackets().size(), 2u);
        EXPECT_EQ(sent.followers, (std::map<std::string, std::vector<std::string>>{{"a", {"common", "middle"}},
                                                                                    {"b", {"common"}}}));
        EXPECT_EQ(sent.followerText["common"], "int value() { return " + std::to_string(value) + "; }");
        EXPECT_EQ(result, nullptr);
        EXPECT_EQ(manager().FindScript("common"), nullptr);
        pendingServerPackets().clear();
        a->reloadPending = b->reloadPending = server->reloadPending = other->reloadPending = false;
    };

    edit("Scripts/common.as", "int value() { return 10; }\nvoid onTick( CBlob@ this ) {}\n");
    CScriptFile* result = manager().RecompileScript("Scripts/common.as");
    expectRebuilt(10, result);

    edit("Scripts/common.as", "int value() { return 7; }\nvoid onTick( CBlob@ this ) {}\n");
    EXPECT_EQ(manager().RecompileScript("Scripts/common.as"), result);
    expectRebuilt(7, result);
}

TEST_F(HotReload, AFileThatFailsToCompileKeepsItsOldModuleAndSaysWhy)
{
    write("Scripts/crate.as", "void onInit( CBlob@ this ) { record(1); }\n");
    start();
    CScriptFile* crate = manager().FindOrCreateScript("crate");
    const std::string goodText = manager().findSource("crate")->text;
    crate->reloadPending = false;

    edit("Scripts/crate.as", "void onInit( CBlob@ this ) { record(missing()); }\n");
    EXPECT_EQ(manager().RecompileScript("Scripts/crate.as"), crate);
    EXPECT_FALSE(crate->broken);
    EXPECT_FALSE(crate->reloadPending);
    EXPECT_TRUE(pendingServerPackets().empty());
    EXPECT_NE(console->joined().find("No matching symbol 'missing'"), std::string::npos) << console->joined();
    EXPECT_TRUE(console->has("Script Scripts/crate.as did not compile (see the errors above); its previous version "
                             "stays in use"))
        << console->joined();
    // Clients keep being offered the text of the module in use.
    EXPECT_EQ(manager().findSource("crate")->text, goodText);
    ASSERT_TRUE(crate->CallByDecl("void onInit( CBlob@ this )", nullptr));
    EXPECT_EQ(scripttest::recorded(), (std::vector<long long>{1}));
    EXPECT_TRUE(crate->isModified()); // rebuild tries it again

    // Fixed: "rebuild" picks it up.
    edit("Scripts/crate.as", "void onInit( CBlob@ this ) { record(2); }\nvoid onTick( CBlob@ this ) {}\n");
    console->lines.clear();
    manager().rebuild();
    EXPECT_TRUE(console->has("------ RECOMPILING MODIFIED FILES -------"));
    EXPECT_TRUE(console->has("Script: Scripts/crate.as"));
    EXPECT_TRUE(crate->reloadPending);
    EXPECT_NE(crate->hook(ScriptHook::Blob_onTick), nullptr);
    ASSERT_TRUE(crate->CallByDecl("void onInit( CBlob@ this )", nullptr));
    EXPECT_EQ(scripttest::recorded(), (std::vector<long long>{1, 2}));
    // The clients get the text the server now runs: one script code packet.
    ASSERT_EQ(pendingServerPackets().size(), 1u);
    pendingServerPackets()[0].ResetBitIndex();
    EXPECT_EQ(pendingServerPackets()[0].read_u8(), 24);
    EXPECT_EQ(firstRecordName(pendingServerPackets()[0]), "crate");
    pendingServerPackets().clear();

    console->lines.clear();
    manager().rebuild(); // nothing changed: nothing printed
    EXPECT_TRUE(console->lines.empty()) << console->joined();
}

TEST_F(HotReload, RebuildOnAClientRefuses)
{
    write("Scripts/crate.as", "void onInit( CBlob@ this ) {}\n");
    start();
    CScriptFile* crate = manager().FindOrCreateScript("crate");
    edit("Scripts/crate.as", "void onInit( CBlob@ this ) {}\nvoid onTick( CBlob@ this ) {}\n");
    setServer(false);
    console->lines.clear();
    manager().rebuild();
    ASSERT_EQ(console->lines.size(), 1u);
    EXPECT_EQ(console->lines[0].text, "Only server can recompile scripts");
    EXPECT_EQ(crate->hook(ScriptHook::Blob_onTick), nullptr);
}

// The script host sends and re-links through what the start-up hands it, not
// through the session or the world directly.
TEST_F(HotReload, ARebuildSendsAndRelinksThroughTheHandedInHooks)
{
    static std::vector<CBitStream> sentHere;
    static int relinks = 0;
    sentHere.clear();
    relinks = 0;
    setScriptRebuildHooks([](const CBitStream& packet) { sentHere.push_back(packet); }, [] { ++relinks; });
    struct Restore
    {
        ~Restore() { installGameScriptInterface(); }
    } restore;

    write("Scripts/crate.as", "void onInit( CBlob@ this ) {}\n");
    start();
    manager().FindOrCreateScript("crate");
    edit("Scripts/crate.as", "void onInit( CBlob@ this ) {}\nvoid onTick( CBlob@ this ) {}\n");
    manager().RecompileScript("Scripts/crate.as");
    ASSERT_EQ(sentHere.size(), 1u);
    sentHere[0].ResetBitIndex();
    EXPECT_EQ(sentHere[0].read_u8(), 24);
    EXPECT_EQ(firstRecordName(sentHere[0]), "crate");
    EXPECT_TRUE(pendingServerPackets().empty());
    EXPECT_EQ(relinks, 0);

    manager().rebuild(); // the re-link follows every rebuild on a server
    EXPECT_EQ(relinks, 1);
    setServer(false);
    manager().rebuild(); // refused on a client: nothing follows
    EXPECT_EQ(relinks, 1);
}

} // namespace

namespace {

class ChangeWatch : public HotReload
{
};

// The change watch of the content cache sees an edited include: the include
// and every listed file that includes it are rebuilt, and each one that runs
// on clients is queued for them as a packet 24 until the network session sends it.
TEST_F(ChangeWatch, AnEditedIncludeIsRecompiledWithItsUsersAndQueuedForTheClients)
{
    write("Scripts/shared.as", "int value() { return 1; }\n");
    write("Scripts/user.as", "#include \"shared\"\nvoid onInit( CBlob@ this ) { record(value()); }\n");
    write("Scripts/serveronly.as", "#define SERVER_ONLY\n#include \"shared\"\nvoid onInit( CBlob@ this ) {}\n");
    start();
    CContentCache cache;
    CScriptFile* shared = manager().FindOrCreateScript("shared");
    CScriptFile* user = manager().FindOrCreateScript("user");
    CScriptFile* serverOnly = manager().FindOrCreateScript("serveronly");
    ASSERT_EQ(cache.fileStamps.count("Scripts/shared.as"), 1u);
    ASSERT_TRUE(pendingServerPackets().empty());

    edit("Scripts/shared.as", "int value() { return 3; }\n");
    for (int i = 0; i < 10 && pendingServerPackets().empty(); ++i)
        CheckFilesChanged(cache);

    for (CScriptFile* file : {shared, user, serverOnly})
        EXPECT_TRUE(file->reloadPending) << file->path;
    ASSERT_TRUE(call(user, "void onInit( CBlob@ this )"));
    EXPECT_EQ(scripttest::recorded(), (std::vector<long long>{3}));

    // One packet per rebuilt file that runs on clients: shared and user.
    ASSERT_EQ(pendingServerPackets().size(), 2u);
    std::set<std::string> sent;
    for (CBitStream& packet : pendingServerPackets()) {
        packet.ResetBitIndex();
        EXPECT_EQ(packet.read_u8(), 24);
        sent.insert(firstRecordName(packet));
    }
    EXPECT_EQ(sent, (std::set<std::string>{"shared", "user"}));
}

// The trial build of a recompilation only compiles: global initialisers run
// once per recompilation, in the build that replaces the module.
TEST_F(ChangeWatch, ARecompilationRunsTheGlobalInitialisersOnce)
{
    write("Scripts/init.as", "int counted = count();\nint count() { record(1); return 1; }\n");
    start();
    CScriptFile* file = manager().FindOrCreateScript("init");
    ASSERT_FALSE(file->broken);
    EXPECT_EQ(scripttest::recorded().size(), 1u);
    edit("Scripts/init.as", "int counted = count();\nint count() { record(2); return 2; }\n");
    manager().RecompileScript("Scripts/init.as");
    EXPECT_EQ(scripttest::recorded(), (std::vector<long long>{1, 2}));
}

// "rebuild" reloads the content cache's changed configs.
TEST_F(ChangeWatch, RebuildReloadsTheChangedConfigsOfTheContentCache)
{
    const auto blob = [](const std::string& name) {
        return "$name = " + name + "\n$sprite_factory = s\n$shape_factory = b\n$inventory_name = Crate\n"
                                   "@$scripts = \n";
    };
    write("Entities/crate.cfg", blob("crate") + "$mass = 1\n");
    write("Entities/keg.cfg", blob("keg"));
    start();
    CContentCache cache;
    cache.PreloadConfigs("Entities", "Rules");
    ASSERT_EQ(cache.getConfigStreamCount(), 2u);
    const int index = cache.FindConfigIndex("Entities/crate.cfg");
    ASSERT_GE(index, 0);
    const size_t bitsBefore = cache.GetConfigStream(index)->getBitsUsed();

    manager().rebuild();
    EXPECT_FALSE(console->has("------ RECOMPILING MODIFIED FILES -------")) << console->joined();

    edit("Entities/crate.cfg", blob("crate") + "$mass = 1\n$extra_value = 123456\n");
    manager().rebuild();
    EXPECT_TRUE(console->has("------ RECOMPILING MODIFIED FILES -------")) << console->joined();
    EXPECT_TRUE(console->has("Config: Entities/crate.cfg")) << console->joined();
    EXPECT_FALSE(console->has("Config: Entities/keg.cfg"));
    // Replaced in place: same index, new bits.
    EXPECT_EQ(cache.FindConfigIndex("Entities/crate.cfg"), index);
    EXPECT_GT(cache.GetConfigStream(index)->getBitsUsed(), bitsBefore);
}

} // namespace
