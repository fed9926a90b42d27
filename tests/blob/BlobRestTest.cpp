// Blobs at rest on a small map driven by whole world ticks: a resting blob
// leaves the world's entity and attachment passes and comes back, in its
// place, when something gives it work: a falling blob waking its body, a
// script added, an attachment, water reaching it, a message, a hit. A blob
// whose scripts tick never rests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/Entity.h"
#include "app/ProcessSettings.h"
#include "blob/BlobScriptWorld.h"
#include "components/Attachment.h"
#include "components/Shape.h"
#include "map/MapChunkLayer.h"
#include "map/Tile.h"
#include "script/ScriptFile.h"
#include "support/TestPaths.h"

namespace blob_rest_test {

namespace {

using scripttest::recorded;

std::string boxWithScripts(const std::string& scripts)
{
    return blobtest::configWithScripts("blobs/box.cfg", "@$scripts =", scripts);
}

// Ticks (recording its id) only while its body is awake.
const char* const kAwakeTicker = R"as(
void onInit(CBlob@ this) { this.getCurrentScript().runFlags |= Script::tick_not_sleeping; }
void onTick(CBlob@ this) { record(this.getNetworkID()); }
)as";

// Ticks every tick.
const char* const kTicker = R"as(
void onTick(CBlob@ this) { record(this.getNetworkID()); }
)as";

// Records its start and the ticks counted since the blob was made.
const char* const kLateScript = R"as(
void onInit(CBlob@ this) { record(-this.getTickSinceCreated()); }
void onTick(CBlob@ this) { record(this.getNetworkID()); }
)as";

class BlobRestTest : public blobtest::BlobScriptWorldTest
{
protected:
    void SetUp() override
    {
        BlobScriptWorldTest::SetUp();
        write("Rules/gamemode.cfg", "gamemode_name = Test\n");
        write("AwakeTicker.as", kAwakeTicker);
        write("Ticker.as", kTicker);
        write("Late.as", kLateScript);
        write("awake.cfg", boxWithScripts("AwakeTicker.as"));
        write("ticker.cfg", boxWithScripts("Ticker.as"));
        write("plain.cfg", boxWithScripts(""));
        // The holder of the attachment tests without its movement (which
        // keeps a blob busy).
        std::string holder = blobtest::readWhole(orvtest::dataFile("blobs/holder.cfg"));
        const std::string movement = "$movement_factory = generic_movement\n@$movement_scripts =";
        ASSERT_NE(holder.find(movement), std::string::npos);
        holder.replace(holder.find(movement), movement.size(), "$movement_factory =");
        write("holder.cfg", holder);
        write("parcel.cfg", blobtest::readWhole(orvtest::dataFile("blobs/parcel.cfg")));
        startWorld();
        for (u32 x = 0; x < 40; ++x)
            world->map->SetTile(x + 15 * 40, tile_castle);
        world->map->BuildStaticEdges(0, 0, 39, 19);
        loadRules();
    }

    // Whole world ticks: the map, the rules, the entity pass and the
    // attachment pass.
    void worldTick(int times = 1)
    {
        for (int i = 0; i < times; ++i)
            world->Update();
    }

    // Ticks until the blob rests (at most a few seconds of game time).
    bool settle(CBlob* blob)
    {
        for (int i = 0; i < 600 && blob->isStirred(); ++i)
            worldTick();
        return !blob->isStirred();
    }

    long long count(CBlob* blob) const
    {
        return std::count(recorded().begin(), recorded().end(), blob->getNetworkID());
    }
};

} // namespace

TEST_F(BlobRestTest, ABlobAtRestLeavesThePassesAndItsCountsCatchUp)
{
    CBlob* box = spawn("awake.cfg", Vec2f(80, 112));
    CBlob* busy = spawn("ticker.cfg", Vec2f(160, 112));
    ASSERT_TRUE(settle(box));
    const u64 passBefore = entityPassCount();
    const s32 ticksBefore = box->ticksSinceCreated;
    recorded().clear();
    worldTick(20);
    // Left out: no tick of its script, its fields untouched; the ticking
    // blob ran every tick.
    EXPECT_EQ(count(box), 0);
    EXPECT_EQ(box->ticksSinceCreated, ticksBefore);
    EXPECT_EQ(count(busy), 20);
    EXPECT_TRUE(busy->isStirred());
    EXPECT_EQ(entityPassCount(), passBefore + 20);
    // Scripts read the ticks as if it had run.
    EXPECT_EQ(box->passesSatOut(), 20u);
    // Stirred, it runs once and counts the ticks it sat out.
    box->Stir();
    worldTick();
    EXPECT_EQ(box->ticksSinceCreated, ticksBefore + 21);
    EXPECT_EQ(box->shape->historyAt(box->shape->historyIndex + CShape::kHistorySize - 1).pos, box->getPosition());
    EXPECT_FALSE(box->isStirred());
}

