#pragma once
// MD5 message digest (RFC 1321), with a whole-file operation and a lowercase
// hex text form. One object per thread; it keeps no global state.
#include <cstddef>

#include "app/CoreTypes.h"

class MD5Digest
{
public:
    MD5Digest() { Start(); }

    // Restarts the digest: initial state, bit count 0, not failed.
    void Start();
    void Update(const void* data, u32 length);
    // Pads, stores the digest and its hex text, and clears the running state.
    void Final();

    // Hashes a whole file; returns its 32 lowercase hex digits, or the empty
    // text (with `failed` set) when it cannot be opened. The text lives in the
    // object until its next use.
    const char* HashFile(const char* path);
    // The same for a file already open for reading, read from where it is
    // to its end; the descriptor stays open.
    const char* HashDescriptor(int fd);

    const u8* digest() const { return m_digest; }
    const char* hex() const { return m_hex; }

    bool failed = false;

private:
    void Transform(const u8 block[64]);
    void ToHex();

    u32 m_state[4];
    u32 m_count[2];  // bits processed, low then high
    u8 m_block[64];
    u8 m_digest[16];
    char m_hex[33];
};
