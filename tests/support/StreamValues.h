#pragma once
// The 16-bit values a bit stream holds from its start, read from a copy (the
// stream's own cursor stays where it is).
#include <vector>

#include "app/CoreTypes.h"
#include "data/BitStream.h"

namespace orvtest {

inline std::vector<u16> u16Values(const CBitStream& stream)
{
    std::vector<u16> out;
    CBitStream copy;
    copy.writeBitStream(&stream, 0, s32(stream.getBitsUsed()));
    copy.ResetBitIndex();
    u16 v = 0;
    while (copy.saferead_u16(v))
        out.push_back(v);
    return out;
}

} // namespace orvtest
