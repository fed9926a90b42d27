#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "data/FastLZ.h"
#include "support/TestPaths.h"

namespace {

std::vector<u8> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.is_open()) << path;
    return std::vector<u8>(std::istreambuf_iterator<char>(in), {});
}

std::vector<u8> decompress(const std::vector<u8>& block, size_t maxout)
{
    std::vector<u8> out(maxout);
    size_t n = FastLZDecompress(block.data(), block.size(), out.data(), out.size());
    out.resize(n);
    return out;
}

std::vector<u8> compress(int level, const std::vector<u8>& input)
{
    std::vector<u8> out(FastLZCompressBound(input.size()));
    size_t n = FastLZCompress(level, input.data(), input.size(), out.data(), out.size());
    out.resize(n);
    return out;
}

const char* const kVectors[] = {"short-text", "pattern", "zeros", "random", "far-repeat", "words", "runs"};

// Inputs that mix noise with repeats from many distances: near ones, ones
// about level 1's reach (8,192 bytes back) and level 2's near reach, and far
// ones; below and above 65,536 bytes.
std::vector<std::vector<u8>> mixedInputs()
{
    u32 state = 12345;
    auto next = [&state]() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    const size_t distances[] = {1,    2,    3,    7,    16,    40,    300,   8000,  8190, 8191,
                                8192, 8193, 8194, 8300, 20000, 65535, 70000, 73727, 73728};
    std::vector<std::vector<u8>> inputs;
    for (size_t size : {size_t(20), size_t(700), size_t(5000), size_t(30000), size_t(65536), size_t(65537),
                        size_t(120000)}) {
        for (int kind = 0; kind < 3; ++kind) {
            std::vector<u8> input;
            input.reserve(size);
            while (input.size() < size) {
                const u32 pick = next() % 10;
                if (pick < u32(3 + 3 * kind) || input.empty()) {
                    // Noise, or a few bytes of a small alphabet.
                    const size_t run = 1 + next() % 60;
                    for (size_t i = 0; i < run; ++i)
                        input.push_back(static_cast<u8>(kind == 2 ? next() % 4 : next()));
                } else {
                    const size_t distance = distances[next() % (sizeof distances / sizeof distances[0])];
                    const size_t length = 3 + next() % 300;
                    if (distance > input.size())
                        continue;
                    for (size_t i = 0; i < length; ++i)
                        input.push_back(input[input.size() - distance]);
                }
            }
            input.resize(size);
            inputs.push_back(std::move(input));
        }
    }
    return inputs;
}

// Every length from 1 to 200 bytes, each of noise and of a four-letter
// alphabet (matches start at every place, near the input's end too).
std::vector<std::vector<u8>> shortInputs()
{
    u32 state = 777;
    auto next = [&state]() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    std::vector<std::vector<u8>> inputs;
    for (size_t size = 1; size <= 200; ++size)
        for (int kind = 0; kind < 3; ++kind) {
            std::vector<u8> input(size);
            for (u8& byte : input)
                byte = static_cast<u8>(kind == 0 ? next() : kind == 1 ? next() % 4 : (next() % 16 == 0 ? next() : 'a'));
            inputs.push_back(std::move(input));
        }
    return inputs;
}
// FNV-1a over each block's size and bytes.
u64 blocksFingerprint(const std::vector<std::vector<u8>>& inputs, int level,
                      size_t (*compressor)(int, const u8*, size_t, u8*, size_t))
{
    u64 hash = 1469598103934665603ull;
    auto add = [&hash](u8 b) {
        hash ^= b;
        hash *= 1099511628211ull;
    };
    for (const std::vector<u8>& input : inputs) {
        std::vector<u8> out(input.size() + input.size() / 32 + 1);
        const size_t n = compressor(level, input.data(), input.size(), out.data(), out.size());
        for (int shift = 0; shift < 64; shift += 8)
            add(static_cast<u8>(u64(n) >> shift));
        for (size_t i = 0; i < n; ++i)
            add(out[i]);
    }
    return hash;
}

} // namespace

