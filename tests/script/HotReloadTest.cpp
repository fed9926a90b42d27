#include <angelscript.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "data/BitStream.h"
#include "data/HashedStringTable.h"
#include "net/ServerSendToAll.h"
#include "script/ScriptHooks.h"
#include "ScriptTestHost.h"

namespace {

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

    edit("Scripts/common.as", "int value() { return 10; }\nvoid onTick( CBlob@ this ) {}\n");
    CScriptFile* result = manager().RecompileScript("Scripts/common.as");
    // common.as itself is not listed: it is built and listed, nothing more.
    EXPECT_NE(result, nullptr);
    EXPECT_TRUE(pendingServerPackets().empty());

    scripttest::recorded().clear();
    edit("Scripts/common.as", "int value() { return 7; }\nvoid onTick( CBlob@ this ) {}\n");
    a->reloadPending = b->reloadPending = other->reloadPending = false;
    EXPECT_EQ(manager().RecompileScript("Scripts/common.as"), result);
    for (CScriptFile* file : {a, b, server}) {
        EXPECT_FALSE(file->broken) << file->path << console->joined();
        EXPECT_TRUE(file->reloadPending) << file->path;
        EXPECT_NE(file->hook(ScriptHook::Blob_onTick), nullptr) << file->path; // the new hook, seen through the include
    }
    EXPECT_FALSE(other->reloadPending);
    EXPECT_EQ(other->hook(ScriptHook::Blob_onTick), nullptr);
    ASSERT_TRUE(call(a, "void onInit( CBlob@ this )"));
    ASSERT_TRUE(call(b, "void onInit( CBlob@ this )"));
    EXPECT_EQ(scripttest::recorded(), (std::vector<long long>{14, 7}));

    // One script code packet per recompiled file that runs on clients: the
    // changed file, a and b; not the server-only one.
    std::set<std::string> sent;
    for (CBitStream& packet : pendingServerPackets()) {
        packet.ResetBitIndex();
        EXPECT_EQ(packet.read_u8(), 24);
        sent.insert(getHashedStringTable().lookup(packet.read_u32()));
    }
    EXPECT_EQ(pendingServerPackets().size(), 3u);
    EXPECT_EQ(sent, (std::set<std::string>{"common", "a", "b"}));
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
    EXPECT_TRUE(pendingServerPackets().empty()); // rebuild sends nothing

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

} // namespace
