/*
 * Computes SHA-512 over data that arrives in pieces of any size. Update compresses whole 128-byte
 * blocks straight from the caller's memory when it can and parks a remainder in m_block; Final
 * pads that remainder, adds the message length and writes the state out as the digest. Transform
 * alone advances the state, and it also counts the block's bits and empties the buffer. Final
 * leaves the state mixed with padding, so Init must run before the object hashes another message.
 */
#include "data/Sha512.h"

#include <cstring>

namespace {

const u64 kRound[80] = {
    0x428a2f98d728ae22ULL, 0x7137449123ef65cdULL, 0xb5c0fbcfec4d3b2fULL, 0xe9b5dba58189dbbcULL,
    0x3956c25bf348b538ULL, 0x59f111f1b605d019ULL, 0x923f82a4af194f9bULL, 0xab1c5ed5da6d8118ULL,
    0xd807aa98a3030242ULL, 0x12835b0145706fbeULL, 0x243185be4ee4b28cULL, 0x550c7dc3d5ffb4e2ULL,
    0x72be5d74f27b896fULL, 0x80deb1fe3b1696b1ULL, 0x9bdc06a725c71235ULL, 0xc19bf174cf692694ULL,
    0xe49b69c19ef14ad2ULL, 0xefbe4786384f25e3ULL, 0x0fc19dc68b8cd5b5ULL, 0x240ca1cc77ac9c65ULL,
    0x2de92c6f592b0275ULL, 0x4a7484aa6ea6e483ULL, 0x5cb0a9dcbd41fbd4ULL, 0x76f988da831153b5ULL,
    0x983e5152ee66dfabULL, 0xa831c66d2db43210ULL, 0xb00327c898fb213fULL, 0xbf597fc7beef0ee4ULL,
    0xc6e00bf33da88fc2ULL, 0xd5a79147930aa725ULL, 0x06ca6351e003826fULL, 0x142929670a0e6e70ULL,
    0x27b70a8546d22ffcULL, 0x2e1b21385c26c926ULL, 0x4d2c6dfc5ac42aedULL, 0x53380d139d95b3dfULL,
    0x650a73548baf63deULL, 0x766a0abb3c77b2a8ULL, 0x81c2c92e47edaee6ULL, 0x92722c851482353bULL,
    0xa2bfe8a14cf10364ULL, 0xa81a664bbc423001ULL, 0xc24b8b70d0f89791ULL, 0xc76c51a30654be30ULL,
    0xd192e819d6ef5218ULL, 0xd69906245565a910ULL, 0xf40e35855771202aULL, 0x106aa07032bbd1b8ULL,
    0x19a4c116b8d2d0c8ULL, 0x1e376c085141ab53ULL, 0x2748774cdf8eeb99ULL, 0x34b0bcb5e19b48a8ULL,
    0x391c0cb3c5c95a63ULL, 0x4ed8aa4ae3418acbULL, 0x5b9cca4f7763e373ULL, 0x682e6ff3d6b2b8a3ULL,
    0x748f82ee5defb2fcULL, 0x78a5636f43172f60ULL, 0x84c87814a1f0ab72ULL, 0x8cc702081a6439ecULL,
    0x90befffa23631e28ULL, 0xa4506cebde82bde9ULL, 0xbef9a3f7b2c67915ULL, 0xc67178f2e372532bULL,
    0xca273eceea26619cULL, 0xd186b8c721c0c207ULL, 0xeada7dd6cde0eb1eULL, 0xf57d4f7fee6ed178ULL,
    0x06f067aa72176fbaULL, 0x0a637dc5a2c898a6ULL, 0x113f9804bef90daeULL, 0x1b710b35131c471bULL,
    0x28db77f523047d84ULL, 0x32caab7b40c72493ULL, 0x3c9ebe0a15c9bebcULL, 0x431d67c49c100d4cULL,
    0x4cc5d4becb3e42b6ULL, 0x597f299cfc657e2aULL, 0x5fcb6fab3ad6faecULL, 0x6c44198c4a475817ULL,
};

// n must lie between 1 and 63: with 0 the left shift would be by 64, which is undefined for a
// 64-bit value.
inline u64 rotr(u64 x, int n) { return (x >> n) | (x << (64 - n)); }

// Built byte by byte, so the result depends neither on the host's byte order nor on the alignment
// of `p`.
inline u64 loadBE(const u8* p)
{
    u64 v = 0;
    for (int i = 0; i < 8; ++i)
        v = (v << 8) | p[i];
    return v;
}

inline void storeBE(u8* p, u64 v)
{
    for (int i = 7; i >= 0; --i)
    {
        p[i] = u8(v);
        v >>= 8;
    }
}

} // namespace