TEST(FastLZ, ReferenceBlocksDecodeExactly)
{
    for (const char* name : kVectors) {
        std::vector<u8> input = readFile(orvtest::dataFile(std::string("fastlz/") + name + ".bin"));
        for (int level : {1, 2}) {
            std::vector<u8> block =
                readFile(orvtest::dataFile(std::string("fastlz/") + name + ".l" + std::to_string(level)));
            ASSERT_FALSE(block.empty());
            EXPECT_EQ(FastLZBlockLevel(block[0]), level) << name;
            EXPECT_EQ(decompress(block, input.size()), input) << name << " level " << level;
            // One byte less room than needed is refused, not overrun.
            EXPECT_TRUE(decompress(block, input.size() - 1).empty()) << name;
        }
    }
}

TEST(FastLZ, OwnBlocksRoundTrip)
{
    std::vector<std::vector<u8>> inputs;
    for (const char* name : kVectors)
        inputs.push_back(readFile(orvtest::dataFile(std::string("fastlz/") + name + ".bin")));
    std::mt19937 rng(7);
    for (size_t size : {1u, 2u, 3u, 4u, 12u, 13u, 14u, 17u, 100u, 5000u, 100000u}) {
        std::vector<u8> small(size), mixed(size);
        for (size_t i = 0; i < size; ++i) {
            small[i] = static_cast<u8>(rng() % 3);
            mixed[i] = (i / 700) % 2 ? static_cast<u8>(rng()) : static_cast<u8>(i % 251);
        }
        inputs.push_back(small);
        inputs.push_back(mixed);
    }
    // Repeats beyond level 1's reach but inside level 2's far window.
    std::vector<u8> far(50000);
    for (size_t i = 0; i < far.size(); ++i)
        far[i] = i < 20000 ? static_cast<u8>(rng()) : far[i - 20000];
    inputs.push_back(far);

    for (const std::vector<u8>& input : inputs) {
        for (int level : {1, 2}) {
            std::vector<u8> block = compress(level, input);
            ASSERT_FALSE(block.empty());
            EXPECT_LE(block.size(), FastLZCompressBound(input.size()));
            EXPECT_EQ(FastLZBlockLevel(block[0]), level);
            // The first instruction is a literal run (top bits: the level
            // only) of the input's first bytes.
            const size_t run = (block[0] & 0x1Fu) + 1;
            ASSERT_GT(block.size(), run);
            ASSERT_LE(run, input.size());
            EXPECT_EQ(block[0] >> 5, level - 1);
            EXPECT_TRUE(std::equal(block.begin() + 1, block.begin() + 1 + static_cast<long>(run), input.begin()))
                << "size " << input.size() << " level " << level;
            EXPECT_EQ(decompress(block, input.size()), input) << "size " << input.size() << " level " << level;
        }
    }
    // Level 2 reaches the far repeat and compresses it much better.
    EXPECT_LT(compress(2, far).size(), compress(1, far).size() * 3 / 4);
}

// The compressor's blocks are pinned byte for byte: a peer's snapshot is
// the compressed bytes, and a faster coder must send the same ones (the
// values are those of the coder as it was when they were taken). A change
// of the match rules (the reach of either level above all) changes them.
TEST(FastLZ, BlocksStayTheSameBytes)
{
    const std::vector<std::vector<u8>> inputs = mixedInputs();
    EXPECT_EQ(blocksFingerprint(inputs, 1, FastLZCompress), 0x8fdccf5eb9ca9a30ull);
    EXPECT_EQ(blocksFingerprint(inputs, 2, FastLZCompress), 0x350ea82340604e96ull);
    std::vector<std::vector<u8>> files;
    for (const char* name : kVectors)
        files.push_back(readFile(orvtest::dataFile(std::string("fastlz/") + name + ".bin")));
    EXPECT_EQ(blocksFingerprint(files, 1, FastLZCompress), 0xfaa192049966a846ull);
    EXPECT_EQ(blocksFingerprint(files, 2, FastLZCompress), 0xf3b3c4dc854f55c1ull);
    // Every block still decodes to its input.
    for (const std::vector<u8>& input : inputs)
        for (int level : {1, 2})
            EXPECT_EQ(decompress(compress(level, input), input.size()), input) << "size " << input.size();
}