TEST_F(BlobRestTest, ASleepingBlobWokenByAFallingOneTicksAgain)
{
    CBlob* below = spawn("awake.cfg", Vec2f(80, 112));
    ASSERT_TRUE(settle(below));
    recorded().clear();
    worldTick(5);
    ASSERT_EQ(count(below), 0);
    // Dropped from above: the contact wakes the body, and the blob's script
    // (which asks for an awake body) ticks again.
    CBlob* falling = spawn("plain.cfg", Vec2f(81, 40));
    ASSERT_NE(falling, nullptr);
    worldTick(60);
    EXPECT_GT(count(below), 0);
    EXPECT_TRUE(below->isOverlapping(falling));
    // Both come to rest again.
    EXPECT_TRUE(settle(below));
    EXPECT_TRUE(settle(falling));
}

TEST_F(BlobRestTest, ABlobInAStackWokenThroughTheStackTicksAgain)
{
    // Two boxes stacked: the upper one touches only the lower one. A push
    // on the lower wakes the upper through their contact, with no new
    // contact beginning.
    CBlob* lower = spawn("plain.cfg", Vec2f(80, 116));
    CBlob* upper = spawn("awake.cfg", Vec2f(80, 108));
    ASSERT_TRUE(settle(lower));
    ASSERT_TRUE(settle(upper));
    recorded().clear();
    lower->shape->SetAwake(true);
    worldTick();
    EXPECT_TRUE(upper->shape->isAwake());
    EXPECT_EQ(count(upper), 1);
}

TEST_F(BlobRestTest, AStaticBlobUnderABlobThatKeepsMovingStaysOutOfThePasses)
{
    // A static block with a box on it that keeps sliding: their contact is
    // solved every step, which moves the box and never the block.
    CBlob* block = spawn("plain.cfg", Vec2f(80, 116));
    ASSERT_NE(block, nullptr);
    block->shape->SetStatic(true);
    ASSERT_TRUE(settle(block));
    CBlob* mover = spawn("plain.cfg", Vec2f(80, 108));
    ASSERT_NE(mover, nullptr);
    worldTick(30);
    ASSERT_TRUE(settle(block));
    const u64 satOut = block->passesSatOut();
    for (int i = 0; i < 20; ++i) {
        mover->setVelocity(Vec2f(i % 2 ? 0.5f : -0.5f, 0.0f));
        worldTick();
    }
    EXPECT_TRUE(mover->shape->isAwake());
    EXPECT_TRUE(mover->isOverlapping(block));
    EXPECT_EQ(block->passesSatOut(), satOut + 20);
    EXPECT_FALSE(block->isStirred());
}

TEST_F(BlobRestTest, ABodyRestingApartUnderABoxThatKeepsCreepingStaysOutOfThePasses)
{
    // A box on another that keeps creeping to and fro, too slowly to push
    // it: their island never sleeps, and the lower body, still, rests apart
    // while the upper one moves on it. Their contact is solved every step
    // with the lower body held in place, as a static one is.
    CBlob* lower = spawn("plain.cfg", Vec2f(80, 116));
    CBlob* upper = spawn("plain.cfg", Vec2f(80, 108));
    ASSERT_NE(lower, nullptr);
    ASSERT_NE(upper, nullptr);
    int tick = 0;
    auto creep = [&] {
        upper->setVelocity(Vec2f(tick++ % 2 ? 0.05f : -0.05f, upper->getVelocity().Y));
        worldTick();
    };
    for (int i = 0; i < 600 && lower->shape->isAwake(); ++i)
        creep();
    ASSERT_FALSE(lower->shape->isAwake());
    for (int i = 0; i < 60 && lower->isStirred(); ++i)
        creep();
    ASSERT_FALSE(lower->isStirred());
    const u64 satOut = lower->passesSatOut();
    for (int i = 0; i < 20; ++i)
        creep();
    EXPECT_TRUE(upper->shape->isAwake());
    EXPECT_FALSE(lower->shape->isAwake());
    EXPECT_TRUE(upper->isOverlapping(lower));
    EXPECT_EQ(lower->passesSatOut(), satOut + 20);
    EXPECT_FALSE(lower->isStirred());
}

TEST_F(BlobRestTest, AScriptAddedToARestingBlobRuns)
{
    CBlob* box = spawn("plain.cfg", Vec2f(80, 112));
    ASSERT_TRUE(settle(box));
    const u64 satOut = 10;
    worldTick(int(satOut));
    recorded().clear();
    box->AddScript("Late.as");
    worldTick(5);
    // The script starts with the ticks counted as if the blob had never
    // rested, and ticks every tick since.
    ASSERT_FALSE(recorded().empty());
    EXPECT_LT(recorded().front(), -long(satOut));
    EXPECT_EQ(count(box), 5);
    EXPECT_TRUE(box->isStirred());
}

