/*
 * Sends script sources from a server to a client through one packet and checks what arrives, what
 * is built and what is printed. server_WriteScriptList turns the requested paths into keys, adds
 * their includes and writes a 16-bit count with the records; client_RecdCaches reads them back
 * into the script manager. One manager plays both sides, so a test clears its sources in between
 * when it has to prove that they came from the packet.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ConsoleCapture.h"
#include "app/GameModule.h"
#include "data/BitStream.h"
#include "data/ContentCache.h"
#include "data/HashedStringTable.h"
#include "data/NameHash.h"
#include "script/ScriptManager.h"

namespace {

class ScriptCacheTest : public testing::Test
{
protected:
    void addSource(const std::string& key, const std::string& text, std::set<std::string> includes = {})
    {
        CScriptSource& s = scripts.sources[key];
        s.name = key;
        s.text = text;
        s.includes = std::move(includes);
        // Includes are registered next to the key itself, so that the hash of either can be turned
        // back into its name.
        for (const std::string& name : s.includes)
            getHashedStringTable().add(NameHash(name), name);
        getHashedStringTable().add(NameHash(key), key);
    }

    std::vector<std::string> listedKeys() const
    {
        std::vector<std::string> keys;
        for (const auto& f : scripts.files)
            keys.push_back(f->key);
        // Sorted so that the checks do not depend on the order in which files were built.
        std::sort(keys.begin(), keys.end());
        return keys;
    }

    ConsoleCapture console;
    // Not handed to the functions under test, which read and fill it all the same; it only has to
    // exist while they run.
    CScriptManager scripts;
    CContentCache cache;
};

} // namespace

TEST_F(ScriptCacheTest, RequestedScriptsTravelWithTheirIncludesOnce)
{
    addSource("a", "#include \"common\"\nvoid a() {}", {"common"});
    addSource("b", "void b() {}", {"common"});
    addSource("common", "void shared() {}");
    addSource("unrequested", "void u() {}");

    CBitStream packet;
    // Directory, extension and case are dropped, so "Scripts/A.AS" asks for "a". The text file,
    // the repeated b and the missing script add nothing; a, b and their shared include "common"
    // make 3.
    server_WriteScriptList(cache, packet,
                           {"Scripts/A.AS", "notes.txt", "Scripts/b.as", "Scripts/b.as", "Scripts/missing.as"});
    EXPECT_TRUE(console.lines.empty()); // the missing script is left out silently
    packet.ResetBitIndex();
    EXPECT_EQ(packet.read_u16(), 3u);
    packet.ResetBitIndex();

    // The client holds nothing yet.
    const auto serverSources = scripts.sources;
    scripts.sources.clear();
    ASSERT_TRUE(client_RecdCaches(cache, packet));
    EXPECT_EQ(scripts.sources.size(), 3u);
    for (const char* key : {"a", "b", "common"})
    {
        ASSERT_EQ(scripts.sources.count(key), 1u) << key;
        EXPECT_EQ(scripts.sources[key].text, serverSources.at(key).text) << key;
        EXPECT_EQ(scripts.sources[key].includes, serverSources.at(key).includes) << key;
    }
    // Only the files that no received source includes are built.
    EXPECT_EQ(listedKeys(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(console.count("Received 0kb blob cache + 0kb script byte code = 0kb"), 1u);
}

TEST_F(ScriptCacheTest, ReceivedKilobytesAndVerboseMisses)
{
    // Kilobytes here are thousands of characters, rounded down: 4000 gives 4kb, while the 999
    // below give 0kb.
    addSource("big", std::string(4000, 'x'));
    CGameModule game;
    // Turns on the line about a script that is not found; the list itself is written either way.
    game.g_verbosefilesending = true;
    CBitStream packet;
    server_WriteScriptList(cache, packet, {"big.as", "absent.as"});
    EXPECT_EQ(console.count("Ignoring script: absent"), 1u);
    packet.ResetBitIndex();
    ASSERT_TRUE(client_RecdCaches(cache, packet));
    EXPECT_EQ(console.count("Received 0kb blob cache + 4kb script byte code = 4kb"), 1u);

    addSource("small", std::string(999, 'x'));
    CBitStream small;
    server_WriteScriptList(cache, small, {"small.as"});
    small.ResetBitIndex();
    ASSERT_TRUE(client_RecdCaches(cache, small));
    EXPECT_EQ(console.count("Received 0kb blob cache + 0kb script byte code = 0kb"), 1u);
}

TEST_F(ScriptCacheTest, DamagedListsFail)
{
    CBitStream empty;
    EXPECT_FALSE(client_RecdCaches(cache, empty));

    addSource("a", "void a() {}");
    CBitStream packet;
    server_WriteScriptList(cache, packet, {"a.as"});
    CBitStream cut;
    cut.write_u16(2); // says two records, holds one and a piece
    // Steps over the packet's own 16-bit count, so that only its one record is copied behind the
    // count of 2. The lone hash after it is the start of a second record with nothing following.
    packet.SetBitIndex(16);
    cut.writeBitStream(&packet, 16, int(packet.getBitsUsed()) - 16);
    cut.write_u32(NameHash("a"));
    cut.ResetBitIndex();
    // Emptied so that the "a" found afterwards can only have come from the packet.
    scripts.sources.clear();
    EXPECT_FALSE(client_RecdCaches(cache, cut));
    EXPECT_EQ(scripts.sources.count("a"), 1u); // the record read before the fault stays
    EXPECT_TRUE(scripts.files.empty());         // nothing is built
    EXPECT_EQ(console.lines.back().text.rfind("Error receiving script: ", 0), 0u);
    EXPECT_EQ(console.lines.back().colour, 0xfff52d2du);
}
