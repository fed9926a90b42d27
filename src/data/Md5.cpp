/*
 * Computes MD5 digests over data given in pieces of any size. Start sets the initial state, Update
 * collects bytes in a 64-byte block and runs Transform on each full one, and Final pads the rest
 * and produces the digest and its hex text. Those three must be called in that order, and Final
 * wipes the running state, so a new digest needs Start again. The file functions do the whole
 * sequence themselves.
 */
#include "data/Md5.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The count must lie between 1 and 31, as shifting a u32 by 32 is undefined; the steps use 4 to
// 23.
inline u32 rotl(u32 x, int c) { return (x << c) | (x >> (32 - c)); }

// Works bit by bit as a choice: where x has a 1 the bit comes from y, elsewhere from z. G does the
// same with z choosing between x and y.
inline u32 F(u32 x, u32 y, u32 z) { return (x & y) | (~x & z); }
inline u32 G(u32 x, u32 y, u32 z) { return (x & z) | (y & ~z); }
inline u32 H(u32 x, u32 y, u32 z) { return x ^ y ^ z; }
inline u32 I(u32 x, u32 y, u32 z) { return y ^ (x | ~z); }

} // namespace

// Leaves the previous digest and hex text in place; they change when Final runs or a file function
// empties the text.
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
    // MD5 reads its words low byte first. Building them from bytes gives the same result on any
    // host and puts no alignment demand on the input.
    for (int i = 0; i < 16; ++i)
        x[i] = u32(block[i * 4]) | (u32(block[i * 4 + 1]) << 8) | (u32(block[i * 4 + 2]) << 16) |
               (u32(block[i * 4 + 3]) << 24);

    // The 64 steps written out: four rounds of 16, each with its own mixing
    // function, word order, constants and rotations.
    u32 a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3];
