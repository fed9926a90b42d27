// Snapshots from a hostile client: bad headers, bodies and acknowledgements
// free nothing and count against the peer; what only a server sends is
// refused; deltas go only to what the client controls; once groups are
// bounded; and what a peer's snapshots make the server print is bounded. On a
// client, collapse states and coin drops reach the world.
#include "net/session/SnapshotWorld.h"

#include <bit>
#include <functional>

#include "components/ComponentRegistry.h"
#include "data/NameHash.h"
#include "map/LegacyPhysics.h"

using namespace snapshottest;

namespace {

CBitStream snapshot(u32 counter, u32 ack, const CBitStream& body, s64 claimedBits = -1)
{
    CBitStream p;
    p.write_u32(counter);
    p.write_u32(ack);
    p.write_u32(claimedBits < 0 ? body.getBitsUsed() : static_cast<u32>(claimedBits));
    if (body.getBitsUsed() > 0)
        p.writeBitStream(&body, 0, static_cast<s32>(body.getBitsUsed()));
    p.ResetBitIndex();
    return p;
}

// One once group of tick `tick` whose messages the writer fills.
CBitStream onceGroup(u32 tick, u32 count, const std::function<void(CBitStream&)>& message)
{
    CBitStream messages;
    for (u32 i = 0; i < count; ++i)
        message(messages);
    CBitStream body;
    body.write_u8(52);
    body.write_u32(tick);
    body.write_u32(messages.getBitsUsed());
    body.write_u16(static_cast<u16>(count));
    if (messages.getBitsUsed() > 0)
        body.writeBitStream(&messages, 0, static_cast<s32>(messages.getBitsUsed()));
    return body;
}

CBitStream emptyObjects()
{
    CBitStream body;
    body.write_u8(50);
    body.write_u16(0);
    return body;
}

struct ServerSide : ::testing::Test
{
    Console console;
    CNetPump pump{fakePeer(1), false};
    SnapshotSession session;
    std::vector<_ENetPeer*> dropped;

