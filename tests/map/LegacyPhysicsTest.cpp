// Falling tile debris: bodies from collapses fall, settle and are put back
// as castle blocks, break when torn, when their life runs out or when their
// kind is not solid, and fall out at the bottom of the map.
#include "MapFixture.h"
#include "map/LegacyPhysics.h"
#include "map/MapHostServices.h"
#include "map/MapChunkLayer.h"
#include "app/TaskScheduler.h"
#include "app/ProcessRole.h"
#include "console/RateBoundedLine.h"
#include "data/BitStream.h"

#include <algorithm>
#include <chrono>

namespace {
struct Debris : MapFixture
{
    CLegacyPhysics& world() { return *map->debris; }
    // Steps the debris world until it is empty (at most the given steps).
    s32 runUntilEmpty(s32 steps)
    {
        for (s32 i = 0; i < steps; ++i) {
            if (world().bodyCount() == 0)
                return i;
            world().Update();
        }
        return steps;
    }
    void ground(u32 row)
    {
        for (u32 x = 0; x < map->tilemapwidth; ++x)
            put(x, row, tile_ground);
    }
};
} // namespace

TEST_F(Debris, ACollapsedBeamFallsSettlesAndIsPutBackOnTheGround)
{
    make(20, 20);
    ground(18);
    for (u32 y = 15; y < 18; ++y)
        put(2, y, tile_castle);
    for (u32 x = 3; x < 8; ++x)
        put(x, 15, tile_castle);
    map->server_SetTile(at(2, 15), TileType(0));
    for (int tick = 0; tick < 400; ++tick) {
        if (tick % 4 == 0)
            map->ProcessCollapseQueue();
        map->debris->Update();
    }
    EXPECT_EQ(world().bodyCount(), 0u);
    for (u32 x = 3; x < 8; ++x) {
        EXPECT_EQ(map->tiles[offset(x, 15)].type, 0) << x;
        EXPECT_EQ(map->tiles[offset(x, 17)].type, tile_castle) << x;
    }
}

TEST_F(Debris, NoBlockIsPutBackInsideANoBuildSector)
{
    make(20, 20);
    ground(18);
    map->server_AddSector(Vec2f(0, 0), Vec2f(160, 160), "no build");
    // (the same drop puts the block back outside the sector, see above)
    put(5, 15, tile_castle);
    ASSERT_NE(map->CreateCollapseDebris(tile_castle, offset(5, 15)), nullptr);
    map->SetTile(offset(5, 15), 0);
    runUntilEmpty(400);
    EXPECT_EQ(world().bodyCount(), 0u);
    EXPECT_EQ(map->tiles[offset(5, 17)].type, 0);
}

TEST_F(Debris, BodiesEndByTheirOwnRules)
{
    make(10, 400);
    ground(398);
    // A kind that is not solid breaks at its first tile contact: no block.
    CLegacyBody* ladder = map->CreateCollapseDebris(tile_ladder, offset(5, 390));
    ASSERT_NE(ladder, nullptr);
    runUntilEmpty(200);
    EXPECT_EQ(world().bodyCount(), 0u);
    EXPECT_EQ(map->tiles[offset(5, 397)].type, 0);

    // Without contacts the life runs out: broken in the integration of step 241.
    CLegacyBody* body = map->CreateCollapseDebris(tile_castle, offset(5, 2));
    for (int step = 1; step <= 240; ++step) {
        world().Update();
        ASSERT_EQ(body->state, CLegacyBody::live) << step;
    }
    world().Update();
    EXPECT_EQ(body->state, CLegacyBody::broken);
    world().Update();
    EXPECT_EQ(world().bodyCount(), 0u);

    // A vertex that moves more than 9 in a step tears the body apart.
    body = map->CreateCollapseDebris(tile_castle, offset(5, 2));
    body->vertices[0]->oldPos.Y -= 9.5f;
    world().Update();
    EXPECT_EQ(body->state, CLegacyBody::broken);
}

TEST_F(Debris, ABodyAtTheBottomFallsOutWithoutPutBack)
{
    make(10, 10);
    CLegacyBody* body = map->CreateCollapseDebris(tile_castle, offset(4, 9));
    ASSERT_NE(body, nullptr);
    world().Update();
    EXPECT_EQ(body->state, CLegacyBody::fellOut);
    world().Update();
    EXPECT_EQ(world().bodyCount(), 0u);
    for (const Tile& t : map->tiles)
        EXPECT_EQ(t.type, 0);
}

