#pragma once
// Reading the sprite's settings from a blob config stream: names travel as
// hashes of the hashed-string table, and the gib and animation lists must
// stop where the stream ends, whether or not their "*end*" came.
#include <string>

#include "data/BitStream.h"
#include "data/HashedStringTable.h"

// Whether the stream holds no further name: fewer than a hash's 32 bits are
// left (a short read does not move the cursor, so a list would never end).
inline bool spriteConfigExhausted(const CBitStream& config)
{
    return config.getBitIndex() + 32 > config.getBitsUsed();
}

// A name by its hash; empty for a hash the table does not hold.
inline std::string readSpriteConfigName(CBitStream& config)
{
    return getHashedStringTable().lookup(config.read_u32());
}
