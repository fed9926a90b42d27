#pragma once
// Rijndael block cipher: keys and blocks of 16, 24 or 32 bytes, buffers of
// whole blocks in ECB, CBC or CFB mode. The chain block carries over from call
// to call until the next SetKey.
#include <cstddef>

#include "app/CoreTypes.h"

class AesCipher
{
public:
    enum Mode { ECB = 0, CBC = 1, CFB = 2 };

    AesCipher();
    virtual ~AesCipher();

    // keyLength and blockSize are 16, 24 or 32; `chain` holds blockSize bytes.
    void SetKey(const u8* key, const u8* chain, int keyLength = 16, int blockSize = 16);

    void EncryptBlock(const u8* in, u8* out);
    void DecryptBlock(const u8* in, u8* out);

    // n must be a non-zero multiple of the block size; other modes act as ECB.
    void EncryptBuffer(const u8* in, u8* out, size_t n, int mode = ECB);
    // Handles floor(n / block size) blocks; a trailing partial block is left alone.
    void DecryptBuffer(const u8* in, u8* out, size_t n, int mode = ECB);

    int blockSize() const { return m_blockSize; }
    int rounds() const { return m_rounds; }

private:
    enum { MAX_ROUNDS = 14, MAX_COLUMNS = 8, MAX_BLOCK = 32 };

    void encrypt(const u8* in, u8* out) const;
    void decrypt(const u8* in, u8* out) const;

    bool m_keySet = false;
    u32 m_encKeys[MAX_ROUNDS + 1][MAX_COLUMNS];
    u32 m_decKeys[MAX_ROUNDS + 1][MAX_COLUMNS];
    int m_keyLength = 0;
    int m_blockSize = 0;
    int m_rounds = 0;
    u8 m_initialChain[MAX_BLOCK];
    u8 m_chain[MAX_BLOCK];
};