    void SetUp() override
    {
        processRole().hostsServer = true;
        processRole().isClient = false;
        g_deltaMode = true;
        CNetObject::setAssignsIds(true);
        session.disconnect = [this](_ENetPeer* p) { dropped.push_back(p); };
    }
    void TearDown() override
    {
        processRole() = ProcessRole{};
        g_deltaMode = false;
        CNetObject::setAssignsIds(false);
    }
    void read(CBitStream packet) { RecdDeltas(session, true, pump, packet); }
    // A fresh second's lines (the cases here are about more than the lines).
    void refill() { snapshotLinesOf(pump).remaining = 1000000; }
};

TEST_F(ServerSide, BadHeadersBodiesAndAcknowledgementsFreeNothing)
{
    // Three snapshots sent; messages wait under the keys 2, 3 and 4.
    for (u32 counter : {1u, 2u, 3u}) {
        pump.sendCounter = counter;
        pump.AddOnce(CBitStream(), 70);
    }
    ASSERT_EQ(pump.onceQueue.size(), 3u);
    CBitStream shortHeader;
    shortHeader.write_u32(1);
    shortHeader.write_u16(0);
    shortHeader.ResetBitIndex();
    struct Case
    {
        const char* what;
        CBitStream packet;
    };
    std::vector<Case> cases = {
        {"short header", shortHeader},
        {"body overrun", snapshot(1, 3, emptyObjects(), 4000)},
        {"acknowledgement ahead of the send counter", snapshot(1, 50, emptyObjects())},
    };
    s32 fails = pump.failCounter;
    for (Case& c : cases) {
        read(c.packet);
        EXPECT_EQ(pump.onceQueue.size(), 3u) << c.what;
        EXPECT_EQ(pump.receivedCounter, 0u) << c.what;
        EXPECT_EQ(pump.acknowledgedCounter, 0u) << c.what;
        EXPECT_EQ(pump.failCounter, --fails) << c.what;
    }
    // A good acknowledgement of snapshot 3 frees the keys below 2 only.
    read(snapshot(1, 3, emptyObjects()));
    EXPECT_EQ(pump.receivedCounter, 1u);
    EXPECT_EQ(pump.acknowledgedCounter, 3u);
    EXPECT_EQ(pump.failCounter, fails + 1);
    ASSERT_EQ(pump.onceQueue.size(), 3u);
    EXPECT_EQ(pump.onceQueue.begin()->first, 2u);
    EXPECT_TRUE(dropped.empty());
}

TEST_F(ServerSide, WhatOnlyAServerSendsIsRefusedFromAClient)
{
    World world;
    CPlayer player(fakePeer(1));
    CBlob* blob = server_CreateBlob(orvtest::dataFile("blobs/crate.cfg"), 0, Vec2f(20, 20));
    ASSERT_NE(blob, nullptr);
    const u16 id = blob->netId;
    ASSERT_NE(id, 0);
    const u8 teamBefore = blob->teamNum;
    struct Case
    {
        u8 type;
        std::function<void(CBitStream&)> payload;
    };
    const std::vector<Case> cases = {
        {53, [&](CBitStream& s) { blob->WriteCreateData(s); }},
        {54, [&](CBitStream& s) { s.write_u16(id); }},
        {58, [](CBitStream& s) { s.write_u32(0); s.write_u16(1); }},
        {64, [](CBitStream& s) { s.write_u16(0); s.write_u32(0); }},
        {65, [&](CBitStream& s) { s.write_u16(id); s.write_u8(7); }},
        {67, [](CBitStream& s) { s.write_u32(0); s.write_u8(1); }},
        {68, [](CBitStream& s) { s.write_u32(0); s.write_u32(0); s.write_u16(500); s.write_u16(1); }},
        {69, [&](CBitStream& s) { s.write_u16(id); s.write_u16(1); s.write_u16(0); }},
        {73, [](CBitStream& s) { s.write_u16(0); }},
        {74, [](CBitStream& s) { s.write_u16(0); }},
        {80, [](CBitStream& s) { s.write_u16(0); }},
        // A property of a blob the sender's player does not control.
        {72, [&](CBitStream& s) { s.write_u32(id); s.write_u32(0); }},
        {71, [&](CBitStream& s) { s.write_u32(id); s.write_u32(0); }},
    };
    u32 counter = 0;
    for (const Case& c : cases) {
        const s32 fails = pump.failCounter;
        ++counter;
        refill();
        CBitStream body = onceGroup(counter, 1, [&](CBitStream& s) {
            s.write_u8(c.type);
            c.payload(s);
        });
        read(snapshot(counter, 0, body));
        EXPECT_EQ(pump.failCounter, fails - 1) << int(c.type);
    }
    EXPECT_FALSE(blob->isRemoved());
    EXPECT_EQ(blob->teamNum, teamBefore);
    EXPECT_TRUE(console.count("sender does not posses authority") >= 2);
}

// A net object a client does not control (owned by another peer).
struct Owned : CNetObject
{
    bool read = false;
    bool ReadDelta(CBitStream&, CBitStream*, _ENetPeer*, bool) override { return read = true; }
};

TEST_F(ServerSide, DeltasGoOnlyToWhatTheClientControls)
{
    Owned mine, theirs;
    mine.SetNetworkID(40);
    theirs.SetNetworkID(41);
    mine.ownerPeer = fakePeer(1);
    theirs.ownerPeer = fakePeer(2);
    auto objects = [](u16 id) {
        CBitStream body;
        body.write_u8(50);
        body.write_u16(1);
        body.write_u16(id);
        return body;
    };
    read(snapshot(1, 0, objects(40)));
    EXPECT_TRUE(mine.read);
    const s32 fails = pump.failCounter;
    read(snapshot(2, 0, objects(41)));
    EXPECT_FALSE(theirs.read);
    EXPECT_EQ(pump.failCounter, fails - 1);
    mine.SetNetworkID(0);
    theirs.SetNetworkID(0);
}

TEST_F(ServerSide, AServerTakesAThousandOnceMessagesInAGroupAndNoMore)
{
    auto command = [](CBitStream& s) {
        s.write_u8(70);
        s.write_u16(900); // no such object: read and dropped
        s.write_u32(0);
        s.write_u8(19);
    };
    s32 fails = pump.failCounter;
    read(snapshot(1, 0, onceGroup(1, 1000, command)));
    EXPECT_EQ(pump.failCounter, fails + 1);
    EXPECT_EQ(pump.lastOnceTick, 1u);
    fails = pump.failCounter;
    refill();
    read(snapshot(2, 0, onceGroup(2, 1001, command)));
    EXPECT_EQ(pump.failCounter, fails - 1);
    EXPECT_GE(console.count("Too much once packets"), 1u);
}

TEST_F(ServerSide, RepeatsAndAppliedGroupsAreSkipped)
{
    read(snapshot(1, 0, emptyObjects()));
    const s32 fails = pump.failCounter;
    read(snapshot(1, 0, emptyObjects()));
    EXPECT_EQ(pump.failCounter, fails + 1); // a repeat is skipped whole and still good
    EXPECT_EQ(pump.receivedCounter, 1u);
    // A group whose tick was applied is stepped over by its length.
    CBitStream body = onceGroup(1, 3, [](CBitStream& s) { s.write_u8(0xEE); });
    CBitStream objects = emptyObjects();
    body.writeBitStream(&objects, 0, static_cast<s32>(objects.getBitsUsed()));
    pump.lastOnceTick = 1;
    read(snapshot(2, 0, body));
    EXPECT_EQ(pump.failCounter, fails + 2);
    EXPECT_EQ(pump.receivedCounter, 2u);
}

// The round trip is the sending player's ping; a peer that has no player
// gets no further than that (its body, here a section that is bad, is not
// read, and the snapshot counts neither way), while a player gone from the
// world only goes without its ping.
TEST_F(ServerSide, ThePingGoesToTheSendersPlayerAndAPeerWithoutOneIsReadNoFurther)
{
    CPlayer player;
    struct Case
    {
        const char* what;
        SnapshotSession::Pinged pinged;
        bool bodyRead;
    };
    for (const Case& c : {Case{"the peer's player", {&player, true}, true},
                          Case{"a player gone from the world", {nullptr, true}, true},
                          Case{"no player", {nullptr, false}, false}}) {
        session.pingedPlayer = [&c](_ENetPeer* peer) {
            EXPECT_EQ(peer, fakePeer(1));
            return c.pinged;
        };
        player.stats[PS_PING] = 0;
        console.printed.clear();
        refill();
        pump.sendCounter = pump.receivedCounter + 9;
        const u32 counter = pump.receivedCounter + 1;
        const s32 fails = pump.failCounter;
        CBitStream nullSection;
        nullSection.write_u8(0);
        read(snapshot(counter, pump.receivedCounter, nullSection));
        EXPECT_EQ(console.count("NULL PACKET"), c.bodyRead ? 1u : 0u) << c.what;
        EXPECT_EQ(pump.failCounter, c.bodyRead ? fails - 1 : fails) << c.what;
        // A bad snapshot goes back to the counter before it.
        EXPECT_EQ(pump.receivedCounter, c.bodyRead ? counter - 1 : counter) << c.what;
        EXPECT_EQ(player.stats[PS_PING], c.pinged.player ? 9 : 0) << c.what;
    }
    session.pingedPlayer = nullptr;
}

TEST_F(ServerSide, SixteenBadSnapshotsInARowDropAFreshPeer)
{
    for (int i = 0; i < 15; ++i)
        read(snapshot(1, 99, emptyObjects()));
    EXPECT_TRUE(dropped.empty());
    EXPECT_EQ(console.count("too much failed deltas"), 0u);
    read(snapshot(1, 99, emptyObjects()));
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_EQ(dropped[0], fakePeer(1));
}

TEST_F(ServerSide, APeerThatStopsAcknowledgingIsDropped)
{
    pump.sendCounter = 500;
    read(snapshot(1, 110, emptyObjects()));
    EXPECT_TRUE(dropped.empty());
    pump.sendCounter = 501;
    refill();
    read(snapshot(2, 110, emptyObjects()));
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_GE(console.count("no response for 391 ticks"), 1u);
    // Not while a map loads.
    dropped.clear();
    session.mapLoading = true;
    pump.sendCounter = 600;
    read(snapshot(3, 110, emptyObjects()));
    EXPECT_TRUE(dropped.empty());
}

TEST_F(ServerSide, APeersBadSnapshotsPrintABoundedNumberOfLines)
{
    snapshotLinesOf(pump).remaining = kSnapshotLinesPerSecond; // this second's budget, not a refill
    for (u32 i = 1; i <= 2000; ++i) {
        CBitStream body;
        body.write_u8(50);
        body.write_u16(1);
        body.write_u16(0); // net id 0: a bad delta with several lines
        pump.failCounter = 40; // stays connected throughout
        read(snapshot(i, 0, body));
    }
    // One second's budget, or two when the test crossed a second, and the
    // summary line of held lines.
    EXPECT_LE(console.printed.size(), 2 * kSnapshotLinesPerSecond + 2);
    EXPECT_GE(console.printed.size(), kSnapshotLinesPerSecond);
}

} // namespace

