// The server's replication step keeps the delta of an object whose inputs
// are those of its last delta that found nothing changed. A busy world
// (bodies falling and coming to rest, a peer joining late, blobs changed by
// hand without their update running) replicates with the check on: every
// kept delta is also written in full aside, and none may differ.
#include "net/session/SnapshotWorld.h"

#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "components/BlobComponent.h"
#include "components/Shape.h"

using namespace snapshottest;

namespace {

struct DeltaKeep : ::testing::Test
{
    Console console;
    std::string box = orvtest::dataFile("blobs/box.cfg");
    std::string ball = orvtest::dataFile("blobs/ball.cfg");
    std::string pennant = orvtest::dataFile("blobs/pennant.cfg");
    std::string runner = orvtest::dataFile("blobs/runner.cfg");
    std::string chest = orvtest::dataFile("blobs/chest.cfg");
    std::string crate = orvtest::dataFile("blobs/crate.cfg");

    void SetUp() override
    {
        deltaKeepCounts() = DeltaKeepCounts{};
        setDeltaKeepCheck(true);
    }
    void TearDown() override
    {
        setDeltaKeepCheck(false);
        processRole() = ProcessRole{};
        g_deltaMode = false;
        CNetObject::setAssignsIds(false);
    }
};

TEST_F(DeltaKeep, EveryKeptDeltaIsTheOneWrittenInFull)
{
    CContentCache cache;
    CNet net;
    net.CreateServer();
    World world;
    CaptureSink sink;
    CPlayer first(fakePeer(1));
    CPlayer second(fakePeer(2));
    CNetPump firstPump(fakePeer(1), false, &sink);
    CNetPump secondPump(fakePeer(2), true, &sink);
    serverPumps().push_back(&firstPump);
    serverPumps().push_back(&secondPump);
    firstPump.inGame = true;

    // Boxes on the floor (its top at y = 120), balls dropped from above.
    std::vector<CBlob*> boxes;
    for (int i = 0; i < 10; ++i)
        boxes.push_back(server_CreateBlob(box, 0, Vec2f(f32(20 + i * 24), 112)));
    std::vector<CBlob*> balls;
    for (int i = 0; i < 3; ++i)
        balls.push_back(server_CreateBlob(ball, 1, Vec2f(f32(40 + i * 80), 20)));
    CBlob* flag = server_CreateBlob(pennant, 2, Vec2f(280, 112));
    CBlob* walker = server_CreateBlob(runner, 0, Vec2f(300, 100));
    CBlob* holder = server_CreateBlob(chest, 0, Vec2f(150, 60));
    CBlob* bare = server_CreateBlob(crate, 255, Vec2f(200, 100));
    for (CBlob* blob : boxes)
        ASSERT_TRUE(blob && blob->shape);
    ASSERT_TRUE(flag && walker && holder && bare && balls[0] && balls[1] && balls[2]);

    // Changes made from outside a blob's update, as scripts and commands
    // make them, at ticks when the blobs had long been at rest.
    const std::vector<std::pair<int, std::function<void()>>> changes = {
        {100, [&] { boxes[0]->lightOn = true; }},
        {105, [&] { boxes[1]->setPosition(boxes[1]->getPosition() + Vec2f(0.5f, 0)); }},
        {110, [&] { boxes[2]->shape->SetStatic(true); }},
        {115, [&] { flag->SetFacingLeft(true); }},
        {120, [&] { boxes[3]->shape->SetActive(false); }},
        {125, [&] { holder->server_PutInInventory(boxes[4]); }},
        {130, [&] { boxes[5]->SetActive(false); }},
        {135, [&] { secondPump.inGame = true; }},
        {140, [&] { boxes[6]->setVelocity(Vec2f(0, -3)); }},
        {145, [&] { boxes[7]->shape->vars.angle += 0.0001f; }},
        {150, [&] { boxes[0]->lightOn = false; }},
        {155, [&] { boxes[5]->SetActive(true); }},
        {160, [&] { boxes[8]->server_SetHealth(1.0f); }},
        {165, [&] { balls[0]->setPosition(Vec2f(60, 20)); }},
    };
    size_t next = 0;
    for (int t = 0; t < 240; ++t) {
        world.tick();
        while (next < changes.size() && changes[next].first == t)
            changes[next++].second();
        server_Replicate(serverPumps(), false);
    }
    const DeltaKeepCounts counts = deltaKeepCounts();
    EXPECT_EQ(counts.mismatched, 0u);
    EXPECT_EQ(counts.checked, counts.kept + counts.mismatched);
    // Most objects rest most of the time: most deltas are kept.
    EXPECT_GT(counts.kept, counts.written);
    EXPECT_GT(counts.written, 0u);
    EXPECT_FALSE(sink.sent.empty());
    for (CBlob* blob : CBlob::blobList)
        if (blob->controllerPlayer)
            CActor::ReleasePlayerRef(&blob->controllerPlayer);
}

// A box resting on the floor that is moved by hand a little every tick, its
// body kept awake: its delta finds nothing changed until the moves add up
// past the position threshold. The step keeps its delta while the box stays
// within the threshold of the position last sent, and the peer is sent the
// same bytes as when every such delta is written afresh. Each run goes in a
// child of its own, so that all start from the same state of the process
// (net ids go on process-wide).
struct DriftRun
{
    u64 kept = 0;
    u64 mismatched = 0;
    u64 creeperWrites = 0;
    u64 awakeThroughout = 1;
    std::vector<std::vector<u8>> packets;
};

DriftRun runDrift(bool within, bool check)
{
    setDeltaKeepWithinThresholds(within);
    setDeltaKeepCheck(check);
    deltaKeepCounts() = DeltaKeepCounts{};
    DriftRun out;
    CContentCache cache;
    CNet net;
    net.CreateServer();
    World world;
    CaptureSink sink;
    CPlayer player(fakePeer(3));
    CNetPump pump(fakePeer(3), false, &sink);
    serverPumps().push_back(&pump);
    pump.inGame = true;
    const std::string box = orvtest::dataFile("blobs/box.cfg");
    std::vector<CBlob*> boxes;
    for (int i = 0; i < 6; ++i)
        boxes.push_back(server_CreateBlob(box, 0, Vec2f(f32(40 + i * 30), 112)));
    CBlob* creeper = boxes[2];
    for (int t = 0; t < 200; ++t) {
        world.tick();
        if (t >= 60) {
            // A fiftieth of a pixel a tick: about six ticks to pass the
            // position threshold of a body this slow.
            creeper->setPosition(creeper->getPosition() + Vec2f(0.02f, 0));
            creeper->shape->SetAwake(true);
            out.awakeThroughout = out.awakeThroughout && creeper->shape->isAwake() ? 1 : 0;
        }
        server_Replicate(serverPumps(), false);
        if (t >= 60)
            out.creeperWrites += creeper->changed ? 1 : 0;
    }
    for (const CaptureSink::Sent& sent : sink.sent)
        out.packets.emplace_back(sent.packet.getBytes(), sent.packet.getBytes() + sent.packet.getBytesUsed());
    out.kept = deltaKeepCounts().kept;
    out.mismatched = deltaKeepCounts().mismatched;
    return out;
}

// The run in a child, handed back through a pipe; a child that fails ends
// with an empty run (no packets).
DriftRun runDriftInChild(bool within, bool check)
{
    int channel[2];
    if (::pipe(channel) != 0)
        return {};
    const pid_t child = ::fork();
    if (child < 0)
        return {};
    if (child == 0) {
        ::close(channel[0]);
        const DriftRun run = runDrift(within, check);
        std::vector<u8> bytes;
        auto word = [&bytes](u64 value) {
            for (int k = 0; k < 8; ++k)
                bytes.push_back(u8(value >> (8 * k)));
        };
        for (u64 value : {run.kept, run.mismatched, run.creeperWrites, run.awakeThroughout, u64(run.packets.size())})
            word(value);
        for (const std::vector<u8>& packet : run.packets) {
            word(packet.size());
            bytes.insert(bytes.end(), packet.begin(), packet.end());
        }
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
    std::vector<u8> bytes;
    u8 buffer[65536];
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        bytes.insert(bytes.end(), buffer, buffer + n);
    ::close(channel[0]);
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {};
    size_t at = 0;
    auto word = [&]() {
        u64 value = 0;
        for (int k = 0; k < 8 && at < bytes.size(); ++k)
            value |= u64(bytes[at++]) << (8 * k);
        return value;
    };
    DriftRun run;
    run.kept = word();
    run.mismatched = word();
    run.creeperWrites = word();
    run.awakeThroughout = word();
    run.packets.resize(size_t(word()));
    for (std::vector<u8>& packet : run.packets) {
        const u64 size = word();
        if (at + size > bytes.size())
            return {};
        packet.assign(bytes.begin() + std::ptrdiff_t(at), bytes.begin() + std::ptrdiff_t(at + size));
        at += size;
    }
    return run;
}

TEST_F(DeltaKeep, AnAwakeBodyWithinItsThresholdsKeepsItsDeltaAndThePeerGetsTheSameBytes)
{
    const DriftRun before = runDriftInChild(false, false);
    const DriftRun now = runDriftInChild(true, false);
    const DriftRun checked = runDriftInChild(true, true);
    ASSERT_FALSE(before.packets.empty());
    ASSERT_FALSE(now.packets.empty());
    ASSERT_FALSE(checked.packets.empty());
    ASSERT_EQ(now.awakeThroughout, 1u);
    // The moves counted now and then (2.8 px in all), not every tick.
    EXPECT_GT(now.creeperWrites, 5u);
    EXPECT_LT(now.creeperWrites, 70u);
    EXPECT_EQ(now.creeperWrites, before.creeperWrites);
    // The creeper's deltas between those were kept; before, only the
    // resting boxes' were.
    EXPECT_GE(now.kept, before.kept + 140 - now.creeperWrites - 10);
    ASSERT_EQ(now.packets.size(), before.packets.size());
    EXPECT_TRUE(now.packets == before.packets) << "the peer was sent other bytes";
    // Every kept delta, also written in full aside, came out the same.
    EXPECT_EQ(checked.mismatched, 0u);
    EXPECT_EQ(checked.kept, now.kept);
}

} // namespace
