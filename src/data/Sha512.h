#pragma once
// SHA-512 (FIPS 180-4). One object per thread; it keeps no global state.
#include <cstddef>

#include "app/CoreTypes.h"

class SHA512Digest
{
public:
    SHA512Digest() { Init(); }

    void Init();
    void Update(const void* data, size_t length);
    // Writes the 64-byte digest to `out`.
    void Final(u8 out[64]);

private:
    void Transform(const u8 block[128]);

    u64 m_bitCount;  // bits of the blocks already compressed
    u64 m_state[8];
    u32 m_fill;      // bytes waiting in m_block
    u8 m_block[128];
};
