/*
 * Checks the cipher against known answers for each pairing of 16, 24 and 32 byte keys and blocks,
 * then how its buffer calls chain, and what they write for a missing key or a length that is not
 * whole blocks. Each test sets key and starting chain first, since later calls depend on both, and
 * works on generated byte sequences so that the inputs need no tables.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/AesCipher.h"

namespace {

// Reads two digits at a time, so "69c4" gives 0x69, 0xc4; an odd last digit is dropped and an
// empty text gives no bytes.
std::vector<u8> fromHex(const std::string& hex)
{
    std::vector<u8> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(u8(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Byte i is i * step, kept to its low 8 bits: with step 0x11, byte 15 is 0xff and byte 16 is 0x10
// (from 0x110), so the longer blocks go on without a special case.
std::vector<u8> sequence(int n, int step)
{
    std::vector<u8> bytes(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        bytes[size_t(i)] = u8(i * step);
    return bytes;
}

} // namespace

// Key bytes 00 01 02 ..., plaintext 00 11 22 ...; the 16-byte-block rows are
// the FIPS-197 appendix C vectors, the others come from an independent
// Rijndael implementation with 192- and 256-bit blocks.
TEST(AesCipher, KnownAnswersForEveryKeyAndBlockSize)
{
    struct Case
    {
        int block;
        int key;
        const char* cipher;
    };
    const Case cases[] = {
        {16, 16, "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {16, 24, "dda97ca4864cdfe06eaf70a0ec0d7191"},
        {16, 32, "8ea2b7ca516745bfeafc49904b496089"},
        {24, 16, "e64018d211d8349b350f38893d7d23899fece7a9aca7c6ba"},
        {24, 24, "78be2d48f76d71da6966f3a175fb71ad66b70b2076c3cf1d"},
        {24, 32, "65d851df8d04b5cbb510935fdd1eb17b33efb8cb255ee712"},
        {32, 16, "98c6f98ba9631b91c34f431e0887c561b6ac44c985cecd38dbc4cb30b9170d2f"},
        {32, 24, "3c386395e910345a59a7dd165dcbda604bf072f0a03a6b0055a79b734e668868"},
        {32, 32, "288fa9d23d00d9dc0a39b33fa92867c6488b5e0f18a6f74c072078ec815462e6"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "block " << c.block << " key " << c.key);
        const std::vector<u8> key = sequence(c.key, 1);
        const std::vector<u8> plain = sequence(c.block, 0x11);
        // The chain is as long as the block, not the key. The answers are for single blocks
        // without chaining, so zeros do here.
        const std::vector<u8> chain(size_t(c.block), 0);
        AesCipher aes;
        aes.SetKey(key.data(), chain.data(), c.key, c.block);

        std::vector<u8> out(size_t(c.block), 0);
        aes.EncryptBlock(plain.data(), out.data());
        EXPECT_EQ(out, fromHex(c.cipher));

        std::vector<u8> back(size_t(c.block), 0);
        aes.DecryptBlock(out.data(), back.data());
        EXPECT_EQ(back, plain);

        // The buffer operations agree with the block operations in ECB.
        std::vector<u8> buffered(size_t(c.block), 0);
        aes.EncryptBuffer(plain.data(), buffered.data(), plain.size(), AesCipher::ECB);
        EXPECT_EQ(buffered, out);
    }
}

TEST(AesCipher, ChainCarriesOverBetweenCalls)
{
    const std::vector<u8> key = sequence(16, 3);
    const std::vector<u8> iv = sequence(16, 7);
    const std::vector<u8> plain = sequence(48, 5);

    for (int mode : {AesCipher::CBC, AesCipher::CFB})
    {
        SCOPED_TRACE(mode);
        AesCipher whole;
        whole.SetKey(key.data(), iv.data());
        std::vector<u8> once(48);
        whole.EncryptBuffer(plain.data(), once.data(), 48, mode);

        // The same object takes the 48 bytes in three calls of one block each; the results match
        // only if each call leaves its last chain value for the next.
        AesCipher pieces;
        pieces.SetKey(key.data(), iv.data());
        std::vector<u8> inThree(48);
        for (int i = 0; i < 3; ++i)
            pieces.EncryptBuffer(plain.data() + 16 * i, inThree.data() + 16 * i, 16, mode);
        EXPECT_EQ(once, inThree);

        AesCipher restarted;
        std::vector<u8> withReset(48);
        for (int i = 0; i < 3; ++i)
        {
            // Setting the key again also puts the chain back to iv. The first block still comes
            // out the same, so the difference expected below lies in the later two.
            restarted.SetKey(key.data(), iv.data());
            restarted.EncryptBuffer(plain.data() + 16 * i, withReset.data() + 16 * i, 16, mode);
        }
        EXPECT_NE(once, withReset);

        // Decrypting with a fresh chain restores the plain text (CFB runs the
        // cipher forwards in both directions).
        AesCipher reader;
        // A separate object, because encrypting has already moved the chain of the first one on
        // from iv.
        reader.SetKey(key.data(), iv.data());
        std::vector<u8> back(48);
        reader.DecryptBuffer(once.data(), back.data(), 48, mode);
        EXPECT_EQ(back, plain);
    }
}

TEST(AesCipher, PartialBlocksAndMissingKey)
{
    const std::vector<u8> key = sequence(32, 1);
    const std::vector<u8> iv(32, 0);
    const std::vector<u8> plain = sequence(40, 9);

    AesCipher noKey;
    // The 0xEE filling shows any byte that gets written: without a key both calls must leave the
    // output alone.
    std::vector<u8> untouched(40, 0xEE);
    noKey.EncryptBuffer(plain.data(), untouched.data(), 40, AesCipher::ECB);
    noKey.EncryptBlock(plain.data(), untouched.data());
    EXPECT_EQ(untouched, std::vector<u8>(40, 0xEE));

    AesCipher aes;
    aes.SetKey(key.data(), iv.data(), 32, 16);
    std::vector<u8> out(40, 0xEE);
    aes.EncryptBuffer(plain.data(), out.data(), 40, AesCipher::ECB); // not a multiple: nothing written
    EXPECT_EQ(out, std::vector<u8>(40, 0xEE));
    aes.EncryptBuffer(plain.data(), out.data(), 0, AesCipher::ECB);
    EXPECT_EQ(out, std::vector<u8>(40, 0xEE));

    // Unlike encrypting, decrypting 40 bytes handles the whole blocks it finds: 40 = 2 * 16 + 8,
    // so bytes 0 to 31 are written and the last 8 keep their filling.
    aes.DecryptBuffer(plain.data(), out.data(), 40, AesCipher::ECB);
    for (size_t i = 32; i < 40; ++i)
        EXPECT_EQ(out[i], 0xEE) << i;
    std::vector<u8> first(16);
    // Without chaining, the second block decrypted alone must equal bytes 16 to 31 of the buffer,
    // which shows that the last whole block before the remainder was not skipped.
    aes.DecryptBlock(plain.data() + 16, first.data());
    EXPECT_TRUE(std::equal(first.begin(), first.end(), out.begin() + 16));
}
