#include "security/AddressText.h"

#include <cstdlib>

#include <arpa/inet.h>
#include <netinet/in.h>

std::string addressToString(u32 address)
{
    in_addr in{};
    in.s_addr = address;
    char dotted[INET_ADDRSTRLEN] = {};
    // A failed conversion yields an empty string.
    if (!::inet_ntop(AF_INET, &in, dotted, sizeof(dotted)))
        return std::string();
    return dotted;
}

u32 stringToAddress(const std::string& text)
{
    const long length = static_cast<long>(text.size());
    auto findDot = [&](long after) -> long {
        const size_t at = text.find('.', static_cast<size_t>(after + 1));
        return at == std::string::npos ? -1 : static_cast<long>(at);
    };
    const long d1 = findDot(-1);
    const long d2 = findDot(d1);
    const long d3 = findDot(d2);
    auto part = [&](long from, long to) -> u32 {
        if (to - from <= 0)
            return 0;
        const std::string piece = text.substr(static_cast<size_t>(from), static_cast<size_t>(to - from));
        return static_cast<u32>(std::strtol(piece.c_str(), nullptr, 10));
    };
    // Empty parts count as 0 and ranges are not checked here; isDottedAddress is the strict test.
    const u32 p1 = part(0, d1);
    const u32 p2 = part(d1 + 1, d2);
    const u32 p3 = part(d2 + 1, d3);
    const u32 p4 = part(d3 + 1, length);
    return p1 | (p2 << 8) | (p3 << 16) | (p4 << 24);
}

bool isDottedAddress(const std::string& text)
{
    int parts = 0;
    size_t i = 0;
    while (i <= text.size()) {
        size_t digits = 0;
        unsigned value = 0;
        // Reading up to four digits exposes an overlong part while value stays at 9999 or less.
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 4) {
            value = value * 10 + unsigned(text[i] - '0');
            ++digits;
            ++i;
        }
        if (digits == 0 || digits > 3 || value > 255)
            return false;
        ++parts;
        if (i == text.size())
            break;
        if (text[i] != '.' || parts == 4)
            return false;
        // After a trailing dot the loop runs once more, finds no digits and rejects the text.
        ++i;
    }
    return parts == 4;
}
