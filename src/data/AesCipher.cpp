/*
 * Implements a table-driven block cipher of the Rijndael family, with key and block sizes chosen
 * separately, and runs it over single blocks or over buffers with optional chaining. SetKey must
 * come first: it expands the key into one set of round keys for each direction and loads the
 * chain; until then the public block and buffer calls log a message and leave the output alone.
 * The buffer calls in both directions advance the same m_chain, so a stream can be continued
 * across calls, and mixing directions on one object continues from whatever chain the last call
 * left.
 */
#include "data/AesCipher.h"

#include <cstring>

#include "app/LogFile.h"

namespace {

// Doubles a field element; when the top bit falls out, 0x1b folds the result back into eight bits:
// 0x57 gives 0xae, and 0xae gives 0x47.
u8 xtime(u8 b) { return u8((b << 1) ^ ((b & 0x80) ? 0x1b : 0)); }

// Shift-and-add multiplication with XOR as the addition: for 3 times 3 the result takes 3, then 6,
// giving 5.
u8 gmul(u8 a, u8 b)
{
    u8 result = 0;
    while (b)
    {
        if (b & 1)
            result ^= a;
        a = xtime(a);
        b >>= 1;
    }
    return result;
}

inline u32 rotr8(u32 v) { return (v >> 8) | (v << 24); }

// The cipher's constant tables, computed once from the field arithmetic.
struct Tables
{
    u8 sbox[256];
    u8 inverseSbox[256];
    u32 te[4][256];
    u32 td[4][256];
    // Sized for the longest expansion: a 16-byte key with a 32-byte block needs 120 words, and its
    // last constant is used at i = 116, index 116 / 4 - 1 = 28.
    u32 rcon[30];

    Tables()
    {
        // S-box: multiplicative inverse in GF(2^8) followed by the affine map.
        u8 inverse[256] = {0};
        for (int a = 1; a < 256; ++a)
            for (int b = 1; b < 256; ++b)
                if (gmul(u8(a), u8(b)) == 1)
                {
                    inverse[a] = u8(b);
                    break;
                }
        for (int x = 0; x < 256; ++x)
        {
            // Zero has no inverse and keeps the 0 from the initialiser, so sbox[0] becomes 0x63;
            // for x = 1 the rotations XOR to 0x1f, and 0x1f ^ 0x63 = 0x7c.
            u8 v = inverse[x];
            u8 s = v;
            for (int i = 1; i <= 4; ++i)
                s ^= u8((v << i) | (v >> (8 - i)));
            s ^= 0x63;
            sbox[x] = s;
            inverseSbox[s] = u8(x);
        }
        // Needs a loop of its own, because inverseSbox is filled in the order of its outputs and
        // is complete only after the loop above ends.
        for (int x = 0; x < 256; ++x)
        {
            const u8 s = sbox[x];
            // One entry joins the substitution and the column mixing of one byte: for x = 0, s is
            // 0x63 and the entry is 0xc66363a5. The other three tables hold the same word rotated
            // by a byte at a time, one for each row.
            te[0][x] = (u32(gmul(s, 2)) << 24) | (u32(s) << 16) | (u32(s) << 8) | gmul(s, 3);
            const u8 i = inverseSbox[x];
            td[0][x] = (u32(gmul(i, 14)) << 24) | (u32(gmul(i, 9)) << 16) | (u32(gmul(i, 13)) << 8) |
                       gmul(i, 11);
            for (int t = 1; t < 4; ++t)
            {
                te[t][x] = rotr8(te[t - 1][x]);
                td[t][x] = rotr8(td[t - 1][x]);
            }
        }
        u8 r = 1;
        for (u32& c : rcon)
        {
            c = u32(r) << 24;
            r = xtime(r);
        }
    }
};

// Built on the first call and shared by every cipher object; the language makes this
// initialisation happen once even with several threads.
const Tables& tables()
{
    static const Tables t;
    return t;
}

// The longer of key and block decides: a 16-byte key with a 32-byte block runs 14 rounds.
int roundsFor(int keyLength, int blockSize)
{
    const int longest = keyLength > blockSize ? keyLength : blockSize;
    return longest == 32 ? 14 : longest == 24 ? 12 : 10;
}

// Row shifts by number of columns: 1, 2, 3 for 4 and 6 columns; 1, 3, 4 for 8.
void shiftsFor(int columns, int shift[4])
{
    shift[0] = 0;
    shift[1] = 1;
    shift[2] = columns == 8 ? 3 : 2;
    shift[3] = columns == 8 ? 4 : 3;
}

inline u32 loadWord(const u8* p) { return (u32(p[0]) << 24) | (u32(p[1]) << 16) | (u32(p[2]) << 8) | p[3]; }

inline void storeWord(u8* p, u32 v)
{
    p[0] = u8(v >> 24);
    p[1] = u8(v >> 16);
    p[2] = u8(v >> 8);
    p[3] = u8(v);
}

void logMessage(const char* text)
{
    if (CLogFile* log = getAppLog())
        log->printf("%s\n", text);
}

} // namespace

