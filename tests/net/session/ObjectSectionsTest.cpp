// The replication step writes the object sections of all the peers'
// snapshots together, object by object. Every packet of a busy world, sent
// to peers that see different parts of it (one far away, one joining late,
// one compressing, one whose lost snapshots leave its baselines behind), is
// the one the step sends when it writes one peer's section after another.
#include "net/session/SnapshotWorld.h"

#include <algorithm>
#include <functional>
#include <map>
#include <sys/wait.h>
#include <unistd.h>

#include "app/Entity.h"
#include "app/TaskScheduler.h"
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
        setQuietObjectsSkipped(true);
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

    // A server world with `count` peers (not in game yet), each with its
    // player and pump (the one numbered `compressing` compresses).
    struct Server
    {
        CContentCache cache;
        CNet net;
        bool hosting = (net.CreateServer(), true);
        World world;
        CaptureSink sink;
        std::vector<std::unique_ptr<CPlayer>> players;
        std::vector<std::unique_ptr<CNetPump>> pumps;

        Server(u32 count, u32 compressing)
        {
            for (u32 i = 0; i < count; ++i) {
                players.push_back(std::make_unique<CPlayer>(fakePeer(i + 1)));
                pumps.push_back(std::make_unique<CNetPump>(fakePeer(i + 1), i == compressing, &sink));
                serverPumps().push_back(pumps.back().get());
            }
        }
        // What was sent, in its order; the peers go.
        std::vector<Packet> sent()
        {
            std::vector<Packet> out;
            for (const CaptureSink::Sent& one : sink.sent) {
                Packet packet{one.peer->address.port, {}};
                packet.bytes.assign(one.packet.getBytes(), one.packet.getBytes() + one.packet.getBytesUsed());
                out.push_back(std::move(packet));
            }
            pumps.clear();
            players.clear();
            return out;
        }
    };

    // The packets of one run of `ticks` ticks, in the order they were sent,
    // to `peers` peers (the ones past the first four look at the middle and
    // are in game from the start).
    // With `bursts`, two bursts of 24 objects made at once across the map
    // and announced to every peer: one while the first peer looks far away
    // from the others, one while every peer looks at the middle.
    std::vector<Packet> run(bool together, bool steady = true, int ticks = 180, bool shared = true, u32 peers = 4,
                            bool bursts = false)
    {
        setObjectSectionsTogether(together);
        setSteadyObjectsSkipped(steady);
        setSharedWrites(shared);
        Server server(peers, 1);
        World& world = server.world;
        auto& players = server.players;
        auto& pumps = server.pumps;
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
        auto burst = [&] {
            for (int i = 0; i < 24; ++i)
                blobs.push_back(server_CreateBlob(i % 3 ? box : ball, i % 2, Vec2f(f32(-2040 + (i % 8) * 300), 40)));
        };
        std::vector<std::pair<int, std::function<void()>>> changes = {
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
        if (bursts) {
            changes.push_back({105, burst});
            changes.push_back({200, burst});
            std::stable_sort(changes.begin(), changes.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
        }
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
        return server.sent();
    }

    // A scene run by the world's own entity pass, in which blobs rest (and
    // the step may pass them by, or, with `quiet` off, look at each one
    // every tick): blobs made, moved, at rest, woken, killed and removed,
    // their light and activity flipped, put in an inventory, a peer joining
    // late, a viewer walking across resting blobs, blobs going out of a
    // peer's view and back, the box of view changing, and long stretches in
    // which the resting blobs turn relevant to every peer again by time alone.
    std::vector<Packet> runScene(bool quiet, int ticks = 460)
    {
        setQuietObjectsSkipped(quiet);
        // The game's tick count, which the periodic relevance reads.
        CTaskScheduler scheduler(30);
        Server server(3, 2);
        World& world = server.world;
        CNet& net = server.net;
        auto& players = server.players;
        auto& pumps = server.pumps;
        players[0]->viewPosition = Vec2f(160, 80);
        players[1]->viewPosition = Vec2f(-2000, 80);
        players[2]->viewPosition = Vec2f(160, 80);
        pumps[0]->inGame = pumps[1]->inGame = true;

        std::vector<CBlob*> blobs;
        for (int i = 0; i < 12; ++i)
            blobs.push_back(server_CreateBlob(box, 0, Vec2f(f32(10 + i * 26), 112)));
        for (int i = 0; i < 3; ++i)
            blobs.push_back(server_CreateBlob(ball, 1, Vec2f(f32(30 + i * 90), 20)));
        CBlob* holder = server_CreateBlob(orvtest::dataFile("blobs/chest.cfg"), 0, Vec2f(150, 60));
        for (CBlob* blob : blobs)
            EXPECT_TRUE(blob && blob->shape);
        EXPECT_TRUE(holder);
        CBlob* late = nullptr;
        const std::vector<std::pair<int, std::function<void()>>> changes = {
            {60, [&] { pumps[2]->inGame = true; }},
            {80, [&] { blobs[0]->setPosition(Vec2f(-1990, 100)); }},
            {90, [&] { blobs[1]->SetLight(true); }},
            {100, [&] { blobs[3]->setVelocity(Vec2f(0, -4)); }},
            {110, [&] { blobs[4]->SetFacingLeft(true); }},
            {120, [&] { blobs[5]->SetActive(false); }},
            {130, [&] { late = server_CreateBlob(box, 1, Vec2f(240, 60)); }},
            {140, [&] { blobs[6]->server_SetHealth(0.0f); }},
            {150, [&] { blobs[7]->shape->SetStatic(true); }},
            {160, [&] { holder->server_PutInInventory(blobs[8]); }},
            {170, [&] { blobs[5]->SetActive(true); }},
            {180, [&] { blobs[1]->SetLight(false); }},
            {190, [&] { blobs[9]->Kill(); }},
            {200, [&] { players[1]->viewPosition = Vec2f(160, 80); }},
            // The box of view shrinks and grows back, every viewer still.
            {300, [&] { net.sv_visiblity_scale = 0.2f; }},
            {312, [&] { net.sv_visiblity_scale = 1.25f; }},
            // Past 121 ticks unwritten: relevant again by time alone.
            {330, [&] { blobs[2]->setPosition(Vec2f(-1990, 100)); }},
            {340, [&] { blobs[0]->setPosition(Vec2f(100, 100)); }},
            {350, [&] { if (late) late->Remove(); }},
            {360, [&] { blobs[10]->shape->SetActive(false); }},
            {420, [&] { blobs[11]->setVelocity(Vec2f(1, -3)); }},
        };
        size_t next = 0;
        for (int t = 0; t < ticks; ++t) {
            scheduler.tickCount = u64(t) + 1;
            world.task.map->Update();
            UpdateEntities(world.task.entities);
            while (next < changes.size() && changes[next].first == t)
                changes[next++].second();
            // A viewer walks across the map, the edges of its box across
            // the resting boxes, then comes back.
            if (t >= 230 && t < 290)
                players[2]->viewPosition = Vec2f(f32(-1000 + (t - 230) * 40), 80 + f32(t % 3));
            if (t == 290)
                players[2]->viewPosition = Vec2f(160, 80);
            pumps[0]->acknowledgedCounter = pumps[0]->sendCounter;
            if (t % 3 == 0)
                pumps[1]->acknowledgedCounter = pumps[1]->sendCounter;
            server_Replicate(serverPumps(), false);
        }
        return server.sent();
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

// Peers whose records are the first peer's, object by object, are given
// that peer's bits as one run, and peers queued the first peer's once
// messages its once section: every packet of the run above, with bursts of
// objects made at once (announced to all, written whole for all, while the
// first peer looks elsewhere and while every peer looks at the middle), is
// the one sent when each peer's section is written for it alone.
TEST_F(ObjectSections, RunsSharedWithTheFirstPeerSendTheBitsOfThoseWrittenForEach)
{
    const std::vector<u8> apart = fromChild([&] { return serialise(run(true, true, 400, false, 12, true)); });
    ASSERT_FALSE(apart.empty());
    const std::vector<Packet> shared = run(true, true, 400, true, 12, true);
    EXPECT_EQ(shared.size(), 400u * 12 - 20);
    EXPECT_TRUE(apart == serialise(shared)) << "the packets with runs shared differ";
}

// Resting objects passed by without a look send what they send when every
// object is looked at every tick: every packet of a scene of changes, to
// every peer, byte for byte.
TEST_F(ObjectSections, QuietObjectsPassedBySendTheBitsOfThoseLookedAt)
{
    const std::vector<u8> lookedAt = fromChild([&] { return serialise(runScene(false)); });
    ASSERT_FALSE(lookedAt.empty());
    const u64 before = quietObjectCount();
    const std::vector<Packet> passedBy = runScene(true);
    // Most of the resting blobs were passed by in most ticks.
    EXPECT_GT(quietObjectCount() - before, 8u * 300);
    EXPECT_TRUE(lookedAt == serialise(passedBy)) << "the packets with quiet objects passed by differ";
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
