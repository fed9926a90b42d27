#include <angelscript.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "script/ScriptLibraryMemory.h"
#include "ScriptTestHost.h"

namespace {
using namespace scripttest;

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

// The mapping of /proc/self/smaps that holds the address: its start and
// whether the system may back it with large pages ("THPeligible"; -1 when
// the field is not given).
struct Mapping
{
    std::uintptr_t start = 0;
    int largePages = -1;
};

Mapping mappingOf(const void* at)
{
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(at);
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    Mapping found;
    bool inside = false;
    while (std::getline(smaps, line)) {
        std::uintptr_t from = 0, to = 0;
        char dash = 0;
        std::istringstream head(line);
        if (head >> std::hex >> from >> dash >> to && dash == '-') {
            if (inside)
                break;
            inside = address >= from && address < to;
            if (inside)
                found.start = from;
        } else if (inside && line.rfind("THPeligible:", 0) == 0) {
            found.largePages = std::stoi(line.substr(12));
        }
    }
    return found;
}

bool largePagesOnRequest()
{
    std::ifstream mode("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string text;
    std::getline(mode, text);
    return !text.empty() && text.find("[never]") == std::string::npos;
}

TEST(ScriptLibraryMemory, BlocksOfEverySizeMadeInTurnLieTogetherInLargePagesAndKeepTheirSize)
{
    constexpr size_t kSizes = kScriptSmallBlockMax / 16;
    constexpr size_t kPiece = size_t(16) << 10;
    // Each size in turn takes blocks until it has had two pieces' worth of
    // new ones (the blocks freed by earlier tests come first): the new blocks
    // of its last piece's worth lie in pieces taken during this test.
    std::vector<void*> blocks[kSizes];
    size_t made[kSizes] = {};
    std::uintptr_t lowest = UINTPTR_MAX, highest = 0;
    size_t carvedHere = 0;
    for (bool more = true; more;) {
        more = false;
        for (size_t c = 0; c < kSizes; ++c) {
            const size_t size = (c + 1) * 16;
            const size_t need = 2 * kPiece / size;
            if (made[c] == need)
                continue;
            more = true;
            const size_t before = scriptLibraryCarvedBytes();
            void* block = scriptLibraryAlloc(size);
            ASSERT_TRUE(isScriptLibrarySmallBlock(block)) << size;
            std::memset(block, int(c), size);
            blocks[c].push_back(block);
            if (scriptLibraryCarvedBytes() == before)
                continue;
            carvedHere += size;
            if (++made[c] > need - kPiece / size) {
                lowest = std::min(lowest, reinterpret_cast<std::uintptr_t>(block));
                highest = std::max(highest, reinterpret_cast<std::uintptr_t>(block) + size);
            }
        }
    }
    // The late blocks of all sizes lie in one stretch no longer than the
    // bytes made here and what each size's pieces leave unused.
    EXPECT_LE(highest - lowest, carvedHere + 2 * kSizes * kPiece);

    const Mapping mapping = mappingOf(blocks[0].back());
    EXPECT_EQ(mapping.start % (size_t(2) << 20), 0u) << "the range starts on a large page";
    if (largePagesOnRequest() && mapping.largePages >= 0) {
        EXPECT_EQ(mapping.largePages, 1) << "the range asks for large pages";
    }

    // Every block kept its fill, and once freed each is handed out again only
    // for its own size.
    for (size_t c = 0; c < kSizes; ++c)
        for (void* block : blocks[c])
            for (size_t b = 0; b < (c + 1) * 16; b += 16)
                ASSERT_EQ(static_cast<unsigned char*>(block)[b], static_cast<unsigned char>(c));
    for (size_t c = 0; c < kSizes; ++c)
        for (void* block : blocks[c])
            scriptLibraryFree(block);
    const size_t carved = scriptLibraryCarvedBytes();
    for (size_t c : {size_t(0), size_t(2), kSizes - 1}) {
        const std::set<void*> freed(blocks[c].begin(), blocks[c].end());
        std::vector<void*> again;
        for (size_t n = 0; n < blocks[c].size(); ++n) {
            again.push_back(scriptLibraryAlloc((c + 1) * 16));
            EXPECT_EQ(freed.count(again.back()), 1u) << (c + 1) * 16;
        }
        for (void* block : again)
            scriptLibraryFree(block);
    }
    EXPECT_EQ(scriptLibraryCarvedBytes(), carved);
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
            // The engine start's own install (the general heap, in a build
            // with the sanitizer) comes first, so that these stay in place.
            installScriptLibraryMemory();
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
