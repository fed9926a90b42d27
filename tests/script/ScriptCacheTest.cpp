/*
 * Tests the list of script sources that a server writes into a bit stream and a client reads back
 * and builds. Sources are put straight into the manager, the writer turns requested paths into
 * keys and adds their includes, and the reader restores the sources and builds those that no
 * received source includes. Both sides share one manager, so a test that checks what arrived must
 * write the packet, reset its bit index and remove the sources before it reads.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "game/GameModule.h"
#include "data/BitStream.h"
#include "data/ContentCache.h"
#include "data/HashedStringTable.h"
#include "data/NameHash.h"
#include "script/ScriptCache.h"
#include "script/ScriptFile.h"
#include "script/ScriptManager.h"
#include "script/ScriptTestHost.h"

namespace {

class ScriptCacheTest : public scripttest::ScriptHostTest
{
protected:
    void SetUp() override
    {
        ScriptHostTest::SetUp();
        start();
    }

    // Enters a source under its key without a file on disk, and adds its own name and its include
    // names to the hashed string table.
    void addSource(const std::string& key, const std::string& text, std::set<std::string> includes = {})
    {
        CScriptSource& s = manager().sourceFor(key);
        s.name = key;
        s.text = text;
        s.includes = std::move(includes);
        // Walks the stored set, because the parameter has been moved from by now.
        for (const std::string& name : s.includes)
            getHashedStringTable().add(name);
        getHashedStringTable().add(key);
    }

    // Copies the sources by value, so that the server's texts can still be compared after
    // ClearScripts has emptied the manager.
    std::map<std::string, CScriptSource> copySources()
    {
        std::map<std::string, CScriptSource> copy;
        for (const auto& [key, source] : manager().getSources())
            copy[key] = *source;
        return copy;
    }

    std::vector<std::string> listedKeys()
    {
        std::vector<std::string> keys;
        for (const auto& f : manager().getScriptFiles())
            keys.push_back(f->key);
        // Sorted, so that the comparison does not depend on the order in which files were built.
        std::sort(keys.begin(), keys.end());
        return keys;
    }

    bool hasLineStartingWith(const std::string& text) const
    {
        // rfind with position 0 can match only at the start of the line, which makes it a prefix
        // test.
        return std::any_of(console->lines.begin(), console->lines.end(),
                           [&](const scripttest::Line& l) { return l.text.rfind(text, 0) == 0; });
    }

    CContentCache cache;
};

} // namespace

TEST_F(ScriptCacheTest, RequestedScriptsTravelWithTheirIncludesOnce)
{
    addSource("a", "void a() {}", {"common"});
    addSource("b", "void b() {}", {"common"});
    addSource("common", "void shared() {}");
    addSource("unrequested", "void u() {}");

    CBitStream packet;
    console->lines.clear();
    // Case and folders fall away, so the first path means "a". The text file, the repeated path
    // and the missing script add nothing, which leaves a, b and the common include they share: 3
    // records.
    server_WriteScriptList(cache, packet,
                           {"Scripts/A.AS", "notes.txt", "Scripts/b.as", "Scripts/b.as", "Scripts/missing.as"});
    EXPECT_TRUE(console->lines.empty()); // the missing script is left out silently
    packet.ResetBitIndex();
    EXPECT_EQ(packet.read_u16(), 3u);
    // Reading the count moved the position, and the client has to start from the count again.
    packet.ResetBitIndex();

    // The client holds nothing yet.
    const auto serverSources = copySources();
    manager().ClearScripts();
    ASSERT_TRUE(client_RecdCaches(cache, packet));
    const auto received = copySources();
    ASSERT_EQ(received.size(), 3u);
    for (const char* key : {"a", "b", "common"})
    {
        ASSERT_EQ(received.count(key), 1u) << key;
        EXPECT_EQ(received.at(key).text, serverSources.at(key).text) << key;
        EXPECT_EQ(received.at(key).includes, serverSources.at(key).includes) << key;
    }
    // Only the files that no received source includes are built.
    EXPECT_EQ(listedKeys(), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(console->has("Received 0kb blob cache + 0kb script byte code = 0kb"));
}

TEST_F(ScriptCacheTest, ReceivedKilobytesAndVerboseMisses)
{
    // 2 + 3998 = 4000 characters are reported as 4kb, and the 999 of the second source below as
    // 0kb. That fits the text length divided by 1000 with the rest cut off; 1024 would give 3 for
    // the first.
    addSource("big", "//" + std::string(3998, 'x'));
    CGameModule game;
    // With this flag on, a requested script without a source is named on the console, where the
    // test above saw silence.
    game.g_verbosefilesending = true;
    CBitStream packet;
    server_WriteScriptList(cache, packet, {"big.as", "absent.as"});
    EXPECT_TRUE(console->has("Ignoring script: absent"));
    packet.ResetBitIndex();
    ASSERT_TRUE(client_RecdCaches(cache, packet));
    EXPECT_TRUE(console->has("Received 0kb blob cache + 4kb script byte code = 4kb"));

    addSource("small", "//" + std::string(997, 'x'));
    CBitStream small;
    server_WriteScriptList(cache, small, {"small.as"});
    small.ResetBitIndex();
    console->lines.clear();
    ASSERT_TRUE(client_RecdCaches(cache, small));
    EXPECT_TRUE(console->has("Received 0kb blob cache + 0kb script byte code = 0kb"));
}

TEST_F(ScriptCacheTest, DamagedListsFail)
{
    CBitStream empty;
    // The packet does not even hold the count.
    EXPECT_FALSE(client_RecdCaches(cache, empty));

    addSource("a", "void a() {}");
    CBitStream record;
    // One whole record is written separately and appended, so that the cut falls inside the second
    // one.
    WriteScriptSource(*manager().findSource("a"), record);
    CBitStream cut;
    cut.write_u16(2); // says two records, holds one and a piece
    cut.writeBitStream(&record);
    // The second record starts with its hash and ends there.
    cut.write_u32(NameHash("a"));
    cut.ResetBitIndex();
    manager().ClearScripts();
    EXPECT_FALSE(client_RecdCaches(cache, cut));
    EXPECT_NE(manager().findSource("a"), nullptr); // the record read before the fault stays
    EXPECT_TRUE(manager().getScriptFiles().empty()); // nothing is built
    EXPECT_TRUE(hasLineStartingWith("Error receiving script: "));
    EXPECT_EQ(console->lines.back().colour, 0xfff52d2du);
}

// A source the checked writer refuses (more includes or defined words than its
// count byte holds) is left out of the list and out of its count, so the
// records after it still read and the client's join goes on.
TEST_F(ScriptCacheTest, ARefusedRecordIsNotCounted)
{
    struct Case
    {
        const char* name;
        size_t includes;
        // 256 is one more than the largest count a byte can hold, 255; each case goes over in one
        // of the two lists and leaves the other empty.
        size_t words;
    } cases[] = {{"256 includes", 256, 0}, {"256 defined words", 0, 256}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Both cases use the same keys, so whatever the previous round left must go first.
        manager().ClearScripts();
        std::set<std::string> includes;
        // The numbered names are all different; a set would merge equal ones and the count would
        // fall short of 256.
        for (size_t i = 0; i < c.includes; ++i)
            includes.insert("inc" + std::to_string(i));
        // The refused source is requested between two good ones, so a half-written record would
        // spoil the reading of z_last.
        addSource("a_first", "void a() {}");
        addSource("m_wide", "void m() {}", includes);
        for (size_t i = 0; i < c.words; ++i)
            manager().sourceFor("m_wide").definedWords.insert("WORD" + std::to_string(i));
        addSource("z_last", "void z() {}");

        CBitStream packet;
        console->lines.clear();
        server_WriteScriptList(cache, packet, {"a_first.as", "m_wide.as", "z_last.as"});
        EXPECT_TRUE(hasLineStartingWith("Script source 'm_wide' cannot be sent"));
        packet.ResetBitIndex();
        // Three were requested and one was refused. A count of 3 would make the client look for a
        // record that is not there.
        EXPECT_EQ(packet.read_u16(), 2u);
        packet.ResetBitIndex();

        manager().ClearScripts();
        console->lines.clear();
        ASSERT_TRUE(client_RecdCaches(cache, packet)) << console->joined();
        EXPECT_NE(manager().findSource("a_first"), nullptr);
        EXPECT_NE(manager().findSource("z_last"), nullptr);
        EXPECT_EQ(manager().findSource("m_wide"), nullptr);
        EXPECT_FALSE(hasLineStartingWith("Error receiving script"));
    }
}

// A client builds what its server sent: a script it has no file of is built
// from the received text with its received include, and a script it built
// from its own copy before is built again from the server's text.
TEST_F(ScriptCacheTest, AClientBuildsTheReceivedTextsNotItsOwnFiles)
{
    // The client's own copy records 1 and the server's text records 7, so the recorded number
    // tells which of them was built.
    write("Scripts/own.as", "void run() { record(1); }\n");
    setServer(false);
    CScriptFile* own = manager().FindOrCreateScript("own");
    ASSERT_FALSE(own->broken) << console->joined();

    setServer(true);
    // The text has no include line of its own: helper() can be found only through the include set
    // sent with the record.
    addSource("extra", "void run() { record(helper() + 40); }\n", {"helper"});
    addSource("helper", "int helper() { return 2; }\n");
    addSource("own", "void run() { record(7); }\n");
    CBitStream packet;
    server_WriteScriptList(cache, packet, {"Rules/Extra.as", "Scripts/own.as"});
    packet.ResetBitIndex();
    // Only the sources are erased. The script file behind own has to stay, since the test wants to
    // see it rebuilt in place.
    manager().eraseSource("extra");
    manager().eraseSource("helper");
    manager().eraseSource("own");

    setServer(false);
    console->lines.clear();
    ASSERT_TRUE(client_RecdCaches(cache, packet)) << console->joined();
    for (const char* refusal : {"Match not found", "Script error", "Did not receive"})
        EXPECT_FALSE(hasLineStartingWith(refusal)) << refusal << "\n" << console->joined();
    CScriptFile* extra = manager().FindOrCreateScript("Extra.as");
    ASSERT_NE(extra, nullptr);
    EXPECT_FALSE(extra->broken) << console->joined();
    // Every later request shares the one record.
    EXPECT_EQ(manager().FindOrCreateScript("/extra.as"), extra);
    EXPECT_EQ(manager().FindOrCreateScript("Rules/Base/Extra.as"), extra);
    // The same object as before the packet, so pointers to it that are already held go on working
    // with the new text.
    EXPECT_EQ(manager().FindOrCreateScript("own"), own);
    EXPECT_FALSE(own->broken);

    scripttest::recorded().clear();
    ASSERT_TRUE(extra->CallByDecl("void run()")) << console->joined();
    ASSERT_TRUE(own->CallByDecl("void run()")) << console->joined();
    // helper() + 40 = 2 + 40 = 42 from extra, then 7 from the server's text of own, not the 1 of
    // the local file.
    EXPECT_EQ(scripttest::recorded(), (std::vector<long long>{42, 7}));
    setServer(true);
}