TEST_F(Debris, AFastBodyWearsDownTheCastleItHits)
{
    make(20, 20);
    ground(18);
    put(5, 12, tile_castle);
    CLegacyBody* body = map->CreateCollapseDebris(tile_castle, offset(5, 10));
    for (CLegacyVertex* v : body->vertices)
        v->oldPos.Y -= 5.0f; // falling at 5 pixels per step
    for (int i = 0; i < 4 && world().bodyCount() > 0; ++i)
        world().Update();
    // Worn by one stage at each constraint iteration that touched it.
    EXPECT_EQ(map->tiles[offset(5, 12)].type, 60);
}

TEST_F(Debris, PoolsAndEdges)
{
    make(10, 10);
    const s32 freeVertices = legacyVertexPool().freeCount();
    const s32 freeEdges = legacyEdgePool().freeCount();
    // The tile box holds four of each for the world's life.
    EXPECT_EQ(freeVertices, CLegacyVertexPool::kSize - 4);
    EXPECT_EQ(freeEdges, CLegacyEdgePool::kSize - 4);
    for (u32 i = 0; i < 3; ++i)
        ASSERT_NE(map->CreateCollapseDebris(tile_castle, offset(2 + 2 * i, 2)), nullptr);
    EXPECT_EQ(legacyVertexPool().freeCount(), freeVertices - 12);
    EXPECT_EQ(legacyEdgePool().freeCount(), freeEdges - 18);

    CLegacyBody* body = world().getBodies()[0];
    testing::internal::CaptureStdout();
    body->AddEdge(0, 4, true);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "AddEdge: vertice not found\n");
    EXPECT_EQ(body->edges.size(), 6u);

    // A client applies the state that the server names by tile offset.
    world().SetStateByOffset(offset(4, 2), CLegacyBody::settled);
    EXPECT_EQ(world().getBodies()[1]->state, CLegacyBody::settled);
    EXPECT_EQ(world().getBodies()[0]->state, CLegacyBody::live);

    // Clearing (a map restart) gives back every body; the world's tile box
    // stays, so that later debris still meets the tiles.
    world().Clear();
    EXPECT_EQ(world().bodyCount(), 0u);
    EXPECT_EQ(legacyVertexPool().freeCount(), CLegacyVertexPool::kSize - 4);
    EXPECT_EQ(legacyEdgePool().freeCount(), CLegacyEdgePool::kSize - 4);
}

// Debris on a client: the collapse message makes the body there too.
TEST_F(Debris, TheCollapseMessageCarriesKindAndOffset)
{
    make(10, 10);
    put(3, 3, tile_castle);
    map->CreateCollapseDebris(tile_castle, offset(3, 3));
    ASSERT_FALSE(queuedOnceMessages().empty());
    OnceMessage& m = queuedOnceMessages().back();
    EXPECT_EQ(m.type, CMap::kCollapseMessage);
    EXPECT_EQ(world().getBodies()[0]->solidity, 1.0f);
    EXPECT_EQ(world().getBodies()[0]->kind, tile_castle);
}

// A server may send nothing but collapse messages: on a client each makes a
// body until the vertex pool is full, and the ones after it say so a few
// times a second, not four lines a message.
TEST_F(Debris, CollapseMessagesPastFullPoolsSayItAFewTimesASecondNotOnceAVertex)
{
    make(64, 64);
    const bool hosts = processRole().hostsServer;
    processRole().hostsServer = false;
    constexpr u32 kMessages = 2000;
    CBitStream stream;
    for (u32 i = 0; i < kMessages; ++i) {
        stream.write_u16(tile_castle);
        stream.write_u32(i % 4096);
    }
    stream.ResetBitIndex();
    u32 read = 0;
    testing::internal::CaptureStdout();
    const auto start = std::chrono::steady_clock::now();
    for (u32 i = 0; i < kMessages; ++i)
        read += map->recdCollapse(stream) ? 1 : 0;
    const auto elapsed = std::chrono::steady_clock::now() - start;
    const std::string out = testing::internal::GetCapturedStdout();
    processRole().hostsServer = hosts;
    EXPECT_EQ(read, kMessages);
    // The world's tile box holds four vertices; every body four more.
    EXPECT_EQ(world().bodyCount(), size_t(CLegacyVertexPool::kSize / 4 - 1));
    EXPECT_EQ(legacyVertexPool().freeCount(), 0);
    const long seconds = long(std::chrono::duration_cast<std::chrono::seconds>(elapsed).count()) + 2;
    long lines = 0;
    for (size_t at = out.find("AddVertex: could not create vertex"); at != std::string::npos;
         at = out.find("AddVertex: could not create vertex", at + 1))
        ++lines;
    EXPECT_GE(lines, 1);
    EXPECT_LE(lines, seconds * long(LinesASecond::kLinesPerSecond));
    world().Clear();
}

