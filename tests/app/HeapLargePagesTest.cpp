#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/HeapLargePages.h"

using orv::HeapLargePages;

namespace {

constexpr std::size_t kMiB = std::size_t(1) << 20;
constexpr std::size_t kBlock = HeapLargePages::kBlock;

// A heap that moves where the test says, and the blocks it was asked to gather.
class FakeHeap : public HeapLargePages::System
{
public:
    bool allowed = true;
    std::uintptr_t start = 0x40000000u + 0x3000u;  // not on a block's boundary, as a real break
    std::uintptr_t end = start + kMiB;
    HeapLargePages::Gathered answer = HeapLargePages::Gathered::Done;
    std::vector<std::uintptr_t> asked;
    int startsAsked = 0;

    bool largePagesAllowed() override { return allowed; }
    std::uintptr_t heapStart() override
    {
        ++startsAsked;
        return start;
    }
    std::uintptr_t heapEnd() override { return end; }
    HeapLargePages::Gathered gather(std::uintptr_t block) override
    {
        asked.push_back(block);
        return answer;
    }
};

// The whole blocks of [start, end), in order.
std::vector<std::uintptr_t> wholeBlocks(std::uintptr_t start, std::uintptr_t end)
{
    std::vector<std::uintptr_t> blocks;
    for (std::uintptr_t block = (start + kBlock - 1) / kBlock * kBlock; block + kBlock <= end; block += kBlock)
        blocks.push_back(block);
    return blocks;
}

// Ticks until `ticks` have passed, counting the blocks asked on each.
std::vector<std::size_t> tick(HeapLargePages& heap, FakeHeap& fake, int ticks)
{
    std::vector<std::size_t> perTick;
    for (int i = 0; i < ticks; ++i) {
        const std::size_t before = fake.asked.size();
        heap.check();
        perTick.push_back(fake.asked.size() - before);
    }
    return perTick;
}

} // namespace

TEST(HeapLargePages, ASmallHeapIsLeftAloneAndALargeOneGatheredBlockByBlockAFewATick)
{
    FakeHeap fake;
    HeapLargePages heap(fake, 16 * kMiB);
    // Under the minimum, growing or not: nothing.
    for (std::uintptr_t size : {kMiB, 8 * kMiB, 16 * kMiB - 4096}) {
        fake.end = fake.start + size;
        tick(heap, fake, 3);
    }
    EXPECT_TRUE(fake.asked.empty());
    EXPECT_EQ(fake.startsAsked, 1);

    // At 23 MiB: every whole block from the heap's start, a few a tick,
    // none past the end (the last one, partly used, stays as it is).
    fake.end = fake.start + 23 * kMiB + 0x5000;
    const std::vector<std::size_t> perTick = tick(heap, fake, 12);
    const std::vector<std::uintptr_t> expected = wholeBlocks(fake.start, fake.end);
    ASSERT_EQ(expected.size(), 10u);
    EXPECT_EQ(fake.asked, expected);
    for (std::size_t count : perTick)
        EXPECT_LE(count, std::size_t(HeapLargePages::kBlocksPerTick));
    EXPECT_EQ(perTick[0], std::size_t(HeapLargePages::kBlocksPerTick));
    EXPECT_EQ(heap.stats().gathered, 10u);

    // The end standing still: nothing more (until the refresh below).
    tick(heap, fake, HeapLargePages::kRefreshTicks - 30);
    EXPECT_EQ(fake.asked.size(), 10u);
}

TEST(HeapLargePages, GrowthGathersTheNewBlocksAndMemoryGivenBackIsGatheredAgain)
{
    struct Case
    {
        const char* what;
        std::size_t lowest;  // the heap's size seen between the first size and the last
        std::size_t last;
        std::size_t firstAgain;  // the first block asked after the first size, in blocks from the first whole one
    };
    // The first size, 20 MiB from a start 12 KiB into a block: blocks 0 to 8
    // whole (the ninth ends 12 KiB past the end).
    const Case cases[] = {
        {"grown", 20 * kMiB, 30 * kMiB, 9},
        {"given back into the sixth block and taken again", 13 * kMiB + 0x8000, 30 * kMiB, 5},
        {"given back to under the minimum and taken again", 3 * kMiB, 20 * kMiB, 0},
    };
    for (const Case& c : cases) {
        FakeHeap fake;
        HeapLargePages heap(fake, 16 * kMiB);
        fake.end = fake.start + 20 * kMiB;
        tick(heap, fake, 10);
        ASSERT_EQ(fake.asked.size(), 9u) << c.what;
        const std::vector<std::uintptr_t> all = wholeBlocks(fake.start, fake.start + c.last);
        fake.end = fake.start + c.lowest;
        tick(heap, fake, 1);
        fake.end = fake.start + c.last;
        tick(heap, fake, 20);
        const std::vector<std::uintptr_t> again(fake.asked.begin() + 9, fake.asked.end());
        EXPECT_EQ(again, std::vector<std::uintptr_t>(all.begin() + std::ptrdiff_t(c.firstAgain), all.end()))
            << c.what;
    }
}