TEST_F(BlobRestTest, AnAttachmentMadeToARestingBlobIsUpdated)
{
    CBlob* holder = spawn("holder.cfg", Vec2f(80, 112));
    CBlob* item = spawn("parcel.cfg", Vec2f(160, 112));
    ASSERT_TRUE(settle(holder));
    ASSERT_TRUE(settle(item));
    ASSERT_NE(holder->attachment, nullptr);
    AttachmentPoint* point = holder->attachment->getPoint(0);
    ASSERT_NE(point, nullptr);
    ASSERT_TRUE(holder->server_AttachTo(item, point));
    worldTick(3);
    // The holder's attachment update pins the item to its point every tick.
    EXPECT_TRUE(holder->isStirred());
    EXPECT_NEAR(item->getPosition().X, point->getPosition().X, 0.01f);
    EXPECT_NEAR(item->getPosition().Y, point->getPosition().Y, 0.01f);
    holder->setPosition(Vec2f(120, 100));
    worldTick(2);
    EXPECT_NEAR(item->getPosition().X, point->getPosition().X, 0.01f);
    EXPECT_NEAR(item->getPosition().Y, point->getPosition().Y, 0.01f);
}

TEST_F(BlobRestTest, WaterMessagesAndHitsGiveARestingBlobWork)
{
    enum Way { Water, Message, Hit, TimeToDie };
    struct Case
    {
        const char* what;
        Way way;
    };
    // Water spreads along the floor: its case comes last.
    const Case cases[] = {{"message", Message}, {"hit", Hit}, {"time to die", TimeToDie}, {"water", Water}};
    f32 x = 40;
    for (const Case& c : cases) {
        CBlob* box = spawn("plain.cfg", Vec2f(x, 112));
        x += 48;
        ASSERT_TRUE(settle(box)) << c.what;
        switch (c.way) {
        case Water:
            world->map->water->setTile(s32(box->getPosition().X / 8), s32(box->getPosition().Y / 8), true);
            break;
        case Message:
            box->SendMessage(MSG_DIE, CBitStream(), false);
            break;
        case Hit:
            box->server_Hit(box, box->getPosition(), Vec2f(0, 0), 0.25f, 0, true);
            break;
        case TimeToDie:
            box->server_SetTimeToDie(0.1f);
            break;
        }
        EXPECT_TRUE(box->isStirred()) << c.what;
        worldTick(40);
        switch (c.way) {
        case Water:
            EXPECT_TRUE(box->shape->vars.inwater) << c.what;
            break;
        case Message:
        case TimeToDie:
            EXPECT_TRUE(box->isDead()) << c.what;
            break;
        case Hit:
            EXPECT_LT(box->health, box->initialHealth) << c.what;
            EXPECT_FALSE(box->isStirred()) << c.what;
            break;
        }
    }
}

TEST_F(BlobRestTest, ABlobWhoseScriptTicksNeverRests)
{
    CBlob* ticker = spawn("ticker.cfg", Vec2f(80, 112));
    worldTick(200);
    recorded().clear();
    worldTick(30);
    EXPECT_TRUE(ticker->isStirred());
    EXPECT_EQ(count(ticker), 30);
}

TEST_F(BlobRestTest, ARestingBlobWhoseScriptIsRebuiltWithATickHookTicks)
{
    write("Quiet.as", "void onInit(CBlob@ this) {}\n");
    write("quiet.cfg", boxWithScripts("Quiet.as"));
    CBlob* box = spawn("quiet.cfg", Vec2f(80, 112));
    ASSERT_TRUE(settle(box));
    ASSERT_EQ(box->getScripts().size(), 1u);
    write("Quiet.as", kTicker);
    box->getScripts()[0]->Recompile();
    recorded().clear();
    worldTick(3);
    EXPECT_EQ(count(box), 3);
}

