// The replication step writes the object sections of all the peers'
// snapshots together, object by object. Every packet of a busy world, sent
// to peers that see different parts of it (one far away, one joining late,
// one compressing, one whose lost snapshots leave its baselines behind), is
// the one the step sends when it writes one peer's section after another.
#include "net/session/SnapshotWorld.h"

#include <functional>
#include <map>
#include <sys/wait.h>
#include <unistd.h>

#include "components/Shape.h"

using namespace snapshottest;

namespace {

struct ObjectSections : ::testing::Test
{
    Console console;
    std::string box = orvtest::dataFile("blobs/box.cfg");
    std::string ball = orvtest::dataFile("blobs/ball.cfg");
    std::string pennant = orvtest::dataFile("blobs/pennant.cfg");

    void TearDown() override
    {
        setObjectSectionsTogether(true);
        setSteadyObjectsSkipped(true);
        setSharedWrites(true);
        processRole() = ProcessRole{};
        g_deltaMode = false;
        CNetObject::setAssignsIds(false);
    }

    struct Packet
    {
        u16 port;
        std::vector<u8> bytes;
        bool operator==(const Packet&) const = default;
    };

    // The packets of one run of `ticks` ticks, in the order they were sent,
    // to `peers` peers (the ones past the first four look at the middle and
    // are in game from the start).
    std::vector<Packet> run(bool together, bool steady = true, int ticks = 180, bool shared = true, u32 peers = 4)
    {
        setObjectSectionsTogether(together);
        setSteadyObjectsSkipped(steady);
        setSharedWrites(shared);
        CContentCache cache;
        CNet net;
        net.CreateServer();
        World world;
        CaptureSink sink;
        std::vector<std::unique_ptr<CPlayer>> players;
        std::vector<std::unique_ptr<CNetPump>> pumps;
        for (u32 i = 0; i < peers; ++i) {
            players.push_back(std::make_unique<CPlayer>(fakePeer(i + 1)));
            pumps.push_back(std::make_unique<CNetPump>(fakePeer(i + 1), i == 1, &sink));
            serverPumps().push_back(pumps.back().get());
        }
        // The first three look at the middle, the fourth at the far left edge.
        for (u32 i = 0; i < peers; ++i)
            players[i]->viewPosition = Vec2f(160, 80);
        players[3]->viewPosition = Vec2f(-2000, 80);
        for (u32 i = 0; i < peers; ++i)
            pumps[i]->inGame = i != 2;

        std::vector<CBlob*> blobs;
        for (int i = 0; i < 12; ++i)
            blobs.push_back(server_CreateBlob(box, 0, Vec2f(f32(10 + i * 26), 112)));
        for (int i = 0; i < 4; ++i)
            blobs.push_back(server_CreateBlob(ball, 1, Vec2f(f32(30 + i * 70), 20 + f32(i) * 7)));
        blobs.push_back(server_CreateBlob(pennant, 2, Vec2f(280, 112)));
        for (CBlob* blob : blobs)
            EXPECT_TRUE(blob && blob->shape);
        const std::vector<std::pair<int, std::function<void()>>> changes = {
            {20, [&] { pumps[2]->inGame = true; }},
            {40, [&] { blobs[0]->setPosition(Vec2f(-1990, 100)); }},
            {60, [&] { players[3]->viewPosition = Vec2f(160, 80); }},
            {70, [&] { blobs[3]->setVelocity(Vec2f(0, -4)); }},
            {90, [&] { blobs[16]->SetFacingLeft(true); }},
            {100, [&] { players[0]->viewPosition = Vec2f(-2000, 80); }},
            {120, [&] { blobs[5]->server_SetHealth(0.0f); }},
            {140, [&] { players[0]->viewPosition = Vec2f(160, 80); }},
            // Later, once most objects have gone unwritten long enough to be
            // relevant to every peer by time alone.
            {300, [&] { blobs[7]->setPosition(Vec2f(200, 60)); }},
            {320, [&] { players[1]->viewPosition = Vec2f(-2000, 80); }},
            {330, [&] { blobs[9]->setVelocity(Vec2f(1, -3)); }},
            {350, [&] { players[1]->viewPosition = Vec2f(160, 80); }},
            {360, [&] { blobs[16]->SetFacingLeft(false); }},
            {380, [&] { blobs[2]->setPosition(Vec2f(-1990, 100)); }},
            // Objects made late: announced to every peer in game at once,
            // one of them far from all but the fourth.
            {385, [&] { blobs.push_back(server_CreateBlob(box, 0, Vec2f(120, 60))); }},
            {385, [&] { blobs.push_back(server_CreateBlob(ball, 1, Vec2f(-1980, 60))); }},
            {390, [&] { blobs.push_back(server_CreateBlob(pennant, 2, Vec2f(200, 112))); }},
        };
        size_t next = 0;
        for (int t = 0; t < ticks; ++t) {
            world.tick();
            while (next < changes.size() && changes[next].first == t)
                changes[next++].second();
            // Peer 1 acknowledges every snapshot, peer 4 one in five.
            pumps[0]->acknowledgedCounter = pumps[0]->sendCounter;
            if (t % 5 == 0)
                pumps[3]->acknowledgedCounter = pumps[3]->sendCounter;
            server_Replicate(serverPumps(), false);
        }
        std::vector<Packet> out;
        for (const CaptureSink::Sent& sent : sink.sent) {
            Packet packet{sent.peer->address.port, {}};
            packet.bytes.assign(sent.packet.getBytes(), sent.packet.getBytes() + sent.packet.getBytesUsed());
            out.push_back(std::move(packet));
        }
        pumps.clear();
        players.clear();
        return out;
    }
};

// The two runs start from the same state of the process (net ids go on from
// the last one given, process-wide): the one writing the sections apart
// runs in a child made at the start, which hands its packets back through a
// pipe.
std::vector<u8> serialise(const std::vector<ObjectSections::Packet>& packets);
// The bytes a child made now hands back from `produce`, once it has ended.
std::vector<u8> fromChild(const std::function<std::vector<u8>()>& produce);

TEST_F(ObjectSections, WrittenTogetherTheySendTheBitsOfOneSectionAfterAnother)
{
    int channel[2];
    ASSERT_EQ(::pipe(channel), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(channel[0]);
        const std::vector<u8> bytes = serialise(run(false));
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(channel[1], bytes.data() + done, bytes.size() - done);
            if (n <= 0)
                ::_exit(1);
            done += size_t(n);
        }
        ::_exit(0);
    }
    ::close(channel[1]);
    std::vector<u8> fromChild;
    u8 buffer[65536];
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        fromChild.insert(fromChild.end(), buffer, buffer + n);
    ::close(channel[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    const std::vector<Packet> together = run(true);
    EXPECT_EQ(together.size(), 180u * 4 - 20);
    EXPECT_TRUE(fromChild == serialise(together)) << "the sections written together differ";
    // The peers' snapshots are not all alike: the far peer is sent less
    // than the first.
    std::map<u16, size_t> bytes;
    for (const Packet& packet : together)
        bytes[packet.port] += packet.bytes.size();
    ASSERT_EQ(bytes.size(), 4u);
    EXPECT_LT(bytes[40004], bytes[40001]);
}

// Objects whose records a tick leaves as they are are listed without their
// records walked: every packet of a long run (one in which objects go
// unwritten long enough to be relevant to every peer by time alone, then
// change, move out of a peer's view and back, and peers' views move) is the
// one sent when every object's records are walked, and so is every baseline
// a later delta is written against.
TEST_F(ObjectSections, ObjectsLeftUnwalkedSendTheBitsOfThoseWalked)
{
    const std::vector<u8> walked = fromChild([&] { return serialise(run(true, false, 400)); });
    ASSERT_FALSE(walked.empty());
    const u64 before = steadyObjectCount();
    const std::vector<Packet> unwalked = run(true, true, 400);
    // Most objects were left unwalked in most ticks.
    EXPECT_GT(steadyObjectCount() - before, 17u * 250);
    EXPECT_EQ(unwalked.size(), 400u * 4 - 20);
    EXPECT_TRUE(walked == serialise(unwalked)) << "the packets with objects left unwalked differ";
}

// What the step writes for many peers alike (an object's announcement, its
// stored states' room) is made once for all of them: every packet sent to
// a dozen peers over a long run in which objects are made, announced to all
// of them at once and to one peer coming in game late, change and move out
// of some peers' views and back, is the one sent when each peer's is made
// for it alone.
TEST_F(ObjectSections, WritesSharedByThePeersSendTheBitsOfThoseMadeForEach)
{
    const std::vector<u8> apart = fromChild([&] { return serialise(run(true, true, 400, false, 12)); });
    ASSERT_FALSE(apart.empty());
    const std::vector<Packet> shared = run(true, true, 400, true, 12);
    EXPECT_EQ(shared.size(), 400u * 12 - 20);
    EXPECT_TRUE(apart == serialise(shared)) << "the packets with shared writes differ";
}

std::vector<u8> fromChild(const std::function<std::vector<u8>()>& produce)
{
    int channel[2];
    if (::pipe(channel) != 0)
        return {};
    const pid_t child = ::fork();
    if (child < 0)
        return {};
    if (child == 0) {
        ::close(channel[0]);
        const std::vector<u8> bytes = produce();
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(channel[1], bytes.data() + done, bytes.size() - done);
            if (n <= 0)
                ::_exit(1);
            done += size_t(n);
        }
        ::_exit(0);
    }
    ::close(channel[1]);
    std::vector<u8> out;
    u8 buffer[65536];
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        out.insert(out.end(), buffer, buffer + n);
    ::close(channel[0]);
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {};
    return out;
}

std::vector<u8> serialise(const std::vector<ObjectSections::Packet>& packets)
{
    std::vector<u8> out;
    for (const ObjectSections::Packet& packet : packets) {
        const u32 size = u32(packet.bytes.size());
        for (u32 word : {u32(packet.port), size})
            for (int k = 0; k < 4; ++k)
                out.push_back(u8(word >> (8 * k)));
        out.insert(out.end(), packet.bytes.begin(), packet.bytes.end());
    }
    return out;
}

} // namespace