// The record pools hand out every one of their records, each in place for
// its whole use, zeroed when handed out, and again after a reset.
TEST(DebrisPool, HandsOutEveryRecordInPlaceZeroedAndAgainAfterAReset)
{
    CLegacyEdgePool pool;
    EXPECT_EQ(pool.freeCount(), CLegacyEdgePool::kSize);
    std::vector<CLegacyEdge*> handed;
    for (s32 i = 0; i < CLegacyEdgePool::kSize; ++i) {
        CLegacyEdge* e = pool.Alloc();
        ASSERT_NE(e, nullptr) << i;
        EXPECT_EQ(e->index, i);
        e->restLength = 7.0f; // marks the record as used
        handed.push_back(e);
    }
    EXPECT_EQ(pool.freeCount(), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(pool.Alloc(), nullptr);
    testing::internal::GetCapturedStdout();
    // Records handed out first are where they were, with what they hold.
    EXPECT_EQ(handed[0]->index, 0);
    EXPECT_EQ(handed[0]->restLength, 7.0f);
    EXPECT_EQ(handed[1000]->index, 1000);

    // A freed record comes back at the same place, zeroed.
    pool.Free(handed[1000]);
    EXPECT_EQ(pool.freeCount(), 1);
    pool.Free(handed[1000]); // freed already: no second free record
    EXPECT_EQ(pool.freeCount(), 1);
    CLegacyEdge* again = pool.Alloc();
    EXPECT_EQ(again, handed[1000]);
    EXPECT_EQ(again->index, 1000);
    EXPECT_EQ(again->restLength, 0.0f);

    // After a reset every record is free and handed out from the first on, zeroed.
    pool.Reset();
    EXPECT_EQ(pool.freeCount(), CLegacyEdgePool::kSize);
    CLegacyEdge* first = pool.Alloc();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, handed[0]);
    EXPECT_EQ(first->index, 0);
    EXPECT_EQ(first->restLength, 0.0f);
    EXPECT_EQ(pool.freeCount(), CLegacyEdgePool::kSize - 1);
}

namespace {
struct DebrisEffect
{
    std::string what;
    Vec2f at;
};
std::vector<DebrisEffect> g_debrisEffects;
} // namespace

// Where a video driver draws, a body's end leaves its particles: a castle
// block that breaks two gibs of style 2 and a smoke puff a tile above its
// centre, a wooden one a gib of style 1 and a dust puff, any other kind a wood
// piece; a settled block a dust puff one and a half tiles above.
TEST_F(Debris, EndingBodiesLeaveTheirParticlesWhereAVideoDriverDraws)
{
    MapHostServices& host = mapHostServices();
    const MapHostServices saved = host;
    g_debrisEffects.clear();
    host.smokePuff = [](const std::string& file, Vec2f at, Vec2f, f32) { g_debrisEffects.push_back({file, at}); };
    host.gibParticle = [](const std::string& file, Vec2f at, Vec2f, u8 style, u8 frame, const std::string& sound) {
        EXPECT_LT(frame, 8);
        EXPECT_EQ(sound, "/rock_hit");
        g_debrisEffects.push_back({file + " " + std::to_string(style), at});
    };
    host.woodPiece = [](const std::string& file, Vec2f at, Vec2f velocity) {
        EXPECT_EQ(velocity, Vec2f(0, -0.95f));
        g_debrisEffects.push_back({file, at});
    };
    make(10, 400);
    const struct
    {
        TileType kind;
        bool video;
        std::vector<std::string> effects;
    } rows[] = {
        {tile_castle, true,
         {"Entities/Effects/Sprites/GenericGibs.png 2", "Entities/Effects/Sprites/GenericGibs.png 2",
          "Sprites/Smoke.png"}},
        {TileType(196), true, {"Entities/Effects/Sprites/GenericGibs.png 1", "Sprites/dust.png"}},
        {tile_ladder, true, {"Sprites/woodparts.png"}},
        {tile_castle, false, {}},
    };
    for (const auto& row : rows) {
        host.hasVideoDriver = row.video ? +[] { return true; } : nullptr;
        g_debrisEffects.clear();
        CLegacyBody* body = map->CreateCollapseDebris(row.kind, offset(5, 2));
        ASSERT_NE(body, nullptr);
        body->state = CLegacyBody::broken;
        const Vec2f centre = body->centre;
        world().Update();
        EXPECT_EQ(world().bodyCount(), 0u);
        std::vector<std::string> got;
        for (const DebrisEffect& e : g_debrisEffects)
            got.push_back(e.what);
        EXPECT_EQ(got, row.effects) << int(row.kind);
        if (!g_debrisEffects.empty() && row.kind == tile_castle)
            EXPECT_EQ(g_debrisEffects.back().at, centre - Vec2f(0, map->tilesize));
    }
    host.hasVideoDriver = +[] { return true; };
    g_debrisEffects.clear();
    CLegacyBody* body = map->CreateCollapseDebris(tile_castle, offset(5, 2));
    ASSERT_NE(body, nullptr);
    body->state = CLegacyBody::settled;
    const Vec2f centre = body->centre;
    world().Update();
    ASSERT_EQ(g_debrisEffects.size(), 1u);
    EXPECT_EQ(g_debrisEffects[0].what, "Sprites/dust.png");
    EXPECT_EQ(g_debrisEffects[0].at, centre - Vec2f(0, 1.5f * map->tilesize));
    host = saved;
}