namespace {

TEST_F(ServerSide, APropertyOfItsOwnBlobIsTakenOnlyFromThePlayerWhoseBlobItIs)
{
    World world;
    CPlayer player(fakePeer(1)), other(fakePeer(2));
    CBlob* blob = server_CreateBlob(orvtest::dataFile("blobs/crate.cfg"), 0, Vec2f(20, 20));
    ASSERT_NE(blob, nullptr);
    blob->set_u16("coins", 1);
    player.blob = blob;
    auto coins = [&](u32 tick, u16 value) {
        return onceGroup(tick, 1, [&](CBitStream& s) {
            s.write_u8(71);
            s.write_u32(blob->netId);
            s.write_u32(NameHash("coins"));
            s.write_u16(value);
        });
    };
    s32 fails = pump.failCounter;
    read(snapshot(1, 0, coins(1, 9)));
    EXPECT_EQ(blob->get_u16("coins"), 9);
    EXPECT_EQ(pump.failCounter, fails + 1);
    // The same from the other player's peer is refused.
    CNetPump otherPump(fakePeer(2), false);
    fails = otherPump.failCounter;
    CBitStream packet = snapshot(1, 0, coins(1, 5));
    RecdDeltas(session, true, otherPump, packet);
    EXPECT_EQ(blob->get_u16("coins"), 9);
    EXPECT_EQ(otherPump.failCounter, fails - 1);
    player.blob = nullptr;
}

} // namespace