// Short blocks, pinned byte for byte as above: the search reads several
// positions' bytes at once, and near the end of an input (where the search
// stops 13 bytes before it) and at every place a match can start it must
// find and enter the same candidates as a search one position at a time.
TEST(FastLZ, ShortBlocksStayTheSameBytes)
{
    const std::vector<std::vector<u8>> inputs = shortInputs();
    EXPECT_EQ(blocksFingerprint(inputs, 1, FastLZCompress), 0x8ce3dcce6fda3d8aull);
    EXPECT_EQ(blocksFingerprint(inputs, 2, FastLZCompress), 0xe0efeb9b78407c8aull);
    for (const std::vector<u8>& input : inputs)
        for (int level : {1, 2})
            EXPECT_EQ(decompress(compress(level, input), input.size()), input) << "size " << input.size();
}

// Matches of every short period (overlapping copies), near and far from the
// output's end, decode alike into an output of exact size and one with room
// to spare.
TEST(FastLZ, OverlappingMatchesOfEveryPeriodDecode)
{
    std::mt19937 rng(3);
    for (size_t period = 1; period <= 40; ++period) {
        std::vector<u8> input;
        for (size_t length : {size_t(5), size_t(40), size_t(700)}) {
            std::vector<u8> unit(period);
            for (u8& b : unit)
                b = static_cast<u8>(rng());
            for (size_t i = 0; i < length; ++i)
                input.push_back(unit[i % period]);
            input.push_back(static_cast<u8>(rng())); // a literal between runs
        }
        for (int level : {1, 2}) {
            const std::vector<u8> block = compress(level, input);
            ASSERT_FALSE(block.empty());
            EXPECT_LT(block.size(), input.size()) << "period " << period << " level " << level;
            EXPECT_EQ(decompress(block, input.size()), input) << "period " << period << " level " << level;
            std::vector<u8> roomy = decompress(block, input.size() + 100);
            EXPECT_EQ(roomy, input) << "period " << period << " level " << level;
        }
    }
}

TEST(FastLZ, CompressRefusesWhatItCannotDo)
{
    std::vector<u8> input(100, 'a');
    std::vector<u8> out(200);
    EXPECT_EQ(FastLZCompress(0, input.data(), input.size(), out.data(), out.size()), 0u);
    EXPECT_EQ(FastLZCompress(3, input.data(), input.size(), out.data(), out.size()), 0u);
    EXPECT_EQ(FastLZCompress(1, input.data(), 0, out.data(), out.size()), 0u);
    std::vector<u8> noise(100);
    std::mt19937 rng(1);
    for (u8& b : noise)
        b = static_cast<u8>(rng());
    EXPECT_EQ(FastLZCompress(1, noise.data(), noise.size(), out.data(), 50), 0u);
}

TEST(FastLZ, CorruptBlocksFailCleanly)
{
    struct Case {
        const char* what;
        std::vector<u8> block;
    };
    const Case cases[] = {
        {"unknown level", {0x40, 'a'}},
        {"literal run past the end", {0x05, 'a', 'b'}},
        {"match before the start", {0x00, 'a', 0x20, 0x05}},
        {"match missing its offset", {0x00, 'a', 0x20}},
        {"level 1 long match missing its length", {0x00, 'a', 0xE0}},
        {"level 2 length run past the end", {0x20, 'a', 0xE0, 0xFF, 0xFF}},
        {"level 2 far match missing its distance", {0x20, 'a', 0x3F, 0xFF, 0x00}},
        {"level 2 far match before the start", {0x20, 'a', 0x3F, 0xFF, 0x00, 0x00}},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(decompress(c.block, 1000).empty()) << c.what;

    // Every truncation and every single-byte change of a real block either
    // fails or stays within the output.
    std::vector<u8> input = readFile(orvtest::dataFile("fastlz/words.bin"));
    std::vector<u8> block = readFile(orvtest::dataFile("fastlz/words.l2"));
    for (size_t cut = 1; cut < 200; ++cut) {
        std::vector<u8> part(block.begin(), block.begin() + static_cast<long>(cut));
        EXPECT_LE(decompress(part, input.size()).size(), input.size());
    }
    for (size_t at = 0; at < block.size(); at += 37) {
        std::vector<u8> changed = block;
        changed[at] ^= 0x5A;
        EXPECT_LE(decompress(changed, input.size()).size(), input.size());
    }
}