TEST(HeapLargePages, NowAndThenEveryBlockIsAskedAgainIfTheEndHasMoved)
{
    FakeHeap fake;
    HeapLargePages heap(fake, 16 * kMiB);
    fake.end = fake.start + 20 * kMiB;
    tick(heap, fake, HeapLargePages::kRefreshTicks - 1);
    const std::vector<std::uintptr_t> blocks = wholeBlocks(fake.start, fake.end);
    ASSERT_EQ(fake.asked, blocks);
    // The end moving within its last block (memory given back and taken
    // again somewhere in between, unseen): at the refresh, all again.
    fake.end += 0x4000;
    tick(heap, fake, 10);
    std::vector<std::uintptr_t> expected = blocks;
    expected.insert(expected.end(), blocks.begin(), blocks.end());
    EXPECT_EQ(fake.asked, expected);
    EXPECT_EQ(heap.stats().refreshes, 1u);
    // Standing still through the next refresh's time: nothing.
    tick(heap, fake, HeapLargePages::kRefreshTicks + 10);
    EXPECT_EQ(fake.asked, expected);
}

TEST(HeapLargePages, ABlockTheKernelCannotGatherIsLeftAndTheNextOnesWait)
{
    struct Case
    {
        const char* what;
        HeapLargePages::Gathered refusal;
    };
    // The second block refused, the first having been gathered: no large
    // page free now, or the call refused for that block alone.
    const Case cases[] = {
        {"no large page now", HeapLargePages::Gathered::NotNow},
        {"refused for the block", HeapLargePages::Gathered::Unsupported},
    };
    for (const Case& c : cases) {
        FakeHeap fake;
        HeapLargePages heap(fake, 16 * kMiB);
        fake.end = fake.start + 20 * kMiB;
        const std::vector<std::uintptr_t> blocks = wholeBlocks(fake.start, fake.end);
        while (fake.asked.size() < 2)
            heap.check();
        ASSERT_EQ(fake.asked, std::vector<std::uintptr_t>(blocks.begin(), blocks.begin() + 2)) << c.what;
        // The third refused: the rest waits its ticks, then goes on after it.
        fake.answer = c.refusal;
        heap.check();
        ASSERT_EQ(fake.asked.size(), 3u) << c.what;
        EXPECT_EQ(heap.stats().notNow, 1u) << c.what;
        fake.answer = HeapLargePages::Gathered::Done;
        tick(heap, fake, HeapLargePages::kRetryTicks);
        EXPECT_EQ(fake.asked.size(), 3u) << c.what;
        tick(heap, fake, 10);
        EXPECT_EQ(fake.asked, blocks) << c.what;
        EXPECT_FALSE(heap.stats().stopped) << c.what;
        // The refresh asks the one left again, with all the others.
        fake.end += 0x1000;
        tick(heap, fake, HeapLargePages::kRefreshTicks);
        EXPECT_EQ(fake.asked.size(), 2 * blocks.size()) << c.what;
    }
}

