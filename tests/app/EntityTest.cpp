#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/DeferredDelete.h"
#include "app/Entity.h"
#include "app/Task.h"
#include "app/TaskScheduler.h"
#include "game/WorldTask.h"

namespace {

// An entity that reports its updates and its destruction.
class TestEntity : public CEntity
{
public:
    TestEntity(std::string label, std::vector<std::string>& journal_) : journal(journal_) { name = label.c_str(); }
    ~TestEntity() override { journal.push_back(std::string("~") + name.c_str()); }
    void Update() override
    {
        CEntity::Update();
        journal.push_back(name.c_str());
        if (onUpdate)
            onUpdate();
    }
    std::vector<std::string>& journal;
    std::function<void()> onUpdate;
};

// An entity that rests after each update while `resting` is set, and
// remembers the passes it sat out.
class RestingEntity : public TestEntity
{
public:
    using TestEntity::TestEntity;
    bool isResting() override { return resting; }
    void ResumeAfterRest(u64 missed) override { missedPasses.push_back(missed); }
    bool resting = true;
    std::vector<u64> missedPasses;
};

// A heap object that keeps a weak handle, as owners do.
struct Watcher
{
    ~Watcher() { handle.reset(); }
    CEntityHandle handle;
};

class EntityTest : public ::testing::Test
{
protected:
    std::vector<std::string> names() const
    {
        std::vector<std::string> result;
        for (CEntity* e : world.entities)
            result.push_back(e->name.c_str());
        return result;
    }
    void pass() { UpdateEntities(world.entities); }

