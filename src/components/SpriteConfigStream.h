#pragma once
// Reading the sprite's settings from a blob config stream: names travel as
// hashes of the hashed-string table, and the gib and animation lists must
// stop where the stream ends, whether or not their "*end*" came.
#include <string>

#include "data/BitStream.h"
#include "data/HashedStringTable.h"

// Whether every bit of the stream has been read.
inline bool spriteConfigExhausted(const CBitStream& config) { return config.getBitIndex() >= config.getBitsUsed(); }

// A name by its hash; empty for a hash the table does not hold.
inline std::string readSpriteConfigName(CBitStream& config)
{
    return getHashedStringTable().lookup(config.read_u32());
}
