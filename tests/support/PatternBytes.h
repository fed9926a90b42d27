#pragma once
// Bytes of a given size that look random and are the same for the same seed:
// file contents for transfers whose copies are compared byte for byte.
#include <cstddef>
#include <string>

namespace orvtest {

inline std::string patternBytes(size_t size, unsigned seed)
{
    std::string bytes(size, '\0');
    unsigned state = seed;
    for (char& c : bytes) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 16);
    }
    return bytes;
}

} // namespace orvtest