    std::vector<std::string> journal;
    CWorldTask world;
};

TEST_F(EntityTest, EntitiesJoinAndLeaveTheWorldListInOrder)
{
    auto* a = new TestEntity("a", journal);
    auto* b = new TestEntity("b", journal);
    auto* c = new TestEntity("c", journal);
    EXPECT_EQ(names(), (std::vector<std::string>{"a", "b", "c"}));
    delete b;
    EXPECT_EQ(names(), (std::vector<std::string>{"a", "c"}));
    delete a;
    delete c;
    EXPECT_TRUE(world.entities.empty());
}

TEST_F(EntityTest, LifetimeRunsOutInTheSamePass)
{
    auto* shortLived = new TestEntity("short", journal);
    auto* forever = new TestEntity("forever", journal);
    auto* zero = new TestEntity("zero", journal);
    shortLived->lifeTicks = 1;
    zero->lifeTicks = 0;

    pass();
    EXPECT_EQ(journal, (std::vector<std::string>{"short", "~short", "forever", "zero"}));
    EXPECT_EQ(names(), (std::vector<std::string>{"forever", "zero"}));
    for (int i = 0; i < 5; ++i)
        pass();
    EXPECT_EQ(world.entities.size(), 2u);
    delete forever;
    delete zero;
}

TEST_F(EntityTest, KilledOrInvalidEntitiesGetOneMoreUpdate)
{
    auto* invalid = new TestEntity("invalid", journal);
    auto* killed = new TestEntity("killed", journal);
    invalid->invalid = true;
    EXPECT_FALSE(invalid->isAlive());

    pass(); // the invalid one is killed here
    killed->Kill();
    EXPECT_EQ(journal, (std::vector<std::string>{"invalid", "killed"}));
    journal.clear();
    pass();
    EXPECT_EQ(journal, (std::vector<std::string>{"invalid", "~invalid", "killed", "~killed"}));
    EXPECT_TRUE(world.entities.empty());
}

TEST_F(EntityTest, EntitySpawnedDuringAPassIsUpdatedInThatPass)
{
    auto* parent = new TestEntity("parent", journal);
    TestEntity* child = nullptr;
    parent->onUpdate = [&] {
        if (!child) {
            child = new TestEntity("child", journal);
            child->lifeTicks = 1;
        }
    };
    pass();
    // The child ran out of life in its first update and died in the same pass.
    EXPECT_EQ(journal, (std::vector<std::string>{"parent", "child", "~child"}));
    EXPECT_EQ(names(), (std::vector<std::string>{"parent"}));
    delete parent;
}

TEST_F(EntityTest, ARestingEntityIsLeftOutUntilStirredAndThenRunsInListOrder)
{
    auto* a = new TestEntity("a", journal);
    auto* r = new RestingEntity("r", journal);
    auto* c = new TestEntity("c", journal);
    pass();
    EXPECT_EQ(journal, (std::vector<std::string>{"a", "r", "c"}));
    EXPECT_FALSE(r->isStirred());
    EXPECT_EQ(busyEntityCount(), 2u);
    journal.clear();
    pass();
    pass();
    EXPECT_EQ(journal, (std::vector<std::string>{"a", "c", "a", "c"}));

    // Stirred by an entity before it in the list: it runs in the same pass,
    // in its place; it sat out two passes.
    journal.clear();
    a->onUpdate = [&] { r->Stir(); };
    pass();
    EXPECT_EQ(journal, (std::vector<std::string>{"a", "r", "c"}));
    EXPECT_EQ(r->missedPasses, (std::vector<u64>{2}));

    // Stirred by one after it: it runs in the next pass, having sat out the
    // one in which it was stirred.
    a->onUpdate = nullptr;
    c->onUpdate = [&] { r->Stir(); };
    journal.clear();
    pass();
    EXPECT_EQ(journal, (std::vector<std::string>{"a", "c"}));
    c->onUpdate = nullptr;
    journal.clear();
    pass();
    EXPECT_EQ(journal, (std::vector<std::string>{"a", "r", "c"}));
    EXPECT_EQ(r->missedPasses, (std::vector<u64>{2, 1}));

    // A resting entity that is killed runs once more and goes.
    journal.clear();
    r->Kill();
    pass();
    EXPECT_EQ(journal, (std::vector<std::string>{"a", "r", "~r", "c"}));
    EXPECT_EQ(names(), (std::vector<std::string>{"a", "c"}));
    delete a;
    delete c;
}

TEST_F(EntityTest, AnEntityThatStopsRestingStaysInThePass)
{
    auto* r = new RestingEntity("r", journal);
    pass();
    r->resting = false;
    r->Stir();
    journal.clear();
    pass();
    pass();
    EXPECT_EQ(journal, (std::vector<std::string>{"r", "r"}));
    EXPECT_TRUE(r->isStirred());
    // Destroyed while busy: it leaves both lists.
    delete r;
    journal.clear();
    pass();
    EXPECT_EQ(busyEntityCount(), 0u);
    EXPECT_TRUE(world.entities.empty());
}

// Resting entities stirred in any order, between passes or during one, run
// in list order; one destroyed while it waits to be sorted in leaves no
// trace; the list read between passes is in order.
TEST_F(EntityTest, EntitiesStirredOutOfOrderRunInListOrder)
{
    std::vector<RestingEntity*> r;
    for (int i = 0; i < 8; ++i)
        r.push_back(new RestingEntity("r" + std::to_string(i), journal));
    auto* tail = new TestEntity("tail", journal);
    pass();
    EXPECT_EQ(busyEntityCount(), 1u);
    for (int i : {6, 1, 4, 0, 7})
        r[i]->Stir();
    EXPECT_EQ(busyEntityCount(), 6u);
    std::vector<std::string> listed;
    for (CEntity* e : busyEntities())
        listed.push_back(e->name.c_str());
    EXPECT_EQ(listed, (std::vector<std::string>{"r0", "r1", "r4", "r6", "r7", "tail"}));
    r[3]->Stir();
    r[2]->Stir();
    EXPECT_EQ(busyEntityCount(), 8u);
    delete r[3]; // waiting, not yet sorted in
    delete r[7];
    EXPECT_EQ(busyEntityCount(), 6u);
    journal.clear();
    pass();
    EXPECT_EQ(journal, (std::vector<std::string>{"r0", "r1", "r2", "r4", "r6", "tail"}));
    EXPECT_EQ(busyEntityCount(), 1u);

    // During a pass: stirred behind the running entity they wait for the
    // next pass (one of them is destroyed first), ahead of it they run now.
    tail->onUpdate = [&] {
        r[4]->Stir();
        r[0]->Stir();
        r[2]->Stir();
        delete r[0];
    };
    r[5]->onUpdate = [&] {
        r[6]->Stir();
        r[1]->Stir();
    };
    r[5]->Stir();
    journal.clear();
    pass();
    EXPECT_EQ(journal, (std::vector<std::string>{"r5", "r6", "tail", "~r0"}));
    tail->onUpdate = nullptr;
    r[5]->onUpdate = nullptr;
    journal.clear();
    pass();
    EXPECT_EQ(journal, (std::vector<std::string>{"r1", "r2", "r4", "tail"}));
    EXPECT_EQ(r[1]->missedPasses.back(), 1u);
    EXPECT_EQ(busyEntityCount(), 1u);
    for (int i : {1, 2, 4, 5, 6})
        delete r[i];
    delete tail;
    EXPECT_TRUE(world.entities.empty());
}

TEST_F(EntityTest, HandlesAreClearedWhenTheirTargetDies)
{
    auto* target = new TestEntity("target", journal);
    auto first = std::make_unique<Watcher>();
    auto second = std::make_unique<Watcher>();
    first->handle.assign(target);
    second->handle.assign(target);
    EXPECT_EQ(target->getReferences().size(), 2u);

    target->lifeTicks = 1;
    pass();
    EXPECT_EQ(first->handle.get(), nullptr);
    EXPECT_EQ(second->handle.get(), nullptr);

    // Resetting a cleared handle does nothing and prints nothing.
    testing::internal::CaptureStdout();
    first.reset();
    second->handle.reset();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    // A target destroyed directly clears its handles too.
    auto* other = new TestEntity("other", journal);
    second->handle.assign(other);
    delete other;
    EXPECT_FALSE(second->handle);
}

TEST_F(EntityTest, RepointingAHandleMovesItsReference)
{
    auto* a = new TestEntity("a", journal);
    auto* b = new TestEntity("b", journal);
    {
        auto watcher = std::make_unique<Watcher>();
        watcher->handle.assign(a);
        watcher->handle.assign(b);
        EXPECT_TRUE(a->getReferences().empty());
        ASSERT_EQ(b->getReferences().size(), 1u);
        EXPECT_EQ(b->getReferences()[0], &watcher->handle.target);
        watcher->handle.assign(nullptr);
        EXPECT_TRUE(b->getReferences().empty());
        watcher->handle.assign(a);
    }
    // The owner's destructor detached the handle, so a's list holds no stale address.
    EXPECT_TRUE(a->getReferences().empty());
    delete a; // must not write through a freed slot (ASan checks)
    delete b;
}

TEST_F(EntityTest, AResetHandleForgetsItsTargetAndADestroyedHandleDetaches)
{
    // Reset, the target dies, the handle is pointed elsewhere: nothing may
    // reach the dead target (ASan reports a use after free otherwise).
    auto* first = new TestEntity("first", journal);
    auto* second = new TestEntity("second", journal);
    auto watcher = std::make_unique<Watcher>();
    watcher->handle.assign(first);
    watcher->handle.reset();
    EXPECT_EQ(watcher->handle.get(), nullptr);
    EXPECT_TRUE(first->getReferences().empty());
    delete first;
    watcher->handle.assign(second);
    EXPECT_EQ(watcher->handle.get(), second);
    ASSERT_EQ(second->getReferences().size(), 1u);

    // A handle that goes without a reset of its own detaches itself.
    {
        CEntityHandle local;
        local.assign(second);
        EXPECT_EQ(second->getReferences().size(), 2u);
    }
    ASSERT_EQ(second->getReferences().size(), 1u);
    EXPECT_EQ(second->getReferences()[0], &watcher->handle.target);
    delete second; // must not write through the freed local's slot
    EXPECT_FALSE(watcher->handle);
}

TEST_F(EntityTest, RemovingAnUnknownReferencePrintsOnceAndChangesNothing)
{
    auto* entity = new TestEntity("e", journal);
    CEntity* listed = entity;
    CEntity* stranger = entity;
    entity->AddReference(&listed);

    testing::internal::CaptureStdout();
    entity->RemoveReference(&stranger);
    const std::string printed = testing::internal::GetCapturedStdout();
    char expected[64];
    std::snprintf(expected, sizeof expected, "[%p] BADASS NOT FOUND\n", static_cast<void*>(entity));
    EXPECT_EQ(printed, expected);
    EXPECT_EQ(entity->getReferences().size(), 1u);
    delete entity;
    EXPECT_EQ(listed, nullptr);
}

TEST_F(EntityTest, ResetAndDebugLabel)
{
    TestEntity entity("crate", journal);
    EXPECT_TRUE(entity.getDebugLabel(1).empty());
    EXPECT_EQ(entity.getDebugLabel(2), core::stringw(L"crate"));
    entity.invalid = true;
    EXPECT_EQ(entity.getDebugLabel(3), core::stringw(L"crate - Invalid entity"));

    entity.dead = true;
    entity.lifeTicks = 7;
    entity.Reset();
    EXPECT_TRUE(entity.isAlive());
    EXPECT_EQ(entity.lifeTicks, -1);
    EXPECT_TRUE(entity.name.empty());
    EXPECT_TRUE(entity.getDebugLabel(2).empty());
}

TEST_F(EntityTest, WorldStopDestroysEveryEntity)
{
    auto watcher = std::make_unique<Watcher>();
    auto* a = new TestEntity("a", journal);
    new TestEntity("b", journal);
    watcher->handle.assign(a);
    world.Stop();
    EXPECT_TRUE(world.entities.empty());
    EXPECT_FALSE(watcher->handle);
    EXPECT_EQ(journal, (std::vector<std::string>{"~a", "~b"}));
}

// An object deleted late that reports its destruction, and may queue another.
struct Queued
{
    Queued(int id_, std::vector<int>& destroyed_) : id(id_), destroyed(destroyed_) {}
    ~Queued()
    {
        destroyed.push_back(id);
        if (chained)
            DeferDeleteButton(chained);
    }
    int id;
    std::vector<int>& destroyed;
    Queued* chained = nullptr;
};

class CountingTask : public CTask
{
public:
    bool Start() override { return true; }
    void Update() override
    {
        if (onTick)
            onTick();
    }
    std::function<void()> onTick;
};

TEST(DeferredDeleteTest, FlushRunsOnEveryThirdTickOrWhenForced)
{
    std::vector<int> destroyed;
    std::vector<u64> flushedAt;

    class Clock : public CSchedulerEnvironment
    {
    public:
        u64 wallClockMicros() override { return ms * 1000; }
        void sleepMicros(s64) override {}
        u64 ms = 5000;
    } clock;
    CTaskScheduler scheduler(30, &clock);
    CountingTask world;
    world.onTick = [&] {
        const size_t before = destroyed.size();
        FlushDeferredDeletes(false);
        if (destroyed.size() != before)
            flushedAt.push_back(scheduler.tickCount);
    };
    scheduler.AddTask(&world);
    scheduler.updateClock();

    QueueDeferredDelete(new Queued(1, destroyed));
    DeferDeleteGridButton(new Queued(2, destroyed));
    for (int tick = 1; tick <= 2; ++tick) {
        clock.ms += 33;
        scheduler.runFrame();
    }
    EXPECT_TRUE(destroyed.empty()); // ticks 1 and 2 keep them
    EXPECT_EQ(pendingDeferredDeletes(), 2u);
    clock.ms += 33;
    scheduler.runFrame();
    EXPECT_EQ(destroyed, (std::vector<int>{1, 2}));
    EXPECT_EQ(flushedAt, std::vector<u64>{3});

    // A record queued by a destructor during the flush goes in the same flush.
    auto* first = new Queued(3, destroyed);
    first->chained = new Queued(4, destroyed);
    DeferDeleteButton(first);
    clock.ms += 33;
    scheduler.runFrame(); // tick 4: nothing
    EXPECT_EQ(destroyed.size(), 2u);
    FlushDeferredDeletes(true);
    EXPECT_EQ(destroyed, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(pendingDeferredDeletes(), 0u);
    scheduler.StopAllTasks();
    scheduler.runFrame();
}

} // namespace
