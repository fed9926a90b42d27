#pragma once
// FastLZ block codec (block format of FastLZ 0.5), levels 1 and 2.
//
// A block is a sequence of instructions; the top three bits of the first byte
// name the level (0: level 1, 1: level 2) and the first instruction is always
// a literal run.
//   literal run  000nnnnn              then n + 1 literal bytes
//   match        LLLddddd [len...] dd  copy from (distance + 1) bytes back
// Level 1: lengths 3..264, distances up to 8192. Level 2: unbounded lengths
// (runs of 255 length bytes) and, behind the escape ddddd = 31, dd = 255, a
// 16-bit far distance (up to 73,727 bytes back).
#include <cstddef>

#include "app/CoreTypes.h"

// Compresses n bytes at the given level (1 or 2) into out. Returns the block
// size, or 0 when the level is unknown, n is 0 or the block would not fit in
// maxout (FastLZCompressBound(n) always suffices).
size_t FastLZCompress(int level, const u8* in, size_t n, u8* out, size_t maxout);

// Room that a compressed block of n bytes may need in the worst case.
constexpr size_t FastLZCompressBound(size_t n) { return n + n / 32 + 1; }

// Decompresses a block of either level (named by its first byte) into out.
// Every read and write is bounds-checked: a corrupt block, an unknown level
// or an output that would not fit in maxout gives 0.
size_t FastLZDecompress(const u8* in, size_t n, u8* out, size_t maxout);

// The level named by a block's first byte (1 or 2), or 0 for any other value.
int FastLZBlockLevel(u8 firstByte);
