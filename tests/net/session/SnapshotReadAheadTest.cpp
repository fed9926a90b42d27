// A client's object sections read in the server's order of the section
// before: the objects it expects next are asked for ahead, so objects gone,
// ids given to new objects and records in another order must read exactly as
// records in the expected order do; the objects that got no delta are found
// and replayed whatever the records' order; and a snapshot read after a
// larger one reads only its own bits.
#include "net/session/SnapshotWorld.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "console/PrintBudget.h"

using namespace snapshottest;

namespace {

std::vector<std::string> g_reads;

// Records each read with the value its record carries (a u32; none for a
// replay) and keeps that value as its state.
struct Valued : CNetObject
{
    std::string name;
    Valued(std::string n, u16 id) : name(std::move(n)) { SetNetworkID(id); }
    ~Valued() override { SetNetworkID(0); }
    bool ReadDelta(CBitStream& in, CBitStream* baseline, _ENetPeer*, bool) override
    {
        u32 value = 0;
        if (in.getBitsUsed() == 0) {
            if (!baseline || !baseline->saferead_u32(value))
                return false;
            g_reads.push_back("replay " + name + " " + std::to_string(value));
        } else {
            if (!in.saferead_u32(value))
                return false;
            g_reads.push_back("read " + name + " " + std::to_string(value));
        }
        stateStream().write_u32(value);
        return true;
    }
};

CBitStream section(const std::vector<std::pair<u16, u32>>& records)
{
    CBitStream body;
    body.write_u8(50);
    body.write_u16(static_cast<u16>(records.size()));
    for (const auto& [id, value] : records) {
        body.write_u16(id);
        body.write_u32(value);
    }
    return body;
}

struct ReadAhead : ClientReader
{
    ReadAhead() : ClientReader(5) {}
    void SetUp() override
    {
        ClientReader::SetUp();
        g_reads.clear();
    }
    std::vector<std::string> read(u32 counter, const std::vector<std::pair<u16, u32>>& records)
    {
        g_reads.clear();
        readSnapshot(counter, section(records));
        return g_reads;
    }
};

using Reads = std::vector<std::string>;

TEST_F(ReadAhead, ObjectsGoneAndIdsGivenAgainSinceTheLastSectionReadAsTheyCome)
{
    std::vector<std::unique_ptr<Valued>> objects;
    for (u16 i = 0; i < 8; ++i)
        objects.push_back(std::make_unique<Valued>(std::string(1, char('A' + i)), u16(730 + i)));
    std::vector<std::pair<u16, u32>> all;
    for (u16 i = 0; i < 8; ++i)
        all.push_back({u16(730 + i), 10u + i});
    EXPECT_EQ(read(1, all).size(), 8u);

    // C, D and E go; C's id names a new object; the rest come in another
    // order, and F, given no delta, replays its state.
    objects[2].reset();
    objects[3].reset();
    objects[4].reset();
    Valued fresh("N", 732);
    EXPECT_EQ(read(2, {{737, 1}, {732, 2}, {730, 3}, {736, 4}, {731, 5}}),
              (Reads{"read H 1", "read N 2", "read A 3", "read G 4", "read B 5", "replay F 15"}));
    EXPECT_EQ(console.count("Bad"), 0u);

    // The order expected now is the last one; a section that names an id of
    // an object gone since is bad at that record, and reads nothing after it.
    objects[6].reset();
    EXPECT_EQ(read(3, {{737, 6}, {732, 7}, {736, 8}, {730, 9}}), (Reads{"read H 6", "read N 7"}));
    EXPECT_EQ(console.count("Bad delta!"), 1u);

    // The next good section reads in full.
    EXPECT_EQ(read(3, {{730, 11}, {731, 12}, {732, 13}, {737, 14}}),
              (Reads{"read A 11", "read B 12", "read N 13", "read H 14"}));
    EXPECT_EQ(pump.receivedCounter, 3u);
}

TEST_F(ReadAhead, OnlyTheObjectsGivenNoDeltaReplayWhateverTheRecordsOrder)
{
    std::vector<std::unique_ptr<Valued>> objects;
    for (u16 i = 0; i < 12; ++i)
        objects.push_back(std::make_unique<Valued>(std::string(1, char('a' + i)), u16(750 + i)));
    // Every object gets a state, the records in reverse order.
    std::vector<std::pair<u16, u32>> reversed;
    for (int i = 11; i >= 0; --i)
        reversed.push_back({u16(750 + i), u32(100 + i)});
    EXPECT_EQ(read(1, reversed).size(), 12u);
    for (const auto& object : objects)
        EXPECT_TRUE(object->deltaReceived);

    // Five of them in a scrambled order: the other seven replay their
    // states, in the order of the list of all objects, after the records.
    const std::vector<u16> given = {759, 751, 761, 754, 750};
    std::vector<std::pair<u16, u32>> records;
    for (u16 id : given)
        records.push_back({id, u32(id)});
    Reads expected = {"read j 759", "read b 751", "read l 761", "read e 754", "read a 750"};
    for (u16 i = 0; i < 12; ++i)
        if (std::find(given.begin(), given.end(), u16(750 + i)) == given.end())
            expected.push_back("replay " + std::string(1, char('a' + i)) + " " + std::to_string(100 + i));
    EXPECT_EQ(read(2, records), expected);
    for (u16 i = 0; i < 12; ++i)
        EXPECT_EQ(objects[i]->deltaReceived,
                  std::find(given.begin(), given.end(), u16(750 + i)) != given.end())
            << objects[i]->name;

    // An object made since, given its first delta among them, is marked as
    // given one; the ones given none in this section are not.
    Valued late("z", 770);
    EXPECT_EQ(read(3, {{770, 1}, {750, 2}}).front(), "read z 1");
    EXPECT_TRUE(late.deltaReceived);
    EXPECT_TRUE(objects[0]->deltaReceived);
    EXPECT_FALSE(objects[9]->deltaReceived);
    EXPECT_EQ(console.count("Bad"), 0u);
}

TEST_F(ReadAhead, ASnapshotAfterALargerOneReadsOnlyItsOwnBits)
{
    Valued one("Q", 790);
    // A body of some 7 KiB: the same object named 1000 times.
    std::vector<std::pair<u16, u32>> many(1000, {790, 0});
    for (u32 i = 0; i < many.size(); ++i)
        many[i].second = 5000 + i;
    const Reads large = read(1, many);
    ASSERT_EQ(large.size(), 1000u);
    EXPECT_EQ(large.back(), "read Q 5999");

    // One record: read alone, and the section ends with its bits.
    EXPECT_EQ(read(2, {{790, 42}}), (Reads{"read Q 42"}));
    // None: the object replays what the last one left.
    EXPECT_EQ(read(3, {}), (Reads{"replay Q 42"}));
    EXPECT_EQ(console.count("Bad"), 0u);
    EXPECT_EQ(console.count("too far"), 0u);
    EXPECT_EQ(pump.receivedCounter, 3u);
}

TEST_F(ReadAhead, ABodyCutShortAfterALargerOneIsBadWithoutReadingTheLargerOnesBits)
{
    Valued one("Q", 791);
    // A larger body first: records of the same object, so that the bits
    // behind a short body's end, were they read, would make good records.
    std::vector<std::pair<u16, u32>> many(200, {791, 0});
    for (u32 i = 0; i < many.size(); ++i)
        many[i].second = 7000 + i;
    ASSERT_EQ(read(1, many).size(), 200u);

    // Two records promised, the body ends behind the first.
    CBitStream body;
    body.write_u8(50);
    body.write_u16(2);
    body.write_u16(791);
    body.write_u32(42);
    g_reads.clear();
    readSnapshot(2, body);
    EXPECT_EQ(g_reads, (Reads{"read Q 42"}));
    EXPECT_EQ(console.count("Could not read netid"), 1u);
    EXPECT_EQ(console.count("Bad delta!"), 1u);
    // The bad snapshot is not taken: the counter stays at the last good one.
    EXPECT_EQ(pump.receivedCounter, 1u);

    // The next one reads in full.
    EXPECT_EQ(read(2, {{791, 43}}), (Reads{"read Q 43"}));
    EXPECT_EQ(pump.receivedCounter, 2u);
}

// Counts the updates the reader gives the objects after their deltas.
struct Updated : Valued
{
    static inline size_t updates = 0;
    Updated(std::string n, u16 id) : Valued(std::move(n), id) { netFlags |= 2; }
    void Update() override { ++updates; }
};

TEST_F(ReadAhead, ASnapshotOfMoreObjectSectionsThanAFewIsBadBeforeItsWorkGrowsWithTheWorld)
{
    // Each object section walks every object that holds a state; a body of
    // three-byte empty sections must not buy that walk again and again.
    constexpr u16 kObjects = 100;
    std::vector<std::unique_ptr<Updated>> objects;
    std::vector<std::pair<u16, u32>> all;
    for (u16 i = 0; i < kObjects; ++i) {
        objects.push_back(std::make_unique<Updated>("o" + std::to_string(i), u16(820 + i)));
        all.push_back({u16(820 + i), u32(i)});
    }
    ASSERT_EQ(read(1, all).size(), size_t(kObjects));
    Updated::updates = 0;
    // A fresh second's lines: the cases before may have spent this one's.
    snapshotLinesOf(pump).remaining = 1000000;

    CBitStream body;
    for (int i = 0; i < 1000; ++i) {
        body.write_u8(50);
        body.write_u16(0);
    }
    g_reads.clear();
    readSnapshot(2, body);
    EXPECT_LE(Updated::updates, size_t(kMaxObjectSectionsInSnapshot) * kObjects);
    EXPECT_LE(g_reads.size(), size_t(kObjects)); // each replays once at most
    EXPECT_EQ(console.count("object sections"), 1u);
    EXPECT_EQ(console.count("Bad snapshot;"), 1u);
    EXPECT_EQ(pump.receivedCounter, 1u);

    // The writers' snapshot, one section, reads as ever: every object is
    // updated once (their replays were done by the sections read before).
    Updated::updates = 0;
    read(2, {});
    EXPECT_EQ(Updated::updates, size_t(kObjects));
    EXPECT_EQ(pump.receivedCounter, 2u);

    // As many sections as are taken read too.
    CBitStream most;
    for (u32 i = 0; i < kMaxObjectSectionsInSnapshot; ++i) {
        most.write_u8(50);
        most.write_u16(0);
    }
    Updated::updates = 0;
    g_reads.clear();
    readSnapshot(3, most);
    EXPECT_EQ(Updated::updates, size_t(kMaxObjectSectionsInSnapshot) * kObjects);
    EXPECT_EQ(pump.receivedCounter, 3u);
    // No bad line but the refused snapshot's two.
    EXPECT_EQ(console.count("Bad"), 2u);
}

// Runs `before` as its record is read, then reads as a Valued does.
struct Hooked : Valued
{
    std::function<void()> before;
    Hooked(std::string n, u16 id) : Valued(std::move(n), id) {}
    bool ReadDelta(CBitStream& in, CBitStream* baseline, _ENetPeer* peer, bool noBaseline) override
    {
        if (before && in.getBitsUsed() > 0)
            std::exchange(before, nullptr)();
        return Valued::ReadDelta(in, baseline, peer, noBaseline);
    }
};

TEST_F(ReadAhead, ObjectsFirstGivenADeltaAgainstTheListsOrderReplayInItsOrderAndOneGoneMeanwhileIsNotReached)
{
    // Six objects given their first deltas newest first, with one of them
    // gone half-way through the section (taken away by another's read).
    std::vector<std::unique_ptr<Valued>> objects;
    for (u16 i = 0; i < 6; ++i)
        objects.push_back(std::make_unique<Valued>("o" + std::to_string(i), u16(870 + i)));
    Hooked last("k", 880);
    last.before = [&objects] { objects[1].reset(); };
    EXPECT_EQ(read(1, {{875, 5}, {873, 3}, {871, 1}, {874, 4}, {880, 9}, {872, 2}, {870, 0}}),
              (Reads{"read o5 5", "read o3 3", "read o1 1", "read o4 4", "read k 9", "read o2 2", "read o0 0"}));
    EXPECT_EQ(console.count("Bad"), 0u);

    // Given none, the ones left replay in the order of the list of all
    // objects; the one gone is not reached.
    EXPECT_EQ(read(2, {}), (Reads{"replay o0 0", "replay o2 2", "replay o3 3", "replay o4 4", "replay o5 5", "replay k 9"}));

    // One made since given its first delta before an older one: the next
    // section's replays (of the two given a delta in the last one) come in
    // the list's order too.
    Valued late("n", 890);
    EXPECT_EQ(read(3, {{890, 7}, {873, 8}}), (Reads{"read n 7", "read o3 8"}));
    EXPECT_EQ(read(4, {{870, 1}}), (Reads{"read o0 1", "replay o3 8", "replay n 7"}));
    EXPECT_EQ(console.count("Bad"), 0u);
}

} // namespace
