// Planner states without script hooks (the built-in rules), their ids and
// copies, the pool that keeps every handle pointing at a state, and the
// brain's planner: plans, their limits and the states they leave behind.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "ai/Brain.h"
#include "ai/PlannerState.h"
#include "blob/Blob.h"
#include "data/Properties.h"
#include "game/WorldTask.h"
#include "map/Map.h"
#include "net/OnceMessages.h"
#include "net/session/Net.h"
#include "support/CapturingConsole.h"
#include "support/TestPaths.h"

namespace planner_state_test {

namespace {

// The constructor makes this object the current console and the destructor clears it again, so
// printed lines are captured only while it lives.
struct Console : orvtest::CapturingConsole
{
    Console() { setConsole(this); }
    ~Console() override { setConsole(nullptr); }
    // Whole lines are compared, so a message with an extra prefix or ending counts as absent.
    // Tests use the number itself to prove that a message came once.
    int count(const std::string& line) const
    {
        int n = 0;
        for (const std::string& t : texts())
            n += t == line;
        return n;
    }
    bool contains(const std::string& line) const { return count(line) > 0; }
};

TEST(PlannerState, TheBuiltInSameStateRuleComparesNamePositionAndProperties)
{
    struct Case
    {
        const char* nameA;
        Vec2f posA;
        const char* nameB;
        Vec2f posB;
        bool same;
    };
    // The tolerance is absolute and lies between about 0.0000005, still the same, and 0.00001,
    // already different. Near 300 neighbouring floats are about 0.00003 apart, so the 300.00003
    // row is the very next value and yet counts as another state.
    const Case cases[] = {
        {"a", {0.5f, 1.0f}, "a", {0.5000005f, 1.0f}, true},
        {"a", {0.5f, 1.0f}, "a", {0.50001f, 1.0f}, false},
        {"a", {0.5f, 1.0f}, "a", {0.5f, 1.0000005f}, true},
        {"a", {0.5f, 1.0f}, "a", {0.5f, 1.00002f}, false},
        {"a", {300.0f, 0.0f}, "a", {300.00003f, 0.0f}, false},
        {"a", {0.0f, 0.0f}, "b", {0.0f, 0.0f}, false},
        {"ab", {0.0f, 0.0f}, "a", {0.0f, 0.0f}, false},
    };
    for (const Case& c : cases) {
        PlannerSlot a(c.nameA), b(c.nameB);
        a->pos = c.posA;
        b->pos = c.posB;
        EXPECT_EQ(a->isSameState(*b), c.same) << c.nameA << " " << c.posA.X << "," << c.posA.Y << " / " << c.nameB
                                              << " " << c.posB.X << "," << c.posB.Y;
    }
    // A NaN position is the same as nothing, itself included.
    PlannerSlot n("n");
    // Each ordered comparison with NaN is false. A rule that rejected on "difference too large"
    // would therefore let NaN through as equal; the rule has to accept on "difference small
    // enough".
    n->pos = Vec2f(std::nanf(""), 0.0f);
    EXPECT_FALSE(n->isSameState(*n));
}

TEST(PlannerState, TeamIsIgnoredPropertiesAreNot)
{
    PlannerSlot a("x"), b("x");
    a->team = 1;
    b->team = 2;
    EXPECT_TRUE(a->isSameState(*b));
    // A property that only one side holds is enough to make the states differ. Once both hold
    // "wood" with the value 3 they match again.
    a->properties.getOrCreate("wood").set_s32(3);
    EXPECT_FALSE(a->isSameState(*b));
    b->properties.getOrCreate("wood").set_s32(3);
    EXPECT_TRUE(a->isSameState(*b));
    // Without hooks: the goal test is the same-state rule, the distance 0
    // and a step costs 1.
    EXPECT_TRUE(a->isGoal(*b));
    EXPECT_EQ(a->goalDistance(*b), 0.0f);
    EXPECT_EQ(a->getCost(*b), 1.0f);
}

TEST(PlannerState, ACopyTakesTheHashCodeButEachStoreKeepsItsOwnRegistration)
{
    PlannerSlot a("source");
    a->properties.getOrCreate("n").set_u8(7);
    const u32 sourceId = a->getHashCode();
    u32 copyOwnId = 0;
    {
        PlannerSlot b;
        // The id has to be read before the assignment below, because afterwards getHashCode gives
        // the source's id and the copy's own one can no longer be asked for.
        copyOwnId = b->getHashCode();
        *b = *a;
        EXPECT_EQ(b->getHashCode(), sourceId);
        EXPECT_EQ(b->name, "source");
        EXPECT_EQ(b->properties.getOrCreate("n").get_u8(), 7);
        // After the copy both states report sourceId, but lookups still tell the two property
        // stores apart. If the copy were registered under sourceId, its end could take the
        // source's entry with it.
        EXPECT_EQ(CProperties::findBySyncId(sourceId), &a->properties);
        EXPECT_EQ(CProperties::findBySyncId(copyOwnId), &b->properties);
    }
    // The copy went: the source's registration stays, the copy's is gone.
    EXPECT_EQ(CProperties::findBySyncId(sourceId), &a->properties);
    EXPECT_EQ(CProperties::findBySyncId(copyOwnId), nullptr);
    // States made one after the other take ids one apart.
    PlannerSlot c, d;
    EXPECT_EQ(d->getHashCode(), c->getHashCode() + 1);
}

TEST(PlannerState, AHandleKeptPastItsSlotReadsAnEmptyState)
{
    PlannerState* kept = nullptr;
    // The pool is shared by the whole program, so the test compares with the count at this point
    // rather than with zero.
    const size_t inUse = plannerStatesInUse();
    {
        PlannerSlot s("kept");
        s->pos = Vec2f(4, 5);
        s->team = 1;
        s->properties.getOrCreate("x").set_s32(1);
        kept = s.get();
        EXPECT_EQ(plannerStatesInUse(), inUse + 1);
    }
    EXPECT_EQ(plannerStatesInUse(), inUse);
    // The memory is still a state (the sanitizer build checks it), emptied.
    EXPECT_EQ(kept->name, "");
    EXPECT_EQ(kept->team, 255);
    EXPECT_EQ(kept->properties.size(), 0u);
    EXPECT_EQ(kept->getBlob(), nullptr);
    EXPECT_EQ(kept->getBrain(), nullptr);
    // A slot taken next reuses it with a new id.
    PlannerSlot again("again");
    // An old handle is not marked as stale: once the slot is taken again it reads the new owner's
    // data, here the name "again".
    EXPECT_EQ(again.get(), kept);
    EXPECT_EQ(kept->name, "again");
}

struct PlannerWorld : ::testing::Test
{
    // Members are destroyed in reverse order, so the console, declared first, outlives net and
    // world and can still take what they print as they go.
    Console console;
    CNet net;
    CWorldTask world;
    std::string brainy = orvtest::dataFile("blobs/brainy.cfg");

