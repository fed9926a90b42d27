// The server's replication step keeps the delta of an object whose inputs
// are those of its last delta that found nothing changed. A busy world
// (bodies falling and coming to rest, a peer joining late, blobs changed by
// hand without their update running) replicates with the check on: every
// kept delta is also written in full aside, and none may differ.
#include "net/session/SnapshotWorld.h"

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

} // namespace
