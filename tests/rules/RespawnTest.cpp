/*
 * Checks the respawn queue and the list of respawn points against a started world on a server.
 * AddToQueue turns seconds into ticks and looks up a point by name and team; each Update counts
 * the entries down, and an expired one asks for an actor through the blob services. The fixture
 * replaces that service with one that records the request, so the cases read the result from
 * spawned. One case switches to the client role, where an entry only displays a wait.
 */
#include <gtest/gtest.h>

#include <limits>
#include <memory>

#include "game/WorldTask.h"
#include "data/BitStream.h"
#include "data/ConsoleCapture.h"
#include "net/session/Net.h"
#include "rules/BlobServices.h"
#include "rules/Player.h"
#include "rules/PlayerManager.h"
#include "rules/Respawn.h"
#include "rules/Rules.h"
#include "app/ProcessRole.h"
#include "support/RepeatedRefusal.h"

namespace {

// Holds a whole world task, since the queue, the players and the rules are reached through it.
class RespawnTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        net = std::make_unique<CNet>();
        // The role is set before the world starts, so the world comes up as a server's.
        processRole().hostsServer = true;
        world = std::make_unique<CWorldTask>();
        world->Start();
        world->mapLoaded = true;
        // Two teams, as a rules file with two team files gives.
        world->rules->teams.push_back(std::make_unique<CTeam>(0, world->rules, 0));
        world->rules->teams.push_back(std::make_unique<CTeam>(1, world->rules, 0));
        // Keeps each request for the checks and answers with the address of an int. It serves only
        // as a non-null result: there is no blob behind it to read. The hook captures the fixture,
        // so TearDown has to remove it.
        blobServices().spawnActor = [this](const ActorSpawnRequest& r) {
            spawned.push_back(r);
            return reinterpret_cast<CBlob*>(&spawnedBlob);
        };
        // A position that no respawn point in these cases uses, so a spawn without a point can be
        // recognised by it.
        blobServices().mapTopMiddle = [] { return Vec2f(160, 0); };
    }
    void TearDown() override
    {
        // The services go back first, so stopping the world can no longer reach the recording
        // hook.
        resetBlobServices();
        world->Stop();
        world.reset();
        worldAlive = false;
    }
    CRespawn& respawn() { return *world->respawn; }
    CPlayer* addPlayer()
    {
        return world->players->AddPlayer(nullptr, new CPlayer());
    }
    ConsoleCapture console;
    std::unique_ptr<CNet> net;
    std::unique_ptr<CWorldTask> world;
    std::vector<ActorSpawnRequest> spawned;
    int spawnedBlob = 0;
};

TEST_F(RespawnTest, QueuedSecondsBecomeTicksAndTheEntryExpiresOnTheLastOne)
{
    respawn().AddRespawnPoint("tent", 1, 0, "", "", Vec2f(40, 80));
    CPlayer* p = addPlayer();
    CRespawnQueueActor* entry = respawn().AddToQueue(p, 1, "tent", "Entities/Knight.cfg", 3.5f, nullptr);
    ASSERT_NE(entry, nullptr);
    // 3.5 seconds at 30 ticks a second make 105. The 104 updates below leave one tick, and the
    // next update spawns.
    EXPECT_EQ(entry->ticks, 105);
    for (int i = 0; i < 104; ++i)
        respawn().Update();
    EXPECT_TRUE(spawned.empty());
    respawn().Update();
    ASSERT_EQ(spawned.size(), 1u);
    EXPECT_EQ(spawned[0].player, p);
    EXPECT_EQ(spawned[0].playerTeam, 1);
    EXPECT_EQ(spawned[0].blobTeam, 1); // the player's team, not -1
    EXPECT_EQ(spawned[0].position, Vec2f(40, 80));
    EXPECT_EQ(spawned[0].configFile, "Entities/Knight.cfg");
    EXPECT_TRUE(respawn().getQueue().empty());
}