AesCipher::AesCipher() = default;
AesCipher::~AesCipher() = default;

// Both lengths must be 16, 24 or 32, and chain must hold blockSize bytes. Setting a key also
// restarts the chaining.
void AesCipher::SetKey(const u8* key, const u8* chain, int keyLength, int blockSize)
{
    const Tables& t = tables();
    m_keyLength = keyLength;
    m_blockSize = blockSize;
    m_rounds = roundsFor(keyLength, blockSize);
    std::memcpy(m_initialChain, chain, size_t(blockSize));
    std::memcpy(m_chain, chain, size_t(blockSize));

    const int keyWords = keyLength / 4;
    const int columns = blockSize / 4;
    const int total = (m_rounds + 1) * columns;
    u32 w[(MAX_ROUNDS + 1) * MAX_COLUMNS];
    for (int i = 0; i < keyWords; ++i)
        w[i] = loadWord(key + 4 * i);
    for (int i = keyWords; i < total; ++i)
    {
        u32 temp = w[i - 1];
        // The first word of each key-sized group is rotated a byte, substituted and given a round
        // constant; with four key words this happens at i = 4, 8, 12 with constants 0, 1, 2.
        if (i % keyWords == 0)
        {
            temp = (temp << 8) | (temp >> 24);
            temp = (u32(t.sbox[temp >> 24]) << 24) | (u32(t.sbox[(temp >> 16) & 0xff]) << 16) |
                   (u32(t.sbox[(temp >> 8) & 0xff]) << 8) | t.sbox[temp & 0xff];
            temp ^= t.rcon[i / keyWords - 1];
        }
        else if (keyWords > 6 && i % keyWords == 4)
        {
            // Keys of eight words get an extra substitution halfway through each group, at i = 12,
            // 20 and so on, without rotation or constant.
            temp = (u32(t.sbox[temp >> 24]) << 24) | (u32(t.sbox[(temp >> 16) & 0xff]) << 16) |
                   (u32(t.sbox[(temp >> 8) & 0xff]) << 8) | t.sbox[temp & 0xff];
        }
        w[i] = w[i - keyWords] ^ temp;
    }
    for (int r = 0; r <= m_rounds; ++r)
        for (int c = 0; c < columns; ++c)
            m_encKeys[r][c] = w[r * columns + c];

    // Equivalent inverse cipher: reversed round keys, inner rows through InvMixColumns.
    for (int r = 0; r <= m_rounds; ++r)
        for (int c = 0; c < columns; ++c)
        {
            // The td tables include the inverse S-box, so looking up sbox[byte] cancels it and
            // leaves the column mixing alone. The outer two keys stay plain because they are
            // applied outside the mixed rounds.
            const u32 k = m_encKeys[m_rounds - r][c];
            if (r == 0 || r == m_rounds)
                m_decKeys[r][c] = k;
            else
                m_decKeys[r][c] = t.td[0][t.sbox[k >> 24]] ^ t.td[1][t.sbox[(k >> 16) & 0xff]] ^
                                  t.td[2][t.sbox[(k >> 8) & 0xff]] ^ t.td[3][t.sbox[k & 0xff]];
        }
    m_keySet = true;
}

// The whole input is loaded into s before anything is stored, so in and out may be the same block.
void AesCipher::encrypt(const u8* in, u8* out) const
{
    const Tables& t = tables();
    const int columns = m_blockSize / 4;
    int shift[4];
    shiftsFor(columns, shift);
    u32 s[MAX_COLUMNS], n[MAX_COLUMNS];
    for (int c = 0; c < columns; ++c)
        s[c] = loadWord(in + 4 * c) ^ m_encKeys[0][c];
    for (int r = 1; r < m_rounds; ++r)
    {
        for (int c = 0; c < columns; ++c)
            n[c] = t.te[0][s[c] >> 24] ^ t.te[1][(s[(c + shift[1]) % columns] >> 16) & 0xff] ^
                   t.te[2][(s[(c + shift[2]) % columns] >> 8) & 0xff] ^ t.te[3][s[(c + shift[3]) % columns] & 0xff] ^
                   m_encKeys[r][c];
        // The new state is built aside and copied back whole, since each new column reads several
        // columns of the old one.
        std::memcpy(s, n, sizeof(u32) * size_t(columns));
    }
    // The last round has no column mixing, so it reads the plain S-box instead of the te tables.
    for (int c = 0; c < columns; ++c)
    {
        const u32 v = (u32(t.sbox[s[c] >> 24]) << 24) | (u32(t.sbox[(s[(c + shift[1]) % columns] >> 16) & 0xff]) << 16) |
                      (u32(t.sbox[(s[(c + shift[2]) % columns] >> 8) & 0xff]) << 8) |
                      t.sbox[s[(c + shift[3]) % columns] & 0xff];
        storeWord(out + 4 * c, v ^ m_encKeys[m_rounds][c]);
    }
}

