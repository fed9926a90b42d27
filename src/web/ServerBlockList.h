#pragma once
// Servers that quick join passes over for a while: one entry per address and
// port, each with the second of the system clock at which it stops blocking.
#include <ctime>
#include <map>
#include <string>
#include <utility>

#include "app/CoreTypes.h"

struct APIServer;

// The 64-bit key of a listed server: bits 0-31 its IPv4 address (first octet
// in the lowest byte; 0 when the text is no dotted quad), bits 32-47 its port.
u64 serverAddressKey(const std::string& ipv4, u16 port);
u64 serverAddressKey(const APIServer& server);

class ServerBlockList
{
public:
    // Blocks the key's server for `minutes` from now.
    void block(u64 key, u32 minutes);
    // True while the key's server is blocked.
    bool isBlocked(u64 key) const;

    // The clock in whole seconds (replaceable by tests).
    s64 (*now)() = [] { return static_cast<s64>(std::time(nullptr)); };

private:
    std::map<std::pair<u32, u16>, s64> expiries;
};
