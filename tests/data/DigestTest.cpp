/*
 * Checks the MD5 and SHA-512 digests and the hex writer against fixed texts. A digest object takes
 * its input through one or more Update calls, then Final closes it and the result can be read. MD5
 * hands out its text itself, while SHA-512 fills 64 raw bytes that the helper here turns into hex.
 * The same input is also fed in different piece sizes and through files, since the way it is cut
 * must not change the digest.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/HexText.h"
#include "data/Md5.h"
#include "data/Sha512.h"
#include "FileFixtures.h"

namespace {

std::string md5Of(const std::string& text)
{
    MD5Digest md5;
    md5.Update(text.data(), u32(text.size()));
    md5.Final();
    return md5.hex();
}

// Feeds the input in pieces of step bytes, the last one shorter if need be: 1000 bytes by 7 make
// 142 full pieces and one of 6. A step of 0 would loop forever on non-empty input.
std::string sha512Of(const std::vector<u8>& bytes, size_t step)
{
    SHA512Digest sha;
    for (size_t i = 0; i < bytes.size(); i += step)
        sha.Update(bytes.data() + i, std::min(step, bytes.size() - i));
    u8 out[64];
    sha.Final(out);
    // Two digits for each of the 64 bytes, and the terminating zero.
    char hex[129];
    BytesToHexUpper(hex, out, 64);
    std::string text = hex;
    // The hex writer gives capitals, the expected texts are in small letters.
    for (char& c : text)
        c = char(std::tolower(c));
    return text;
}

// Counts from 0 to mod - 1 over and over. With 251 or 253 the period does not line up with
// power-of-two blocks, so a block skipped or taken twice would show in the digest.
std::vector<u8> pattern(size_t n, int mod)
{
    std::vector<u8> bytes(n);
    for (size_t i = 0; i < n; ++i)
        bytes[i] = u8(i % size_t(mod));
    return bytes;
}

} // namespace

TEST(Md5, KnownAnswers)
{
    EXPECT_EQ(md5Of(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(md5Of("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(md5Of("The quick brown fox jumps over the lazy dog"), "9e107d9d372bb6826bd81d3542a419d6");

    // 1000 bytes fed in uneven pieces cross the 64-byte block boundary many times.
    const std::vector<u8> bytes = pattern(1000, 251);
    MD5Digest md5;
    // 27 pieces of 37 bytes make 999, so the last call passes a single byte.
    for (size_t i = 0; i < bytes.size(); i += 37)
        md5.Update(bytes.data() + i, u32(std::min<size_t>(37, bytes.size() - i)));
    md5.Final();
    EXPECT_STREQ(md5.hex(), "a24f1e3ef66950e1327f210e3997ba2c");
}

TEST(Md5, HashFileMissingThenExisting)
{
    ScratchDir dir;
    std::vector<u8> bytes = pattern(1000, 251);
    filetest::writeFile(dir.file("data.bin"), std::string(bytes.begin(), bytes.end()));
    filetest::writeFile(dir.file("empty.txt"), "");

    // One object serves all three files: each HashFile call must start afresh and clear the
    // failure left by the one before.
    MD5Digest md5;
    // A missing file gives an empty text, unlike an empty file, which gives the digest of no
    // bytes.
    EXPECT_STREQ(md5.HashFile(dir.file("missing.txt").c_str()), "");
    EXPECT_TRUE(md5.failed);
    EXPECT_STREQ(md5.HashFile(dir.file("data.bin").c_str()), "a24f1e3ef66950e1327f210e3997ba2c");
    EXPECT_FALSE(md5.failed);
    EXPECT_STREQ(md5.HashFile(dir.file("empty.txt").c_str()), "d41d8cd98f00b204e9800998ecf8427e");
}

// Files of every length around the pieces the file is read in give the digest
// of their bytes fed in one call; a folder reads as no bytes.
TEST(Md5, HashFileOfAnyLengthIsTheDigestOfItsBytes)
{
    ScratchDir dir;
    // One byte below, at and above 1024 and 65536, then sizes of several 65536-byte pieces with a
    // shorter rest.
    for (const size_t size : {size_t(1023), size_t(1024), size_t(1025), size_t(65535), size_t(65536),
                              size_t(65537), size_t(3 * 65536 + 100), size_t(300001)}) {
        const std::vector<u8> bytes = pattern(size, 253);
        const std::string path = dir.file("data" + std::to_string(size) + ".bin");
        filetest::writeFile(path, std::string(bytes.begin(), bytes.end()));
        MD5Digest whole;
        whole.Update(bytes.data(), u32(bytes.size()));
        whole.Final();
        const std::string expected = whole.hex();
        MD5Digest md5;
        EXPECT_EQ(std::string(md5.HashFile(path.c_str())), expected) << size;
        EXPECT_FALSE(md5.failed) << size;
    }
    MD5Digest md5;
    EXPECT_STREQ(md5.HashFile(dir.path.c_str()), "d41d8cd98f00b204e9800998ecf8427e");
    // The failed flag stays false, so a folder cannot be told from an empty file by the result.
    EXPECT_FALSE(md5.failed);
}

// SHA-512 works on 128-byte blocks and appends one marker byte and a 16-byte length: 111 + 1 + 16
// is exactly 128, while 112 bytes need a second block.
TEST(Sha512, KnownAnswersAcrossPaddingBoundary)
{
    struct Case
    {
        std::vector<u8> input;
        size_t step;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {{'a', 'b', 'c'}, 3,
         "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
        // 112 bytes: the length no longer fits, Final compresses twice.
        {std::vector<u8>(112, 'a'), 112,
         "c01d080efd492776a1c43bd23dd99d0a2e626d481e16782e75d54c2503b5dc32bd05f0f1ba33e568b88fd2d970929b719ecbb152f58f130a407c8830604b70ca"},
        // 111 bytes: padding and length fit in the last block.
        {std::vector<u8>(111, 'a'), 111,
         "fa9121c7b32b9e01733d034cfc78cbf67f926c7ed83e82200ef86818196921760b4beff48404df811b953828274461673c68d04e297b0eb7b2b4d60fc6b566a2"},
        // Many blocks, fed whole and in odd pieces.
        {pattern(1000, 251), 1000,
         "5096498d96f50f9a137c4db5b8b0cd38383ad55350fb5a98805fedc31fa1262f1f0cf4d6f12d7ecd8dedd933a4c9126344fe22e937a8ad35fdeae1e876ae698b"},
        {pattern(1000, 251), 7,
         "5096498d96f50f9a137c4db5b8b0cd38383ad55350fb5a98805fedc31fa1262f1f0cf4d6f12d7ecd8dedd933a4c9126344fe22e937a8ad35fdeae1e876ae698b"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sha512Of(c.input, c.step), c.expected) << "input of " << c.input.size() << " bytes";
}

TEST(HexText, UppercaseDigits)
{
    const unsigned char bytes[] = {0x00, 0xAB, 0x7F};
    // Filled with x, so the zero behind the six digits must come from the call.
    char out[7] = "xxxxxx";
    EXPECT_EQ(BytesToHexUpper(out, bytes, 3), 6u);
    EXPECT_STREQ(out, "00AB7F");

    // No input still writes the terminator, so the buffer needs room for one character; the
    // returned length leaves it out.
    char empty[1] = {'x'};
    EXPECT_EQ(BytesToHexUpper(empty, bytes, 0), 0u);
    EXPECT_STREQ(empty, "");
}