TEST(HeapLargePages, WhereLargePagesAreOffOrTheKernelLacksTheCallNothingMoreIsAsked)
{
    {
        FakeHeap fake;
        fake.allowed = false;
        HeapLargePages heap(fake, 16 * kMiB);
        fake.end = fake.start + 40 * kMiB;
        tick(heap, fake, 50);
        EXPECT_TRUE(fake.asked.empty());
        EXPECT_EQ(fake.startsAsked, 0);
        EXPECT_TRUE(heap.stats().stopped);
    }
    {
        FakeHeap fake;
        fake.start = 0;  // no heap found
        HeapLargePages heap(fake, 16 * kMiB);
        fake.end = 40 * kMiB;
        tick(heap, fake, 50);
        EXPECT_TRUE(fake.asked.empty());
        EXPECT_TRUE(heap.stats().stopped);
    }
    {
        FakeHeap fake;
        fake.answer = HeapLargePages::Gathered::Unsupported;
        HeapLargePages heap(fake, 16 * kMiB);
        fake.end = fake.start + 40 * kMiB;
        tick(heap, fake, 10);
        fake.end += 8 * kMiB;
        tick(heap, fake, 1000);
        EXPECT_EQ(fake.asked.size(), 1u);
        EXPECT_TRUE(heap.stats().stopped);
    }
}

TEST(HeapLargePages, TheSystemSettingAllowsLargePagesUnlessItIsNever)
{
    struct Case
    {
        const char* text;
        bool allowed;
    };
    const Case cases[] = {
        {"always [madvise] never\n", true},
        {"[always] madvise never\n", true},
        {"always madvise [never]\n", false},
        {"", false},
        {"garbage", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(orv::largePagesEnabledSetting(c.text), c.allowed) << c.text;
    EXPECT_FALSE(orv::largePagesEnabledSetting(nullptr));
}

// The kernel's side, on a mapping of the test's own filled in small pages:
// gathered, the block is one large page with its contents kept.
TEST(HeapLargePages, AGatheredBlockIsOneLargePageWithItsContents)
{
    std::ifstream setting("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string text;
    std::getline(setting, text);
    if (!orv::largePagesEnabledSetting(text.c_str()))
        GTEST_SKIP() << "large pages are off on this system";
    const std::size_t span = 2 * kBlock;
    void* mapped = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    const std::uintptr_t block = (reinterpret_cast<std::uintptr_t>(mapped) + kBlock - 1) / kBlock * kBlock;
#ifdef MADV_NOHUGEPAGE
    // Filled in small pages first (no large page at the first write, even
    // where large pages are always on), as the allocator fills the heap.
    madvise(mapped, span, MADV_NOHUGEPAGE);
#endif
    auto* bytes = reinterpret_cast<unsigned char*>(block);
    for (std::size_t i = 0; i < kBlock; i += 4096)
        bytes[i] = static_cast<unsigned char>(i / 4096 * 7 + 1);
#ifdef MADV_NOHUGEPAGE
    madvise(mapped, span, MADV_HUGEPAGE);
#endif
    const HeapLargePages::Gathered result = orv::gatherLargePage(block);
    if (result != HeapLargePages::Gathered::Done) {
        munmap(mapped, span);
        GTEST_SKIP() << "the kernel did not gather the block (no such call or no large page free)";
    }
    // The mapping's large-page bytes, from the process's map.
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inMapping = false;
    long hugeKiB = -1;
    while (std::getline(smaps, line)) {
        std::uintptr_t first = 0, last = 0;
        char dash = 0;
        std::istringstream head(line);
        if (head >> std::hex >> first >> dash >> last && dash == '-') {
            inMapping = first <= block && block < last;
            continue;
        }
        if (inMapping && line.rfind("AnonHugePages:", 0) == 0)
            hugeKiB = std::stol(line.substr(14));
    }
    EXPECT_GE(hugeKiB, long(kBlock / 1024));
    for (std::size_t i = 0; i < kBlock; i += 4096)
        ASSERT_EQ(bytes[i], static_cast<unsigned char>(i / 4096 * 7 + 1)) << i;
    munmap(mapped, span);
}

namespace {

// A heap whose gathers wait until the test lets them go, and say on which
// thread they ran; the test waits on it for the worker's checks.
class HeldHeap : public FakeHeap
{
public:
    std::mutex mutex;
    std::condition_variable changed;
    bool held = true;
    int entered = 0;
    int allowedAsked = 0;
    std::vector<std::thread::id> threads;

    bool largePagesAllowed() override
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++allowedAsked;
        changed.notify_all();
        return allowed;
    }
    HeapLargePages::Gathered gather(std::uintptr_t block) override
    {
        std::unique_lock<std::mutex> lock(mutex);
        ++entered;
        threads.push_back(std::this_thread::get_id());
        changed.notify_all();
        changed.wait(lock, [this] { return !held; });
        asked.push_back(block);
        changed.notify_all();
        return answer;
    }
    // Waits (within a bound) until `done` holds; the worker's figures read
    // after it are those of the check that made it hold, once it ends.
    template <class Done> bool waitFor(Done done)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(30), done);
    }
};

} // namespace

