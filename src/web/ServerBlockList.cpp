/*
 * Packs an address and port into one key, and splits that key again to store or look up the second
 * at which a block ends.
 */
#include "web/ServerBlockList.h"

#include "web/APIClient.h"
#include "web/APIRecords.h"

u64 serverAddressKey(const std::string& ipv4, u16 port)
{
    u32 address = 0;
    if (isDottedQuad(ipv4)) {
        u32 octet = 0, shift = 0;
        for (char c : ipv4) {
            if (c == '.') {
                address |= octet << shift;
                shift += 8;
                octet = 0;
            } else {
                octet = octet * 10 + u32(c - '0');
            }
        }
        address |= octet << shift;
    }
    return u64(address) | (u64(port) << 32);
}

u64 serverAddressKey(const APIServer& server) { return serverAddressKey(server.serverIPv4Address, server.serverPort); }

void ServerBlockList::block(u64 key, u32 minutes)
{
    const std::pair<u32, u16> pair(static_cast<u32>(key & 0xFFFFFFFFu), static_cast<u16>((key >> 32) & 0xFFFFu));
    // Blocking again replaces the earlier expiry, even by a nearer one.
    expiries[pair] = now() + s64(minutes) * 60;
}

bool ServerBlockList::isBlocked(u64 key) const
{
    const std::pair<u32, u16> pair(static_cast<u32>(key & 0xFFFFFFFFu), static_cast<u16>((key >> 32) & 0xFFFFu));
    const auto found = expiries.find(pair);
    // The stored second itself no longer blocks.
    return found != expiries.end() && now() < found->second;
}