    void SetUp() override
    {
        net.CreateServer();
        world.Start();
        world.map = new CMap();
        world.map->CreateTileMap(20, 20, 8, "");
        world.mapLoaded = true;
        // The queue is reached through a free function and is not part of the fixture. Clearing it
        // here and in TearDown keeps the once-only messages of one test out of the next.
        queuedOnceMessages().clear();
    }
    void TearDown() override
    {
        world.Stop();
        queuedOnceMessages().clear();
    }
    // Gives null on failure, since a fatal ASSERT cannot be used in a function that returns a
    // value; callers assert on the result. The brain belongs to its blob and dies with it.
    CBrain* spawn()
    {
        CBlob* blob = server_CreateBlob(brainy, true);
        EXPECT_NE(blob, nullptr);
        return blob ? blob->brain : nullptr;
    }
};

TEST_F(PlannerWorld, NullEndsAndStepsWithoutAPlanAreRefused)
{
    CBrain* brain = spawn();
    ASSERT_NE(brain, nullptr);
    PlannerState* s = brain->AddPlannerState("s");
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(brain->PlanBestStatePath(nullptr, s));
    EXPECT_FALSE(brain->PlanBestStatePath(s, nullptr));
    EXPECT_TRUE(console.contains("PlanBestStatePath: start is null"));
    EXPECT_TRUE(console.contains("PlanBestStatePath: end is null"));
    EXPECT_FALSE(brain->StatePathStep());
    // A plan marker without a search object.
    brain->planner.reset();
    // Step 0 is what a newly made plan has, so this looks like a running plan whose search is
    // missing.
    brain->plannerStep = 0;
    EXPECT_FALSE(brain->StatePathStep());
    EXPECT_TRUE(console.contains("State not setup: use PlanStatePath()"));
}

TEST_F(PlannerWorld, AStartThatIsTheGoalIsSolvedAtTheFirstStepAndTheAddedStatesAreKept)
{
    CBrain* brain = spawn();
    ASSERT_NE(brain, nullptr);
    // Two separate states with equal name, position and properties: the built-in goal test takes
    // the second for the first, so no successors are needed.
    PlannerState* a = brain->AddPlannerState("here");
    PlannerState* b = brain->AddPlannerState("here");
    PlannerState* other = brain->AddPlannerState("there");
    ASSERT_TRUE(a && b && other);
    EXPECT_EQ(a->getBrain(), brain);
    EXPECT_EQ(a->getBlob(), brain->blob);
    EXPECT_EQ(brain->getPlannerState("there"), other);
    EXPECT_EQ(brain->getPlannerState("nowhere"), nullptr);
    ASSERT_TRUE(brain->PlanBestStatePath(a, b));
    EXPECT_EQ(brain->plannerStep, 0);
    EXPECT_TRUE(brain->StatePathStep());
    EXPECT_EQ(brain->plannerStep, -1);
    EXPECT_EQ(brain->planner, nullptr);
    const auto solution = brain->listPlannerSolution();
    ASSERT_EQ(solution.size(), 1u);
    EXPECT_EQ(solution[0]->name, "here");
    EXPECT_TRUE(solution[0]->solution);
    // Copies of the three added states; the plan's own search is gone.
    const auto states = brain->listPlannerStates();
    ASSERT_EQ(states.size(), 3u);
    EXPECT_EQ(states[2]->name, "there");
    // The lookup by name searches the live plan, not the kept copies, so it finds nothing although
    // "there" is still listed.
    EXPECT_EQ(brain->getPlannerState("there"), nullptr);
}

TEST_F(PlannerWorld, WithoutSuccessorsAPlanFailsByItselfAndKeepsNoSolution)
{
    CBrain* brain = spawn();
    ASSERT_NE(brain, nullptr);
    PlannerSlot start("start"), goal("goal");
    ASSERT_TRUE(brain->PlanBestStatePath(start.get(), goal.get()));
    // The start is expanded (no successors), then the open list is empty.
    EXPECT_TRUE(brain->StatePathStep());
    EXPECT_EQ(brain->plannerStep, -1);
    EXPECT_TRUE(brain->listPlannerSolution().empty());
}

TEST_F(PlannerWorld, APlanEndedEarlyWithAnEmptyOpenListKeepsTheStartAlone)
{
    CBrain* brain = spawn();
    ASSERT_NE(brain, nullptr);
    // The states are those of the test above; the step limit of 0 alone turns an empty solution
    // into one holding the start.
    brain->plannerMaxSteps = 0;
    PlannerSlot start("start"), goal("goal");
    ASSERT_TRUE(brain->PlanBestStatePath(start.get(), goal.get()));
    EXPECT_TRUE(brain->StatePathStep());
    const auto solution = brain->listPlannerSolution();
    ASSERT_EQ(solution.size(), 1u);
    EXPECT_EQ(solution[0]->name, "start");
}

TEST_F(PlannerWorld, APlanHoldsABoundedNumberOfStatesAndSaysSoOnce)
{
    CBrain* brain = spawn();
    ASSERT_NE(brain, nullptr);
    const size_t limit = CPlannerSearch::kMaxBlocks * CPlannerSearch::kBlockNodes;
    size_t made = 0;
    // The last 50 calls must return null, so made stops exactly at the limit, and those 50
    // refusals print one line between them. The 8192 in the expected text has to follow the two
    // constants.
    for (size_t i = 0; i < limit + 50; ++i)
        made += brain->AddPlannerState("s") != nullptr;
    EXPECT_EQ(made, limit);
    EXPECT_EQ(console.count("AddPlannerState: a plan holds at most 8192 states"), 1);
    EXPECT_EQ(brain->planner->blockCount(), CPlannerSearch::kMaxBlocks);
}

TEST_F(PlannerWorld, HandlesToAPlansStatesOutliveTheBrain)
{
    CBrain* brain = spawn();
    ASSERT_NE(brain, nullptr);
    PlannerState* inSearch = brain->AddPlannerState("node");
    // Equal names make the goal test pass at the first step, which leaves a solution copy to hold
    // on to.
    PlannerSlot start("s"), goal("s");
    ASSERT_TRUE(brain->PlanBestStatePath(start.get(), goal.get()));
    brain->StatePathStep();
    ASSERT_EQ(brain->listPlannerSolution().size(), 1u);
    PlannerState* copy = brain->listPlannerSolution()[0];
    // Stopping the world deletes its blobs, the brain with them.
    world.Stop();
    // From the stop on, brain is a dangling pointer and must not be used; only the two state
    // handles may still be read. The restart gives TearDown a running world to stop.
    world.Start();
    // Both point at pool states, emptied when the brain went.
    EXPECT_EQ(inSearch->getBrain(), nullptr);
    EXPECT_EQ(inSearch->getBlob(), nullptr);
    EXPECT_EQ(copy->name, "");
    EXPECT_EQ(copy->getBrain(), nullptr);
}

} // namespace

} // namespace planner_state_test
