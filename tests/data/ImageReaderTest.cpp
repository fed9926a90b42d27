// The image reader: hostile files are refused before anything large is
// allocated, every colour type and depth comes out as ARGB words, and the
// writer's files read back the same.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "data/ImageReader.h"
#include "support/OrvProcess.h"
#include "support/PngBytes.h"

namespace image_reader_test {

using namespace orvtest;

namespace {

// Without maxSide the reader's own ceiling applies, 8192 going by the error text expected below,
// so a test passes a side when the limit itself is under test.
bool decode(const PngBytes& bytes, ArgbImage& image, std::string& error, u32 maxSide = kMaxImageSide)
{
    return decodePngImage(bytes.data(), bytes.size(), image, error, maxSide);
}

// All pixels have alpha 0x80, and i * 977 gives each a different colour: the largest is 255 * 977
// = 249135, so the 24-bit mask drops nothing.
PngBytes smallRgba()
{
    std::vector<uint32_t> argb(16 * 16);
    for (size_t i = 0; i < argb.size(); ++i)
        argb[i] = 0x80000000u | (uint32_t(i * 977u) & 0xffffffu);
    return makeRgbaPng(16, 16, argb);
}

struct HostileCase
{
    const char* name;
    PngBytes bytes;
    const char* error; // a part of the error text
};

TEST(ImageReader, RefusesHostileFilesWithAReason)
{
    const PngBytes good = smallRgba();
    PngBytes badCrc = good;
    // The last byte of the IDAT chunk's CRC (IEND is the final 12 bytes).
    badCrc[badCrc.size() - 13] ^= 0x5a;
    // RGB (colour type 2) allows depths 8 and 16, so 3 is invalid. The 4 * 13 bytes are four rows
    // of a filter byte and 4 * 3 samples, as depth 8 would need.
    PngBytes badDepth = makePng(4, 4, 3, 2, PngBytes(4 * 13, 0));
    PngBytes noIdatEnd = good;
    // The final 12 bytes are the whole IEND chunk. The pixel data stays complete, yet the file
    // must still count as truncated.
    noIdatEnd.resize(good.size() - 12);
    PngBytes corruptPixels = good;
    // Inside the deflated data, CRC fixed up: libpng's own error.
    {
        // Offset 37 is the IDAT type field: 8 signature bytes, 25 for the IHDR chunk (4 length, 4
        // type, 13 data, 4 CRC) and 4 for IDAT's length. This holds as long as IDAT directly
        // follows IHDR.
        const size_t idat = 8 + 25 + 4;
        const uint32_t length = (uint32_t(corruptPixels[idat - 4]) << 24) | (uint32_t(corruptPixels[idat - 3]) << 16) |
                                (uint32_t(corruptPixels[idat - 2]) << 8) | corruptPixels[idat - 1];
        // Skips the 4 type bytes and the 2-byte zlib header, so the stream still opens normally
        // and fails once its blocks are inflated.
        for (size_t i = idat + 4 + 2; i < idat + 4 + length; ++i)
            corruptPixels[i] = 0xff;
        // A chunk's CRC covers its type and data but not its length, hence 4 + length bytes from
        // the type field. It is stored high byte first; left stale, it would make this case repeat
        // the bad CRC one.
        const uLong crc = crc32(0L, corruptPixels.data() + idat, uInt(4 + length));
        for (int k = 0; k < 4; ++k)
            corruptPixels[idat + 4 + length + k] = uint8_t(crc >> (24 - 8 * k));
    }
    // The first header's pixels need 65536 * 16385 * 4 bytes, which is 2^32 + 262144, so a 32-bit
    // size would wrap to a harmless-looking 262144. The 8192x8192 header sits exactly on the
    // limit, passes the range check and has to fail for its missing data instead. The cut at 60
    // leaves 19 bytes of IDAT data after the 41 bytes before it.
    const std::vector<HostileCase> cases = {
        {"65536x16385 header", makeLyingPng(65536, 16385, 200), "out of range"},
        {"30000x30000 header", makeLyingPng(30000, 30000), "out of range"},
        {"zero width", makeLyingPng(0, 4), "out of range"},
        {"8192x8192 with little data", makeLyingPng(8192, 8192, 1000), "truncated"},
        {"not a PNG", PngBytes{'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0}, "not a PNG"},
        {"empty", PngBytes{}, "not a PNG"},
        {"signature only", PngBytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'}, "bad PNG header"},
        {"bad depth for RGB", badDepth, "bad PNG header"},
        {"cut inside IDAT", PngBytes(good.begin(), good.begin() + 60), "truncated"},
        {"no IEND", noIdatEnd, "truncated"},
        {"bad IDAT CRC", badCrc, "CRC"},
        {"corrupt deflate data", corruptPixels, ""},
    };
    for (const HostileCase& c : cases) {
        ArgbImage image;
        // Starts nonzero so that the width of 0 expected below proves that a failed decode resets
        // the image.
        image.width = 7; // left empty on failure
        std::string error;
        EXPECT_FALSE(decode(c.bytes, image, error)) << c.name;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
        EXPECT_FALSE(error.empty()) << c.name;
        EXPECT_EQ(image.width, 0u) << c.name;
        EXPECT_TRUE(image.pixels.empty()) << c.name;
    }
}

TEST(ImageReader, EveryCutOfAGoodFileIsRefused)
{
    const PngBytes good = smallRgba();
    // Stops one short of the full size. Cuts within the last 12 bytes already hold all pixel data,
    // so the reader must insist on a complete IEND too. The full file is decoded afterwards to
    // show that the cuts cause the refusals.
    for (size_t cut = 0; cut < good.size(); ++cut) {
        ArgbImage image;
        std::string error;
        EXPECT_FALSE(decodePngImage(good.data(), cut, image, error)) << cut;
    }
    ArgbImage image;
    std::string error;
    EXPECT_TRUE(decode(good, image, error)) << error;
}

TEST(ImageReader, TheSideLimitIsTheCallersOrTheReadersWhicheverIsLess)
{
    ArgbImage image;
    std::string error;
    EXPECT_FALSE(decode(smallRgba(), image, error, 8));
    EXPECT_NE(error.find("out of range (1 to 8)"), std::string::npos) << error;
    // A side equal to the limit is accepted, so the range is inclusive.
    EXPECT_TRUE(decode(smallRgba(), image, error, 16)) << error;
    EXPECT_TRUE(decode(smallRgba(), image, error, 100000)) << error;
    // The caller's 100000 does not raise the ceiling: 8193 is one past it, and the message names
    // 8192 rather than the caller's number.
    EXPECT_FALSE(decode(makeLyingPng(8193, 1), image, error, 100000));
    EXPECT_NE(error.find("(1 to 8192)"), std::string::npos) << error;
}

struct ConversionCase
{
    const char* name;
    PngBytes bytes;
    std::vector<u32> expected;
    // Expected for transparency from a tRNS chunk as well as from an alpha channel.
    bool hadAlpha;
};

TEST(ImageReader, ConvertsEveryColourTypeToArgb)
{
    PngBytes palette = {255, 0, 0, 0, 255, 0, 0, 0, 255};
    // Each row's data starts with a filter byte. Packed samples run from the high bit down: 0b101
    // gives white, black, white, and 0b00011000 gives palette entries 0, 1, 2, of which the last
    // has no tRNS byte and is opaque. 16-bit samples keep their high byte, 0x1234 becoming 0x12.
    // The RGB tRNS key (1, 2, 3) clears the alpha of the matching pixel but keeps its colour. In
    // the filtered case 0, 0, 1 is added to 9, 8, 7, giving 9, 8, 8.
    const std::vector<ConversionCase> cases = {
        {"RGBA 8", makePng(2, 1, 8, 6, {0, 1, 2, 3, 4, 5, 6, 7, 8}), {0x04010203u, 0x08050607u}, true},
        {"RGB 8", makePng(2, 1, 8, 2, {0, 10, 20, 30, 40, 50, 60}), {0xff0a141eu, 0xff28323cu}, false},
        {"grey 8", makePng(2, 1, 8, 0, {0, 0x11, 0xee}), {0xff111111u, 0xffeeeeeeu}, false},
        {"grey 1", makePng(3, 1, 1, 0, {0, 0b10100000}), {0xffffffffu, 0xff000000u, 0xffffffffu}, false},
        {"grey and alpha 8", makePng(1, 1, 8, 4, {0, 0x40, 0x80}), {0x80404040u}, true},
        {"RGBA 16", makePng(1, 1, 16, 6, {0, 0xff, 0xff, 0x80, 0x00, 0x00, 0x00, 0xff, 0xff}), {0xffff8000u}, true},
        {"grey 16", makePng(1, 1, 16, 0, {0, 0x12, 0x34}), {0xff121212u}, false},
        {"palette", makePng(3, 1, 8, 3, {0, 0, 1, 2}, {{"PLTE", palette}}), {0xffff0000u, 0xff00ff00u, 0xff0000ffu}, false},
        {"palette 2-bit with tRNS",
         makePng(3, 1, 2, 3, {0, 0b00011000}, {{"PLTE", palette}, {"tRNS", {0x00, 0x80}}}),
         {0x00ff0000u, 0x8000ff00u, 0xff0000ffu},
         true},
        {"RGB with tRNS", makePng(2, 1, 8, 2, {0, 1, 2, 3, 4, 5, 6}, {{"tRNS", {0, 1, 0, 2, 0, 3}}}),
         {0x00010203u, 0xff040506u}, true},
        // Row two repeats row one through the "up" filter.
        {"filtered rows", makePng(1, 2, 8, 2, {0, 9, 8, 7, 2, 0, 0, 1}), {0xff090807u, 0xff090808u}, false},
    };
    for (const ConversionCase& c : cases) {
        ArgbImage image;
        std::string error;
        // Stops at the first failed decode, since the comparisons below need a decoded image.
        ASSERT_TRUE(decode(c.bytes, image, error)) << c.name << ": " << error;
        EXPECT_EQ(image.pixels, c.expected) << c.name;
        EXPECT_EQ(image.hadAlpha, c.hadAlpha) << c.name;
        EXPECT_EQ(size_t(image.width) * image.height, c.expected.size()) << c.name;
    }
}

TEST(ImageReader, WrittenImagesReadBackAlikeWithAndWithoutAlpha)
{
    ArgbImage image;
    image.width = 5;
    image.height = 3;
    // Alpha runs from 0 to 0xee and never reaches 0xff, so a lost alpha shows in every pixel. The
    // colour channels peak at 14, 28 and 42, so none carries into the next.
    for (u32 i = 0; i < 15; ++i)
        image.pixels.push_back((i * 0x11u) << 24 | (i * 0x010203u));
    for (bool withAlpha : {true, false}) {
        std::vector<u8> bytes;
        std::string error;
        ASSERT_TRUE(encodePngImage(image, withAlpha, bytes, error)) << error;
        ArgbImage back;
        ASSERT_TRUE(decodePngImage(bytes.data(), bytes.size(), back, error)) << error;
        ASSERT_EQ(back.width, 5u);
        ASSERT_EQ(back.height, 3u);
        EXPECT_EQ(back.hadAlpha, withAlpha);
        // Without alpha the colour must come back unchanged, not blended or multiplied by the
        // dropped alpha, and every pixel opaque.
        for (size_t i = 0; i < 15; ++i)
            EXPECT_EQ(back.pixels[i], withAlpha ? image.pixels[i] : (image.pixels[i] | 0xff000000u)) << i;
    }
    std::vector<u8> bytes;
    std::string error;
    // An image with no pixels cannot be written.
    EXPECT_FALSE(encodePngImage(ArgbImage{}, true, bytes, error));
}

TEST(ImageReader, ReadsFilesAndRefusesFoldersAndMissingFiles)
{
    TempDir dir;
    writeFile(dir.file("a.png"), pngText(smallRgba()));
    ArgbImage image;
    std::string error;
    EXPECT_TRUE(readImageFile(dir.file("a.png"), image, error)) << error;
    EXPECT_EQ(image.width, 16u);
    EXPECT_FALSE(readImageFile(dir.file("missing.png"), image, error));
    EXPECT_FALSE(readImageFile(dir.path(), image, error));
    EXPECT_EQ(error, "not a file");
    writeFile(dir.file("big.png"), pngText(makeLyingPng(65536, 16385, 200)));
    // The header limit also holds on the file path, where the caller names no maximum side.
    EXPECT_FALSE(readImageFile(dir.file("big.png"), image, error));
    EXPECT_NE(error.find("out of range"), std::string::npos) << error;
}

} // namespace

} // namespace image_reader_test