// Each step overwrites only w. The calls rotate the variables (a, d, c, b), so four steps renew
// all four words, each using the results of the steps before; the order must not change.
#define ORV_MD5_STEP(fn, w, xx, y, z, k, t, s) w = xx + rotl(w + fn(xx, y, z) + x[k] + t, s)
    ORV_MD5_STEP(F, a, b, c, d, 0, 0xd76aa478, 7);
    ORV_MD5_STEP(F, d, a, b, c, 1, 0xe8c7b756, 12);
    ORV_MD5_STEP(F, c, d, a, b, 2, 0x242070db, 17);
    ORV_MD5_STEP(F, b, c, d, a, 3, 0xc1bdceee, 22);
    ORV_MD5_STEP(F, a, b, c, d, 4, 0xf57c0faf, 7);
    ORV_MD5_STEP(F, d, a, b, c, 5, 0x4787c62a, 12);
    ORV_MD5_STEP(F, c, d, a, b, 6, 0xa8304613, 17);
    ORV_MD5_STEP(F, b, c, d, a, 7, 0xfd469501, 22);
    ORV_MD5_STEP(F, a, b, c, d, 8, 0x698098d8, 7);
    ORV_MD5_STEP(F, d, a, b, c, 9, 0x8b44f7af, 12);
    ORV_MD5_STEP(F, c, d, a, b, 10, 0xffff5bb1, 17);
    ORV_MD5_STEP(F, b, c, d, a, 11, 0x895cd7be, 22);
    ORV_MD5_STEP(F, a, b, c, d, 12, 0x6b901122, 7);
    ORV_MD5_STEP(F, d, a, b, c, 13, 0xfd987193, 12);
    ORV_MD5_STEP(F, c, d, a, b, 14, 0xa679438e, 17);
    ORV_MD5_STEP(F, b, c, d, a, 15, 0x49b40821, 22);

    // The word order now goes up by 5 modulo 16 from 1: 1, 6, 11, 0 and so on. The third round
    // goes up by 3 from 5, the fourth by 7 from 0.
    ORV_MD5_STEP(G, a, b, c, d, 1, 0xf61e2562, 5);
    ORV_MD5_STEP(G, d, a, b, c, 6, 0xc040b340, 9);
    ORV_MD5_STEP(G, c, d, a, b, 11, 0x265e5a51, 14);
    ORV_MD5_STEP(G, b, c, d, a, 0, 0xe9b6c7aa, 20);
    ORV_MD5_STEP(G, a, b, c, d, 5, 0xd62f105d, 5);
    ORV_MD5_STEP(G, d, a, b, c, 10, 0x02441453, 9);
    ORV_MD5_STEP(G, c, d, a, b, 15, 0xd8a1e681, 14);
    ORV_MD5_STEP(G, b, c, d, a, 4, 0xe7d3fbc8, 20);
    ORV_MD5_STEP(G, a, b, c, d, 9, 0x21e1cde6, 5);
    ORV_MD5_STEP(G, d, a, b, c, 14, 0xc33707d6, 9);
    ORV_MD5_STEP(G, c, d, a, b, 3, 0xf4d50d87, 14);
    ORV_MD5_STEP(G, b, c, d, a, 8, 0x455a14ed, 20);
    ORV_MD5_STEP(G, a, b, c, d, 13, 0xa9e3e905, 5);
    ORV_MD5_STEP(G, d, a, b, c, 2, 0xfcefa3f8, 9);
    ORV_MD5_STEP(G, c, d, a, b, 7, 0x676f02d9, 14);
    ORV_MD5_STEP(G, b, c, d, a, 12, 0x8d2a4c8a, 20);

    ORV_MD5_STEP(H, a, b, c, d, 5, 0xfffa3942, 4);
    ORV_MD5_STEP(H, d, a, b, c, 8, 0x8771f681, 11);
    ORV_MD5_STEP(H, c, d, a, b, 11, 0x6d9d6122, 16);
    ORV_MD5_STEP(H, b, c, d, a, 14, 0xfde5380c, 23);
    ORV_MD5_STEP(H, a, b, c, d, 1, 0xa4beea44, 4);
    ORV_MD5_STEP(H, d, a, b, c, 4, 0x4bdecfa9, 11);
    ORV_MD5_STEP(H, c, d, a, b, 7, 0xf6bb4b60, 16);
    ORV_MD5_STEP(H, b, c, d, a, 10, 0xbebfbc70, 23);
    ORV_MD5_STEP(H, a, b, c, d, 13, 0x289b7ec6, 4);
    ORV_MD5_STEP(H, d, a, b, c, 0, 0xeaa127fa, 11);
    ORV_MD5_STEP(H, c, d, a, b, 3, 0xd4ef3085, 16);
    ORV_MD5_STEP(H, b, c, d, a, 6, 0x04881d05, 23);
    ORV_MD5_STEP(H, a, b, c, d, 9, 0xd9d4d039, 4);
    ORV_MD5_STEP(H, d, a, b, c, 12, 0xe6db99e5, 11);
    ORV_MD5_STEP(H, c, d, a, b, 15, 0x1fa27cf8, 16);
    ORV_MD5_STEP(H, b, c, d, a, 2, 0xc4ac5665, 23);

    ORV_MD5_STEP(I, a, b, c, d, 0, 0xf4292244, 6);
    ORV_MD5_STEP(I, d, a, b, c, 7, 0x432aff97, 10);
    ORV_MD5_STEP(I, c, d, a, b, 14, 0xab9423a7, 15);
    ORV_MD5_STEP(I, b, c, d, a, 5, 0xfc93a039, 21);
    ORV_MD5_STEP(I, a, b, c, d, 12, 0x655b59c3, 6);
    ORV_MD5_STEP(I, d, a, b, c, 3, 0x8f0ccc92, 10);
    ORV_MD5_STEP(I, c, d, a, b, 10, 0xffeff47d, 15);
    ORV_MD5_STEP(I, b, c, d, a, 1, 0x85845dd1, 21);
    ORV_MD5_STEP(I, a, b, c, d, 8, 0x6fa87e4f, 6);
    ORV_MD5_STEP(I, d, a, b, c, 15, 0xfe2ce6e0, 10);
    ORV_MD5_STEP(I, c, d, a, b, 6, 0xa3014314, 15);
    ORV_MD5_STEP(I, b, c, d, a, 13, 0x4e0811a1, 21);
    ORV_MD5_STEP(I, a, b, c, d, 4, 0xf7537e82, 6);
    ORV_MD5_STEP(I, d, a, b, c, 11, 0xbd3af235, 10);
    ORV_MD5_STEP(I, c, d, a, b, 2, 0x2ad7d2bb, 15);
    ORV_MD5_STEP(I, b, c, d, a, 9, 0xeb86d391, 21);
