#pragma once
// Turning a typed join address ("host:port") into an IPv4 address and port.
#include <string>

#include "app/CoreTypes.h"

// The host (the text before the first ":", the whole text without one) and
// the port: strtol of the text after the first ":" (of the whole text
// without one) in base 10, saturated to 32 bits.
void SplitHostPort(const std::string& text, std::string& host, s32& port);

struct JoinTarget
{
    bool ok = false;
    std::string host;
    u32 address = 0; // network byte order
    u16 port = 0;
    // Why the text cannot be joined (when not ok).
    std::string error;
};

// A text without ":" joins the default port 50301; a port outside 1..65535
// or without digits, and a host that neither parses nor resolves to an
// IPv4 address, are refused.
JoinTarget ParseJoinAddress(const std::string& text);