void SHA512Digest::Init()
{
    static const u64 initial[8] = {
        0x6a09e667f3bcc908ULL, 0xbb67ae8584caa73bULL, 0x3c6ef372fe94f82bULL, 0xa54ff53a5f1d36f1ULL,
        0x510e527fade682d1ULL, 0x9b05688c2b3e6c1fULL, 0x1f83d9abfb41bd6bULL, 0x5be0cd19137e2179ULL,
    };
    m_bitCount = 0;
    m_fill = 0;
    std::memcpy(m_state, initial, sizeof(m_state));
}

void SHA512Digest::Transform(const u8 block[128])
{
    u64 w[80];
    for (int t = 0; t < 16; ++t)
        w[t] = loadBE(block + t * 8);
    // Each word needs words up to 16 places before it, so the schedule has to be filled in
    // ascending order.
    for (int t = 16; t < 80; ++t)
    {
        const u64 s0 = rotr(w[t - 15], 1) ^ rotr(w[t - 15], 8) ^ (w[t - 15] >> 7);
        const u64 s1 = rotr(w[t - 2], 19) ^ rotr(w[t - 2], 61) ^ (w[t - 2] >> 6);
        w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }
    u64 a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3];
    u64 e = m_state[4], f = m_state[5], g = m_state[6], h = m_state[7];
    for (int t = 0; t < 80; ++t)
    {
        const u64 t1 = h + (rotr(e, 14) ^ rotr(e, 18) ^ rotr(e, 41)) + ((e & f) ^ (~e & g)) + kRound[t] + w[t];
        const u64 t2 = (rotr(a, 28) ^ rotr(a, 34) ^ rotr(a, 39)) + ((a & b) ^ (a & c) ^ (b & c));
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    m_state[0] += a;
    m_state[1] += b;
    m_state[2] += c;
    m_state[3] += d;
    m_state[4] += e;
    m_state[5] += f;
    m_state[6] += g;
    m_state[7] += h;
    // Counts padding blocks as well, which is why Final copies the total before it compresses any.
    m_bitCount += 1024;
    m_fill = 0;
}

void SHA512Digest::Update(const void* data, size_t length)
{
    const u8* input = static_cast<const u8*>(data);
    while (length > 0)
    {
        // A block goes straight from the input only when nothing waits, or bytes would be hashed
        // out of order. 200 bytes into an empty buffer compress 128 and keep 72; 100 more then
        // fill the block with 56 and leave 44 waiting.
        if (m_fill > 0 || length < 128)
        {
            const size_t take = length < size_t(128 - m_fill) ? length : size_t(128 - m_fill);
            std::memcpy(m_block + m_fill, input, take);
            m_fill += u32(take);
            input += take;
            length -= take;
            if (m_fill == 128)
                Transform(m_block);
        }
        else
        {
            Transform(input);
            input += 128;
            length -= 128;
        }
    }
}

void SHA512Digest::Final(u8 out[64])
{
    // Update never leaves a full buffer, so m_fill is at most 127 here and the 0x80 byte still
    // fits. For "abc" the total is 24 bits.
    m_bitCount += u64(m_fill) * 8;
    const u64 totalBits = m_bitCount;
    m_block[m_fill++] = 0x80;
    // The last 16 bytes of the final block belong to the length. A remainder of 111 bytes still
    // fits with its 0x80 (m_fill 112); 112 bytes need a further block.
    if (m_fill > 112)
    {
        std::memset(m_block + m_fill, 0, 128 - m_fill);
        Transform(m_block);
    }
    // The length field is 128 bits wide but the count has 64, so its upper half, bytes 112 to 119,
    // is zeroed along with the padding.
    std::memset(m_block + m_fill, 0, 120 - m_fill);
    storeBE(m_block + 120, totalBits);
    Transform(m_block);
    for (int i = 0; i < 8; ++i)
        storeBE(out + i * 8, m_state[i]);
}