namespace {

// A client reading its server's snapshots.
struct ClientSide : ::testing::Test
{
    Console console;
    CNetPump pump{fakePeer(2), false};
    SnapshotSession session;

    void SetUp() override { becomeClient(); }
    void TearDown() override
    {
        processRole() = ProcessRole{};
        g_deltaMode = false;
        setCoinDropHandler(nullptr);
    }
    void read(CBitStream packet) { RecdDeltas(session, false, pump, packet); }
};

} // namespace

TEST_F(ClientSide, ACollapseStateEndsTheBodiesOfItsTileOnly)
{
    World world;
    CMap& map = *world.task.map;
    const u32 falling = 5 + 15 * 40, other = 6 + 15 * 40;
    CLegacyBody* a = map.CreateCollapseDebris(tile_castle, falling);
    CLegacyBody* b = map.CreateCollapseDebris(tile_castle, other);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    const s32 fails = pump.failCounter;
    read(snapshot(1, 0, onceGroup(1, 1, [&](CBitStream& s) {
        s.write_u8(67);
        s.write_u32(falling);
        s.write_u8(CLegacyBody::settled);
    })));
    EXPECT_EQ(pump.failCounter, fails + 1);
    EXPECT_EQ(a->state, CLegacyBody::settled);
    EXPECT_EQ(b->state, CLegacyBody::live);
    // An id no body has changes nothing; a message cut short is a bad snapshot.
    read(snapshot(2, 0, onceGroup(2, 1, [](CBitStream& s) {
        s.write_u8(67);
        s.write_u32(123456);
        s.write_u8(CLegacyBody::broken);
    })));
    EXPECT_EQ(b->state, CLegacyBody::live);
    const s32 before = pump.failCounter;
    read(snapshot(3, 0, onceGroup(3, 1, [](CBitStream& s) {
        s.write_u8(67);
        s.write_u16(1);
    })));
    EXPECT_EQ(pump.failCounter, before - 1);
    EXPECT_EQ(b->state, CLegacyBody::live);
    // The next step ends the settled body and keeps the other.
    map.debris->Integrate();
    EXPECT_EQ(map.debris->bodyCount(), 1u);
}