TEST(HeapLargePages, TheWorkerGathersOnItsOwnThreadAndATickNeverWaitsForAGather)
{
    HeldHeap fake;
    fake.end = fake.start + 23 * kMiB + 0x5000;
    HeapLargePages heap(fake, 16 * kMiB);
    orv::HeapLargePagesWorker worker(heap);
    // Four ticks while the first gather is held: they all return.
    std::thread::id ticking;
    auto ticks = std::async(std::launch::async, [&] {
        ticking = std::this_thread::get_id();
        for (int i = 0; i < 4; ++i)
            worker.tick();
    });
    {
        std::unique_lock<std::mutex> lock(fake.mutex);
        ASSERT_TRUE(fake.changed.wait_for(lock, std::chrono::seconds(30), [&] { return fake.entered >= 1; }));
    }
    const bool returned = ticks.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    {
        std::lock_guard<std::mutex> lock(fake.mutex);
        fake.held = false;
    }
    fake.changed.notify_all();
    ticks.wait();
    ASSERT_TRUE(returned);
    ASSERT_TRUE(fake.waitFor([&] { return fake.asked.size() >= 4; }));
    // One block a tick, each tick checked once, none on the ticking threads.
    const std::vector<std::uintptr_t> blocks = wholeBlocks(fake.start, fake.end);
    EXPECT_EQ(fake.asked, std::vector<std::uintptr_t>(blocks.begin(), blocks.begin() + 4));
    EXPECT_EQ(worker.stats().gathered, 4u);
    ASSERT_EQ(fake.threads.size(), 4u);
    for (const std::thread::id& id : fake.threads) {
        EXPECT_NE(id, std::this_thread::get_id());
        EXPECT_NE(id, ticking);
        EXPECT_EQ(id, fake.threads.front());
    }
}

TEST(HeapLargePages, TheWorkerReportsTheHeapStoppedWhereLargePagesAreOff)
{
    HeldHeap fake;
    fake.held = false;
    fake.allowed = false;
    fake.end = fake.start + 23 * kMiB;
    HeapLargePages heap(fake, 16 * kMiB);
    orv::HeapLargePagesWorker worker(heap);
    for (int i = 0; i < 5; ++i)
        worker.tick();
    ASSERT_TRUE(fake.waitFor([&] { return fake.allowedAsked >= 1; }));
    EXPECT_TRUE(worker.stats().stopped);
    EXPECT_TRUE(fake.asked.empty());
    EXPECT_EQ(fake.startsAsked, 0);
}

// A child made by fork while the worker's thread is in a gather (holding its
// locks) goes on: its ticks, its figures and the worker's end return at once.
TEST(HeapLargePages, AChildMadeByForkNeitherWaitsForNorStopsItsParentsThread)
{
    HeldHeap fake;
    fake.end = fake.start + 23 * kMiB;
    HeapLargePages heap(fake, 16 * kMiB);
    auto worker = std::make_unique<orv::HeapLargePagesWorker>(heap);
    worker->tick();
    {
        std::unique_lock<std::mutex> lock(fake.mutex);
        ASSERT_TRUE(fake.changed.wait_for(lock, std::chrono::seconds(30), [&] { return fake.entered >= 1; }));
    }
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        for (int i = 0; i < 3; ++i)
            worker->tick();
        const bool noneGathered = worker->stats().gathered == 0;
        worker.reset();
        _exit(fake.entered == 1 && noneGathered ? 0 : 3);
    }
    int status = -1;
    pid_t done = 0;
    for (int i = 0; i < 3000 && done == 0; ++i) {
        done = waitpid(child, &status, WNOHANG);
        if (done == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (done == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    {
        std::lock_guard<std::mutex> lock(fake.mutex);
        fake.held = false;
    }
    fake.changed.notify_all();
    ASSERT_TRUE(fake.waitFor([&] { return fake.asked.size() >= 1; }));
    ASSERT_NE(done, 0) << "the child hung";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(worker->stats().gathered, 1u);
}