void AesCipher::decrypt(const u8* in, u8* out) const
{
    const Tables& t = tables();
    const int columns = m_blockSize / 4;
    int shift[4];
    shiftsFor(columns, shift);
    u32 s[MAX_COLUMNS], n[MAX_COLUMNS];
    for (int c = 0; c < columns; ++c)
        s[c] = loadWord(in + 4 * c) ^ m_decKeys[0][c];
    for (int r = 1; r < m_rounds; ++r)
    {
        // Rows shift the opposite way to encrypt. Adding columns first keeps the index from going
        // negative: with c = 0, a shift of 3 and 4 columns, it is (0 + 4 - 3) % 4 = 1.
        for (int c = 0; c < columns; ++c)
            n[c] = t.td[0][s[c] >> 24] ^ t.td[1][(s[(c + columns - shift[1]) % columns] >> 16) & 0xff] ^
                   t.td[2][(s[(c + columns - shift[2]) % columns] >> 8) & 0xff] ^
                   t.td[3][s[(c + columns - shift[3]) % columns] & 0xff] ^ m_decKeys[r][c];
        std::memcpy(s, n, sizeof(u32) * size_t(columns));
    }
    for (int c = 0; c < columns; ++c)
    {
        const u32 v = (u32(t.inverseSbox[s[c] >> 24]) << 24) |
                      (u32(t.inverseSbox[(s[(c + columns - shift[1]) % columns] >> 16) & 0xff]) << 16) |
                      (u32(t.inverseSbox[(s[(c + columns - shift[2]) % columns] >> 8) & 0xff]) << 8) |
                      t.inverseSbox[s[(c + columns - shift[3]) % columns] & 0xff];
        storeWord(out + 4 * c, v ^ m_decKeys[m_rounds][c]);
    }
}

void AesCipher::EncryptBlock(const u8* in, u8* out)
{
    if (!m_keySet)
    {
        logMessage("Object not Initialized");
        return;
    }
    encrypt(in, out);
}

void AesCipher::DecryptBlock(const u8* in, u8* out)
{
    // Without a key there is nothing to decrypt with: report it as encryption does.
    if (!m_keySet)
    {
        logMessage("Object not Initialized");
        return;
    }
    decrypt(in, out);
}

void AesCipher::EncryptBuffer(const u8* in, u8* out, size_t n, int mode)
{
    if (!m_keySet)
    {
        logMessage("Object not Initialized");
        return;
    }
    const size_t block = size_t(m_blockSize);
    // Checked before any block is written, so 20 bytes with a 16-byte block leave both out and the
    // chain untouched.
    if (n == 0 || n % block != 0)
    {
        logMessage("Data not multiple of Block Size");
        return;
    }
    u8 work[MAX_BLOCK];
    for (size_t offset = 0; offset < n; offset += block)
    {
        const u8* src = in + offset;
        u8* dst = out + offset;
        if (mode == CBC)
        {
            for (size_t i = 0; i < block; ++i)
                work[i] = m_chain[i] ^ src[i];
            encrypt(work, dst);
            std::memcpy(m_chain, dst, block);
        }
        else if (mode == CFB)
        {
            // The encrypted chain lands in dst before src is read, so this mode needs separate
            // input and output buffers.
            encrypt(m_chain, dst);
            for (size_t i = 0; i < block; ++i)
                dst[i] ^= src[i];
            std::memcpy(m_chain, dst, block);
        }
        else
        {
            // A mode other than CBC or CFB treats blocks independently and leaves the chain as it
            // was.
            encrypt(src, dst);
        }
    }
}

void AesCipher::DecryptBuffer(const u8* in, u8* out, size_t n, int mode)
{
    if (!m_keySet)
    {
        logMessage("Object not Initialized");
        return;
    }
    const size_t block = size_t(m_blockSize);
    // Handles whole blocks only: 40 bytes with a 16-byte block decrypt 32 and leave the last 8
    // output bytes unwritten.
    for (size_t offset = 0; offset + block <= n; offset += block)
    {
        const u8* src = in + offset;
        u8* dst = out + offset;
        if (mode == CBC)
        {
            decrypt(src, dst);
            for (size_t i = 0; i < block; ++i)
                dst[i] ^= m_chain[i];
            // The next block needs this ciphertext, and src is read after dst is written, so the
            // buffers must not overlap.
            std::memcpy(m_chain, src, block);
        }
        else if (mode == CFB)
        {
            // CFB runs the cipher forwards in both directions: XOR with the same encrypted chain
            // undoes itself.
            encrypt(m_chain, dst);
            for (size_t i = 0; i < block; ++i)
                dst[i] ^= src[i];
            std::memcpy(m_chain, src, block);
        }
        else
        {
            decrypt(src, dst);
        }
    }
}
