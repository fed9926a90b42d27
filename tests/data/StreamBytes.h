#pragma once
// A stream holding the given bytes (all used), with the cursor where asked.
#include <vector>

#include "data/BitStream.h"

inline CBitStream streamOfBytes(const std::vector<u8>& bytes, u32 bitIndex = 0)
{
    CBitStream s;
    s.putBytes(bytes.data(), static_cast<u32>(bytes.size()));
    s.SetBitIndex(bitIndex);
    return s;
}