#undef ORV_MD5_STEP
    // Adding to the old state, not replacing it, chains this block to all earlier ones.
    m_state[0] += a;
    m_state[1] += b;
    m_state[2] += c;
    m_state[3] += d;
}

void MD5Digest::Update(const void* data, u32 length)
{
    const u8* input = static_cast<const u8*>(data);
    // The count is in bits, so this is the number of bytes waiting in m_block, from 0 to 63.
    u32 index = (m_count[0] >> 3) & 0x3f;
    // The shift loses the top three bits of length, which length >> 29 adds to the high word
    // below. A sum smaller than what was added means the low word wrapped, hence the carry. A
    // length of 0x20000000 adds 0 to the low word and 1 to the high.
    const u32 addedBits = length << 3;
    m_count[0] += addedBits;
    if (m_count[0] < addedBits)
        ++m_count[1];
    m_count[1] += length >> 29;

    const u32 room = 64 - index;
    u32 i = 0;
    // With 60 bytes waiting and 100 new ones, room is 4: these complete the stored block, the next
    // 64 are transformed directly from the input, and the last 32 are kept at the start of
    // m_block.
    if (length >= room)
    {
        std::memcpy(m_block + index, input, room);
        Transform(m_block);
        for (i = room; i + 63 < length; i += 64)
            Transform(input + i);
        index = 0;
    }
    // With nothing left over, memcpy is not called at all, so a null pointer with length 0 does no
    // harm.
    if (length > i)
        std::memcpy(m_block + index, input + i, length - i);
}

void MD5Digest::Final()
{
    u8 bits[8];
    for (int i = 0; i < 4; ++i)
    {
        // The length must be taken before the padding goes in, because Update counts the padding
        // bytes too.
        bits[i] = u8(m_count[0] >> (8 * i));
        bits[i + 4] = u8(m_count[1] >> (8 * i));
    }
    static const u8 padding[64] = {0x80};
    const u32 index = (m_count[0] >> 3) & 0x3f;
    // Pads to 56 bytes modulo 64, leaving 8 for the length. With 3 bytes waiting it adds 53; with
    // 60 it adds 60, reaching 120 in a second block. At least one byte, the 0x80, is added, and at
    // most 64, the size of the array.
    const u32 padLength = index < 56 ? 56 - index : 120 - index;
    Update(padding, padLength);
    // These 8 bytes fill the block exactly, so the last Transform runs here and m_state is then
    // complete.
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
    // Emptied first, so a file that cannot be opened does not return the text of an earlier
    // digest.
    m_hex[0] = 0;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
    {
        failed = true;
        return m_hex;
    }
    HashDescriptor(fd);
    ::close(fd);
    return m_hex;
}

// An empty file is not a failure: the loop ends at once and the result is the digest of no bytes.
const char* MD5Digest::HashDescriptor(int fd)
{
    Start();
    m_hex[0] = 0;
    // Read in large pieces (one system call for most data files), fed to
    // the digest 1024 bytes at a time.
    u8 buffer[64 * 1024];
    for (;;)
    {
        const ssize_t got = ::read(fd, buffer, sizeof(buffer));
        // A read interrupted by a signal before it got any data is simply repeated.
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        // The last piece is what remains: 2500 bytes go in as 1024, 1024 and 452.
        for (ssize_t at = 0; at < got; at += 1024)
            Update(buffer + at, u32(std::min<ssize_t>(1024, got - at)));
    }
    Final();
    return m_hex;
}
