#pragma once
// The 32-bit FNV-1a hash by which names are identified throughout the engine
// (config keys, properties, hashed strings). Hashing stops at the first NUL
// byte, so a name and its C-string form hash alike.
#include <string_view>

#include "app/CoreTypes.h"

constexpr u32 NameHash(std::string_view text)
{
    u32 hash = 0x811C9DC5u;
    for (char c : text) {
        if (c == '\0')
            break;
        hash ^= static_cast<u8>(c);
        hash *= 0x01000193u;
    }
    return hash;
}
