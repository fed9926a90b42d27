#include "data/Md5.h"

#include <cstdio>
#include <cstring>

namespace {

inline u32 rotl(u32 x, int c) { return (x << c) | (x >> (32 - c)); }

inline u32 F(u32 x, u32 y, u32 z) { return (x & y) | (~x & z); }
inline u32 G(u32 x, u32 y, u32 z) { return (x & z) | (y & ~z); }
inline u32 H(u32 x, u32 y, u32 z) { return x ^ y ^ z; }
inline u32 I(u32 x, u32 y, u32 z) { return y ^ (x | ~z); }

const u32 kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};
const int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

} // namespace

void MD5Digest::Start()
{
    m_state[0] = 0x67452301;
    m_state[1] = 0xefcdab89;
    m_state[2] = 0x98badcfe;
    m_state[3] = 0x10325476;
    m_count[0] = m_count[1] = 0;
    failed = false;
}

void MD5Digest::Transform(const u8 block[64])
{
    u32 x[16];
    for (int i = 0; i < 16; ++i)
        x[i] = u32(block[i * 4]) | (u32(block[i * 4 + 1]) << 8) | (u32(block[i * 4 + 2]) << 16) |
               (u32(block[i * 4 + 3]) << 24);

    u32 a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3];
    for (int i = 0; i < 64; ++i)
    {
        const int round = i / 16;
        u32 f;
        int g;
        switch (round)
        {
        case 0: f = F(b, c, d); g = i; break;
        case 1: f = G(b, c, d); g = (5 * i + 1) % 16; break;
        case 2: f = H(b, c, d); g = (3 * i + 5) % 16; break;
        default: f = I(b, c, d); g = (7 * i) % 16; break;
        }
        const u32 next = b + rotl(a + f + kSine[i] + x[g], kShift[round][i % 4]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    m_state[0] += a;
    m_state[1] += b;
    m_state[2] += c;
    m_state[3] += d;
}

void MD5Digest::Update(const void* data, u32 length)
{
    const u8* input = static_cast<const u8*>(data);
    u32 index = (m_count[0] >> 3) & 0x3f;
    const u32 addedBits = length << 3;
    m_count[0] += addedBits;
    if (m_count[0] < addedBits)
        ++m_count[1];
    m_count[1] += length >> 29;

    const u32 room = 64 - index;
    u32 i = 0;
    if (length >= room)
    {
        std::memcpy(m_block + index, input, room);
        Transform(m_block);
        for (i = room; i + 63 < length; i += 64)
            Transform(input + i);
        index = 0;
    }
    if (length > i)
        std::memcpy(m_block + index, input + i, length - i);
}

void MD5Digest::Final()
{
    u8 bits[8];
    for (int i = 0; i < 4; ++i)
    {
        bits[i] = u8(m_count[0] >> (8 * i));
        bits[i + 4] = u8(m_count[1] >> (8 * i));
    }
    static const u8 padding[64] = {0x80};
    const u32 index = (m_count[0] >> 3) & 0x3f;
    const u32 padLength = index < 56 ? 56 - index : 120 - index;
    Update(padding, padLength);
    Update(bits, 8);

    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            m_digest[i * 4 + j] = u8(m_state[i] >> (8 * j));

    std::memset(m_state, 0, sizeof(m_state));
    std::memset(m_count, 0, sizeof(m_count));
    std::memset(m_block, 0, sizeof(m_block));
    ToHex();
}

void MD5Digest::ToHex()
{
    static const char digits[] = "0123456789abcdef";
    for (int i = 0; i < 16; ++i)
    {
        m_hex[i * 2] = digits[m_digest[i] >> 4];
        m_hex[i * 2 + 1] = digits[m_digest[i] & 15];
    }
    m_hex[32] = 0;
}

const char* MD5Digest::HashFile(const char* path)
{
    Start();
    m_hex[0] = 0;
    FILE* file = std::fopen(path, "rb");
    if (!file)
    {
        failed = true;
        return m_hex;
    }
    u8 chunk[1024];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof(chunk), file)) > 0)
        Update(chunk, u32(got));
    Final();
    std::fclose(file);
    return m_hex;
}
