/*
 * Checks how an address and port are packed into one 64-bit key, and that a block on such a key
 * holds for its minutes by a clock the test sets.
 */
#include <gtest/gtest.h>

#include "web/APIRecords.h"
#include "web/ServerBlockList.h"

namespace {
s64 g_now = 1000;
s64 testNow() { return g_now; }
} // namespace

TEST(ServerBlockList, KeysAndExpiry)
{
    // The first number of the address is the lowest byte, and the port starts at bit 32.
    EXPECT_EQ(serverAddressKey("1.2.3.4", 0), 0x04030201ull);
    EXPECT_EQ(serverAddressKey("1.2.3.4", 50301), 0x04030201ull | (50301ull << 32));
    // An address that cannot be read gives zeros in the low half, and the port is kept.
    EXPECT_EQ(serverAddressKey("not an address", 7), 7ull << 32);
    APIServer server;
    server.serverIPv4Address = "10.0.0.1";
    server.serverPort = 9;
    EXPECT_EQ(serverAddressKey(server), serverAddressKey("10.0.0.1", 9));

    ServerBlockList list;
    list.now = testNow;
    g_now = 1000;
    const u64 a = serverAddressKey("10.0.0.1", 9);
    const u64 samePortOtherAddress = serverAddressKey("10.0.0.2", 9);
    const u64 sameAddressOtherPort = serverAddressKey("10.0.0.1", 10);
    EXPECT_FALSE(list.isBlocked(a));
    // Two minutes from 1000 end at 1120: blocked at 1119, free at exactly 1120.
    list.block(a, 2);
    EXPECT_TRUE(list.isBlocked(a));
    EXPECT_FALSE(list.isBlocked(samePortOtherAddress));
    EXPECT_FALSE(list.isBlocked(sameAddressOtherPort));
    g_now = 1000 + 119;
    EXPECT_TRUE(list.isBlocked(a));
    g_now = 1000 + 120;
    EXPECT_FALSE(list.isBlocked(a));
}
