#include <angelscript.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "script/ScriptLibraryMemory.h"
#include "ScriptTestHost.h"

namespace {

bool alignedTo16(const void* block) { return reinterpret_cast<std::uintptr_t>(block) % 16 == 0; }

TEST(ScriptLibraryMemory, EverySizeGetsAnAlignedWritableBlockAndOnlySmallOnesComeFromTheLists)
{
    struct Case { size_t size; bool small; };
    const Case cases[] = {
        {0, true},    {1, true},     {15, true},    {16, true},   {17, true},        {100, true},
        {256, true},  {511, true},   {512, true},   {513, false}, {4096, false},     {size_t(1) << 20, false},
    };
    std::vector<void*> blocks;
    for (const Case& c : cases) {
        void* block = scriptLibraryAlloc(c.size);
        ASSERT_NE(block, nullptr) << c.size;
        EXPECT_TRUE(alignedTo16(block)) << c.size;
        EXPECT_EQ(isScriptLibrarySmallBlock(block), c.small) << c.size;
        std::memset(block, 0xab, c.size);
        blocks.push_back(block);
    }
    // No two live blocks overlap: each still holds its own fill.
    for (size_t i = 0; i < blocks.size(); ++i) {
        std::memset(blocks[i], int(i), cases[i].size);
    }
    for (size_t i = 0; i < blocks.size(); ++i)
        for (size_t b = 0; b < cases[i].size; ++b)
            ASSERT_EQ(static_cast<unsigned char*>(blocks[i])[b], static_cast<unsigned char>(i)) << cases[i].size;
    for (void* block : blocks)
        scriptLibraryFree(block);
    scriptLibraryFree(nullptr);
}

TEST(ScriptLibraryMemory, AFreedBlockIsTheNextOneOfItsSizeAndOfNoOtherSize)
{
    void* first = scriptLibraryAlloc(48);
    void* other = scriptLibraryAlloc(48);
    ASSERT_TRUE(isScriptLibrarySmallBlock(first));
    scriptLibraryFree(first);
    void* larger = scriptLibraryAlloc(64);
    void* smaller = scriptLibraryAlloc(32);
    EXPECT_NE(larger, first);
    EXPECT_NE(smaller, first);
    // Sizes 33 to 48 share the block size 48.
    void* again = scriptLibraryAlloc(40);
    EXPECT_EQ(again, first);
    scriptLibraryFree(again);
    const size_t carved = scriptLibraryCarvedBytes();
    for (int round = 0; round < 1000; ++round) {
        void* block = scriptLibraryAlloc(33 + round % 16);
        EXPECT_EQ(block, first);
        scriptLibraryFree(block);
    }
    EXPECT_EQ(scriptLibraryCarvedBytes(), carved);
    for (void* block : {other, larger, smaller})
        scriptLibraryFree(block);
}

TEST(ScriptLibraryMemory, BlocksOfTheGeneralHeapGoBackToIt)
{
    // A block the library had from the general heap before the functions
    // were installed.
    void* fromHeap = std::malloc(24);
    ASSERT_NE(fromHeap, nullptr);
    EXPECT_FALSE(isScriptLibrarySmallBlock(fromHeap));
    scriptLibraryFree(fromHeap);
    void* large = scriptLibraryAlloc(10000);
    EXPECT_FALSE(isScriptLibrarySmallBlock(large));
    scriptLibraryFree(large);
}

TEST(ScriptLibraryMemory, OtherThreadsUseTheGeneralHeapAndTheirFreesComeBackToTheListsOwner)
{
    ASSERT_TRUE(isScriptLibrarySmallBlock(scriptLibraryAlloc(16))) << "this thread is the installing one";
    // Empty the list of size 208 so that the next block of that size is the
    // one freed on the other thread.
    std::vector<void*> drained;
    const size_t carved = scriptLibraryCarvedBytes();
    while (scriptLibraryCarvedBytes() == carved)
        drained.push_back(scriptLibraryAlloc(208));
    void* mine = scriptLibraryAlloc(208);
    void* theirs = nullptr;
    bool theirsSmall = true;
    std::thread([&] {
        theirs = scriptLibraryAlloc(208);
        theirsSmall = isScriptLibrarySmallBlock(theirs);
        std::memset(theirs, 1, 208);
        scriptLibraryFree(mine);
    }).join();
    EXPECT_FALSE(theirsSmall);
    EXPECT_EQ(scriptLibraryAlloc(208), mine);
    scriptLibraryFree(theirs); // a general heap block freed on this thread
    scriptLibraryFree(mine);
    for (void* block : drained)
        scriptLibraryFree(block);
}

// The script library running on the functions: the whole game interface
// registered, a script using strings, arrays, dictionaries, handles and
// classes built and run, and every script discarded and built again many
// times without the memory held growing. In a process of its own, since the
// library's functions cannot be taken back once set.
class ScriptLibraryOnItsMemory : public scripttest::ScriptHostTest
{
};

TEST_F(ScriptLibraryOnItsMemory, RegistersBuildsRunsAndRebuildsWithoutHoldingMore)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const char* body = R"(
class Node { string name; Node@ next; array<int> values; }
void main()
{
    Node@ head = null;
    for (int i = 0; i < 200; i++)
    {
        Node n;
        n.name = "node " + i;
        n.values.resize(i % 17);
        @n.next = head;
        @head = n;
    }
    int count = 0;
    int total = 0;
    for (Node@ n = head; n !is null; @n = n.next)
    {
        count++;
        total += n.values.length();
    }
    check(count == 200, 1);
    check(total == 1574, 2);
    dictionary d;
    for (int i = 0; i < 100; i++)
        d.set("k" + i, i * 2);
    int64 v = 0;
    check(d.get("k42", v) && v == 84, 3);
    array<string> words = {"c", "a", "b"};
    words.sortAsc();
    check(words[0] + words[1] + words[2] == "abc", 4);
    record(99);
}
)";
    EXPECT_EXIT(
        {
            if (AngelScript::asSetGlobalMemoryFunctions(scriptLibraryAlloc, scriptLibraryFree) < 0)
                std::_Exit(2);
            std::vector<long long> ids = runChecks("memory", body);
            if (ids != std::vector<long long>{99})
                std::_Exit(3);
            if (scriptLibraryCarvedBytes() < (size_t(1) << 20))
                std::_Exit(4); // the library did not allocate through the functions
            size_t heldAfterThird = 0;
            for (int round = 0; round < 12; ++round) {
                manager().ClearScripts();
                engine()->GarbageCollect(AngelScript::asGC_FULL_CYCLE);
                CScriptFile* file = manager().FindOrCreateScript("memory");
                if (!file || file->broken)
                    std::_Exit(5);
                recorded().clear();
                file->CallByDecl("void main()");
                if (recorded() != std::vector<long long>{99})
                    std::_Exit(6);
                if (round == 2)
                    heldAfterThird = scriptLibraryCarvedBytes();
            }
            std::_Exit(scriptLibraryCarvedBytes() == heldAfterThird ? 0 : 7);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
