// FastLZ block codec throughput: compression and decompression at both
// levels, on generated text, structured binary data and zeros, as one whole
// buffer and as independent 64 KiB blocks (as the bit stream sends them).
//
// Each line's "MB/s" counter is input megabytes (10^6 bytes of uncompressed
// data) per second of processor time; "ratio" is compressed / input size.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "QuickMode.h"
#include "data/FastLZ.h"

namespace {

// Quick mode (QuickMode.h): a corpus of 256 KiB.
const size_t kCorpusSize = orvbench::quickOr<size_t>(32u << 20, 256u << 10);
constexpr size_t kChunk = 64u << 10;

// Text from a vocabulary of a few thousand made-up words, frequent words
// first (roughly Zipf), with punctuation and line breaks.
std::vector<u8> makeText()
{
    std::mt19937_64 rng(11);
    std::vector<std::string> words;
    for (int i = 0; i < 4000; ++i) {
        std::string word;
        const int length = 2 + static_cast<int>(rng() % 9);
        for (int c = 0; c < length; ++c)
            word += static_cast<char>('a' + rng() % 26);
        words.push_back(word);
    }
    std::vector<u8> text;
    text.reserve(kCorpusSize + 64);
    size_t column = 0;
    while (text.size() < kCorpusSize) {
        // The product of two uniforms favours small indices.
        const double pick = std::uniform_real_distribution<double>(0, 1)(rng) *
                            std::uniform_real_distribution<double>(0, 1)(rng);
        const std::string& word = words[static_cast<size_t>(pick * pick * static_cast<double>(words.size()))];
        text.insert(text.end(), word.begin(), word.end());
        column += word.size() + 1;
        const unsigned r = static_cast<unsigned>(rng() % 20);
        if (r == 0)
            text.push_back(',');
        else if (r == 1)
            text.push_back('.');
        if (column > 72) {
            text.push_back('\n');
            column = 0;
        } else {
            text.push_back(' ');
        }
    }
    text.resize(kCorpusSize);
    return text;
}

// 20-byte records (a counter, two drifting floats, a small type, flags and a
// random word), with now and then a copy of a block from 10 to 60 KiB back:
// near matches inside records, far ones across them.
std::vector<u8> makeBinary()
{
    std::mt19937_64 rng(23);
    std::vector<u8> data;
    data.reserve(kCorpusSize + 8192);
    u32 id = 0;
    float x = 0, y = 0;
    while (data.size() < kCorpusSize) {
        if (data.size() > 65536 && rng() % 64 == 0) {
            const size_t back = 10240 + rng() % 51200;
            const size_t length = 512 + rng() % 4096;
            const size_t from = data.size() - back;
            for (size_t i = 0; i < length; ++i)
                data.push_back(data[from + i]);
            continue;
        }
        u8 record[20];
        ++id;
        x += static_cast<float>(static_cast<int>(rng() % 9) - 4) * 0.25f;
        y += static_cast<float>(static_cast<int>(rng() % 9) - 4) * 0.25f;
        const u16 type = static_cast<u16>(rng() % 12);
        const u8 flags = static_cast<u8>(rng() % 4 == 0 ? rng() : 0);
        const u32 noise = static_cast<u32>(rng());
        std::memcpy(record, &id, 4);
        std::memcpy(record + 4, &x, 4);
        std::memcpy(record + 8, &y, 4);
        std::memcpy(record + 12, &type, 2);
        record[14] = flags;
        record[15] = 0;
        std::memcpy(record + 16, &noise, 4);
        data.insert(data.end(), record, record + sizeof record);
    }
    data.resize(kCorpusSize);
    return data;
}

const std::vector<u8>& corpus(int which)
{
    static const std::vector<u8> text = makeText();
    static const std::vector<u8> binary = makeBinary();
    static const std::vector<u8> zeros(kCorpusSize, 0);
    return which == 0 ? text : which == 1 ? binary : zeros;
}

const char* const kCorpusNames[] = {"text", "binary", "zeros"};

// The corpus compressed in pieces of `chunk` bytes (the whole buffer when 0).
struct Blocks {
    std::vector<u8> bytes;
    std::vector<size_t> sizes;       // compressed size of each piece
    std::vector<size_t> inputSizes;  // its uncompressed size
};

bool compressAll(int level, const std::vector<u8>& input, size_t chunk, Blocks& blocks)
{
    const size_t piece = chunk ? chunk : input.size();
    blocks.bytes.resize(FastLZCompressBound(piece) * ((input.size() + piece - 1) / piece));
    blocks.sizes.clear();
    blocks.inputSizes.clear();
    size_t out = 0;
    for (size_t at = 0; at < input.size(); at += piece) {
        const size_t n = std::min(piece, input.size() - at);
        const size_t size =
            FastLZCompress(level, input.data() + at, n, blocks.bytes.data() + out, FastLZCompressBound(n));
        if (size == 0)
            return false;
        blocks.sizes.push_back(size);
        blocks.inputSizes.push_back(n);
        out += size;
    }
    return true;
}

void setRates(benchmark::State& state, size_t inputBytes, const Blocks& blocks)
{
    size_t compressed = 0;
    for (size_t size : blocks.sizes)
        compressed += size;
    state.counters["MB/s"] = benchmark::Counter(static_cast<double>(inputBytes) * 1e-6 *
                                                    static_cast<double>(state.iterations()),
                                                benchmark::Counter::kIsRate);
    state.counters["ratio"] = static_cast<double>(compressed) / static_cast<double>(inputBytes);
}

void compressBench(benchmark::State& state, int which, int level, size_t chunk)
{
    const std::vector<u8>& input = corpus(which);
    Blocks blocks;
    // Once untimed: the output pages are then in place (first touches are
    // costly on some virtual machines).
    if (!compressAll(level, input, chunk, blocks)) {
        state.SkipWithError("compression failed");
        return;
    }
    for (auto _ : state) {
        if (!compressAll(level, input, chunk, blocks)) {
            state.SkipWithError("compression failed");
            return;
        }
        benchmark::DoNotOptimize(blocks.bytes.data());
        benchmark::ClobberMemory();
    }
    setRates(state, input.size(), blocks);
}

void decompressBench(benchmark::State& state, int which, int level, size_t chunk)
{
    const std::vector<u8>& input = corpus(which);
    Blocks blocks;
    if (!compressAll(level, input, chunk, blocks)) {
        state.SkipWithError("compression failed");
        return;
    }
    std::vector<u8> output(input.size(), 1); // touched before timing
    for (auto _ : state) {
        size_t in = 0, out = 0;
        for (size_t i = 0; i < blocks.sizes.size(); ++i) {
            const size_t n = FastLZDecompress(blocks.bytes.data() + in, blocks.sizes[i], output.data() + out,
                                              blocks.inputSizes[i]);
            if (n != blocks.inputSizes[i]) {
                state.SkipWithError("decompression failed");
                return;
            }
            in += blocks.sizes[i];
            out += n;
        }
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    if (output != input)
        state.SkipWithError("decompressed data differ");
    setRates(state, input.size(), blocks);
}

const int registered = [] {
    for (const char* step : {"compress", "decompress"}) {
        const bool compress = std::strcmp(step, "compress") == 0;
        for (int which = 0; which < 3; ++which) {
            for (int level : {1, 2}) {
                for (size_t chunk : {size_t(0), kChunk}) {
                    const std::string name = std::string(step) + "/" + kCorpusNames[which] + "/L" +
                                             std::to_string(level) + "/" + (chunk ? "64KiB" : "whole");
                    benchmark::RegisterBenchmark(name.c_str(), compress ? compressBench : decompressBench, which,
                                                 level, chunk)
                        ->Unit(benchmark::kMillisecond)
                        ->MinTime(0.5);
                }
            }
        }
    }
    return 0;
}();

} // namespace
