// A client told by its server why it is disconnected passes the server to
// the quick join's block list: half an hour for a ban or a hack verdict, a
// quarter for a kick, nothing for other reasons.
#include <gtest/gtest.h>

#include <enet/enet.h>

#include <vector>

#include "data/BitStream.h"
#include "net/session/Net.h"
#include "net/session/PacketType.h"

namespace {
struct Blocked
{
    u32 address;
    u16 port;
    u32 minutes;
};
std::vector<Blocked> g_blocked;
void recordBlock(u32 address, u16 port, u32 minutes) { g_blocked.push_back({address, port, minutes}); }
} // namespace

TEST(DisconnectBlock, BansAndKicksBlockTheServer)
{
    struct Case
    {
        u8 reason;
        u32 minutes; // 0: not blocked
    };
    const Case cases[] = {{DISCONNECT_REASON_BANNED, 30}, {DISCONNECT_HACK, 30}, {DISCONNECT_REASON_KICKED, 15},
                          {DISCONNECT_REASON_HIGH_PING, 0}, {DISCONNECT_SERVER_FULL, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.reason));
        g_blocked.clear();
        CNet net;
        net.blockServer = recordBlock;
        ENetPeer server{};
        server.address.host = 0x0100007Fu;
        server.address.port = 50301;
        net.serverPeer = &server;
        CBitStream stream;
        stream.write_u8(c.reason);
        if (c.reason == DISCONNECT_REASON_BANNED)
            stream.write_stringw(L"griefing");
        stream.ResetBitIndex();
        EXPECT_TRUE(net.client_DisconnectNotify(stream));
        net.serverPeer = nullptr;
        if (c.minutes == 0) {
            EXPECT_TRUE(g_blocked.empty());
            continue;
        }
        ASSERT_EQ(g_blocked.size(), 1u);
        EXPECT_EQ(g_blocked[0].address, 0x0100007Fu);
        EXPECT_EQ(g_blocked[0].port, 50301);
        EXPECT_EQ(g_blocked[0].minutes, c.minutes);
        if (c.reason == DISCONNECT_REASON_BANNED)
            EXPECT_EQ(net.lastErrorMsg, "You are banned on this server.\nReason: griefing");
    }
}
