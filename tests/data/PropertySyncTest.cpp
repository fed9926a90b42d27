/*
 * Checks which messages a property store sends to which peer, and what it does with records and
 * updates that come in. The stores reach the network only through PropertySyncNet; the fixture
 * installs a fake that records the messages and lets a test choose the role, the peers and which
 * objects they have. A store first sends a peer the full record and later just changed values, so
 * most tests sync once, clear the recorded messages and look at what the next step adds. Refusals
 * show up as console lines, whose number is limited when they repeat.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

#include "ConsoleCapture.h"
#include "data/ConfigFile.h"
#include "support/RepeatedRefusal.h"
#include "data/NameHash.h"
#include "data/Properties.h"
#include "data/PropertySyncNet.h"
#include "net/session/Net.h"

namespace {

// A session with two peers whose once messages are recorded.
struct FakeNet : PropertySyncNet {
    // Holds its own copy of the stream, so a test can rewind and read a message without touching
    // the store's data.
    struct Sent {
        u32 pump;
        u8 type;
        CBitStream stream;
    };
    bool server = true;
    // The handles are plain numbers cast to pointers. They point at nothing and must never be
    // dereferenced; they only serve to tell pump 1 (0x100) from pump 2 (0x200).
    std::vector<Pump> pumpList{{1, reinterpret_cast<PeerHandle>(0x100)}, {2, reinterpret_cast<PeerHandle>(0x200)}};
    std::map<std::pair<u16, u32>, NetObject> objects;
    std::vector<Sent> sent;
    int debug = 0;
    const CPlayer* bot = nullptr;

    bool isServer() const override { return server; }
    std::vector<Pump> pumps() const override { return pumpList; }
    NetObject netObject(u16 netId, u32 pumpId) const override
    {
        // A pair that a test has not listed counts as Missing, so an object known to pump 1 alone
        // is missing on pump 2.
        auto it = objects.find({netId, pumpId});
        return it == objects.end() ? NetObject::Missing : it->second;
    }
    void addOnce(u32 pumpId, const CBitStream& stream, u8 type, bool) override { sent.push_back({pumpId, type, stream}); }
    // The player pointer is itself the peer handle in disguise: playerOnPeer(0x200) is a player on
    // pump 2, and no CPlayer has to exist.
    PeerHandle playerPeer(const CPlayer* player) const override { return reinterpret_cast<PeerHandle>(player); }
    bool playerIsBot(const CPlayer* player) const override { return player == bot; }
    int debugLevel() const override { return debug; }
};

class PropertySync : public testing::Test
{
protected:
    // The installed pointer leads to a member of the fixture, so TearDown has to take it back
    // before the fixture is destroyed.
    void SetUp() override { setPropertySyncNet(&net); }
    void TearDown() override { setPropertySyncNet(nullptr); }
    FakeNet net;
    ConsoleCapture console;
};

const CPlayer* playerOnPeer(uintptr_t peer) { return reinterpret_cast<const CPlayer*>(peer); }

} // namespace

TEST_F(PropertySync, FirstSendIsTheFullRecordThenOnlyChanges)
{
    // An id of 500000 does not fit the u16 that netObject takes. Such a store is sent to both
    // peers without an object being listed, unlike the blobs with id 42 further down.
    CProperties rules(500000);
    rules.getOrCreate("score").set_u8(3);
    rules.Sync("score", true);
    ASSERT_EQ(net.sent.size(), 2u);
    for (auto& m : net.sent) {
        EXPECT_EQ(m.type, PACKET_SNAPSHOT_ONCE_PROPERTY_CREATE);
        m.stream.ResetBitIndex();
        EXPECT_EQ(m.stream.read_u32(), 500000u);
        EXPECT_EQ(m.stream.read_u32(), NameHash("score"));
        EXPECT_EQ(m.stream.read_u8(), PROPERTY_U8);
        EXPECT_EQ(m.stream.read_u16(), 8);
        EXPECT_EQ(m.stream.read_u8(), 3);
    }
    net.sent.clear();
    rules.Sync("score", true);
    EXPECT_TRUE(net.sent.empty());

    rules.getOrCreate("score").set_u8(4);
    rules.Sync("score", true);
    ASSERT_EQ(net.sent.size(), 2u);
    CBitStream& update = net.sent[0].stream;
    EXPECT_EQ(net.sent[0].type, PACKET_SNAPSHOT_ONCE_PROPERTY);
    // An update carries the store id, the hash and the bare value, 72 bits. Type and length are
    // left out, so it can be read only by a side that already has the entry; that is why the full
    // record must come first.
    EXPECT_EQ(update.getBitsUsed(), 32u + 32 + 8);
    update.ResetBitIndex();
    EXPECT_EQ(update.read_u32(), 500000u);
    EXPECT_EQ(update.read_u32(), NameHash("score"));
    EXPECT_EQ(update.read_u8(), 4);

    net.sent.clear();
    rules.Sync("score", false);
    EXPECT_TRUE(net.sent.empty());
}

TEST_F(PropertySync, NothingOnAClient)
{
    net.server = false;
    CProperties rules(500000);
    rules.getOrCreate("score").set_u8(3);
    rules.Sync("score", true);
    rules.SyncToPlayer("score", playerOnPeer(0x100));
    // The role is checked before the lookup: on a client even a missing name prints nothing.
    rules.Sync(NameHash("missing"), true);
    EXPECT_TRUE(net.sent.empty());
    EXPECT_TRUE(console.lines.empty());
}

TEST_F(PropertySync, MissingNamesAreReportedOnceInARow)
{
    CProperties rules(500000);
    rules.Sync(NameHash("a"), true);
    rules.Sync(NameHash("a"), true);
    rules.Sync(NameHash("b"), true);
    // The message prints the hash as a signed number, hence the cast; a hash above 0x7FFFFFFF
    // appears as a negative one.
    EXPECT_EQ(console.count("Property not found " + std::to_string(static_cast<int>(NameHash("a"))) + " (Sync)"), 1u);
    EXPECT_EQ(console.count("Property not found " + std::to_string(static_cast<int>(NameHash("b"))) + " (Sync)"), 1u);
}

// What a script or a peer can make the property bags say again and again,
// alternating two keys or two types so that no "the same again in a row"
// check holds it back: a few lines a second, the first at once.
TEST_F(PropertySync, AlternatingMismatchesAndMissingNamesPrintAFewLinesASecond)
{
    CProperties rules(500000);
    CProperty& flipping = rules.getOrCreate("flip");
    flipping.set_u8(1);
    ConfigFile config;
    config.fileName = "test.cfg";
    CBitStream tooLong;
    // 8193 * 8 = 65544 bits, 9 more than the 65535 that a 16-bit count can hold.
    for (int i = 0; i < 8193; ++i)
        tooLong.write_u8(0);
    int turn = 0;
    // Runs the first action on even turns and the second on odd ones. Each row below names the
    // line its first action prints, so turn must be 0 when a row starts.
    const auto inTurn = [&](auto first, auto second) { (turn++ % 2 == 0) ? first() : second(); };
    const auto recordFor = [](const char* name) {
        CBitStream record;
        record.write_u32(NameHash(name));
        record.write_u8(PROPERTY_U8);
        record.write_u16(8);
        record.write_u8(9);
        record.ResetBitIndex();
        return record;
    };
    const std::vector<orvtest::RepeatedRefusal> refusals = {
        {"a type flipping back and forth", "Type mismatch when setting/getting property 'flip' (initially u8, tried u16)",
         [&] { inTurn([&] { flipping.set_u16(2); }, [&] { flipping.set_u8(1); }); }},
        {"two missing config keys read in turn", "Key not found [b] in config file 'test.cfg'",
         [&] {
             // The limit concerns the printed line alone: the exception has to come on each call.
             s32 n = 0;
             inTurn([&] { EXPECT_THROW(config.read(n, "b"), ConfigFile::key_not_found); },
                    [&] { EXPECT_THROW(config.read(n, "c"), ConfigFile::key_not_found); });
         }},
        {"two missing properties synced in turn",
         "Property not found " + std::to_string(static_cast<int>(NameHash("a"))) + " (Sync)",
         [&] { inTurn([&] { rules.Sync(NameHash("a"), true); }, [&] { rules.Sync(NameHash("b"), true); }); }},
        {"a peer's records of two unknown properties in turn",
         "Property not found " + std::to_string(static_cast<int>(NameHash("p"))) + " (received record ignored)",
         [&] {
             // Built anew for each call because reading moves the record's cursor. The turn is
             // advanced by hand here, as only the name changes and not the action.
             CBitStream record = recordFor(turn % 2 == 0 ? "p" : "q");
             ++turn;
             EXPECT_FALSE(rules.ReadPeerProperty(record, net.pumpList[0].peer));
         }},
        {"a server's updates of a property this side lacks", "CProperties::getSync: Wrong type 0",
         [&] {
             CBitStream update;
             update.write_u8(1);
             update.ResetBitIndex();
             // Takes the client's part for these two calls only and switches back, so that the
             // role does not leak into other rows. One call gives two refusals, an unknown hash
             // and the hash 0.
             net.server = false;
             EXPECT_FALSE(rules.getSync(NameHash("ghost"), update));
             EXPECT_FALSE(rules.getSync(0, update));
             net.server = true;
         }},
        {"a stream too long for a property stored every tick",
         "Property 'long': a stream of 65544 bits is too long for a property (at most 65535); stored empty",
         [&] { rules.getOrCreate("long").set_CBitStream(tooLong); }},
    };
    const auto printed = [&] {
        std::vector<std::string> texts;
        for (const auto& line : console.lines)
            texts.push_back(line.text);
        return texts;
    };
    for (const orvtest::RepeatedRefusal& refusal : refusals) {
        // Without this a row could begin with its second action, and the first line printed would
        // not be the one it expects.
        turn = 0;
        orvtest::expectFewASecond(printed, refusal);
    }
    // Even turns set u16 and odd turns u8, so the entry ends as u8 when the row has run an even
    // number of times.
    EXPECT_EQ(flipping.type, PROPERTY_U8);
}

TEST_F(PropertySync, BlobPropertiesWaitForTheObjectOnEachPeer)
{
    CProperties blob(42);
    blob.getOrCreate("hp").set_u8(9);
    // NotOnPeer holds the message back without marking it as sent: once the object is there, the
    // same unchanged value goes out as a full record. Pump 2 has no object listed and gets nothing
    // either time.
    net.objects[{42, 1}] = PropertySyncNet::NetObject::NotOnPeer;
    blob.Sync("hp", true);
    EXPECT_TRUE(net.sent.empty());
    net.objects[{42, 1}] = PropertySyncNet::NetObject::OnPeer;
    blob.Sync("hp", true);
    ASSERT_EQ(net.sent.size(), 1u);
    EXPECT_EQ(net.sent[0].pump, 1u);
    EXPECT_EQ(net.sent[0].type, PACKET_SNAPSHOT_ONCE_PROPERTY_CREATE);

    CProperties bad(65530);
    bad.getOrCreate("hp").set_u8(1);
    // No object is listed for this id on either pump, and the two pumps give two lines.
    bad.Sync("hp", true);
    EXPECT_EQ(console.count("Net object not found. Id = 0"), 2u);
}

TEST_F(PropertySync, ReceivedUpdatesAreRelayedToEveryoneButTheSender)
{
    CProperties rules(500000);
    rules.getOrCreate("name").set_string("old");
    rules.Sync("name", true); // both peers have the full record
    net.sent.clear();

    CBitStream message;
    // The update is the value alone. getSync takes its type from the existing entry "name", which
    // tells it where the string ends and leaves 0x77 for the next reader.
    message.write_string("new");
    message.write_u8(0x77);
    message.ResetBitIndex();
    // skipPeer names the sender so that its own change is not sent back to it. getSync resets it
    // to null, so it has to be set again for each message.
    rules.skipPeer = net.pumpList[0].peer;
    ASSERT_TRUE(rules.getSync(NameHash("name"), message));
    EXPECT_EQ(rules.getOrCreate("name").get_string(), "new");
    EXPECT_EQ(message.read_u8(), 0x77);
    ASSERT_EQ(net.sent.size(), 1u);
    EXPECT_EQ(net.sent[0].pump, 2u);
    EXPECT_EQ(rules.skipPeer, nullptr);
}

TEST_F(PropertySync, UpdatesForUnknownEntriesFailWithoutCreatingOne)
{
    net.server = false;
    CProperties rules(500000);
    CBitStream message;
    message.write_u8(1);
    message.ResetBitIndex();
    // Without an entry there is no type and so no known length. The cursor stays at 0, which means
    // the caller cannot go on to read whatever follows the value.
    EXPECT_FALSE(rules.getSync(NameHash("ghost"), message));
    EXPECT_EQ(rules.find("ghost"), nullptr);
    EXPECT_EQ(message.getBitIndex(), 0u);
    EXPECT_EQ(console.count("CProperties::getSync: Wrong type 0"), 1u);
    EXPECT_FALSE(rules.getSync(0, message));
    EXPECT_EQ(console.count("property id is 0\n"), 1u);
}

TEST_F(PropertySync, SyncsToAPlayerRepeatedEveryTickPrintBoundedLines)
{
    CProperties blob(42);
    blob.getOrCreate("x").set_u8(1);
    struct Case { const char* what; std::string line; std::function<void()> call; };
    const Case cases[] = {
        {"a blob not yet on the peer", "SyncToPlayer x blob not sent yet (Sync)",
         [&] { blob.SyncToPlayer("x", playerOnPeer(0x100)); }},
        {"a property never set", "Property not found nothing (Sync)",
         [&] { blob.SyncToPlayer("nothing", playerOnPeer(0x100)); }},
    };
    net.objects[{42, 1}] = PropertySyncNet::NetObject::OnPeer;
    for (const Case& c : cases) {
        // With no object listed the blob counts as not sent yet. The other case needs the object
        // on the peer, so that the missing property is the only reason for a refusal.
        if (std::string(c.what) == "a blob not yet on the peer")
            net.objects.clear();
        else
            net.objects[{42, 1}] = PropertySyncNet::NetObject::OnPeer;
        // The limit on repeated lines outlives a single case; without the reset, lines of the
        // first case could hold back those of the second.
        resetRefusalLines();
        console.lines.clear();
        for (int i = 0; i < 10000; ++i)
            c.call();
        ASSERT_FALSE(console.lines.empty()) << c.what;
        EXPECT_EQ(console.lines[0].text, c.line) << c.what;
        EXPECT_LE(console.lines.size(), 2u) << c.what;
    }
    EXPECT_TRUE(net.sent.empty());
}

TEST_F(PropertySync, SyncToPlayer)
{
    CProperties rules(500000);
    rules.getOrCreate("x").set_u8(1);
    rules.SyncToPlayer("x", playerOnPeer(0x200));
    ASSERT_EQ(net.sent.size(), 1u);
    EXPECT_EQ(net.sent[0].pump, 2u);

    // No pump: nothing, and the debug line only for human players with g_debug.
    net.bot = playerOnPeer(0x300);
    net.debug = 1;
    rules.SyncToPlayer("x", playerOnPeer(0x300));
    EXPECT_TRUE(console.lines.empty());
    rules.SyncToPlayer("x", playerOnPeer(0x400));
    ASSERT_EQ(console.lines.size(), 1u);
    // rfind with position 0 returns 0 only if the line begins with this text; what follows "peer"
    // is left open.
    EXPECT_EQ(console.lines[0].text.rfind("SyncToPlayer x (no pump) peer", 0), 0u);

    CProperties blob(42);
    blob.getOrCreate("x").set_u8(1);
    blob.SyncToPlayer("x", playerOnPeer(0x100));
    EXPECT_EQ(console.count("SyncToPlayer x blob not sent yet (Sync)"), 1u);
}

TEST(PropertyRegistry, DestructionClearsOnlyItsOwnEntry)
{
    auto first = std::make_unique<CProperties>();
    first->Register(777001);
    EXPECT_EQ(CProperties::findBySyncId(777001), first.get());
    auto second = std::make_unique<CProperties>();
    // The second store takes over the id while the first is still alive. Destroying the first must
    // then leave the entry alone, or lookups would lose a store that still exists.
    second->Register(777001);
    first.reset();
    EXPECT_EQ(CProperties::findBySyncId(777001), second.get());
    second.reset();
    EXPECT_EQ(CProperties::findBySyncId(777001), nullptr);
    EXPECT_EQ(CProperties::findBySyncId(777002), nullptr);
}

// A peer that goes is forgotten: the next peer on the same (reused) handle
// gets the full record again, and the other peers keep their state.
TEST_F(PropertySync, APeerThatLeavesGetsTheFullRecordAgainOnAReusedHandle)
{
    CNet session;
    CProperties rules(500000);
    rules.getOrCreate("score").set_u8(3);
    rules.Sync("score", true);
    {
        // A store that sent and is gone before the peer leaves.
        CProperties blob(500001);
        // This store has recorded a send to the peer and is destroyed before the peer goes, so
        // forgetting the peer must not reach into it.
        blob.getOrCreate("hp").set_u8(1);
        blob.Sync("hp", true);
    }
    net.sent.clear();

    session.peerDisconnected(net.pumpList[0].peer);
    rules.Sync("score", true); // unchanged value
    // The value did not change, so pump 2 gets nothing, while pump 1 counts as new and gets the
    // full record.
    ASSERT_EQ(net.sent.size(), 1u);
    EXPECT_EQ(net.sent[0].pump, 1u);
    EXPECT_EQ(net.sent[0].type, PACKET_SNAPSHOT_ONCE_PROPERTY_CREATE);

    net.sent.clear();
    rules.Sync("score", true);
    EXPECT_TRUE(net.sent.empty());
    session.peerDisconnected(reinterpret_cast<PeerHandle>(0x999)); // never sent to: nothing changes
    rules.Sync("score", true);
    EXPECT_TRUE(net.sent.empty());
}

// A full record a peer sent (the property-create message): a server takes
// only entries it has and relays those; it never creates one from a peer's
// record. A client creates the entries its server sends; local reads (stored
// data) create on both.
TEST_F(PropertySync, ReceivedFullRecords)
{
    struct Case
    {
        const char* name;
        bool server;
        bool known;
        bool fromPeer;
        bool result;
        bool exists;
        // Counts messages: 2 is one for each pump, 0 means that nothing was passed on.
        size_t relayed;
    } cases[] = {
        {"server, unknown hash from a peer", true, false, true, false, false, 0},
        {"server, known hash from a peer", true, true, true, true, true, 2},
        {"server, unknown hash read locally", true, false, false, true, true, 2},
        {"client, unknown hash from its server", false, false, true, true, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        net.server = c.server;
        net.sent.clear();
        console.lines.clear();
        CProperties rules(500000);
        if (c.known)
            rules.getOrCreate("name").set_u8(1);
        CBitStream record;
        record.write_u32(NameHash("name"));
        record.write_u8(PROPERTY_U8);
        record.write_u16(8);
        record.write_u8(9);
        // Follows the record as a marker: it can be read afterwards only if exactly the 64 bits of
        // the record were consumed, whether it was taken or refused.
        record.write_u8(0x77);
        record.ResetBitIndex();
        const bool result = c.fromPeer ? rules.ReadPeerProperty(record, net.pumpList[0].peer) : rules.ReadProperty(record);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(record.read_u8(), 0x77); // the record is passed whole either way
        EXPECT_EQ(rules.find("name") != nullptr || rules.findByHash(NameHash("name")) != nullptr, c.exists);
        if (c.exists)
            EXPECT_EQ(rules.findByHash(NameHash("name"))->value.getBitsUsed(), 8u);
        EXPECT_EQ(net.sent.size(), c.relayed);
        if (c.server)
            EXPECT_EQ(rules.skipPeer, nullptr);
        // Only the row with a peer's unknown hash on a server is refused, and only that one prints
        // the line.
        EXPECT_EQ(console.count("Property not found " + std::to_string(static_cast<int>(NameHash("name"))) +
                                " (received record ignored)"),
                  c.result ? 0u : 1u);
    }
}