TEST_F(RespawnTest, ZeroSecondsExpireAtTheNextUpdateAndRequeueKeepsOneEntry)
{
    CPlayer* p = addPlayer();
    CRespawnQueueActor* a = respawn().AddToQueue(p, 0, "nowhere", "c.cfg", 10.0f, nullptr);
    a->classnum = 4;
    // Queueing the same player again reuses the entry: the wait drops from 10 seconds to 0, while
    // the class number set in between is kept.
    CRespawnQueueActor* b = respawn().AddToQueue(p, 0, "nowhere", "c.cfg", 0.0f, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(b->classnum, 4);
    EXPECT_EQ(respawn().getQueue().size(), 1u);
    // A point that is not found does not stop the queueing; each of the two calls prints its line
    // and still gives an entry.
    EXPECT_EQ(console.count("No respawn point found for nowhere (team 0)"), 2u);
    respawn().Update();
    ASSERT_EQ(spawned.size(), 1u);
    EXPECT_EQ(spawned[0].position, Vec2f(160, 0)); // no point: the top middle of the map
}

// A wait that is no time (negative, not a number) is no wait: the entry
// expires at the next update, as one of zero seconds does.
TEST_F(RespawnTest, NegativeAndNotANumberSecondsExpireAtTheNextUpdate)
{
    respawn().AddRespawnPoint("tent", 0, 0, "", "", Vec2f(40, 80));
    // In C++ it is undefined to convert to an integer a float that is not a number or lies out of
    // its range. The ticks therefore have to be settled as 0 before any conversion, and each of
    // these values has to end there.
    for (const f32 seconds : {-3.5f, -1.0e9f, -std::numeric_limits<f32>::infinity(),
                              std::numeric_limits<f32>::quiet_NaN()}) {
        SCOPED_TRACE(seconds);
        // Emptied on each pass, so the single spawn found below belongs to this pass's player.
        spawned.clear();
        CPlayer* p = addPlayer();
        CRespawnQueueActor* entry = respawn().AddToQueue(p, 0, "tent", "c.cfg", seconds, nullptr);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->ticks, 0);
        respawn().Update();
        ASSERT_EQ(spawned.size(), 1u);
        EXPECT_EQ(spawned[0].player, p);
        EXPECT_EQ(spawned[0].position, Vec2f(40, 80));
        EXPECT_TRUE(respawn().getQueue().empty());
    }
}

TEST_F(RespawnTest, WrongTeamsAreRefused)
{
    CPlayer* p = addPlayer();
    // The world has teams 0 and 1, so 2 is the first index past the end and -1 lies below the
    // start.
    EXPECT_EQ(respawn().AddToQueue(p, 2, "tent", "c.cfg", 1.0f, nullptr), nullptr);
    EXPECT_EQ(respawn().AddToQueue(p, -1, "tent", "c.cfg", 1.0f, nullptr), nullptr);
    EXPECT_EQ(console.count("AddToQueue: Wrong team index 2"), 1u);
}

// A script queueing players on a team that is not there, or on a point no
// point has, every tick: a few lines a second, the first at once.
TEST_F(RespawnTest, BadQueueingEveryTickPrintsAFewLinesASecond)
{
    CPlayer* p = addPlayer();
    const auto printed = orvtest::lineTexts(console.lines);
    // Each row joins the line expected on the console to the call that causes it, which the helper
    // repeats. The second call is not refused: it still queues the player.
    const std::vector<orvtest::RepeatedRefusal> refusals = {
        {"a wrong team", "AddToQueue: Wrong team index 2",
         [&] { EXPECT_EQ(respawn().AddToQueue(p, 2, "tent", "c.cfg", 1.0f, nullptr), nullptr); }},
        {"a point no point has", "No respawn point found for nowhere (team 0)",
         [&] { respawn().AddToQueue(p, 0, "nowhere", "c.cfg", 10.0f, nullptr); }},
    };
    for (const orvtest::RepeatedRefusal& refusal : refusals)
        orvtest::expectFewASecond(printed, refusal);
}

TEST_F(RespawnTest, ALeavingPlayerAndAClearSpawnNobody)
{
    CPlayer* leaving = addPlayer();
    CPlayer* staying = addPlayer();
    respawn().AddToQueue(leaving, 0, "x", "c.cfg", 0.0f, nullptr);
    // The entry had no wait left and would have spawned at the next update, so leaving must take
    // the player out of the queue.
    world->players->RemovePlayer(leaving);
    respawn().Update();
    EXPECT_TRUE(spawned.empty());
    respawn().AddToQueue(staying, 0, "x", "c.cfg", 0.0f, nullptr);
    // Clearing drops entries that are due without spawning them.
    respawn().Clear(); // the map going away
    EXPECT_TRUE(spawned.empty());
    EXPECT_TRUE(respawn().getQueue().empty());
}

