// Blobs at rest whose support goes, on a small map driven by whole world
// ticks: the crates on a blob that dies, the crates over tiles dug out
// under them, and a crate switched off in mid-air and on again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "blob/BlobScriptWorld.h"
#include "components/Shape.h"
#include "map/Tile.h"

namespace blob_support_test {

namespace {

class BlobSupportTest : public blobtest::BlobScriptWorldTest
{
protected:
    void SetUp() override
    {
        BlobScriptWorldTest::SetUp();
        write("Rules/gamemode.cfg", "gamemode_name = Test\n");
        write("plain.cfg", blobtest::configWithScripts("blobs/box.cfg", "@$scripts =", ""));
        startWorld();
        // Ground: rows 15 to 19 (y 120 and down).
        for (u32 y = 15; y < 20; ++y)
            for (u32 x = 0; x < 40; ++x)
                world->map->SetTile(x + y * 40, tile_castle);
        world->map->BuildStaticEdges(0, 0, 39, 19);
        loadRules();
    }

    void worldTick(int times = 1)
    {
        for (int i = 0; i < times; ++i)
            world->Update();
    }

    // Ticks until none of the blobs is stirred and every body sleeps (false
    // if that takes more than 30 s of game time).
    bool settle(const std::vector<CBlob*>& blobs)
    {
        for (int i = 0; i < 900; ++i) {
            bool resting = true;
            for (CBlob* blob : blobs)
                resting = resting && !blob->shape->isAwake();
            if (resting)
                return true;
            worldTick();
        }
        return false;
    }

    // A column of boxes (8 pixels) standing on the ground at x.
    std::vector<CBlob*> column(f32 x, int count)
    {
        std::vector<CBlob*> boxes;
        for (int i = 0; i < count; ++i)
            boxes.push_back(spawn("plain.cfg", Vec2f(x, 116.0f - 8.0f * f32(i))));
        return boxes;
    }
};

} // namespace

TEST_F(BlobSupportTest, CratesOnABlobThatDiesFallWithinTenTicksOfTheDeath)
{
    // One crate on the one that dies, and a chain of four.
    for (const int above : {1, 4}) {
        std::vector<CBlob*> boxes = column(80.0f + 80.0f * f32(above), above + 1);
        ASSERT_TRUE(settle(boxes)) << above;
        std::vector<f32> before;
        for (CBlob* box : boxes)
            before.push_back(box->getPosition().Y);
        boxes[0]->SetDead(true, 90);
        worldTick(10);
        // Fallen the dead one's height (8 pixels), onto the ground or the
        // crate below.
        for (int i = 1; i <= above; ++i)
            EXPECT_GT(boxes[size_t(i)]->getPosition().Y - before[size_t(i)], 6.0f)
                << "crate " << i << " of " << above << " on the dead one";
        EXPECT_EQ(boxes[0]->shape->getPosition().Y, before[0]);
    }
}

TEST_F(BlobSupportTest, ACrateLeaningOnABlobThatDiesFallsWithinTenTicks)
{
    // Mostly on the one that dies, its corner on another beside it.
    CBlob* dying = spawn("plain.cfg", Vec2f(80, 116));
    CBlob* other = spawn("plain.cfg", Vec2f(90, 116));
    CBlob* leaning = spawn("plain.cfg", Vec2f(82.5f, 107.5f));
    ASSERT_TRUE(settle({dying, other, leaning}));
    ASSERT_TRUE(leaning->shape->isTouching(dying));
    const Vec2f before = leaning->getPosition();
    dying->SetDead(true, 90);
    worldTick(10);
    // On its way down into the place of the dead one, tipping over the
    // corner it keeps on the other.
    EXPECT_GT(leaning->getPosition().Y - before.Y, 1.0f);
}

TEST_F(BlobSupportTest, CratesOverTilesDugOutFromUnderThemFall)
{
    // Two rows of crates over the ground; the tiles under the middle three
    // (x 72 to 96), five rows deep, are dug out.
    std::vector<CBlob*> boxes;
    for (int i = 0; i < 7; ++i)
        for (CBlob* box : column(60.0f + 8.5f * f32(i), 2))
            boxes.push_back(box);
    ASSERT_TRUE(settle(boxes));
    std::vector<f32> before;
    for (CBlob* box : boxes)
        before.push_back(box->getPosition().Y);
    for (u32 y = 15; y < 20; ++y)
        for (u32 x = 9; x < 12; ++x)
            world->map->server_SetTile(Vec2f(f32(x) * 8.0f + 4.0f, f32(y) * 8.0f + 4.0f), TileType(0));
    worldTick(60);
    int over = 0;
    for (size_t i = 0; i < boxes.size(); ++i) {
        const f32 x = boxes[i]->getPosition().X;
        // Wholly over the pit: it falls into it.
        if (x - 4.0f >= 72.0f && x + 4.0f <= 96.0f) {
            ++over;
            EXPECT_GT(boxes[i]->getPosition().Y - before[i], 8.0f) << "crate at x " << x;
        }
    }
    EXPECT_GE(over, 4);
}

TEST_F(BlobSupportTest, ACrateSwitchedOffInMidAirNeitherMovesNorCollidesAndFallsOnceOn)
{
    CBlob* crate = spawn("plain.cfg", Vec2f(100, 20));
    worldTick(8);
    crate->SetActive(false);
    worldTick(2);
    const Vec2f held = crate->getPosition();
    // Another crate dropped through it while it is off.
    CBlob* other = spawn("plain.cfg", Vec2f(100, 4));
    worldTick(90);
    EXPECT_EQ(crate->getPosition(), held);
    EXPECT_FALSE(crate->shape->isActive());
    EXPECT_GT(other->getPosition().Y, 100.0f) << "the other crate met the one switched off";
    crate->SetActive(true);
    worldTick(10);
    EXPECT_TRUE(crate->shape->isActive());
    EXPECT_GT(crate->getPosition().Y - held.Y, 4.0f);
}

} // namespace blob_support_test