TEST_F(BlobRestTest, ABoxSlidingIntoTheMapEdgeStopsThereAndRestsInside)
{
    // On ice (no friction) a box slides into the left or the right edge of
    // the map. It stops at the edge as at a wall: what it still moves out of
    // the map is below the speed at which a body counts as still, it goes to
    // sleep there, inside the map by the edge rule, and stays so. A box
    // dropped on it wakes it, and both come to rest inside again.
    std::string ice = boxWithScripts("");
    const std::string friction = "f32 shape_friction = 0.5";
    ASSERT_NE(ice.find(friction), std::string::npos);
    ice.replace(ice.find(friction), friction.size(), "f32 shape_friction = 0");
    write("ice.cfg", ice);
    const f32 width = f32(world->map->tilemapwidth) * world->map->tilesize;
    // The physics library's sleep tolerance (0.01 m/s), in pixels a tick.
    const f32 still = 0.01f / 0.025f / 30.0f;
    struct Side {
        const char* name;
        f32 start, speed;
        CBlob* box = nullptr;
        int arrived = -1;
        f32 fastestOutAfter = 0.0f;
    };
    Side sides[] = {{"left", 40.0f, -3.0f}, {"right", width - 40.0f, 3.0f}};
    for (Side& side : sides) {
        side.box = spawn("ice.cfg", Vec2f(side.start, 116.0f));
        ASSERT_NE(side.box, nullptr);
    }
    auto inside = [&](CBlob* b) {
        const f32 h = 0.5f * b->getRadius();
        return b->getPosition().X >= h && b->getPosition().X <= width - h;
    };
    // Landed, the boxes are sent sliding outwards.
    worldTick(30);
    for (Side& side : sides)
        side.box->setVelocity(Vec2f(side.speed, 0.0f));
    for (int tick = 0; tick < 600; ++tick) {
        worldTick();
        for (Side& side : sides) {
            CBlob* box = side.box;
            const f32 h = 0.5f * box->getRadius();
            const f32 bound = side.speed < 0.0f ? h : width - h;
            if (side.arrived < 0 && std::fabs(box->getPosition().X - bound) < 0.01f)
                side.arrived = tick;
            // From a second after it reached the edge on.
            if (side.arrived >= 0 && tick > side.arrived + 30)
                side.fastestOutAfter =
                    std::max(side.fastestOutAfter, box->getVelocity().X * (side.speed < 0.0f ? -1.0f : 1.0f));
            EXPECT_TRUE(inside(box)) << side.name << " at tick " << tick << ": " << box->getPosition().X;
        }
    }
    for (Side& side : sides) {
        SCOPED_TRACE(side.name);
        ASSERT_GE(side.arrived, 0) << "the box reaches the edge";
        EXPECT_LT(side.fastestOutAfter, still);
        EXPECT_FALSE(side.box->shape->isAwake()) << "the box rests against the edge";
    }
    // A box dropped onto each wakes it; they settle inside.
    std::vector<CBlob*> dropped;
    for (Side& side : sides)
        dropped.push_back(spawn("plain.cfg", Vec2f(side.box->getPosition().X - side.speed, 60.0f)));
    bool woke[2] = {false, false};
    for (int tick = 0; tick < 120; ++tick) {
        worldTick();
        for (int i = 0; i < 2; ++i)
            woke[i] = woke[i] || sides[i].box->shape->isAwake();
    }
    auto settled = [&] {
        for (int i = 0; i < 2; ++i)
            if (sides[i].box->shape->isAwake() || dropped[i]->shape->isAwake())
                return false;
        return true;
    };
    for (int tick = 0; tick < 900 && !settled(); ++tick)
        worldTick();
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(sides[i].name);
        EXPECT_TRUE(woke[i]);
        EXPECT_FALSE(sides[i].box->shape->isAwake());
        EXPECT_FALSE(dropped[i]->shape->isAwake());
        EXPECT_TRUE(inside(sides[i].box)) << sides[i].box->getPosition().X;
        EXPECT_TRUE(inside(dropped[i])) << dropped[i]->getPosition().X;
    }
}

TEST_F(BlobRestTest, BoxesPressedAgainstTheTopEdgeComeToRestThere)
{
    // Gravity turned upwards presses a row of boxes against the top edge,
    // which holds them at the radius and a tile below it. They rest there
    // (asleep, not moving) as against a ceiling, instead of gathering speed
    // outwards in place at every clamp.
    struct GravityBack {
        f32 saved = worldGravity;
        ~GravityBack() { worldGravity = saved; }
    } gravityBack;
    worldGravity = -9.81f;
    std::vector<CBlob*> boxes;
    for (int i = 0; i < 4; ++i)
        boxes.push_back(spawn("plain.cfg", Vec2f(100.0f + 8.0f * f32(i), 40.0f)));
    auto allAsleep = [&] {
        return std::none_of(boxes.begin(), boxes.end(), [](CBlob* b) { return b->shape->isAwake(); });
    };
    for (int tick = 0; tick < 900 && !allAsleep(); ++tick)
        worldTick();
    worldTick(60);
    for (CBlob* b : boxes) {
        EXPECT_FALSE(b->shape->isAwake());
        EXPECT_EQ(b->getPosition().Y, b->getRadius() + world->map->tilesize);
        EXPECT_EQ(b->getVelocity(), Vec2f(0, 0));
    }
}

} // namespace blob_rest_test
