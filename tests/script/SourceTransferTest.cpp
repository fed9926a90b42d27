/*
 * Checks how script sources travel as bytes: one record is written and read back, then a names
 * block, a whole join list and a multi-record packet go through the same reader. The SourceRecord
 * tests work on bare streams, while the SourceTransfer tests run a script host and follow a
 * received record into the manager's source map and on to a rebuilt module. Includes and defined
 * words cross the wire as hashes, so the shared hashed string table must know a name before a
 * record using it is read, unless a names block teaches it. A stream must be rewound after writing
 * and before reading.
 */
#include <angelscript.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>

#include "data/BitStream.h"
#include "data/ContentCache.h"
#include "data/HashedStringTable.h"
#include "data/NameHash.h"
#include "script/ScriptHooks.h"
#include "script/ScriptCache.h"
#include "script/ScriptKey.h"
#include "script/ScriptSource.h"
#include "script/ScriptSourceTransfer.h"
#include "ScriptTestHost.h"

namespace {

// Registers the name, the includes and the words in the shared table before building the source. A
// record carries them as 4-byte hashes, and the reader can only turn a hash back into text that a
// table holds.
CScriptSource makeSource(const std::string& name, const std::string& text, std::set<std::string> includes,
                         std::set<std::string> words)
{
    for (const std::string& n : includes)
        getHashedStringTable().add(n);
    for (const std::string& n : words)
        getHashedStringTable().add(n);
    getHashedStringTable().add(name);
    return CScriptSource{name, text, std::move(includes), std::move(words)};
}

// Copies the first bytes of a stream into a new one, which is how the tests cut a record short.
// The count must not exceed what the source stream holds. The copy is rewound so that reading
// starts at its first byte.
CBitStream bytesToStream(const CBitStream& from, u32 bytes)
{
    CBitStream out;
    for (u32 i = 0; i < bytes; ++i)
        out.write_u8(from.data[i]);
    out.ResetBitIndex();
    return out;
}

// Reduces a file to one bool per hook slot. Function pointers differ between two builds of the
// same module, so only whether a slot is filled can be compared.
std::vector<bool> hookSlots(const CScriptFile& file)
{
    std::vector<bool> slots;
    for (int slot = 0; slot < ScriptHook::Count; ++slot)
        slots.push_back(file.hook(ScriptHook::Slot(slot)) != nullptr);
    return slots;
}

TEST(SourceRecord, RoundTripAndExactSize)
{
    struct Case { CScriptSource source; u32 expectedBytes; };
    // The sums follow the record's layout: name hash, text length, text, include count, include
    // hashes, word count, word hashes. For "main" that is 4 + 4 + 20 + 1 + 2 * 4 + 1 + 1 * 4 = 42
    // bytes.
    const Case cases[] = {
        {makeSource("plain", "void f() {}\n", {}, {}), 4 + 4 + 12 + 1 + 1},
        {makeSource("main", "#include\nvoid g() {}", {"alpha", "beta"}, {"SERVER_ONLY"}), 4 + 4 + 20 + 1 + 8 + 1 + 4},
        {makeSource("empty", "", {}, {"CLIENT_ONLY", "ALWAYS_ONRELOAD"}), 4 + 4 + 0 + 1 + 1 + 8},
    };
    for (const Case& c : cases) {
        CBitStream stream;
        ASSERT_TRUE(c.source.WriteToBitStream(stream));
        EXPECT_EQ(stream.getBytesUsed(), c.expectedBytes) << c.source.name;
        stream.ResetBitIndex();
        CScriptSource back;
        std::string name, reason;
        s32 bits = 0;
        ASSERT_TRUE(ReadScriptSourceRecord(stream, getHashedStringTable(), back, name, bits, reason)) << reason;
        EXPECT_EQ(name, c.source.name);
        EXPECT_EQ(back.name, c.source.name);
        EXPECT_EQ(back.text, c.source.text);
        EXPECT_EQ(back.includes, c.source.includes);
        EXPECT_EQ(back.definedWords, c.source.definedWords);
        // The reported bits count the characters of the text and of the resolved names, not the
        // bytes on the wire. "plain" gives 12 + 5 = 17 characters, so 136 bits, though its record
        // takes 22 bytes.
        u64 bytes = c.source.text.size() + c.source.name.size();
        for (const auto& s : c.source.includes) bytes += s.size();
        for (const auto& s : c.source.definedWords) bytes += s.size();
        EXPECT_EQ(u64(bits), bytes * 8);
    }
}

// Each count is a single byte, so 256 includes would be written as 0 and the reader would take the
// hashes for what follows. The writer must refuse before its first write, which is why no bit may
// be used afterwards.
TEST(SourceRecord, WriterRefusesCountsThatWouldWrap)
{
    scripttest::CaptureConsole console;
    setConsole(&console);
    CScriptSource source{"many", "x", {}, {}};
    for (int i = 0; i < 256; ++i)
        source.includes.insert("inc" + std::to_string(i));
    CBitStream stream;
    EXPECT_FALSE(source.WriteToBitStream(stream));
    EXPECT_EQ(stream.getBitsUsed(), 0u);
    EXPECT_TRUE(console.has("Script source 'many' cannot be sent: 256 includes and 0 defined words (at most 255 each)"))
        << console.joined();
    source.includes.erase(source.includes.begin()); // 255 still fits
    EXPECT_TRUE(source.WriteToBitStream(stream));
    // The capture console is a local, so the global pointer to it has to be cleared before it goes
    // out of scope.
    setConsole(nullptr);
}

TEST(SourceRecord, EveryTruncationAndBadCountIsRejectedWithoutTouchingTheOutput)
{
    CScriptSource source = makeSource("whole", "int x = 1;\n", {"alpha", "beta"}, {"SERVER_ONLY"});
    CBitStream full;
    ASSERT_TRUE(source.WriteToBitStream(full));
    const u32 size = full.getBytesUsed();
    // Cuts the 33-byte record at every length from 0 to 32. A failed read must leave the output
    // and the bit count alone and put the cursor back at 0, so a caller never sees half a record.
    for (u32 cut = 0; cut < size; ++cut) {
        CBitStream stream = bytesToStream(full, cut);
        CScriptSource out{"untouched", "keep", {"k"}, {"w"}};
        std::string name, reason;
        s32 bits = 7;
        EXPECT_FALSE(ReadScriptSourceRecord(stream, getHashedStringTable(), out, name, bits, reason)) << cut;
        EXPECT_FALSE(reason.empty());
        EXPECT_EQ(out.name, "untouched");
        EXPECT_EQ(out.text, "keep");
        EXPECT_EQ(bits, 7);
        EXPECT_EQ(stream.getBitIndex(), 0u) << cut;
    }
    struct Bad { u32 byte; u8 value; const char* reason; };
    // Offsets into the record: bytes 4 to 7 hold the text length, high byte first, 8 to 18 the
    // text, 19 the include count. 0x7f in byte 4 turns length 11 into 0x7f00000b = 2130706443. 200
    // in byte 7 leaves 33 - 8 = 25 bytes for the text. Nine includes need 36 bytes where 33 - 20 =
    // 13 remain.
    const Bad bad[] = {
        {4, 0x7f, "text of 2130706443 bytes is over the limit of 4194304 bytes"},
        {7, 200, "text of 200 bytes announced but only 25 bytes left"},
        {19, 9, "9 includes announced but only 13 bytes left"},
    };
    for (const Bad& b : bad) {
        // Damages a fresh copy each time, so every case has exactly one wrong byte.
        CBitStream stream = bytesToStream(full, size);
        stream.data[b.byte] = b.value;
        CScriptSource out;
        std::string name, reason;
        s32 bits = 0;
        EXPECT_FALSE(ReadScriptSourceRecord(stream, getHashedStringTable(), out, name, bits, reason));
        EXPECT_EQ(reason, b.reason);
        EXPECT_TRUE(out.text.empty());
    }
}

// The names a script code packet brings name a record whose name the join's
// table lacks; a packet without them reads as records only; a block that
// announces more names or longer ones than the bounds, or more bytes than
// it has, is refused.
TEST(SourceRecord, ScriptCodeNamesTeachWhatTheJoinsTableLacks)
{
    const std::string late = "gained_after_the_join";
    // The shared table must not know this name yet, or the read below would succeed without the
    // names block. For the same reason the source is built directly and not through makeSource,
    // which would register it.
    ASSERT_TRUE(getHashedStringTable().lookup(NameHash(late)).empty());
    CBitStream packet;
    WriteScriptCodeNames(packet, {late, "another"});
    CScriptSource source{late, "int late = 1;\n", {}, {}};
    ASSERT_TRUE(source.WriteToBitStream(packet));
    packet.ResetBitIndex();
    HashedStringTable taught;
    std::string reason;
    ASSERT_TRUE(ReadScriptCodeNames(packet, taught, reason)) << reason;
    CScriptSource out;
    std::string name;
    s32 bits = 0;
    // The taught table is handed in beside the shared one, so the hash resolves there while the
    // shared table gains nothing.
    ASSERT_TRUE(ReadScriptSourceRecord(packet, getHashedStringTable(), out, name, bits, reason, &taught)) << reason;
    EXPECT_EQ(name, late);
    EXPECT_TRUE(getHashedStringTable().lookup(NameHash(late)).empty()) << "the join's table stays as it was";

    // Records only: the cursor stays at the first record.
    CBitStream plain;
    ASSERT_TRUE(source.WriteToBitStream(plain));
    plain.ResetBitIndex();
    HashedStringTable none;
    // A names block opens with a zero u32 where a record has its name hash. Without that mark the
    // call succeeds, adds no names and consumes nothing, so the same stream can go straight to the
    // record reader.
    EXPECT_TRUE(ReadScriptCodeNames(plain, none, reason));
    EXPECT_EQ(plain.getBitIndex(), 0u);
    EXPECT_EQ(none.size(), 0u);

    struct Bad { const char* what; std::function<void(CBitStream&)> write; std::string reason; };
    // After the zero mark come a u16 count and then strings, each with a u16 length. The string
    // "a" takes 2 + 1 = 3 bytes, while three names need 6 for their lengths alone, so the count is
    // refused up front. A single name announcing 40 bytes passes that check and fails only when
    // its characters run out.
    const Bad bad[] = {
        {"too many", [](CBitStream& s) { s.write_u32(0); s.write_u16(u16(kMaxScriptCodeNames + 1)); },
         "4097 names announced (at most 4096), 0 bytes left"},
        {"more than there is", [](CBitStream& s) { s.write_u32(0); s.write_u16(3); s.write_string("a"); },
         "3 names announced (at most 4096), 3 bytes left"},
        {"cut inside a name", [](CBitStream& s) { s.write_u32(0); s.write_u16(1); s.write_u16(40); s.write_u8(1); },
         "stream ends inside the names"},
        {"too long", [](CBitStream& s) { s.write_u32(0); s.write_u16(1); s.write_string(std::string(kMaxScriptCodeNameBytes + 1, 'x')); },
         "a name of 1025 bytes (at most 1024)"},
        {"no count", [](CBitStream& s) { s.write_u32(0); s.write_u8(1); }, "stream ends before the count of names"},
    };
    for (const Bad& b : bad) {
        CBitStream stream;
        b.write(stream);
        stream.ResetBitIndex();
        HashedStringTable into;
        std::string why;
        EXPECT_FALSE(ReadScriptCodeNames(stream, into, why)) << b.what;
        EXPECT_EQ(why, b.reason) << b.what;
    }
}

// A received name becomes part of a file path, so an empty name, either kind of slash, or two dots
// anywhere in it gives an empty path. Even "x..y" is refused, since the test is for the dots and
// not for a path step.
TEST(SourceRecord, DebugCopyNamesStayInsideTheCacheFolder)
{
    EXPECT_EQ(receivedScriptDebugPath("crate"), "../Cache/bytecodes/crate.as");
    for (const char* name : {"", "../escape", "a/b", "a\\b", "..", "x..y"})
        EXPECT_EQ(receivedScriptDebugPath(name), "") << name;
}

class SourceTransfer : public scripttest::ScriptHostTest
{
};

// The server's scripts, written as the join's script list, read back by a
// client through the join's reader: the client's files build the same
// modules with the same hooks.
TEST_F(SourceTransfer, ServerListRebuildsTheSameModulesOnAClient)
{
    // The includes are nested: common returns 4, deep adds 1, and crate's onInit records the
    // result. The 5 checked at the end can only come out if both levels reached the client.
    write("Scripts/common.as", "int shared() { return 4; }\n");
    write("Scripts/deep.as", "#include \"common\"\nint deeper() { return shared() + 1; }\n");
    write("Scripts/crate.as", "#include \"deep\"\nvoid onInit( CBlob@ this ) { record(deeper()); }\n"
                              "void onTick( CBlob@ this ) {}\n");
    write("Scripts/hud.as", "#define CLIENT_ONLY\nvoid onTick( CBlob@ this ) {}\n");
    start();
    // Kept as plain bools by key, because the server's script files are gone by the time the
    // client's are compared.
    std::map<std::string, std::vector<bool>> serverHooks;
    for (const char* name : {"crate", "hud"}) {
        CScriptFile* file = manager().FindOrCreateScript(name);
        ASSERT_FALSE(file->broken) << console->joined();
        serverHooks[file->key] = hookSlots(*file);
    }
    CBitStream list;
    std::vector<std::string> keys = {"common", "deep", "crate", "hud"};
    // The list starts with a u16 count and the records follow without separators. Includes need
    // records of their own, since a record holds only its own text and the hashes of its includes.
    list.write_u16(u16(keys.size()));
    for (const std::string& key : keys) {
        ASSERT_NE(manager().findSource(key), nullptr) << key;
        ASSERT_TRUE(manager().findSource(key)->WriteToBitStream(list));
    }

    // A server that reads the list only consumes it.
    CContentCache cache;
    list.ResetBitIndex();
    ASSERT_TRUE(client_RecdCaches(cache, list)) << console->joined();
    // The reader must stop exactly at the end of the last record, even where the content is not
    // used, or whatever is read next from the stream would be out of step.
    EXPECT_TRUE(list.isBufferEnd());

    // The client: same names known, no script files on disk.
    system.reset();
    // Removes the scripts from disk, from the fixture's list and from the file index. If one were
    // still found, the client could build crate locally and the broken check below would fail.
    std::filesystem::remove_all(root / "Scripts");
    files.clear();
    getFileIndex().engineFiles.clear();
    CFileMatcher::ClearModFiles();
    setServer(false);
    start();
    // The files are created before the list arrives and start out broken. The same objects are
    // checked later, so the list has to repair files already in use and not just serve new ones.
    CScriptFile* crate = manager().FindOrCreateScript("crate");
    CScriptFile* hud = manager().FindOrCreateScript("hud");
    ASSERT_TRUE(crate->broken);

    // The earlier read left the cursor at the end, so the same bytes are rewound for the client.
    list.ResetBitIndex();
    ASSERT_TRUE(client_RecdCaches(cache, list)) << console->joined();
    for (const std::string& key : keys)
        EXPECT_NE(manager().findSource(key), nullptr) << key;
    EXPECT_FALSE(crate->broken) << console->joined();
    EXPECT_FALSE(hud->broken) << console->joined();
    EXPECT_EQ(hookSlots(*crate), serverHooks["crate"]);
    EXPECT_EQ(hookSlots(*hud), serverHooks["hud"]);
    EXPECT_FALSE(hud->runsOnServer);
    EXPECT_TRUE(hud->runsOnClient);
    EXPECT_TRUE(crate->reloadPending);
    EXPECT_TRUE(console->has("Rebuilding script: crate")) << console->joined();

    // The received module runs: deeper() reaches through both includes.
    scripttest::recorded().clear();
    // The blob handle may be null here because crate's onInit never touches it.
    EXPECT_TRUE(crate->CallByDecl("void onInit( CBlob@ this )", nullptr));
    EXPECT_EQ(scripttest::recorded(), (std::vector<long long>{5}));
}

TEST_F(SourceTransfer, ACutRecordIsRejectedAndTheSourceMapStaysAsItWas)
{
    setServer(false);
    start();
    CScriptSource source = makeSource("thing", "void f() {}\n", {"other"}, {});
    CBitStream full;
    ASSERT_TRUE(source.WriteToBitStream(full));
    // The whole record takes 4 + 4 + 12 + 1 + 4 + 1 = 26 bytes. Of the 24 left, 21 are used up to
    // and including the include count, so 3 remain where one hash needs 4.
    CBitStream cut = bytesToStream(full, full.getBytesUsed() - 2); // inside the include hashes
    u32 bits = 0;
    std::string name;
    EXPECT_FALSE(ReceiveScriptSource(manager(), cut, bits, name));
    // The name is filled in even on failure, because it is read before the damage and the console
    // line needs it. The bit count stays 0 and nothing enters the source map.
    EXPECT_EQ(name, "thing");
    EXPECT_EQ(bits, 0u);
    EXPECT_EQ(manager().findSource("thing"), nullptr);
    EXPECT_TRUE(console->has("Rejected script source record 'thing': 1 includes announced but only 3 bytes left"))
        << console->joined();
}

TEST_F(SourceTransfer, DependentsAreRebuiltAndAMissingIncludeLeavesTheFileBroken)
{
    setServer(false);
    start();
    // Neither file has a source yet. The first gets one in two steps, the second never does.
    CScriptFile* user = manager().FindOrCreateScript("user");
    CScriptFile* lonely = manager().FindOrCreateScript("lonely");
    auto receive = [&](const CScriptSource& source) {
        CBitStream packet;
        ASSERT_TRUE(source.WriteToBitStream(packet));
        packet.ResetBitIndex();
        int bits = 0;
        std::string name;
        ASSERT_TRUE(manager().ReceiveScriptCode(packet, bits, name));
        // As the client's packet handler does: the files that use it again.
        std::set<CScriptFile*> users;
        manager().CollectDependentScripts(name, users);
        for (CScriptFile* file : users)
            manager().RebuildReceivedScript(*file);
    };
    // The record itself is accepted although its include is unknown. Only the build fails, so the
    // file stays broken until lib arrives.
    receive(makeSource("user", "void onTick( CBlob@ this ) { lib(); }\n", {"lib"}, {}));
    EXPECT_TRUE(user->broken);
    EXPECT_TRUE(console->has("Did not receive this include script: lib")) << console->joined();

    receive(makeSource("lib", "void lib() {}\n", {}, {}));
    // Spells the include as a path with another case and an extension. Looking up dependents of
    // "lib" must still find it, so the match is on the script key and not on the raw path.
    user->includes = {"Scripts/user.as", "Scripts/Lib.as"};
    std::set<CScriptFile*> rebuild;
    manager().CollectDependentScripts("lib", rebuild);
    EXPECT_EQ(rebuild, (std::set<CScriptFile*>{user}));
    for (CScriptFile* file : rebuild)
        EXPECT_TRUE(manager().RebuildReceivedScript(*file)) << console->joined();
    EXPECT_FALSE(user->broken);
    EXPECT_NE(user->hook(ScriptHook::Blob_onTick), nullptr);

    // With no source received there is nothing to build, so the rebuild returns false and says
    // which script is absent.
    EXPECT_FALSE(manager().RebuildReceivedScript(*lonely));
    EXPECT_TRUE(console->has("Did not receive this script: lonely"));
}

// A script code packet: the script's record and its includes' after it. A
// client keeps them all, or, when one cannot be read or is no include of the
// first, none of them, with a line.
TEST_F(SourceTransfer, AScriptCodePacketKeepsTheScriptAndItsIncludesOrNothing)
{
    struct Case
    {
        const char* name;
        std::vector<CScriptSource> records;
        u32 cutBytes; // taken off the packet's end
        const char* refusal; // empty: kept
    };
    // The first record lists deep as well as lib, though its text only calls lib. The records
    // after it are checked against this one list, so an include of an include has to be in it too.
    const CScriptSource user = makeSource("user", "void onTick( CBlob@ this ) { lib(); }\n", {"lib", "deep"}, {});
    const CScriptSource lib = makeSource("lib", "void lib() { deep(); }\n", {"deep"}, {});
    const CScriptSource deep = makeSource("deep", "void deep() {}\n", {}, {});
    const CScriptSource stranger = makeSource("stranger", "void other() {}\n", {}, {});
    // In the cut case the two missing bytes fall in lib, the last record. User and deep have been
    // read whole by then and must still not be kept, so storing has to wait until the entire
    // packet is accepted.
    const Case cases[] = {
        {"whole set", {user, deep, lib}, 0, ""},
        {"an include cut short", {user, deep, lib}, 2, "Rejected script code packet 'user': record 'lib': "},
        {"a record that is no include", {user, lib, stranger}, 0,
         "Rejected script code packet 'user': 'stranger' is not one of its includes"},
        {"an include twice", {user, lib, lib}, 0, "Rejected script code packet 'user': 'lib' comes twice"},
    };
    setServer(false);
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one manager and console. A source or line left by an earlier case would
        // hide a failure in the next.
        for (const char* key : {"user", "lib", "deep", "stranger"})
            manager().eraseSource(key);
        console->lines.clear();
        CBitStream full;
        for (const CScriptSource& record : c.records)
            ASSERT_TRUE(record.WriteToBitStream(full));
        CBitStream packet = bytesToStream(full, full.getBytesUsed() - c.cutBytes);
        int bits = 0;
        std::string name;
        const bool kept = manager().ReceiveScriptCode(packet, bits, name);
        EXPECT_EQ(name, "user");
        if (!*c.refusal) {
            ASSERT_TRUE(kept) << console->joined();
            EXPECT_GT(bits, 0);
            for (const CScriptSource& record : c.records) {
                ASSERT_NE(manager().findSource(record.name), nullptr) << record.name;
                EXPECT_EQ(manager().findSource(record.name)->text, record.text);
                EXPECT_TRUE(manager().findSource(record.name)->received);
            }
            continue;
        }
        EXPECT_FALSE(kept);
        EXPECT_EQ(bits, 0);
        for (const char* key : {"user", "lib", "deep", "stranger"})
            EXPECT_EQ(manager().findSource(key), nullptr) << key;
        bool said = false;
        // Compares only the start of each line, because the cut case leaves the reader's own
        // reason after "record 'lib': " open.
        for (const auto& line : console->lines)
            said = said || line.text.rfind(c.refusal, 0) == 0;
        EXPECT_TRUE(said) << console->joined();
    }
}

} // namespace