TEST_F(ClientSide, ACoinDropReachesTheWorldWithTheServersValues)
{
    struct Drop
    {
        f32 x, y;
        u16 amount, seed;
    };
    std::vector<Drop> drops;
    setCoinDropHandler([&](f32 x, f32 y, u16 amount, u16 seed) { drops.push_back({x, y, amount, seed}); });
    read(snapshot(1, 0, onceGroup(1, 1, [](CBitStream& s) {
        s.write_u8(68);
        s.write_u32(std::bit_cast<u32>(12.5f));
        s.write_u32(std::bit_cast<u32>(-3.0f));
        s.write_u16(500);
        s.write_u16(7);
    })));
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_EQ(drops[0].x, 12.5f);
    EXPECT_EQ(drops[0].y, -3.0f);
    EXPECT_EQ(drops[0].amount, 500);
    EXPECT_EQ(drops[0].seed, 7);
    // Cut short: nothing is dropped.
    read(snapshot(2, 0, onceGroup(2, 1, [](CBitStream& s) {
        s.write_u8(68);
        s.write_u32(0);
    })));
    EXPECT_EQ(drops.size(), 1u);
}

// The create message at the edges of its tables: the last actor factory and
// the last net id make an object; one past either makes none and says so.
TEST_F(ClientSide, TheLastFactoryIndexAndNetIdCreateAnObjectAndTheNextOnesDoNot)
{
    const std::vector<std::string>& names = getComponentRegistry().names(ComponentRegistry::Actors);
    ASSERT_FALSE(names.empty());
    // The create data below is a player's: the last factory must be the player's.
    ASSERT_EQ(names.back(), "player");
    const u16 last = u16(names.size() - 1);
    struct Case
    {
        u16 id, factory;
        bool made;
        std::string line;
    };
    const Case cases[] = {
        {CNetObject::kMaxNetId, last, true, ""},
        {CNetObject::kMaxNetId - 1, u16(last + 1), false,
         "Netobject factory index not found on actor creation: " + std::to_string(last + 1)},
        {u16(CNetObject::kMaxNetId + 1), last, false, "Wrong netid! netid " + std::to_string(CNetObject::kMaxNetId + 1)},
    };
    u32 counter = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ++counter;
        console.printed.clear();
        snapshotLinesOf(pump).remaining = 1000000; // a fresh second's lines
        read(snapshot(counter, 0, onceGroup(counter, 1, [&](CBitStream& s) {
            s.write_u8(53);
            s.write_u16(c.id);
            s.write_u16(c.factory);
            s.write_u16(0);
            s.write_u32(1234); // the player's connect id
        })));
        if (c.made) {
            CPlayer* player = dynamic_cast<CPlayer*>(CNetObject::getByNetworkID(c.id));
            ASSERT_NE(player, nullptr);
            EXPECT_EQ(player->getConnectID(), 1234u);
            delete player;
        } else {
            EXPECT_EQ(console.count(c.line), 1u);
            if (c.id <= CNetObject::kMaxNetId)
                EXPECT_EQ(CNetObject::getByNetworkID(c.id), nullptr);
        }
    }
}
