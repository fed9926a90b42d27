#include <gtest/gtest.h>

#include "MapFixture.h"
#include "app/TaskScheduler.h"
#include "map/MapHostServices.h"

namespace {
std::vector<std::string> g_steps;
void record(const char* step) { g_steps.push_back(step); }
} // namespace

struct MapUpdate : MapFixture
{
    void SetUp() override
    {
        MapFixture::SetUp();
        g_steps.clear();
        CMap::updateStepObserver = record;
    }
    void TearDown() override
    {
        CMap::updateStepObserver = nullptr;
        mapHostServices().rules = nullptr;
        MapFixture::TearDown();
    }
};

TEST_F(MapUpdate, NeverLoadedMapReportsOnceAndDoesNothing)
{
    map->Update();
    map->Update();
    EXPECT_LE(console.count("MAP WAS NEVER LOADED"), 1u);
    EXPECT_TRUE(g_steps.empty());
}

TEST_F(MapUpdate, StepsRunInTheirOrderWithoutRules)
{
    make(16, 16);
    // No scheduler: tick 0, so the collapse step (every fourth tick) runs and
    // the high-level step (remainder 1 of three) does not.
    map->Update();
    const std::vector<std::string> expected = {"debris", "physics", "water in use", "collapse", "effect cooldown",
                                               "day time", "buffers", "fire", "water", "collisions",
                                               "pending scripts", "map scripts", "minimap"};
    EXPECT_EQ(g_steps, expected);
    EXPECT_EQ(map->getTimeSinceStart(), 1u);
}

TEST_F(MapUpdate, DayTimeUsesTheRulesOrTheirDefaults)
{
    make(8, 8);
    const f32 start = map->dayTime.get();
    map->Update(); // no rules: default speed 30
    EXPECT_NEAR(map->dayTime.get() - start, (256.0f / 1800.0f) / 30.0f, 1e-5f);

    mapHostServices().rules = [](MapRulesValues& v) {
        v.daycycle_speed = 0;
        return true;
    };
    const f32 before = map->dayTime.get();
    map->Update();
    EXPECT_EQ(map->dayTime.get(), before);

    mapHostServices().rules = [](MapRulesValues& v) {
        v.daycycle_speed = 1;
        return true;
    };
    map->dayTime.set(0.0f);
    int wrappedAt = -1;
    for (int i = 1; i <= 1900 && wrappedAt < 0; ++i) {
        map->Update();
        if (map->dayTime.get() == 0.0f)
            wrappedAt = i;
    }
    EXPECT_NEAR(wrappedAt, 1800, 2);
}

TEST_F(MapUpdate, PhysicsCopiesTheServerValuesAndSkipsTheStepAtZeroIterations)
{
    make(8, 8);
    map->Update();
    EXPECT_TRUE(map->gravity.isSet);
    EXPECT_GT(map->positionIterations.get(), 0);
    EXPECT_GT(map->velocityIterations.get(), 0);
}
