// The transport's packet buffers come from classes of our own: a buffer given
// back is handed out again for the next packet of its class; other sizes and
// blocks from before the session started stay with the C library.
#include <gtest/gtest.h>

#include <enet/enet.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "net/session/EnetBuffers.h"
#include "net/session/Net.h"

namespace {

TEST(EnetBuffers, APacketsBufferGivenBackIsHandedOutAgainForThatClass)
{
    struct Case {
        size_t first, second; // the same class
    } const cases[] = {{513, 1024}, {1025, 2048}, {6000, 8000}, {40000, 65536}};
    for (const Case& c : cases) {
        void* a = enetbuffers::allocate(c.first);
        ASSERT_TRUE(enetbuffers::pooled(a)) << c.first;
        std::memset(a, 0x5a, c.first);
        enetbuffers::release(a);
        void* b = enetbuffers::allocate(c.second);
        EXPECT_EQ(a, b) << c.first << " then " << c.second;
        std::memset(b, 0xa5, c.second);
        // A second one at once is another buffer.
        void* other = enetbuffers::allocate(c.first);
        EXPECT_NE(other, b);
        enetbuffers::release(other);
        enetbuffers::release(b);
    }
    enetbuffers::release(nullptr);
}

TEST(EnetBuffers, SmallAndHugeRequestsAndForeignBlocksStayWithTheCLibrary)
{
    for (size_t size : {size_t(1), size_t(48), size_t(512), size_t(65537), size_t(300000)}) {
        void* block = enetbuffers::allocate(size);
        ASSERT_NE(block, nullptr);
        EXPECT_FALSE(enetbuffers::pooled(block)) << size;
        std::memset(block, 1, size);
        enetbuffers::release(block);
    }
    // A block of the C library's, of a pooled class's size, given back is
    // freed there (the address checker reports a wrong free) and is never
    // handed out as one of ours.
    void* foreign = std::malloc(4096);
    enetbuffers::release(foreign);
    void* ours = enetbuffers::allocate(4096);
    EXPECT_TRUE(enetbuffers::pooled(ours));
    enetbuffers::release(ours);
}

// What a session's start does to the transport's allocation calls, from a
// process where nothing started the transport before: the calls, once set,
// stay for the process (as every later session's start keeps them).
std::string sessionStartsTheTransportWithThem()
{
    std::string failures;
    const auto expect = [&failures](bool holds, const char* what) {
        if (!holds)
            failures += std::string(what) + "\n";
    };
    enet_initialize();
    ENetPacket* before = enet_packet_create(nullptr, 6000, ENET_PACKET_FLAG_RELIABLE);
    if (!before)
        return "no packet before the session";
    expect(!enetbuffers::pooled(before->data), "a packet made before the session is one of ours");
    {
        CNet net;
        ENetPacket* after = enet_packet_create(nullptr, 6000, ENET_PACKET_FLAG_RELIABLE);
        if (!after)
            return failures + "no packet in the session";
        expect(enetbuffers::pooled(after->data), "a packet made in the session is not one of ours");
        std::memset(after->data, 7, 6000);
        enet_packet_destroy(after);
        ENetPacket* again = enet_packet_create(nullptr, 5000, 0);
        expect(again && enetbuffers::pooled(again->data), "the session's second packet is not one of ours");
        if (again)
            enet_packet_destroy(again);
    }
    // Freed by the C library, where it came from (the address checker
    // reports a wrong free otherwise).
    enet_packet_destroy(before);
    return failures;
}

TEST(EnetBuffers, TheSessionStartsTheTransportWithThemAndEarlierPacketsAreFreedWhereTheyCameFrom)
{
    // In a process of its own: another test of this program may have started
    // a session already.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const std::string failures = sessionStartsTheTransportWithThem();
            std::fputs(failures.c_str(), stderr);
            std::exit(failures.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