namespace {
std::vector<u32> g_splashPixels;
std::vector<std::string> g_splashAnimations;
} // namespace

// A body whose centre enters the water splashes once at vertex 0 with radius
// 8: moving 3 down a tick it is slowed by a tenth and 0.1 (2.6), so its burst
// is trunc(8 / 10 x 2.6 x 5) = 10 drops, every third of the lighter blue, and
// one splash sprite. Within 16 ticks of a splash, or slower than 1.5, it makes
// none; leaving the water 16 ticks on splashes again.
TEST_F(Debris, ABodyEnteringWaterSplashesAtItsFirstVertex)
{
    MapHostServices& host = mapHostServices();
    const MapHostServices saved = host;
    host.hasVideoDriver = +[] { return true; };
    host.particlePixel = [](SColor colour, Vec2f, Vec2f, s16 timeout) {
        EXPECT_EQ(timeout, 50);
        g_splashPixels.push_back(colour.color);
    };
    host.particleAnimated = [](const std::string& file, u8, Vec2f, Vec2f, f32, f32, f32) {
        g_splashAnimations.push_back(file);
    };
    CTaskScheduler scheduler(30);
    scheduler.tickCount = 100;
    make(10, 400);
    for (u32 y = 20; y < 40; ++y)
        for (u32 x = 0; x < 10; ++x)
            map->water->setTile(s32(x), s32(y), true);
    CLegacyBody* body = map->CreateCollapseDebris(tile_castle, offset(5, 2));
    ASSERT_NE(body, nullptr);
    // Places the body with its centre at a tile row, moving by step a tick.
    auto place = [&](u32 row, Vec2f step) {
        const Vec2f to = at(5, row);
        const Vec2f by = to - body->centre;
        for (CLegacyVertex* v : body->vertices) {
            v->pos += by;
            v->oldPos = v->pos - step;
        }
        body->centre = to;
    };
    auto splashAfter = [&](u32 row, Vec2f step, u64 tick) {
        g_splashPixels.clear();
        g_splashAnimations.clear();
        scheduler.tickCount = tick;
        place(row, step);
        body->Update();
        return g_splashPixels.size();
    };
    EXPECT_EQ(splashAfter(10, Vec2f(0, 3), 100), 0u) << "the first update only notes the water";
    EXPECT_EQ(splashAfter(21, Vec2f(0, 3), 101), 10u);
    const u32 lighter = 0xff90d7f2, darker = 0xff81cbf1;
    EXPECT_EQ(g_splashPixels, (std::vector<u32>{lighter, darker, darker, lighter, darker, darker, lighter, darker,
                                                darker, lighter}));
    EXPECT_EQ(std::count(g_splashAnimations.begin(), g_splashAnimations.end(), "Sprites/Water/Splash.png"), 1);
    EXPECT_EQ(splashAfter(10, Vec2f(0, -3), 110), 0u) << "within 16 ticks of the last";
    EXPECT_EQ(splashAfter(21, Vec2f(0, 1), 130), 0u) << "entering at 1, slowed to 0.8";
    EXPECT_EQ(splashAfter(10, Vec2f(0, -3), 150), 12u) << "leaving at 3 up: trunc(0.8 x 3 x 5)";
    host = saved;
}