TEST_F(RespawnTest, ClosestPointIgnoresNamesAndTheFirstOfEqualDistancesWins)
{
    // a and b both lie 10 pixels from the origin, so the order of adding decides. c is only 1
    // pixel away but belongs to team 0. The third argument is the disabled mark; a carries it and
    // is still returned.
    CRespawnPoint* first = respawn().AddRespawnPoint("a", 1, 1, "", "", Vec2f(10, 0));
    respawn().AddRespawnPoint("b", 1, 0, "", "", Vec2f(-10, 0));
    respawn().AddRespawnPoint("c", 0, 0, "", "", Vec2f(1, 0));
    EXPECT_EQ(respawn().findClosestPoint(Vec2f(0, 0), 1), first);
    // No point has team 5, and the search then gives null and not a point of another team.
    EXPECT_EQ(respawn().findClosestPoint(Vec2f(0, 0), 5), nullptr);
}

TEST_F(RespawnTest, PointsRoundTripAndTruncatedStreamsFail)
{
    respawn().AddRespawnPoint("tent", 1, 0, "p", "q", Vec2f(1.5f, -2));
    respawn().AddRespawnPoint("hall", 0, 1, "", "", Vec2f(3, 4));
    CBitStream stream;
    respawn().Serialize(stream);
    CRespawn other;
    stream.ResetBitIndex();
    ASSERT_TRUE(other.Unserialize(stream));
    ASSERT_EQ(other.getPoints().size(), 2u);
    EXPECT_EQ(other.getPoints()[0]->name, "tent");
    EXPECT_EQ(other.getPoints()[0]->position, Vec2f(1.5f, -2));
    // Index and parent name are not part of the stream: the reader gets the defaults, although the
    // point was added with "p" and "q".
    EXPECT_EQ(other.getPoints()[0]->index, -1);
    EXPECT_EQ(other.getPoints()[0]->parentActorName, "");
    EXPECT_EQ(other.getPoints()[1]->disabled, 1);
    // The cuts run from an empty stream to one that lacks only its last byte. Each must fail.
    for (u32 cut : {0u, 8u, 16u, 100u, stream.getBitsUsed() - 8}) {
        SCOPED_TRACE(cut);
        CBitStream part;
        part.writeBitStream(&stream, 0, static_cast<s32>(cut));
        part.ResetBitIndex();
        CRespawn target;
        // A point from before shows that a failed read leaves an empty list, neither the old
        // points nor a part of the new ones.
        target.AddRespawnPoint("old", 0, 0, "", "", Vec2f());
        EXPECT_FALSE(target.Unserialize(part));
        EXPECT_TRUE(target.getPoints().empty());
    }
}

TEST_F(RespawnTest, RemovingAPointEmptiesTheEntriesThatReferToIt)
{
    CRespawnPoint* point = respawn().AddRespawnPoint("tent", 0, 0, "", "", Vec2f(5, 5));
    CPlayer* p = addPlayer();
    CRespawnQueueActor* entry = respawn().AddToQueue(p, 0, "tent", "c.cfg", 1.0f, nullptr);
    ASSERT_EQ(entry->respawnPoint, point);
    // The entry holds a plain pointer to the point, so removal has to empty it or the entry would
    // be left with a dangling one. The entry itself stays in the queue.
    respawn().RemoveRespawnPoint(point);
    EXPECT_EQ(entry->respawnPoint, nullptr);
    testing::internal::CaptureStdout();
    respawn().RemoveRespawnPoint(point);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Spawn point not found -1"), std::string::npos);
}

TEST_F(RespawnTest, ClientDisplayEntryIsLimitedByThePlayerCount)
{
    processRole().hostsServer = false;
    for (int i = 0; i < 3; ++i)
        addPlayer();
    CPlayer* me = world->players->players[0];
    struct Case { bool party; s16 ticks; };
    // 120 ticks are asked for. With three players the entry is held to 90, which is 30 for each,
    // while party mode lets the full 120 stand.
    for (Case c : {Case{false, 90}, Case{true, 120}}) {
        world->rules->party_mode = c.party;
        CRespawnQueueActor* entry = respawn().QueuePlayer("me", "", -1, 100 + 20, me);
        EXPECT_EQ(entry->ticks, c.ticks);
    }
}

} // namespace
